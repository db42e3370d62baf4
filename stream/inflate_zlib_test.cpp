// The DEFLATE decoder against zlib: streams made by zlib's deflate at every
// level, strategy and window size decode to the original bytes through both
// entry points, and every cut-short stream fails. Native builds only (zlib
// is a test dependency).
#ifdef TAVLIN_TEST_ORACLES

#include <gtest/gtest.h>
#include <zlib.h>

#include "stream/inflate_test_util.h"

namespace {

using namespace inflate_test;

Bytes deflateRaw(const Bytes& in, int level, int strategy, int windowBits = 15) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -windowBits, 8, strategy), Z_OK);
  Bytes out(deflateBound(&z, static_cast<uLong>(in.size())) + 16);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Text-like bytes with repeats near and far, some noise, and runs.
Bytes sample(size_t n, uint32_t seed) {
  static const char* words[] = {"inflate ", "window ",  "the ",      "of ",      "DEFLATE ",
                                "stream\n", "literal ", "distance ", "Huffman ", "0123456789 "};
  Bytes b;
  b.reserve(n);
  while (b.size() < n) {
    seed = seed * 1103515245u + 12345u;
    unsigned pick = (seed >> 16) % 16;
    if (pick < 10) {
      for (const char* p = words[pick]; *p && b.size() < n; ++p)
        b.push_back(static_cast<unsigned char>(*p));
    } else if (pick < 13) {
      b.push_back(static_cast<unsigned char>(seed >> 8));
    } else if (pick < 14) {
      size_t run = (seed >> 4) % 300;
      for (size_t i = 0; i < run && b.size() < n; ++i) b.push_back('=');
    } else if (b.size() > 40000) {
      size_t from = b.size() - 1 - (seed >> 3) % 32000;
      for (size_t i = 0; i < 64 && b.size() < n; ++i) b.push_back(b[from + i]);
    }
  }
  return b;
}

void expectDecodes(const Bytes& stream, const Bytes& original) {
  Result b = inflateB(stream);
  ASSERT_TRUE(b.ok);
  ASSERT_TRUE(b.out == original);
  Result c = inflateC(stream);
  ASSERT_TRUE(c.ok);
  ASSERT_EQ(c.code, InflateState2::kSuccess);
  ASSERT_TRUE(c.out == original);
  for (size_t i = 0; i + 1 < b.writes.size(); ++i) ASSERT_EQ(b.writes[i], 32768u);
}

TEST(InflateZlib, EveryLevelAndStrategy) {
  const Bytes data = sample(300000, 1);
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (int strategy : strategies) {
    for (int level = 0; level <= 9; ++level) {
      SCOPED_TRACE(testing::Message() << "strategy " << strategy << " level " << level);
      expectDecodes(deflateRaw(data, level, strategy), data);
    }
  }
}

TEST(InflateZlib, EveryWindowSize) {
  const Bytes data = sample(200000, 2);
  for (int bits = 9; bits <= 15; ++bits) {
    SCOPED_TRACE(bits);
    expectDecodes(deflateRaw(data, 9, Z_DEFAULT_STRATEGY, bits), data);
  }
}

TEST(InflateZlib, Sizes) {
  const Bytes big = sample(3 * 1024 * 1024, 3);
  for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{100}, size_t{32767}, size_t{32768},
                   size_t{32769}, size_t{65536}, size_t{98304 + 5}, size_t{1000000}, big.size()}) {
    SCOPED_TRACE(n);
    Bytes data(big.begin(), big.begin() + static_cast<ptrdiff_t>(n));
    expectDecodes(deflateRaw(data, 6, Z_DEFAULT_STRATEGY), data);
  }
}

TEST(InflateZlib, StreamsLongerThanTheInputBuffer) {
  // Over 4,000,000 compressed bytes, so inflateDataC refills while inside
  // blocks: dynamic (a skewed alphabet), fixed and stored.
  Bytes data(9 * 1024 * 1024);
  uint32_t seed = 7;
  for (auto& c : data) {
    seed = seed * 1103515245u + 12345u;
    unsigned r = seed >> 24;
    c = static_cast<unsigned char>(r < 128 ? 'a' + r % 4 : r < 224 ? 'e' + r % 12 : r);
  }
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
    Bytes stream = deflateRaw(data, 1, strategy);
    ASSERT_GT(stream.size(), 4000000u);
    Bytes tail = {1, 2, 3, 4, 5, 6, 7};
    Bytes withTail = stream;
    withTail.insert(withTail.end(), tail.begin(), tail.end());
    Result c = inflateC(withTail);
    ASSERT_TRUE(c.ok) << c.code;
    EXPECT_TRUE(c.out == data);
    EXPECT_GE(c.overrun, tail.size());
    EXPECT_LE(c.overrun, tail.size() + 2);
  }
  Bytes stored(data.begin(), data.begin() + 4500000);
  Bytes stream = deflateRaw(stored, 0, Z_DEFAULT_STRATEGY);
  Result c = inflateC(stream);
  ASSERT_TRUE(c.ok) << c.code;
  EXPECT_TRUE(c.out == stored);
}

TEST(InflateZlib, EveryTruncationFails) {
  const Bytes data = sample(3000, 4);
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
    for (int level : {0, 6}) {
      Bytes stream = deflateRaw(data, level, strategy);
      for (size_t n = 1; n < stream.size(); ++n) {
        Bytes prefix(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(n));
        Result b = inflateB(prefix);
        ASSERT_FALSE(b.ok) << n;
        Result c = inflateC(prefix);
        ASSERT_FALSE(c.ok) << n;
      }
    }
  }
}

}  // namespace

#endif  // TAVLIN_TEST_ORACLES
