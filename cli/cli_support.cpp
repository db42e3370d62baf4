/*
 * Command-line helpers shared by the tavlin subcommands: strict parsers for hex bytes and for
 * decimal and hex 32-bit numbers, a chunked reader that feeds a file or standard input to a
 * callback, hex printing, and password intake from an environment variable or a file. Errors are
 * printed on standard error as "tavlin CMD: problem" and turned into the kExit codes the commands
 * return. isPasswordOption and takePassword work as a pair in a command's option loop: the first
 * recognises the option, and the second consumes it and its value through readPassword.
 */
#include "cli/cli_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "cli/cli_commands.h"
#include "crypto/secure_zero.h"
#include <string>

namespace cli {

namespace {

// Value of one hex digit of either case, or -1 for anything else, so a caller rejects a bad digit
// with a single sign test.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Deleter for unique_ptr, so an opened FILE is closed on every return path, the early error
// returns included.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Name used in messages: "-" when the path is null, which means standard input.
const char* describe(const char* path) { return path != nullptr ? path : "-"; }

}  // namespace

// The command is looked up by name so that the message can quote its argument synopsis; an unknown
// name falls back to pointing at --help.
int usageError(const char* command, const char* problem) {
  const Command* c = findCommand(command);
  if (c != nullptr) {
    std::fprintf(stderr, "tavlin %s: %s (usage: tavlin %s %s)\n", c->name, problem, c->name,
                 c->arguments);
  } else {
    std::fprintf(stderr, "tavlin: %s (try 'tavlin --help')\n", problem);
  }
  return kExitUsage;
}

bool parseHex(const char* text, std::vector<unsigned char>& out) {
  out.clear();
  if (text == nullptr) return false;
  size_t n = std::strlen(text);
  // An odd length cannot be split into byte pairs: "abc" fails, while "abcd" gives 0xab 0xcd.
  if (n % 2 != 0) return false;
  out.reserve(n / 2);
  for (size_t i = 0; i < n; i += 2) {
    int hi = hexValue(text[i]);
    int lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) {
      // Cleared on failure so that the caller never sees a partial result.
      out.clear();
      return false;
    }
    out.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  return true;
}

bool parseUint32(const char* text, uint32_t& out) {
  if (text == nullptr || *text == '\0') return false;
  uint64_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    // Checked after each digit while the value still fits in 64 bits: "4294967296" passes as
    // 429496729 and fails only at its last digit; leading zeros are accepted because they never
    // grow the value.
    if (value > 0xFFFFFFFFu) return false;
  }
  out = static_cast<uint32_t>(value);
  return true;
}

int readInput(const char* path, const ChunkConsumer& consume, size_t chunk) {
  // A null path and "-" both mean standard input, which is never closed here because only owned
  // holds a FILE to close.
  bool useStdin = path == nullptr || std::strcmp(path, "-") == 0;
  std::unique_ptr<FILE, FileCloser> owned;
  FILE* in = stdin;
  if (!useStdin) {
    // Cleared so that the message reports fopen's own reason.
    errno = 0;
    owned.reset(std::fopen(path, "rb"));
    if (!owned) {
      std::fprintf(stderr, "tavlin: cannot open '%s': %s\n", path, std::strerror(errno));
      return kExitFailure;
    }
    in = owned.get();
  }
  // Zero or more than 1 GiB falls back to 1 MiB pieces, which also keeps each piece within the
  // uint32_t passed to consume.
  if (chunk == 0 || chunk > 0x40000000u) chunk = 1u << 20;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[chunk]);
  if (!buffer) {
    std::fprintf(stderr, "tavlin: out of memory reading '%s'\n", describe(path));
    return kExitFailure;
  }
  for (;;) {
    errno = 0;
    size_t got = std::fread(buffer.get(), 1, chunk, in);
    if (got > 0) consume(buffer.get(), static_cast<uint32_t>(got));
    // Only a short read can mean end of file or an error. Bytes already read are consumed before
    // an error is reported, and a full read simply loops.
    if (got < chunk) {
      if (std::ferror(in)) {
        int error = errno;
        std::fprintf(stderr, "tavlin: cannot read '%s': %s\n", describe(path),
                     error != 0 ? std::strerror(error) : "read error");
        return kExitFailure;
      }
      if (std::feof(in)) return kExitOk;
    }
  }
}

