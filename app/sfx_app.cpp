// Start-up: the payload and its configuration, the command line, the log
// file, the choice of flow and the exit code.
#include "app/sfx_app.h"

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/sfxstub_strings.h"
#include "encoding/content_coding.h"
#include "fs/path_policy.h"
#include "log/log_base.h"
#include "stream/file_data_source.h"

void SfxProgress::progress(uint64_t consumed, uint64_t) {
  app_.bytesDone += consumed;
  if (app_.payloadSize <= 0) return;
  const double share = static_cast<double>(app_.bytesDone) / static_cast<double>(app_.payloadSize);
  const uint32_t percent = static_cast<uint32_t>(share * 100.0);
  if (percent <= app_.shownPercent) return;
  if (app_.mainDialogOpen) app_.host.setProgressBar(SfxDialog::kMain, static_cast<int>(percent));
  if (app_.progressDialogOpen) app_.host.setProgressBar(SfxDialog::kProgress, static_cast<int>(percent));
  app_.shownPercent = percent;
}

SfxApp::SfxApp(DialogHost& dialogHost) : host(dialogHost), progressSink(*this) {}

SfxApp::~SfxApp() = default;

void SfxApp::message(SfxDialog owner, const std::string& text, const char* title) {
  host.messageBox(owner, text, title);
}

void SfxApp::endAndQuit(SfxDialog owner, int code) {
  if (owner != SfxDialog::kNone) host.endDialog(owner, code);
  postQuit();
}

void SfxApp::postQuit() {
  platform::postQuitMessage(0);
  quitPosted = true;
}

namespace {
platform::SysText sysText(XString& s) { return {s.getUtf8(), s.getUtf16()}; }
}  // namespace

void SfxApp::loadWindowTexts() {
  static const platform::StringResource kStrings[] = {
      {IDS_WINDOW_TITLE, TEXT_WINDOW_TITLE},
      {IDS_WINDOW_CLASS, TEXT_WINDOW_CLASS},
  };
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
  if (!initInstance(commandLine, finished)) {
    logFile.write("InitInstance failed.\r\n");
    return 1;
  }
  if (finished) {
    logFile.write("Return from WinMain without entering message loop...\r\n");
  } else {
    logFile.write("Initialization finished.\r\n");
    logFile.reopen(1);
    // The main dialog has posted the quit message: the loop ends at once.
    platform::runMessageLoop();
    logFile.write("Closing log from WinMain.\r\n");
  }
  logFile.writef("exitCode = %d\r\n", exitCode);
  logFile.close();
  return exitCode;
}

bool SfxApp::initInstance(const char* commandLine, bool& finished) {
  finished = false;
  hiddenWindow = platform::createHiddenWindow(sysText(windowClass), sysText(windowTitle));
  if (hiddenWindow == 0) {
    logFile.write("Failed to create Window.");
    return false;
  }
  // A payload that cannot be read leaves the built-in configuration; the
  // extraction then fails in the reader.
  openPayload();
  parseCommandLine(commandLine);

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
  const bool ok = runExtraction(SfxDialog::kNone);
  if (config.isShowFin()) host.runFinishedDialog(*this, SfxDialog::kNone);
  return ok;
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
  payloadSize = source_->fileSize(quiet);
  if (payloadSize < 0) {
    message(SfxDialog::kNone, "Failed to get file size.");
    return false;
  }
  if (!archive.findMarker()) {
    message(SfxDialog::kNone, "Failed to find marker.");
    return false;
  }
  StringBuffer reason;
  if (!archive.readHeader(reason)) {
    message(SfxDialog::kNone, std::string("Failed to read internal header: ") + reason.getString());
    return false;
  }
  if (!archive.readArgs()) {
    message(SfxDialog::kNone, "Failed to read internal args.");
    return false;
  }
  XString document;
  archive.getArg("xmlConfig", document);
  config.loadDocument(document);
  return true;
}

void SfxApp::parseCommandLine(const char* commandLine) {
  const std::vector<CommandToken> tokens = tokenizeCommandLine(commandLine);
  std::string echo;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const CommandOption option = optionOf(tokens[i].text);
    if (option == CommandOption::kNone) continue;
    if (takesValue(option) && i + 1 >= tokens.size()) {
      switch (option) {
        case CommandOption::kUnzipDir: echo += "Missing argument for -unzipDir\n"; break;
        case CommandOption::kPassword: echo += "Missing argument for -pwd\n"; break;
        case CommandOption::kSetupArgs: echo += "Missing argument for -ap\n"; break;
        default: break;
      }
      continue;
    }
    const std::string value = takesValue(option) ? tokens[++i].text : std::string();
    switch (option) {
      case CommandOption::kUnzipDir: {
        XString dir;
        dir.setFromAnsi(unquotedValue(value).c_str());
        config.setDefaultDir(dir);
        config.setUnzipDir(dir);
        StringBuffer qp;
        ContentCoding coding;
        coding.encodeQuotedPrintable(value.data(), static_cast<uint32_t>(value.size()), qp);
        echo += "-unzipDir " + value + "\n";
        echo += std::string("quoted-printable: ") + qp.getString() + "\n";
        break;
      }
      case CommandOption::kPassword:
        password.setString(unquotedValue(value).c_str());
        // The value is never written down.
        echo += "-pwd ********\n";
        break;
      case CommandOption::kSetupArgs: {
        XString args;
        args.setFromAnsi(setupArgsValue(value).c_str());
        config.setSetupExeArgs(args);
        echo += "-ap " + value + "\n";
        break;
      }
      case CommandOption::kCleanup: config.setText("Cleanup", "1"); break;
      case CommandOption::kVerbose: config.setText("Verbose", "1"); break;
      case CommandOption::kDebug: config.setText("Debug", "1"); break;
      case CommandOption::kLog: {
        StringBuffer path(value.c_str());
        path.trim();
        if (logFile.open(path.getString())) {
          logFile.writef("command line: %s\r\n", maskedCommandLine(commandLine).c_str());
        }
        break;
      }
      case CommandOption::kNone: break;
    }
  }
  if (!echo.empty()) logFile.write(echo.c_str());
}
