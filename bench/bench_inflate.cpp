// DEFLATE decoding: InflateState2 against zlib's inflate and libdeflate, on
// the same corpus in the same run (bench/make_corpus.py: ~100 MiB of text,
// executables, shared libraries and already-compressed files).
//
//   bench_inflate [CORPUS_DIR]
//
// Two shapes: the corpus in 1 MiB pieces compressed one by one (as the
// payload's chunks are), and the whole corpus as one stream. Every decoder
// writes into a preallocated buffer; ours through a sink that copies each
// window there. Each measurement is the median of five rounds, taken in
// turn so that a busy machine slows them all alike; the speed is MB/s of
// decoded output. Prints the ratios against the targets:
//   ours / zlib >= 1.3 (chunked and single stream)
//   ours / libdeflate >= 1.0 (chunked and single stream)
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "log/log_base.h"
#include "stream/data_sink.h"
#include "stream/inflate_state2.h"

#ifndef TAVLIN_BENCH_CORPUS_DIR
#define TAVLIN_BENCH_CORPUS_DIR "inflate_corpus"
#endif

namespace {

using Bytes = std::vector<unsigned char>;

struct Piece {
  uint32_t rawSize;
  Bytes packed;
};

bool readFile(const std::string& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Copies what it gets to a caller's buffer.
class BufferSink : public DataSink {
 public:
  explicit BufferSink(unsigned char* to) : to_(to) {}
  bool putData(const void* data, uint32_t n) override {
    std::memcpy(to_ + numReceived_, data, n);
    numReceived_ += n;
    return true;
  }
  bool getSpaceAvailable(uint32_t& n) override {
    n = 0x7FFFFFFF;
    return true;
  }

 private:
  unsigned char* to_;
};

size_t oursDecode(const Bytes& in, unsigned char* out) {
  static InflateState2 st;  // 140 KiB: kept off the stack of this loop
  BufferSink sink(out);
  st.setSink(&sink);
  LogNull log;
  if (!st.inflateDataB(in.data(), static_cast<uint32_t>(in.size()), log, false)) return 0;
  return static_cast<size_t>(sink.getNumBytesReceived());
}

size_t zlibDecode(const Bytes& in, unsigned char* out, size_t outSize) {
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out;
  z.avail_out = static_cast<uInt>(outSize);
  int rc = inflate(&z, Z_FINISH);
  size_t n = z.total_out;
  inflateEnd(&z);
  return rc == Z_STREAM_END ? n : 0;
}

size_t libdeflateDecode(libdeflate_decompressor* d, const Bytes& in, unsigned char* out,
                        size_t outSize) {
  size_t n = 0;
  if (libdeflate_deflate_decompress(d, in.data(), in.size(), out, outSize, &n) !=
      LIBDEFLATE_SUCCESS)
    return 0;
  return n;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : TAVLIN_BENCH_CORPUS_DIR;
  Bytes chunks, whole, sizeText;
  if (!readFile(dir + "/chunks.bin", chunks) || !readFile(dir + "/whole.deflate", whole) ||
      !readFile(dir + "/whole.size", sizeText)) {
    std::fprintf(stderr, "bench_inflate: no corpus in %s (bench/make_corpus.py makes it)\n",
                 dir.c_str());
    return 1;
  }
  std::vector<Piece> pieces;
  size_t rawTotal = 0;
  for (size_t at = 0; at + 8 <= chunks.size();) {
    uint32_t raw, packed;
    std::memcpy(&raw, &chunks[at], 4);
    std::memcpy(&packed, &chunks[at + 4], 4);
    at += 8;
    pieces.push_back({raw, Bytes(chunks.begin() + static_cast<ptrdiff_t>(at),
                                 chunks.begin() + static_cast<ptrdiff_t>(at + packed))});
    at += packed;
    rawTotal += raw;
  }
  const size_t wholeSize =
      std::strtoull(std::string(sizeText.begin(), sizeText.end()).c_str(), nullptr, 10);
  Bytes out(std::max(wholeSize, rawTotal) + 64);
  Bytes reference(out.size());
  libdeflate_decompressor* ld = libdeflate_alloc_decompressor();

  // Check first: every decoder gives zlib's bytes.
  size_t refSize = zlibDecode(whole, reference.data(), reference.size());
  if (refSize != wholeSize || oursDecode(whole, out.data()) != wholeSize ||
      std::memcmp(out.data(), reference.data(), wholeSize) != 0) {
    std::fprintf(stderr, "bench_inflate: our output differs from zlib's (single stream)\n");
    return 1;
  }
  for (const Piece& p : pieces) {
    size_t a = zlibDecode(p.packed, reference.data(), p.rawSize);
    size_t b = oursDecode(p.packed, out.data());
    if (a != p.rawSize || b != p.rawSize || std::memcmp(out.data(), reference.data(), a) != 0) {
      std::fprintf(stderr, "bench_inflate: our output differs from zlib's (chunked)\n");
      return 1;
    }
  }

  enum { kOurs, kZlib, kLibdeflate, kDecoders };
  const char* names[kDecoders] = {"tavlin InflateState2", "zlib inflate", "libdeflate"};
  std::vector<double> chunked[kDecoders], single[kDecoders];
  const int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    for (int d = 0; d < kDecoders; ++d) {
      auto t0 = std::chrono::steady_clock::now();
      size_t n = 0;
      for (const Piece& p : pieces) {
        if (d == kOurs) n += oursDecode(p.packed, out.data());
        if (d == kZlib) n += zlibDecode(p.packed, out.data(), p.rawSize);
        if (d == kLibdeflate) n += libdeflateDecode(ld, p.packed, out.data(), p.rawSize);
      }
      auto t1 = std::chrono::steady_clock::now();
      if (n != rawTotal) return 1;
      chunked[d].push_back(rawTotal / 1e6 / seconds(t0, t1));

      t0 = std::chrono::steady_clock::now();
      if (d == kOurs) n = oursDecode(whole, out.data());
      if (d == kZlib) n = zlibDecode(whole, out.data(), out.size());
      if (d == kLibdeflate) n = libdeflateDecode(ld, whole, out.data(), out.size());
      t1 = std::chrono::steady_clock::now();
      if (n != wholeSize) return 1;
      single[d].push_back(wholeSize / 1e6 / seconds(t0, t1));
    }
  }
  libdeflate_free_decompressor(ld);

  std::printf("corpus: %.1f MB in %zu pieces of 1 MiB; single stream %.1f MB\n", rawTotal / 1e6,
              pieces.size(), wholeSize / 1e6);
  std::printf("%-22s %14s %14s   (MB/s of output, median of %d)\n", "", "chunked", "single",
              kRounds);
  double c[kDecoders], s[kDecoders];
  for (int d = 0; d < kDecoders; ++d) {
    c[d] = median(chunked[d]);
    s[d] = median(single[d]);
    std::printf("%-22s %14.0f %14.0f\n", names[d], c[d], s[d]);
  }
  auto line = [](const char* what, double ratio, double target) {
    std::printf("%s: %.2fx (target >= %.1fx)%s\n", what, ratio, target,
                ratio >= target ? "" : " BELOW TARGET");
  };
  line("inflate / zlib [chunked]", c[kOurs] / c[kZlib], 1.3);
  line("inflate / zlib [single stream]", s[kOurs] / s[kZlib], 1.3);
  line("inflate / libdeflate [chunked]", c[kOurs] / c[kLibdeflate], 1.0);
  line("inflate / libdeflate [single stream]", s[kOurs] / s[kLibdeflate], 1.0);
  return 0;
}
