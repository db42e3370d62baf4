// Start-up: the payload and its configuration, the command line, the log
// file, the choice of flow and the exit code.
#include "app/sfx_app.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/sfxstub_strings.h"
#include "encoding/encoding_convert.h"
#include "fs/path_policy.h"
#include "log/log_base.h"
#include "payload/integrity_record.h"
#include "payload/payload_format.h"
#include "platform/platform.h"
#include "platform/platform_terminal.h"
#include "stream/file_data_source.h"

// consumed is added to the running bytesDone total, and the second argument is unused.
// keepResponsive runs on every call, even when the bar does not move.
void SfxProgress::progress(uint64_t consumed, uint64_t) {
  app_.host.keepResponsive();
  app_.bytesDone += consumed;
  // A zero or negative size would divide by zero or mean nothing, so the bar is left as it is.
  if (app_.payloadSize <= 0) return;
  const double share = static_cast<double>(app_.bytesDone) / static_cast<double>(app_.payloadSize);
  // Truncated; payloadSize is the whole file's size as openPayload measured it, so 512 of 2048
  // bytes gives 25. Only a strictly higher percent is sent, to whichever of the main and progress
  // dialogs is open.
  const uint32_t percent = static_cast<uint32_t>(share * 100.0);
  if (percent <= app_.shownPercent) return;
  if (app_.mainDialogOpen) app_.host.setProgressBar(SfxDialog::kMain, static_cast<int>(percent));
  if (app_.progressDialogOpen) app_.host.setProgressBar(SfxDialog::kProgress, static_cast<int>(percent));
  app_.shownPercent = percent;
}

bool SfxProgress::cancelled() { return platform::interruptRequested(); }

// attach runs last, once host and progressSink are set, so a host may hold on to the application
// from there.
SfxApp::SfxApp(DialogHost& dialogHost) : host(dialogHost), progressSink(*this) { host.attach(*this); }

SfxApp::~SfxApp() = default;

void SfxApp::message(SfxDialog owner, const std::string& text, const char* title) {
  host.messageBox(owner, text, title);
}

// kNone has no dialog to end, so only the quit is posted.
void SfxApp::endAndQuit(SfxDialog owner, int code) {
  if (owner != SfxDialog::kNone) host.endDialog(owner, code);
  postQuit();
}

void SfxApp::postQuit() {
  platform::postQuitMessage(0);
  // quitPosted is the flag the scripted main-dialog loop checks to stop.
  quitPosted = true;
}

namespace {

platform::SysText sysText(XString& s) { return {s.getUtf8(), s.getUtf16()}; }

const int kUtf16Le = 1200;
const int kUtf8 = 65001;

}  // namespace

// Returns the password as bytes in the system's ANSI code page, the form SfxApp stores it in.
std::string passwordInAnsiCodePage(const std::string& utf8) {
  const int ansi = static_cast<int>(platform::ansiCodePage());
  // A UTF-8 system: the bytes as they came, even those that are no UTF-8.
  if (ansi == kUtf8) return utf8;
  EncodingConvert convert;
  DataBuffer units;
  // UTF-8 goes to UTF-16LE first; each UTF-16 character is then converted on its own.
  convert.convert(kUtf8, kUtf16Le, reinterpret_cast<const unsigned char*>(utf8.data()),
                  static_cast<uint32_t>(utf8.size()), units);
  // One character at a time, so that one the code page lacks becomes "?"
  // (as the system's own conversion shows it) instead of vanishing.
  std::string out;
  const unsigned char* u = units.getData();
  const uint32_t n = units.getSize() / 2;
  for (uint32_t i = 0; i < n;) {
    const uint16_t unit = static_cast<uint16_t>(u[2 * i] | (u[2 * i + 1] << 8));
    // A high surrogate followed by another unit is taken as a pair, 4 bytes, so a character
    // outside the BMP is converted whole; a high surrogate at the end goes alone.
    const uint32_t take = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n ? 2 : 1;
    DataBuffer bytes;
    // A failed conversion and an empty result both give "?", so one unconvertible character costs
    // one byte rather than the whole password.
    if (convert.convert(kUtf16Le, ansi, u + 2 * i, 2 * take, bytes) && bytes.getSize() != 0) {
      out.append(reinterpret_cast<const char*>(bytes.getData()), bytes.getSize());
    } else {
      out += '?';
    }
    i += take;
  }
  return out;
}

void SfxApp::loadWindowTexts() {
  static const platform::StringResource kStrings[] = {
      {IDS_WINDOW_TITLE, TEXT_WINDOW_TITLE},
      {IDS_WINDOW_CLASS, TEXT_WINDOW_CLASS},
  };
  // The string table is registered before loadString so both ids resolve to the built-in texts.
  platform::registerStringTable(kStrings, sizeof kStrings / sizeof kStrings[0]);
  std::string text;
  platform::loadString(IDS_WINDOW_TITLE, 100, text);
  windowTitle.setFromUtf8(text.c_str());
  platform::loadString(IDS_WINDOW_CLASS, 100, text);
  windowClass.setFromUtf8(text.c_str());
  // A class that cannot be registered shows as the hidden window that
  // cannot be created.
  platform::registerHiddenWindowClass(sysText(windowClass));
}

