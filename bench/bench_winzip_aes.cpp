// WinZip AES decryption of the library against the same work done with
// OpenSSL, on one 64 MiB entry in the same run.
//
// Ours: WinZipAes::decryptMemory (key derivation, verifier, the ciphertext
// copied out and decrypted in 8,096-byte pieces, code compared), and the
// crypt context alone (wzDecrypt over the pieces in place). OpenSSL: PBKDF2
// (PKCS5_PBKDF2_HMAC_SHA1), then per 8,096-byte piece HMAC-SHA1 over the
// ciphertext and EVP AES-CTR from the entry into the output, and the code
// compared. Both sides check that the code matches, so neither can skip
// the work.
//
// Two comparisons, each within one process: OpenSSL as it comes (with the
// CPU's SHA extensions where it has them), and OpenSSL with the SHA
// extensions masked, in a child process started with OPENSSL_ia32cap set
// (OpenSSL reads it while libcrypto loads, before main; see README.md).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/run_self.h"
#include "core/data_buffer.h"
#include "core/string_buffer.h"
#include "log/log_base.h"
#include "stream/output.h"
#include "stream/winzip_aes.h"

namespace {

const char kRoleVariable[] = "TAVLIN_BENCH_WZ_ROLE";
// CPUID leaf 7 EBX bit 29 (SHA extensions) in OpenSSL's second word.
const char kMaskShaExtensions[] = ":~0x20000000";
const char kPassword[] = "benchmark password";
constexpr size_t kPlainSize = 64u << 20;
constexpr uint32_t kPiece = WinZipAes::kPieceSize;

// mode -> the entry (salt, verifier, ciphertext, code) of kPlainSize random
// bytes, made by our encryption once.
const std::vector<unsigned char>& entry(int mode) {
  static std::map<int, std::vector<unsigned char>> entries;
  auto& e = entries[mode];
  if (e.empty()) {
    std::mt19937 gen(4242);
    std::vector<unsigned char> plain(kPlainSize);
    for (auto& c : plain) c = static_cast<unsigned char>(gen());
    DataBuffer out;
    out.ensureCapacity(static_cast<uint32_t>(kPlainSize + 64));
    OutputDataBuffer output(&out);
    LogNull log;
    StringBuffer pw;
    pw.append(kPassword);
    if (!WinZipAes::encryptMemory(plain.data(), static_cast<uint32_t>(plain.size()), pw, mode, &output, nullptr,
                                  log, false)) {
      std::fprintf(stderr, "encryptMemory failed\n");
      std::exit(1);
    }
    e.assign(out.getData(), out.getData() + out.getSize());
  }
  return e;
}

int mode(const benchmark::State& state) { return static_cast<int>(state.range(0)); }
void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPlainSize));
}

// ---- Ours ---------------------------------------------------------------------

void decryptMemoryOurs(benchmark::State& state) {
  const auto& e = entry(mode(state));
  StringBuffer pw;
  pw.append(kPassword);
  DataBuffer out;
  out.ensureCapacity(static_cast<uint32_t>(kPlainSize));
  LogNull log;
  for (auto _ : state) {
    bool badPassword = false, badAuth = false;
    if (!WinZipAes::decryptMemory(e.data(), static_cast<uint32_t>(e.size()), pw, mode(state), out, log, false,
                                  badPassword, badAuth)) {
      state.SkipWithError("decryptMemory failed");
      return;
    }
    benchmark::ClobberMemory();
  }
  setBytes(state);
}

// The crypt context alone, in place over a copy of the entry (the copy
// is refreshed outside the timing).
void wzDecryptOurs(benchmark::State& state) {
  const int m = mode(state);
  const auto& e = entry(m);
  const uint32_t salt = WinZipAes::saltLength(m);
  std::vector<unsigned char> work(e.begin(), e.end());
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.data(), e.data(), e.size());
    state.ResumeTiming();
    WzAesContext context;
    unsigned char verifier[2];
    LogNull log;
    WinZipAes::wzCryptInit(m, reinterpret_cast<const unsigned char*>(kPassword),
                           static_cast<uint32_t>(std::strlen(kPassword)), work.data(), verifier, context, log,
                           false);
    unsigned char* data = work.data() + salt + 2;
    for (size_t done = 0; done < kPlainSize; done += kPiece) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kPiece, kPlainSize - done));
      WinZipAes::wzDecrypt(data + done, n, context);
    }
    unsigned char mac[10];
    WinZipAes::wzFinish(context, mac);
    if (std::memcmp(mac, e.data() + e.size() - 10, 10) != 0) {
      state.SkipWithError("authentication code differs");
      return;
    }
    benchmark::ClobberMemory();
  }
  setBytes(state);
}

