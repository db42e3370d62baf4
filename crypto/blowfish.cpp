// Blowfish (Schneier, "Description of a New Variable-Length Key, 64-Bit
// Block Cipher", Fast Software Encryption 1993).
//
// The block function is the published one; only the mapping of bytes to
// the two 32-bit halves differs (little-endian, see blowfish.h). The key
// schedule fills the P-array and S-boxes from the digits of pi
// (blowfish_tables.cpp), folds the key into the P-array big-endian and
// then replaces all 1042 words with successive encryptions of a zero
// block.
#include "crypto/blowfish.h"

#include <algorithm>
#include <cstring>

#include "crypto/blowfish_tables.h"
#include "crypto/byte_order.h"
#include "crypto/cipher_common.h"
#include "crypto/cipher_frame.h"
#include "crypto/secure_zero.h"
#include "log/log_base.h"

namespace {

// The P-array holds kRounds + 2 = 18 words: one per round plus the two XORed into the output
// halves.
constexpr int kRounds = 16;
constexpr uint32_t kBlock = 8;

}  // namespace

// The arrays are value-initialised to zero and hold no schedule until rekey fills them; keyBits_
// starts at 128, so rekey uses 16 key bytes.
BlowFish::BlowFish()
    : pArray_(new uint32_t[18]()),
      sBoxes_(new uint32_t[4 * 256]()),
      keyBits_(128),
      paddingScheme_(0) {}

BlowFish::~BlowFish() {
  secureZero(pArray_.get(), 18 * sizeof(uint32_t));
  secureZero(sBoxes_.get(), 4 * 256 * sizeof(uint32_t));
  if (keyMaterial_.getSize() != 0) secureZero(keyMaterial_.getData(), keyMaterial_.getSize());
}

// ---- Set-up -------------------------------------------------------------------------

int BlowFish::setKeyLength(int bits) {
  // Caps at 448 bits, rounds toward zero to whole bytes, then raises to at least 40: 130 gives
  // 128, 500 gives 448, 20 gives 16 and then 40, and -13 gives -8 and then 40.
  int b = std::min(bits, 448);
  b = b / 8 * 8;  // toward zero, also for negative values
  keyBits_ = std::max(b, 40);
  return keyBits_;
}

void BlowFish::setKeyBytes(const unsigned char* bytes, uint32_t n) {
  // The old key bytes are zeroed before clear, so erasing them does not depend on what clear does
  // with the storage.
  if (keyMaterial_.getSize() != 0) secureZero(keyMaterial_.getData(), keyMaterial_.getSize());
  keyMaterial_.clear();
  // A null pointer or zero length leaves the key material empty.
  if (bytes != nullptr && n != 0) keyMaterial_.append(bytes, n);
}

// Stores all 32 derived bytes, but rekey folds in only keyBits_ / 8 of them; at the default 128
// bits, the first 16.
void BlowFish::setPassword(const char* text) {
  unsigned char key[32];
  passwordKey(text, key);
  setKeyBytes(key, sizeof key);
  secureZero(key, sizeof key);
}

void BlowFish::rekey() {
  unsigned char area[64] = {};
  if (keyMaterial_.getSize() != 0) {
    // At most 64 bytes are copied; k is at most 56, so any bytes past k are ignored. Material
    // shorter than k leaves the rest of area at zero.
    std::memcpy(area, keyMaterial_.getData(), std::min<uint32_t>(keyMaterial_.getSize(), 64));
  }
  // keyBits_ is in 40..448 when set through setKeyLength, so k stays within the 64-byte area.
  const int k = keyBits_ / 8;  // 5..56
  uint32_t* p = pArray_.get();
  uint32_t* s = sBoxes_.get();
  std::memcpy(p, kBlowfishInitialP, sizeof kBlowfishInitialP);
  std::memcpy(s, kBlowfishInitialS, sizeof kBlowfishInitialS);
  int j = 0;
  for (int i = 0; i < kRounds + 2; ++i) {
    uint32_t word = 0;
    for (int b = 0; b < 4; ++b) {
      // Key bytes enter each word big-endian and wrap at k. With k = 5, P[0] takes bytes 0 1 2 3
      // and P[1] takes bytes 4 0 1 2.
      word = word << 8 | area[j];
      j = j + 1 == k ? 0 : j + 1;
    }
    p[i] ^= word;
  }
  secureZero(area, sizeof area);
  // Each encryption starts from the previous output and uses the P-array as rewritten so far: 9
  // encryptions replace P, then 512 replace the S-boxes.
  uint32_t left = 0, right = 0;
  for (int i = 0; i < kRounds + 2; i += 2) {
    encryptBlock(left, right);
    p[i] = left;
    p[i + 1] = right;
  }
  for (int i = 0; i < 4 * 256; i += 2) {
    encryptBlock(left, right);
    s[i] = left;
    s[i + 1] = right;
  }
}

