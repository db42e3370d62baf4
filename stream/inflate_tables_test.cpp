// The decode-table builder: which code sets it accepts, and that every
// codeword of a complete code, short or long, finds its own symbol.
#include "stream/inflate_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "stream/inflate_test_util.h"

namespace {

using namespace inflate_tables;

struct BuildCase {
  const char* name;
  CodeKind kind;
  std::vector<uint8_t> lengths;
  BuildResult expected;
};

TEST(InflateTables, AcceptedAndRejectedCodeSets) {
  std::vector<uint8_t> lit8(257, 0);
  for (int s = 0; s < 256; ++s) lit8[s] = 8;  // 256 codes of 8 bits: full
  std::vector<uint8_t> lit8Over = lit8;
  lit8Over[256] = 8;
  const BuildCase cases[] = {
      {"single one-bit code", CodeKind::kCodeLength, {0, 1}, BuildResult::kComplete},
      {"two one-bit codes", CodeKind::kCodeLength, {1, 1}, BuildResult::kComplete},
      {"single two-bit code", CodeKind::kCodeLength, {2}, BuildResult::kIncomplete},
      {"three one-bit codes", CodeKind::kCodeLength, {1, 1, 1}, BuildResult::kOversubscribed},
      {"all zero", CodeKind::kCodeLength, {0, 0, 0}, BuildResult::kEmpty},
      {"256 codes of 8 bits", CodeKind::kLitLen, lit8, BuildResult::kComplete},
      {"257 codes of 8 bits", CodeKind::kLitLen, lit8Over, BuildResult::kOversubscribed},
      {"lengths 1 and 2", CodeKind::kDistance, {1, 2}, BuildResult::kIncomplete},
      {"one code of 15 bits", CodeKind::kDistance, {15}, BuildResult::kIncomplete},
      {"no distance codes", CodeKind::kDistance, {0}, BuildResult::kEmpty},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Entry> table(kLitLenTableSize);
    EXPECT_EQ(buildDecodeTable(c.lengths.data(), static_cast<unsigned>(c.lengths.size()), c.kind,
                               table.data()),
              c.expected);
  }
}

// A random complete code of n symbols, no code longer than 15 bits: split
// leaves of a one-leaf tree until there are n of them, half the time the
// newest one, so that long codes (and sub-tables) come up.
std::vector<uint8_t> randomCompleteLengths(unsigned n, std::mt19937& rng) {
  std::vector<uint8_t> leaves = {0};
  while (leaves.size() < n) {
    size_t i = rng() % 2 ? leaves.size() - 1 : rng() % leaves.size();
    if (leaves[i] >= 15) continue;
    leaves[i]++;
    leaves.push_back(leaves[i]);
  }
  std::shuffle(leaves.begin(), leaves.end(), rng);
  return leaves;
}

// Looks the codeword (in stream order, with noise above it) up as the
// decoder does; returns the entry and the codeword bits it took.
Entry lookUp(const std::vector<Entry>& table, unsigned rootBits, uint32_t bits, unsigned& taken) {
  Entry e = table[bits & ((1u << rootBits) - 1)];
  taken = 0;
  if (e & kSubtable) {
    taken = rootBits;
    bits >>= rootBits;
    e = table[entryValue(e) + (bits & ((1u << entryCodeBits(e)) - 1))];
  }
  taken += entryCodeBits(e);
  return e;
}

TEST(InflateTables, EveryCodewordFindsItsSymbol) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    for (CodeKind kind : {CodeKind::kLitLen, CodeKind::kDistance}) {
      const unsigned n = kind == CodeKind::kLitLen ? 286 : 30;
      const unsigned rootBits = kind == CodeKind::kLitLen ? kLitLenRootBits : kDistanceRootBits;
      std::vector<uint8_t> lengths = randomCompleteLengths(n, rng);
      ASSERT_GT(*std::max_element(lengths.begin(), lengths.end()), rootBits);  // sub-tables too
      std::vector<Entry> table(kLitLenTableSize);
      ASSERT_EQ(buildDecodeTable(lengths.data(), n, kind, table.data()), BuildResult::kComplete);
      std::vector<uint32_t> codes = inflate_test::canonicalCodes(lengths);
      for (unsigned s = 0; s < n; ++s) {
        uint32_t reversed = 0;
        for (unsigned i = 0; i < lengths[s]; ++i)
          reversed |= ((codes[s] >> i) & 1u) << (lengths[s] - 1 - i);
        uint32_t bits = reversed | (static_cast<uint32_t>(rng()) << lengths[s]);
        unsigned taken = 0;
        Entry e = lookUp(table, rootBits, bits, taken);
        ASSERT_EQ(taken, lengths[s]) << "symbol " << s;
        ASSERT_FALSE(e & kInvalid) << "symbol " << s;
        if (kind == CodeKind::kDistance) {
          ASSERT_GE(entryValue(e), 1u);  // a base distance
        } else if (s < 256) {
          ASSERT_TRUE(e & kLiteral);
          ASSERT_EQ(entryValue(e), s);
        } else if (s == 256) {
          ASSERT_TRUE(e & kEndOfBlock);
        } else {
          ASSERT_FALSE(e & (kLiteral | kEndOfBlock));
          ASSERT_GE(entryValue(e), 3u);  // a base length
        }
      }
    }
  }
}

TEST(InflateTables, FixedCode) {
  const FixedTables& t = fixedTables();
  // 'A' (65) is 0x30 + 65 in 8 bits; end of block seven 0 bits; symbol
  // 286 (11000110) and distance codes 30, 31 are invalid.
  auto rev = [](uint32_t code, unsigned n) {
    uint32_t r = 0;
    for (unsigned i = 0; i < n; ++i) r |= ((code >> i) & 1u) << (n - 1 - i);
    return r;
  };
  Entry a = t.litLen[rev(0x30 + 65, 8)];
  EXPECT_TRUE(a & kLiteral);
  EXPECT_EQ(entryValue(a), 65u);
  EXPECT_TRUE(t.litLen[0] & kEndOfBlock);
  EXPECT_TRUE(t.litLen[rev(0xC6, 8)] & kInvalid);
  EXPECT_TRUE(t.distance[rev(30, 5)] & kInvalid);
  EXPECT_TRUE(t.distance[rev(31, 5)] & kInvalid);
  EXPECT_EQ(entryValue(t.distance[rev(29, 5)]), 24577u);
}

}  // namespace
