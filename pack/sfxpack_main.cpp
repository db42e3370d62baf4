// sfxpack: makes a self-extracting archive from a stub and a directory, and
// lists or checks one.
//
//   sfxpack [options] -o OUTPUT SOURCE_DIR
//   sfxpack --list SFX
//   sfxpack --help | --version
//
// Exit 0 on success, 1 with a message on failure, 2 on bad usage.
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/sfx_config.h"
#include "core/data_buffer.h"
#include "encoding/x_string.h"
#include "fs/file_sys.h"
#include "fs/path_policy.h"
#include "log/logger.h"
#include "pack/pack_tree.h"
#include "payload/integrity_record.h"
#include "payload/payload_format.h"
#include "payload/payload_writer.h"
#include "payload/simple_archive.h"
#include "platform/platform.h"
#include "platform/platform_fs.h"
#include "stream/file_data_source.h"
#include "stream/output.h"

#ifndef TAVLIN_VERSION
// Used when the build defines no version; it is printed by --version and stored as
// VersionCreatedBy when no --config is given.
#define TAVLIN_VERSION "0.0.0"
#endif

namespace {

// Goes to stdout for --help and to stderr after a usage error.
const char kUsage[] =
    "usage: sfxpack [options] -o OUTPUT SOURCE_DIR\n"
    "       sfxpack --list SFX\n"
    "       sfxpack --help | --version\n"
    "\n"
    "  -o OUTPUT            the self-extractor to write\n"
    "  --stub FILE          stub to put in front (default: the release stub beside sfxpack)\n"
    "  --config FILE        SfxConfig document to embed (must parse, root SfxConfig)\n"
    "  --set KEY=VALUE      set one configuration key; repeatable; applied after --config\n"
    "  --level N            DEFLATE level 0-9 (default 6)\n"
    "  --chunk-size BYTES   uncompressed bytes per chunk (default 1048576, at most 2048575)\n"
    "  --password-file FILE encrypt with the password that FILE holds (one line; a final\n"
    "                       line end is not part of it)\n"
    "  --password-env VAR   encrypt with the password in environment variable VAR\n"
    "  --key-bits N         AES key length when encrypting: 128, 192 or 256 (default 256)\n"
    "  --no-checksums       leave out the CRC-32 record behind each file\n"
    "  --quiet              no progress display\n"
    "  --list SFX           list the entries (type, size, checksum, name), check that every\n"
    "                       chunk decodes, that every file matches its CRC-32 record and\n"
    "                       that the payload has the length it records; exit 1 if not (an\n"
    "                       encrypted SFX needs its password through --password-file or\n"
    "                       --password-env)\n"
    "\n"
    "There is no option that takes a password itself: command lines are visible to\n"
    "other users of the machine and stay in shell histories.\n";

// Exit code 2 marks bad usage; a null reason prints only the usage text.
int usage(const char* why) {
  if (why != nullptr) std::fprintf(stderr, "sfxpack: %s\n", why);
  std::fputs(kUsage, stderr);
  return 2;
}

// Exit code 1; the log's text follows the message only when the log holds something.
int failure(const std::string& message, Logger* log = nullptr) {
  std::fprintf(stderr, "sfxpack: %s\n", message.c_str());
  if (log != nullptr) {
    StringBuffer text;
    log->toText(text);
    if (text.getSize() != 0) std::fprintf(stderr, "%s\n", text.getString());
  }
  return 1;
}

// Filled by parseArgs; a non-empty list selects listing instead of packing, and encrypt is set by
// either password option, the later one replacing the password.
struct Options {
  std::string output;
  std::string source;
  std::string stub;
  std::string config;
  std::vector<std::pair<std::string, std::string>> sets;
  int level = 6;
  uint32_t chunkSize = PayloadWriter::kDefaultChunkSize;
  bool quiet = false;
  bool checksums = true;
  std::string list;
  bool encrypt = false;
  std::string password;
  int keyBits = 256;
};

// The password of a file: its first line, without the line end.
bool readPasswordFile(const char* path, std::string& out) {
  std::string text;
  if (!platform::readWholeFileAnsi(path, text)) return false;
  const size_t end = text.find_first_of("\r\n");
  out = text.substr(0, end);
  return true;
}

// A null text means the option had no value. strtoull would accept "-1" by wrapping it to a huge
// number, so a leading '-' is refused explicitly; trailing characters and values above max are
// refused, and an overflowing number saturates above every max used here.
bool parseNumber(const char* text, uint64_t max, uint64_t& out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (*end != '\0' || text[0] == '-' || v > max) return false;
  out = v;
  return true;
}

// 0: parsed; otherwise the exit code (2 usage; 0 for --help/--version done).
int parseArgs(int argc, char** argv, Options& o, bool& done) {
  // --help or --version set done with 0 so that main exits 0 without packing.
  done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Consumes the following argument by advancing i, so the loop skips it; at the end of the
    // arguments it returns null and the caller reports usage.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)what;
      return argv[++i];
    };
    // Parsing stops here, and arguments after it are never checked.
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      done = true;
      return 0;
    } else if (a == "--version") {
      std::printf("sfxpack %s\n", TAVLIN_VERSION);
      done = true;
      return 0;
    } else if (a == "-o") {
      const char* v = value("-o");
      if (v == nullptr) return usage("-o needs a file name");
      o.output = v;
    } else if (a == "--stub") {
      const char* v = value("--stub");
      if (v == nullptr) return usage("--stub needs a file name");
      o.stub = v;
    } else if (a == "--config") {
      const char* v = value("--config");
      if (v == nullptr) return usage("--config needs a file name");
      o.config = v;
    } else if (a == "--set") {
      const char* v = value("--set");
      const char* eq = v != nullptr ? std::strchr(v, '=') : nullptr;
      // "=x" (empty key) is refused; "a=" gives an empty value, and "a=b=c" gives key "a" with
      // value "b=c", since only the first '=' splits.
      if (eq == nullptr || eq == v) return usage("--set needs KEY=VALUE");
      o.sets.emplace_back(std::string(v, eq), std::string(eq + 1));
    } else if (a == "--level") {
      uint64_t n = 0;
      if (!parseNumber(value("--level"), 9, n)) return usage("--level takes a number from 0 to 9");
      o.level = static_cast<int>(n);
    } else if (a == "--chunk-size") {
      uint64_t n = 0;
      // Zero passes parseNumber, so it is refused separately.
      if (!parseNumber(value("--chunk-size"), payload::kMaxChunkData, n) || n == 0) {
        return usage("--chunk-size takes a number from 1 to 2048575");
      }
      o.chunkSize = static_cast<uint32_t>(n);
    } else if (a == "--password-file") {
      const char* v = value("--password-file");
      if (v == nullptr) return usage("--password-file needs a file name");
      // An unreadable file is a runtime failure, exit 1, not a usage error.
      if (!readPasswordFile(v, o.password)) {
        std::fprintf(stderr, "sfxpack: cannot read the password file %s\n", v);
        return 1;
      }
      o.encrypt = true;
    } else if (a == "--password-env") {
      const char* v = value("--password-env");
      if (v == nullptr) return usage("--password-env needs a variable name");
      if (!platform::getEnvironmentVariable(v, o.password)) {
        std::fprintf(stderr, "sfxpack: the environment variable %s is not set\n", v);
        return 1;
      }
      o.encrypt = true;
    } else if (a == "--key-bits") {
      uint64_t n = 0;
      // The bound of 256 filters first; then only the three exact lengths pass.
      if (!parseNumber(value("--key-bits"), 256, n) || (n != 128 && n != 192 && n != 256)) {
        return usage("--key-bits takes 128, 192 or 256");
      }
      o.keyBits = static_cast<int>(n);
    } else if (a == "--quiet" || a == "-q") {
      o.quiet = true;
    } else if (a == "--no-checksums") {
      o.checksums = false;
    } else if (a == "--list") {
      const char* v = value("--list");
      if (v == nullptr) return usage("--list needs a file name");
      o.list = v;
    } else if (!a.empty() && a[0] == '-') {
      return usage(("unknown option " + a).c_str());
    } else if (o.source.empty()) {
      o.source = a;
    } else {
      return usage("more than one source directory");
    }
  }
  // Checked after all arguments, so it covers whichever password option came last.
  if (o.encrypt && o.password.empty()) {
    std::fprintf(stderr, "sfxpack: the password is empty; the stub never tries an empty password\n");
    return 1;
  }
  // Listing needs neither -o nor a source; any that were given are ignored.
  if (!o.list.empty()) return 0;
  if (o.output.empty()) return usage("no output file (-o)");
  if (o.source.empty()) return usage("no source directory");
  return 0;
}

