// InflateState2: the DEFLATE decoder (RFC 1951, raw: no zlib or gzip
// wrapper). Decoded bytes go to a DataSink in whole 32,768-byte windows,
// and once more at the end for the rest.
//
// One object decodes one stream: construct it, setSink, then call one of
//   inflateDataB  the whole stream in one contiguous buffer;
//   inflateDataC  the stream pulled from a DataSource through a caller's
//                 4,004,000-byte input buffer that is refilled as decoding
//                 moves through it.
// Both fail on a damaged stream and on one that ends before its last block,
// with one error line in the log saying why (and "inputOffset", the input
// byte at which decoding stood). The windows flushed before the fault stay
// with the sink; the partial window is dropped.
//
// A back-reference may reach across blocks and flushes but never before
// the first byte of the stream: that is an error too.
//
// The object holds its window and its decode tables (some 140 KiB) and
// allocates nothing while decoding. It is not copyable.
#pragma once

#include <cstdint>

#include "log/log_base.h"
#include "stream/inflate_fast.h"
#include "stream/inflate_tables.h"

class DataSink;
class DataSource;

class InflateState2 {
 public:
  // inflateDataC's buffers: the source delivers at most kInputFill bytes at
  // a time into an input buffer of kInputBufferSize bytes; the scratch
  // buffer of the pipeline's calling convention is kScratchSize bytes.
  static constexpr uint32_t kInputFill = 4000000;
  static constexpr uint32_t kInputBufferSize = 4004000;
  static constexpr uint32_t kScratchSize = 168000;
  // inflateDataC refills its input buffer once decoding has moved this far
  // into it: before a state step, and before a symbol of compressed data.
  static constexpr uint32_t kRefillAtStep = 3850000;
  static constexpr uint32_t kRefillInDataStep = 3960000;

  // inflateDataC's error codes (errorCode). Where the input ended:
  //   1, 2    block header (BFINAL, BTYPE)
  //   4, 6    stored header (LEN, NLEN)            21  stored data
  //   7, 8, 9 HLIT, HDIST, HCLEN                    11  code-length code lengths
  //   13      a code-length symbol                  14, 16, 18  the repeat
  //                                                 count of 16, 17, 18
  //   23 / 35 a literal/length code (fixed / dynamic block)
  //   26 / 38 the same, a code longer than the first-level lookup
  //   27 / 39 a length's extra bits
  //   29 / 41 a distance code     31 / 43 the same, longer than the first level
  //   32 / 44 a distance's extra bits
  // Damaged data:
  //   3       reserved block type         5   NLEN is not the complement of LEN
  //   12      bad code-length code set    15, 17, 19  a repeat (16, 17, 18)
  //                                           runs past the code lengths
  //   20      bad literal/length code set 48  over-subscribed distance code set
  //   25 / 37 invalid literal/length code (symbols 286, 287, or missing)
  //   30 / 42 invalid distance code (30, 31, missing, or none declared), or
  //           a distance beyond the bytes produced
  // The sink refused a flush (granted fewer than the window's bytes):
  //   22 in stored data; 24 / 36 after a literal; 28 / 40 after a literal
  //   with a long code; 34 during a copy in a fixed block; 47 at the end;
  //   0 during a copy in a dynamic block.
  // Others: 0 internal error (decode table overflow), 46 unknown state,
  // 50 success, 67812 the sink's progress monitor asked to abort.
  enum ErrorCode {
    kSuccess = 50,
    kAborted = 67812,
  };

  InflateState2();
  virtual ~InflateState2();
  InflateState2(const InflateState2&) = delete;
  InflateState2& operator=(const InflateState2&) = delete;

  // The sink that receives the decoded bytes (not owned). Without one every
  // flush is refused.
  void setSink(DataSink* sink);

  // Decodes the stream in input[0..length). Bytes after the last block are
  // ignored. A null input or a length of 0 is nothing to decode: true, with
  // nothing written. verbose adds the info line "inflateDataB" and the
  // state of every step under "m_state".
  bool inflateDataB(const unsigned char* input, uint32_t length, LogBase& log, bool verbose);

  // Decodes everything the source delivers (getNextChunk). inputBuffer
  // holds kInputBufferSize bytes; scratchBuffer is not needed (the held
  // bytes are moved in place) and may be null. On return errorCode is one
  // of the codes above, progressMarker the last step reached (1 buffer
  // filled, 2 decoding, 3 final flush, 4 done) and overrun the number of
  // bytes read from the source beyond the compressed data, counted from the
  // 16-bit unit that holds the next unread bit. verbose logs one info line
  // per state step.
  bool inflateDataC(DataSource* source, unsigned char* inputBuffer, unsigned char* scratchBuffer,
                    uint32_t scratchSize, int& errorCode, int& progressMarker, uint32_t& overrun,
                    LogBase& log, bool verbose);

