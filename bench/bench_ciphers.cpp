// Twofish and Blowfish of the library against nettle, on the same random
// buffers in the same run: Twofish-CBC both ways with 128- and 256-bit
// keys, Blowfish-ECB both ways with a 128-bit key, 64 KiB and 1 MiB.
//
// Both sides run their block functions over a key already set up, so the
// ratios compare the ciphers, not the buffer handling. nettle's CBC is its
// generic cbc_encrypt / cbc_decrypt over twofish_encrypt / twofish_decrypt;
// ours is TwoFish::encryptBlocks / decryptBlocks in mode 2. Blowfish is
// compared byte-order blind: nettle reads the halves big-endian, ours
// little-endian, which costs both the same.
#include <benchmark/benchmark.h>
#include <nettle/blowfish.h>
#include <nettle/cbc.h>
#include <nettle/twofish.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "crypto/blowfish.h"
#include "crypto/twofish.h"

namespace {

// The same seed gives the same bytes in every run; each byte is the low 8 bits of one generator
// output.
std::vector<unsigned char> randomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<unsigned char> b(n);
  for (auto& c : b) c = static_cast<unsigned char>(gen());
  return b;
}

// Buffers are cached per size in a static map, so ours and nettle read the very same bytes and
// generation stays out of the timed loops; the first call for a size fills it, and map nodes do
// not move, so returned references stay valid.
const std::vector<unsigned char>& source(size_t n) {
  static std::map<size_t, std::vector<unsigned char>> buffers;
  auto& b = buffers[n];
  if (b.empty()) b = randomBytes(n, 4242);
  return b;
}

// 32 bytes serve both key sizes; 128-bit runs use the first 16.
const std::vector<unsigned char>& key() {
  static const std::vector<unsigned char> k = randomBytes(32, 99);
  return k;
}

// One 16-byte Twofish block; Blowfish runs in ECB and takes no IV.
const unsigned char kIv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

// Benchmark arguments: key bits, buffer bytes.
int keyBits(const benchmark::State& state) { return static_cast<int>(state.range(0)); }
// range(0) is the key size in bits and range(1) the buffer size, in the order ArgsProduct lists
// them in registerAll.
size_t bufferSize(const benchmark::State& state) { return static_cast<size_t>(state.range(1)); }

// Each iteration counts one whole buffer, so the reported rate is input bytes per second.
void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(1));
}

// ---- Twofish ----------------------------------------------------------------------

void twofishOurs(benchmark::State& state, bool encrypt) {
  // The key is set up once, outside the timed loop, so only the block work is timed.
  const auto& in = source(bufferSize(state));
  std::vector<unsigned char> out(in.size());
  TwoFish tf;
  tf.setKeyLength(keyBits(state));
  tf.setKeyBytes(key().data(), static_cast<uint32_t>(keyBits(state) / 8));
  tf.rekey(encrypt ? TwoFish::kEncrypt : TwoFish::kDecrypt);
  // chain is set from kIv once and not reset between iterations, matching nettle's iv below, which
  // cbc_encrypt and cbc_decrypt update in place.
  unsigned char chain[16];
  std::memcpy(chain, kIv, 16);
  // The length goes in as bits: 1 MiB is 8388608 bits, well inside an int.
  const int bits = static_cast<int>(in.size() * 8);
  for (auto _ : state) {
    benchmark::DoNotOptimize(encrypt ? tf.encryptBlocks(TwoFish::kModeCbc, chain, in.data(), bits, out.data())
                                     : tf.decryptBlocks(TwoFish::kModeCbc, chain, in.data(), bits, out.data()));
    benchmark::ClobberMemory();
  }
  setBytes(state);
}

