// The encoder's match finding: the sliding window, the hash chains, the
// longest-match search, and the two loops that turn input into literals
// and matches (fast for levels 1-3, lazy for 4-9).
#include <cassert>
#include <cstring>

#include "stream/zee_deflate.h"

namespace {

using State = ZeeDeflateState;

inline uint16_t load16(const unsigned char* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint64_t load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// How many of the bytes at a and b agree, from `from` up to limit.
inline uint32_t commonLength(const unsigned char* a, const unsigned char* b, uint32_t from, uint32_t limit) {
  uint32_t n = from;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Eight bytes at a time: the lowest differing bit of the words lies in
  // the first differing byte.
  while (n < limit) {
    const uint64_t diff = load64(a + n) ^ load64(b + n);
    if (diff != 0) {
      n += static_cast<uint32_t>(__builtin_ctzll(diff)) >> 3;
      return n < limit ? n : limit;
    }
    n += 8;
  }
  return limit;
#else
  while (n < limit && a[n] == b[n]) ++n;
  return n;
#endif
}

}  // namespace

// ---- Window ------------------------------------------------------------------------

// The hash of the three bytes at pos: each byte is shifted five bits
// further than the next, so after three the oldest has left the 15 bits.
uint32_t State::insertString(uint32_t pos) {
  const unsigned char* p = window_ + pos;
  const uint32_t h = ((static_cast<uint32_t>(p[0]) << (2 * kHashShift)) ^
                      (static_cast<uint32_t>(p[1]) << kHashShift) ^ p[2]) &
                     kHashMask;
  const uint32_t head = head_[h];
  prev_[pos & kWindowMask] = static_cast<uint16_t>(head);
  head_[h] = static_cast<uint16_t>(pos);
  return head;
}

// Moves the upper half of the window down; hash entries that pointed into
// the lower half fall out (become "none").
void State::slideWindow() {
  std::memcpy(window_, window_ + kWindowSize, strstart_ + lookahead_ - kWindowSize);
  matchStart_ -= kWindowSize;
  strstart_ -= kWindowSize;
  blockStart_ -= static_cast<int32_t>(kWindowSize);
  for (uint16_t& h : head_) h = static_cast<uint16_t>(h >= kWindowSize ? h - kWindowSize : 0);
  for (uint16_t& p : prev_) p = static_cast<uint16_t>(p >= kWindowSize ? p - kWindowSize : 0);
}

// Reads input until the lookahead is long enough for a full match or the
// input runs out, sliding the window first when the position has come
// too close to its end.
void State::fillWindow() {
  assert(lookahead_ < kMinLookahead);
  do {
    if (strstart_ >= kWindowSize + kMaxDist) slideWindow();
    if (stream_.availIn == 0) break;
    const uint32_t room = 2 * kWindowSize - lookahead_ - strstart_;
    lookahead_ += stream_.readInput(window_ + strstart_ + lookahead_, room);
  } while (lookahead_ < kMinLookahead && stream_.availIn != 0);
}

// ---- Match search ---------------------------------------------------------------------

// Walks the chain from candidate for a match longer than the one held
// back (prevLength_). Sets matchStart_ when it finds one; returns the best
// length, at most the lookahead.
uint32_t State::longestMatch(uint32_t candidate) {
  assert(strstart_ <= 2 * kWindowSize - kMinLookahead);
  uint32_t chain = config_.chainLength;
  const unsigned char* scan = window_ + strstart_;
  uint32_t best = prevLength_;
  uint32_t nice = config_.niceLength;
  const uint32_t limit = strstart_ > kMaxDist ? strstart_ - kMaxDist : 0;
  if (prevLength_ >= config_.goodLength) chain >>= 2;
  if (nice > lookahead_) nice = lookahead_;

  const uint16_t scanStart = load16(scan);
  uint16_t scanEnd = load16(scan + best - 1);
  do {
    const unsigned char* match = window_ + candidate;
    // Only a candidate that agrees at the two bytes where the best match
    // ends, and at the first two, can beat it.
    if (load16(match + best - 1) != scanEnd || load16(match) != scanStart) continue;
    const uint32_t length = commonLength(scan, match, 2, kMaxMatch);
    if (length > best) {
      matchStart_ = candidate;
      best = length;
      if (length >= nice) break;
      scanEnd = load16(scan + best - 1);
    }
  } while ((candidate = prev_[candidate & kWindowMask]) > limit && --chain != 0);
  return best <= lookahead_ ? best : lookahead_;
}

bool State::endBlock(bool last) {
  flushBlock(blockStart_ >= 0 ? window_ + blockStart_ : nullptr,
             static_cast<uint32_t>(static_cast<int32_t>(strstart_) - blockStart_), last);
  blockStart_ = static_cast<int32_t>(strstart_);
  return flushPending();
}

// ---- Levels 1-3: take each match as found -----------------------------------------------

State::Progress State::deflateFast(bool finish) {
  for (;;) {
    if (lookahead_ < kMinLookahead) {
      fillWindow();
      if (lookahead_ < kMinLookahead && !finish) return Progress::kNeedMore;
      if (lookahead_ == 0) break;
    }
    uint32_t head = 0;
    if (lookahead_ >= kMinMatch) head = insertString(strstart_);
    if (head != 0 && strstart_ - head <= kMaxDist) matchLength_ = longestMatch(head);

    bool full;
    if (matchLength_ >= kMinMatch) {
      full = tallyMatch(strstart_ - matchStart_, matchLength_);
      lookahead_ -= matchLength_;
      // Short matches have their inner positions hashed too; long ones are
      // skipped over, which is most of the fast levels' speed.
      if (matchLength_ <= config_.lazyLength && lookahead_ >= kMinMatch) {
        while (--matchLength_ != 0) insertString(++strstart_);
        ++strstart_;
      } else {
        strstart_ += matchLength_;
        matchLength_ = 0;
      }
    } else {
      full = tallyLiteral(window_[strstart_]);
      --lookahead_;
      ++strstart_;
    }
    if (full && !endBlock(false)) return Progress::kNeedMore;
  }
  return endBlock(true) ? Progress::kFinishDone : Progress::kFinishStarted;
}

// ---- Levels 4-9: hold each match back one byte ---------------------------------------------

State::Progress State::deflateLazy(bool finish) {
  for (;;) {
    if (lookahead_ < kMinLookahead) {
      fillWindow();
      if (lookahead_ < kMinLookahead && !finish) return Progress::kNeedMore;
      if (lookahead_ == 0) break;
    }
    uint32_t head = 0;
    if (lookahead_ >= kMinMatch) head = insertString(strstart_);

    // The match found at the previous position is now the one held back;
    // look for a better one starting here.
    prevLength_ = matchLength_;
    prevMatch_ = matchStart_;
    matchLength_ = kMinMatch - 1;
    if (head != 0 && prevLength_ < config_.lazyLength && strstart_ - head <= kMaxDist) {
      matchLength_ = longestMatch(head);
      if (matchLength_ == kMinMatch && strstart_ - matchStart_ > kTooFar) matchLength_ = kMinMatch - 1;
    }

    if (prevLength_ >= kMinMatch && matchLength_ <= prevLength_) {
      // The held-back match wins: it starts at the previous byte.
      const uint32_t maxInsert = strstart_ + lookahead_ - kMinMatch;
      const bool full = tallyMatch(strstart_ - 1 - prevMatch_, prevLength_);
      lookahead_ -= prevLength_ - 1;
      // Hash the positions inside the match (strstart_ already is).
      for (uint32_t n = prevLength_ - 2; n != 0; --n) {
        if (++strstart_ <= maxInsert) insertString(strstart_);
      }
      matchAvailable_ = false;
      matchLength_ = kMinMatch - 1;
      ++strstart_;
      if (full && !endBlock(false)) return Progress::kNeedMore;
    } else if (matchAvailable_) {
      // No match at the previous byte worth keeping: it goes as a literal.
      if (tallyLiteral(window_[strstart_ - 1])) endBlock(false);
      ++strstart_;
      --lookahead_;
      if (stream_.availOut == 0) return Progress::kNeedMore;
    } else {
      matchAvailable_ = true;
      ++strstart_;
      --lookahead_;
    }
  }
  if (matchAvailable_) {
    tallyLiteral(window_[strstart_ - 1]);
    matchAvailable_ = false;
  }
  return endBlock(true) ? Progress::kFinishDone : Progress::kFinishStarted;
}
