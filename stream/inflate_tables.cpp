// Canonical Huffman codes to lookup tables.
//
// Codes are assigned in order of length, then symbol (RFC 1951 3.2.2). A
// code no longer than rootBits fills every first-level slot whose low bits
// are its bit-reversed codeword. Longer codes that share their first
// rootBits bits go into one sub-table, sized (as zlib sizes them) to the
// smallest width that the remaining codes fill, or to the longest code when
// they never do.
#include "stream/inflate_tables.h"

#include <cstring>

namespace inflate_tables {

namespace {

// RFC 1951 3.2.5.
const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

Entry makeEntry(unsigned value, unsigned flags, unsigned codeBits, unsigned extraBits) {
  return (Entry{value} << 16) | flags | (codeBits << 8) | (codeBits + extraBits);
}

// The entry of symbol sym whose codeword takes codeBits bits at this level.
Entry symbolEntry(CodeKind kind, unsigned sym, unsigned codeBits) {
  switch (kind) {
    case CodeKind::kCodeLength:
      return makeEntry(sym, 0, codeBits, 0);
    case CodeKind::kLitLen:
      if (sym < 256) return makeEntry(sym, kLiteral, codeBits, 0);
      if (sym == 256) return makeEntry(0, kEndOfBlock, codeBits, 0);
      if (sym <= 285)
        return makeEntry(kLengthBase[sym - 257], 0, codeBits, kLengthExtra[sym - 257]);
      return makeEntry(0, kInvalid, codeBits, 0);
    case CodeKind::kDistance:
      if (sym < 30) return makeEntry(kDistanceBase[sym], 0, codeBits, kDistanceExtra[sym]);
      return makeEntry(0, kInvalid, codeBits, 0);
  }
  return makeEntry(0, kInvalid, codeBits, 0);
}

// The low n bits of code (n <= 15) in reverse order, by bytes.
struct ByteReversal {
  uint8_t of[256];
  ByteReversal() {
    for (unsigned b = 0; b < 256; ++b) {
      unsigned r = 0;
      for (unsigned i = 0; i < 8; ++i) r |= ((b >> i) & 1u) << (7 - i);
      of[b] = static_cast<uint8_t>(r);
    }
  }
};
const ByteReversal kByteReversal;

unsigned reverseBits(unsigned code, unsigned n) {
  unsigned r16 = (unsigned{kByteReversal.of[code & 0xFF]} << 8) | kByteReversal.of[(code >> 8) & 0xFF];
  return r16 >> (16 - n);
}

void fillInvalid(Entry* t, size_t n, unsigned bits) {
  Entry e = makeEntry(0, kInvalid, bits, 0);
  for (size_t i = 0; i < n; ++i) t[i] = e;
}

}  // namespace

BuildResult buildDecodeTable(const uint8_t* lengths, unsigned n, CodeKind kind, Entry* table) {
  unsigned rootBits;
  size_t capacity;
  switch (kind) {
    case CodeKind::kCodeLength:
      rootBits = kCodeLengthRootBits;
      capacity = kCodeLengthTableSize;
      break;
    case CodeKind::kLitLen:
      rootBits = kLitLenRootBits;
      capacity = kLitLenTableSize;
      break;
    default:
      rootBits = kDistanceRootBits;
      capacity = kDistanceTableSize;
      break;
  }
  const unsigned rootSize = 1u << rootBits;

  unsigned count[kMaxCodeBits + 1] = {0};
  for (unsigned s = 0; s < n; ++s) count[lengths[s]]++;
  count[0] = 0;
  unsigned maxLen = 0;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    if (count[len] != 0) maxLen = len;
  }
  // Kraft: codes still free at each length, from the shortest.
  int left = 1;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    left = 2 * left - static_cast<int>(count[len]);
    if (left < 0) {
      fillInvalid(table, rootSize, rootBits);
      return BuildResult::kOversubscribed;
    }
  }
  // A code with none left fills every slot of every level by itself; any
  // other leaves slots that must read as invalid.
  const bool full = left == 0;
  if (!full) fillInvalid(table, rootSize, rootBits);
  if (maxLen == 0) return BuildResult::kEmpty;
  BuildResult result =
      (left > 0 && maxLen != 1) ? BuildResult::kIncomplete : BuildResult::kComplete;

  // Symbols sorted by length, then value; and the first codeword of each
  // length.
  uint16_t sorted[kMaxLitLenSymbols];
  unsigned offset[kMaxCodeBits + 2];
  unsigned nextCode[kMaxCodeBits + 1];
  offset[0] = 0;
  offset[1] = 0;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) offset[len + 1] = offset[len] + count[len];
  unsigned code = 0;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    nextCode[len] = code;
    code = (code + count[len]) << 1;
  }
  unsigned fill[kMaxCodeBits + 2];
  std::memcpy(fill, offset, sizeof offset);
  for (unsigned s = 0; s < n; ++s) {
    if (lengths[s] != 0) sorted[fill[lengths[s]]++] = static_cast<uint16_t>(s);
  }
  const unsigned used = offset[kMaxCodeBits + 1];

  unsigned remaining[kMaxCodeBits + 1];
  std::memcpy(remaining, count, sizeof count);
  size_t nextFree = rootSize;
  unsigned currentPrefix = ~0u;
  size_t subStart = 0;
  unsigned subBits = 0;
  for (unsigned i = 0; i < used; ++i) {
    unsigned sym = sorted[i];
    unsigned len = lengths[sym];
    unsigned reversed = reverseBits(nextCode[len]++, len);
    if (len <= rootBits) {
      Entry e = symbolEntry(kind, sym, len);
      for (unsigned slot = reversed; slot < rootSize; slot += 1u << len) table[slot] = e;
    } else {
      unsigned prefix = reversed & (rootSize - 1);
      if (prefix != currentPrefix) {
        // A new sub-table: as wide as the codes from here on fill it.
        subBits = len - rootBits;
        int room = 1 << subBits;
        for (unsigned l = len;; ++l) {
          room -= static_cast<int>(remaining[l]);
          if (room <= 0 || l == maxLen) break;
          ++subBits;
          room <<= 1;
        }
        subStart = nextFree;
        nextFree += size_t{1} << subBits;
        if (nextFree > capacity) return BuildResult::kTableOverflow;
        if (!full) fillInvalid(table + subStart, size_t{1} << subBits, subBits);
        table[prefix] = (Entry(subStart) << 16) | kSubtable | (subBits << 8) | rootBits;
        currentPrefix = prefix;
      }
      unsigned subLen = len - rootBits;
      Entry e = symbolEntry(kind, sym, subLen);
      for (unsigned slot = reversed >> rootBits; slot < (1u << subBits); slot += 1u << subLen) {
        table[subStart + slot] = e;
      }
    }
    remaining[len]--;
  }
  return result;
}

const FixedTables& fixedTables() {
  // Built on first use; the program has one thread.
  static const FixedTables* tables = [] {
    static FixedTables t;
    uint8_t lengths[kMaxLitLenSymbols];
    for (unsigned s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    Entry lit[kLitLenTableSize];
    buildDecodeTable(lengths, 288, CodeKind::kLitLen, lit);
    std::memcpy(t.litLen, lit, sizeof t.litLen);
    uint8_t distLengths[30];
    std::memset(distLengths, 5, sizeof distLengths);
    Entry dist[kDistanceTableSize];
    buildDecodeTable(distLengths, 30, CodeKind::kDistance, dist);
    std::memcpy(t.distance, dist, sizeof t.distance);
    return &t;
  }();
  return *tables;
}

}  // namespace inflate_tables