void twofishNettle(benchmark::State& state, bool encrypt) {
  const auto& in = source(bufferSize(state));
  std::vector<unsigned char> out(in.size());
  twofish_ctx ctx;
  // nettle takes the key length in bytes: 16 or 32.
  twofish_set_key(&ctx, static_cast<size_t>(keyBits(state) / 8), key().data());
  unsigned char iv[16];
  std::memcpy(iv, kIv, 16);
  for (auto _ : state) {
    if (encrypt) {
      // The cast matches nettle's generic cipher function type; CBC needs a length that is a
      // multiple of 16, which 64 KiB and 1 MiB are.
      cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(twofish_encrypt), 16, iv, in.size(),
                  out.data(), in.data());
    } else {
      cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(twofish_decrypt), 16, iv, in.size(),
                  out.data(), in.data());
    }
    benchmark::ClobberMemory();
  }
  setBytes(state);
}

void twofishEncryptOurs(benchmark::State& s) { twofishOurs(s, true); }
void twofishDecryptOurs(benchmark::State& s) { twofishOurs(s, false); }
void twofishEncryptNettle(benchmark::State& s) { twofishNettle(s, true); }
void twofishDecryptNettle(benchmark::State& s) { twofishNettle(s, false); }

// ---- Blowfish ------------------------------------------------------------------------

void blowfishOurs(benchmark::State& state, bool encrypt) {
  const auto& in = source(bufferSize(state));
  std::vector<unsigned char> out(in.size());
  BlowFish bf;
  bf.setKeyLength(keyBits(state));
  bf.setKeyBytes(key().data(), static_cast<uint32_t>(keyBits(state) / 8));
  bf.rekey();
  // Blowfish takes the length in bytes, unlike the Twofish calls above, which take bits.
  const uint32_t n = static_cast<uint32_t>(in.size());
  for (auto _ : state) {
    if (encrypt) {
      benchmark::DoNotOptimize(bf.encryptEcb(in.data(), out.data(), n));
    } else {
      bf.decryptEcb(in.data(), out.data(), n);
    }
    // ClobberMemory makes the writes to out count as used, so the decrypt pass, whose result is
    // not kept, is not dropped.
    benchmark::ClobberMemory();
  }
  setBytes(state);
}

void blowfishNettle(benchmark::State& state, bool encrypt) {
  const auto& in = source(bufferSize(state));
  std::vector<unsigned char> out(in.size());
  blowfish_ctx ctx;
  blowfish_set_key(&ctx, static_cast<size_t>(keyBits(state) / 8), key().data());
  for (auto _ : state) {
    if (encrypt) {
      // nettle's Blowfish works block by block over the whole buffer, ECB fashion, so the length
      // must be a multiple of 8.
      blowfish_encrypt(&ctx, in.size(), out.data(), in.data());
    } else {
      blowfish_decrypt(&ctx, in.size(), out.data(), in.data());
    }
    benchmark::ClobberMemory();
  }
  setBytes(state);
}

void blowfishEncryptOurs(benchmark::State& s) { blowfishOurs(s, true); }
void blowfishDecryptOurs(benchmark::State& s) { blowfishOurs(s, false); }
void blowfishEncryptNettle(benchmark::State& s) { blowfishNettle(s, true); }
void blowfishDecryptNettle(benchmark::State& s) { blowfishNettle(s, false); }

// ---- Ratios -----------------------------------------------------------------------------

constexpr double kTarget = 0.8;

