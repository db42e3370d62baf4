// Compressed data: literals, lengths and distances into the window buffer,
// and the flushes of whole windows to the sink.
//
// Most symbols are decoded by the fast loop (inflate_fast.h, with its
// notes on how it works in inflate_fast_impl.h) while at least
// inflate_fast::kInputMargin input bytes remain and the current window is
// not yet full. Near the end of the input the careful path decodes one
// symbol at a time through fillSlow, which knows where the input ends.
#include <cstring>

#include "stream/data_sink.h"
#include "stream/inflate_fast_impl.h"
#include "stream/inflate_state2.h"

using inflate_tables::Entry;
using inflate_fast::consume;
using inflate_fast::copyMatchBytes;
using inflate_fast::lookUp;
using inflate_fast::withExtra;

namespace {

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
  const Entry* const lit = litLenTable_;
  const Entry* const dist = distanceTable_;
  const bool dynamic = state_ == 12;
  FlushSite site = FlushSite::kLiteral;

  for (;;) {
    if (out_ >= flushAt_ && !flushWindow(site)) return false;
    if (needsRefill(kRefillInDataStep)) refill("Emergency refill...");

    // ---- Fast loop ----
    if (end_ - next_ > inflate_fast::kInputMargin) {
      const unsigned char* fastEnd = end_ - inflate_fast::kInputMargin;
      if (!exhausted_) {
        // Stop at the refill point, so that a refill happens there.
        const unsigned char* refillPoint = inputStart_ + kRefillInDataStep;
        if (refillPoint < fastEnd) fastEnd = refillPoint;
      }
      inflate_fast::Loop loop;
      loop.litLen = lit;
      loop.distance = dist;
      loop.inEnd = fastEnd;
      loop.flushAt = flushAt_;
      loop.history = historyStart_;
      loop.bits = bits_;
      loop.count = count_;
      loop.in = next_;
      loop.out = out_;
      loop.site = static_cast<int>(site);
      const inflate_fast::Stop stop = inflate_fast::run(loop);
      bits_ = loop.bits;
      count_ = loop.count;
      next_ = loop.in;
      out_ = loop.out;
      site = static_cast<FlushSite>(loop.site);
      if (stop != inflate_fast::kLimits) {
        // A window that filled before the stop goes out first, as it would
        // have right after the symbol that filled it.
        if (out_ >= flushAt_ && !flushWindow(site)) return false;
        switch (stop) {
          case inflate_fast::kEndOfBlock:
            state_ = -1;
            return true;
          case inflate_fast::kBadLitLen:
            return fail(dynamic ? 37 : 25, "Invalid literal/length code.");
          case inflate_fast::kBadDistance:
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
