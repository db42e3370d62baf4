// SHA-1 with the x86 SHA extensions.
//
// The same compression as the portable code in crypto/sha1.cpp, on the same
// five state words. SHA1RNDS4 runs four rounds on A..D in one register
// (A in the top lane) with the round function and constant its immediate
// selects; the fifth word rides in the top lane of the message register,
// where SHA1NEXTE adds the rotated A of four rounds before to the next four
// message words. SHA1MSG1, an XOR and SHA1MSG2 extend the schedule four
// words at a time. The state stays in registers from one block to the next.
//
// This file is compiled with -msse4.1 -msha (and so SSSE3 for the byte
// shuffle); the caller checks cpuFeatures() before calling in. Like
// aes_ni.cpp it uses no library headers, so no inline function compiled
// with those instructions can be shared with code that runs on any CPU. It
// uses only 128-bit operations that exist in 32-bit mode too, so the i686
// build has the same path.
#pragma once

#include <cstddef>
#include <cstdint>

// Whether this build contains the SHA-extensions code (x86 targets only).
constexpr bool sha1NiCompiled() {
#if defined(__x86_64__) || defined(__i386__)
  return true;
#else
  return false;
#endif
}

// Compresses `blocks` consecutive 64-byte blocks from p into state
// (H0..H4). The CPU must have the SHA extensions, SSSE3 and SSE4.1.
void sha1BlocksNi(uint32_t state[5], const unsigned char* p, size_t blocks);
