// The encoder's block output: Huffman code lengths from the block's
// symbol frequencies (limited to 15 bits, 7 for the code-length code), the
// choice between a stored, a fixed-code and a dynamic-code block by their
// exact sizes, and the bits of each.
#include <cassert>
#include <cstring>

#include "stream/zee_deflate.h"

namespace {

using State = ZeeDeflateState;
using zee::Code;
using zee::kTables;

// ---- Huffman code lengths ------------------------------------------------------------

constexpr int kMaxElems = zee::kLitLenCodes;
constexpr int kMaxNodes = 2 * kMaxElems + 1;

// Optimal code lengths for freq[0..elems), none longer than maxBits, into
// lengths; returns the highest symbol that has a code.
//
// The tree is built the usual way, always merging the two lightest nodes
// (the shallower first when weights tie, which keeps trees flat). The
// merged nodes are kept in order of removal, so walking that list from the
// root gives every node its depth. Leaves deeper than maxBits are lifted to
// maxBits; the code then claims more than the whole code space, and each
// excess unit is paid back by moving one leaf of the deepest level that
// has room one level down, beside a lifted leaf. The lengths are finally
// dealt out again, the longest to the least frequent symbols.
//
// A code needs two symbols: a lone one (or none) is paired with a dummy of
// weight 1 so that it gets one bit, as decoders expect.
int buildLengths(const uint16_t* freqIn, int elems, int maxBits, uint8_t* lengths) {
  uint32_t weight[kMaxNodes];
  uint16_t parent[kMaxNodes];
  uint8_t depth[kMaxNodes];
  uint8_t nodeBits[kMaxNodes];
  int heap[kMaxNodes];
  const int heapSize = 2 * elems + 1;
  int heapLen = 0;
  int heapMax = heapSize;

  int maxCode = -1;
  for (int n = 0; n < elems; ++n) {
    lengths[n] = 0;
    weight[n] = freqIn[n];
    depth[n] = 0;
    if (weight[n] != 0) {
      heap[++heapLen] = n;
      maxCode = n;
    }
  }
  while (heapLen < 2) {
    const int node = maxCode < 2 ? ++maxCode : 0;
    heap[++heapLen] = node;
    weight[node] = 1;
    depth[node] = 0;
  }

  auto lighter = [&](int a, int b) {
    return weight[a] < weight[b] || (weight[a] == weight[b] && depth[a] <= depth[b]);
  };
  auto siftDown = [&](int k) {
    const int v = heap[k];
    int j = k << 1;
    while (j <= heapLen) {
      if (j < heapLen && lighter(heap[j + 1], heap[j])) ++j;
      if (lighter(v, heap[j])) break;
      heap[k] = heap[j];
      k = j;
      j <<= 1;
    }
    heap[k] = v;
  };
  for (int k = heapLen / 2; k >= 1; --k) siftDown(k);

  int node = elems;
  do {
    const int a = heap[1];
    heap[1] = heap[heapLen--];
    siftDown(1);
    const int b = heap[1];
    heap[--heapMax] = a;
    heap[--heapMax] = b;
    weight[node] = weight[a] + weight[b];
    depth[node] = static_cast<uint8_t>((depth[a] >= depth[b] ? depth[a] : depth[b]) + 1);
    parent[a] = parent[b] = static_cast<uint16_t>(node);
    heap[1] = node++;
    siftDown(1);
  } while (heapLen >= 2);
  heap[--heapMax] = heap[1];

  // Depths, from the root down. A lifted internal node counts too: a
  // subtree of L leaves hanging below maxBits lifts 2L - 2 nodes and
  // overfills the code space by L - 1 units.
  int levelCount[zee::kMaxCodeBits + 1] = {};
  int overflow = 0;
  nodeBits[heap[heapMax]] = 0;
  for (int h = heapMax + 1; h < heapSize; ++h) {
    const int n = heap[h];
    int bits = nodeBits[parent[n]] + 1;
    if (bits > maxBits) {
      bits = maxBits;
      ++overflow;
    }
    nodeBits[n] = static_cast<uint8_t>(bits);
    if (n < elems) ++levelCount[bits];
  }
  if (overflow > 0) {
    do {
      int bits = maxBits - 1;
      while (levelCount[bits] == 0) --bits;
      --levelCount[bits];
      levelCount[bits + 1] += 2;
      --levelCount[maxBits];
      overflow -= 2;
    } while (overflow > 0);
    int h = heapSize;
    for (int bits = maxBits; bits != 0; --bits) {
      for (int n = levelCount[bits]; n != 0;) {
        const int m = heap[--h];
        if (m >= elems) continue;
        nodeBits[m] = static_cast<uint8_t>(bits);
        --n;
      }
    }
  }
  for (int h = heapMax + 1; h < heapSize; ++h) {
    if (heap[h] < elems) lengths[heap[h]] = nodeBits[heap[h]];
  }
  return maxCode;
}

// Canonical codes (RFC 1951 3.2.2) for lengths[0..elems), bit-reversed.
void assignCodes(const uint8_t* lengths, int elems, Code* codes) {
  uint16_t count[zee::kMaxCodeBits + 1] = {};
  for (int n = 0; n < elems; ++n) ++count[lengths[n]];
  count[0] = 0;
  uint16_t next[zee::kMaxCodeBits + 1] = {};
  uint32_t code = 0;
  for (int bits = 1; bits <= zee::kMaxCodeBits; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = static_cast<uint16_t>(code);
  }
  for (int n = 0; n < elems; ++n) {
    const int len = lengths[n];
    codes[n] = Code{len != 0 ? zee::reverseBits(next[len]++, len) : uint16_t(0), static_cast<uint16_t>(len)};
  }
}

// The code lengths of a dynamic block, run-length coded: 16 repeats the
// previous length 3-6 times, 17 and 18 give 3-10 and 11-138 zeros. The
// literal/length and the distance lengths are coded separately.
struct LengthRuns {
  uint8_t symbol[zee::kLitLenCodes + zee::kDistCodes];
  uint8_t extra[zee::kLitLenCodes + zee::kDistCodes];
  int count = 0;
  uint16_t freq[zee::kBitLengthCodes] = {};