// ---- Block function -------------------------------------------------------------------

void BlowFish::encryptBlock(uint32_t& left, uint32_t& right) const {
  // The round function F sends the top byte of the half to S-box 0 and the bottom byte to S-box 3.
  const uint32_t* p = pArray_.get();
  const uint32_t* s0 = sBoxes_.get();
  const uint32_t* s1 = s0 + 256;
  const uint32_t* s2 = s0 + 512;
  const uint32_t* s3 = s0 + 768;
  uint32_t l = left, r = right;
  // Two rounds a step, so that the halves never swap places.
  for (int i = 0; i < kRounds; i += 2) {
    l ^= p[i];
    r ^= ((s0[l >> 24] + s1[(l >> 16) & 0xff]) ^ s2[(l >> 8) & 0xff]) + s3[l & 0xff];
    r ^= p[i + 1];
    l ^= ((s0[r >> 24] + s1[(r >> 16) & 0xff]) ^ s2[(r >> 8) & 0xff]) + s3[r & 0xff];
  }
  // The loop never swaps l and r, so the output crosses them here, adding P[17] to the left half
  // and P[16] to the right.
  left = r ^ p[17];
  right = l ^ p[16];
}

void BlowFish::decryptBlock(uint32_t& left, uint32_t& right) const {
  const uint32_t* p = pArray_.get();
  const uint32_t* s0 = sBoxes_.get();
  const uint32_t* s1 = s0 + 256;
  const uint32_t* s2 = s0 + 512;
  const uint32_t* s3 = s0 + 768;
  uint32_t l = left, r = right;
  // The rounds take P[17] down to P[2] in reverse, and the output takes P[0] and P[1], which
  // undoes encryptBlock.
  for (int i = kRounds + 1; i > 1; i -= 2) {
    l ^= p[i];
    r ^= ((s0[l >> 24] + s1[(l >> 16) & 0xff]) ^ s2[(l >> 8) & 0xff]) + s3[l & 0xff];
    r ^= p[i - 1];
    l ^= ((s0[r >> 24] + s1[(r >> 16) & 0xff]) ^ s2[(r >> 8) & 0xff]) + s3[r & 0xff];
  }
  left = r ^ p[0];
  right = l ^ p[1];
}

// Returns the bytes written. A trailing partial block is zero-filled and written whole, so 13
// input bytes give 16 output bytes, and output needs room for them. Each block is loaded before it
// is stored, so input may equal output.
int BlowFish::encryptEcb(const unsigned char* input, unsigned char* output, uint32_t n) {
  if (input == nullptr || output == nullptr) return 0;
  const uint32_t whole = n / kBlock * kBlock;
  for (uint32_t i = 0; i < whole; i += kBlock) {
    uint32_t l = byte_order::load32le(input + i);
    uint32_t r = byte_order::load32le(input + i + 4);
    encryptBlock(l, r);
    byte_order::store32le(output + i, l);
    byte_order::store32le(output + i + 4, r);
  }
  if (whole == n) return static_cast<int>(n);
  unsigned char last[kBlock] = {};
  std::memcpy(last, input + whole, n - whole);
  uint32_t l = byte_order::load32le(last);
  uint32_t r = byte_order::load32le(last + 4);
  encryptBlock(l, r);
  byte_order::store32le(output + whole, l);
  byte_order::store32le(output + whole + 4, r);
  return static_cast<int>(whole + kBlock);
}

