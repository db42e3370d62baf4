// Fuzz target: the DEFLATE decoder against zlib.
//
// The input is a raw DEFLATE stream. Both of our entry points decode it
// (inflateDataB from memory, inflateDataC through a source) and must agree
// with each other. Against zlib: when zlib decodes the stream, we must
// produce the same bytes; when zlib rejects it, we must fail too, and the
// bytes both wrote before failing must agree.
//
// The one exception is a dynamic block header that our decoder takes on
// purpose and zlib refuses (inflate_tables.h lists what the decoder
// accepts): HLIT or HDIST above 29 (up to 288 literal/length and 32
// distance lengths; the symbols without a meaning decode as invalid codes),
// a code-length code of a single one-bit code, a first code-length symbol
// 16 (which repeats length 0) and an incomplete distance code. Whether such
// a header is where zlib stopped is decided from the stream itself: an
// independent walker below follows the blocks (stored, fixed and dynamic)
// bit by bit, by zlib's rules up to the first header only zlib refuses and
// by ours from there on. zlib must then have failed at exactly that header
// (its message, the input it read, the output it wrote), and our decoder
// must do what the walk says: fail, or decode and write as many bytes as
// the walk counted, zlib's bytes first.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "log/log_base.h"
#include "stream/data_sink.h"
#include "stream/inflate_state2.h"
#include "stream/memory_data_source.h"

namespace {

// Decoded output beyond this is not compared (and refused by our sink).
constexpr size_t kOutputCap = 1 << 20;

class CappedSink : public DataSink {
 public:
  bool putData(const void* p, uint32_t n) override {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    data.insert(data.end(), b, b + n);
    return true;
  }
  bool getSpaceAvailable(uint32_t& n) override {
    n = static_cast<uint32_t>(kOutputCap - data.size());
    return data.size() < kOutputCap;
  }
  std::vector<unsigned char> data;
};

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_inflate: %s\n", what);
    std::abort();
  }
}

// ---- The walker's bit reader ------------------------------------------------

// Bits least significant first; a read that would pass the end of the input
// takes nothing and fails.
class BitIn {
 public:
  BitIn(const uint8_t* data, size_t size) : data_(data), end_(uint64_t{size} * 8) {}

  bool take(unsigned n, uint32_t& value) {
    if (end_ - pos_ < n) return false;
    value = 0;
    for (unsigned i = 0; i < n; ++i, ++pos_) {
      value |= static_cast<uint32_t>((data_[pos_ >> 3] >> (pos_ & 7)) & 1u) << i;
    }
    return true;
  }
  // To the next byte boundary (the end of the input is one).
  void align() { pos_ = (pos_ + 7) & ~uint64_t{7}; }
  bool skipBytes(uint32_t n) {
    if ((end_ - pos_) / 8 < n) return false;
    pos_ += uint64_t{n} * 8;
    return true;
  }
  uint64_t pos() const { return pos_; }

 private:
  const uint8_t* data_;
  uint64_t end_;
  uint64_t pos_ = 0;
};

// ---- Canonical codes, decoded one bit at a time -----------------------------

enum class CodeSet { kComplete, kOneBitCode, kIncomplete, kOversubscribed, kEmpty };

struct Code {
  uint16_t count[16];    // codes of each length (count[0] unused)
  uint16_t symbol[288];  // the symbols in codeword order
};

CodeSet buildCode(Code& code, const uint8_t* lengths, unsigned n) {
  std::memset(code.count, 0, sizeof code.count);
  for (unsigned s = 0; s < n; ++s) code.count[lengths[s]]++;
  code.count[0] = 0;
  int left = 1;
  unsigned used = 0;
  for (unsigned len = 1; len <= 15; ++len) {
    left = 2 * left - code.count[len];
    if (left < 0) return CodeSet::kOversubscribed;
    used += code.count[len];
  }
  uint16_t offset[16] = {0};
  for (unsigned len = 1; len < 15; ++len) offset[len + 1] = offset[len] + code.count[len];
  for (unsigned s = 0; s < n; ++s) {
    if (lengths[s] != 0) code.symbol[offset[lengths[s]]++] = static_cast<uint16_t>(s);
  }
  if (used == 0) return CodeSet::kEmpty;
  if (left == 0) return CodeSet::kComplete;
  return used == 1 && code.count[1] == 1 ? CodeSet::kOneBitCode : CodeSet::kIncomplete;
}

