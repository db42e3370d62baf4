// Compressed data: literals, lengths and distances into the window buffer,
// and the flushes of whole windows to the sink.
//
// Design note. Most symbols are decoded by the fast loop, which runs while
// at least kFastInputMargin input bytes remain and the current window is
// not yet full. Its bit buffer is refilled with one unaligned 64-bit load
// (at least 56 bits afterwards), enough for three literals, or for a
// length and a distance with all their extra bits, so inside an iteration
// no bit count is tested. A table entry gives a literal, or a base length
// with its extra-bit count, in one lookup. Matches are copied in 8-byte
// words, also at distances below 8 once the pattern's first word is out;
// the window buffer keeps kSlack spare bytes for the overshoot.
// Near the end of the input the careful path decodes one symbol at a time
// through fillSlow, which knows where the input ends.
#include <cstring>

#include "stream/data_sink.h"
#include "stream/inflate_state2.h"

using inflate_tables::Entry;

namespace {

// Input bytes the fast loop may read per iteration: two refills of 8.
constexpr ptrdiff_t kFastInputMargin = 32;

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

// copyMatchBytes for the fast loop: distances of 8 or more copy five words
// unconditionally (most matches are shorter than 40 bytes, so the loop
// after them is rarely entered). May write up to 39 bytes beyond
// out + length.
inline void copyMatchFast(unsigned char* out, uint32_t length, uint32_t distance) {
  if (distance < 8) {
    copyMatchBytes(out, length, distance);
    return;
  }
  const unsigned char* src = out - distance;
  unsigned char* const end = out + length;
  for (;;) {
    copy8(out, src);
    copy8(out + 8, src + 8);
    copy8(out + 16, src + 16);
    copy8(out + 24, src + 24);
    copy8(out + 32, src + 32);
    out += 40;
    src += 40;
    if (out >= end) break;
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
         static_cast<uint32_t>((before & ((uint64_t{1} << total) - 1)) >> ((e >> 8) & 63));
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

// The error code of a refused flush, by where it happened (FlushSite order;
// see the header).
int refusedFlushCode(bool dynamic, int site) {
  static const int kFixed[] = {24, 28, 34, 22, 47};
  static const int kDynamic[] = {36, 40, 0, 22, 47};
  return dynamic ? kDynamic[site] : kFixed[site];
}

}  // namespace

bool InflateState2::flushWindow(FlushSite site) {
  uint32_t space = 0;
  if (sink_ == nullptr || !sink_->getSpaceAvailable(space) || space < kWindowSize) {
    return fail(refusedFlushCode(state_ == 12, static_cast<int>(site)),
                "The sink refused the decoded data.");
  }
  // A sink that fails to write keeps its own failure (a FileDataSink
  // records it for the driver); decoding goes on.
  sink_->putData(windowStart_, kWindowSize);
  windowStart_ += kWindowSize;
  flushAt_ += kWindowSize;
  if (flushAt_ > window_ + kWindowSize * (1 + kWindowsPerSlide)) {
    // Slide: 32 KiB of history and the bytes already past the flushed
    // window move to the front.
    size_t keep = static_cast<size_t>(out_ - windowStart_) + kWindowSize;
    std::memmove(window_, windowStart_ - kWindowSize, keep);
    out_ = window_ + keep;
    windowStart_ = window_ + kWindowSize;
    flushAt_ = windowStart_ + kWindowSize;
    historyStart_ = window_;
  }
  if (streaming_ && sink_->isAborted()) {
    return fail(kAborted, "Decoding stopped: the progress monitor asked to abort.");
  }
  return true;
}

bool InflateState2::finalFlush() {
  if (out_ > windowStart_) {
    uint32_t n = static_cast<uint32_t>(out_ - windowStart_);
    uint32_t space = 0;
    if (sink_ == nullptr || !sink_->getSpaceAvailable(space) || space < n) {
      return fail(47, "The sink refused the decoded data.");
    }
    sink_->putData(windowStart_, n);
    windowStart_ = out_;
  }
  if (streaming_ && sink_ != nullptr && sink_->isAborted()) {
    return fail(kAborted, "Decoding stopped: the progress monitor asked to abort.");
  }
  return true;
}

bool InflateState2::copyMatch(uint32_t length, uint32_t distance) {
  if (distance > static_cast<uint32_t>(out_ - historyStart_)) {
    return fail(state_ == 12 ? 42 : 30, "Distance reaches back before the start of the output.");
  }
  copyMatchBytes(out_, length, distance);
  out_ += length;
  return true;
}

bool InflateState2::decodeCompressed() {
  using inflate_tables::kDistanceRootBits;
  using inflate_tables::kLitLenRootBits;
  const Entry* const lit = litLenTable_;
  const Entry* const dist = distanceTable_;
  const bool dynamic = state_ == 12;
  FlushSite site = FlushSite::kLiteral;

  for (;;) {
    if (out_ >= flushAt_ && !flushWindow(site)) return false;
    if (needsRefill(kRefillInDataStep)) refill("Emergency refill...");

    // ---- Fast loop ----
    if (end_ - next_ > kFastInputMargin) {
      const unsigned char* fastEnd = end_ - kFastInputMargin;
      if (!exhausted_) {
        // Stop at the refill point, so that a refill happens there.
        const unsigned char* refillPoint = inputStart_ + kRefillInDataStep;
        if (refillPoint < fastEnd) fastEnd = refillPoint;
      }
      uint64_t bits = bits_;
      // Only the low 8 bits of count are the bit count: whole entries are
      // subtracted from it (their low byte is the bits they take), which
      // leaves the upper bits meaningless but the low byte exact.
      uint32_t count = count_;
      const unsigned char* in = next_;
      unsigned char* out = out_;
      unsigned char* const flushAt = flushAt_;
      const unsigned char* const history = historyStart_;
      // Why the loop stopped: 0 limits reached, 1 end of block, 2 invalid
      // literal/length, 3 invalid distance, 4 distance too far back.
      int stop = 0;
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
          site = FlushSite::kLiteral;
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
        if (e & inflate_tables::kSubtable) {
          consumeEntry(bits, count, e);
          e = lit[inflate_tables::entryValue(e) +
                  (bits & ((1u << inflate_tables::entryCodeBits(e)) - 1))];
          if (e & inflate_tables::kLiteral) {
            // At most 15 bits: 19 or more remain.
            site = FlushSite::kLongLiteral;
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
            stop = 1;
          } else {
            stop = 2;
          }
          break;
        }
        uint64_t before = bits;
        consumeEntry(bits, count, e);
        const uint32_t length = withExtra(e, before);
        Entry d = dist[bits & kDistanceMask];
        // For the distance and its extra bits (at most 28).
        refillFast(bits, count, in);
        if (d & inflate_tables::kSubtable) {
          consumeEntry(bits, count, d);
          d = dist[inflate_tables::entryValue(d) +
                   (bits & ((1u << inflate_tables::entryCodeBits(d)) - 1))];
        }
        if (d & inflate_tables::kInvalid) {
          stop = 3;
          break;
        }
        before = bits;
        consumeEntry(bits, count, d);
        const uint32_t distance = withExtra(d, before);
        if (distance > static_cast<uint32_t>(out - history)) {
          stop = 4;
          break;
        }
        // 28 or more bits remain: the next lookup runs alongside the copy,
        // and the refill for the next iteration with it.
        e = lit[bits & kLitLenMask];
        refillFast(bits, count, in);
        copyMatchFast(out, length, distance);
        out += length;
        site = FlushSite::kCopy;
      }
      count &= 0xFF;
      bits_ = bits;
      count_ = count;
      next_ = in;
      out_ = out;
      if (stop != 0) {
        // A window that filled before the stop goes out first, as it would
        // have right after the symbol that filled it.
        if (out_ >= flushAt_ && !flushWindow(site)) return false;
        switch (stop) {
          case 1:
            state_ = -1;
            return true;
          case 2:
            return fail(dynamic ? 37 : 25, "Invalid literal/length code.");
          case 3:
            return fail(dynamic ? 42 : 30, "Invalid distance code.");
          default:
            return fail(dynamic ? 42 : 30, "Distance reaches back before the start of the output.");
        }
      }
      if (out_ >= flushAt_ || next_ < fastEnd) continue;
      if (needsRefill(kRefillInDataStep)) continue;
    }

    // ---- One symbol with every check ----
    bool endOfBlock = false;
    if (!decodeSlowSymbol(endOfBlock, site)) return false;
    if (endOfBlock) {
      if (out_ >= flushAt_ && !flushWindow(site)) return false;
      state_ = -1;
      return true;
    }
  }
}

// The same steps as the fast loop, with the bit buffer filled through
// fillSlow and a test for the end of the input after each part.
bool InflateState2::decodeSlowSymbol(bool& endOfBlock, FlushSite& site) {
  const bool dynamic = state_ == 12;
  bool longCode;
  fillSlow();
  Entry e = lookUp(litLenTable_, inflate_tables::kLitLenRootBits, bits_, count_, longCode);
  uint64_t before = bits_;
  consume(bits_, count_, inflate_tables::entryCodeBits(e));
  if (inputEnded()) return fail(longCode ? (dynamic ? 38 : 26) : (dynamic ? 35 : 23), nullptr);
  if (e & inflate_tables::kInvalid) return fail(dynamic ? 37 : 25, "Invalid literal/length code.");
  if (e & inflate_tables::kLiteral) {
    *out_++ = static_cast<unsigned char>(inflate_tables::entryValue(e));
    site = longCode ? FlushSite::kLongLiteral : FlushSite::kLiteral;
    return true;
  }
  if (e & inflate_tables::kEndOfBlock) {
    endOfBlock = true;
    return true;
  }
  consume(bits_, count_, inflate_tables::entryTotalBits(e) - inflate_tables::entryCodeBits(e));
  if (inputEnded()) return fail(dynamic ? 39 : 27, nullptr);
  const uint32_t length = withExtra(e, before);

  fillSlow();
  Entry d = lookUp(distanceTable_, inflate_tables::kDistanceRootBits, bits_, count_, longCode);
  before = bits_;
  consume(bits_, count_, inflate_tables::entryCodeBits(d));
  if (inputEnded()) return fail(longCode ? (dynamic ? 43 : 31) : (dynamic ? 41 : 29), nullptr);
  if (d & inflate_tables::kInvalid) return fail(dynamic ? 42 : 30, "Invalid distance code.");
  consume(bits_, count_, inflate_tables::entryTotalBits(d) - inflate_tables::entryCodeBits(d));
  if (inputEnded()) return fail(dynamic ? 44 : 32, nullptr);
  if (!copyMatch(length, withExtra(d, before))) return false;
  site = FlushSite::kCopy;
  return true;
}
