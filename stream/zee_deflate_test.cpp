// The DEFLATE encoder: every level's output decodes to its input (with
// this library's decoder everywhere and with zlib natively), its sizes
// track zlib's (natively), feeding and draining it in odd pieces changes nothing that
// matters, and the step refuses what it should.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stream/zee_deflate.h"
#include "stream/zee_test_support.h"

namespace {

using zeetest::Bytes;
using zeetest::expectDecodes;

struct Input {
  const char* name;
  Bytes data;
};

const std::vector<Input>& inputs() {
  static const std::vector<Input> all = [] {
    std::vector<Input> v;
    v.push_back({"empty", {}});
    v.push_back({"one byte", {0x41}});
    v.push_back({"two bytes", {0x00, 0xFF}});
    Bytes runs;
    for (int i = 0; i < 40; ++i) runs.insert(runs.end(), 300 + 977 * i % 5000, static_cast<unsigned char>("ab\0z"[i % 4]));
    v.push_back({"long runs", runs});
    v.push_back({"64 KiB of zeros", Bytes(65536, 0)});
    v.push_back({"random", zeetest::randomBytes(200000, 1)});
    v.push_back({"skewed", zeetest::skewedBytes(150000, 2)});
    v.push_back({"text", zeetest::wordsText(300000, 3)});
    v.push_back({"mixed", zeetest::mixedData(1500000, 4)});
    return v;
  }();
  return all;
}


// Same algorithm, same parameters: besides decoding, the sizes follow
// zlib's closely at every level (they could differ only where the two see
// different stale bytes beyond the end of the input).
TEST(ZeeDeflate, EveryLevelRoundTripsAndTracksZlib) {
  for (const Input& in : inputs()) {
    for (int level = 0; level <= 9; ++level) {
      const std::string what = std::string(in.name) + " at level " + std::to_string(level);
      const Bytes c = zeetest::compress(in.data, level);
      expectDecodes(c, in.data, what);
#if TAVLIN_TEST_ORACLES
      const double theirs = static_cast<double>(zeetest::deflateZlib(in.data, level).size());
      EXPECT_NEAR(static_cast<double>(c.size()), theirs, theirs * 0.002 + 8) << what;
#endif
    }
  }
}

// Input in awkward pieces and output a few bytes at a time: the encoder
// stops and resumes mid-block, mid-match and mid-flush.
TEST(ZeeDeflate, OddPiecesRoundTrip) {
  const Bytes data = zeetest::mixedData(200000, 5);
  struct Case {
    int level;
    size_t inPiece;
    size_t outPiece;
  };
  const Case cases[] = {
      {0, 1, 7}, {0, 65537, 13}, {1, 7, 1}, {3, 4093, 100}, {6, 1, 64}, {6, 65535, 5}, {9, 333, 25000},
  };
  for (const Case& c : cases) {
    const std::string what = "level " + std::to_string(c.level) + ", pieces " + std::to_string(c.inPiece) +
                             " in / " + std::to_string(c.outPiece) + " out";
    const Bytes out = zeetest::compress(data, c.level, c.inPiece, c.outPiece);
    expectDecodes(out, data, what);
    // The pieces do not change the coding choices, so hardly the size.
    const Bytes whole = zeetest::compress(data, c.level);
    EXPECT_NEAR(static_cast<double>(out.size()), static_cast<double>(whole.size()), whole.size() * 0.001) << what;
  }
}

// Level 0 sends stored blocks of 65,535 bytes and one last block with the
// rest: 5 bytes of header each, however the input arrives.
TEST(ZeeDeflate, LevelZeroSizeIsExact) {
  const size_t sizes[] = {0, 1, 65534, 65535, 65536, 131070, 200000};
  for (size_t n : sizes) {
    const Bytes data = zeetest::randomBytes(n, n);
    const size_t blocks = n == 0 ? 1 : (n + 65534) / 65535;
    EXPECT_EQ(zeetest::compress(data, 0).size(), n + 5 * blocks) << n;
    EXPECT_EQ(zeetest::compress(data, 0, 1000, 17).size(), n + 5 * blocks) << n;
#if TAVLIN_TEST_ORACLES
    EXPECT_EQ(zeetest::deflateZlib(data, 0).size(), n + 5 * blocks) << n;
#endif
  }
}

TEST(ZeeDeflate, EmptyInputIsOneEmptyBlock) {
  // Level 0: an empty stored block; otherwise an empty fixed-code block.
  EXPECT_EQ(zeetest::compress({}, 0), (Bytes{0x01, 0x00, 0x00, 0xFF, 0xFF}));
  for (int level = 1; level <= 9; ++level) EXPECT_EQ(zeetest::compress({}, level), (Bytes{0x03, 0x00})) << level;
}

TEST(ZeeDeflate, HigherLevelsCompressBetter) {
  const Bytes data = zeetest::mixedData(600000, 6);
  const size_t stored = zeetest::compress(data, 0).size();
  const size_t fast = zeetest::compress(data, 1).size();
  const size_t normal = zeetest::compress(data, 6).size();
  const size_t best = zeetest::compress(data, 9).size();
  EXPECT_LT(fast, stored);
  EXPECT_LT(normal, fast);
  EXPECT_LE(best, normal);
  // Highly repetitive data shrinks to almost nothing.
  EXPECT_LT(zeetest::compress(Bytes(1000000, 'x'), 6).size(), 1200u);
}

TEST(ZeeDeflate, LevelsOutOfRangeAreSix) {
  const Bytes data = zeetest::wordsText(100000, 7);
  const Bytes six = zeetest::compress(data, 6);
  EXPECT_EQ(zeetest::compress(data, 12), six);
  EXPECT_EQ(zeetest::compress(data, -1), six);
  EXPECT_NE(zeetest::compress(data, 1), six);

  ZeeStream z(1, false);
  EXPECT_TRUE(z.setLevel(12));
  EXPECT_EQ(z.level(), 6);
  // Once input is taken the level stays.
  unsigned char out[64];
  z.nextIn = data.data();
  z.availIn = 1000;
  z.nextOut = out;
  z.availOut = sizeof out;
  bool finished = false;
  ASSERT_TRUE(z.deflateStep(false, finished));
  EXPECT_FALSE(z.setLevel(9));
  EXPECT_EQ(z.level(), 6);
}

TEST(ZeeDeflate, StepRefusesWhatItShould) {
  const Bytes data = zeetest::wordsText(5000, 8);
  unsigned char out[16];
  bool finished = true;

  {
    ZeeStream z(6, false);
    z.nextIn = data.data();
    z.availIn = static_cast<uint32_t>(data.size());
    EXPECT_FALSE(z.deflateStep(false, finished)) << "no output pointer";
    EXPECT_FALSE(finished);
    z.nextOut = out;
    z.availOut = 0;
    EXPECT_FALSE(z.deflateStep(false, finished)) << "no output space";
    z.availOut = sizeof out;
    z.nextIn = nullptr;
    EXPECT_FALSE(z.deflateStep(false, finished)) << "input count without a pointer";
    z.availIn = 0;
    EXPECT_FALSE(z.deflateStep(false, finished)) << "nothing to do";
    EXPECT_EQ(z.totalIn(), 0u);
    EXPECT_EQ(z.totalOut(), 0u);
    EXPECT_EQ(z.status(), ZeeStream::kStatusBusy);
  }
  {
    // Finishing with the output 16 bytes at a time.
    ZeeStream z(6, false);
    z.nextIn = data.data();
    z.availIn = static_cast<uint32_t>(data.size());
    z.nextOut = out;
    z.availOut = sizeof out;
    ASSERT_TRUE(z.deflateStep(true, finished));
    ASSERT_FALSE(finished);
    EXPECT_EQ(z.status(), ZeeStream::kStatusFinishing);
    z.nextOut = out;
    z.availOut = sizeof out;
    EXPECT_FALSE(z.deflateStep(false, finished)) << "finishing without finish";
    const unsigned char more = 'x';
    z.nextIn = &more;
    z.availIn = 1;
    EXPECT_FALSE(z.deflateStep(true, finished)) << "input after finishing started";
    z.availIn = 0;
    int steps = 0;
    while (!finished && steps++ < 10000) {
      z.nextOut = out;
      z.availOut = sizeof out;
      ASSERT_TRUE(z.deflateStep(true, finished));
    }
    EXPECT_TRUE(finished);
    // A finished stream stays finished.
    z.nextOut = out;
    z.availOut = sizeof out;
    EXPECT_TRUE(z.deflateStep(true, finished));
    EXPECT_TRUE(finished);
    EXPECT_EQ(z.availOut, sizeof out);
  }
}

TEST(ZeeDeflate, KeepsTheAdler32OnRequest) {
  const std::string wiki = "Wikipedia";
  const Bytes w(wiki.begin(), wiki.end());
  uint32_t adler = 0;
  zeetest::compress(w, 6, 0, 1 << 20, true, &adler);
  EXPECT_EQ(adler, 0x11E60398u);  // RFC 1950's checksum of "Wikipedia"
  EXPECT_EQ(zeeAdler32(1, nullptr, 0), 1u);

  // Long enough that the sums must be reduced, in pieces and at level 0.
  const Bytes data(100000, 0xFF);
  uint32_t whole = 0, pieces = 0, stored = 0;
  zeetest::compress(data, 6, 0, 1 << 20, true, &whole);
  zeetest::compress(data, 6, 777, 1 << 20, true, &pieces);
  zeetest::compress(data, 0, 0, 1 << 20, true, &stored);
  EXPECT_EQ(whole, zeeAdler32(1, data.data(), data.size()));
  EXPECT_EQ(pieces, whole);
  EXPECT_EQ(stored, whole);
#if TAVLIN_TEST_ORACLES
  EXPECT_EQ(whole, static_cast<uint32_t>(adler32(1, data.data(), static_cast<uInt>(data.size()))));
#endif
  // Without the request it stays at its start.
  ZeeStream z(6, false);
  EXPECT_EQ(z.adler(), 1u);
}

// Weights that grow like Fibonacci numbers make an unlimited Huffman code
// one bit deeper per symbol; the limit must still give a complete prefix
// code (Kraft sum exactly 1) with no code longer than allowed.
TEST(ZeeDeflate, CodeLengthsStayWithinTheLimit) {
  struct Case {
    int elems;
    int maxBits;
    int fibonacci;  // symbols with Fibonacci weights, the rest weight 0 or 1
  };
  const Case cases[] = {{286, 15, 23}, {30, 15, 23}, {19, 7, 19}, {286, 15, 2}, {30, 15, 1}, {30, 15, 0}};
  for (const Case& c : cases) {
    std::vector<uint16_t> freq(c.elems, 0);
    uint32_t a = 1, b = 1;
    for (int i = 0; i < c.fibonacci; ++i) {
      freq[(i * 7) % c.elems] = static_cast<uint16_t>(a);
      const uint32_t next = a + b;
      a = b;
      b = next;
    }
    if (c.fibonacci > 2) freq[c.elems - 1] = 1;
    std::vector<uint8_t> lengths(c.elems, 99);
    const int maxCode = zee::buildCodeLengths(freq.data(), c.elems, c.maxBits, lengths.data());
    ASSERT_GE(maxCode, 1);
    uint64_t kraft = 0;  // in units of 2^-maxBits
    int used = 0;
    for (int n = 0; n < c.elems; ++n) {
      EXPECT_LE(lengths[n], c.maxBits);
      if (freq[n] != 0) {
        EXPECT_GT(lengths[n], 0) << n;
      }
      if (lengths[n] != 0) {
        kraft += 1ull << (c.maxBits - lengths[n]);
        ++used;
        EXPECT_LE(n, maxCode);
      }
    }
    EXPECT_GE(used, 2) << "a code has at least two symbols";
    EXPECT_EQ(kraft, 1ull << c.maxBits) << "elems " << c.elems << ", fibonacci " << c.fibonacci;
  }
  uint16_t freq[4] = {1, 2, 3, 4};
  uint8_t lengths[4];
  EXPECT_EQ(zee::buildCodeLengths(freq, 4, 1, lengths), -1);  // 4 symbols do not fit in 1 bit
}

}  // namespace
