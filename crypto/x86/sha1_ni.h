// SHA-1 compression with the x86 SHA extensions (SHA1RNDS4, SHA1NEXTE,
// SHA1MSG1, SHA1MSG2).
//
// The same compression as the portable code in crypto/sha1.cpp, over the
// same chaining state (H0..H4). The four-round instruction works on the
// state in one register (A B C D) and E folded into the next message
// words, and the message schedule is expanded four words at a time beside
// the rounds, so a block costs some twenty instructions of each kind
// instead of eighty rounds of scalar work.
//
// This file is compiled with -msse4.1 -msha; the caller checks
// cpuFeatures().sha before calling in. Like aes_ni.cpp it uses no library
// headers, so no inline function compiled with those instructions can be
// shared with code that runs on any CPU.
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

// Compresses `blocks` whole 64-byte blocks from data into state.
void sha1NiCompress(uint32_t state[5], const unsigned char* data, size_t blocks);
