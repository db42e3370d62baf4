#include "crypto/x86/sha1_ni.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

// 32-bit Windows promises only 4-byte stack alignment at a call; the entry
// point realigns it in case a 128-bit value is spilled.
#if defined(__i386__)
#define SHANI_ENTRY __attribute__((force_align_arg_pointer))
#else
#define SHANI_ENTRY
#endif

// Four rounds (function and constant selected by f) on the message words
// x, with E taken from eIn and the state saved in eOut for the next group;
// meanwhile the schedule moves on: y is finished with x, z started, w
// gets x's share.
#define SHA1_ROUNDS4(abcd, eOut, eIn, z, x, y, w, f) \
  eIn = _mm_sha1nexte_epu32(eIn, x);                 \
  eOut = abcd;                                       \
  y = _mm_sha1msg2_epu32(y, x);                      \
  abcd = _mm_sha1rnds4_epu32(abcd, eIn, f);          \
  z = _mm_sha1msg1_epu32(z, x);                      \
  w = _mm_xor_si128(w, x)

SHANI_ENTRY void sha1NiCompress(uint32_t state[5], const unsigned char* data, size_t blocks) {
  // The message words are big-endian; the state register holds A in its
  // top lane.
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  abcd = _mm_shuffle_epi32(abcd, 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);

  while (blocks-- > 0) {
    const __m128i abcdSaved = abcd;
    const __m128i eSaved = e0;
    __m128i e1;
    __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), byteSwap);
    __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16)), byteSwap);
    __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 32)), byteSwap);
    __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 48)), byteSwap);

    // Rounds 0-3
    e0 = _mm_add_epi32(e0, m0);
    e1 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
    // Rounds 4-7
    e1 = _mm_sha1nexte_epu32(e1, m1);
    e0 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
    m0 = _mm_sha1msg1_epu32(m0, m1);
    // Rounds 8-11
    e0 = _mm_sha1nexte_epu32(e0, m2);
    e1 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
    m1 = _mm_sha1msg1_epu32(m1, m2);
    m0 = _mm_xor_si128(m0, m2);
    // Rounds 12-15
    SHA1_ROUNDS4(abcd, e0, e1, m2, m3, m0, m1, 0);
    // Rounds 16-19
    SHA1_ROUNDS4(abcd, e1, e0, m3, m0, m1, m2, 0);
    // Rounds 20-23
    SHA1_ROUNDS4(abcd, e0, e1, m0, m1, m2, m3, 1);
    // Rounds 24-27
    SHA1_ROUNDS4(abcd, e1, e0, m1, m2, m3, m0, 1);
    // Rounds 28-31
    SHA1_ROUNDS4(abcd, e0, e1, m2, m3, m0, m1, 1);
    // Rounds 32-35
    SHA1_ROUNDS4(abcd, e1, e0, m3, m0, m1, m2, 1);
    // Rounds 36-39
    SHA1_ROUNDS4(abcd, e0, e1, m0, m1, m2, m3, 1);
    // Rounds 40-43
    SHA1_ROUNDS4(abcd, e1, e0, m1, m2, m3, m0, 2);
    // Rounds 44-47
    SHA1_ROUNDS4(abcd, e0, e1, m2, m3, m0, m1, 2);
    // Rounds 48-51
    SHA1_ROUNDS4(abcd, e1, e0, m3, m0, m1, m2, 2);
    // Rounds 52-55
    SHA1_ROUNDS4(abcd, e0, e1, m0, m1, m2, m3, 2);
    // Rounds 56-59
    SHA1_ROUNDS4(abcd, e1, e0, m1, m2, m3, m0, 2);
    // Rounds 60-63
    SHA1_ROUNDS4(abcd, e0, e1, m2, m3, m0, m1, 3);
    // Rounds 64-67
    SHA1_ROUNDS4(abcd, e1, e0, m3, m0, m1, m2, 3);
    // Rounds 68-71: the last words need no further expansion.
    e1 = _mm_sha1nexte_epu32(e1, m1);
    e0 = abcd;
    m2 = _mm_sha1msg2_epu32(m2, m1);
    abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);
    m3 = _mm_xor_si128(m3, m1);
    // Rounds 72-75
    e0 = _mm_sha1nexte_epu32(e0, m2);
    e1 = abcd;
    m3 = _mm_sha1msg2_epu32(m3, m2);
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 3);
    // Rounds 76-79
    e1 = _mm_sha1nexte_epu32(e1, m3);
    e0 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);

    // Add the block's result to the chaining state.
    e0 = _mm_sha1nexte_epu32(e0, eSaved);
    abcd = _mm_add_epi32(abcd, abcdSaved);
    data += 64;
  }

  abcd = _mm_shuffle_epi32(abcd, 0x1B);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), abcd);
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

#undef SHA1_ROUNDS4

#else

void sha1NiCompress(uint32_t*, const unsigned char*, size_t) {}

#endif
