// ZeeStream: the DEFLATE encoder (RFC 1951, raw: no zlib header or
// trailer, but the Adler-32 of the input on request).
//
// The compressor is the classic hash-chain design: every input position
// is entered in a hash table under its next three bytes; a chain links the
// positions of equal hash within the last 32 KiB, and the match search
// walks it for the longest earlier copy of the bytes ahead. Levels 1-3
// take the first match they find (fast); levels 4-9 hold each match back
// for one byte to see whether the next position starts a longer one
// (lazy). The level picks how long chains may be walked and when a match
// is good enough to stop. Level 0 writes stored blocks only.
//
// Literals and matches collect in a symbol buffer; when it is full (or the
// input ends) they are sent as one block in whichever form is shortest:
// stored, fixed Huffman codes, or the block's own Huffman codes.
//
// Use: construct, set nextIn/availIn and nextOut/availOut, call
// deflateStep until it reports the stream finished. The caller keeps the
// input bytes alive until the encoder has taken them (availIn back at 0).
//
// Stages: zee_deflate.cpp (the stream, input, output, level 0),
// zee_deflate_match.cpp (window, hash chains, match search, the fast and
// lazy loops), zee_deflate_trees.cpp (Huffman trees and block output).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "stream/zee_deflate_tables.h"

class ZeeStream;

// Adler-32 (RFC 1950) of n more bytes, continuing from adler (start: 1).
uint32_t zeeAdler32(uint32_t adler, const unsigned char* data, size_t n);

// The compressor's state: window, hash chains, symbol buffer, Huffman
// frequencies and the bits waiting for output. One per ZeeStream.
class ZeeDeflateState {
 public:
  static constexpr uint32_t kWindowSize = 32768;  // the DEFLATE history
  static constexpr uint32_t kWindowMask = kWindowSize - 1;
  static constexpr uint32_t kHashBits = 15;  // memory level 8
  static constexpr uint32_t kHashSize = 1u << kHashBits;
  static constexpr uint32_t kHashMask = kHashSize - 1;
  static constexpr uint32_t kHashShift = 5;  // three shifts push a byte out
  static constexpr uint32_t kMinMatch = 3;
  static constexpr uint32_t kMaxMatch = 258;
  // Enough input ahead for a longest match plus the next hash.
  static constexpr uint32_t kMinLookahead = kMaxMatch + kMinMatch + 1;
  // The farthest match: a position closer than this to the end of the
  // window is never needed as history.
  static constexpr uint32_t kMaxDist = kWindowSize - kMinLookahead;
  // Lazy levels drop matches of three bytes farther away than this: their
  // distance code costs more than three literals.
  static constexpr uint32_t kTooFar = 4096;
  static constexpr uint32_t kSymbolBufferSize = 16384;
  static constexpr uint32_t kSymbolLimit = kSymbolBufferSize - 1;  // a block's symbols
  static constexpr uint32_t kMaxStored = 65535;                    // a stored block's bytes
  // One block's output. A stored block needs 5 + 65,535 bytes; a coded one
  // is never longer than the fixed code, at most 31 bits for each of the
  // 16,383 symbols. The rest is room for the bits of the block before.
  static constexpr uint32_t kPendingSize = 65536 + 64;

  enum class Function { kStored, kFast, kLazy };
  struct Config {
    // With a match this long in hand, a search tries a quarter of the chain.
    uint16_t goodLength;
    // Lazy: no new search while the match held back is this long. Fast:
    // the longest match whose inner positions are still hashed.
    uint16_t lazyLength;
    uint16_t niceLength;   // a search stops at a match this long
    uint16_t chainLength;  // candidates a search tries
    Function function;
  };
  static const Config& configFor(int level);

  explicit ZeeDeflateState(ZeeStream& stream);
  virtual ~ZeeDeflateState();
  ZeeDeflateState(const ZeeDeflateState&) = delete;
  ZeeDeflateState& operator=(const ZeeDeflateState&) = delete;

  int level() const { return level_; }
  void setLevel(int level);

 private:
  friend class ZeeStream;

  // What a compression call achieved.
  enum class Progress {
    kNeedMore,       // input taken, or the output is full
    kFinishStarted,  // the last block is written, not all of it sent
    kFinishDone,     // the last block is written and sent
  };

  // ---- zee_deflate.cpp ----
  Progress compress(bool finish);
  Progress storedOnly(bool finish);
  // Moves pending bytes to the stream's output; true when output space is
  // left.
  bool flushPending();

  // ---- zee_deflate_match.cpp ----
  Progress deflateFast(bool finish);
  Progress deflateLazy(bool finish);
  void fillWindow();
  void slideWindow();
  uint32_t insertString(uint32_t pos);
  uint32_t longestMatch(uint32_t candidate);
  // Ends the current block at strstart and sends what fits; true when
  // output space is left.
  bool endBlock(bool last);

  // ---- zee_deflate_trees.cpp ----
  void resetBlock();
  // Sends the symbols since the last block, with data (null when no
  // longer in the window) and storedLength the block's raw bytes.
  void flushBlock(const unsigned char* data, uint32_t storedLength, bool last);
  void sendStoredBlock(const unsigned char* data, uint32_t length, bool last);
  void sendSymbols(const zee::Code* litLen, const zee::Code* dist);
  void sendDynamicHeader(int litLenCodes, int distCodes, int bitLengthCodes, const uint8_t* rle,
                         const uint8_t* rleExtra, int rleCount, const zee::Code* bitLength, bool last);
  // Byte-aligns the output: the bits waiting go to pending, padded.
  void alignToByte();

