// wzaes-encrypt and wzaes-decrypt: the data of one WinZip AES ZIP entry
// (salt, password verifier, ciphertext, authentication code; the bytes
// between the local header and the next one), through WinZipAes.
//
//   tavlin wzaes-encrypt MODE (--password-file F | --password-env VAR) [IN [OUT]]
//   tavlin wzaes-decrypt MODE (--password-file F | --password-env VAR) [IN [OUT]]
//
// MODE is the key strength: 1, 2, 3 or 128, 192, 256. IN and OUT default to
// standard input and output ("-" names them too). The password never comes
// from the command line, where other users can see it and shells keep it:
// it is the content of a file (one line end at its end taken off) or of an
// environment variable, used as bytes, at most 128 of them.
//
// Decryption streams: the plaintext is written as it is decrypted, and the
// authentication code is only checked at the end. A failure therefore
// deletes OUT; on standard output the bytes already written stay, and the
// exit code (1) and the message are what says they are not to be trusted.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "cli/cli_commands.h"
#include "cli/cli_support.h"
#include "core/string_buffer.h"
#include "crypto/secure_zero.h"
#include "encoding/x_string.h"
#include "fs/file_sys.h"
#include "log/logger.h"
#include "stream/data_source.h"
#include "stream/file_data_source.h"
#include "stream/output.h"
#include "stream/winzip_aes.h"

namespace cli {

namespace {

// A password file larger than this is not a password file.
constexpr size_t kMaxPasswordFile = 4096;

class StdoutOutput : public Output {
 public:
  uint32_t writeBytes(const void* data, uint32_t itemSize, uint32_t itemCount, LogBase& log) override {
    const uint64_t n = static_cast<uint64_t>(itemSize) * itemCount;
    if (n == 0) return itemCount;
    if (std::fwrite(data, 1, static_cast<size_t>(n), stdout) != n) {
      log.addError("Cannot write standard output.");
      failed_ = true;
      return 0;
    }
    return itemCount;
  }
  bool hasFailed() override { return failed_; }

 private:
  bool failed_ = false;
};

class StdinSource : public DataSource {
 public:
  bool getNextChunk(void* buffer, uint32_t size, uint32_t& numRead, LogBase& log) override {
    numRead = static_cast<uint32_t>(std::fread(buffer, 1, size, stdin));
    if (std::ferror(stdin)) {
      log.addError("Cannot read standard input.");
      return false;
    }
    return true;  // like a file: true with nothing at the end
  }
  bool endOfStream() override { return std::feof(stdin) != 0; }
};

// The password bytes, cleared when done.
class Password {
 public:
  ~Password() {
    if (text_.getSize() > 0) secureZero(const_cast<char*>(text_.getString()), static_cast<size_t>(text_.getSize()));
  }
  StringBuffer& text() { return text_; }

