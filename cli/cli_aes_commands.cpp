// aes-encrypt and aes-decrypt: the AES cipher object from standard input to
// standard output.
//
//   cbc: the whole-buffer operations (the payload's road), IVHEX the stored
//        iv, the padding the cipher adds and checks. The message is held in
//        memory, as the cipher object takes it in one piece.
//   ctr: initCtr and ctrTransform with IVHEX as the initial counter block,
//        streamed in pieces; the same transformation both ways.
//
// KEYHEX must be 16, 24 or 32 bytes: the cipher would quietly pad or cut
// any other length, which on a command line is more likely a typing error.
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/cli_support.h"
#include "core/data_buffer.h"
#include "crypto/aes_cipher.h"
#include "log/log_base.h"

namespace cli {

namespace {

struct AesArguments {
  bool ctr = false;
  std::vector<unsigned char> key;
  std::vector<unsigned char> iv;
};

bool parseAesArguments(const char* command, int argc, char** argv, AesArguments& args,
                       int& exitCode) {
  if (argc != 3) {
    exitCode = usageError(command, argc < 3 ? "needs MODE, KEYHEX and IVHEX" : "too many arguments");
    return false;
  }
  if (std::strcmp(argv[0], "cbc") == 0) {
    args.ctr = false;
  } else if (std::strcmp(argv[0], "ctr") == 0) {
    args.ctr = true;
  } else {
    exitCode = usageError(command, "MODE must be cbc or ctr");
    return false;
  }
  if (!parseHex(argv[1], args.key) ||
      (args.key.size() != 16 && args.key.size() != 24 && args.key.size() != 32)) {
    exitCode = usageError(command, "KEYHEX must be 32, 48 or 64 hex digits (a 128-, 192- or 256-bit key)");
    return false;
  }
  if (!parseHex(argv[2], args.iv) || args.iv.size() != 16) {
    exitCode = usageError(command, "IVHEX must be 32 hex digits (16 bytes)");
    return false;
  }
  return true;
}

void setUpCipher(AesCipher& aes, const AesArguments& args) {
  aes.setKeyLength(static_cast<int>(args.key.size() * 8));
  aes.setKeyBytes(args.key.data(), static_cast<uint32_t>(args.key.size()));
}

int runCtr(const AesArguments& args) {
  AesCipher aes;
  setUpCipher(aes, args);
  aes.setModeCtr();
  aes.initCtr();
  unsigned char counter[16], keystream[16] = {};
  std::memcpy(counter, args.iv.data(), 16);
  int position = 16;
  std::vector<unsigned char> piece;
  int rc = readInput(nullptr, [&](const unsigned char* data, uint32_t n) {
    piece.assign(data, data + n);
    aes.ctrTransform(piece.data(), n, counter, keystream, position);
    std::fwrite(piece.data(), 1, n, stdout);  // a failure shows in finishOutput
  });
  if (rc != kExitOk) return rc;
  return finishOutput();
}

int runCbc(const char* command, bool encrypt, const AesArguments& args) {
  DataBuffer input;
  bool held = true;
  int rc = readInput(nullptr, [&](const unsigned char* data, uint32_t n) {
    if (held && !input.append(data, n)) held = false;
  });
  if (rc != kExitOk) return rc;
  if (!held) {
    std::fprintf(stderr, "tavlin %s: input too large to hold in memory (4 GiB at most)\n", command);
    return kExitFailure;
  }
  AesCipher aes;
  setUpCipher(aes, args);
  aes.setModeCbc();
  aes.setIv(args.iv.data());
  LogNull log;
  DataBuffer output;
  std::unique_ptr<DataBuffer> out;
  if (encrypt) {
    // encryptBuffer returns nothing for nothing; an empty message still
    // has its block of padding, so that case pads itself and encrypts the
    // block as a first (and only) chunk.
    if (input.getSize() == 0) {
      cipherPad(input, 0);
      out = aes.encryptFirst(input, log);
    } else {
      out = aes.encryptBuffer(input, log);
    }
    if (!out || out->getSize() == 0) {
      std::fprintf(stderr, "tavlin %s: out of memory\n", command);
      return kExitFailure;
    }
    output.takeFrom(*out);
  } else {
    if (input.getSize() == 0 || input.getSize() % 16 != 0) {
      std::fprintf(stderr,
                   "tavlin %s: the input must be a whole number of 16-byte blocks, at least one "
                   "(got %lu bytes)\n",
                   command, static_cast<unsigned long>(input.getSize()));
      return kExitFailure;
    }
    if (!aes.decryptInto(input, output, log)) {
      std::fprintf(stderr, "tavlin %s: the padding is invalid (wrong key or iv, or damaged data)\n",
                   command);
      return kExitFailure;
    }
  }
  if (output.getSize() != 0) std::fwrite(output.getData(), 1, output.getSize(), stdout);
  return finishOutput();
}

}  // namespace

int runAesEncrypt(int argc, char** argv) {
  AesArguments args;
  int rc;
  if (!parseAesArguments("aes-encrypt", argc, argv, args, rc)) return rc;
  return args.ctr ? runCtr(args) : runCbc("aes-encrypt", true, args);
}

int runAesDecrypt(int argc, char** argv) {
  AesArguments args;
  int rc;
  if (!parseAesArguments("aes-decrypt", argc, argv, args, rc)) return rc;
  return args.ctr ? runCtr(args) : runCbc("aes-decrypt", false, args);
}

}  // namespace cli