  void emit(int sym, int extraValue) {
    symbol[count] = static_cast<uint8_t>(sym);
    extra[count++] = static_cast<uint8_t>(extraValue);
    ++freq[sym];
  }

  void add(const uint8_t* lengths, int n) {
    int i = 0;
    while (i < n) {
      const int value = lengths[i];
      int run = 1;
      while (i + run < n && lengths[i + run] == value) ++run;
      i += run;
      if (value == 0) {
        while (run >= 11) {
          const int k = run < 138 ? run : 138;
          emit(18, k - 11);
          run -= k;
        }
        if (run >= 3) {
          emit(17, run - 3);
          run = 0;
        }
      } else {
        emit(value, 0);
        --run;
        while (run >= 3) {
          const int k = run < 6 ? run : 6;
          emit(16, k - 3);
          run -= k;
        }
      }
      while (run-- > 0) emit(value, 0);
    }
  }
};

inline void store32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace

// ---- Blocks ------------------------------------------------------------------------

void State::resetBlock() {
  std::memset(litLenFreq_, 0, sizeof litLenFreq_);
  std::memset(distFreq_, 0, sizeof distFreq_);
  litLenFreq_[zee::kEndOfBlock] = 1;
  symCount_ = 0;
}

void State::flushBlock(const unsigned char* data, uint32_t storedLength, bool last) {
  uint8_t litLenLengths[zee::kLitLenCodes];
  uint8_t distLengths[zee::kDistCodes];
  uint8_t bitLengthLengths[zee::kBitLengthCodes];
  const int maxLitLen = buildLengths(litLenFreq_, zee::kLitLenCodes, zee::kMaxCodeBits, litLenLengths);
  const int maxDist = buildLengths(distFreq_, zee::kDistCodes, zee::kMaxCodeBits, distLengths);
  LengthRuns runs;
  runs.add(litLenLengths, maxLitLen + 1);
  runs.add(distLengths, maxDist + 1);
  buildLengths(runs.freq, zee::kBitLengthCodes, zee::kMaxBitLengthBits, bitLengthLengths);
  // The code-length code's lengths go out in a fixed order; trailing zeros
  // are left off, down to the four the format requires.
  int bitLengthCodes = zee::kBitLengthCodes;
  while (bitLengthCodes > 4 && bitLengthLengths[zee::kBitLengthOrder[bitLengthCodes - 1]] == 0) {
    --bitLengthCodes;
  }

  // Exact sizes in bits, block header included.
  uint64_t dynamicBits = 3 + 5 + 5 + 4 + 3 * static_cast<uint64_t>(bitLengthCodes);
  uint64_t fixedBits = 3;
  for (int s = 0; s < zee::kBitLengthCodes; ++s) {
    dynamicBits += static_cast<uint64_t>(runs.freq[s]) * (bitLengthLengths[s] + zee::kExtraBitLengthBits[s]);
  }
  for (int s = 0; s < zee::kLitLenCodes; ++s) {
    const uint32_t f = litLenFreq_[s];
    if (f == 0) continue;
    const uint32_t extra = s > zee::kEndOfBlock ? kTables.extraLengthBits[s - zee::kEndOfBlock - 1] : 0;
    dynamicBits += static_cast<uint64_t>(f) * (litLenLengths[s] + extra);
    fixedBits += static_cast<uint64_t>(f) * (kTables.fixedLitLen[s].length + extra);
  }
  for (int s = 0; s < zee::kDistCodes; ++s) {
    const uint32_t f = distFreq_[s];
    if (f == 0) continue;
    dynamicBits += static_cast<uint64_t>(f) * (distLengths[s] + kTables.extraDistBits[s]);
    fixedBits += static_cast<uint64_t>(f) * (5u + kTables.extraDistBits[s]);
  }
  uint64_t bestBytes = (dynamicBits + 7) >> 3;
  const uint64_t fixedBytes = (fixedBits + 7) >> 3;
  if (fixedBytes <= bestBytes) bestBytes = fixedBytes;

  if (data != nullptr && storedLength <= kMaxStored && storedLength + 4 <= bestBytes) {
    sendStoredBlock(data, storedLength, last);
  } else if (fixedBytes == bestBytes) {
    putBits(2u + (last ? 1u : 0u), 3);
    sendSymbols(kTables.fixedLitLen, kTables.fixedDist);
  } else {
    Code litLenCodes[zee::kLitLenCodes];
    Code distCodes[zee::kDistCodes];
    Code bitLengthCodesOf[zee::kBitLengthCodes];
    assignCodes(litLenLengths, zee::kLitLenCodes, litLenCodes);
    assignCodes(distLengths, zee::kDistCodes, distCodes);
    assignCodes(bitLengthLengths, zee::kBitLengthCodes, bitLengthCodesOf);
    sendDynamicHeader(maxLitLen + 1, maxDist + 1, bitLengthCodes, runs.symbol, runs.extra, runs.count,
                      bitLengthCodesOf, last);
    sendSymbols(litLenCodes, distCodes);
  }
  resetBlock();
  if (last) alignToByte();
  assert(pendingOut_ + pendingCount_ <= kPendingSize);
}

void State::sendStoredBlock(const unsigned char* data, uint32_t length, bool last) {
  assert(length <= kMaxStored);
  putBits(last ? 1u : 0u, 3);
  alignToByte();
  unsigned char* p = pending_ + pendingOut_ + pendingCount_;
  p[0] = static_cast<unsigned char>(length);
  p[1] = static_cast<unsigned char>(length >> 8);
  p[2] = static_cast<unsigned char>(~length);
  p[3] = static_cast<unsigned char>(~length >> 8);
  if (length > 0) std::memcpy(p + 4, data, length);
  pendingCount_ += 4 + length;
  assert(pendingOut_ + pendingCount_ <= kPendingSize);
}

void State::sendDynamicHeader(int litLenCodes, int distCodes, int bitLengthCodes, const uint8_t* rle,
                              const uint8_t* rleExtra, int rleCount, const Code* bitLength, bool last) {
  putBits(4u + (last ? 1u : 0u), 3);
  putBits(static_cast<uint32_t>(litLenCodes - 257), 5);
  putBits(static_cast<uint32_t>(distCodes - 1), 5);
  putBits(static_cast<uint32_t>(bitLengthCodes - 4), 4);
  for (int rank = 0; rank < bitLengthCodes; ++rank) putBits(bitLength[zee::kBitLengthOrder[rank]].length, 3);
  for (int i = 0; i < rleCount; ++i) {
    const Code c = bitLength[rle[i]];
    putBits(c.bits, c.length);
    if (rle[i] >= 16) putBits(rleExtra[i], zee::kExtraBitLengthBits[rle[i]]);
  }
}

// The block's symbols and its end code. The hot loop of every level but
// 0: the bit buffer lives in registers and goes out four bytes at a time.
void State::sendSymbols(const Code* litLen, const Code* dist) {
  uint64_t bits = bitBuffer_;
  unsigned count = bitCount_;
  unsigned char* const start = pending_ + pendingOut_ + pendingCount_;
  unsigned char* out = start;
  for (uint32_t i = 0; i < symCount_; ++i) {
    const uint32_t distance = symDist_[i];
    const uint32_t lc = symLitLen_[i];
    if (distance == 0) {
      const Code c = litLen[lc];
      bits |= static_cast<uint64_t>(c.bits) << count;
      count += c.length;
    } else {
      const uint32_t code = kTables.lengthCode[lc];
      const Code c = litLen[code + zee::kLiterals + 1];
      bits |= static_cast<uint64_t>(c.bits | ((lc - kTables.baseLength[code]) << c.length)) << count;
      count += c.length + kTables.extraLengthBits[code];
      if (count >= 32) {
        store32(out, static_cast<uint32_t>(bits));
        out += 4;
        bits >>= 32;
        count -= 32;
      }
      const uint32_t d = distance - 1;
      const int dc = zee::distanceCode(d);
      const Code e = dist[dc];
      bits |= static_cast<uint64_t>(e.bits | ((d - kTables.baseDist[dc]) << e.length)) << count;
      count += e.length + kTables.extraDistBits[dc];
    }
    if (count >= 32) {
      store32(out, static_cast<uint32_t>(bits));
      out += 4;
      bits >>= 32;
      count -= 32;
    }
  }
  pendingCount_ += static_cast<uint32_t>(out - start);
  bitBuffer_ = bits;
  bitCount_ = count;
  const Code eob = litLen[zee::kEndOfBlock];
  putBits(eob.bits, eob.length);
}

void State::alignToByte() {
  unsigned char* p = pending_ + pendingOut_ + pendingCount_;
  while (bitCount_ > 0) {
    *p++ = static_cast<unsigned char>(bitBuffer_);
    ++pendingCount_;
    bitBuffer_ >>= 8;
    bitCount_ = bitCount_ > 8 ? bitCount_ - 8 : 0;
  }
  bitBuffer_ = 0;
}

int zee::buildCodeLengths(const uint16_t* freq, int elems, int maxBits, uint8_t* lengths) {
  if (freq == nullptr || lengths == nullptr || elems < 2 || elems > kMaxElems || maxBits < 1 ||
      maxBits > kMaxCodeBits || (1 << maxBits) < elems) {
    return -1;
  }
  return buildLengths(freq, elems, maxBits, lengths);
}
