// The AES block function (FIPS-197) below the cipher object: key expansion
// and whole-block ECB, CBC and CTR runs over a caller's round keys.
//
// Round keys are kept as the standard's bytes, 16 per round key, so that
// the portable tables and the AES-NI instructions (crypto/x86/aes_ni.h) can
// share one schedule. For decryption the schedule is in the form of the
// equivalent inverse cipher (InvMixColumns applied to round keys 1 to
// rounds - 1, same order), which is what both implementations consume.
//
// Two implementations give the same bytes: the portable one (256-entry
// tables of 32-bit words, any CPU) and AES-NI on x86 CPUs that have it. The
// choice is made once, on first use; TAVLIN_AES_PORTABLE=1 (or
// TAVLIN_DISABLE_CPU_FEATURES=1, which turns off every fast path) in the
// environment keeps the portable one.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kAesMaxRounds = 14;

// Expands keyBytes (16, 24 or 32) bytes of key into rounds + 1 round keys
// and returns rounds (10, 12 or 14); 0 for any other key length.
int aesExpandKey(const unsigned char* key, int keyBytes, unsigned char roundKeys[][16]);
// Turns an encryption schedule into the equivalent-inverse-cipher form.
void aesInvertKey(unsigned char roundKeys[][16], int rounds);

// ---- Block runs (the active implementation) -------------------------------
//
// `blocks` whole 16-byte blocks from in to out. in == out is allowed; any
// other overlap is not. rk is an encryption schedule for the encrypting
// runs and CTR, a decryption schedule for the decrypting ones.

void aesEcbEncrypt(const unsigned char rk[][16], int rounds, const unsigned char* in,
                   unsigned char* out, size_t blocks);
void aesEcbDecrypt(const unsigned char rk[][16], int rounds, const unsigned char* in,
                   unsigned char* out, size_t blocks);
// chain is the chaining value before the first block; afterwards it holds
// the last ciphertext block.
void aesCbcEncrypt(const unsigned char rk[][16], int rounds, const unsigned char* in,
                   unsigned char* out, size_t blocks, unsigned char chain[16]);
void aesCbcDecrypt(const unsigned char rk[][16], int rounds, const unsigned char* in,
                   unsigned char* out, size_t blocks, unsigned char chain[16]);
// For each block: the counter is incremented as a little-endian integer over
// its first 8 bytes (bytes 8 to 15 never change), encrypted, and the result
// XORed into the data in place. Afterwards keystream holds the last
// encrypted counter.
void aesCtrXor(const unsigned char rk[][16], int rounds, unsigned char* data, size_t blocks,
               unsigned char counter[16], unsigned char keystream[16]);

// ---- Implementations (for tests and benchmarks) --------------------------

enum class AesPath {
  kPortable,  // tables, any CPU
  kAesNi,     // AES-NI round instructions, several blocks in flight
};

// Whether a path may be used here: AES-NI needs the instructions and
// neither switch set.
bool aesPathAvailable(AesPath path);
// The path the block runs use: the fastest available.
AesPath aesActivePath();
// Test and benchmark hook: switches every later block run to path. False,
// with nothing changed, when the path is not available. Not synchronised:
// call it while no cipher is working.
bool aesSelectPath(AesPath path);

// Calls fn<10>, fn<12> or fn<14> with the arguments for the number of
// rounds in `rounds` (10, 12, anything else 14): the block functions are
// instantiated per key length, so that their round loops unroll and the
// round keys sit at fixed offsets.
#define TAVLIN_AES_BY_ROUNDS(rounds, fn, ...) \
  switch (rounds) {                           \
    case 10:                                  \
      fn<10>(__VA_ARGS__);                    \
      break;                                  \
    case 12:                                  \
      fn<12>(__VA_ARGS__);                    \
      break;                                  \
    default:                                  \
      fn<14>(__VA_ARGS__);                    \
      break;                                  \
  }
