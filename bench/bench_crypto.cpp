// CRC-32, MD5, SHA-1 and PBKDF2-HMAC-SHA1 of the library against zlib,
// libdeflate and OpenSSL, on the same random buffers in the same run. After the tables it
// prints one line per performance target with the measured ratio.
//
// SHA-1 has two targets: the portable code against OpenSSL with the CPU's
// SHA extensions masked (its vector code), and the path on the SHA
// extensions against OpenSSL using them too. OpenSSL reads its capability
// mask from OPENSSL_ia32cap while the library loads, before main, so one
// process can only measure one of the two (see README.md): the program
// first runs itself again with the mask set, for everything but the SHA-1
// pass with the extensions, then measures that pass itself. A caller who
// sets OPENSSL_ia32cap gets one pass of everything under that mask.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/run_self.h"
#include "crypto/md5.h"
#include "crypto/pbkdf2.h"
#include "crypto/sha1.h"
#include "crypto/zip_crc.h"
#include "log/log_base.h"

namespace {

// CPUID leaf 7 EBX bit 29 (SHA extensions) is bit 29 of OpenSSL's second
// capability word; "~" clears the bits given.
const char kMaskShaExtensions[] = ":~0x20000000";

const std::vector<unsigned char>& buffer(size_t n) {
  static std::map<size_t, std::vector<unsigned char>> buffers;
  auto& b = buffers[n];
  if (b.empty()) {
    std::mt19937 gen(12345);
    b.resize(n);
    for (auto& c : b) c = static_cast<unsigned char>(gen());
  }
  return b;
}

void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// ---- CRC-32 -----------------------------------------------------------------

void crc32With(benchmark::State& state, CrcPath path) {
  const auto& b = buffer(static_cast<size_t>(state.range(0)));
  CrcPath saved = crcActivePath();
  if (!crcSelectPath(path)) {
    state.SkipWithError("path not available on this CPU");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(crc32OneShot(b.data(), static_cast<uint32_t>(b.size())));
  }
  crcSelectPath(saved);
  setBytes(state);
}

void crc32_auto(benchmark::State& state) { crc32With(state, crcActivePath()); }
void crc32_pclmul(benchmark::State& state) { crc32With(state, CrcPath::kCarryless); }
void crc32_vpclmul(benchmark::State& state) { crc32With(state, CrcPath::kCarryless256); }
void crc32_portable(benchmark::State& state) { crc32With(state, CrcPath::kPortable); }

void crc32_zlib(benchmark::State& state) {
  const auto& b = buffer(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0L, b.data(), static_cast<uInt>(b.size())));
  setBytes(state);
}