int printHexLine(const unsigned char* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  // An 8 KiB buffer is written out whenever it fills, so input of any length needs no allocation;
  // each byte becomes two digits, so 0x3f gives "3f".
  char line[2 * 4096];
  size_t used = 0;
  for (size_t i = 0; i < n; ++i) {
    line[used++] = kDigits[bytes[i] >> 4];
    line[used++] = kDigits[bytes[i] & 15];
    if (used == sizeof line) {
      if (std::fwrite(line, 1, used, stdout) != used) break;
      used = 0;
    }
  }
  if (used > 0) std::fwrite(line, 1, used, stdout);
  std::fputc('\n', stdout);
  // Individual writes are not checked for success; a failure surfaces through the flush and ferror
  // test in finishOutput.
  return finishOutput();
}

int finishOutput() {
  // fflush pushes out the buffered output, so a late write error such as a full disk shows up here
  // and is not lost at exit.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "tavlin: cannot write the result: %s\n", std::strerror(errno));
    return kExitFailure;
  }
  return kExitOk;
}

bool readPassword(const char* command, bool fromEnv, const char* name, std::string& password) {
  static const size_t kMaxPassword = 4096;
  password.clear();
  if (fromEnv) {
    // An empty variable name is treated as unset, without calling getenv.
    const char* value = name[0] != '\0' ? std::getenv(name) : nullptr;
    if (value == nullptr) {
      std::fprintf(stderr, "tavlin %s: environment variable '%s' is not set\n", command, name);
      return false;
    }
    if (std::strlen(value) > kMaxPassword) {
      std::fprintf(stderr, "tavlin %s: the password in '%s' is longer than %u bytes\n", command, name,
                   static_cast<unsigned>(kMaxPassword));
      return false;
    }
    password = value;
    return true;
  }
  std::unique_ptr<FILE, FileCloser> f(std::fopen(name, "rb"));
  if (!f) {
    std::fprintf(stderr, "tavlin %s: cannot open the password file '%s': %s\n", command, name, std::strerror(errno));
    return false;
  }
  // Two bytes more for the line end an editor or `echo` leaves, which is
  // not part of the password, and one to see that the file is too large.
  char buffer[kMaxPassword + 3];
  // A single read of at most 4099 bytes. After a stripped line end the longest accepted file is
  // 4098 bytes (4096 plus "\r\n"); any longer file leaves length above the limit.
  const size_t n = std::fread(buffer, 1, sizeof buffer, f.get());
  const bool readError = std::ferror(f.get()) != 0;
  size_t length = n;
  if (length > 0 && buffer[length - 1] == '\n') --length;
  if (length > 0 && buffer[length - 1] == '\r') --length;
  // Only one problem is reported, tested in this order. A zero byte is refused because callers
  // pass the password on through c_str().
  const char* problem = readError                                   ? "cannot read the password file"
                        : length > kMaxPassword                     ? "too large for a password file:"
                        : std::memchr(buffer, '\0', length) != nullptr ? "a zero byte in the password file"
                                                                    : nullptr;
  if (problem == nullptr) password.assign(buffer, length);
  // The stack buffer is wiped on both paths, after the copy, so no password bytes stay behind in
  // it.
  secureZero(buffer, sizeof buffer);
  if (problem != nullptr) {
    std::fprintf(stderr, "tavlin %s: %s '%s'\n", command, problem, name);
    return false;
  }
  return true;
}

bool parseHex32(const char* text, uint32_t& out) {
  const size_t n = std::strlen(text);
  // At most 8 digits, so the shifts never lose bits: "ffffffff" gives 0xffffffff, while
  // "1ffffffff" is refused.
  if (n == 0 || n > 8) return false;
  out = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    else return false;
    out = out << 4 | d;
  }
  return true;
}


int takePassword(const char* command, int argc, char** argv, int& i, std::string& password, bool& given) {
  const bool env = std::strcmp(argv[i], "--password-env") == 0;
  // The value must be present before anything else is checked, so a password option given last is
  // a usage error and nothing is read.
  if (i + 1 >= argc) return usageError(command, env ? "--password-env takes a VAR" : "--password-file takes a FILE");
  if (given) return usageError(command, "give the password once");
  given = true;
  if (!readPassword(command, env, argv[i + 1], password)) return kExitFailure;
  // Skips the option and its value; the callers' option loops rely on i having moved already.
  i += 2;
  return kExitOk;
}

bool isPasswordOption(const char* arg) {
  return std::strcmp(arg, "--password-env") == 0 || std::strcmp(arg, "--password-file") == 0;
}

}  // namespace cli
