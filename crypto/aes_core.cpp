#include "crypto/aes_core.h"

#include <string>

#include "crypto/byte_order.h"
#include "crypto/secure_zero.h"
#include "crypto/x86/aes_ni.h"
#include "crypto/x86/cpu_features.h"
#include "platform/platform.h"

// Design note. The portable block function is the classic table-driven one:
// a block is four 32-bit column words, and one round is sixteen lookups in
// 256-entry tables that fold SubBytes into MixColumns (encryption) or
// InvSubBytes into InvMixColumns (decryption), XORed with the round key.
// The words are little-endian, so that on the usual processors the loads
// and stores need no byte swapping; the tables are laid out to match.
//
// Runs of independent blocks (ECB, CBC decryption, CTR) take two blocks at
// a time, each column pair in one 64-bit word (see Pair below). The number
// of rounds is a template argument, so the round loops unroll and the round
// keys sit at fixed offsets.
//
// Side channels: the tables are indexed by bytes of the state, which depend
// on the key and the data, so cache timing can leak information about them.
// This code indexes tables by secret data exactly as much as a standard
// T-table implementation does, no more: one lookup per state byte per
// round (for the second block of a pair, in the shifted copy of the same
// table), nothing else key-dependent. Where that matters the AES-NI path,
// which uses no tables, is taken whenever the CPU has it.

namespace {

using namespace byte_order;

// ---- Tables, built by the compiler ------------------------------------------

constexpr uint8_t xtime(uint8_t a) {
  return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0x00));
}

constexpr uint8_t gmul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b != 0) {
    if (b & 1) r ^= a;
    a = xtime(a);
    b >>= 1;
  }
  return r;
}

constexpr uint32_t rotl(uint32_t v, int s) { return s == 0 ? v : (v << s) | (v >> (32 - s)); }

constexpr uint32_t word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return static_cast<uint32_t>(b0) | static_cast<uint32_t>(b1) << 8 |
         static_cast<uint32_t>(b2) << 16 | static_cast<uint32_t>(b3) << 24;
}

struct AesTables {
  uint8_t sbox[256];
  uint8_t invSbox[256];
  // te[k][x]: the column that byte x in row k contributes after SubBytes,
  // ShiftRows and MixColumns; td[k][x] the same for the inverse steps.
  uint32_t te[4][256];
  uint32_t td[4][256];
};

constexpr AesTables makeTables() {
  AesTables t{};
  for (int x = 0; x < 256; ++x) {
    // The multiplicative inverse in GF(2^8) (x^254; 0 maps to 0), then the
    // affine transformation of FIPS-197 5.1.1.
    uint8_t inv = 1;
    for (int k = 0; k < 254; ++k) inv = gmul(inv, static_cast<uint8_t>(x));
    if (x == 0) inv = 0;
    uint8_t s = inv;
    for (int k = 1; k <= 4; ++k) {
      s ^= static_cast<uint8_t>((inv << k) | (inv >> (8 - k)));
    }
    s ^= 0x63;
    t.sbox[x] = s;
    t.invSbox[s] = static_cast<uint8_t>(x);
  }
  for (int x = 0; x < 256; ++x) {
    uint8_t s = t.sbox[x];
    uint8_t v = t.invSbox[x];
    uint32_t e = word(gmul(s, 2), s, s, gmul(s, 3));
    uint32_t d = word(gmul(v, 14), gmul(v, 9), gmul(v, 13), gmul(v, 11));
    for (int k = 0; k < 4; ++k) {
      t.te[k][x] = rotl(e, 8 * k);
      t.td[k][x] = rotl(d, 8 * k);
    }
  }
  return t;
}

constexpr AesTables kT = makeTables();
static_assert(kT.sbox[0x00] == 0x63 && kT.sbox[0x53] == 0xED, "S-box");
static_assert(kT.invSbox[0x63] == 0x00, "inverse S-box");

// ---- Portable block function ------------------------------------------------

struct Block {
  uint32_t w[4];
};