// The next symbol, or -1 for a codeword the code does not have or input
// that ends inside one.
int decodeSymbol(BitIn& in, const Code& code) {
  int codeword = 0, first = 0, index = 0;
  for (unsigned len = 1; len <= 15; ++len) {
    uint32_t bit;
    if (!in.take(1, bit)) return -1;
    codeword |= static_cast<int>(bit);
    const int count = code.count[len];
    if (codeword - first < count) return code.symbol[index + codeword - first];
    index += count;
    first = (first + count) << 1;
    codeword <<= 1;
  }
  return -1;
}

// ---- The walk ---------------------------------------------------------------

// The first thing zlib refuses that our decoder does not refuse at the same
// point. Each but kMissingEndOfBlock is a code set our decoder accepts on
// purpose. Two of them never let a stream decode, and the walk fails them
// later as our decoder does: after a code-length code of one one-bit code
// every length is the same, which no literal/length code of 257 to 288
// symbols can be built from; a literal/length code without an end-of-block
// code passes our header checks, but its block can never end.
enum class ZlibOnly {
  kNone,
  kTooManySymbols,
  kOneBitCodeLengthCode,
  kLeadingRepeat,
  kMissingEndOfBlock,
  kIncompleteDistances,
};

const char* zlibMessage(ZlibOnly what) {
  switch (what) {
    case ZlibOnly::kTooManySymbols:
      return "too many length or distance symbols";
    case ZlibOnly::kOneBitCodeLengthCode:
      return "invalid code lengths set";
    case ZlibOnly::kLeadingRepeat:
      return "invalid bit length repeat";
    case ZlibOnly::kMissingEndOfBlock:
      return "invalid code -- missing end-of-block";
    case ZlibOnly::kIncompleteDistances:
      return "invalid distances set";
    case ZlibOnly::kNone:
      break;
  }
  return "";
}

struct Walk {
  // By our decoder's rules: decoded to the end of the last block, failed
  // (damaged or truncated), or writing more than kOutputCap bytes.
  enum Outcome { kDecoded, kFailed, kTooLong } outcome = kFailed;
  uint64_t produced = 0;  // bytes decoded, up to the end or the fault
  uint64_t endBit = 0;    // kDecoded: the bit after the last block
  // Where zlib stops although our decoder goes on: the bits read when it
  // refuses, and the bytes decoded before.
  ZlibOnly zlibOnly = ZlibOnly::kNone;
  uint64_t zlibStopBit = 0;
  uint64_t zlibProduced = 0;
};

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

class Walker {
 public:
  Walker(const uint8_t* data, size_t size) : in_(data, size) {}

  Walk run() {
    for (;;) {
      uint32_t last, type;
      if (!in_.take(1, last) || !in_.take(2, type)) return failed();
      bool ok;
      switch (type) {
        case 0:
          ok = storedBlock();
          break;
        case 1:
          ok = compressedData(fixedLitLen(), fixedDistance());
          break;
        case 2:
          ok = dynamicBlock();
          break;
        default:
          ok = false;
          break;
      }
      if (!ok) return w_.outcome == Walk::kTooLong ? w_ : failed();
      if (last != 0) {
        w_.outcome = Walk::kDecoded;
        w_.endBit = in_.pos();
        return w_;
      }
    }
  }

 private:
  Walk failed() {
    w_.outcome = Walk::kFailed;
    return w_;
  }

  // zlib stops here; our decoder reads on.
  void zlibRefuses(ZlibOnly what) {
    if (w_.zlibOnly != ZlibOnly::kNone) return;
    w_.zlibOnly = what;
    w_.zlibStopBit = in_.pos();
    w_.zlibProduced = w_.produced;
  }

  bool produce(uint64_t n) {
    w_.produced += n;
    if (w_.produced <= kOutputCap) return true;
    w_.outcome = Walk::kTooLong;
    return false;
  }

