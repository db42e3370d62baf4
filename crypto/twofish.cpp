// Twofish (Schneier, Kelsey, Whiting, Wagner, Hall, Ferguson, "Twofish: A
// 128-Bit Block Cipher", 1998).
//
// Design: the "full keying" form of the paper (section 7.3). The fixed
// permutations q0 and q1 are built once per process from the 4-bit tables
// t0..t3 of the paper (section 4.3.5), and with them the four MDS column
// tables. A key setup folds q0/q1, the S-box key words and the MDS matrix
// into four key-dependent 256-word tables, so that the g function of a
// round is four lookups and three XORs. Words are little-endian throughout,
// as in the paper.
#include "crypto/twofish.h"

#include <algorithm>
#include <cstring>

#include "crypto/byte_order.h"
#include "crypto/cipher_common.h"
#include "crypto/cipher_frame.h"
#include "crypto/secure_zero.h"
#include "log/log_base.h"

namespace {

// ---- Fixed tables --------------------------------------------------------------------

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// The 4-bit permutations t0..t3 of q0 and of q1 (paper, section 4.3.5).
const uint8_t kQ0t[4][16] = {
    {0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
    {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
    {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
    {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA},
};
const uint8_t kQ1t[4][16] = {
    {0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
    {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
    {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
    {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA},
};

// The MDS matrix and the Reed-Solomon code, over GF(2^8) with the
// polynomials the paper gives for each.
const uint8_t kMds[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B},
    {0x5B, 0xEF, 0xEF, 0x01},
    {0xEF, 0x5B, 0x01, 0xEF},
    {0xEF, 0x01, 0xEF, 0x5B},
};
constexpr unsigned kMdsPolynomial = 0x169;  // x^8 + x^6 + x^5 + x^3 + 1
const uint8_t kRs[4][8] = {
    {0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
    {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
    {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
    {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03},
};
constexpr unsigned kRsPolynomial = 0x14D;  // x^8 + x^6 + x^3 + x^2 + 1

uint8_t gfMultiply(uint8_t a, uint8_t b, unsigned polynomial) {
  unsigned x = a, product = 0;
  for (; b != 0; b >>= 1) {
    if (b & 1) product ^= x;
    x <<= 1;
    if (x & 0x100) x ^= polynomial;
  }
  return static_cast<uint8_t>(product);
}

uint8_t qPermute(const uint8_t t[4][16], uint8_t x) {
  auto ror4 = [](unsigned v) { return ((v >> 1) | (v << 3)) & 15; };
  unsigned a = x >> 4, b = x & 15;
  unsigned a1 = a ^ b, b1 = (a ^ ror4(b) ^ (8 * a)) & 15;
  unsigned a2 = t[0][a1], b2 = t[1][b1];
  unsigned a3 = a2 ^ b2, b3 = (a2 ^ ror4(b2) ^ (8 * a2)) & 15;
  unsigned a4 = t[2][a3], b4 = t[3][b3];
  return static_cast<uint8_t>(16 * b4 + a4);
}

struct FixedTables {
  uint8_t q[2][256];
  uint32_t mds[4][256];  // column j of the MDS matrix times byte x, as a word
  FixedTables() {
    for (int x = 0; x < 256; ++x) {
      q[0][x] = qPermute(kQ0t, static_cast<uint8_t>(x));
      q[1][x] = qPermute(kQ1t, static_cast<uint8_t>(x));
    }
    for (int j = 0; j < 4; ++j) {
      for (int x = 0; x < 256; ++x) {
        uint32_t word = 0;
        for (int row = 0; row < 4; ++row) {
          word |= static_cast<uint32_t>(gfMultiply(kMds[row][j], static_cast<uint8_t>(x), kMdsPolynomial))
                  << (8 * row);
        }
        mds[j][x] = word;
      }
    }
  }
};

// Built on the first key setup; constant afterwards.
const FixedTables& fixedTables() {
  static const FixedTables tables;
  return tables;
}

// Which q permutation each byte of h passes through at each stage: row 0
// is the stage that the fourth key word (256-bit keys) enters, row 3 the
// last one (paper, figure 2).
const uint8_t kQOrder[4][4] = {
    {1, 0, 0, 1},  // before the XOR with L[3]
    {1, 1, 0, 0},  // before the XOR with L[2]
    {0, 1, 0, 1},  // before the XOR with L[1]
    {0, 0, 1, 1},  // before the XOR with L[0]
};
// ... and the final q after the XOR with L[0].
const uint8_t kQLast[4] = {1, 0, 1, 0};

// The byte path of h for byte position j: y through the q stages with the
// key bytes of the k words of L.
uint8_t hByte(const FixedTables& t, int j, uint8_t y, const uint32_t* l, int k) {
  if (k == 4) y = t.q[kQOrder[0][j]][y] ^ static_cast<uint8_t>(l[3] >> (8 * j));
  if (k >= 3) y = t.q[kQOrder[1][j]][y] ^ static_cast<uint8_t>(l[2] >> (8 * j));
  y = t.q[kQOrder[2][j]][y] ^ static_cast<uint8_t>(l[1] >> (8 * j));
  y = t.q[kQOrder[3][j]][y] ^ static_cast<uint8_t>(l[0] >> (8 * j));
  return t.q[kQLast[j]][y];
}

uint32_t hFunction(const FixedTables& t, uint32_t x, const uint32_t* l, int k) {
  uint32_t z = 0;
  for (int j = 0; j < 4; ++j) z ^= t.mds[j][hByte(t, j, static_cast<uint8_t>(x >> (8 * j)), l, k)];
  return z;
}

// The Reed-Solomon encoding of 8 key bytes into one S-box key word.
uint32_t rsEncode(const unsigned char* m) {
  uint32_t word = 0;
  for (int row = 0; row < 4; ++row) {
    uint8_t v = 0;
    for (int c = 0; c < 8; ++c) v ^= gfMultiply(kRs[row][c], m[c], kRsPolynomial);
    word |= static_cast<uint32_t>(v) << (8 * row);
  }
  return word;
}

}  // namespace

TwoFish::TwoFish() : schedule_{}, keyBits_(256), paddingScheme_(0), mode_(kModeCbc) {
  // The first 128 bits of the fractional part of sqrt(2), big-endian.
  const uint64_t high = 0x6a09e667f3bcc908ull, low = 0xb2fb1366ea957d3eull;
  for (int i = 0; i < 8; ++i) {
    defaultIv_[i] = static_cast<unsigned char>(high >> (56 - 8 * i));
    defaultIv_[8 + i] = static_cast<unsigned char>(low >> (56 - 8 * i));
  }
  schedule_.rounds = 16;
}

TwoFish::~TwoFish() {
  secureZero(&schedule_, sizeof schedule_);
  if (keyMaterial_.getSize() != 0) secureZero(keyMaterial_.getData(), keyMaterial_.getSize());
}

// ---- Set-up -------------------------------------------------------------------------

int TwoFish::setKeyLength(int bits) {
  keyBits_ = bits >= 193 ? 256 : bits >= 129 ? 192 : 128;
  return keyBits_;
}

bool TwoFish::setModeCbc() {
  mode_ = kModeCbc;
  return true;
}

void TwoFish::setKeyBytes(const unsigned char* bytes, uint32_t n) {
  if (keyMaterial_.getSize() != 0) secureZero(keyMaterial_.getData(), keyMaterial_.getSize());
  keyMaterial_.clear();
  if (bytes != nullptr && n != 0) keyMaterial_.append(bytes, n);
}

void TwoFish::setPassword(const char* text) {
  unsigned char key[32];
  passwordKey(text, key);
  setKeyBytes(key, sizeof key);
  secureZero(key, sizeof key);
}

void TwoFish::rekey(int direction) {
  const FixedTables& t = fixedTables();
  KeySchedule& ks = schedule_;
  ks.direction = static_cast<uint8_t>(direction);
  ks.keyLength = (keyBits_ + 63) / 64 * 64;
  ks.rounds = 16;
  std::memset(ks.key, 0, sizeof ks.key);
  unsigned char area[64] = {};
  if (keyMaterial_.getSize() != 0) {
    std::memcpy(area, keyMaterial_.getData(), std::min<uint32_t>(keyMaterial_.getSize(), 64));
  }
  const int keyBytes = keyBits_ / 8;
  for (int i = 0; i < keyBytes / 4; ++i) ks.key[i] = byte_order::load32le(area + 4 * i);

  const int k = ks.keyLength / 64;
  uint32_t even[4] = {}, odd[4] = {};
  for (int i = 0; i < k; ++i) {
    even[i] = ks.key[2 * i];
    odd[i] = ks.key[2 * i + 1];
    // S-box key words in reverse order: L[0] of the g function is S[k-1].
    ks.sboxKeys[k - 1 - i] = rsEncode(area + 8 * i);
  }
  secureZero(area, sizeof area);

  const uint32_t rho = 0x01010101u;
  for (int i = 0; i < 20; ++i) {
    uint32_t a = hFunction(t, 2 * i * rho, even, k);
    uint32_t b = rotl(hFunction(t, (2 * i + 1) * rho, odd, k), 8);
    ks.subkeys[2 * i] = a + b;
    ks.subkeys[2 * i + 1] = rotl(a + 2 * b, 9);
  }
  for (int j = 0; j < 4; ++j) {
    for (int x = 0; x < 256; ++x) {
      ks.sbox[j][x] = t.mds[j][hByte(t, j, static_cast<uint8_t>(x), ks.sboxKeys, k)];
    }
  }
  secureZero(even, sizeof even);
  secureZero(odd, sizeof odd);
}

// ---- Block function -------------------------------------------------------------------

#define TWOFISH_G0(x) \
  (s[0][(x) & 0xff] ^ s[1][((x) >> 8) & 0xff] ^ s[2][((x) >> 16) & 0xff] ^ s[3][(x) >> 24])
#define TWOFISH_G1(x) \
  (s[0][(x) >> 24] ^ s[1][(x) & 0xff] ^ s[2][((x) >> 8) & 0xff] ^ s[3][((x) >> 16) & 0xff])

void TwoFish::encryptBlock(const unsigned char* in, unsigned char* out) const {
  const uint32_t (*s)[256] = schedule_.sbox;
  const uint32_t* k = schedule_.subkeys;
  uint32_t a = byte_order::load32le(in) ^ k[0];
  uint32_t b = byte_order::load32le(in + 4) ^ k[1];
  uint32_t c = byte_order::load32le(in + 8) ^ k[2];
  uint32_t d = byte_order::load32le(in + 12) ^ k[3];
  // Two rounds a step, so that the halves never swap places.
  for (int r = 0; r < 16; r += 2) {
    uint32_t t0 = TWOFISH_G0(a), t1 = TWOFISH_G1(b);
    c = rotr(c ^ (t0 + t1 + k[8 + 2 * r]), 1);
    d = rotl(d, 1) ^ (t0 + 2 * t1 + k[9 + 2 * r]);
    t0 = TWOFISH_G0(c);
    t1 = TWOFISH_G1(d);
    a = rotr(a ^ (t0 + t1 + k[10 + 2 * r]), 1);
    b = rotl(b, 1) ^ (t0 + 2 * t1 + k[11 + 2 * r]);
  }
  byte_order::store32le(out, c ^ k[4]);
  byte_order::store32le(out + 4, d ^ k[5]);
  byte_order::store32le(out + 8, a ^ k[6]);
  byte_order::store32le(out + 12, b ^ k[7]);
}

void TwoFish::decryptBlock(const unsigned char* in, unsigned char* out) const {
  const uint32_t (*s)[256] = schedule_.sbox;
  const uint32_t* k = schedule_.subkeys;
  uint32_t c = byte_order::load32le(in) ^ k[4];
  uint32_t d = byte_order::load32le(in + 4) ^ k[5];
  uint32_t a = byte_order::load32le(in + 8) ^ k[6];
  uint32_t b = byte_order::load32le(in + 12) ^ k[7];
  for (int r = 14; r >= 0; r -= 2) {
    uint32_t t0 = TWOFISH_G0(c), t1 = TWOFISH_G1(d);
    a = rotl(a, 1) ^ (t0 + t1 + k[10 + 2 * r]);
    b = rotr(b ^ (t0 + 2 * t1 + k[11 + 2 * r]), 1);
    t0 = TWOFISH_G0(a);
    t1 = TWOFISH_G1(b);
    c = rotl(c, 1) ^ (t0 + t1 + k[8 + 2 * r]);
    d = rotr(d ^ (t0 + 2 * t1 + k[9 + 2 * r]), 1);
  }
  byte_order::store32le(out, a ^ k[0]);
  byte_order::store32le(out + 4, b ^ k[1]);
  byte_order::store32le(out + 8, c ^ k[2]);
  byte_order::store32le(out + 12, d ^ k[3]);
}

#undef TWOFISH_G0
#undef TWOFISH_G1

int TwoFish::encryptBlocks(int mode, unsigned char* chain, const unsigned char* input, int bits,
                           unsigned char* output) {
  if (input == nullptr || output == nullptr || bits < 128) return 0;
  if (mode == kModeCbc && chain == nullptr) return 0;
  const int blocks = bits / 128;
  for (int i = 0; i < blocks; ++i) {
    const unsigned char* in = input + 16 * i;
    unsigned char* out = output + 16 * i;
    if (mode == kModeCbc) {
      unsigned char x[16];
      for (int j = 0; j < 16; ++j) x[j] = in[j] ^ chain[j];
      encryptBlock(x, out);
      std::memcpy(chain, out, 16);
    } else {
      encryptBlock(in, out);
    }
  }
  return blocks * 128;
}

int TwoFish::decryptBlocks(int mode, unsigned char* chain, const unsigned char* input, int bits,
                           unsigned char* output) {
  if (input == nullptr || output == nullptr || bits < 128) return 0;
  if (mode == kModeCbc && chain == nullptr) return 0;
  const int blocks = bits / 128;
  for (int i = 0; i < blocks; ++i) {
    const unsigned char* in = input + 16 * i;
    unsigned char* out = output + 16 * i;
    if (mode == kModeCbc) {
      // Kept before the block is overwritten: input may be output.
      unsigned char cipher[16];
      std::memcpy(cipher, in, 16);
      decryptBlock(cipher, out);
      for (int j = 0; j < 16; ++j) out[j] ^= chain[j];
      std::memcpy(chain, cipher, 16);
    } else {
      decryptBlock(in, out);
    }
  }
  return blocks * 128;
}

// ---- Whole buffers and streaming ---------------------------------------------------------

std::unique_ptr<DataBuffer> TwoFish::encrypt(const DataBuffer& input, const unsigned char start[16],
                                             bool pad, unsigned char finalChain[16]) {
  // A non-final chunk that is not whole blocks would come back with its
  // last partial block cut off (the output has the input's length).
  if (!pad && input.getSize() % 16 != 0) return cipherEmptyResult();
  std::unique_ptr<DataBuffer> out = cipherWorkCopy(input, pad);
  if (!out) return nullptr;
  unsigned char chain[16];
  std::memcpy(chain, start, 16);
  const uint32_t n = out->getSize();
  // Bits are counted in an int; a message of 256 MiB or more goes through
  // in pieces.
  for (uint32_t done = 0; done < n;) {
    uint32_t piece = std::min<uint32_t>(n - done, 1u << 24);
    encryptBlocks(mode_, chain, out->getData() + done, static_cast<int>(piece * 8),
                  out->getData() + done);
    done += piece;
  }
  if (finalChain != nullptr) std::memcpy(finalChain, chain, 16);
  return out;
}

std::unique_ptr<DataBuffer> TwoFish::decrypt(const DataBuffer& input, const unsigned char start[16],
                                             bool unpad, unsigned char finalChain[16], LogBase& log) {
  if (input.getSize() % 16 != 0) {
    log.addError("Decryption failed");
    log.addDataInt("error_code", 0);
    return cipherEmptyResult();
  }
  std::unique_ptr<DataBuffer> out = cipherWorkCopy(input, false);
  if (!out) return nullptr;
  unsigned char chain[16];
  std::memcpy(chain, start, 16);
  const uint32_t n = out->getSize();
  for (uint32_t done = 0; done < n;) {
    uint32_t piece = std::min<uint32_t>(n - done, 1u << 24);
    decryptBlocks(mode_, chain, out->getData() + done, static_cast<int>(piece * 8),
                  out->getData() + done);
    done += piece;
  }
  if (finalChain != nullptr) std::memcpy(finalChain, chain, 16);
  if (unpad && !cipherUnpad(*out, paddingScheme_)) {
    log.addError("Invalid padding");
    return cipherFailedResult(std::move(out));
  }
  return out;
}

std::unique_ptr<DataBuffer> TwoFish::encryptBuffer(const DataBuffer& input, LogBase&) {
  if (input.getSize() == 0) return cipherEmptyResult();
  rekey(kEncrypt);
  return encrypt(input, defaultIv_, true, nullptr);
}

std::unique_ptr<DataBuffer> TwoFish::decryptBuffer(const DataBuffer& input, LogBase& log) {
  if (input.getSize() == 0) return cipherEmptyResult();
  rekey(kDecrypt);
  return decrypt(input, defaultIv_, true, nullptr, log);
}

std::unique_ptr<DataBuffer> TwoFish::encryptFirst(const DataBuffer& input, DataBuffer& ivBuffer,
                                                  LogBase&) {
  if (input.getSize() == 0) return cipherEmptyResult();
  rekey(kEncrypt);
  unsigned char chain[16];
  std::unique_ptr<DataBuffer> out = encrypt(input, defaultIv_, false, chain);
  if (out && out->getSize() != 0) {
    ivBuffer.clear();
    ivBuffer.append(chain, 16);
  }
  return out;
}

namespace {

// The chaining value a following chunk starts from: the first 16 bytes of
// ivBuffer, 16 zero bytes when it holds fewer.
void startingChain(const DataBuffer& ivBuffer, unsigned char chain[16]) {
  if (ivBuffer.getSize() >= 16) {
    std::memcpy(chain, ivBuffer.getData(), 16);
  } else {
    std::memset(chain, 0, 16);
  }
}

}  // namespace

std::unique_ptr<DataBuffer> TwoFish::encryptNext(const DataBuffer& input, DataBuffer& ivBuffer,
                                                 LogBase&) {
  if (input.getSize() == 0) return cipherEmptyResult();
  unsigned char start[16], chain[16];
  startingChain(ivBuffer, start);
  std::unique_ptr<DataBuffer> out = encrypt(input, start, false, chain);
  if (out && out->getSize() != 0) {
    ivBuffer.clear();
    ivBuffer.append(chain, 16);
  }
  return out;
}

std::unique_ptr<DataBuffer> TwoFish::encryptLast(const DataBuffer& input, DataBuffer& ivBuffer,
                                                 LogBase&) {
  if (input.getSize() == 0) return cipherEmptyResult();
  unsigned char start[16];
  startingChain(ivBuffer, start);
  return encrypt(input, start, true, nullptr);
}

std::unique_ptr<DataBuffer> TwoFish::decryptFirst(const DataBuffer& input, unsigned char* chain,
                                                  LogBase& log) {
  if (input.getSize() == 0) return cipherEmptyResult();
  rekey(kDecrypt);
  return decrypt(input, defaultIv_, false, chain, log);
}

std::unique_ptr<DataBuffer> TwoFish::decryptNext(const DataBuffer& input, unsigned char* chain,
                                                 LogBase& log) {
  if (input.getSize() == 0) return cipherEmptyResult();
  static const unsigned char kZeros[16] = {};
  return decrypt(input, chain != nullptr ? chain : kZeros, false, chain, log);
}

std::unique_ptr<DataBuffer> TwoFish::decryptLast(const DataBuffer& input, unsigned char* chain,
                                                 LogBase& log) {
  if (input.getSize() == 0) return cipherEmptyResult();
  static const unsigned char kZeros[16] = {};
  return decrypt(input, chain != nullptr ? chain : kZeros, true, nullptr, log);
}
