// The decoder's input side: the careful bit reader used outside the fast
// loop, and the refilling of inflateDataC's input buffer.
//
// bits_ holds count_ input bits, least significant first; the bits above
// count_ are either 0 or the same bits the next input bytes will bring, so
// a later fill may OR those bytes in again. Once the input has ended for
// good, fillSlow appends zero bytes (counted in phantom_) instead of
// reading past the end; taking any of their bits is the "input ended"
// error.
#include <cstring>

#include "stream/data_source.h"
#include "stream/inflate_state2.h"

void InflateState2::fillSlow() {
  while (count_ <= 56) {
    if (next_ == end_ && !exhausted_) refill(nullptr);
    if (next_ < end_) {
      bits_ |= uint64_t{*next_++} << count_;
    } else {
      ++phantom_;
    }
    count_ += 8;
  }
}

bool InflateState2::readBits(unsigned n, uint32_t& value, int endedCode) {
  if (count_ < n) fillSlow();
  value = static_cast<uint32_t>(bits_ & ((uint64_t{1} << n) - 1));
  bits_ >>= n;
  count_ -= n;
  if (inputEnded()) return fail(endedCode, nullptr);
  return true;
}

// Returns the whole unread bytes held in bits_ to the input, leaving fewer
// than 8 bits (the rest of a partly read byte) and no phantom bytes.
void InflateState2::giveBackWholeBytes() {
  unsigned real = count_ - 8 * phantom_;
  next_ -= real >> 3;
  count_ = real & 7;
  phantom_ = 0;
  bits_ &= (uint64_t{1} << count_) - 1;
}

uint64_t InflateState2::consumedBytes() const {
  uint64_t loaded = bufferBase_ + static_cast<uint64_t>(next_ - inputStart_);
  uint64_t heldBits = count_ >= 8 * phantom_ ? count_ - 8 * phantom_ : 0;
  return loaded - heldBits / 8;
}

bool InflateState2::needsRefill(uint32_t threshold) const {
  if (exhausted_) return false;
  return static_cast<uint64_t>(next_ - inputStart_) - count_ / 8 > threshold;
}

// Moves the unread bytes to the front of the input buffer and reads behind
// them up to kInputFill bytes in all. A failed or short read means the
// source has nothing more.
bool InflateState2::refill(const char* why) {
  if (exhausted_ || source_ == nullptr) return false;
  if (verbose_ && why != nullptr) log_->addInfo(why);
  giveBackWholeBytes();
  uint32_t held = static_cast<uint32_t>(end_ - next_);
  bufferBase_ += static_cast<uint64_t>(next_ - inputStart_);
  std::memmove(inputBuffer_, next_, held);
  uint32_t want = kInputFill - held;
  uint32_t got = 0;
  if (!source_->getNextChunk(inputBuffer_ + held, want, got, *log_)) got = 0;
  if (got > want) got = want;
  if (got < want) exhausted_ = true;
  next_ = inputBuffer_;
  end_ = inputBuffer_ + held + got;
  return true;
}