  // ---- symbols ----
  bool tallyLiteral(unsigned char c) {
    symDist_[symCount_] = 0;
    symLitLen_[symCount_++] = c;
    ++litLenFreq_[c];
    return symCount_ == kSymbolLimit;
  }
  bool tallyMatch(uint32_t distance, uint32_t length) {
    symDist_[symCount_] = static_cast<uint16_t>(distance);
    symLitLen_[symCount_++] = static_cast<unsigned char>(length - kMinMatch);
    ++litLenFreq_[zee::kTables.lengthCode[length - kMinMatch] + zee::kLiterals + 1];
    ++distFreq_[zee::distanceCode(distance - 1)];
    return symCount_ == kSymbolLimit;
  }

  // ---- bits ----
  // value has no bits at or above count; count <= 32.
  void putBits(uint32_t value, unsigned count) {
    bitBuffer_ |= static_cast<uint64_t>(value) << bitCount_;
    bitCount_ += count;
    if (bitCount_ >= 32) {
      put32(static_cast<uint32_t>(bitBuffer_));
      bitBuffer_ >>= 32;
      bitCount_ -= 32;
    }
  }
  void put32(uint32_t v) {
    unsigned char* p = pending_ + pendingOut_ + pendingCount_;
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
    pendingCount_ += 4;
  }

  ZeeStream& stream_;
  int level_ = 6;
  Config config_;

  // Window: the last 32 KiB of history followed by the input ahead
  // (lookahead_ bytes from strstart_). It slides down by 32 KiB when the
  // current position nears its end. The padding lets the match search
  // read whole words past the last byte.
  static constexpr uint32_t kWindowPadding = 16;
  unsigned char window_[2 * kWindowSize + kWindowPadding] = {};
  // Hash chains: head_ holds the newest position of each hash, prev_ the
  // position before it with the same hash. Position 0 stands for "none".
  uint16_t head_[kHashSize] = {};
  uint16_t prev_[kWindowSize] = {};
  uint32_t strstart_ = 0;   // the position being coded
  uint32_t lookahead_ = 0;  // bytes available from strstart_
  int32_t blockStart_ = 0;  // the current block's first byte; negative once slid away
  uint32_t matchLength_ = kMinMatch - 1;
  uint32_t matchStart_ = 0;
  uint32_t prevLength_ = kMinMatch - 1;  // the match held back (lazy)
  uint32_t prevMatch_ = 0;
  bool matchAvailable_ = false;  // lazy: the byte before strstart_ still to code
  uint32_t storedFill_ = 0;      // level 0: bytes gathered in the window

  // Symbols of the current block: a literal has distance 0 and its byte;
  // a match its distance and length - 3.
  uint16_t symDist_[kSymbolBufferSize] = {};
  unsigned char symLitLen_[kSymbolBufferSize] = {};
  uint32_t symCount_ = 0;
  uint16_t litLenFreq_[zee::kLitLenCodes] = {};
  uint16_t distFreq_[zee::kDistCodes] = {};

  // Output: complete bytes in pending_[pendingOut_, pendingOut_ +
  // pendingCount_), and up to 31 more bits in bitBuffer_.
  uint64_t bitBuffer_ = 0;
  unsigned bitCount_ = 0;
  unsigned char pending_[kPendingSize] = {};
  uint32_t pendingOut_ = 0;
  uint32_t pendingCount_ = 0;
  bool lastBlockWritten_ = false;
};

class ZeeStream {
 public:
  static constexpr int kStatusBusy = 113;
  static constexpr int kStatusFinishing = 666;

  // level 0-9 (others as setLevel); adlerWanted: keep the Adler-32 of the
  // input. When the state cannot be allocated every step fails.
  ZeeStream(int level, bool adlerWanted);
  virtual ~ZeeStream();
  ZeeStream(const ZeeStream&) = delete;
  ZeeStream& operator=(const ZeeStream&) = delete;

  // A level below 0 or above 9 becomes 6. The level is fixed once the
  // first step has taken input: false (nothing changed) after that.
  bool setLevel(int level);
  int level() const;

  // Compresses from nextIn/availIn into nextOut/availOut, moving both
  // along. Returns false, touching nothing, when:
  //   - the stream is finishing and finish is not given again;
  //   - there is no output pointer or no output space;
  //   - availIn is not 0 but there is no input pointer;
  //   - there is no input, no pending output and finish is not given;
  //   - input arrives after finishing has started;
  //   - the state could not be allocated.
  // Otherwise true: pending output goes out first; when the output space
  // runs out the step returns with more to come. finished is set once the
  // last block has been written out completely (finish given).
  bool deflateStep(bool finish, bool& finished);

  bool ok() const { return state_ != nullptr; }
  int status() const { return status_; }
  bool adlerWanted() const { return adlerWanted_; }
  uint32_t adler() const { return adler_; }
  uint64_t totalIn() const { return totalIn_; }
  uint64_t totalOut() const { return totalOut_; }

  const unsigned char* nextIn = nullptr;
  uint32_t availIn = 0;
  unsigned char* nextOut = nullptr;
  uint32_t availOut = 0;

 private:
  friend class ZeeDeflateState;

  // Copies up to size input bytes to dest, keeping the counts and Adler-32.
  uint32_t readInput(unsigned char* dest, uint32_t size);

  int status_ = kStatusBusy;
  std::unique_ptr<ZeeDeflateState> state_;
  bool adlerWanted_ = false;
  uint32_t adler_ = 1;
  uint64_t totalIn_ = 0;
  uint64_t totalOut_ = 0;
};

namespace zee {

// Huffman code lengths for freq[0..elems) (elems 2..286), none longer than
// maxBits (2^maxBits >= elems): the block builder's, open to tests.
// Returns the highest symbol with a code, -1 for arguments out of range.
int buildCodeLengths(const uint16_t* freq, int elems, int maxBits, uint8_t* lengths);

}  // namespace zee