inline Block loadBlock(const unsigned char* p) {
  return Block{{load32le(p), load32le(p + 4), load32le(p + 8), load32le(p + 12)}};
}

inline void storeBlock(unsigned char* p, const Block& b) {
  for (int c = 0; c < 4; ++c) store32le(p + 4 * c, b.w[c]);
}

inline Block xorBlock(const Block& a, const Block& b) {
  return Block{{a.w[0] ^ b.w[0], a.w[1] ^ b.w[1], a.w[2] ^ b.w[2], a.w[3] ^ b.w[3]}};
}

inline uint32_t b0(uint32_t v) { return v & 0xFF; }
inline uint32_t b1(uint32_t v) { return (v >> 8) & 0xFF; }
inline uint32_t b2(uint32_t v) { return (v >> 16) & 0xFF; }
inline uint32_t b3(uint32_t v) { return v >> 24; }

// One middle round. ShiftRows moves row r of column c + r into column c
// (encryption) or row r of column c - r (decryption).
inline Block encRound(const Block& s, const unsigned char* k) {
  const auto& te = kT.te;
  Block t;
  t.w[0] = te[0][b0(s.w[0])] ^ te[1][b1(s.w[1])] ^ te[2][b2(s.w[2])] ^ te[3][b3(s.w[3])] ^ load32le(k);
  t.w[1] = te[0][b0(s.w[1])] ^ te[1][b1(s.w[2])] ^ te[2][b2(s.w[3])] ^ te[3][b3(s.w[0])] ^ load32le(k + 4);
  t.w[2] = te[0][b0(s.w[2])] ^ te[1][b1(s.w[3])] ^ te[2][b2(s.w[0])] ^ te[3][b3(s.w[1])] ^ load32le(k + 8);
  t.w[3] = te[0][b0(s.w[3])] ^ te[1][b1(s.w[0])] ^ te[2][b2(s.w[1])] ^ te[3][b3(s.w[2])] ^ load32le(k + 12);
  return t;
}

inline Block decRound(const Block& s, const unsigned char* k) {
  const auto& td = kT.td;
  Block t;
  t.w[0] = td[0][b0(s.w[0])] ^ td[1][b1(s.w[3])] ^ td[2][b2(s.w[2])] ^ td[3][b3(s.w[1])] ^ load32le(k);
  t.w[1] = td[0][b0(s.w[1])] ^ td[1][b1(s.w[0])] ^ td[2][b2(s.w[3])] ^ td[3][b3(s.w[2])] ^ load32le(k + 4);
  t.w[2] = td[0][b0(s.w[2])] ^ td[1][b1(s.w[1])] ^ td[2][b2(s.w[0])] ^ td[3][b3(s.w[3])] ^ load32le(k + 8);
  t.w[3] = td[0][b0(s.w[3])] ^ td[1][b1(s.w[2])] ^ td[2][b2(s.w[1])] ^ td[3][b3(s.w[0])] ^ load32le(k + 12);
  return t;
}

// The last round has no MixColumns. For encryption the S-box bytes are
// taken from the word tables, where each row's table holds S(x) in one byte
// position, which saves the shifts of a byte table.
inline uint32_t lastEncColumn(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const auto& te = kT.te;
  return (te[2][b0(a)] & 0x000000FFu) ^ (te[3][b1(b)] & 0x0000FF00u) ^
         (te[0][b2(c)] & 0x00FF0000u) ^ (te[1][b3(d)] & 0xFF000000u);
}

inline Block encLast(const Block& s, const unsigned char* k) {
  Block t;
  t.w[0] = lastEncColumn(s.w[0], s.w[1], s.w[2], s.w[3]) ^ load32le(k);
  t.w[1] = lastEncColumn(s.w[1], s.w[2], s.w[3], s.w[0]) ^ load32le(k + 4);
  t.w[2] = lastEncColumn(s.w[2], s.w[3], s.w[0], s.w[1]) ^ load32le(k + 8);
  t.w[3] = lastEncColumn(s.w[3], s.w[0], s.w[1], s.w[2]) ^ load32le(k + 12);
  return t;
}