void crc32_libdeflate(benchmark::State& state) {
  const auto& b = buffer(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(libdeflate_crc32(0, b.data(), b.size()));
  setBytes(state);
}

// ---- Digests ----------------------------------------------------------------

void md5_tavlin(benchmark::State& state) {
  const auto& b = buffer(static_cast<size_t>(state.range(0)));
  unsigned char out[16];
  for (auto _ : state) {
    Md5 md5;
    md5.update(b.data(), static_cast<uint32_t>(b.size()));
    md5.final(out);
    benchmark::DoNotOptimize(out);
  }
  setBytes(state);
}

void sha1With(benchmark::State& state, Sha1Path path) {
  const auto& b = buffer(static_cast<size_t>(state.range(0)));
  Sha1Path saved = sha1ActivePath();
  if (!sha1SelectPath(path)) {
    state.SkipWithError("path not available on this CPU");
    return;
  }
  unsigned char out[20];
  for (auto _ : state) {
    Sha1 sha;
    sha.reset();
    sha.update(b.data(), static_cast<uint32_t>(b.size()));
    sha.final(out);
    benchmark::DoNotOptimize(out);
  }
  sha1SelectPath(saved);
  setBytes(state);
}

void sha1_portable(benchmark::State& state) { sha1With(state, Sha1Path::kPortable); }
void sha1_shani(benchmark::State& state) { sha1With(state, Sha1Path::kShaNi); }

void evpDigest(benchmark::State& state, const EVP_MD* md) {
  const auto& b = buffer(static_cast<size_t>(state.range(0)));
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  for (auto _ : state) {
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, b.data(), b.size());
    EVP_DigestFinal_ex(ctx, out, &n);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_CTX_free(ctx);
  setBytes(state);
}

void md5_openssl(benchmark::State& state) { evpDigest(state, EVP_md5()); }
void sha1_openssl(benchmark::State& state) { evpDigest(state, EVP_sha1()); }

// ---- PBKDF2 -------------------------------------------------------------------

// The derivation WinZip AES makes for a 256-bit key: 1000 iterations,
// 16-byte salt, 66 bytes (two keys and the verifier). Throughput counts
// derived bytes.
constexpr uint32_t kPbkdf2Iterations = 1000;
constexpr int kPbkdf2OutLength = 66;
const unsigned char kPbkdf2Password[] = "correct horse battery staple";
const unsigned char kPbkdf2Salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void pbkdf2With(benchmark::State& state, Sha1Path path) {
  Sha1Path saved = sha1ActivePath();
  if (!sha1SelectPath(path)) {
    state.SkipWithError("path not available on this CPU");
    return;
  }
  LogNull log;
  unsigned char out[kPbkdf2OutLength];
  for (auto _ : state) {
    ZipAes_derive_key(kPbkdf2Password, sizeof kPbkdf2Password - 1, kPbkdf2Salt,
                      sizeof kPbkdf2Salt, kPbkdf2Iterations, out, kPbkdf2OutLength, log, false);
    benchmark::DoNotOptimize(out);
  }
  sha1SelectPath(saved);
  setBytes(state);
}

void pbkdf2_portable(benchmark::State& state) { pbkdf2With(state, Sha1Path::kPortable); }
void pbkdf2_shani(benchmark::State& state) { pbkdf2With(state, Sha1Path::kShaNi); }

void pbkdf2_openssl(benchmark::State& state) {
  unsigned char out[kPbkdf2OutLength];
  for (auto _ : state) {
    PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(kPbkdf2Password),
                           sizeof kPbkdf2Password - 1, kPbkdf2Salt, sizeof kPbkdf2Salt,
                           kPbkdf2Iterations, kPbkdf2OutLength, out);
    benchmark::DoNotOptimize(out);
  }
  setBytes(state);
}

// ---- Passes -----------------------------------------------------------------

enum class Pass {
  kMasked,         // OpenSSL without the SHA extensions: all but SHA-1 on them
  kShaExtensions,  // OpenSSL as it loads: SHA-1 on the extensions only
  kCallerMask,     // OPENSSL_ia32cap set by the caller: everything
};

void add(const char* name, void (*fn)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name, fn)
      ->Arg(1 << 20)
      ->Arg(1 << 16)
      ->MinTime(0.2)
      ->Repetitions(3)
      ->DisplayAggregatesOnly(true);
}

void addPbkdf2(const char* name, void (*fn)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name, fn)
      ->Arg(kPbkdf2OutLength)
      ->MinTime(0.2)
      ->Repetitions(3)
      ->DisplayAggregatesOnly(true);
}

void registerPass(Pass pass) {
  if (pass != Pass::kShaExtensions) {
    add("crc32_auto", crc32_auto);
    add("crc32_pclmul", crc32_pclmul);
    add("crc32_vpclmul", crc32_vpclmul);
    add("crc32_portable", crc32_portable);
    add("crc32_zlib", crc32_zlib);
    add("crc32_libdeflate", crc32_libdeflate);
    add("md5_tavlin", md5_tavlin);
    add("md5_openssl", md5_openssl);
    add("sha1_portable", sha1_portable);
  }
  if (pass != Pass::kMasked) add("sha1_shani", sha1_shani);
  add("sha1_openssl", sha1_openssl);
  if (pass != Pass::kShaExtensions) addPbkdf2("pbkdf2_portable", pbkdf2_portable);
  if (pass != Pass::kMasked) addPbkdf2("pbkdf2_shani", pbkdf2_shani);
  addPbkdf2("pbkdf2_openssl", pbkdf2_openssl);
}

// ---- Ratios -----------------------------------------------------------------