// ---- OpenSSL --------------------------------------------------------------------

void decryptOpenssl(benchmark::State& state) {
  const int m = mode(state);
  const auto& e = entry(m);
  const int keyLength = 8 + 8 * m;
  const int salt = 4 + 4 * m;
  const EVP_CIPHER* cipher = m == 1 ? EVP_aes_128_ctr() : m == 2 ? EVP_aes_192_ctr() : EVP_aes_256_ctr();
  std::vector<unsigned char> out(kPlainSize + 32);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* hmac = EVP_MAC_CTX_new(mac);
  char digest[] = "SHA1";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  const unsigned char iv[16] = {1};
  for (auto _ : state) {
    unsigned char derived[66];
    PKCS5_PBKDF2_HMAC_SHA1(kPassword, static_cast<int>(std::strlen(kPassword)), e.data(), salt, 1000,
                           2 * keyLength + 2, derived);
    if (derived[2 * keyLength] != e[static_cast<size_t>(salt)] ||
        derived[2 * keyLength + 1] != e[static_cast<size_t>(salt) + 1]) {
      state.SkipWithError("verifier differs");
      break;
    }
    EVP_EncryptInit_ex(ctx, cipher, nullptr, derived, iv);
    EVP_MAC_init(hmac, derived + keyLength, static_cast<size_t>(keyLength), params);
    const unsigned char* data = e.data() + salt + 2;
    for (size_t done = 0; done < kPlainSize; done += kPiece) {
      const int n = static_cast<int>(std::min<size_t>(kPiece, kPlainSize - done));
      EVP_MAC_update(hmac, data + done, static_cast<size_t>(n));
      int got = 0;
      EVP_EncryptUpdate(ctx, out.data() + done, &got, data + done, n);
    }
    unsigned char code[20];
    size_t codeLength = 0;
    EVP_MAC_final(hmac, code, &codeLength, sizeof code);
    if (std::memcmp(code, e.data() + e.size() - 10, 10) != 0) {
      state.SkipWithError("authentication code differs");
      break;
    }
    benchmark::ClobberMemory();
  }
  EVP_MAC_CTX_free(hmac);
  EVP_MAC_free(mac);
  EVP_CIPHER_CTX_free(ctx);
  setBytes(state);
}

// ---- Ratios -----------------------------------------------------------------------

void printRatios(const RatioReporter& r, const char* reference, double target) {
  for (const char* ours : {"decrypt_memory_ours", "wz_decrypt_ours"}) {
    for (const char* m : {"1", "3"}) {
      auto a = r.bytesPerSecond.find(std::string(ours) + "/" + m);
      auto b = r.bytesPerSecond.find(std::string("decrypt_openssl/") + m);
      const int bits = m[0] == '1' ? 128 : 256;
      if (a == r.bytesPerSecond.end() || b == r.bytesPerSecond.end() || b->second <= 0) {
        std::printf("%s AES-%d / %s: not measured\n", ours, bits, reference);
        continue;
      }
      const double ratio = a->second / b->second;
      std::printf("%s AES-%d / %s [64 MiB]: %.2fx (ours %.0f MB/s, OpenSSL %.0f MB/s) (target >= %gx)%s\n", ours,
                  bits, reference, ratio, a->second / 1e6, b->second / 1e6, target,
                  ratio >= target ? "" : "  BELOW TARGET");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* role = std::getenv(kRoleVariable);
  const bool masked = role != nullptr && std::strcmp(role, "masked") == 0;
  std::vector<char*> childArgv(argv, argv + argc);
  childArgv.push_back(nullptr);

  // Repetitions interleaved, so that a busy spell of the machine does not
  // fall on one side of a ratio only.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  for (auto [name, fn] : std::initializer_list<std::pair<const char*, void (*)(benchmark::State&)>>{
           {"decrypt_memory_ours", decryptMemoryOurs},
           {"wz_decrypt_ours", wzDecryptOurs},
           {"decrypt_openssl", decryptOpenssl}}) {
    benchmark::RegisterBenchmark(name, fn)
        ->Arg(1)
        ->Arg(3)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
  }
  std::printf("== %s\n", masked ? "OpenSSL with the SHA extensions masked" : "OpenSSL as it comes");
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const char* cap = std::getenv("OPENSSL_ia32cap");
  std::printf("\nOPENSSL_ia32cap=%s\n", cap != nullptr ? cap : "(unset)");
  printRatios(reporter, masked ? "OpenSSL without SHA extensions" : "OpenSSL", 0.8);
  std::printf("\n");
  if (masked || cap != nullptr) return 0;
  return runSelfWith(childArgv.data(), kMaskShaExtensions, kRoleVariable, "masked");
}