// ---- Progress on a terminal ------------------------------------------------

class ProgressBar {
 public:
  ProgressBar(bool on, uint64_t total) : on_(on), total_(total), start_(platform::tickCount()) {}
  void show(uint64_t done, bool last = false) {
    if (!on_) return;
    const uint32_t now = platform::tickCount();
    // Redraws at most once per 100 ms unless this is the last call; unsigned subtraction keeps the
    // interval right when the 32-bit tick count wraps.
    if (!last && now - lastShown_ < 100) return;
    lastShown_ = now;
    const double seconds = (now - start_) / 1000.0;
    const double rate = seconds > 0 ? done / seconds : 0;
    // An empty tree shows 100%; if files grew since listing, done can exceed total and the
    // percentage passes 100.
    const int percent = total_ == 0 ? 100 : static_cast<int>(done * 100 / total_);
    // Each '#' is 4%, so 50% fills 12 of 25 columns; the precision in "%.*s" cuts the 25-character
    // bar, so it never overflows.
    const int filled = percent / 4;
    // Remaining bytes divided by the average rate since start; zero before any rate exists or once
    // done reaches total.
    const double left = rate > 0 && total_ > done ? (total_ - done) / rate : 0;
    std::fprintf(stderr, "\r[%-25.*s] %3d%% %8.1f MB %7.1f MB/s %5.0fs left ", filled,
                 "#########################", percent, done / 1e6, rate / 1e6, left);
    if (last) std::fputc('\n', stderr);
    std::fflush(stderr);
  }

