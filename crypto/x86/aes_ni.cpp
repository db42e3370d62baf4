#include "crypto/x86/aes_ni.h"

#include "crypto/aes_core.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace {

// 32-bit Windows promises only 4-byte stack alignment at a call, and the
// 128-bit values below may be spilled to the stack there (eight XMM
// registers do not hold a key schedule); the entry points realign it.
#if defined(__i386__)
#define AESNI_ENTRY __attribute__((force_align_arg_pointer))
#else
#define AESNI_ENTRY
#endif

inline __m128i load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void store(unsigned char* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

constexpr int kLanes = 8;

// The schedule in registers (or, where they run out, in an aligned local
// array the round instructions read directly). The number of rounds is a
// template argument so that the round loops unroll completely.
template <int R>
struct Keys {
  __m128i k[R + 1];
  explicit Keys(const unsigned char* rk) {
    for (int r = 0; r <= R; ++r) k[r] = load(rk + 16 * r);
  }
  ~Keys() {
    // Round keys are secrets; do not leave them in the stack frame.
    volatile unsigned char* p = reinterpret_cast<volatile unsigned char*>(k);
    for (size_t i = 0; i < sizeof k; ++i) p[i] = 0;
  }
};

template <int R>
inline __m128i encrypt1(const Keys<R>& k, __m128i x) {
  x = _mm_xor_si128(x, k.k[0]);
#pragma GCC unroll 14
  for (int r = 1; r < R; ++r) x = _mm_aesenc_si128(x, k.k[r]);
  return _mm_aesenclast_si128(x, k.k[R]);
}

template <int R>
inline __m128i decrypt1(const Keys<R>& k, __m128i x) {
  x = _mm_xor_si128(x, k.k[R]);
#pragma GCC unroll 14
  for (int r = R - 1; r > 0; --r) x = _mm_aesdec_si128(x, k.k[r]);
  return _mm_aesdeclast_si128(x, k.k[0]);
}

// Eight blocks round by round, so that the eight instructions of a round
// overlap in the pipeline.
template <int R>
inline void encrypt8(const Keys<R>& k, __m128i x[kLanes]) {
#pragma GCC unroll 8
  for (int i = 0; i < kLanes; ++i) x[i] = _mm_xor_si128(x[i], k.k[0]);
#pragma GCC unroll 14
  for (int r = 1; r < R; ++r) {
    const __m128i key = k.k[r];
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; ++i) x[i] = _mm_aesenc_si128(x[i], key);
  }
#pragma GCC unroll 8
  for (int i = 0; i < kLanes; ++i) x[i] = _mm_aesenclast_si128(x[i], k.k[R]);
}

template <int R>
inline void decrypt8(const Keys<R>& k, __m128i x[kLanes]) {
#pragma GCC unroll 8
  for (int i = 0; i < kLanes; ++i) x[i] = _mm_xor_si128(x[i], k.k[R]);
#pragma GCC unroll 14
  for (int r = R - 1; r > 0; --r) {
    const __m128i key = k.k[r];
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; ++i) x[i] = _mm_aesdec_si128(x[i], key);
  }
#pragma GCC unroll 8
  for (int i = 0; i < kLanes; ++i) x[i] = _mm_aesdeclast_si128(x[i], k.k[0]);
}

// ECB in either direction: eight blocks at a time, then one by one.
template <int R, bool kDecrypt>
void ecb(const unsigned char* rk, const unsigned char* in, unsigned char* out, size_t blocks) {
  const Keys<R> k(rk);
  for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
    __m128i x[kLanes];
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; ++i) x[i] = load(in + 16 * i);
    if (kDecrypt) {
      decrypt8(k, x);
    } else {
      encrypt8(k, x);
    }
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; ++i) store(out + 16 * i, x[i]);
  }
  for (; blocks > 0; --blocks, in += 16, out += 16) {
    store(out, kDecrypt ? decrypt1(k, load(in)) : encrypt1(k, load(in)));
  }
}

template <int R>
void ecbEncrypt(const unsigned char* rk, const unsigned char* in, unsigned char* out, size_t blocks) {
  ecb<R, false>(rk, in, out, blocks);
}

template <int R>
void ecbDecrypt(const unsigned char* rk, const unsigned char* in, unsigned char* out, size_t blocks) {
  ecb<R, true>(rk, in, out, blocks);
}

template <int R>
void cbcEncrypt(const unsigned char* rk, const unsigned char* in, unsigned char* out,
                size_t blocks, unsigned char chain[16]) {
  const Keys<R> k(rk);
  __m128i c = load(chain);
  for (; blocks > 0; --blocks, in += 16, out += 16) {
    c = encrypt1(k, _mm_xor_si128(load(in), c));
    store(out, c);
  }
  store(chain, c);
}

