// Sha1: the SHA-1 message digest of FIPS 180-1 (20 bytes).
//
// Used inside HMAC-SHA1 (crypto/hmac_sha1.h). A new object has every field
// zero, including the chaining state: call reset() before the first update.
// It never allocates. The compression runs on the CPU's SHA extensions where
// it has them (crypto/x86/sha1_ni.h), chosen once for the process; the
// digests are the same either way.
#pragma once

#include <cstddef>
#include <cstdint>

class Sha1 {
 public:
  Sha1();  // all fields zero; not yet a valid start state
  virtual ~Sha1();

  // Every field zero again, as after construction (HMAC's begin).
  void clear();
  // H0..H4 := the standard initial values; counts zero.
  void reset();
  // Null bytes or n == 0 changes nothing. A whole 64-byte block met while
  // the buffer is empty is compressed straight from the input.
  void update(const void* bytes, uint32_t n);
  // Pads with 0x80, zeros and the 64-bit big-endian bit count and writes the
  // digest (H0..H4 big-endian). Reset before using the object again.
  void final(unsigned char out[20]);

 private:
  // Compresses `blocks` whole blocks from p and counts their bits.
  void compress(const unsigned char* p, size_t blocks);

  uint32_t bitCount_[2];  // bits in whole compressed blocks, low word first
  uint32_t state_[5];
  uint32_t used_;          // bytes waiting in block_, 0..63
  unsigned char block_[64];
};

// ---- Raw compression ---------------------------------------------------------
//
// For constructions that keep chaining values themselves (PBKDF2 starts
// every iteration from the states after HMAC's two pad blocks).

// state := the standard initial H0..H4.
void sha1InitialState(uint32_t state[5]);
// Compresses `blocks` whole 64-byte blocks from p into state, on the path
// Sha1 uses; no padding, no counting.
void sha1CompressBlocks(uint32_t state[5], const unsigned char* p, size_t blocks);

// ---- Implementations (for tests and benchmarks) ---------------------------

enum class Sha1Path {
  kPortable,  // plain C++, any CPU
  kShaNi,     // the x86 SHA extensions
};

// Whether a path may be used here: kShaNi needs the SHA extensions, SSSE3
// and SSE4.1, and TAVLIN_DISABLE_CPU_FEATURES not set.
bool sha1PathAvailable(Sha1Path path);
// The path every Sha1 compresses with: the fastest available.
Sha1Path sha1ActivePath();
// Test and benchmark hook: switches every later compression to path. False,
// with nothing changed, when the path is not available. Not synchronised:
// call it while no digest is working.
bool sha1SelectPath(Sha1Path path);