 private:
  bool on_;
  uint64_t total_;
  uint32_t start_;
  uint32_t lastShown_ = 0;
};

// ---- Packing ---------------------------------------------------------------------

bool buildConfig(const Options& o, std::string& document, Logger& log, std::string& error) {
  // Starts empty, either filled from --config or given only VersionCreatedBy.
  SfxConfig config;
  if (!o.config.empty()) {
    DataBuffer text;
    if (!text.loadFile(o.config.c_str(), log)) {
      error = "cannot read the configuration " + o.config;
      return false;
    }
    XString doc;
    doc.setFromUtf8N(text.getData(), static_cast<int>(text.getSize()));
    // Both an empty file and a document that fails to load count as "not an XML document".
    if (doc.getLength() == 0 || !config.loadDocument(doc)) {
      error = "the configuration " + o.config + " is not an XML document";
      return false;
    }
    XString whole;
    config.documentText(whole);
    const std::string w = whole.getUtf8();
    // The first '<' after the declaration's "?>" must start "<SfxConfig". In "<?xml
    // version=\"1.0\"?><SfxConfig>" both finds land on the same offset; a declaration with no "?>"
    // makes firstTag npos and fails the check.
    const size_t root = w.find("<SfxConfig");
    const size_t firstTag = w.find('<', w.compare(0, 5, "<?xml") == 0 ? w.find("?>") : 0);
    if (root == std::string::npos || root != firstTag) {
      error = "the configuration " + o.config + " does not have the root SfxConfig";
      return false;
    }
  } else {
    config.setText("VersionCreatedBy", TAVLIN_VERSION);
  }
  // Each --set is applied in command-line order, after the loaded document.
  for (const auto& kv : o.sets) config.setText(kv.first.c_str(), kv.second.c_str());
  // The stub asks for the password when the configuration says so.
  if (o.encrypt) config.setText("Encryption", "1");
  // Only a warning: packing goes on.
  if (!o.encrypt && config.isEncrypted()) {
    // No password can open it: the stub's check needs an encrypted payload.
    std::fprintf(stderr,
                 "sfxpack: warning: the configuration asks for a password but the payload is not encrypted "
                 "(--password-file or --password-env encrypts it); the stub will refuse every password\n");
  }
  XString out;
  config.documentText(out);
  document = out.getUtf8();
  // The final document, after the --set and Encryption changes, must fit in 65,535 bytes.
  if (document.size() > 65535) {
    error = "the configuration document is longer than 65,535 bytes";
    return false;
  }
  return true;
}

