// The DEFLATE decoder's inner parts: bit-buffer and match-copy helpers and
// the fast loop. Included by the files that compile the fast loop (once
// portable, once for BMI2 where the processor may have it) and by
// inflate_block.cpp for the helpers; everything here has internal linkage,
// so each file gets its own copy built with its own instruction set.
//
// The fast loop runs while at least kInputMargin input bytes remain and
// the current window is not yet full. Its bit buffer is refilled with one
// unaligned 64-bit load (at least 56 bits afterwards), enough for three
// literals, or for a length and the first-level lookup of its distance, so
// inside an iteration no bit count is tested. A table entry gives a
// literal, or a base length with its extra-bit count, in one lookup, and
// the entry for the next symbol is loaded before the current one is
// written out. Matches are copied in 8-byte words, also at distances below
// 8 once the pattern's first word is out; the window buffer keeps spare
// bytes behind every window for the overshoot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__BMI2__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "stream/inflate_fast.h"
#include "stream/inflate_tables.h"

namespace inflate_fast {
namespace {

using inflate_tables::Entry;

// The low n bits of v (n < 64): one bzhi where BMI2 is compiled in.
inline uint64_t lowBits(uint64_t v, unsigned n) {
#if defined(__BMI2__) && defined(__x86_64__)
  return _bzhi_u64(v, n);
#else
  return v & ((uint64_t{1} << n) - 1);
#endif
}

inline bool unlikely(bool b) { return __builtin_expect(b, 0); }
inline bool unlikely(uint32_t v) { return __builtin_expect(v != 0, 0); }

constexpr uint32_t kLitLenMask = (1u << inflate_tables::kLitLenRootBits) - 1;
constexpr uint32_t kDistanceMask = (1u << inflate_tables::kDistanceRootBits) - 1;

inline uint64_t load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

inline void copy8(unsigned char* dst, const unsigned char* src) {
  uint64_t v;
  std::memcpy(&v, src, 8);
  std::memcpy(dst, &v, 8);
}

// Copies length bytes from out - distance to out, in ascending order (an
// overlapping copy repeats the pattern). May write up to 15 bytes beyond
// out + length.
inline void copyMatchBytes(unsigned char* out, uint32_t length, uint32_t distance) {
  const unsigned char* src = out - distance;
  unsigned char* const end = out + length;
  if (distance >= 8) {
    do {
      copy8(out, src);
      copy8(out + 8, src + 8);
      out += 16;
      src += 16;
    } while (out < end);
  } else if (distance == 1) {
    uint64_t v = 0x0101010101010101ull * *src;
    do {
      std::memcpy(out, &v, 8);
      std::memcpy(out + 8, &v, 8);
      out += 16;
    } while (out < end);
  } else {
    // Distances 2..7: the first word is the distance's bytes repeated;
    // after it the pattern also repeats at the smallest multiple of the
    // distance that is at least 8, from where whole words can be copied.
    static const uint8_t kStride[8] = {0, 0, 8, 9, 8, 10, 12, 14};
    uint64_t v = load64(src) & ((uint64_t{1} << (8 * distance)) - 1);
    v |= v << (8 * distance);
    if (distance < 4) v |= v << (16 * distance);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    std::memcpy(out, &v, 8);
    const uint32_t stride = kStride[distance];
    for (out += 8; out < end; out += 8) copy8(out, out - stride);
  }
}

// copyMatchBytes for the fast loop: distances of 8 or more copy three
// words unconditionally (most matches are no longer than 24 bytes, so the
// loop after them is rarely entered), then four at a time. May write up to
// 31 bytes beyond out + length.
inline void copyMatchFast(unsigned char* out, uint32_t length, uint32_t distance) {
  if (distance < 8) {
    copyMatchBytes(out, length, distance);
    return;
  }
  const unsigned char* src = out - distance;
  unsigned char* const end = out + length;
  copy8(out, src);
  copy8(out + 8, src + 8);
  copy8(out + 16, src + 16);
  if (length > 24) {
    out += 24;
    src += 24;
    do {
      copy8(out, src);
      copy8(out + 8, src + 8);
      copy8(out + 16, src + 16);
      copy8(out + 24, src + 24);
      out += 32;
      src += 32;
    } while (out < end);
  }
}

// Takes the entry for the next code from a table; for a code longer than
// the first level the first-level bits are consumed here and the entry
// comes from the sub-table. longCode tells which it was.
inline Entry lookUp(const Entry* table, unsigned rootBits, uint64_t& bits, unsigned& count,
                    bool& longCode) {
  Entry e = table[bits & ((uint64_t{1} << rootBits) - 1)];
  longCode = (e & inflate_tables::kSubtable) != 0;
  if (longCode) {
    bits >>= rootBits;
    count -= rootBits;
    e = table[inflate_tables::entryValue(e) +
              (bits & ((1u << inflate_tables::entryCodeBits(e)) - 1))];
  }
  return e;
}

inline void consume(uint64_t& bits, unsigned& count, unsigned n) {
  bits >>= n;
  count -= n;
}

// Takes an entry's bits (its low byte; at most 28, so the shift may use
// the low 6 bits of the entry). count keeps only its low byte exact.
inline void consumeEntry(uint64_t& bits, uint32_t& count, Entry e) {
  bits >>= (e & 63);
  count -= e;
}

// The base value of a length or distance entry plus its extra bits, taken
// from the bits as they were before the entry's code was consumed.
inline uint32_t withExtra(Entry e, uint64_t before) {
  unsigned total = inflate_tables::entryTotalBits(e);
  // (e >> 8) & 63 is the codeword length: the flags above it are clear in
  // a length or distance entry. (It spares a mask where shifts take 6 bits.)
  return inflate_tables::entryValue(e) +
         static_cast<uint32_t>(lowBits(before, total) >> ((e >> 8) & 63));
}

// The bit buffer topped up to 56..63 bits with one 8-byte load; the bytes
// of which only some bits fit stay unread (their bits above count are the
// same ones the next load brings).
// count may carry garbage above its low byte (see consumeEntry); its low
// byte is below 64 here.
inline void refillFast(uint64_t& bits, uint32_t& count, const unsigned char*& in) {
  bits |= load64(in) << (count & 63);
  in += 7 - ((count >> 3) & 7);
  count |= 56;
}

// The fast loop itself (see inflate_fast.h).
inline Stop runFastLoop(Loop& s) {
  uint64_t bits = s.bits;
  // Only the low 8 bits of count are the bit count: whole entries are
  // subtracted from it (their low byte is the bits they take), which
  // leaves the upper bits meaningless but the low byte exact.
  uint32_t count = s.count;
  const unsigned char* in = s.in;
  unsigned char* out = s.out;
  const unsigned char* const fastEnd = s.inEnd;
  unsigned char* const flushAt = s.flushAt;
  const unsigned char* const history = s.history;
  const Entry* const lit = s.litLen;
  const Entry* const dist = s.distance;
  int site = s.site;
  Stop stop = kLimits;
  // At the top of every iteration the bit buffer holds at least 56 bits
  // and e is the first-level entry for them, loaded before the refill
  // that preceded (the next symbol's lookup overlaps the current one's
  // output).
  refillFast(bits, count, in);
  Entry e = lit[bits & kLitLenMask];
  while (in < fastEnd && out < flushAt) {
    if (e & inflate_tables::kLiteral) {
      // Up to three literals: each first-level code takes at most 11
      // of the 56 bits or more, so 23 remain for the next lookup.
      // (Written out: a counting loop costs some 6 %.)
      site = kSiteLiteral;
      consumeEntry(bits, count, e);
      unsigned char byte = static_cast<unsigned char>(inflate_tables::entryValue(e));
      e = lit[bits & kLitLenMask];
      *out++ = byte;
      if (e & inflate_tables::kLiteral) {
        consumeEntry(bits, count, e);
        byte = static_cast<unsigned char>(inflate_tables::entryValue(e));
        e = lit[bits & kLitLenMask];
        *out++ = byte;
        if (e & inflate_tables::kLiteral) {
          consumeEntry(bits, count, e);
          byte = static_cast<unsigned char>(inflate_tables::entryValue(e));
          e = lit[bits & kLitLenMask];
          *out++ = byte;
          refillFast(bits, count, in);
          continue;
        }
      }
      // A length (or the end, or a long code) follows; 34 bits or more
      // remain, enough for the length (at most 20 bits) and the
      // distance's first-level lookup. The refill comes after that.
    }
    if (unlikely(e & (inflate_tables::kSubtable | inflate_tables::kEndOfBlock |
                      inflate_tables::kInvalid))) {
      if (e & inflate_tables::kSubtable) {
        consumeEntry(bits, count, e);
        e = lit[inflate_tables::entryValue(e) +
                (bits & ((1u << inflate_tables::entryCodeBits(e)) - 1))];
        if (e & inflate_tables::kLiteral) {
          // At most 15 bits: 19 or more remain.
          site = kSiteLongLiteral;
          consumeEntry(bits, count, e);
          unsigned char byte = static_cast<unsigned char>(inflate_tables::entryValue(e));
          e = lit[bits & kLitLenMask];
          *out++ = byte;
          refillFast(bits, count, in);
          continue;
        }
      }
      if (e & (inflate_tables::kEndOfBlock | inflate_tables::kInvalid)) {
        if (e & inflate_tables::kEndOfBlock) {
          consumeEntry(bits, count, e);
          stop = kEndOfBlock;
        } else {
          stop = kBadLitLen;
        }
        break;
      }
    }
    uint64_t before = bits;
    consumeEntry(bits, count, e);
    const uint32_t length = withExtra(e, before);
    Entry d = dist[bits & kDistanceMask];
    // For the distance and its extra bits (at most 28).
    refillFast(bits, count, in);
    if (unlikely(d & (inflate_tables::kSubtable | inflate_tables::kInvalid))) {
      if (d & inflate_tables::kSubtable) {
        consumeEntry(bits, count, d);
        d = dist[inflate_tables::entryValue(d) +
                 (bits & ((1u << inflate_tables::entryCodeBits(d)) - 1))];
      }
      if (d & inflate_tables::kInvalid) {
        stop = kBadDistance;
        break;
      }
    }
    before = bits;
    consumeEntry(bits, count, d);
    const uint32_t distance = withExtra(d, before);
    if (unlikely(distance > static_cast<uint32_t>(out - history))) {
      stop = kTooFar;
      break;
    }
    // 28 or more bits remain: the next lookup runs alongside the copy,
    // and the refill for the next iteration with it.
    e = lit[bits & kLitLenMask];
    refillFast(bits, count, in);
    copyMatchFast(out, length, distance);
    out += length;
    site = kSiteCopy;
  }
  s.bits = bits;
  s.count = count & 0xFF;
  s.in = in;
  s.out = out;
  s.site = site;
  return stop;
}

}  // namespace
}  // namespace inflate_fast
