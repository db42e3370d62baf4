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
#include "cli/cli_stdio.h"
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
  if (!isPasswordOption(option)) {
    exitCode = usageError(command, "the password comes from --password-file F or --password-env VAR");
    return false;
  }
  std::string text;
  if (!cli::readPassword(command, std::strcmp(option, "--password-env") == 0, argv[1], text)) {
    exitCode = kExitFailure;
    return false;
  }
  password.text().appendN(text.data(), static_cast<int>(text.size()));
  if (!text.empty()) secureZero(&text[0], text.size());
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

// One command's run: IN opened as the source, OUT created, then `transfer`
// from the one into the other; its result ends the command (OUT deleted
// after a failure).
template <class Transfer>
int runEntryCommand(const char* command, int argc, char** argv, Transfer transfer) {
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
  return destination.finish(transfer(args, source, destination.output(), log));
}

}  // namespace

int runWzAesEncrypt(int argc, char** argv) {
  const char* command = "wzaes-encrypt";
  return runEntryCommand(command, argc, argv, [&](Arguments& args, DataSource* source, Output* output, Logger& log) {
    uint64_t bytesIn = 0;
    const bool ok = WinZipAes::encryptSource(source, args.password.text(), args.mode, output, log, false, bytesIn);
    if (!ok) printLog(command, log);
    return ok;
  });
}

int runWzAesDecrypt(int argc, char** argv) {
  const char* command = "wzaes-decrypt";
  return runEntryCommand(command, argc, argv, [&](Arguments& args, DataSource* source, Output* output, Logger& log) {
    bool badPassword = false;
    bool badAuth = false;
    const bool ok =
        WinZipAes::decryptSource(source, args.password.text(), args.mode, output, log, false, badPassword, badAuth);
    if (ok) return true;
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
    return false;
  });
}

}  // namespace cli