inline uint32_t lastDecColumn(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const auto& is = kT.invSbox;
  return static_cast<uint32_t>(is[b0(a)]) | static_cast<uint32_t>(is[b1(b)]) << 8 |
         static_cast<uint32_t>(is[b2(c)]) << 16 | static_cast<uint32_t>(is[b3(d)]) << 24;
}

inline Block decLast(const Block& s, const unsigned char* k) {
  Block t;
  t.w[0] = lastDecColumn(s.w[0], s.w[3], s.w[2], s.w[1]) ^ load32le(k);
  t.w[1] = lastDecColumn(s.w[1], s.w[0], s.w[3], s.w[2]) ^ load32le(k + 4);
  t.w[2] = lastDecColumn(s.w[2], s.w[1], s.w[0], s.w[3]) ^ load32le(k + 8);
  t.w[3] = lastDecColumn(s.w[3], s.w[2], s.w[1], s.w[0]) ^ load32le(k + 12);
  return t;
}

template <int R>
inline Block encryptBlock(const unsigned char rk[][16], Block s) {
  s = xorBlock(s, loadBlock(rk[0]));
#pragma GCC unroll 14
  for (int r = 1; r < R; ++r) s = encRound(s, rk[r]);
  return encLast(s, rk[R]);
}

template <int R>
inline Block decryptBlock(const unsigned char rk[][16], Block s) {
  s = xorBlock(s, loadBlock(rk[R]));
#pragma GCC unroll 14
  for (int r = R - 1; r > 0; --r) s = decRound(s, rk[r]);
  return decLast(s, rk[0]);
}

// Two independent blocks round by round: a single block waits on the load
// latency of its own previous round, two keep the load units busy. Each
// column of the pair lives in one 64-bit word (first block low, second
// high), so the pair needs no more registers than one block in 32-bit
// words would. Two blocks as eight 32-bit words do not fit in the x86-64
// registers, and the spills made the speed swing by a quarter with where
// the stack happened to lie. The second block's lookups come from copies
// of the tables shifted into the high half, so the XORs build both halves
// at once. (32-bit targets get the same code as 64-bit pairs of
// registers: correct, and not their fast path.)
struct Pair {
  uint64_t w[4];
};

struct HighTables {
  uint64_t te[4][256];
  uint64_t td[4][256];
};

constexpr HighTables makeHighTables() {
  HighTables h{};
  for (int k = 0; k < 4; ++k) {
    for (int x = 0; x < 256; ++x) {
      h.te[k][x] = static_cast<uint64_t>(kT.te[k][x]) << 32;
      h.td[k][x] = static_cast<uint64_t>(kT.td[k][x]) << 32;
    }
  }
  return h;
}

constexpr HighTables kHigh = makeHighTables();

inline Pair makePair(const Block& x, const Block& y) {
  Pair p;
  for (int c = 0; c < 4; ++c) p.w[c] = x.w[c] | static_cast<uint64_t>(y.w[c]) << 32;
  return p;
}

inline void splitPair(const Pair& p, Block& x, Block& y) {
  for (int c = 0; c < 4; ++c) {
    x.w[c] = static_cast<uint32_t>(p.w[c]);
    y.w[c] = static_cast<uint32_t>(p.w[c] >> 32);
  }
}

inline uint64_t key2(const unsigned char* k) {
  uint64_t v = load32le(k);
  return v | v << 32;
}

inline uint32_t byteAt(uint64_t v, int k) { return static_cast<uint32_t>(v >> (8 * k)) & 0xFF; }