// The stub named after the running program's own directory; a module path ending ".exe" or ".EXE"
// picks the Windows file name, and a path without a separator yields a bare name relative to the
// current directory.
std::string defaultStub() {
  XString module;
  fsys::getModulePath(module);
  std::string p = module.getUtf8();
  const size_t cut = p.find_last_of("\\/");
  const bool windows = p.size() > 4 && (p.compare(p.size() - 4, 4, ".exe") == 0 || p.compare(p.size() - 4, 4, ".EXE") == 0);
  return (cut == std::string::npos ? std::string() : p.substr(0, cut + 1)) +
         (windows ? "sfxstub-release.exe" : "sfxstub-release");
}

// Steps in order: configuration, stub, tree, output. Any failure after the output is created
// deletes it.
int pack(const Options& o) {
  Logger log;
  std::string document, error;
  if (!buildConfig(o, document, log, error)) return failure(error, &log);

  const std::string stubPath = o.stub.empty() ? defaultStub() : o.stub;
  DataBuffer stub;
  if (!stub.loadFile(stubPath.c_str(), log)) {
    return failure("cannot read the stub " + stubPath + (o.stub.empty() ? " (give one with --stub)" : ""), &log);
  }
  // Refused before any output file is created.
  if (PayloadWriter::containsMarker(stub.getData(), stub.getSize())) {
    return failure("the stub " + stubPath +
                   " contains the payload marker; a self-extractor made from it would read its payload "
                   "from the wrong place");
  }

  // A Windows stub (a PE image, "MZ") trims names and knows device names;
  // names it would refuse are left out rather than packed to fail.
  const bool windowsStub = stub.getSize() >= 2 && stub.getData()[0] == 'M' && stub.getData()[1] == 'Z';
  // The stub's own format picks the rules that decide which names are packed.
  const payload::NameRules rules = windowsStub ? payload::NameRules::kWindows : payload::NameRules::kPosix;
  std::vector<PackItem> items;
  std::vector<SkippedItem> skipped;
  if (!collectTree(o.source, rules, items, skipped, log)) return failure("cannot read " + o.source, &log);
  for (const SkippedItem& s : skipped) {
    std::fprintf(stderr, "sfxpack: skipped %s: %s\n", s.name.c_str(), s.why);
  }
  // Starts from the tree's count; the output file, if found in the tree, adds one.
  size_t skippedCount = skipped.size();
  // An output inside the source tree is not packed into itself: it would
  // be read while it grows.
  XString outFull;
  {
    XString given;
    given.setFromUtf8(o.output.c_str());
    fsys::getFullPath(given, outFull);
  }
  // Compares full paths as exact UTF-8 strings, so only a path that getFullPath spells identically
  // is caught; at most one item is removed.
  for (size_t i = 0; i < items.size(); ++i) {
    XString itemPath, itemFull;
    itemPath.setFromUtf8(items[i].path.c_str());
    fsys::getFullPath(itemPath, itemFull);
    if (!items[i].isDirectory && std::strcmp(itemFull.getUtf8(), outFull.getUtf8()) == 0) {
      std::fprintf(stderr, "sfxpack: skipped %s: the output file itself\n", items[i].name.c_str());
      ++skippedCount;
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  // The progress bar's total, from sizes taken when the tree was listed.
  uint64_t total = 0;
  for (const PackItem& item : items) total += item.size;

  XString outPath;
  outPath.setFromUtf8(o.output.c_str());
  OutputFile out;
  if (!out.createFile(outPath, log)) return failure("cannot create " + o.output, &log);
  // Closes and deletes the partial output; the deletion logs into a null log so that its errors do
  // not join the message, and the result is exit code 1.
  auto abandon = [&](const std::string& message) {
    out.handle().close();
    LogNull quiet;
    fsys::deleteFile(outPath, quiet);
    return failure(message, &log);
  };
  // The stub goes first and the payload follows it; an empty stub yields a payload alone.
  if (stub.getSize() != 0 && out.write(stub.getData(), stub.getSize(), 1, log) != 1) {
    return abandon("cannot write " + o.output);
  }

  PayloadWriter writer(out, o.level, o.chunkSize);
  if (o.encrypt) writer.setEncryption(o.password, o.keyBits);
  writer.setChecksums(o.checksums);
  ProgressBar bar(!o.quiet && platform::stderrIsTerminal(), total);
  // Only the uncompressed byte count drives the bar.
  writer.setProgress([&](uint64_t in, uint64_t) { bar.show(in); });
  // The configuration travels as the payload's xmlConfig argument.
  if (!writer.begin({{"xmlConfig", document}}, log)) return abandon("cannot write the payload");
  for (const PackItem& item : items) {
    // Stored times are local FILETIMEs converted from the UTC ones the listing gave.
    const uint64_t localTime = platform::localFileTimeFromUtc(item.written);
    if (item.isDirectory) {
      if (!writer.addDirectory(item.name, localTime, item.attributes, log)) {
        return abandon("cannot pack " + item.name);
      }
      continue;
    }
    std::unique_ptr<FileDataSource> source(FileDataSource::openFile(item.path.c_str(), log));
    if (!source) return abandon("cannot open " + item.path);
    source->crcEnabled = false;
    if (!writer.addFile(item.name, localTime, item.attributes, *source, log)) {
      return abandon("cannot pack " + item.name);
    }
  }
  if (!writer.finish(log)) return abandon("cannot write the payload");
  // Forced redraw with the final count, ending the bar's line.
  bar.show(writer.bytesIn(), true);
  out.handle().close();
  // Done after the handle is closed, on the finished file.
  platform::markExecutable(o.output.c_str());
  if (!o.quiet) {
    std::fprintf(stderr, "sfxpack: %s: %zu entries, %" PRIu64 " bytes packed into %" PRIu64 " (stub %u)\n",
                 o.output.c_str(), items.size(), writer.bytesIn(), writer.bytesOut(), stub.getSize());
  }
  if (skippedCount != 0) {
    std::fprintf(stderr, "sfxpack: %zu %s skipped (named above)\n", skippedCount,
                 skippedCount == 1 ? "entry" : "entries");
  }
  return 0;
}

// ---- Listing and checking ------------------------------------------------------------

int list(const Options& o) {
  Logger log;
  // Listing reads the file through the same archive reader the stub uses.
  std::unique_ptr<FileDataSource> source(FileDataSource::openFile(o.list.c_str(), log));
  if (!source) return failure("cannot open " + o.list, &log);
  source->crcEnabled = false;
  SimpleArchive archive;
  archive.setSource(source.get());
  StringBuffer why;
  if (!archive.findMarker()) return failure(o.list + " has no payload");
  // Bytes from the marker on, as the length argument counts them.
  const int64_t start = source->currentPosition() - 8;
  const int64_t fileSize = source->fileSize(log);
  // Bytes from the marker to the end of the file; zero if either position is unusable.
  const uint64_t held = start >= 0 && fileSize >= start ? static_cast<uint64_t>(fileSize - start) : 0;
  if (!archive.readHeader(why)) return failure(o.list + ": " + why.getString());
  // A failed argument read is reported only after the length check, so a cut-short file is named
  // incomplete first.
  const bool argsRead = archive.readArgs();
  XString lengthArg;
  uint64_t recorded = 0;
  bool lengthKnown = false;
  // Without a length argument, neither the completeness check nor the final length check is made.
  if (archive.getArg(payload::kPayloadLengthArg, lengthArg)) {
    lengthKnown = payload::parsePayloadLength(lengthArg.getUtf8(), std::strlen(lengthArg.getUtf8()), recorded);
    if (!lengthKnown) return failure(o.list + ": the payload's length argument is not a number");
    if (held < recorded) {
      return failure(o.list + ": the archive is incomplete: it should hold " + std::to_string(recorded) +
                     " bytes after the stub but holds " + std::to_string(held));
    }
  }
  if (!argsRead) return failure(o.list + ": the argument table is damaged");
  // The password is verified before any entry is read; a wrong one ends the listing.
  if (archive.encrypted()) {
    if (!o.encrypt) return failure(o.list + " is encrypted: give its password with --password-file or --password-env");
    archive.setPassword(o.password.c_str());
    DataBuffer verifyBlock;
    if (!archive.verifyPassword(log, verifyBlock)) return failure(o.list + ": wrong password");
  }
  // A file whose checksum differs is listed as such and the listing goes
  // on; anything else that is wrong ends it.
  uint64_t mismatches = 0;
  for (;;) {
    bool atEnd = false, isDirectory = false, skipped = false;
    StringBuffer name;
    // Each call reads one entry; a failure names the entry when its name was read.
    if (!archive.extractNext(true, atEnd, nullptr, name, isDirectory, nullptr, skipped, log)) {
      return failure(o.list + ": damaged at " + (name.getSize() != 0 ? name.getString() : "an entry"), &log);
    }
    if (atEnd) break;
    if (name.getSize() == 0) continue;  // an entry of another type
    if (isDirectory) {
      std::printf("D %12s %-8s %s\n", "-", "-", name.getString());
      continue;
    }
    const SimpleArchive::Checksum checksum = archive.lastChecksum();
    // Files without a checksum record list as "no-crc" and do not count as mismatches.
    const char* status = checksum == SimpleArchive::Checksum::kMatched      ? "crc-ok"
                         : checksum == SimpleArchive::Checksum::kMismatched ? "CRC-BAD"
                                                                            : "no-crc";
    std::printf("F %12" PRIu64 " %-8s %s\n", archive.lastFileSize(), status, name.getString());
    if (checksum == SimpleArchive::Checksum::kMismatched) ++mismatches;
  }
  std::fflush(stdout);
  // Reported only once every entry has been listed.
  if (mismatches != 0) {
    return failure(o.list + ": " + std::to_string(mismatches) + (mismatches == 1 ? " file does" : " files do") +
                       " not match its CRC-32 record",
                   &log);
  }
  // The end-of-archive entry is where the recorded length says.
  const int64_t end = source->currentPosition();
  // end < start would make the unsigned difference wrap, so it is tested first.
  if (lengthKnown && (end < start || static_cast<uint64_t>(end - start) != recorded)) {
    return failure(o.list + ": the payload is " + std::to_string(end - start) + " bytes long, not the " +
                   std::to_string(recorded) + " it records");
  }
  return 0;
}

}  // namespace

// Parses, exits on error or after --help/--version, warns about a non-ASCII password, then packs
// or lists.
int main(int argc, char** argv) {
  Options o;
  bool done = false;
  const int rc = parseArgs(argc, argv, o, done);
  if (rc != 0 || done) return rc;
  if (o.encrypt) {
    // Bytes are read as unsigned char, so any byte at or above 0x80 triggers the warning, which is
    // printed once.
    for (unsigned char c : o.password) {
      if (c >= 0x80) {
        // The stub compares the bytes typed in its ANSI code page.
        std::fprintf(stderr,
                     "sfxpack: warning: the password has characters outside ASCII; its bytes are used as "
                     "given, and a user must type it in a Windows code page that gives the same bytes\n");
        break;
      }
    }
  }
  // A --list file selects listing; otherwise the tree is packed.
  return o.list.empty() ? pack(o) : list(o);
}
