// The DEFLATE decoder against zlib: streams made by zlib's deflate at every
// level, strategy and window size decode to the original bytes through both
// entry points, and every cut-short stream fails. Native builds only (zlib
// is a test dependency).
#ifdef TAVLIN_TEST_ORACLES

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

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

// zlib's verdict on a raw stream: whether it reaches the end of the last
// block, and what it decodes before stopping.
struct ZlibResult {
  bool ok = false;
  Bytes out;
};

ZlibResult zlibInflate(const Bytes& in) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  ZlibResult r;
  r.out.resize(1 << 20);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = r.out.data();
  z.avail_out = static_cast<uInt>(r.out.size());
  r.ok = inflate(&z, Z_FINISH) == Z_STREAM_END;
  r.out.resize(z.total_out);
  inflateEnd(&z);
  return r;
}

// Both entry points agree with zlib: same bytes on success, failure where
// zlib fails (and then no more than zlib decoded, in whole windows).
void expectAsZlib(const Bytes& stream) {
  ZlibResult z = zlibInflate(stream);
  for (const Result& r : {inflateB(stream), inflateC(stream)}) {
    ASSERT_EQ(r.ok, z.ok);
    if (z.ok) {
      ASSERT_TRUE(r.out == z.out);
    } else {
      ASSERT_LE(r.out.size(), z.out.size());
      ASSERT_EQ(r.out.size() % 32768, 0u);
      ASSERT_TRUE(std::equal(r.out.begin(), r.out.end(), z.out.begin()));
    }
  }
}

void fixedHeader(BitWriter& w, bool final) {
  w.bits(final ? 1 : 0, 1);
  w.bits(1, 2);
}

void storedHeaderAndData(BitWriter& w, const Bytes& data) {
  w.bits(0, 1);
  w.bits(0, 2);
  w.alignToByte();
  uint32_t n = static_cast<uint32_t>(data.size());
  w.bits(n, 16);
  w.bits(~n & 0xFFFF, 16);
  for (unsigned char c : data) w.byte(c);
}

TEST(InflateZlib, OverlappingCopiesAtShortDistances) {
  // Every distance from 1 to 17 with lengths around the word and copy-block
  // sizes, from output positions of every alignment; the stream crosses
  // window edges and slides too.
  BitWriter w;
  fixedHeader(w, true);
  unsigned produced = 0;
  for (int round = 0; round < 5; ++round) {
    for (unsigned d = 1; d <= 17; ++d) {
      for (unsigned len : {3u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 23u, 24u, 25u, 31u, 32u, 33u, 39u,
                           40u, 41u, 56u, 57u, 100u, 255u, 257u, 258u}) {
        for (unsigned i = 0; i < d; ++i) fixedSymbol(w, 'a' + (i * 7 + len + round) % 26);
        fixedMatch(w, len, d);
        produced += d + len;
      }
    }
  }
  ASSERT_GT(produced, 3 * 32768u);
  fixedSymbol(w, 256);
  expectAsZlib(w.finish());
}

TEST(InflateZlib, MatchesEndingAtWindowAndInputBounds) {
  // A stored block fills the window up to a little before its end; a fixed
  // block then ends a 258-byte match k bytes before or after the window's
  // flush point, followed by t literals: together they move the match's
  // end across the flush point and the last symbols across the point
  // where decoding leaves the fast loop (some 32 input bytes before the
  // end). Every such stream also fails when cut anywhere in its last 40
  // bytes.
  Bytes history(32768 - 258 - 40);
  uint32_t seed = 5;
  for (auto& c : history) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<unsigned char>(seed >> 24);
  }
  for (unsigned k = 0; k <= 80; k += 3) {
    for (unsigned t : {0u, 1u, 2u, 3u, 5u, 8u, 13u, 21u, 29u, 30u, 31u, 32u, 33u, 34u, 40u}) {
      SCOPED_TRACE(testing::Message() << "k " << k << " t " << t);
      BitWriter w;
      storedHeaderAndData(w, history);
      fixedHeader(w, true);
      for (unsigned i = 0; i < k; ++i) fixedSymbol(w, 'A' + i % 26);
      fixedMatch(w, 258, 1000 + k);
      for (unsigned i = 0; i < t; ++i) fixedSymbol(w, i % 2 ? 0x90 + i : 'a' + i % 26);
      fixedSymbol(w, 256);
      Bytes stream = w.finish();
      expectAsZlib(stream);
      if (k % 12 == 0) {
        for (size_t cut = stream.size() - std::min<size_t>(40, stream.size()); cut < stream.size();
             ++cut) {
          Bytes prefix(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(cut));
          ASSERT_FALSE(zlibInflate(prefix).ok);
          expectAsZlib(prefix);
        }
      }
    }
  }
}

TEST(InflateZlib, LongestCodesAndExtraBits) {
  // Literal/length and distance codes of 1 to 15 bits; the four 15-bit
  // literal/length codes are a literal, the end of block and the lengths
  // 284 and 285 (258 both ways: 227 + 31 extra, and 258), the four 15-bit
  // distance codes include 29, whose 13 extra bits reach 32768 back. Every
  // cut in the last 64 bytes fails, within a code and within extra bits.
  DynamicBlock d;
  d.litLen.assign(286, 0);
  for (unsigned i = 0; i < 13; ++i) d.litLen['a' + i] = static_cast<uint8_t>(i + 1);
  for (unsigned sym : {unsigned{'z'}, 256u, 284u, 285u}) d.litLen[sym] = 15;
  d.dist.assign(30, 0);
  for (unsigned i = 0; i < 13; ++i) d.dist[i] = static_cast<uint8_t>(i + 1);
  for (unsigned sym : {26u, 27u, 28u, 29u}) d.dist[sym] = 15;
  BitWriter w;
  d.writeHeader(w, true);
  uint32_t seed = 9;
  for (int i = 0; i < 33000; ++i) {
    seed = seed * 1103515245u + 12345u;
    unsigned r = seed >> 16;
    d.lit(w, r % 7 == 0 ? 'z' : 'a' + r % 13);
  }
  for (unsigned distance : {32768u, 32767u, 24577u, 16385u, 12289u, 8193u, 1u, 2u, 4097u}) {
    for (unsigned length : {258u, 3u, 227u, 100u}) {
      SymbolExtra l = lengthSymbol(length);
      if (length == 258) {
        d.lit(w, 284);  // 227 + 31: the longest length through extra bits
        w.bits(31, 5);
      } else {
        d.lit(w, l.sym);
        w.bits(l.extra, l.extraBits);
      }
      SymbolExtra ds = distanceSymbol(distance);
      w.code(d.distCodes[ds.sym], d.dist[ds.sym]);
      w.bits(ds.extra, ds.extraBits);
      d.lit(w, 'z');
      d.match(w, 258, distance);  // 285
    }
  }
  d.lit(w, 256);
  Bytes stream = w.finish();
  expectAsZlib(stream);
  ASSERT_TRUE(zlibInflate(stream).ok);
  for (size_t cut = stream.size() - 64; cut < stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    Bytes prefix(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(cut));
    expectAsZlib(prefix);
  }
}

}  // namespace

#endif  // TAVLIN_TEST_ORACLES