// Column c of the next state: rows 0 to 3 come from the columns
// c, c + d, c + 2d, c + 3d (d = 1 encrypting, 3 decrypting).
template <bool kDecrypt>
inline uint64_t pairColumn(const Pair& s, int c, uint64_t key) {
  const auto& t = kDecrypt ? kT.td : kT.te;
  const auto& h = kDecrypt ? kHigh.td : kHigh.te;
  const int d = kDecrypt ? 3 : 1;
  uint64_t a = s.w[c], b = s.w[(c + d) & 3], e = s.w[(c + 2 * d) & 3], f = s.w[(c + 3 * d) & 3];
  return t[0][byteAt(a, 0)] ^ t[1][byteAt(b, 1)] ^ t[2][byteAt(e, 2)] ^ t[3][byteAt(f, 3)] ^
         h[0][byteAt(a, 4)] ^ h[1][byteAt(b, 5)] ^ h[2][byteAt(e, 6)] ^ h[3][static_cast<uint32_t>(f >> 56)] ^
         key;
}

// The round keys with each word in both halves, made once per run.
struct PairKeys {
  uint64_t k[kAesMaxRounds + 1][4];
  PairKeys(const unsigned char rk[][16], int rounds) {
    for (int r = 0; r <= rounds; ++r) {
      for (int c = 0; c < 4; ++c) k[r][c] = key2(rk[r] + 4 * c);
    }
  }
  ~PairKeys() { secureZero(k, sizeof k); }
};

template <bool kDecrypt>
inline Pair pairRound(const Pair& s, const uint64_t* k) {
  Pair t;
  for (int c = 0; c < 4; ++c) t.w[c] = pairColumn<kDecrypt>(s, c, k[c]);
  return t;
}

template <int R>
inline void encryptBlock2(const unsigned char rk[][16], const PairKeys& k2, Block& x, Block& y) {
  Block k = loadBlock(rk[0]);
  Pair p = makePair(xorBlock(x, k), xorBlock(y, k));
#pragma GCC unroll 14
  for (int r = 1; r < R; ++r) p = pairRound<false>(p, k2.k[r]);
  splitPair(p, x, y);
  x = encLast(x, rk[R]);
  y = encLast(y, rk[R]);
}

template <int R>
inline void decryptBlock2(const unsigned char rk[][16], const PairKeys& k2, Block& x, Block& y) {
  Block k = loadBlock(rk[R]);
  Pair p = makePair(xorBlock(x, k), xorBlock(y, k));
#pragma GCC unroll 14
  for (int r = R - 1; r > 0; --r) p = pairRound<true>(p, k2.k[r]);
  splitPair(p, x, y);
  x = decLast(x, rk[0]);
  y = decLast(y, rk[0]);
}

// ---- Portable runs ----------------------------------------------------------

template <int R>
void ecbEncryptPortable(const unsigned char rk[][16], const unsigned char* in, unsigned char* out,
                        size_t blocks) {
  if (blocks >= 2) {
    const PairKeys k2(rk, R);
    for (; blocks >= 2; blocks -= 2, in += 32, out += 32) {
      Block x = loadBlock(in), y = loadBlock(in + 16);
      encryptBlock2<R>(rk, k2, x, y);
      storeBlock(out, x);
      storeBlock(out + 16, y);
    }
  }
  if (blocks != 0) storeBlock(out, encryptBlock<R>(rk, loadBlock(in)));
}

template <int R>
void ecbDecryptPortable(const unsigned char rk[][16], const unsigned char* in, unsigned char* out,
                        size_t blocks) {
  if (blocks >= 2) {
    const PairKeys k2(rk, R);
    for (; blocks >= 2; blocks -= 2, in += 32, out += 32) {
      Block x = loadBlock(in), y = loadBlock(in + 16);
      decryptBlock2<R>(rk, k2, x, y);
      storeBlock(out, x);
      storeBlock(out + 16, y);
    }
  }
  if (blocks != 0) storeBlock(out, decryptBlock<R>(rk, loadBlock(in)));
}

template <int R>
void cbcEncryptPortable(const unsigned char rk[][16], const unsigned char* in, unsigned char* out,
                        size_t blocks, unsigned char chain[16]) {
  Block c = loadBlock(chain);
  for (; blocks > 0; --blocks, in += 16, out += 16) {
    c = encryptBlock<R>(rk, xorBlock(loadBlock(in), c));
    storeBlock(out, c);
  }
  storeBlock(chain, c);
}

