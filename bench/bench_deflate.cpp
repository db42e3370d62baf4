// DEFLATE encoding: ZeeStream against zlib's deflate (raw, window 15,
// memory level 8, default strategy) on the corpus of bench_inflate
// (bench/make_corpus.py: ~100 MiB of text, executables, shared libraries
// and already-compressed files; its whole.deflate is unpacked with zlib).
//
//   bench_deflate [CORPUS_DIR]
//
// Both encoders compress the whole corpus as one stream, fed 1 MiB at a
// time into a 256 KiB output buffer, as a file transfer would. Levels 1
// and 6 run three rounds each, taken in turn so that a busy machine slows
// both alike; the speed is the median CPU time per round in MB/s of input.
// Level 9 runs once for its size. Every output is decoded with zlib and
// compared with the corpus before a figure is printed; at the end every
// level 0-9 compresses the corpus once more and both zlib and this
// project's decoder must restore it. Prints the ratios
// against the targets:
//   compressed size ours / zlib <= 1.01 at levels 1, 6, 9
//   speed ours / zlib >= 0.9 at levels 1 and 6
#include <zlib.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/data_buffer.h"
#include "log/log_base.h"
#include "stream/data_sinks.h"
#include "stream/inflate_state2.h"
#include "stream/zee_deflate.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr size_t kInPiece = 1 << 20;
constexpr size_t kOutPiece = 256 << 10;
constexpr int kRounds = 3;

bool readFile(const std::string& path, Bytes& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

double cpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

bool unpack(const Bytes& packed, Bytes& out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<unsigned char*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    const size_t have = out.size();
    out.resize(have + (16 << 20));
    z.next_out = out.data() + have;
    z.avail_out = 16 << 20;
    rc = inflate(&z, Z_NO_FLUSH);
    out.resize(out.size() - z.avail_out);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

// The output goes into one growing buffer that is kept between rounds, so
// neither encoder pays for allocation in the timed part.
size_t zeeCompress(const Bytes& in, int level, Bytes& out) {
  ZeeStream z(level, false);
  size_t given = 0, produced = 0;
  bool finished = false;
  while (!finished) {
    if (z.availIn == 0 && given < in.size()) {
      const size_t n = std::min(kInPiece, in.size() - given);
      z.nextIn = in.data() + given;
      z.availIn = static_cast<uint32_t>(n);
      given += n;
    }
    if (out.size() < produced + kOutPiece) out.resize(produced + kOutPiece);
    z.nextOut = out.data() + produced;
    z.availOut = static_cast<uint32_t>(kOutPiece);
    if (!z.deflateStep(given == in.size(), finished)) {
      std::fprintf(stderr, "bench_deflate: deflateStep failed\n");
      std::exit(1);
    }
    produced += kOutPiece - z.availOut;
  }
  return produced;
}

size_t zlibCompress(const Bytes& in, int level, Bytes& out) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  size_t given = 0, produced = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0 && given < in.size()) {
      const size_t n = std::min(kInPiece, in.size() - given);
      z.next_in = const_cast<unsigned char*>(in.data() + given);
      z.avail_in = static_cast<uInt>(n);
      given += n;
    }
    if (out.size() < produced + kOutPiece) out.resize(produced + kOutPiece);
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(kOutPiece);
    rc = deflate(&z, given == in.size() ? Z_FINISH : Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      std::fprintf(stderr, "bench_deflate: zlib deflate failed (%d)\n", rc);
      std::exit(1);
    }
    produced += kOutPiece - z.avail_out;
  }
  deflateEnd(&z);
  return produced;
}

bool decodesTo(const Bytes& packed, size_t size, const Bytes& original) {
  Bytes back;
  back.reserve(original.size() + 1);
  return unpack(Bytes(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(size)), back) && back == original;
}

