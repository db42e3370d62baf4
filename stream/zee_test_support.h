// Shared pieces of the encoder's tests: reproducible inputs, one-call
// compression through ZeeStream, and the decoders that check the output
// (this library's InflateState2 everywhere, zlib where it is available).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/data_buffer.h"
#include "log/log_base.h"
#include "stream/data_sinks.h"
#include "stream/inflate_state2.h"
#include "stream/zee_deflate.h"

#if TAVLIN_TEST_ORACLES
#include <zlib.h>
#endif

namespace zeetest {

using Bytes = std::vector<unsigned char>;

// xorshift64*: the same bytes on every system.
class Random {
 public:
  explicit Random(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {
    s_ ^= s_ >> 12;
    s_ ^= s_ << 25;
    s_ ^= s_ >> 27;
    return s_ * 0x2545F4914F6CDD1Dull;
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }

 private:
  uint64_t s_;
};

inline Bytes randomBytes(size_t n, uint64_t seed) {
  Random r(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<unsigned char>(r.next() >> 56);
  return b;
}

// Text-like data: words of a small made-up vocabulary with punctuation and
// line breaks; matches of every length and distance.
inline Bytes wordsText(size_t n, uint64_t seed) {
  Random r(seed);
  std::vector<std::string> vocabulary;
  for (int i = 0; i < 400; ++i) {
    std::string w;
    const int len = 2 + static_cast<int>(r.below(9));
    for (int k = 0; k < len; ++k) w += static_cast<char>('a' + r.below(26));
    vocabulary.push_back(w);
  }
  Bytes b;
  b.reserve(n + 16);
  while (b.size() < n) {
    // Zipf-like: low indexes far more often.
    const uint32_t i = r.below(1 + r.below(static_cast<uint32_t>(vocabulary.size())));
    b.insert(b.end(), vocabulary[i].begin(), vocabulary[i].end());
    const uint32_t p = r.below(20);
    b.push_back(p == 0 ? '\n' : p == 1 ? ',' : ' ');
  }
  b.resize(n);
  return b;
}

// Bytes with a steep distribution (value k about twice as rare as k - 1)
// and few repeats: long Huffman codes for the rare values.
inline Bytes skewedBytes(size_t n, uint64_t seed) {
  Random r(seed);
  Bytes b(n);
  for (auto& c : b) {
    const uint64_t v = r.next() | (1ull << 40);
    c = static_cast<unsigned char>(__builtin_ctzll(v) * 6 + r.below(3));
  }
  return b;
}

// A mixture of the kinds of data an archive meets: text, records of
// counters, runs, noise and repeats from far back.
inline Bytes mixedData(size_t n, uint64_t seed) {
  Random r(seed);
  Bytes b;
  b.reserve(n + 70000);
  while (b.size() < n) {
    const size_t len = 1000 + r.below(60000);
    switch (r.below(5)) {
      case 0: {
        Bytes t = wordsText(len, r.next());
        b.insert(b.end(), t.begin(), t.end());
        break;
      }
      case 1:
        for (size_t i = 0; i < len / 8; ++i) {
          const uint64_t v = (b.size() / 8) * 3 + r.below(4);
          for (int k = 0; k < 8; ++k) b.push_back(static_cast<unsigned char>(v >> (8 * k)));
        }
        break;
      case 2:
        b.insert(b.end(), len, static_cast<unsigned char>(r.below(256)));
        break;
      case 3: {
        Bytes t = randomBytes(len / 4, r.next());
        b.insert(b.end(), t.begin(), t.end());
        break;
      }
      default:
        if (b.size() > len) {
          const size_t from = r.below(static_cast<uint32_t>(b.size() - len));
          b.insert(b.end(), b.begin() + from, b.begin() + from + len);
        }
        break;
    }
  }
  b.resize(n);
  return b;
}

// Compresses data with a fresh ZeeStream: input in pieces of inPiece
// bytes (0: all at once), output space outPiece bytes per step. Fails the
// test on a refused step or one that makes no progress.
inline Bytes compress(const Bytes& data, int level, size_t inPiece = 0, size_t outPiece = 1 << 20,
                      bool adler = false, uint32_t* adlerOut = nullptr) {
  ZeeStream z(level, adler);
  Bytes out;
  Bytes space(outPiece);
  size_t given = 0;
  bool finished = false;
  int idle = 0;
  while (!finished) {
    if (z.availIn == 0 && given < data.size()) {
      const size_t n = inPiece == 0 ? data.size() - given : std::min(inPiece, data.size() - given);
      z.nextIn = data.data() + given;
      z.availIn = static_cast<uint32_t>(n);
      given += n;
    }
    const bool finish = given == data.size();
    z.nextOut = space.data();
    z.availOut = static_cast<uint32_t>(space.size());
    const uint64_t before = z.totalIn() + z.totalOut();
    if (!z.deflateStep(finish, finished)) {
      ADD_FAILURE() << "deflateStep refused at input " << given;
      break;
    }
    out.insert(out.end(), space.data(), space.data() + (space.size() - z.availOut));
    idle = z.totalIn() + z.totalOut() == before ? idle + 1 : 0;
    if (idle > 2) {
      ADD_FAILURE() << "deflateStep makes no progress";
      break;
    }
  }
  EXPECT_EQ(z.totalIn(), data.size());
  EXPECT_EQ(z.totalOut(), out.size());
  if (adlerOut != nullptr) *adlerOut = z.adler();
  return out;
}

// Decodes with this library's decoder; false when it refuses the stream.
inline bool inflateOwn(const Bytes& compressed, Bytes& out) {
  DataBuffer buffer;
  DataBufferSink sink;
  sink.setDataBuffer(&buffer);
  InflateState2 inflater;
  inflater.setSink(&sink);
  LogNull log;
  // The decoder may look up to 4 bytes past the end of its input.
  Bytes padded(compressed);
  padded.resize(compressed.size() + 4);
  const bool ok = inflater.inflateDataB(padded.data(), static_cast<uint32_t>(compressed.size()), log, false);
  out.assign(buffer.getData(), buffer.getData() + buffer.getSize());
  return ok;
}

#if TAVLIN_TEST_ORACLES
// Decodes raw DEFLATE with zlib; false unless the stream ends properly
// exactly at the end of the input.
inline bool inflateZlib(const Bytes& compressed, Bytes& out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  out.clear();
  unsigned char buf[65536];
  z.next_in = const_cast<unsigned char*>(compressed.data());
  z.avail_in = static_cast<uInt>(compressed.size());
  int rc;
  do {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
  } while (rc == Z_OK);
  const bool ok = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return ok;
}

// zlib's raw DEFLATE of data, all input at once.
inline Bytes deflateZlib(const Bytes& data, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<unsigned char*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  EXPECT_EQ(rc, Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}
#endif

// The compressed bytes decode to data with InflateState2 and, natively,
// with zlib.
inline void expectDecodes(const Bytes& compressed, const Bytes& data, const std::string& what) {
  Bytes back;
  EXPECT_TRUE(inflateOwn(compressed, back)) << what;
  EXPECT_TRUE(back == data) << what << ": InflateState2 gives " << back.size() << " bytes of " << data.size();
#if TAVLIN_TEST_ORACLES
  EXPECT_TRUE(inflateZlib(compressed, back)) << what;
  EXPECT_TRUE(back == data) << what << ": zlib gives " << back.size() << " bytes of " << data.size();
#endif
}

}  // namespace zeetest
