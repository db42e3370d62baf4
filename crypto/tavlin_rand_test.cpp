#include "crypto/tavlin_rand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "platform/platform.h"

namespace {

using State = TavlinRand::State;
const State& state() { return TavlinRand::testState(); }

// The step before s. 214013 is odd, so the LCG can be run backwards:
// 0xB9B33155 is its inverse modulo 2^32, from python3's
// pow(214013, -1, 2**32).
uint32_t lcgPrev(uint32_t s) { return (s - 2531011u) * 0xB9B33155u; }

// The next randomInRange call must not be the one that reseeds.
void keepClearOfTheReseed() {
  if (state().calls > TavlinRand::kReseedAfter) TavlinRand::randomInRange(1, 1);
}

// Makes the next randomInRange draw the 15-bit value r: the state before
// r << 16, whose output bits 16..30 are r.
void seedForDraw(uint32_t r) {
  keepClearOfTheReseed();
  TavlinRand::seedRandom(lcgPrev(r << 16));
}

// Runs first in this file's order; skipped when something else drew first.
TEST(TavlinRand, FirstDrawSeedsFromTheTickCountEvenAfterSeedRandom) {
  if (state().seeded) GTEST_SKIP() << "the state was seeded before this test";
  TavlinRand::seedRandom(5);
  EXPECT_FALSE(state().seeded);
  EXPECT_EQ(state().lcgSeed, 5u);
  uint32_t before = platform::tickCount();
  TavlinRand::random32();
  uint32_t after = platform::tickCount();
  EXPECT_TRUE(state().seeded);
  EXPECT_GE(state().lcgSeed, before);
  EXPECT_LE(state().lcgSeed, after);
}

// Known answers of the LCG, written down once with python3 from its
// definition (state * 214013 + 2531011 modulo 2^32, output bits 16..30):
//   s = seed
//   for _ in range(10): s = (s * 214013 + 2531011) % 2**32; print(hex(s), (s >> 16) & 0x7FFF)
// From state 1 they are the first values of Microsoft's C run-time rand()
// after srand(1), as published in many places.
struct LcgRun {
  uint32_t seed;
  uint32_t firstState;
  uint32_t outputs[10];
};
const LcgRun kLcgRuns[] = {
    {0, 0x00269EC3u, {38, 7719, 21238, 2437, 8855, 11797, 8365, 32285, 10450, 30612}},
    {1, 0x0029E2C0u, {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464}},
    {0xFFFFFFFFu, 0x00235AC6u, {35, 29739, 3374, 11141, 31308, 7870, 5253, 2445, 26706, 3992}},
    {123456789u, 0xB3CBCB84u, {13259, 26974, 13551, 30354, 18709, 15861, 16906, 21981, 8603, 12911}},
};

TEST(TavlinRand, LcgKnownAnswers) {
  for (const LcgRun& run : kLcgRuns) {
    SCOPED_TRACE(run.seed);
    EXPECT_EQ(TavlinRand::lcgNext(run.seed), run.firstState);
    EXPECT_EQ(lcgPrev(run.firstState), run.seed);
    uint32_t s = run.seed;
    for (uint32_t expected : run.outputs) {
      s = TavlinRand::lcgNext(s);
      EXPECT_EQ(TavlinRand::lcgOutput(s), expected);
    }

    // The same draws through randomInRange: with a working provider the
    // seed stays the LCG state, and the range 0..32767 is the draw itself.
    TavlinRand::random32();
    keepClearOfTheReseed();
    TavlinRand::seedRandom(run.seed);
    for (uint32_t expected : run.outputs) EXPECT_EQ(TavlinRand::randomInRange(0, 32767), expected);
  }

  // The temporary names' range, 0..35: draw r gives r * 36 / 32768,
  // rounded down (python3 as above, printing ((s >> 16) & 0x7FFF) * 36 >> 15).
  keepClearOfTheReseed();
  TavlinRand::seedRandom(4242);
  for (uint32_t expected : {15u, 24u, 9u, 7u, 19u, 25u, 6u, 1u, 30u, 1u, 1u, 20u}) {
    EXPECT_EQ(TavlinRand::randomInRange(0, 35), expected);
  }
}

TEST(TavlinRand, SeedZeroThenRangeUsesDraw38) {
  TavlinRand::random32();  // at least one draw before
  keepClearOfTheReseed();
  TavlinRand::seedRandom(0);
  EXPECT_EQ(state().lcgSeed, 0u) << "with a working provider the seed stays";
  EXPECT_EQ(TavlinRand::randomInRange(0, 100), 0u);
  EXPECT_EQ(state().lcgSeed, 2531011u);
}

TEST(TavlinRand, EqualBoundsConsumeNoDraw) {
  TavlinRand::random32();
  keepClearOfTheReseed();
  uint32_t seed = state().lcgSeed;
  uint32_t calls = state().calls;
  EXPECT_EQ(TavlinRand::randomInRange(7, 7), 7u);
  EXPECT_EQ(state().lcgSeed, seed);
  EXPECT_EQ(state().calls, calls + 1);
}

// Which draw gives which value at the ends of the range and in the middle.
TEST(TavlinRand, RangeScaling) {
  struct Case {
    uint32_t a, b, draw, expected;
  } cases[] = {
      {0, 35, 0, 0},           {0, 35, 32767, 35},     {0, 35, 910, 0},
      {0, 35, 911, 1},         {0, 100, 38, 0},        {10, 20, 32767, 20},
      {0, 1, 16383, 0},        {0, 1, 16384, 1},       {0, 32767, 12345, 12345},
      {100, 99, 5, 99},  // b below a: b
      {0, 0xFFFFFFFFu, 32767, 0xFFFE0000u},
  };
  for (const Case& c : cases) {
    seedForDraw(c.draw);
    EXPECT_EQ(TavlinRand::randomInRange(c.a, c.b), c.expected)
        << c.a << ".." << c.b << " draw " << c.draw;
  }
}

TEST(TavlinRand, RangeZeroTo35ReachesAllValues) {
  TavlinRand::seedRandom(4242);
  std::set<uint32_t> seen;
  for (int k = 0; k < 5000; ++k) {
    uint32_t v = TavlinRand::randomInRange(0, 35);
    ASSERT_LE(v, 35u);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 36u);
}

// The 3001st call since a reseed still draws on; the call after it first
// replaces the LCG state by the next R250 word.
TEST(TavlinRand, ReseedsFromRandom32AfterThe3001stCall) {
  // The next R250 word follows from the last 250 drawn (see below).
  std::vector<uint32_t> x;
  for (int k = 0; k < 250; ++k) x.push_back(TavlinRand::random32());
  const uint32_t nextWord = x[0] ^ x[103];

  while (state().calls < TavlinRand::kReseedAfter + 1) {
    uint32_t seed = state().lcgSeed;
    TavlinRand::randomInRange(0, 1000);
    ASSERT_EQ(lcgPrev(state().lcgSeed), seed) << "reseeded early at " << state().calls;
  }
  EXPECT_EQ(state().calls, 3001u);
  uint32_t v = TavlinRand::randomInRange(0, 32767);
  EXPECT_EQ(state().calls, 1u);
  EXPECT_EQ(lcgPrev(state().lcgSeed), nextWord);
  EXPECT_EQ(v, (state().lcgSeed >> 16) & 0x7FFFu);
  // The reseed drew that word: the generator goes on from the one after.
  x.push_back(nextWord);
  EXPECT_EQ(TavlinRand::random32(), x[1] ^ x[104]);
}

// R250 as Kirkpatrick and Stoll define it, with the lags this library
// uses: every draw x[n] = x[n - 250] XOR x[n - 147]. Before 250 draws the
// words as filled take the place of the draws not yet made: the first draw
// is word 0 XOR word 103 (the indices start at 0 and 103), and the 147th
// on XOR a word with a draw already made. The words come from the system's
// random source, so no fixed table can be written down; the draws are held
// to the recurrence instead, through three full turns of the words.
TEST(TavlinRand, Random32FollowsTheR250Recurrence) {
  TavlinRand::seedRandom(1);
  EXPECT_EQ(state().i, 0);
  EXPECT_EQ(state().j, 103);
  const std::vector<uint32_t> w(state().words, state().words + TavlinRand::kWords);
  std::vector<uint32_t> x;
  for (int n = 0; n < 750; ++n) x.push_back(TavlinRand::random32());
  for (int n = 0; n < 750; ++n) {
    const uint32_t back250 = n >= 250 ? x[n - 250] : w[n];
    const uint32_t back147 = n >= 147 ? x[n - 147] : w[n + 103];
    ASSERT_EQ(x[n], back250 ^ back147) << "draw " << n;
  }
  EXPECT_EQ(state().i, 0);
  EXPECT_EQ(state().j, 103);
}

TEST(TavlinRand, FillSetsTheIndependenceStaircase) {
  TavlinRand::seedRandom(77);
  EXPECT_EQ(state().lcgSeed, 77u);
  for (int k = 0; k < 32; ++k) {
    EXPECT_EQ(state().words[3 + 7 * k] >> (31 - k), 1u) << k;
  }
  EXPECT_FALSE(state().busy);
}

// Without a provider the words come from the LCG reseeded from the tick
// count: running the LCG back over its 750 draws must land on a tick value
// taken during the call, and replaying from there must give every word.
// The seed is the tick count, so the expected words cannot be a fixed
// table: they are made here from the LCG's definition (the one the known
// answers above hold the library to) and the rule that fills word 249
// first, each from three draws r1, r2, r3 as (r1 | r2 << 15) << 2 | (r3 & 3).
TEST(TavlinRand, ProviderFailureFillsFromTheTickSeededLcg) {
  platform::testing::failCryptProvider(true);
  uint32_t before = platform::tickCount();
  TavlinRand::seedRandom(999);
  uint32_t after = platform::tickCount();
  unsigned char buf[8];
  bool filled = TavlinRand::fillRandomBytes(8, buf);
  platform::testing::failCryptProvider(false);
  EXPECT_FALSE(filled);

  uint32_t s = state().lcgSeed;
  for (int k = 0; k < 750; ++k) s = lcgPrev(s);
  EXPECT_GE(s, before);
  EXPECT_LE(s, after);

  std::vector<uint32_t> expected(TavlinRand::kWords);
  for (int k = TavlinRand::kWords - 1; k >= 0; --k) {
    uint32_t r[3];
    for (uint32_t& draw : r) {
      s = s * 214013u + 2531011u;
      draw = (s >> 16) & 0x7FFFu;
    }
    expected[k] = ((r[0] | r[1] << 15) << 2) | (r[2] & 3u);
  }
  for (int k = 0; k < 32; ++k) {
    uint32_t& w = expected[3 + 7 * k];
    w = (w & (0xFFFFFFFFu >> k)) | (0x80000000u >> k);
  }
  EXPECT_EQ(std::vector<uint32_t>(state().words, state().words + TavlinRand::kWords), expected);
  EXPECT_EQ(state().i, 0);
  EXPECT_EQ(state().j, 103);
}

TEST(TavlinRand, FillRandomBytes) {
  unsigned char buf[64];
  memset(buf, 0xAB, sizeof buf);
  EXPECT_FALSE(TavlinRand::fillRandomBytes(-1, buf));
  EXPECT_FALSE(TavlinRand::fillRandomBytes(8, nullptr));
  for (unsigned char b : buf) ASSERT_EQ(b, 0xAB);
  EXPECT_TRUE(TavlinRand::fillRandomBytes(0, buf));
  EXPECT_TRUE(TavlinRand::fillRandomBytes(64, buf));
  std::set<unsigned char> distinct(buf, buf + sizeof buf);
  EXPECT_GT(distinct.size(), 8u);

  platform::CryptProvider p = TavlinRand::acquireCryptProvider();
  EXPECT_NE(p, 0u);
  platform::releaseCryptProvider(p);
  platform::testing::failCryptProvider(true);
  EXPECT_EQ(TavlinRand::acquireCryptProvider(), 0u);
  EXPECT_FALSE(TavlinRand::fillRandomBytes(8, buf));
  platform::testing::failCryptProvider(false);
}

// A holder that never lets go costs one second, not a hang.
TEST(TavlinRand, BusyFlagIsTakenAfterTwentySleeps) {
  TavlinRand::random32();
  TavlinRand::testSetBusy(true);
  uint32_t before = platform::tickCount();
  TavlinRand::random32();
  uint32_t elapsed = platform::tickCount() - before;
  EXPECT_GE(elapsed, 950u);
  EXPECT_LT(elapsed, 10000u);
  EXPECT_FALSE(state().busy);
}

}  // namespace
