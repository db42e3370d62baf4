#include "crypto/pbkdf2.h"

#include <cstring>
#include <optional>

#include "crypto/byte_order.h"
#include "crypto/hmac_sha1.h"
#include "crypto/secure_zero.h"
#include "crypto/sha1.h"
#include "log/log_base.h"

namespace {

using byte_order::store32be;

// U(j+1) = HMAC(password, U(j)) for j >= 1 costs exactly two compressions:
// the inner hash continues from the chaining value after the ipad block
// with one block, U(j) padded as the 21st to 84th message bytes; the outer
// hash continues from the value after the opad block with the inner
// digest, padded the same way. Both pad states are computed once per
// derivation instead of hashing the opad block again in every iteration.
struct PadStates {
  uint32_t inner[5];
  uint32_t outer[5];
};

// keyBlock: the key XOR ipad, as a keyed context holds it after its key
// phase.
PadStates padStates(const unsigned char keyBlock[64]) {
  PadStates p;
  unsigned char pad[64];
  memcpy(pad, keyBlock, sizeof pad);
  sha1InitialState(p.inner);
  sha1CompressBlocks(p.inner, pad, 1);
  for (unsigned char& b : pad) b ^= 0x6A;  // key ^ 0x36 ^ 0x6A == key ^ 0x5C
  sha1InitialState(p.outer);
  sha1CompressBlocks(p.outer, pad, 1);
  secureZero(pad, sizeof pad);
  return p;
}

// The derivation proper. keyed has absorbed the password (key phase closed),
// salted in addition the salt.
void derive(const HmacSha1& keyed, const HmacSha1& salted, uint32_t iterations,
            unsigned char* out, uint32_t outLength) {
  PadStates pads = padStates(keyed.keyBlock);
  // A 20-byte message after one 64-byte block: 0x80 and the length of 84
  // bytes in bits (0x2A0) fill the rest. The first 20 bytes carry U.
  unsigned char block[64] = {};
  block[20] = 0x80;
  block[62] = 0x02;
  block[63] = 0xA0;

  uint32_t blockIndex = 1;
  while (outLength > 0) {
    unsigned char t[20] = {};
    if (iterations > 0) {
      // U1 over the salt and the block index, through the prepared context.
      HmacSha1 ctx = salted;
      const unsigned char be[4] = {
          static_cast<unsigned char>(blockIndex >> 24), static_cast<unsigned char>(blockIndex >> 16),
          static_cast<unsigned char>(blockIndex >> 8), static_cast<unsigned char>(blockIndex)};
      hmacData(be, 4, ctx);
      hmacEnd(block, 20, ctx);
      secureZero(ctx.keyBlock, sizeof ctx.keyBlock);
      memcpy(t, block, 20);

      uint32_t state[5];
      for (uint32_t j = 1; j < iterations; ++j) {
        memcpy(state, pads.inner, sizeof state);
        sha1CompressBlocks(state, block, 1);
        for (int k = 0; k < 5; ++k) store32be(block + 4 * k, state[k]);
        memcpy(state, pads.outer, sizeof state);
        sha1CompressBlocks(state, block, 1);
        for (int k = 0; k < 5; ++k) store32be(block + 4 * k, state[k]);
        for (int k = 0; k < 20; ++k) t[k] ^= block[k];
      }
      secureZero(state, sizeof state);
      secureZero(block, 20);
    }
    uint32_t take = outLength < 20 ? outLength : 20;
    memcpy(out, t, take);
    secureZero(t, sizeof t);
    out += take;
    outLength -= take;
    ++blockIndex;
  }
  secureZero(&pads, sizeof pads);
}

}  // namespace

bool ZipAes_derive_key(const unsigned char* password, uint32_t passwordLength,
                       const unsigned char* salt, uint32_t saltLength, uint32_t iterations,
                       unsigned char* out, uint32_t outLength, LogBase& log, bool verbose) {
  if ((out == nullptr && outLength > 0) || (password == nullptr && passwordLength > 0) ||
      (salt == nullptr && saltLength > 0)) {
    LogContextExit ctx(log, "ZipAes_derive_key");
    log.addError("Null buffer with a non-zero length.");
    return false;
  }

  // The context stays open over the derivation, so the closing "key_len"
  // and "key" sit beside the inputs and the log stays balanced.
  std::optional<LogContextExit> context;
  if (verbose) {
    context.emplace(log, "ZipAes_derive_key");
    log.addDataBytes("pwd", password, passwordLength);
    log.addDataInt("pwd_len", static_cast<int32_t>(passwordLength));
    log.addDataBytes("salt", salt, saltLength);
    log.addDataInt("salt_len", static_cast<int32_t>(saltLength));
    log.addDataInt("key_len", static_cast<int32_t>(outLength));
  }

  // Both contexts have their key phase closed, so no block hashes the key
  // again: U1 starts from a copy of the salted one, the later iterations
  // from the pad states derived from the keyed one.
  HmacSha1 keyed;
  hmacBegin(keyed);
  hmacKey(password, passwordLength, keyed);
  hmacData(nullptr, 0, keyed);
  HmacSha1 salted = keyed;
  hmacData(salt, saltLength, salted);

  derive(keyed, salted, iterations, out, outLength);
  secureZero(keyed.keyBlock, sizeof keyed.keyBlock);
  secureZero(salted.keyBlock, sizeof salted.keyBlock);

  if (verbose) {
    log.addDataInt("key_len", static_cast<int32_t>(outLength));
    log.addDataBytes("key", out, outLength);
  }
  return true;
}
