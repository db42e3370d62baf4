// Test helpers of the DEFLATE decoder tests: a sink that keeps what it gets,
// a writer for hand-made streams, and canonical Huffman codes to write them
// with.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "log/logger.h"
#include "stream/data_sink.h"
#include "stream/inflate_state2.h"
#include "stream/memory_data_source.h"

namespace inflate_test {

using Bytes = std::vector<unsigned char>;

// Appends everything to `data` and records the size of every write. Grants
// `space` bytes, and refuses (false) from the refuseFrom-th request on.
class VectorSink : public DataSink {
 public:
  bool putData(const void* p, uint32_t n) override {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    data.insert(data.end(), b, b + n);
    writes.push_back(n);
    numReceived_ += n;
    return true;
  }
  bool getSpaceAvailable(uint32_t& n) override {
    n = space;
    return requests++ < refuseFrom;
  }
  Bytes data;
  std::vector<uint32_t> writes;
  uint32_t space = 999999999;
  int requests = 0;
  int refuseFrom = 1 << 30;
};

struct Result {
  bool ok = false;
  int code = 0;  // inflateDataC only
  uint32_t overrun = 0;
  Bytes out;
  std::vector<uint32_t> writes;
};

inline Result inflateB(const Bytes& in) {
  auto st = std::make_unique<InflateState2>();
  VectorSink sink;
  st->setSink(&sink);
  LogNull log;
  Result r;
  r.ok = st->inflateDataB(in.data(), static_cast<uint32_t>(in.size()), log, false);
  r.out = std::move(sink.data);
  r.writes = std::move(sink.writes);
  return r;
}

inline Result inflateC(const Bytes& in) {
  auto st = std::make_unique<InflateState2>();
  VectorSink sink;
  st->setSink(&sink);
  MemoryDataSource source;
  source.setData(in.data(), static_cast<uint32_t>(in.size()), false);
  // One input buffer for all calls: allocating 4 MB per call would make
  // the sanitizer builds spend their time in the allocator.
  static std::vector<unsigned char> buffer(InflateState2::kInputBufferSize);
  LogNull log;
  Result r;
  int marker = 0;
  r.ok =
      st->inflateDataC(&source, buffer.data(), nullptr, 0, r.code, marker, r.overrun, log, false);
  r.out = std::move(sink.data);
  r.writes = std::move(sink.writes);
  return r;
}

// Bits least significant first, as DEFLATE packs them.
class BitWriter {
 public:
  void bits(uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) bit((value >> i) & 1u);
  }
  // A Huffman codeword: most significant bit first.
  void code(uint32_t codeword, unsigned length) {
    for (unsigned i = length; i-- > 0;) bit((codeword >> i) & 1u);
  }
  void alignToByte() {
    while (used_ != 0) bit(0);
  }
  void byte(unsigned char b) { bits(b, 8); }
  Bytes finish() {
    alignToByte();
    return out_;
  }

 private:
  void bit(uint32_t b) {
    if (used_ == 0) out_.push_back(0);
    out_.back() |= static_cast<unsigned char>(b << used_);
    used_ = (used_ + 1) & 7;
  }
  Bytes out_;
  unsigned used_ = 0;
};

// Canonical codewords (RFC 1951 3.2.2) for the given lengths.
inline std::vector<uint32_t> canonicalCodes(const std::vector<uint8_t>& lengths) {
  unsigned count[16] = {0};
  for (uint8_t l : lengths) count[l]++;
  count[0] = 0;
  uint32_t next[16] = {0};
  uint32_t code = 0;
  for (unsigned len = 1; len < 16; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  std::vector<uint32_t> codes(lengths.size(), 0);
  for (size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
  }
  return codes;
}

// The fixed code (RFC 1951 3.2.6).
inline void fixedSymbol(BitWriter& w, unsigned sym) {
  if (sym < 144) {
    w.code(0x30 + sym, 8);
  } else if (sym < 256) {
    w.code(0x190 + sym - 144, 9);
  } else if (sym < 280) {
    w.code(sym - 256, 7);
  } else {
    w.code(0xC0 + sym - 280, 8);
  }
}

// Length and distance symbols with their extra bits (RFC 1951 3.2.5).
struct SymbolExtra {
  unsigned sym, extraBits, extra;
};
inline SymbolExtra lengthSymbol(unsigned length) {
  static const unsigned base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const unsigned extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  unsigned i = 28;
  while (base[i] > length) --i;
  return {257 + i, extra[i], length - base[i]};
}
inline SymbolExtra distanceSymbol(unsigned distance) {
  unsigned i = 29;
  static const unsigned base[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  while (base[i] > distance) --i;
  return {i, i < 4 ? 0 : i / 2 - 1, distance - base[i]};
}

// A fixed-code match.
inline void fixedMatch(BitWriter& w, unsigned length, unsigned distance) {
  SymbolExtra l = lengthSymbol(length);
  fixedSymbol(w, l.sym);
  w.bits(l.extra, l.extraBits);
  SymbolExtra d = distanceSymbol(distance);
  w.code(d.sym, 5);
  w.bits(d.extra, d.extraBits);
}

// A dynamic block. The code lengths go out through a complete code-length
// code (symbols 0..12 of 4 bits, 13..18 of 5 bits), one symbol per length,
// unless lengthSymbols is set: then exactly those (symbol, extra) pairs are
// written.
struct DynamicBlock {
  std::vector<uint8_t> litLen;  // 257..288 lengths
  std::vector<uint8_t> dist;    // 1..32 lengths
  std::vector<std::pair<unsigned, unsigned>> lengthSymbols;
  std::vector<uint8_t> precode;  // 19 lengths in symbol order; empty: the one above
  std::vector<uint32_t> litCodes, distCodes;

  void writeHeader(BitWriter& w, bool final) {
    w.bits(final ? 1 : 0, 1);
    w.bits(2, 2);
    w.bits(static_cast<uint32_t>(litLen.size() - 257), 5);
    w.bits(static_cast<uint32_t>(dist.size() - 1), 5);
    w.bits(15, 4);  // all 19 code-length code lengths
    std::vector<uint8_t> pre = precode;
    if (pre.empty()) {
      pre.assign(19, 4);
      for (int s = 13; s < 19; ++s) pre[s] = 5;
    }
    static const uint8_t order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
    for (uint8_t sym : order) w.bits(pre[sym], 3);
    std::vector<uint32_t> preCodes = canonicalCodes(pre);
    if (lengthSymbols.empty()) {
      for (uint8_t l : litLen) w.code(preCodes[l], pre[l]);
      for (uint8_t l : dist) w.code(preCodes[l], pre[l]);
    } else {
      static const unsigned extraBits[3] = {2, 3, 7};
      for (auto& p : lengthSymbols) {
        w.code(preCodes[p.first], pre[p.first]);
        if (p.first >= 16) w.bits(p.second, extraBits[p.first - 16]);
      }
    }
    litCodes = canonicalCodes(litLen);
    distCodes = canonicalCodes(dist);
  }
  void lit(BitWriter& w, unsigned sym) { w.code(litCodes[sym], litLen[sym]); }
  void match(BitWriter& w, unsigned length, unsigned distance) {
    SymbolExtra l = lengthSymbol(length);
    lit(w, l.sym);
    w.bits(l.extra, l.extraBits);
    SymbolExtra d = distanceSymbol(distance);
    w.code(distCodes[d.sym], dist[d.sym]);
    w.bits(d.extra, d.extraBits);
  }
};

}  // namespace inflate_test
