// AES of the library against OpenSSL EVP, on the same random buffers in the
// same run: CBC decryption (the payload's road) and CTR (WinZip AES), with
// 128- and 256-bit keys.
//
// Two comparisons, each within one process:
//   fast path:     our AES-NI path  against OpenSSL with AES-NI;
//   portable path: our table path   against OpenSSL with AES-NI masked.
// OpenSSL reads its capability mask (OPENSSL_ia32cap) while libcrypto
// loads, before main, so the second comparison runs in a child process
// started with the mask set: ~0x200000200000000 clears CPUID.1:ECX bit 25
// (AES-NI) and bit 1 (PCLMULQDQ) from OpenSSL's first capability word, and
// it falls back to its bit-sliced and vector-permutation code. Each process
// prints its own ratio lines.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/run_self.h"
#include "crypto/aes_cipher.h"
#include "crypto/aes_core.h"

namespace {

const char kRoleVariable[] = "TAVLIN_BENCH_AES_ROLE";
const char kMaskAesNi[] = "~0x200000200000000";

std::vector<unsigned char> randomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<unsigned char> b(n);
  for (auto& c : b) c = static_cast<unsigned char>(gen());
  return b;
}

const std::vector<unsigned char>& source(size_t n) {
  static std::map<size_t, std::vector<unsigned char>> buffers;
  auto& b = buffers[n];
  if (b.empty()) b = randomBytes(n, 12345);
  return b;
}

const std::vector<unsigned char>& key() {
  static const std::vector<unsigned char> k = randomBytes(32, 777);
  return k;
}

const unsigned char kIv[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Benchmark arguments: key bits, buffer bytes.
int keyBits(const benchmark::State& state) { return static_cast<int>(state.range(0)); }
size_t bufferSize(const benchmark::State& state) { return static_cast<size_t>(state.range(1)); }

void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(1));
}

// ---- Ours ---------------------------------------------------------------------

void setUpOurs(AesCipher& aes, int bits) {
  aes.setKeyLength(bits);
  aes.setKeyBytes(key().data(), static_cast<uint32_t>(bits / 8));
  aes.setIv(kIv);
}

void cbcDecryptOurs(benchmark::State& state) {
  const auto& in = source(bufferSize(state));
  std::vector<unsigned char> out(in.size());
  AesCipher aes;
  setUpOurs(aes, keyBits(state));
  aes.init(AesCipher::kModeCbc, AesCipher::kDecrypt);
  const int bits = static_cast<int>(in.size() * 8);
  for (auto _ : state) {
    benchmark::DoNotOptimize(aes.decryptBlocks(in.data(), bits, out.data()));
    benchmark::ClobberMemory();
  }
  setBytes(state);
}

void ctrOurs(benchmark::State& state) {
  std::vector<unsigned char> data = source(bufferSize(state));
  AesCipher aes;
  setUpOurs(aes, keyBits(state));
  aes.setModeCtr();
  aes.initCtr();
  unsigned char counter[16], keystream[16];
  std::memcpy(counter, kIv, 16);
  int position = 16;
  for (auto _ : state) {
    aes.ctrTransform(data.data(), static_cast<uint32_t>(data.size()), counter, keystream, position);
    benchmark::ClobberMemory();
  }
  setBytes(state);
}

// ---- OpenSSL --------------------------------------------------------------------

const EVP_CIPHER* evpCipher(bool ctr, int bits) {
  if (ctr) return bits == 128 ? EVP_aes_128_ctr() : EVP_aes_256_ctr();
  return bits == 128 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
}

