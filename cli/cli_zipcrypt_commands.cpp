// zip-encrypt and zip-decrypt: the traditional ZIP encryption of one raw
// entry (the bytes that follow a local file header), through the library's
// pipeline stages.
//
// zip-encrypt writes the 12-byte encryption header made from the CRC-32 of
// the input, then the input encrypted, stored or (with --deflate) as raw
// DEFLATE. The header needs the CRC before the data, so a FILE is read
// twice through the file layer; standard input is held in memory.
//
// zip-decrypt checks the header against the entry's CRC-32 (or, for an
// entry whose sizes follow its data, its DOS modification time) and streams
// the rest decrypted to standard output: still compressed if the entry was.
// A header check passes for one wrong password in 256; the entry's CRC-32
// over the decoded data is the final word.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/cli_commands.h"
#include "cli/cli_stdio.h"
#include "cli/cli_support.h"
#include "core/data_buffer.h"
#include "encoding/x_string.h"
#include "fs/tavlin_handle.h"
#include "log/logger.h"
#include "stream/data_source.h"
#include "stream/output.h"
#include "stream/pipeline_help.h"
#include "stream/pwd_protect.h"

namespace cli {

namespace {

void printLog(Logger& log) {
  StringBuffer text;
  log.toText(text);
  std::fputs(text.getString(), stderr);
}

int encryptFile(PipelineHelp& help, const char* path, int level, Logger& log, StdoutOutput& out) {
  XString p;
  p.setFromUtf8(path);
  TavlinHandle handle;
  int errorClass = 0;
  if (!handle.openForRead(p, errorClass, log)) {
    printLog(log);
    return kExitFailure;
  }
  uint32_t crc = 0;
  if (!help.crcOfHandle(handle, crc, log) || !handle.seekAbsolute(0, log)) {
    printLog(log);
    return kExitFailure;
  }
  help.knownCrc = crc;
  uint64_t in = 0, written = 0;
  const bool ok = level < 0 ? help.copyHandleEncrypting(handle, &out, in, written, crc, log)
                            : help.compressHandleToOutput(handle, &out, level, in, written, crc, log);
  if (!ok) {
    std::fflush(stdout);
    printLog(log);
    return kExitFailure;
  }
  return finishOutput();
}

int encryptStdin(PipelineHelp& help, int level, Logger& log, StdoutOutput& out) {
  DataBuffer input;
  bool tooLarge = false;
  const int rc = readInput(nullptr, [&](const unsigned char* data, uint32_t n) {
    if (!tooLarge && !input.append(data, n)) tooLarge = true;
  });
  if (rc != kExitOk) return rc;
  if (tooLarge) {
    std::fprintf(stderr, "tavlin zip-encrypt: standard input too large to hold; give a FILE\n");
    return kExitFailure;
  }
  static const unsigned char kNothing[1] = {0};
  const unsigned char* data = input.getSize() != 0 ? input.getData() : kNothing;
  uint32_t crc = 0;
  if (!help.crcOfMemory(data, input.getSize(), crc, log)) {
    printLog(log);
    return kExitFailure;
  }
  help.knownCrc = crc;
  uint64_t in = 0, written = 0;
  const bool ok = level < 0 ? help.copyMemoryEncrypting(data, input.getSize(), &out, in, written, crc, log)
                            : help.compressMemoryToOutput(data, input.getSize(), &out, level, in, written, crc, log);
  if (!ok) {
    std::fflush(stdout);
    printLog(log);
    return kExitFailure;
  }
  return finishOutput();
}

}  // namespace

int runZipEncrypt(int argc, char** argv) {
  int level = -1;
  std::string password;
  bool havePassword = false;
  int i = 0;
  while (i < argc && argv[i][0] == '-' && argv[i][1] == '-') {
    if (std::strcmp(argv[i], "--deflate") == 0) {
      uint32_t l = 0;
      if (i + 1 >= argc || !parseUint32(argv[i + 1], l) || l > 9) {
        return usageError("zip-encrypt", "--deflate takes a LEVEL from 0 to 9");
      }
      level = static_cast<int>(l);
      i += 2;
    } else if (isPasswordOption(argv[i])) {
      const int rc = takePassword("zip-encrypt", argc, argv, i, password, havePassword);
      if (rc != kExitOk) return rc;
    } else {
      return usageError("zip-encrypt", "unknown option");
    }
  }
  if (!havePassword) return usageError("zip-encrypt", "missing --password-env VAR or --password-file FILE");
  if (argc - i > 1) return usageError("zip-encrypt", "too many arguments");
  PipelineHelp help;
  help.pwdProtect = true;
  help.password.setString(password.c_str());
  Logger log;
  StdoutOutput out;
  if (argc - i == 1 && std::strcmp(argv[i], "-") != 0) return encryptFile(help, argv[i], level, log, out);
  return encryptStdin(help, level, log, out);
}

int runZipDecrypt(int argc, char** argv) {
  bool descriptor = false;
  uint32_t modTime = 0;
  std::string password;
  bool havePassword = false;
  int i = 0;
  while (i < argc && argv[i][0] == '-' && argv[i][1] == '-') {
    if (std::strcmp(argv[i], "--time") == 0) {
      if (i + 1 >= argc || !parseHex32(argv[i + 1], modTime) || modTime > 0xFFFF) {
        return usageError("zip-decrypt", "--time takes the DOS time as 1 to 4 hex digits");
      }
      descriptor = true;
      i += 2;
    } else if (isPasswordOption(argv[i])) {
      const int rc = takePassword("zip-decrypt", argc, argv, i, password, havePassword);
      if (rc != kExitOk) return rc;
    } else {
      return usageError("zip-decrypt", "unknown option");
    }
  }
  if (!havePassword) return usageError("zip-decrypt", "missing --password-env VAR or --password-file FILE");
  if (argc - i < 1) return usageError("zip-decrypt", "missing CRCHEX");
  if (argc - i > 1) return usageError("zip-decrypt", "too many arguments");
  uint32_t crc = 0;
  if (!parseHex32(argv[i], crc)) return usageError("zip-decrypt", "CRCHEX must be 1 to 8 hex digits");

  Logger log;
  StdinSource source;
  unsigned char header[PwdProtect::kHeaderSize];
  uint32_t got = 0;
  // A pipe may deliver the header in pieces.
  while (got < sizeof header) {
    uint32_t n = 0;
    if (!source.getNextChunk(header + got, sizeof header - got, n, log) || n == 0) break;
    got += n;
  }
  if (got < sizeof header) {
    if (std::ferror(stdin)) {
      printLog(log);
    } else {
      std::fprintf(stderr, "tavlin zip-decrypt: Source is password-protected, but less than 12 bytes\n");
    }
    return kExitFailure;
  }
  PwdProtect pwd;
  pwd.setPassword(password.c_str());
  pwd.initKeys();
  if (!pwd.checkHeader(header, modTime, crc, descriptor, log)) {
    std::fprintf(stderr, "tavlin zip-decrypt: Password incorrect for password-protected Zip\n");
    return kExitFailure;
  }
  PipelineHelp help;
  StdoutOutput out;
  uint64_t n = 0;
  uint32_t plainCrc = 0;
  if (!help.decryptSourceToOutput(&pwd, &source, &out, n, plainCrc, log)) {
    std::fflush(stdout);
    printLog(log);
    return kExitFailure;
  }
  return finishOutput();
}

}  // namespace cli