// Keys follow the benchmark names that ArgsProduct forms, such as
// "twofish_cbc_encrypt_ours/128/65536". The ratio is ours over nettle: 400 MB/s against 500 MB/s
// gives 0.80x, which meets kTarget. A missing side or a zero nettle rate prints "not measured"
// instead of dividing.
void printRatio(const RatioReporter& r, const char* label, const char* ours, const char* theirs,
                const std::vector<const char*>& bitsList) {
  for (const char* bits : bitsList) {
    // These strings must match the registered 1 << 16 and 1 << 20 written in decimal.
    for (const char* size : {"65536", "1048576"}) {
      std::string args = std::string(bits) + "/" + size;
      auto a = r.bytesPerSecond.find(std::string(ours) + "/" + args);
      auto b = r.bytesPerSecond.find(std::string(theirs) + "/" + args);
      const char* sizeName = std::strcmp(size, "65536") == 0 ? "64 KiB" : "1 MiB";
      if (a == r.bytesPerSecond.end() || b == r.bytesPerSecond.end() || b->second <= 0) {
        std::printf("%s, %s-bit key [%s]: not measured\n", label, bits, sizeName);
        continue;
      }
      double ratio = a->second / b->second;
      std::printf("%s, %s-bit key [%s]: %.2fx (ours %.0f MB/s, nettle %.0f MB/s) (target >= %gx)%s\n",
                  label, bits, sizeName, ratio, a->second / 1e6, b->second / 1e6, kTarget,
                  ratio >= kTarget ? "" : "  BELOW TARGET");
    }
  }
}

void registerAll() {
  struct Entry {
    const char* name;
    void (*fn)(benchmark::State&);
    bool twofish;
  } entries[] = {
      {"twofish_cbc_encrypt_ours", twofishEncryptOurs, true},
      {"twofish_cbc_encrypt_nettle", twofishEncryptNettle, true},
      {"twofish_cbc_decrypt_ours", twofishDecryptOurs, true},
      {"twofish_cbc_decrypt_nettle", twofishDecryptNettle, true},
      {"blowfish_ecb_encrypt_ours", blowfishEncryptOurs, false},
      {"blowfish_ecb_encrypt_nettle", blowfishEncryptNettle, false},
      {"blowfish_ecb_decrypt_ours", blowfishDecryptOurs, false},
      {"blowfish_ecb_decrypt_nettle", blowfishDecryptNettle, false},
  };
  // Twofish gives 2 × 2 = 4 argument sets per entry and Blowfish 1 × 2 = 2; each runs at least 0.2
  // s per repetition, five times, and only the aggregates are shown.
  for (const Entry& e : entries) {
    benchmark::RegisterBenchmark(e.name, e.fn)
        ->ArgsProduct({e.twofish ? std::vector<int64_t>{128, 256} : std::vector<int64_t>{128},
                       {1 << 16, 1 << 20}})
        ->MinTime(0.2)
        ->Repetitions(5)
        ->DisplayAggregatesOnly(true);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Repetitions taken in random order, so that a busy spell of the machine
  // does not fall on one side of a ratio only.
  std::vector<char*> args(argv, argv + argc);
  // A writable array, because argv entries are char*; it lives in main's frame for as long as
  // Initialize and the run need it.
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  // Inserted right after the program name, ahead of the caller's own arguments.
  args.insert(args.begin() + 1, interleave);
  // count leaves out the trailing nullptr; Initialize removes the flags it recognises and lowers
  // count.
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  // Any argument left unrecognised ends the program with status 1 before anything runs.
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  registerAll();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The ratio lines are read from reporter after the run, so they follow all the tables.
  std::printf("\n");
  printRatio(reporter, "twofish cbc encrypt / nettle", "twofish_cbc_encrypt_ours",
             "twofish_cbc_encrypt_nettle", {"128", "256"});
  printRatio(reporter, "twofish cbc decrypt / nettle", "twofish_cbc_decrypt_ours",
             "twofish_cbc_decrypt_nettle", {"128", "256"});
  // Only the 128-bit key is registered for Blowfish, so listing "256" here would print "not
  // measured".
  printRatio(reporter, "blowfish ecb encrypt / nettle", "blowfish_ecb_encrypt_ours",
             "blowfish_ecb_encrypt_nettle", {"128"});
  printRatio(reporter, "blowfish ecb decrypt / nettle", "blowfish_ecb_decrypt_ours",
             "blowfish_ecb_decrypt_nettle", {"128"});
  // A ratio below target only prints "BELOW TARGET"; the exit status stays 0.
  return 0;
}