// Our own decoder restores packed (size bytes) to original.
bool ourDecoderRestores(const Bytes& packed, size_t size, const Bytes& original) {
  DataBuffer back;
  DataBufferSink sink;
  sink.setDataBuffer(&back);
  InflateState2 inflater;
  inflater.setSink(&sink);
  LogNull quiet;
  return inflater.inflateDataB(packed.data(), static_cast<uint32_t>(size), quiet, false) &&
         back.getSize() == original.size() &&
         std::equal(original.begin(), original.end(), back.getData());
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Result {
  size_t ours = 0;
  size_t zlib = 0;
  double oursSpeed = 0;
  double zlibSpeed = 0;
};

Result measure(const Bytes& corpus, int level, int rounds, Bytes& oursOut, Bytes& zlibOut) {
  std::vector<double> oursTimes, zlibTimes;
  Result r;
  for (int i = 0; i < rounds; ++i) {
    double t = cpuSeconds();
    r.ours = zeeCompress(corpus, level, oursOut);
    oursTimes.push_back(cpuSeconds() - t);
    t = cpuSeconds();
    r.zlib = zlibCompress(corpus, level, zlibOut);
    zlibTimes.push_back(cpuSeconds() - t);
  }
  if (!decodesTo(oursOut, r.ours, corpus)) {
    std::fprintf(stderr, "bench_deflate: our level %d output does not decode to the corpus\n", level);
    std::exit(1);
  }
  if (!decodesTo(zlibOut, r.zlib, corpus)) {
    std::fprintf(stderr, "bench_deflate: zlib's level %d output does not decode to the corpus\n", level);
    std::exit(1);
  }
  r.oursSpeed = corpus.size() / 1e6 / median(oursTimes);
  r.zlibSpeed = corpus.size() / 1e6 / median(zlibTimes);
  return r;
}

void ratioLine(const char* what, double ratio, bool met, const char* target) {
  std::printf("%s: %.4fx (target %s)%s\n", what, ratio, target, met ? "" : " BELOW TARGET");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : TAVLIN_BENCH_CORPUS_DIR;
  Bytes packed, corpus;
  if (!readFile(dir + "/whole.deflate", packed) || !unpack(packed, corpus)) {
    std::fprintf(stderr, "bench_deflate: no corpus in %s (bench/make_corpus.py makes it)\n", dir.c_str());
    return 1;
  }
  packed = Bytes();
  std::printf("corpus: %.1f MB as one stream, %zu KiB input pieces, %zu KiB output buffer\n", corpus.size() / 1e6,
              kInPiece >> 10, kOutPiece >> 10);
  std::printf("%-6s %14s %14s %10s %10s\n", "level", "ours (bytes)", "zlib (bytes)", "ours MB/s", "zlib MB/s");

  Bytes oursOut, zlibOut;
  const int levels[] = {1, 6, 9};
  Result results[3];
  for (int i = 0; i < 3; ++i) {
    results[i] = measure(corpus, levels[i], levels[i] == 9 ? 1 : kRounds, oursOut, zlibOut);
    std::printf("%-6d %14zu %14zu %10.1f %10.1f\n", levels[i], results[i].ours, results[i].zlib,
                results[i].oursSpeed, results[i].zlibSpeed);
    std::fflush(stdout);
  }
  for (int i = 0; i < 3; ++i) {
    const double size = static_cast<double>(results[i].ours) / results[i].zlib;
    const std::string what = "size ours / zlib, level " + std::to_string(levels[i]);
    ratioLine(what.c_str(), size, size <= 1.01, "<= 1.01x");
  }
  // Every level's output of the whole corpus decodes back, by zlib and by
  // our own decoder.
  bool roundTrips = true;
  for (int level = 0; level <= 9; ++level) {
    const size_t n = zeeCompress(corpus, level, oursOut);
    const bool byZlib = decodesTo(oursOut, n, corpus);
    const bool byOurs = ourDecoderRestores(oursOut, n, corpus);
    if (!byZlib || !byOurs) {
      std::printf("level %d round trip FAILED (zlib %s, InflateState2 %s)\n", level, byZlib ? "ok" : "wrong",
                  byOurs ? "ok" : "wrong");
      roundTrips = false;
    }
  }
  std::printf("round trips of the corpus at levels 0-9 through zlib and InflateState2: %s\n",
              roundTrips ? "all restore it" : "FAILED");
  for (int i = 0; i < 2; ++i) {
    const double speed = results[i].oursSpeed / results[i].zlibSpeed;
    const std::string what = "speed ours / zlib, level " + std::to_string(levels[i]);
    ratioLine(what.c_str(), speed, speed >= 0.9, ">= 0.9x");
  }
  return roundTrips ? 0 : 1;
}
