#include "crypto/x86/sha1_ni.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace {

// Each 16-byte piece of a block holds four big-endian words, the first one
// first; reversing all 16 bytes puts the first word, in the CPU's order,
// into the top lane, where the instructions want it.
inline __m128i loadWords(const unsigned char* p, __m128i reverse) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

// W[t..t+3] from the four groups before: w16 = W[t-16..t-13], and so on.
// SHA1MSG1 gives W[t-16] ^ W[t-14] per lane, the XOR adds W[t-8], and
// SHA1MSG2 adds W[t-3] and rotates (taking the fourth lane's W[t-3] from
// its own first result).
inline __m128i nextWords(__m128i w16, __m128i w12, __m128i w8, __m128i w4) {
  return _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w16, w12), w8), w4);
}

// Four rounds after the first four. prev holds A..D as they were four
// rounds ago: its A, rotated, is this group's E, which SHA1NEXTE adds to the
// first message word. F selects the round function and constant (0 for
// rounds 0-19, 1 for 20-39, 2 for 40-59, 3 for 60-79).
template <int F>
inline void fourRounds(__m128i& abcd, __m128i& prev, __m128i w) {
  __m128i e = _mm_sha1nexte_epu32(prev, w);
  prev = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e, F);
}

}  // namespace

void sha1BlocksNi(uint32_t state[5], const unsigned char* p, size_t blocks) {
  const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
  // A..D with A in the top lane; E alone in the top lane.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);

  for (; blocks != 0; --blocks, p += 64) {
    const __m128i abcdBefore = abcd;
    const __m128i eBefore = e0;
    __m128i w0 = loadWords(p, reverse);
    __m128i w1 = loadWords(p + 16, reverse);
    __m128i w2 = loadWords(p + 32, reverse);
    __m128i w3 = loadWords(p + 48, reverse);

    // Rounds 0-3 take E from the state itself.
    __m128i prev = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e0, w0), 0);
    fourRounds<0>(abcd, prev, w1);
    fourRounds<0>(abcd, prev, w2);
    fourRounds<0>(abcd, prev, w3);
    // From round 16 on, each group of four words replaces the oldest.
    w0 = nextWords(w0, w1, w2, w3);
    fourRounds<0>(abcd, prev, w0);  // 16-19
    w1 = nextWords(w1, w2, w3, w0);
    fourRounds<1>(abcd, prev, w1);  // 20-23
    w2 = nextWords(w2, w3, w0, w1);
    fourRounds<1>(abcd, prev, w2);
    w3 = nextWords(w3, w0, w1, w2);
    fourRounds<1>(abcd, prev, w3);
    w0 = nextWords(w0, w1, w2, w3);
    fourRounds<1>(abcd, prev, w0);
    w1 = nextWords(w1, w2, w3, w0);
    fourRounds<1>(abcd, prev, w1);  // 36-39
    w2 = nextWords(w2, w3, w0, w1);
    fourRounds<2>(abcd, prev, w2);  // 40-43
    w3 = nextWords(w3, w0, w1, w2);
    fourRounds<2>(abcd, prev, w3);
    w0 = nextWords(w0, w1, w2, w3);
    fourRounds<2>(abcd, prev, w0);
    w1 = nextWords(w1, w2, w3, w0);
    fourRounds<2>(abcd, prev, w1);
    w2 = nextWords(w2, w3, w0, w1);
    fourRounds<2>(abcd, prev, w2);  // 56-59
    w3 = nextWords(w3, w0, w1, w2);
    fourRounds<3>(abcd, prev, w3);  // 60-63
    w0 = nextWords(w0, w1, w2, w3);
    fourRounds<3>(abcd, prev, w0);
    w1 = nextWords(w1, w2, w3, w0);
    fourRounds<3>(abcd, prev, w1);
    w2 = nextWords(w2, w3, w0, w1);
    fourRounds<3>(abcd, prev, w2);
    w3 = nextWords(w3, w0, w1, w2);
    fourRounds<3>(abcd, prev, w3);  // 76-79

    // The final E is A of four rounds ago, rotated; SHA1NEXTE adds it to
    // the E the block started with, as the feed-forward wants.
    e0 = _mm_sha1nexte_epu32(prev, eBefore);
    abcd = _mm_add_epi32(abcd, abcdBefore);
  }

  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

#else

// Not an x86 target: sha1NiCompiled() is false and nothing calls this.
void sha1BlocksNi(uint32_t*, const unsigned char*, size_t) {}

#endif