void evpRun(benchmark::State& state, bool ctr) {
  std::vector<unsigned char> in = source(bufferSize(state));
  std::vector<unsigned char> out(in.size() + 32);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // CTR is the same both ways; CBC is measured decrypting.
  int ok = ctr ? EVP_EncryptInit_ex(ctx, evpCipher(true, keyBits(state)), nullptr, key().data(), kIv)
               : EVP_DecryptInit_ex(ctx, evpCipher(false, keyBits(state)), nullptr, key().data(), kIv);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  if (ok != 1) {
    state.SkipWithError("EVP initialisation failed");
    EVP_CIPHER_CTX_free(ctx);
    return;
  }
  int n = 0;
  for (auto _ : state) {
    if (ctr) {
      EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    } else {
      EVP_DecryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    }
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(ctx);
  setBytes(state);
}

void cbcDecryptOpenssl(benchmark::State& state) { evpRun(state, false); }
void ctrOpenssl(benchmark::State& state) { evpRun(state, true); }

// ---- Ratios -----------------------------------------------------------------------

const char* const kSizes[] = {"65536", "1048576"};

void printRatio(const RatioReporter& r, const std::string& label, const char* ours,
                const char* theirs, double target) {
  for (const char* bits : {"128", "256"}) {
    for (const char* size : kSizes) {
      std::string args = std::string(bits) + "/" + size;
      auto a = r.bytesPerSecond.find(std::string(ours) + "/" + args);
      auto b = r.bytesPerSecond.find(std::string(theirs) + "/" + args);
      const char* sizeName = std::strcmp(size, "65536") == 0 ? "64 KiB" : "1 MiB";
      if (a == r.bytesPerSecond.end() || b == r.bytesPerSecond.end() || b->second <= 0) {
        std::printf("%s AES-%s [%s]: not measured\n", label.c_str(), bits, sizeName);
        continue;
      }
      double ratio = a->second / b->second;
      std::printf("%s AES-%s [%s]: %.2fx (ours %.0f MB/s, OpenSSL %.0f MB/s)", label.c_str(), bits,
                  sizeName, ratio, a->second / 1e6, b->second / 1e6);
      if (target > 0) {
        std::printf(" (target >= %gx)%s", target, ratio >= target ? "" : "  BELOW TARGET");
      }
      std::printf("\n");
    }
  }
}

void registerAll() {
  struct Entry {
    const char* name;
    void (*fn)(benchmark::State&);
  } entries[] = {
      {"cbc_decrypt_ours", cbcDecryptOurs},
      {"cbc_decrypt_openssl", cbcDecryptOpenssl},
      {"ctr_ours", ctrOurs},
      {"ctr_openssl", ctrOpenssl},
  };
  for (const Entry& e : entries) {
    benchmark::RegisterBenchmark(e.name, e.fn)
        ->ArgsProduct({{128, 256}, {1 << 16, 1 << 20}})
        ->MinTime(0.2)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* role = std::getenv(kRoleVariable);
  bool portable = role != nullptr && std::strcmp(role, "portable") == 0;
  if (portable) {
    aesSelectPath(AesPath::kPortable);
  } else if (!aesSelectPath(AesPath::kAesNi)) {
    std::printf("AES-NI not available here: the fast-path comparison is left out.\n");
  }
  // argv is kept untouched for the child (Initialize removes the flags it
  // understands from the copy below).
  std::vector<char*> childArgv(argv, argv + argc);
  childArgv.push_back(nullptr);

  // Repetitions of the benchmarks taken in random order rather than one
  // benchmark after another, so that a busy spell of the machine does not
  // fall on one side of a ratio only.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  registerAll();
  const bool fast = !portable && aesActivePath() == AesPath::kAesNi;
  std::printf("== %s\n", portable ? "portable path, OpenSSL with AES-NI masked"
                                  : "AES-NI path, OpenSSL with AES-NI");
  RatioReporter reporter;
  if (portable || fast) benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nOPENSSL_ia32cap=%s\n", std::getenv("OPENSSL_ia32cap") ? std::getenv("OPENSSL_ia32cap") : "(unset)");
  if (portable) {
    printRatio(reporter, "cbc decrypt portable / OpenSSL no AES-NI", "cbc_decrypt_ours",
               "cbc_decrypt_openssl", 0.7);
    printRatio(reporter, "ctr portable / OpenSSL no AES-NI", "ctr_ours", "ctr_openssl", 0.7);
    return 0;
  }
  if (fast) {
    printRatio(reporter, "cbc decrypt AES-NI / OpenSSL AES-NI", "cbc_decrypt_ours",
               "cbc_decrypt_openssl", 0.5);
    printRatio(reporter, "ctr AES-NI / OpenSSL AES-NI", "ctr_ours", "ctr_openssl", 0);
  }
  std::printf("\n");
  return runSelfWith(childArgv.data(), kMaskAesNi, kRoleVariable, "portable");
}