void BlowFish::decryptEcb(const unsigned char* input, unsigned char* output, uint32_t n) {
  if (input == nullptr || output == nullptr) return;
  const uint32_t whole = n / kBlock * kBlock;
  // Trailing bytes past the last whole block are neither decrypted nor written.
  for (uint32_t i = 0; i < whole; i += kBlock) {
    uint32_t l = byte_order::load32le(input + i);
    uint32_t r = byte_order::load32le(input + i + 4);
    decryptBlock(l, r);
    byte_order::store32le(output + i, l);
    byte_order::store32le(output + i + 4, r);
  }
}

// ---- Whole buffers and streaming ---------------------------------------------------------

std::unique_ptr<DataBuffer> BlowFish::encrypt(const DataBuffer& input, bool rekeyFirst, bool pad) {
  if (input.getSize() == 0) return cipherEmptyResult();
  // A non-final chunk that is not whole blocks would come back with its
  // last partial block cut off (the output has the input's length).
  if (!pad && input.getSize() % kBlock != 0) return cipherEmptyResult();
  // Encryption runs in place on the copy; a null copy returns null.
  std::unique_ptr<DataBuffer> out = cipherWorkCopy(input, pad);
  if (!out) return nullptr;
  // rekey rebuilds the schedule from the stored key material and length, so later setKeyBytes or
  // setKeyLength calls take effect here.
  if (rekeyFirst) rekey();
  encryptEcb(out->getData(), out->getData(), out->getSize());
  return out;
}

std::unique_ptr<DataBuffer> BlowFish::decrypt(const DataBuffer& input, bool rekeyFirst, bool unpad,
                                              LogBase& log) {
  if (input.getSize() == 0) return cipherEmptyResult();
  if (input.getSize() % kBlock != 0) {
    log.addError("Decryption failed");
    log.addDataInt("error_code", 0);
    return cipherEmptyResult();
  }
  std::unique_ptr<DataBuffer> out = cipherWorkCopy(input, false);
  if (!out) return nullptr;
  if (rekeyFirst) rekey();
  decryptEcb(out->getData(), out->getData(), out->getSize());
  // On a padding failure the decrypted buffer is still handed to cipherFailedResult.
  if (unpad && !cipherUnpad(*out, paddingScheme_)) {
    log.addError("Invalid padding");
    return cipherFailedResult(std::move(out));
  }
  return out;
}

std::unique_ptr<DataBuffer> BlowFish::encryptBuffer(const DataBuffer& input, LogBase&) {
  return encrypt(input, true, true);
}

std::unique_ptr<DataBuffer> BlowFish::decryptBuffer(const DataBuffer& input, LogBase& log) {
  return decrypt(input, true, true, log);
}

// In streaming, the first chunk rekeys without padding, middle chunks do neither, and the last
// pads without rekeying.
std::unique_ptr<DataBuffer> BlowFish::encryptFirst(const DataBuffer& input, LogBase&) {
  return encrypt(input, true, false);
}

std::unique_ptr<DataBuffer> BlowFish::encryptNext(const DataBuffer& input, LogBase&) {
  return encrypt(input, false, false);
}

std::unique_ptr<DataBuffer> BlowFish::encryptLast(const DataBuffer& input, LogBase&) {
  return encrypt(input, false, true);
}

// Decryption streams the same way: only the first chunk rekeys, and only the last is unpadded.
std::unique_ptr<DataBuffer> BlowFish::decryptFirst(const DataBuffer& input, LogBase& log) {
  return decrypt(input, true, false, log);
}

std::unique_ptr<DataBuffer> BlowFish::decryptNext(const DataBuffer& input, LogBase& log) {
  return decrypt(input, false, false, log);
}

std::unique_ptr<DataBuffer> BlowFish::decryptLast(const DataBuffer& input, LogBase& log) {
  return decrypt(input, false, true, log);
}