  // Set when a decode table outgrew its storage (a fault of this code, not
  // of the data); decoding then failed with code 0.
  bool internalError() const { return internalError_; }

 private:
  // Where the last symbol before a flush came from; picks the error code of
  // a refused flush.
  enum class FlushSite { kLiteral, kLongLiteral, kCopy, kStored, kFinal };

  void resetForStream();
  bool run();
  // Records the error (text null: the "input ended" text for code) and
  // returns false.
  bool fail(int code, const char* text);
  void logFailure();

  // ---- Input (inflate_bits.cpp) ----
  void fillSlow();
  bool inputEnded() const { return count_ < 8 * phantom_; }
  bool readBits(unsigned n, uint32_t& value, int endedCode);
  void giveBackWholeBytes();
  bool refill(const char* why);
  uint64_t consumedBytes() const;
  bool needsRefill(uint32_t threshold) const;

  // ---- Blocks (inflate_state2.cpp) ----
  bool readBlockHeader();
  bool readStoredHeader();
  bool copyStored();
  bool readDynamicHeader();

  // ---- Compressed data (inflate_block.cpp) ----
  bool decodeCompressed();
  bool decodeSlowSymbol(bool& endOfBlock, FlushSite& site);
  bool copyMatch(uint32_t length, uint32_t distance);
  bool flushWindow(FlushSite site);
  bool finalFlush();

  // Decoder state: -1 block header, 0 / 1 / 2 stored / fixed / dynamic
  // header, 10 / 11 / 12 their data.
  int state_ = -1;
  bool lastBlock_ = false;
  uint32_t storedRemaining_ = 0;
  DataSink* sink_ = nullptr;
  bool internalError_ = false;
  int errorCode_ = 0;
  const char* errorText_ = nullptr;
  LogBase* log_ = nullptr;
  bool verbose_ = false;
  bool streaming_ = false;  // inflateDataC
  int progressMarker_ = 0;

  // Input: bytes next_..end_, and count_ bits already taken from them into
  // bits_ (least significant first). Past the end, when no more input can
  // come, fillSlow adds phantom_ zero bytes; taking any of their bits means
  // the input ended too early.
  const unsigned char* inputStart_ = nullptr;  // the input (B) or the input buffer (C)
  const unsigned char* next_ = nullptr;
  const unsigned char* end_ = nullptr;
  uint64_t bits_ = 0;
  unsigned count_ = 0;
  unsigned phantom_ = 0;

  // inflateDataC: the input buffer, the source, and the stream offset of
  // the buffer's first byte.
  DataSource* source_ = nullptr;
  unsigned char* inputBuffer_ = nullptr;
  bool exhausted_ = true;
  uint64_t bufferBase_ = 0;

  // Output. The window buffer keeps 32 KiB of history followed by
  // kWindowsPerSlide windows; bytes are decoded straight into it, each
  // window goes to the sink as soon as it is full, and when the last one
  // has gone the newest 32 KiB (and whatever ran past the flush point) slide
  // back to the front. Matches may write up to kSlack bytes beyond a window.
  static constexpr uint32_t kWindowSize = 32768;
  static constexpr uint32_t kWindowsPerSlide = 2;
  static constexpr uint32_t kSlack = inflate_fast::kOutputSlack;
  unsigned char* out_ = nullptr;
  unsigned char* windowStart_ = nullptr;   // first byte not yet flushed
  unsigned char* flushAt_ = nullptr;       // windowStart_ + kWindowSize
  unsigned char* historyStart_ = nullptr;  // earliest byte a distance may reach
  unsigned char window_[kWindowSize * (1 + kWindowsPerSlide) + kSlack];

  // Tables of the current block: the fixed ones or the block's own.
  const inflate_tables::Entry* litLenTable_ = nullptr;
  const inflate_tables::Entry* distanceTable_ = nullptr;
  uint16_t numLitLen_ = 0;
  uint16_t numDist_ = 0;
  uint8_t codeLengths_[inflate_tables::kMaxLitLenSymbols + inflate_tables::kMaxDistanceSymbols];
  inflate_tables::Entry codeLengthTable_[inflate_tables::kCodeLengthTableSize];
  inflate_tables::Entry ownLitLen_[inflate_tables::kLitLenTableSize];
  inflate_tables::Entry ownDistance_[inflate_tables::kDistanceTableSize];
};