  bool storedBlock() {
    uint32_t len, nlen;
    in_.align();
    if (!in_.take(16, len) || !in_.take(16, nlen) || nlen != (~len & 0xFFFFu)) return false;
    return in_.skipBytes(len) && produce(len);
  }

  static const Code& fixedLitLen() {
    static const Code code = [] {
      uint8_t lengths[288];
      for (unsigned s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
      Code c;
      buildCode(c, lengths, 288);
      return c;
    }();
    return code;
  }
  static const Code& fixedDistance() {
    static const Code code = [] {
      uint8_t lengths[30];
      std::memset(lengths, 5, sizeof lengths);
      Code c;
      buildCode(c, lengths, 30);
      return c;
    }();
    return code;
  }

  // The header checks run in zlib's order, so that the first refusal found
  // is the one zlib reports.
  bool dynamicBlock() {
    uint32_t hlit, hdist, hclen;
    if (!in_.take(5, hlit) || !in_.take(5, hdist) || !in_.take(4, hclen)) return false;
    const unsigned nlen = hlit + 257, ndist = hdist + 1, total = nlen + ndist;
    if (nlen > 286 || ndist > 30) zlibRefuses(ZlibOnly::kTooManySymbols);

    uint8_t codeLengthLengths[19] = {0};
    for (unsigned i = 0; i < hclen + 4; ++i) {
      uint32_t v;
      if (!in_.take(3, v)) return false;
      codeLengthLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(v);
    }
    Code codeLengthCode;
    switch (buildCode(codeLengthCode, codeLengthLengths, 19)) {
      case CodeSet::kComplete:
        break;
      case CodeSet::kOneBitCode:
        zlibRefuses(ZlibOnly::kOneBitCodeLengthCode);
        break;
      default:
        // Both refuse (zlib, for a code of no lengths at all, only once it
        // has read the lengths as zeros).
        return false;
    }

    uint8_t lengths[288 + 32];
    unsigned have = 0;
    while (have < total) {
      const int sym = decodeSymbol(in_, codeLengthCode);
      if (sym < 0) return false;
      if (sym < 16) {
        lengths[have++] = static_cast<uint8_t>(sym);
        continue;
      }
      uint32_t extra;
      unsigned repeat;
      uint8_t value = 0;
      if (sym == 16) {
        if (!in_.take(2, extra)) return false;
        repeat = 3 + extra;
        if (have == 0) {
          zlibRefuses(ZlibOnly::kLeadingRepeat);
        } else {
          value = lengths[have - 1];
        }
      } else if (sym == 17) {
        if (!in_.take(3, extra)) return false;
        repeat = 3 + extra;
      } else {
        if (!in_.take(7, extra)) return false;
        repeat = 11 + extra;
      }
      if (repeat > total - have) return false;
      std::memset(lengths + have, value, repeat);
      have += repeat;
    }

    if (lengths[256] == 0) zlibRefuses(ZlibOnly::kMissingEndOfBlock);
    Code litLen, distance;
    const CodeSet litSet = buildCode(litLen, lengths, nlen);
    if (litSet != CodeSet::kComplete && litSet != CodeSet::kOneBitCode) return false;
    switch (buildCode(distance, lengths + nlen, ndist)) {
      case CodeSet::kOversubscribed:
        return false;
      case CodeSet::kIncomplete:
        zlibRefuses(ZlibOnly::kIncompleteDistances);
        break;
      default:
        break;
    }
    return compressedData(litLen, distance);
  }

  bool compressedData(const Code& litLen, const Code& distance) {
    for (;;) {
      const int sym = decodeSymbol(in_, litLen);
      if (sym < 0 || sym > 285) return false;
      if (sym < 256) {
        if (!produce(1)) return false;
        continue;
      }
      if (sym == 256) return true;
      uint32_t extra;
      if (!in_.take(kLengthExtra[sym - 257], extra)) return false;
      const uint32_t length = kLengthBase[sym - 257] + extra;
      const int d = decodeSymbol(in_, distance);
      if (d < 0 || d > 29) return false;
      if (!in_.take(kDistanceExtra[d], extra)) return false;
      if (kDistanceBase[d] + extra > w_.produced) return false;
      if (!produce(length)) return false;
    }
  }

  BitIn in_;
  Walk w_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 22)) return 0;

  // zlib
  // Buffers kept between runs: allocating megabytes per input would cost
  // more than the decoding.
  static std::vector<unsigned char> expected;
  static std::vector<unsigned char> buffer(InflateState2::kInputBufferSize);
  expected.resize(kOutputCap + 1);
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return 0;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = expected.data();
  z.avail_out = static_cast<uInt>(expected.size());
  const int rc = inflate(&z, Z_FINISH);
  const bool zlibOk = rc == Z_STREAM_END;
  const bool overCap = z.total_out > kOutputCap;
  const char* const zlibMsg = z.msg;
  const uint64_t zlibRead = z.total_in;
  expected.resize(z.total_out);
  inflateEnd(&z);

  // The walk must see zlib's outcome; where it says zlib stops at a header
  // our decoder takes, zlib must have stopped exactly there.
  const Walk walk = Walker(data, size).run();
  if (walk.zlibOnly != ZlibOnly::kNone) {
    check(rc == Z_DATA_ERROR && zlibMsg != nullptr &&
              std::strcmp(zlibMsg, zlibMessage(walk.zlibOnly)) == 0,
          "zlib did not refuse the header the walk stopped at");
    check(zlibRead == (walk.zlibStopBit + 7) / 8, "zlib refused at another input offset");
    check(expected.size() == walk.zlibProduced, "zlib wrote another count of bytes");
  } else if (walk.outcome == Walk::kDecoded) {
    check(zlibOk, "zlib rejects a stream the walk decodes");
    check(expected.size() == walk.produced, "zlib decoded another count of bytes");
    check(zlibRead == (walk.endBit + 7) / 8, "zlib's stream ends elsewhere");
  } else if (walk.outcome == Walk::kTooLong) {
    check(overCap, "zlib stopped below the output cap");
  } else {
    check(!zlibOk && !overCap, "zlib decodes a stream the walk rejects");
  }

  // Ours, both ways.
  LogNull log;
  CappedSink sinkB;
  bool okB;
  {
    InflateState2* st = new InflateState2();
    st->setSink(&sinkB);
    okB = st->inflateDataB(data, static_cast<uint32_t>(size), log, false);
    delete st;
  }
  CappedSink sinkC;
  bool okC;
  {
    InflateState2* st = new InflateState2();
    st->setSink(&sinkC);
    MemoryDataSource source;
    source.setData(data, static_cast<uint32_t>(size), false);
    int code = 0, marker = 0;
    uint32_t overrun = 0;
    okC = st->inflateDataC(&source, buffer.data(), nullptr, 0, code, marker, overrun, log, false);
    check(okC == (code == InflateState2::kSuccess), "inflateDataC's result and code disagree");
    delete st;
  }
  check(okB == okC, "inflateDataB and inflateDataC disagree");
  check(sinkB.data == sinkC.data, "inflateDataB and inflateDataC wrote different bytes");

  if (overCap) return 0;
  if (zlibOk) {
    check(okB, "zlib decodes a stream we reject");
    check(sinkB.data == expected, "output differs from zlib's");
    return 0;
  }
  if (walk.zlibOnly == ZlibOnly::kNone) {
    check(!okB, "we decode a stream zlib rejects");
  } else if (walk.outcome == Walk::kDecoded) {
    check(okB, "we reject a stream our code-set rules accept where zlib's do not");
    check(sinkB.data.size() == walk.produced, "we decoded another count of bytes than the walk");
  } else {
    check(!okB, "we decode a stream that fails after the header zlib refuses");
  }
  // Up to the first fault, ours or zlib's, both decoded the same bytes. (We
  // keep only whole windows when failing; zlib keeps what it decoded.)
  const size_t common = std::min(sinkB.data.size(), expected.size());
  check(std::equal(expected.begin(), expected.begin() + common, sinkB.data.begin()),
        "output before the fault differs from zlib's");
  return 0;
}
