// InflateState2: the state machine over blocks, the stored and dynamic
// block headers, and the two entry points.
//
// Design note. Decoding runs in the states of a block: -1 reads a block
// header; 0, 1, 2 read the header of a stored, fixed or dynamic block; 10,
// 11, 12 decode its data (inflate_block.cpp). Both entry points run the
// same loop; inflateDataC only differs in where its bytes come from (an
// input buffer refilled from a DataSource, inflate_bits.cpp), in checking
// the sink's abort flag after each flush, and in its numbered error codes,
// which every failure site sets (inflateDataB logs the same texts).
#include "stream/inflate_state2.h"

#include <algorithm>
#include <cstring>

#include "stream/data_sink.h"
#include "stream/data_source.h"

using inflate_tables::BuildResult;
using inflate_tables::CodeKind;
using inflate_tables::Entry;

namespace {

// Order of the code-length code lengths (RFC 1951 3.2.7).
const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// Maps an input-ended code to its text when fail gets none: 1 and 2 are the block header, 4 and 6
// the stored header, 21 stored data, any other code below 21 (7 to 18) the dynamic header, and
// every code above 21 (23 to 44) compressed data. For example, 35 gives "Input ended in compressed
// data."
const char* inputEndedText(int code) {
  switch (code) {
    case 1:
    case 2:
      return "Input ended in a block header.";
    case 4:
    case 6:
      return "Input ended in a stored block header.";
    case 21:
      return "Input ended in stored data.";
    default:
      return code < 21 ? "Input ended in a dynamic block header."
                       : "Input ended in compressed data.";
  }
}

// The per-step info line of inflateDataC's verbose log. Any state value not listed gives "State:
// unknown."
const char* stateLine(int state) {
  switch (state) {
    case -1:
      return "State: -1, Need block type.";
    case 0:
      return "State: 0, need stored setup";
    case 1:
      return "State: 1, need fixed setup";
    case 2:
      return "State: 2, need dynamic setup";
    case 10:
      return "State: 10, need stored data";
    case 11:
      return "State: 11, need fixed data";
    case 12:
      return "State: 12, need dynamic data";
    default:
      return "State: unknown.";
  }
}

}  // namespace

// Calls fixedTables once at construction and discards the result; state 1 of run fetches the fixed
// tables from it again.
InflateState2::InflateState2() { inflate_tables::fixedTables(); }

InflateState2::~InflateState2() = default;

void InflateState2::setSink(DataSink* sink) { sink_ = sink; }

// Puts every per-stream field back. The write cursor, the first unflushed byte and the history
// start all begin at the front of window_, so no distance can reach before the stream's first
// byte. exhausted_ stays true (no source) until inflateDataC sets up its buffer.
void InflateState2::resetForStream() {
  state_ = -1;
  lastBlock_ = false;
  storedRemaining_ = 0;
  internalError_ = false;
  errorCode_ = 0;
  errorText_ = nullptr;
  bits_ = 0;
  count_ = 0;
  phantom_ = 0;
  source_ = nullptr;
  inputBuffer_ = nullptr;
  exhausted_ = true;
  bufferBase_ = 0;
  out_ = window_;
  windowStart_ = window_;
  flushAt_ = window_ + kWindowSize;
  historyStart_ = window_;
  litLenTable_ = nullptr;
  distanceTable_ = nullptr;
}

// Always returns false, so a caller can write `return fail(...)`. A null text takes the
// input-ended text for code.
bool InflateState2::fail(int code, const char* text) {
  errorCode_ = code;
  errorText_ = text != nullptr ? text : inputEndedText(code);
  return false;
}

// One error line, or "Inflate failed." if no text was recorded, and the input offset from
// consumedBytes.
void InflateState2::logFailure() {
  log_->addError(errorText_ != nullptr ? errorText_ : "Inflate failed.");
  log_->addDataInt64("inputOffset", static_cast<int64_t>(consumedBytes()));
}

// ---- Entry points -----------------------------------------------------------