int SfxApp::winMain(const char* commandLine) {
  loadWindowTexts();
  bool finished = false;
  // A failed start returns 1 without logging exitCode.
  if (!initInstance(commandLine, finished)) {
    logFile.write("InitInstance failed.\r\n");
    return 1;
  }
  // finished means initInstance already ran the whole flow (progress dialog or automatic unzip),
  // so the message loop is skipped.
  if (finished) {
    logFile.write("Return from WinMain without entering message loop...\r\n");
  } else {
    logFile.write("Initialization finished.\r\n");
    logFile.reopen(1);
    // The main dialog has posted the quit message: the loop ends at once.
    platform::runMessageLoop();
    logFile.write("Closing log from WinMain.\r\n");
  }
  // Both branches end here: the exit code the handlers set is logged, the log closed and the code
  // returned.
  logFile.writef("exitCode = %d\r\n", exitCode);
  logFile.close();
  return exitCode;
}

bool SfxApp::initInstance(const char* commandLine, bool& finished) {
  finished = false;
  // The hidden window comes first; without it nothing else starts.
  hiddenWindow = platform::createHiddenWindow(sysText(windowClass), sysText(windowTitle));
  if (hiddenWindow == 0) {
    logFile.write("Failed to create Window.");
    return false;
  }
  // A payload that cannot be read leaves the built-in configuration; the
  // extraction then fails in the reader. One that the file holds only in
  // part is refused here, before anything is created.
  openPayload();
  // openPayload's result is not checked. The command line is read after it so its values go on top
  // of the configuration the payload loaded, and any -log file is already open when the
  // incomplete-archive text is written.
  parseCommandLine(commandLine);
  if (!incompleteArchive.empty()) {
    logFile.writef("%s\r\n", incompleteArchive.c_str());
    message(SfxDialog::kNone, incompleteArchive);
    return false;
  }

  // The creator's version, the build date and the configuration document go to the log before the
  // flow is chosen.
  if (logFile.isOpen()) {
    XString version;
    config.getText("VersionCreatedBy", version);
    logFile.writef("Created by version %s\r\n",
                   version.getLength() != 0 ? version.getUtf8() : "prior to 14.3.0");
    logFile.writef("%s\r\n", __DATE__);
    XString document;
    config.documentText(document);
    logFile.writef("%s\r\n", document.getUtf8());
    logFile.reopen(2);
  }

  // The main dialog is shown when the configuration asks for it or has no target directory;
  // finished stays false so winMain enters the message loop.
  if (config.isShowMain() || !config.hasTargetDir()) {
    logFile.write("Showing main dialog...\r\n");
    host.runMainDialog(*this);
    return true;
  }
  finished = true;
  if (config.isShowProgress()) {
    logFile.write("Showing progress dialog...\r\n");
    logFile.reopen(3);
    host.runProgressDialog(*this);
    logFile.write("Created progress dialog...\r\n");
    logFile.reopen(4);
    return true;
  }
  logFile.write("Automatically unzipping...\r\n");
  // With no dialog the extraction runs with kNone as owner, and the finished dialog appears only
  // on success when configured; the result becomes initInstance's.
  const bool ok = runExtraction(SfxDialog::kNone);
  if (ok && config.isShowFin()) host.runFinishedDialog(*this, SfxDialog::kNone);
  return ok;
}

std::string SfxApp::incompleteText(uint64_t recorded, uint64_t held) {
  // recorded 0 means the length is unknown: held 5 gives "ends 5 bytes after the stub, inside its
  // header".
  if (recorded == 0) {
    return "The archive is incomplete: it ends " + std::to_string(held) +
           " bytes after the stub, inside its header. Download it again.";
  }
  return "The archive is incomplete: it should hold " + std::to_string(recorded) + " bytes after the stub but holds " +
         std::to_string(held) + ". Download it again.";
}

size_t SfxApp::markerCutAtEnd(XString& path) {
  LogNull quiet;
  std::unique_ptr<FileDataSource> file(FileDataSource::openFile(path.getUtf8(), quiet));
  if (!file) return 0;
  const int64_t size = file->fileSize(quiet);
  unsigned char tail[7];
  // Reads the last min(size, 7) bytes, so a 3-byte file is read whole from offset 0. An unopenable
  // or empty file, or a short read, gives 0, meaning no cut marker.
  const uint32_t n = size < 7 ? static_cast<uint32_t>(size < 0 ? 0 : size) : 7;
  uint32_t got = 0;
  if (n == 0 || !file->seekAbsolute(static_cast<uint64_t>(size - n), quiet) ||
      !file->getNextChunk(tail, n, got, quiet) || got != n) {
    return 0;
  }
  return payload::markerPrefixAtEnd(tail, n);
}

