// The fast loop of the DEFLATE decoder (InflateState2): decodes symbols of
// a compressed block with no per-symbol test of the input's end, while
// enough input and window room remain. The decoder hands it its state and
// takes the state back; everything near the ends of the input and of the
// window stays with the decoder's careful path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/inflate_tables.h"

namespace inflate_fast {

// Input bytes the loop keeps clear of the end: an iteration refills at
// most twice, each refill moving `in` up to 7 bytes and reading 8 from
// there (22 bytes in all); the loop runs while in < inEnd, and inEnd lies
// this far before the real end.
constexpr ptrdiff_t kInputMargin = 32;
// Bytes a match may write beyond its end (and a window beyond its flush
// point: a literal or two and a 258-byte match).
constexpr size_t kOutputSlack = 320;

// Where the last symbol came from (the decoder's FlushSite order).
enum Site : int { kSiteLiteral = 0, kSiteLongLiteral = 1, kSiteCopy = 2 };

// Why the loop stopped: the limits reached (in >= inEnd or out >= flushAt),
// the end of the block, an invalid literal/length code, an invalid distance
// code, a distance reaching back beyond history. On the errors the bits of
// the faulty code are left as the careful path leaves them: a first-level
// pointer's bits taken, the code's own not.
enum Stop : int { kLimits, kEndOfBlock, kBadLitLen, kBadDistance, kTooFar };

struct Loop {
  const inflate_tables::Entry* litLen;
  const inflate_tables::Entry* distance;
  const unsigned char* inEnd;
  unsigned char* flushAt;
  const unsigned char* history;  // earliest byte a distance may reach
  // In and out: the bit buffer (count bits, the bits above them zero or the
  // next input's), the next input byte, the next output byte, and the site
  // of the last symbol.
  uint64_t bits;
  uint32_t count;
  const unsigned char* in;
  unsigned char* out;
  int site;
};

// Runs the loop with the fastest code the processor allows.
Stop run(Loop& loop);

// The variants (run picks one): portable, and with BMI2 (on x86 builds
// only; true when compiled).
Stop runPortable(Loop& loop);
bool bmi2Compiled();
Stop runBmi2(Loop& loop);

}  // namespace inflate_fast