bool InflateState2::inflateDataB(const unsigned char* input, uint32_t length, LogBase& log,
                                 bool verbose) {
  // log_ and verbose_ are set before the empty check, so the info lines of an empty call go to
  // this log. An empty call returns before resetForStream and touches no decoder state.
  log_ = &log;
  verbose_ = verbose;
  streaming_ = false;
  if (verbose) log.addInfo("inflateDataB");
  if (input == nullptr || length == 0) {
    if (verbose) log.addInfo("No data to inflate.");
    return true;
  }
  resetForStream();
  // The whole stream is next_..end_. exhausted_ stays true from the reset, so no refill can add
  // bytes.
  inputStart_ = input;
  next_ = input;
  end_ = input + length;
  if (run()) return true;
  logFailure();
  return false;
}

bool InflateState2::inflateDataC(DataSource* source, unsigned char* inputBuffer,
                                 unsigned char* /*scratchBuffer*/, uint32_t /*scratchSize*/,
                                 int& errorCode, int& progressMarker, uint32_t& overrun,
                                 LogBase& log, bool verbose) {
  // The out-parameters are set first, so every early return leaves them defined.
  errorCode = 0;
  progressMarker = 0;
  overrun = 0;
  log_ = &log;
  verbose_ = verbose;
  streaming_ = true;
  // The reset sets source_ to null and exhausted_ to true, so both are assigned only after it.
  resetForStream();
  progressMarker_ = 0;
  if (source == nullptr || inputBuffer == nullptr) {
    log.addError("No data source or input buffer to inflate from.");
    return false;
  }
  source_ = source;
  inputBuffer_ = inputBuffer;
  inputStart_ = inputBuffer;
  next_ = inputBuffer;
  // The buffer starts empty (end_ equals next_). refill loads the first chunk before
  // progressMarker_ becomes 1.
  end_ = inputBuffer;
  exhausted_ = false;
  refill(nullptr);
  progressMarker_ = 1;

  bool ok = run();
  progressMarker = progressMarker_;
  if (!ok) {
    errorCode = errorCode_;
    logFailure();
    return false;
  }
  // The design's cursor moves in 16-bit units from the start of the stream;
  // the overrun is counted from the unit that holds the next unread bit.
  uint64_t loadedBytes = bufferBase_ + static_cast<uint64_t>(next_ - inputStart_);
  // Bits taken from the stream are the bytes loaded minus the real bits still held; the 8 *
  // phantom_ zero-fill bits in count_ never came from input. Example: 100 bytes loaded, count_ 13,
  // no phantom bytes: 787 bits, so cursor = 787 / 16 * 2 = 98. With 120 bytes read, overrun is 22.
  uint64_t consumedBits = loadedBytes * 8 - (count_ - 8 * phantom_);
  uint64_t cursor = consumedBits / 16 * 2;
  uint64_t totalRead = bufferBase_ + static_cast<uint64_t>(end_ - inputStart_);
  overrun = static_cast<uint32_t>(totalRead - cursor);
  if (verbose) {
    // held counts only the bytes now in the buffer (no bufferBase_), and numConsumed is held minus
    // overrun.
    uint32_t held = static_cast<uint32_t>(end_ - inputStart_);
    log.addDataInt64("nSrcBuf", held);
    log.addDataInt64("numConsumed", static_cast<int64_t>(held) - static_cast<int64_t>(overrun));
    log.addDataInt64("dsOverrun", overrun);
  }
  errorCode = kSuccess;
  progressMarker = progressMarker_ = 4;
  return true;
}

// ---- The state loop ---------------------------------------------------------

bool InflateState2::run() {
  // The loop ends only when the state is back at -1 with lastBlock_ set, that is, after the last
  // block's data. Right after the last header the state is 0, 1 or 2, so the loop goes on.
  progressMarker_ = 2;
  for (;;) {
    if (state_ == -1 && lastBlock_) break;
    // Runs before every step once decoding is kRefillAtStep bytes into the buffer; its result is
    // not used here.
    if (needsRefill(kRefillAtStep)) refill("Refilling source buffer...");
    if (verbose_) {
      if (streaming_) {
        log_->addInfo(stateLine(state_));
      } else {
        log_->addDataInt("m_state", state_);
      }
    }
    bool ok;
    switch (state_) {
      case -1:
        ok = readBlockHeader();
        break;
      case 0:
        ok = readStoredHeader();
        break;
      case 1:
        // A fixed block has no header to read: the shared tables are taken and the state moves
        // straight to 11 without consuming input.
        litLenTable_ = inflate_tables::fixedTables().litLen;
        distanceTable_ = inflate_tables::fixedTables().distance;
        state_ = 11;
        ok = true;
        break;
      case 2:
        ok = readDynamicHeader();
        break;
      case 10:
        ok = copyStored();
        break;
      case 11:
      case 12:
        ok = decodeCompressed();
        break;
      default:
        ok = fail(46, "Unknown decoder state.");
        break;
    }
    if (!ok) return false;
  }
  if (verbose_ && streaming_)
    log_->addInfo("Finished because state = -1 and lastBlock bit is set.");
  progressMarker_ = 3;
  // The bytes after the last full window are flushed here, and that result becomes run's.
  return finalFlush();
}