 private:
  StringBuffer text_;
};

bool isStdio(const char* path) { return path == nullptr || std::strcmp(path, "-") == 0; }

// --password-file F or --password-env VAR at argv[0..1].
bool readPassword(const char* command, char** argv, Password& password, int& exitCode) {
  const char* option = argv[0];
  const char* value = argv[1];
  if (std::strcmp(option, "--password-env") == 0) {
    const char* text = value[0] != '\0' ? std::getenv(value) : nullptr;
    if (text == nullptr) {
      const std::string problem = std::string("environment variable '") + value + "' is not set";
      exitCode = usageError(command, problem.c_str());
      return false;
    }
    password.text().append(text);
    return true;
  }
  if (std::strcmp(option, "--password-file") != 0) {
    exitCode = usageError(command, "the password comes from --password-file F or --password-env VAR");
    return false;
  }
  std::FILE* f = std::fopen(value, "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "tavlin %s: cannot open the password file '%s': %s\n", command, value,
                 std::strerror(errno));
    exitCode = kExitFailure;
    return false;
  }
  char buffer[kMaxPasswordFile + 1];
  const size_t n = std::fread(buffer, 1, sizeof buffer, f);
  const bool readError = std::ferror(f) != 0;
  std::fclose(f);
  if (readError || n > kMaxPasswordFile) {
    std::fprintf(stderr, "tavlin %s: %s '%s'\n", command,
                 readError ? "cannot read the password file" : "too large for a password file:", value);
    secureZero(buffer, sizeof buffer);
    exitCode = kExitFailure;
    return false;
  }
  // The line end an editor or `echo` leaves is not part of the password.
  size_t length = n;
  if (length > 0 && buffer[length - 1] == '\n') --length;
  if (length > 0 && buffer[length - 1] == '\r') --length;
  if (std::memchr(buffer, '\0', length) != nullptr) {
    std::fprintf(stderr, "tavlin %s: the password file '%s' holds a zero byte\n", command, value);
    secureZero(buffer, sizeof buffer);
    exitCode = kExitFailure;
    return false;
  }
  password.text().appendN(buffer, static_cast<int>(length));
  secureZero(buffer, sizeof buffer);
  return true;
}

void printLog(const char* command, Logger& log) {
  StringBuffer text;
  log.toText(text);
  std::fprintf(stderr, "tavlin %s: failed\n%s", command, text.getString());
}

// Parses MODE, the password option and [IN [OUT]].
struct Arguments {
  int mode = 0;
  Password password;
  const char* in = nullptr;
  const char* out = nullptr;
};

bool parseArguments(const char* command, int argc, char** argv, Arguments& args, int& exitCode) {
  if (argc < 3) {
    exitCode = usageError(command, argc == 0 ? "missing MODE" : "missing --password-file F or --password-env VAR");
    return false;
  }
  if (argc > 5) {
    exitCode = usageError(command, "too many arguments");
    return false;
  }
  uint32_t mode = 0;
  if (!parseUint32(argv[0], mode) || WinZipAes::normalizeMode(static_cast<int>(mode)) == 0 || mode > 256) {
    exitCode = usageError(command, "MODE must be 1, 2, 3 or 128, 192, 256");
    return false;
  }
  args.mode = WinZipAes::normalizeMode(static_cast<int>(mode));
  if (argc > 3) args.in = argv[3];
  if (argc > 4) args.out = argv[4];
  if (!isStdio(args.in) && !isStdio(args.out)) {
    std::error_code ec;
    if (std::filesystem::equivalent(std::filesystem::u8path(args.in), std::filesystem::u8path(args.out), ec)) {
      exitCode = usageError(command, "IN and OUT are the same file");
      return false;
    }
  }
  // A password longer than 128 bytes is refused by the library itself
  // ("Password too long").
  return readPassword(command, argv + 1, args.password, exitCode);
}

// The output: OUT created (an existing file replaced), or standard output.
class Destination {
 public:
  bool open(const char* path, Logger& log) {
    if (isStdio(path)) {
      output_ = &stdout_;
      return true;
    }
    name_.setFromUtf8(path);
    if (!file_.createFile(name_, log)) return false;
    output_ = &file_;
    isFile_ = true;
    return true;
  }
  Output* output() { return output_; }
  // A failed run leaves no file that looks like a result.
  int finish(bool ok) {
    if (isFile_) {
      file_.handle().close();
      if (!ok) {
        LogNull quiet;
        fsys::deleteFile(name_, quiet);
      }
      return ok ? kExitOk : kExitFailure;
    }
    if (!ok) {
      std::fflush(stdout);
      return kExitFailure;
    }
    return finishOutput();
  }

 private:
  StdoutOutput stdout_;
  OutputFile file_;
  XString name_;
  Output* output_ = nullptr;
  bool isFile_ = false;
};

}  // namespace

int runWzAesEncrypt(int argc, char** argv) {
  const char* command = "wzaes-encrypt";
  Arguments args;
  int exitCode = kExitOk;
  if (!parseArguments(command, argc, argv, args, exitCode)) return exitCode;
  Logger log;
  std::unique_ptr<FileDataSource> file;
  if (!isStdio(args.in)) {
    // Opened before OUT is created, so a missing IN leaves no empty OUT.
    file.reset(FileDataSource::openFile(args.in, log));
    if (!file) {
      printLog(command, log);
      return kExitFailure;
    }
  }
  Destination destination;
  if (!destination.open(args.out, log)) {
    printLog(command, log);
    return kExitFailure;
  }
  StdinSource stdinSource;
  DataSource* source = file ? static_cast<DataSource*>(file.get()) : &stdinSource;
  uint64_t bytesIn = 0;
  const bool ok = WinZipAes::encryptSource(source, args.password.text(), args.mode, destination.output(), log,
                                           false, bytesIn);
  if (!ok) printLog(command, log);
  return destination.finish(ok);
}

int runWzAesDecrypt(int argc, char** argv) {
  const char* command = "wzaes-decrypt";
  Arguments args;
  int exitCode = kExitOk;
  if (!parseArguments(command, argc, argv, args, exitCode)) return exitCode;
  Logger log;
  std::unique_ptr<FileDataSource> file;
  if (!isStdio(args.in)) {
    file.reset(FileDataSource::openFile(args.in, log));
    if (!file) {
      printLog(command, log);
      return kExitFailure;
    }
  }
  Destination destination;
  if (!destination.open(args.out, log)) {
    printLog(command, log);
    return kExitFailure;
  }
  StdinSource stdinSource;
  DataSource* source = file ? static_cast<DataSource*>(file.get()) : &stdinSource;
  bool badPassword = false;
  bool badAuth = false;
  const bool ok = WinZipAes::decryptSource(source, args.password.text(), args.mode, destination.output(), log,
                                           false, badPassword, badAuth);
  if (!ok) {
    if (badPassword) {
      std::fprintf(stderr, "tavlin %s: wrong password (Invalid password for WinZip AES decryption)\n", command);
    } else if (badAuth) {
      std::fprintf(stderr,
                   "tavlin %s: the entry is damaged or was changed (WinZip AES authentication code mismatch); "
                   "the output is not to be trusted\n",
                   command);
    } else {
      printLog(command, log);
    }
  }
  return destination.finish(ok);
}

}  // namespace cli
