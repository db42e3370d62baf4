// twofish-encrypt / twofish-decrypt, blowfish-encrypt / blowfish-decrypt
// and encrypt-by-type / decrypt-by-type: the Twofish and Blowfish cipher
// objects and the operations by cipher type, from standard input to
// standard output (or, by type, from file to file).
//
// The key is raw hex, or a password read from an environment variable and
// turned into key bytes by the passwordKey rule. No argument takes the
// password itself: command lines are visible to other users and stay in
// shell histories. Key lengths are checked here, as the cipher objects
// would quietly round any other value, which on a command line is more
// likely a typing error.
//
// The whole-buffer operations hold the message in memory (4 GiB at most);
// the file form of the operations by type streams in chunks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/cli_support.h"
#include "core/data_buffer.h"
#include "core/string_buffer.h"
#include "crypto/blowfish.h"
#include "crypto/cipher_by_type.h"
#include "crypto/cipher_common.h"
#include "crypto/secure_zero.h"
#include "crypto/twofish.h"
#include "log/logger.h"
#include "stream/cipher_file_by_type.h"

namespace cli {

namespace {

enum class Cipher { kTwofish, kBlowfish };

bool validBits(Cipher cipher, uint32_t bits) {
  if (cipher == Cipher::kTwofish) return bits == 128 || bits == 192 || bits == 256;
  return bits >= 40 && bits <= 448 && bits % 8 == 0;
}

const char* bitsRule(Cipher cipher) {
  return cipher == Cipher::kTwofish ? "BITS must be 128, 192 or 256"
                                    : "BITS must be a multiple of 8 from 40 to 448";
}

// The key of a command: raw bytes, or a password with a key length.
struct KeyArguments {
  std::vector<unsigned char> key;  // raw key, when no password
  std::string password;
  bool fromPassword = false;
  int bits = 0;
  ~KeyArguments() {
    if (!key.empty()) secureZero(key.data(), key.size());
    if (!password.empty()) secureZero(&password[0], password.size());
  }
};

// The password in the environment variable named by var; false (with a
// usage error) when it is not set.
bool passwordFromEnvironment(const char* command, const char* var, std::string& password,
                             int& exitCode) {
  const char* value = var[0] != '\0' ? std::getenv(var) : nullptr;
  if (value == nullptr) {
    std::string problem = std::string("environment variable '") + var + "' is not set";
    exitCode = usageError(command, problem.c_str());
    return false;
  }
  password = value;
  return true;
}

bool parseKeyArguments(const char* command, Cipher cipher, int argc, char** argv,
                       KeyArguments& args, int& exitCode) {
  if (argc >= 1 && std::strcmp(argv[0], "--password-env") == 0) {
    if (argc != 3) {
      exitCode = usageError(command, argc < 3 ? "--password-env needs VAR and BITS" : "too many arguments");
      return false;
    }
    uint32_t bits = 0;
    if (!parseUint32(argv[2], bits) || !validBits(cipher, bits)) {
      exitCode = usageError(command, bitsRule(cipher));
      return false;
    }
    if (!passwordFromEnvironment(command, argv[1], args.password, exitCode)) return false;
    args.fromPassword = true;
    args.bits = static_cast<int>(bits);
    return true;
  }
  if (argc != 1) {
    exitCode = usageError(command, argc == 0 ? "needs KEYHEX or --password-env VAR BITS" : "too many arguments");
    return false;
  }
  const bool hexOk = parseHex(argv[0], args.key);
  if (cipher == Cipher::kTwofish) {
    if (!hexOk || (args.key.size() != 16 && args.key.size() != 24 && args.key.size() != 32)) {
      exitCode = usageError(command, "KEYHEX must be 32, 48 or 64 hex digits (a 128-, 192- or 256-bit key)");
      return false;
    }
  } else if (!hexOk || args.key.size() < 5 || args.key.size() > 56) {
    exitCode = usageError(command, "KEYHEX must be 10 to 112 hex digits (a 40- to 448-bit key)");
    return false;
  }
  args.bits = static_cast<int>(args.key.size() * 8);
  return true;
}

// Standard input, whole; false (with a message) when it does not fit.
bool readAllInput(const char* command, DataBuffer& input, int& exitCode) {
  bool held = true;
  exitCode = readInput(nullptr, [&](const unsigned char* data, uint32_t n) {
    if (held && !input.append(data, n)) held = false;
  });
  if (exitCode != kExitOk) return false;
  if (!held) {
    std::fprintf(stderr, "tavlin %s: input too large to hold in memory (4 GiB at most)\n", command);
    exitCode = kExitFailure;
    return false;
  }
  return true;
}

int writeOutput(const DataBuffer& output) {
  if (output.getSize() != 0) std::fwrite(output.getData(), 1, output.getSize(), stdout);
  return finishOutput();
}

// The last error line of a log, for a one-line complaint.
std::string lastError(Logger& log) {
  StringBuffer text;
  log.toText(text);
  std::string all = text.getString();
  std::string line;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string l = all.substr(start, end - start);
    for (const char* known : {"Invalid padding", "Decryption failed", "Encryption failed",
                              "changed size", "Out of memory"}) {
      if (l.find(known) != std::string::npos) line = l;
    }
    start = end + 1;
  }
  // Log text lines are indented and end in CR LF.
  size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  size_t last = line.find_last_not_of(" \t\r");
  return line.substr(first, last - first + 1);
}

const char kPaddingError[] = "the padding is invalid (wrong key or password, or damaged data)";

template <class Object>
void setUpKey(Object& object, const KeyArguments& args) {
  object.setKeyLength(args.bits);
  if (args.fromPassword) {
    object.setPassword(args.password.c_str());
  } else {
    object.setKeyBytes(args.key.data(), static_cast<uint32_t>(args.key.size()));
  }
}

int runCipher(const char* command, Cipher cipher, bool encrypt, int argc, char** argv) {
  KeyArguments args;
  int rc;
  if (!parseKeyArguments(command, cipher, argc, argv, args, rc)) return rc;
  DataBuffer input;
  if (!readAllInput(command, input, rc)) return rc;
  const uint32_t block = cipher == Cipher::kTwofish ? 16 : 8;
  if (!encrypt && (input.getSize() == 0 || input.getSize() % block != 0)) {
    std::fprintf(stderr,
                 "tavlin %s: the input must be a whole number of %u-byte blocks, at least one "
                 "(got %lu bytes)\n",
                 command, block, static_cast<unsigned long>(input.getSize()));
    return kExitFailure;
  }
  // The whole-buffer operations return nothing for nothing; an empty
  // message still has its block of padding, so that case pads itself and
  // encrypts the block as a first (and only) chunk.
  const bool emptyMessage = encrypt && input.getSize() == 0;
  if (emptyMessage) cipherPad(input, 0);
  // A decrypted message may be empty (one block of pure padding); a
  // refusal is told apart by its log line.
  Logger log;
  std::unique_ptr<DataBuffer> out;
  if (cipher == Cipher::kTwofish) {
    TwoFish tf;
    setUpKey(tf, args);
    DataBuffer iv;
    out = emptyMessage ? tf.encryptFirst(input, iv, log)
                       : encrypt ? tf.encryptBuffer(input, log) : tf.decryptBuffer(input, log);
  } else {
    BlowFish bf;
    setUpKey(bf, args);
    out = emptyMessage ? bf.encryptFirst(input, log)
                       : encrypt ? bf.encryptBuffer(input, log) : bf.decryptBuffer(input, log);
  }
  if (!out || (encrypt && out->getSize() == 0)) {
    std::fprintf(stderr, "tavlin %s: out of memory\n", command);
    return kExitFailure;
  }
  if (!lastError(log).empty()) {
    std::fprintf(stderr, "tavlin %s: %s\n", command, kPaddingError);
    return kExitFailure;
  }
  return writeOutput(*out);
}

// ---- By type ----------------------------------------------------------------------

int runByType(const char* command, bool encrypt, int argc, char** argv) {
  if (argc < 3) return usageError(command, "needs TYPE, BITS and VAR");
  uint32_t type = 0, bits = 0;
  if (!parseUint32(argv[0], type) || type < 1 || type > 3) {
    return usageError(command, "TYPE must be 1 (AES), 2 (Twofish) or 3 (Blowfish)");
  }
  const bool blowfish = type == kCipherBlowfish;
  if (!parseUint32(argv[1], bits) || !validBits(blowfish ? Cipher::kBlowfish : Cipher::kTwofish, bits)) {
    return usageError(command, blowfish ? bitsRule(Cipher::kBlowfish) : bitsRule(Cipher::kTwofish));
  }
  KeyArguments key;
  int rc;
  if (!passwordFromEnvironment(command, argv[2], key.password, rc)) return rc;
  const char* password = key.password.c_str();
  const int t = static_cast<int>(type), b = static_cast<int>(bits);

  // ---- File to file ----
  if (argc == 5) {
    Logger log;
    bool ok = encrypt ? encryptFileByType(t, b, password, argv[3], argv[4], nullptr, log)
                      : decryptFileByType(t, b, password, argv[3], argv[4], nullptr, log);
    if (!ok) {
      std::string why = lastError(log);
      StringBuffer text;
      log.toText(text);
      std::fprintf(stderr, "tavlin %s: %s\n", command,
                   why == "Invalid padding" ? kPaddingError
                   : !why.empty()           ? why.c_str()
                                            : "failed; the log says:");
      if (why.empty()) std::fprintf(stderr, "%s", text.getString());
      return kExitFailure;
    }
    return kExitOk;
  }
  bool bytes = false;
  if (argc == 4) {
    if (std::strcmp(argv[3], "--bytes") != 0) return usageError(command, "needs --bytes or IN and OUT");
    bytes = true;
  }
  if (argc > 5) return usageError(command, "too many arguments");

  // ---- Standard input ----
  DataBuffer input;
  if (!readAllInput(command, input, rc)) return rc;
  if (!encrypt && input.getSize() % 16 != 0) {
    std::fprintf(stderr, "tavlin %s: the input must be a whole number of 16-byte blocks (got %lu bytes)\n",
                 command, static_cast<unsigned long>(input.getSize()));
    return kExitFailure;
  }
  Logger log;
  DataBuffer output;
  bool ok;
  if (bytes) {
    ok = encrypt ? encryptBytesByType(t, b, password, input.getData(), input.getSize(), output, log)
                 : decryptBytesByType(t, b, password, input.getData(), input.getSize(), output, log);
  } else {
    std::unique_ptr<DataBuffer> out = encrypt ? encryptBufferByType(input, t, b, password, log)
                                              : decryptBufferByType(input, t, b, password, log);
    // An empty result is a refusal when the cipher logged one (or when
    // encryption gave nothing for something); otherwise an empty message.
    ok = out && lastError(log).empty() && (out->getSize() != 0 || !encrypt || input.getSize() == 0);
    if (out) output.takeFrom(*out);
  }
  if (!ok) {
    std::string why = lastError(log);
    if (why.empty() || why == "Invalid padding") why = kPaddingError;
    std::fprintf(stderr, "tavlin %s: %s\n", command, why.c_str());
    return kExitFailure;
  }
  return writeOutput(output);
}

}  // namespace

int runTwofishEncrypt(int argc, char** argv) {
  return runCipher("twofish-encrypt", Cipher::kTwofish, true, argc, argv);
}
int runTwofishDecrypt(int argc, char** argv) {
  return runCipher("twofish-decrypt", Cipher::kTwofish, false, argc, argv);
}
int runBlowfishEncrypt(int argc, char** argv) {
  return runCipher("blowfish-encrypt", Cipher::kBlowfish, true, argc, argv);
}
int runBlowfishDecrypt(int argc, char** argv) {
  return runCipher("blowfish-decrypt", Cipher::kBlowfish, false, argc, argv);
}
int runEncryptByType(int argc, char** argv) { return runByType("encrypt-by-type", true, argc, argv); }
int runDecryptByType(int argc, char** argv) { return runByType("decrypt-by-type", false, argc, argv); }

}  // namespace cli