template <int R>
void cbcDecryptPortable(const unsigned char rk[][16], const unsigned char* in, unsigned char* out,
                        size_t blocks, unsigned char chain[16]) {
  Block prev = loadBlock(chain);
  // The ciphertext is read before the plaintext is written, so in == out
  // works.
  if (blocks >= 2) {
    const PairKeys k2(rk, R);
    for (; blocks >= 2; blocks -= 2, in += 32, out += 32) {
      Block c0 = loadBlock(in), c1 = loadBlock(in + 16);
      Block x = c0, y = c1;
      decryptBlock2<R>(rk, k2, x, y);
      storeBlock(out, xorBlock(x, prev));
      storeBlock(out + 16, xorBlock(y, c0));
      prev = c1;
    }
  }
  if (blocks != 0) {
    Block c0 = loadBlock(in);
    storeBlock(out, xorBlock(decryptBlock<R>(rk, c0), prev));
    prev = c0;
  }
  storeBlock(chain, prev);
}

template <int R>
void ctrXorPortable(const unsigned char rk[][16], unsigned char* data, size_t blocks,
                    unsigned char counter[16], unsigned char keystream[16]) {
  uint64_t n = load64le(counter);
  uint32_t hi2 = load32le(counter + 8), hi3 = load32le(counter + 12);
  Block last{};
  if (blocks >= 2) {
    const PairKeys k2(rk, R);
    for (; blocks >= 2; blocks -= 2, data += 32) {
      uint64_t n1 = n + 1, n2 = n + 2;
      Block x{{static_cast<uint32_t>(n1), static_cast<uint32_t>(n1 >> 32), hi2, hi3}};
      Block y{{static_cast<uint32_t>(n2), static_cast<uint32_t>(n2 >> 32), hi2, hi3}};
      encryptBlock2<R>(rk, k2, x, y);
      storeBlock(data, xorBlock(loadBlock(data), x));
      storeBlock(data + 16, xorBlock(loadBlock(data + 16), y));
      n = n2;
      last = y;
    }
  }
  if (blocks != 0) {
    ++n;
    Block x{{static_cast<uint32_t>(n), static_cast<uint32_t>(n >> 32), hi2, hi3}};
    x = encryptBlock<R>(rk, x);
    storeBlock(data, xorBlock(loadBlock(data), x));
    last = x;
  }
  store64le(counter, n);
  storeBlock(keystream, last);
  secureZero(&last, sizeof last);
}

// ---- Path choice ------------------------------------------------------------

bool aesNiAvailable() {
  if (!aesNiCompiled()) return false;
  const CpuFeatures& f = cpuFeatures();
  if (!f.aesni || !f.sse41) return false;
  std::string value;
  return !(platform::getEnvironmentVariable("TAVLIN_AES_PORTABLE", value) && value == "1");
}

AesPath& activePath() {
  static AesPath path = aesNiAvailable() ? AesPath::kAesNi : AesPath::kPortable;
  return path;
}

}  // namespace

// ---- Key schedule -------------------------------------------------------------

int aesExpandKey(const unsigned char* key, int keyBytes, unsigned char roundKeys[][16]) {
  int nk = keyBytes / 4;
  if (keyBytes != 16 && keyBytes != 24 && keyBytes != 32) return 0;
  int rounds = nk + 6;
  int total = 4 * (rounds + 1);  // words
  uint32_t w[4 * (kAesMaxRounds + 1)];
  for (int i = 0; i < nk; ++i) w[i] = load32le(key + 4 * i);
  uint8_t rcon = 1;
  for (int i = nk; i < total; ++i) {
    uint32_t t = w[i - 1];
    if (i % nk == 0) {
      // RotWord, SubWord, Rcon. In the little-endian word the first byte is
      // the low one, so RotWord is a right rotation.
      t = (t >> 8) | (t << 24);
      t = word(kT.sbox[b0(t)], kT.sbox[b1(t)], kT.sbox[b2(t)], kT.sbox[b3(t)]) ^ rcon;
      rcon = xtime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      t = word(kT.sbox[b0(t)], kT.sbox[b1(t)], kT.sbox[b2(t)], kT.sbox[b3(t)]);
    }
    w[i] = w[i - nk] ^ t;
  }
  for (int i = 0; i < total; ++i) store32le(roundKeys[i / 4] + 4 * (i % 4), w[i]);
  secureZero(w, sizeof w);
  return rounds;
}