// ---- Block headers ----------------------------------------------------------

bool InflateState2::readBlockHeader() {
  // BFINAL, then BTYPE. The third argument of readBits is the error code if input ends there (1,
  // 2). BTYPE 0, 1 or 2 becomes the next state directly: stored, fixed or dynamic header.
  uint32_t v;
  if (!readBits(1, v, 1)) {
    if (verbose_ && !streaming_) log_->addInfo("return_1");
    return false;
  }
  lastBlock_ = v != 0;
  if (!readBits(2, v, 2)) {
    if (verbose_ && !streaming_) log_->addInfo("return_2");
    return false;
  }
  if (v == 3) {
    if (verbose_) {
      if (streaming_) {
        log_->addDataInt("unexpectedBlockType", 3);
      } else {
        log_->addDataInt("inflateBuffer_blockType", 3);
        log_->addInfo("return_3");
      }
    }
    return fail(3, "Reserved block type 3.");
  }
  state_ = static_cast<int>(v);
  return true;
}

// Drops the bits of the partly read byte first. Example: count_ 13 drops 5 bits, leaving exactly
// one whole byte in bits_.
bool InflateState2::readStoredHeader() {
  uint32_t len, nlen, ignored;
  // The rest of the partly read byte: bytes are loaded whole, so the bits
  // held beyond a byte boundary are count_ mod 8.
  if (!readBits(count_ & 7, ignored, 4)) return false;
  if (!readBits(16, len, 4) || !readBits(16, nlen, 6)) return false;
  // LEN 0x0005 requires NLEN 0xFFFA. The mask keeps only the low 16 bits of ~len.
  if (nlen != (~len & 0xFFFFu))
    return fail(5, "Stored block length does not match its complement.");
  storedRemaining_ = len;
  state_ = 10;
  return true;
}

// Each pass copies the smallest of the bytes remaining, the bytes buffered and the room left in
// the window. Example: 70,000 remaining, 50,000 buffered, a fresh window: 32,768 bytes are copied,
// then the window is flushed. A block with LEN 0 goes straight back to state -1.
bool InflateState2::copyStored() {
  giveBackWholeBytes();  // byte-aligned: nothing stays in bits_
  while (storedRemaining_ > 0) {
    if (next_ == end_) {
      // No more input while stored bytes are still owed: code 21.
      if (!refill(nullptr)) return fail(21, nullptr);
      continue;
    }
    uint32_t n = storedRemaining_;
    n = std::min<uint32_t>(n, static_cast<uint32_t>(end_ - next_));
    n = std::min<uint32_t>(n, static_cast<uint32_t>(flushAt_ - out_));
    std::memcpy(out_, next_, n);
    out_ += n;
    next_ += n;
    storedRemaining_ -= n;
    if (out_ >= flushAt_ && !flushWindow(FlushSite::kStored)) return false;
  }
  state_ = -1;
  return true;
}