template <int R>
void cbcDecrypt(const unsigned char* rk, const unsigned char* in, unsigned char* out,
                size_t blocks, unsigned char chain[16]) {
  const Keys<R> k(rk);
  __m128i prev = load(chain);
  // Every ciphertext block of a group is loaded before any plaintext is
  // stored, so in == out works.
  for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
    __m128i c[kLanes], x[kLanes];
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; ++i) x[i] = c[i] = load(in + 16 * i);
    decrypt8(k, x);
    store(out, _mm_xor_si128(x[0], prev));
#pragma GCC unroll 8
    for (int i = 1; i < kLanes; ++i) store(out + 16 * i, _mm_xor_si128(x[i], c[i - 1]));
    prev = c[kLanes - 1];
  }
  for (; blocks > 0; --blocks, in += 16, out += 16) {
    __m128i c = load(in);
    store(out, _mm_xor_si128(decrypt1(k, c), prev));
    prev = c;
  }
  store(chain, prev);
}

template <int R>
void ctrXor(const unsigned char* rk, unsigned char* data, size_t blocks, unsigned char counter[16],
            unsigned char keystream[16]) {
  const Keys<R> k(rk);
  // The counter's first 8 bytes are the low 64-bit lane read little-endian,
  // so a 64-bit lane addition is exactly the increment: it wraps within
  // those bytes and never touches bytes 8 to 15.
  __m128i ctr = load(counter);
  __m128i last = _mm_setzero_si128();
  for (; blocks >= kLanes; blocks -= kLanes, data += 16 * kLanes) {
    __m128i x[kLanes];
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; ++i) x[i] = _mm_add_epi64(ctr, _mm_set_epi32(0, 0, 0, i + 1));
    ctr = x[kLanes - 1];
    encrypt8(k, x);
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; ++i) store(data + 16 * i, _mm_xor_si128(load(data + 16 * i), x[i]));
    last = x[kLanes - 1];
  }
  const __m128i one = _mm_set_epi32(0, 0, 0, 1);
  for (; blocks > 0; --blocks, data += 16) {
    ctr = _mm_add_epi64(ctr, one);
    last = encrypt1(k, ctr);
    store(data, _mm_xor_si128(load(data), last));
  }
  store(counter, ctr);
  store(keystream, last);
}

}  // namespace

AESNI_ENTRY void aesNiEcbEncrypt(const unsigned char* rk, int rounds, const unsigned char* in,
                                 unsigned char* out, size_t blocks) {
  TAVLIN_AES_BY_ROUNDS(rounds, ecbEncrypt, rk, in, out, blocks)
}

AESNI_ENTRY void aesNiEcbDecrypt(const unsigned char* rk, int rounds, const unsigned char* in,
                                 unsigned char* out, size_t blocks) {
  TAVLIN_AES_BY_ROUNDS(rounds, ecbDecrypt, rk, in, out, blocks)
}

AESNI_ENTRY void aesNiCbcEncrypt(const unsigned char* rk, int rounds, const unsigned char* in,
                                 unsigned char* out, size_t blocks, unsigned char chain[16]) {
  TAVLIN_AES_BY_ROUNDS(rounds, cbcEncrypt, rk, in, out, blocks, chain)
}

AESNI_ENTRY void aesNiCbcDecrypt(const unsigned char* rk, int rounds, const unsigned char* in,
                                 unsigned char* out, size_t blocks, unsigned char chain[16]) {
  TAVLIN_AES_BY_ROUNDS(rounds, cbcDecrypt, rk, in, out, blocks, chain)
}

AESNI_ENTRY void aesNiCtrXor(const unsigned char* rk, int rounds, unsigned char* data,
                             size_t blocks, unsigned char counter[16],
                             unsigned char keystream[16]) {
  TAVLIN_AES_BY_ROUNDS(rounds, ctrXor, rk, data, blocks, counter, keystream)
}


#else

// Not an x86 target: aesNiCompiled() is false and nothing calls these.
void aesNiEcbEncrypt(const unsigned char*, int, const unsigned char*, unsigned char*, size_t) {}
void aesNiEcbDecrypt(const unsigned char*, int, const unsigned char*, unsigned char*, size_t) {}
void aesNiCbcEncrypt(const unsigned char*, int, const unsigned char*, unsigned char*, size_t,
                     unsigned char*) {}
void aesNiCbcDecrypt(const unsigned char*, int, const unsigned char*, unsigned char*, size_t,
                     unsigned char*) {}
void aesNiCtrXor(const unsigned char*, int, unsigned char*, size_t, unsigned char*,
                 unsigned char*) {}

#endif