void aesInvertKey(unsigned char roundKeys[][16], int rounds) {
  for (int r = 1; r < rounds; ++r) {
    for (int c = 0; c < 4; ++c) {
      unsigned char* p = roundKeys[r] + 4 * c;
      uint8_t a0 = p[0], a1 = p[1], a2 = p[2], a3 = p[3];
      p[0] = gmul(a0, 14) ^ gmul(a1, 11) ^ gmul(a2, 13) ^ gmul(a3, 9);
      p[1] = gmul(a0, 9) ^ gmul(a1, 14) ^ gmul(a2, 11) ^ gmul(a3, 13);
      p[2] = gmul(a0, 13) ^ gmul(a1, 9) ^ gmul(a2, 14) ^ gmul(a3, 11);
      p[3] = gmul(a0, 11) ^ gmul(a1, 13) ^ gmul(a2, 9) ^ gmul(a3, 14);
    }
  }
}

// ---- Dispatch -----------------------------------------------------------------

bool aesPathAvailable(AesPath path) {
  return path == AesPath::kPortable || (path == AesPath::kAesNi && aesNiAvailable());
}

AesPath aesActivePath() { return activePath(); }

bool aesSelectPath(AesPath path) {
  if (!aesPathAvailable(path)) return false;
  activePath() = path;
  return true;
}

void aesEcbEncrypt(const unsigned char rk[][16], int rounds, const unsigned char* in,
                   unsigned char* out, size_t blocks) {
  if (activePath() == AesPath::kAesNi) {
    aesNiEcbEncrypt(rk[0], rounds, in, out, blocks);
  } else {
    TAVLIN_AES_BY_ROUNDS(rounds, ecbEncryptPortable, rk, in, out, blocks)
  }
}

void aesEcbDecrypt(const unsigned char rk[][16], int rounds, const unsigned char* in,
                   unsigned char* out, size_t blocks) {
  if (activePath() == AesPath::kAesNi) {
    aesNiEcbDecrypt(rk[0], rounds, in, out, blocks);
  } else {
    TAVLIN_AES_BY_ROUNDS(rounds, ecbDecryptPortable, rk, in, out, blocks)
  }
}

void aesCbcEncrypt(const unsigned char rk[][16], int rounds, const unsigned char* in,
                   unsigned char* out, size_t blocks, unsigned char chain[16]) {
  if (activePath() == AesPath::kAesNi) {
    aesNiCbcEncrypt(rk[0], rounds, in, out, blocks, chain);
  } else {
    TAVLIN_AES_BY_ROUNDS(rounds, cbcEncryptPortable, rk, in, out, blocks, chain)
  }
}

void aesCbcDecrypt(const unsigned char rk[][16], int rounds, const unsigned char* in,
                   unsigned char* out, size_t blocks, unsigned char chain[16]) {
  if (activePath() == AesPath::kAesNi) {
    aesNiCbcDecrypt(rk[0], rounds, in, out, blocks, chain);
  } else {
    TAVLIN_AES_BY_ROUNDS(rounds, cbcDecryptPortable, rk, in, out, blocks, chain)
  }
}

void aesCtrXor(const unsigned char rk[][16], int rounds, unsigned char* data, size_t blocks,
               unsigned char counter[16], unsigned char keystream[16]) {
  if (activePath() == AesPath::kAesNi) {
    aesNiCtrXor(rk[0], rounds, data, blocks, counter, keystream);
  } else {
    TAVLIN_AES_BY_ROUNDS(rounds, ctrXorPortable, rk, data, blocks, counter, keystream)
  }
}