bool InflateState2::readDynamicHeader() {
  uint32_t hlit, hdist, hclen;
  // Ended codes 7, 8, 9. The counts give 257 to 288 literal/length lengths and 1 to 32 distance
  // lengths.
  if (!readBits(5, hlit, 7) || !readBits(5, hdist, 8) || !readBits(4, hclen, 9)) return false;
  // Every 5-bit count is taken (up to 288 and 32 lengths); the symbols
  // without a meaning (286, 287; distances 30, 31) are invalid codes.
  numLitLen_ = static_cast<uint16_t>(hlit + 257);
  numDist_ = static_cast<uint16_t>(hdist + 1);

  // Lengths that are not sent stay 0. hclen + 4 gives 4 to 19 lengths, stored in kCodeLengthOrder
  // order.
  uint8_t codeLengthLengths[inflate_tables::kNumCodeLengthSymbols] = {0};
  for (uint32_t i = 0; i < hclen + 4; ++i) {
    uint32_t v;
    if (!readBits(3, v, 11)) return false;
    codeLengthLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(v);
  }
  BuildResult r =
      inflate_tables::buildDecodeTable(codeLengthLengths, inflate_tables::kNumCodeLengthSymbols,
                                       CodeKind::kCodeLength, codeLengthTable_);
  // Overflow is the decoder's own fault (code 0). Anything short of a complete code-length code,
  // over- or under-subscribed, is code 12.
  if (r == BuildResult::kTableOverflow) {
    internalError_ = true;
    return fail(0, "Internal error in huffman decoding.");
  }
  if (r != BuildResult::kComplete) return fail(12, "Invalid code-length code set.");

  // The literal/length and distance lengths form one sequence, so a repeat may run from one into
  // the other. The checks below keep i at or below total.
  const unsigned total = numLitLen_ + numDist_;
  unsigned i = 0;
  uint8_t lastLength = 0;
  while (i < total) {
    // One lookup of kCodeLengthRootBits bits decodes the symbol; no sub-table bit is tested. The
    // ended test comes after consuming, so a code that took phantom bits reports code 13 before it
    // is tested for validity.
    if (count_ < inflate_tables::kCodeLengthRootBits) fillSlow();
    Entry e = codeLengthTable_[bits_ & ((1u << inflate_tables::kCodeLengthRootBits) - 1)];
    unsigned n = inflate_tables::entryTotalBits(e);
    bits_ >>= n;
    count_ -= n;
    if (inputEnded()) return fail(13, nullptr);
    if (e & inflate_tables::kInvalid) return fail(12, "Invalid code-length code.");
    unsigned sym = inflate_tables::entryValue(e);
    if (sym < 16) {
      codeLengths_[i++] = static_cast<uint8_t>(sym);
      lastLength = static_cast<uint8_t>(sym);
      continue;
    }
    uint32_t extra;
    unsigned repeat;
    uint8_t value;
    // Symbol 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros, and 18 writes
    // 11 to 138 zeros. The repeat count's ended codes are 14, 16 and 18.
    if (sym == 16) {
      if (!readBits(2, extra, 14)) return false;
      repeat = 3 + extra;
      value = lastLength;
      if (i + repeat > total)
        return fail(15, "Code-length repeat runs past the end of the code lengths.");
    } else if (sym == 17) {
      if (!readBits(3, extra, 16)) return false;
      repeat = 3 + extra;
      value = 0;
      if (i + repeat > total)
        return fail(17, "Code-length repeat runs past the end of the code lengths.");
    } else {
      if (!readBits(7, extra, 18)) return false;
      repeat = 11 + extra;
      value = 0;
      if (i + repeat > total)
        return fail(19, "Code-length repeat runs past the end of the code lengths.");
    }
    std::memset(codeLengths_ + i, value, repeat);
    i += repeat;
    // After 17 or 18 the previous length becomes 0, so a later 16 repeats zeros.
    lastLength = value;
  }

  // The literal/length code must be complete (else code 20). For the distance code only
  // over-subscription is rejected (48), so incomplete or empty distance sets pass here.
  r = inflate_tables::buildDecodeTable(codeLengths_, numLitLen_, CodeKind::kLitLen, ownLitLen_);
  if (r == BuildResult::kTableOverflow) {
    internalError_ = true;
    return fail(0, "Internal error in huffman decoding.");
  }
  if (r != BuildResult::kComplete) return fail(20, "Invalid literal/length code set.");
  r = inflate_tables::buildDecodeTable(codeLengths_ + numLitLen_, numDist_, CodeKind::kDistance,
                                       ownDistance_);
  if (r == BuildResult::kTableOverflow) {
    internalError_ = true;
    return fail(0, "Internal error in huffman decoding.");
  }
  if (r == BuildResult::kOversubscribed) return fail(48, "Invalid distance code set.");
  litLenTable_ = ownLitLen_;
  distanceTable_ = ownDistance_;
  state_ = 12;
  return true;
}