// One ratio line for the benchmarks' argument `size` (shown as sizeName).
void printRatioAt(const RatioReporter& r, const char* label, const char* ours, const char* theirs,
                  const char* size, const char* sizeName, double target) {
  auto a = r.bytesPerSecond.find(std::string(ours) + "/" + size);
  auto b = r.bytesPerSecond.find(std::string(theirs) + "/" + size);
  if (a == r.bytesPerSecond.end() || b == r.bytesPerSecond.end() || b->second <= 0) {
    std::printf("%s [%s]: not measured\n", label, sizeName);
    return;
  }
  double ratio = a->second / b->second;
  if (target > 0) {
    std::printf("%s [%s]: %.2fx (target >= %gx)%s\n", label, sizeName, ratio, target,
                ratio >= target ? "" : "  BELOW TARGET");
  } else {
    std::printf("%s [%s]: %.2fx (no target)\n", label, sizeName, ratio);
  }
}

// Ratio lines for the 1 MiB and 64 KiB buffers.
void printRatio(const RatioReporter& r, const char* label, const char* ours, const char* theirs,
                double target) {
  printRatioAt(r, label, ours, theirs, "1048576", "1 MiB", target);
  printRatioAt(r, label, ours, theirs, "65536", "64 KiB", target);
}

void printPbkdf2Ratio(const RatioReporter& r, const char* label, const char* ours) {
  printRatioAt(r, label, ours, "pbkdf2_openssl", "66", "WinZip AES-256 key, 1000 iterations", 0);
}

}  // namespace

int main(int argc, char** argv) {
  Pass pass = Pass::kCallerMask;
  if (std::getenv("TAVLIN_BENCH_MASKED_PASS") != nullptr) {
    pass = Pass::kMasked;
  } else if (std::getenv("OPENSSL_ia32cap") == nullptr) {
    if (runSelfWith(argv, kMaskShaExtensions, "TAVLIN_BENCH_MASKED_PASS", "1") != 0) {
      std::fprintf(stderr, "the pass with OpenSSL's SHA extensions masked failed\n");
      return 1;
    }
    pass = Pass::kShaExtensions;
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  registerPass(pass);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const char* mask = std::getenv("OPENSSL_ia32cap");
  std::printf("\nOPENSSL_ia32cap=%s\n", mask != nullptr ? mask : "(not set)");
  if (pass == Pass::kShaExtensions) {
    printRatio(reporter, "sha1 SHA extensions / OpenSSL EVP (SHA extensions)", "sha1_shani",
               "sha1_openssl", 0.9);
    printPbkdf2Ratio(reporter, "pbkdf2 SHA extensions / OpenSSL (SHA extensions)", "pbkdf2_shani");
    return 0;
  }
  static const char* const kPathNames[] = {"portable", "pclmul", "vpclmul"};
  std::string autoLabel = std::string("crc32 fast path (") +
                          kPathNames[static_cast<int>(crcActivePath())] + ") / zlib";
  printRatio(reporter, autoLabel.c_str(), "crc32_auto", "crc32_zlib", 2.0);
  printRatio(reporter, "crc32 pclmul (128-bit) / zlib", "crc32_pclmul", "crc32_zlib", 0);
  printRatio(reporter, "crc32 vpclmul (256-bit) / zlib", "crc32_vpclmul", "crc32_zlib", 0);
  printRatio(reporter, "crc32 portable / zlib", "crc32_portable", "crc32_zlib", 0.7);
  printRatio(reporter, "crc32 fast path / libdeflate", "crc32_auto", "crc32_libdeflate", 0);
  printRatio(reporter, "crc32 portable / libdeflate", "crc32_portable", "crc32_libdeflate", 0);
  printRatio(reporter, "md5 / OpenSSL EVP", "md5_tavlin", "md5_openssl", 0.8);
  if (pass == Pass::kMasked) {
    printRatio(reporter, "sha1 portable / OpenSSL EVP (no SHA extensions)", "sha1_portable",
               "sha1_openssl", 0.7);
    printPbkdf2Ratio(reporter, "pbkdf2 portable / OpenSSL (no SHA extensions)", "pbkdf2_portable");
  } else {
    // Under the caller's mask neither target applies as such.
    printRatio(reporter, "sha1 portable / OpenSSL EVP", "sha1_portable", "sha1_openssl", 0);
    printRatio(reporter, "sha1 SHA extensions / OpenSSL EVP", "sha1_shani", "sha1_openssl", 0);
    printPbkdf2Ratio(reporter, "pbkdf2 portable / OpenSSL", "pbkdf2_portable");
    printPbkdf2Ratio(reporter, "pbkdf2 SHA extensions / OpenSSL", "pbkdf2_shani");
  }
  return 0;
}
