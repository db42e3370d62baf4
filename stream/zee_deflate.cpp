// The encoder's stream: the step driver with its failure rules, input
// (with the Adler-32), output through the pending buffer, and level 0.
#include "stream/zee_deflate.h"

#include <cstring>
#include <new>

// ---- Adler-32 --------------------------------------------------------------------

uint32_t zeeAdler32(uint32_t adler, const unsigned char* data, size_t n) {
  // Keeps two sums mod kBase: a is 1 plus the bytes so far, b is the sum of every a. The result
  // packs b above a.
  constexpr uint32_t kBase = 65521;
  // The most bytes after which b still fits in 32 bits when starting below
  // kBase: 255 n (n + 1) / 2 + (n + 1)(kBase - 1) < 2^32.
  constexpr size_t kMaxRun = 5552;
  uint32_t a = adler & 0xFFFF;
  uint32_t b = adler >> 16;
  // A null buffer returns adler unchanged.
  if (data == nullptr) return adler;
  while (n > 0) {
    // Reducing only once per run of at most kMaxRun bytes keeps b within 32 bits. For example,
    // 12000 bytes go as runs of 5552, 5552 and 896.
    size_t run = n < kMaxRun ? n : kMaxRun;
    n -= run;
    // Eight bytes at a time; the loop below takes the 0 to 7 bytes left.
    while (run >= 8) {
      for (int i = 0; i < 8; ++i) {
        a += data[i];
        b += a;
      }
      data += 8;
      run -= 8;
    }
    while (run-- > 0) {
      a += *data++;
      b += a;
    }
    a %= kBase;
    b %= kBase;
  }
  return (b << 16) | a;
}

// ---- Levels ------------------------------------------------------------------------

const ZeeDeflateState::Config& ZeeDeflateState::configFor(int level) {
  // good, lazy, nice, chain
  static const Config kConfig[10] = {
      {0, 0, 0, 0, Function::kStored},          {4, 4, 8, 4, Function::kFast},
      {4, 5, 16, 8, Function::kFast},           {4, 6, 32, 32, Function::kFast},
      {4, 4, 16, 16, Function::kLazy},          {8, 16, 32, 32, Function::kLazy},
      {8, 16, 128, 128, Function::kLazy},       {8, 32, 128, 256, Function::kLazy},
      {32, 128, 258, 1024, Function::kLazy},    {32, 258, 258, 4096, Function::kLazy},
  };
  // An out-of-range level falls back to the level-6 row, as setLevel does.
  return kConfig[level < 0 || level > 9 ? 6 : level];
}

ZeeDeflateState::ZeeDeflateState(ZeeStream& stream) : stream_(stream), config_(configFor(6)) {
  resetBlock();
}

ZeeDeflateState::~ZeeDeflateState() = default;

void ZeeDeflateState::setLevel(int level) {
  level_ = level < 0 || level > 9 ? 6 : level;
  config_ = configFor(level_);
}

ZeeDeflateState::Progress ZeeDeflateState::compress(bool finish) {
  // Level 0 goes to stored blocks, levels 1-3 to the fast loop and levels 4-9 to the lazy one.
  switch (config_.function) {
    case Function::kStored:
      return storedOnly(finish);
    case Function::kFast:
      return deflateFast(finish);
    case Function::kLazy:
      break;
  }
  return deflateLazy(finish);
}

// Level 0 gathers the input in the window and sends it as stored blocks of
// the largest size the format allows; the last one holds the rest.
ZeeDeflateState::Progress ZeeDeflateState::storedOnly(bool finish) {
  for (;;) {
    // Input is copied straight into the window after the bytes already gathered, so a block can
    // build up over several calls.
    storedFill_ += stream_.readInput(window_ + storedFill_, kMaxStored - storedFill_);
    const bool last = finish && stream_.availIn == 0;
    // For example, 100000 bytes with finish go out as a full 65535-byte block, then the other
    // 34465 bytes as the last block.
    if (storedFill_ < kMaxStored && !last) return Progress::kNeedMore;
    sendStoredBlock(window_, storedFill_, last);
    storedFill_ = 0;
    // Once the output is full the loop stops, and the next step flushes the rest first.
    const bool spaceLeft = flushPending();
    // kFinishStarted means the last block's bytes are still pending, and deflateStep delivers them
    // on a later step.
    if (last) return spaceLeft ? Progress::kFinishDone : Progress::kFinishStarted;
    if (!spaceLeft) return Progress::kNeedMore;
  }
}