bool SfxApp::openPayload() {
  XString path;
  fsys::getModulePath(path);
  LogNull quiet;
  source_.reset(FileDataSource::openFile(path.getUtf8(), quiet));
  if (!source_) {
    message(SfxDialog::kNone, std::string("Failed to open EXE: ") + path.getUtf8());
    return false;
  }
  archive.setSource(source_.get());
  // payloadSize is the whole file's size, stub included; SfxProgress uses it as the 100% mark.
  payloadSize = source_->fileSize(quiet);
  if (payloadSize < 0) {
    message(SfxDialog::kNone, "Failed to get file size.");
    return false;
  }
  if (!archive.findMarker()) {
    // A file that ends in the first bytes of the marker was cut there; a
    // stub without any payload says that no marker was found.
    const size_t cut = markerCutAtEnd(path);
    // cut is how many of the marker's first bytes end the file, and it is reported as the bytes
    // held after the stub.
    if (cut != 0) {
      incompleteArchive = incompleteText(0, cut);
    } else {
      message(SfxDialog::kNone, "Failed to find marker.");
    }
    return false;
  }
  // The header and the argument table cannot be short unless the file
  // ends inside them. The payload's length, first in the table, is known
  // as soon as its record was read.
  const int64_t start = source_->currentPosition() - 8;
  // held is what the file holds from start to its end: size 10000 with start 4000 gives 6000; a
  // start below 0 or past the end gives 0.
  const uint64_t held = start >= 0 && payloadSize >= start ? static_cast<uint64_t>(payloadSize - start) : 0;
  StringBuffer reason;
  // reason is filled but not used; any header failure counts as a file cut inside the header.
  if (!archive.readHeader(reason)) {
    incompleteArchive = incompleteText(0, held);
    return false;
  }
  const bool argsRead = archive.readArgs();
  XString lengthArg;
  uint64_t recorded = 0;
  // The length check comes before the argsRead check, so a table cut after its first entry still
  // reports incomplete: recorded 7000 with held 6000 gives the "should hold" text.
  if (archive.getArg(payload::kPayloadLengthArg, lengthArg) &&
      payload::parsePayloadLength(lengthArg.getUtf8(), std::strlen(lengthArg.getUtf8()), recorded) &&
      held < recorded) {
    incompleteArchive = incompleteText(recorded, held);
    return false;
  }
  // Reached when the args failed and no recorded length exceeds held: an unknown length is
  // reported as a cut header, a known one as a plain read failure.
  if (!argsRead) {
    if (recorded == 0) {
      incompleteArchive = incompleteText(0, held);
    } else {
      message(SfxDialog::kNone, "Failed to read internal args.");
    }
    return false;
  }
  XString document;
  archive.getArg("xmlConfig", document);
  // The configuration document is loaded only when every step above succeeded; on an earlier
  // return the built-in configuration stays.
  config.loadDocument(document);
  return true;
}

void SfxApp::parseCommandLine(const char* commandLine) {
  applyCommandLine(commandLine, parseCommandOptions(commandLine));
}

void SfxApp::applyCommandLine(const char* commandLine, const CommandLineOptions& options) {
  if (options.hasUnzipDir) {
    XString dir;
    dir.setFromUtf8(options.unzipDir.c_str());
    // The directory replaces both the default and the current unzip directory.
    config.setDefaultDir(dir);
    config.setUnzipDir(dir);
  }
  if (options.hasPassword) {
    // The password is stored as ANSI code page bytes, not as UTF-8.
    const std::string ansi = passwordInAnsiCodePage(options.password);
    password.setString(ansi.c_str());
  }
  if (options.hasSetupArgs) {
    XString args;
    args.setFromUtf8(options.setupArgs.c_str());
    config.setSetupExeArgs(args);
  }
  if (options.cleanup) config.setText("Cleanup", "1");
  if (options.verbose) config.setText("Verbose", "1");
  if (options.debug) config.setText("Debug", "1");
  if (!options.logPaths.empty()) {
    // Masked once and written to each log path that opens, in order; each open starts the log
    // anew, so the echo below goes to the last one opened.
    const std::string masked = maskedCommandLine(commandLine, options);
    for (const std::string& path : options.logPaths) {
      XString p;
      p.setFromUtf8(path.c_str());
      if (logFile.open(p)) logFile.writef("command line: %s\r\n", masked.c_str());
    }
  }
  // Written after the -log opens so the echo lands in the log the command line chose.
  if (!options.echo.empty()) logFile.write(options.echo.c_str());
}
