// AES with the AES-NI round instructions, for x86 CPUs.
//
// The same block runs as the portable code in crypto/aes_core.cpp, over the
// same round keys (the standard's bytes, rounds + 1 keys of 16 bytes from
// rk; for decryption the equivalent-inverse-cipher form, which is what
// AESDEC expects). The runs whose blocks are independent (ECB both ways,
// CBC decryption, CTR) keep eight blocks in flight, because one AESENC or
// AESDEC takes several cycles to finish while the unit accepts a new one
// every cycle or two; CBC encryption is serial by nature.
//
// This file is compiled with -msse4.1 -maes; the caller checks
// cpuFeatures() before calling in. Like crc32_pclmul.cpp it uses no library
// headers, so no inline function compiled with those instructions can be
// shared with code that runs on any CPU. It uses only 128-bit operations
// that exist in 32-bit mode too, so the i686 build has the same path.
#pragma once

#include <cstddef>

// Whether this build contains the AES-NI code (x86 targets only).
constexpr bool aesNiCompiled() {
#if defined(__x86_64__) || defined(__i386__)
  return true;
#else
  return false;
#endif
}

// rounds is 10, 12 or 14. in == out is allowed, other overlaps are not.
void aesNiEcbEncrypt(const unsigned char* rk, int rounds, const unsigned char* in,
                     unsigned char* out, size_t blocks);
void aesNiEcbDecrypt(const unsigned char* rk, int rounds, const unsigned char* in,
                     unsigned char* out, size_t blocks);
// chain: the chaining value before the first block, the last ciphertext
// block afterwards.
void aesNiCbcEncrypt(const unsigned char* rk, int rounds, const unsigned char* in,
                     unsigned char* out, size_t blocks, unsigned char chain[16]);
void aesNiCbcDecrypt(const unsigned char* rk, int rounds, const unsigned char* in,
                     unsigned char* out, size_t blocks, unsigned char chain[16]);
// Counter incremented over its first 8 bytes (little-endian) before each
// block, encrypted and XORed into data; keystream := the last encryption.
void aesNiCtrXor(const unsigned char* rk, int rounds, unsigned char* data, size_t blocks,
                 unsigned char counter[16], unsigned char keystream[16]);