bool ZeeDeflateState::flushPending() {
  // Copies the smaller of the pending bytes and the output space. For example, 700 pending with
  // 500 of space leaves 200 pending, starting at pendingOut_ 500.
  uint32_t n = pendingCount_ < stream_.availOut ? pendingCount_ : stream_.availOut;
  if (n > 0) {
    std::memcpy(stream_.nextOut, pending_ + pendingOut_, n);
    stream_.nextOut += n;
    stream_.availOut -= n;
    stream_.totalOut_ += n;
    pendingOut_ += n;
    pendingCount_ -= n;
  }
  // Once the buffer is empty, put32 writes from its front again.
  if (pendingCount_ == 0) pendingOut_ = 0;
  // This reports whether output space is left, not whether pending is empty.
  return stream_.availOut != 0;
}

// ---- ZeeStream ------------------------------------------------------------------------

ZeeStream::ZeeStream(int level, bool adlerWanted)
    : state_(new (std::nothrow) ZeeDeflateState(*this)), adlerWanted_(adlerWanted) {
  // If the allocation failed, setLevel returns false and every step fails, since ok() is false.
  setLevel(level);
}

ZeeStream::~ZeeStream() = default;

bool ZeeStream::setLevel(int level) {
  // The level changes only before any input is taken and while the status is busy.
  if (state_ == nullptr || totalIn_ != 0 || status_ != kStatusBusy) return false;
  state_->setLevel(level);
  return true;
}

int ZeeStream::level() const { return state_ != nullptr ? state_->level() : -1; }

uint32_t ZeeStream::readInput(unsigned char* dest, uint32_t size) {
  const uint32_t n = availIn < size ? availIn : size;
  if (n == 0) return 0;
  std::memcpy(dest, nextIn, n);
  // The checksum runs over the copied bytes as they are taken.
  if (adlerWanted_) adler_ = zeeAdler32(adler_, dest, n);
  nextIn += n;
  availIn -= n;
  totalIn_ += n;
  return n;
}

bool ZeeStream::deflateStep(bool finish, bool& finished) {
  finished = false;
  if (state_ == nullptr) return false;
  // Once finishing, each later step must pass finish again.
  if (status_ == kStatusFinishing && !finish) return false;
  if (nextOut == nullptr || availOut == 0) return false;
  if (availIn != 0 && nextIn == nullptr) return false;

  if (status_ == kStatusFinishing && availIn != 0) return false;

  ZeeDeflateState& s = *state_;
  // Leftover output goes first. If it fills the output again, the step ends without compressing.
  if (s.pendingCount_ != 0) {
    if (!s.flushPending()) return true;  // the output is full again
  } else if (availIn == 0 && !finish) {
    return false;  // nothing to do
  }

  if (!s.lastBlockWritten_) {
    const ZeeDeflateState::Progress progress = s.compress(finish);
    // Any result but kNeedMore means the last block has been written, so the status moves to
    // finishing and no more input is accepted.
    if (progress != ZeeDeflateState::Progress::kNeedMore) {
      status_ = kStatusFinishing;
      s.lastBlockWritten_ = true;
    }
    if (progress != ZeeDeflateState::Progress::kFinishDone) return true;
  }
  // The stream is finished only when every pending byte of the last block has been sent.
  finished = s.lastBlockWritten_ && s.pendingCount_ == 0;
  return true;
}
