#include "crypto/sha1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#ifdef TAVLIN_TEST_ORACLES
#include <openssl/evp.h>
#endif

#include "crypto/crypto_test_hex.h"
#include "crypto/x86/cpu_features.h"
#include "crypto/x86/sha1_ni.h"

namespace {

// Feeds data in pieces of the given sizes, cycling through them.
std::string sha1Hex(const std::string& data, std::vector<uint32_t> pieces = {}) {
  Sha1 sha;
  sha.reset();
  if (pieces.empty()) pieces.push_back(static_cast<uint32_t>(data.size()) + 1);
  size_t pos = 0, k = 0;
  while (pos < data.size()) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(pieces[k++ % pieces.size()], data.size() - pos));
    sha.update(data.data() + pos, n);
    pos += n;
  }
  unsigned char out[20];
  sha.final(out);
  return hex(out, 20);
}

std::string randomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

const char* pathName(Sha1Path p) { return p == Sha1Path::kShaNi ? "ShaNi" : "Portable"; }

// Runs each test once per compression path, restoring the automatic choice
// afterwards; the SHA-extensions run is skipped on a CPU without them (or
// with TAVLIN_DISABLE_CPU_FEATURES=1).
class Sha1Paths : public ::testing::TestWithParam<Sha1Path> {
 protected:
  void SetUp() override {
    saved_ = sha1ActivePath();
    if (!sha1SelectPath(GetParam())) {
      GTEST_SKIP() << pathName(GetParam()) << " path not available here";
    }
  }
  void TearDown() override { sha1SelectPath(saved_); }

 private:
  Sha1Path saved_ = Sha1Path::kPortable;
};

// The examples of FIPS 180 (and the empty message).
TEST_P(Sha1Paths, FipsExamplesWholeAndInPieces) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  // Whole; byte by byte (all buffered); whole blocks only (all direct);
  // pieces that leave the buffer part-filled before whole blocks come.
  const std::vector<std::vector<uint32_t>> ways = {{}, {1}, {64}, {63, 65, 128, 1000}};
  for (const Case& c : cases) {
    for (const auto& pieces : ways) {
      if (c.message.size() > 100000 && pieces == std::vector<uint32_t>{1}) continue;
      EXPECT_EQ(sha1Hex(c.message, pieces), c.digest)
          << c.message.substr(0, 10) << "... length " << c.message.size() << ", first piece "
          << (pieces.empty() ? 0 : pieces[0]);
    }
  }
}

TEST_P(Sha1Paths, PaddingBoundaries) {
  struct Case {
    size_t length;  // of 'a' bytes
    const char* digest;
  } cases[] = {
      {55, "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {56, "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {63, "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
      {64, "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {65, "11655326c708d70319be2610e8a57d9a5b959d3b"},
  };
  for (const Case& c : cases) EXPECT_EQ(sha1Hex(std::string(c.length, 'a')), c.digest) << c.length;
}

TEST_P(Sha1Paths, NullOrEmptyUpdateChangesNothing) {
  Sha1 sha;
  sha.reset();
  sha.update("ab", 2);
  sha.update(nullptr, 64);
  sha.update("zz", 0);
  sha.update("c", 1);
  unsigned char out[20];
  sha.final(out);
  EXPECT_EQ(hex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// A copied object continues independently (HMAC and PBKDF2 copy prepared
// contexts).
TEST_P(Sha1Paths, CopyContinuesIndependently) {
  Sha1 a;
  a.reset();
  a.update("ab", 2);
  Sha1 b = a;
  a.update("c", 1);
  b.update("x", 1);
  unsigned char outA[20], outB[20];
  a.final(outA);
  b.final(outB);
  EXPECT_EQ(hex(outA, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(hex(outB, 20), sha1Hex("abx"));
}

#ifdef TAVLIN_TEST_ORACLES
TEST_P(Sha1Paths, MatchesOpenSslOnSplitInput) {
  std::string data(5000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 197 + 3);
  for (size_t len = 0; len < data.size(); len += 41) {
    unsigned char ref[20];
    unsigned int refLen = 0;
    ASSERT_EQ(EVP_Digest(data.data(), len, ref, &refLen, EVP_sha1(), nullptr), 1);
    EXPECT_EQ(sha1Hex(data.substr(0, len), {7, 64, 100}), hex(ref, 20)) << len;
  }
}

// Random messages of many lengths (every tail length, one to several
// blocks, and long runs compressed in one call), fed whole and in uneven
// pieces, against OpenSSL.
TEST_P(Sha1Paths, MatchesOpenSslOnRandomMessages) {
  const std::string data = randomBytes(70000, 7);
  std::vector<size_t> lengths;
  for (size_t len = 0; len <= 300; ++len) lengths.push_back(len);
  for (size_t len : {1023u, 1024u, 1025u, 4096u + 17, 65536u - 1, 65536u + 63, 70000u}) {
    lengths.push_back(len);
  }
  for (size_t len : lengths) {
    unsigned char ref[20];
    unsigned int refLen = 0;
    ASSERT_EQ(EVP_Digest(data.data(), len, ref, &refLen, EVP_sha1(), nullptr), 1);
    const std::string message = data.substr(0, len);
    EXPECT_EQ(sha1Hex(message), hex(ref, 20)) << len;
    EXPECT_EQ(sha1Hex(message, {5, 200, 64, 1000}), hex(ref, 20)) << len << " in pieces";
  }
}
#endif

// The two paths on the same random messages, independent of any oracle:
// lengths around block boundaries, with the input misaligned by 0..3 bytes
// and fed in pieces that start whole-block runs inside the buffer.
TEST(Sha1, ShaExtensionsMatchThePortablePath) {
  if (!sha1PathAvailable(Sha1Path::kShaNi)) GTEST_SKIP() << "SHA extensions not available here";
  const Sha1Path saved = sha1ActivePath();
  const std::string data = randomBytes(20000 + 3, 11);
  for (size_t len : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 127u, 128u, 129u, 191u, 640u, 641u,
                     4095u, 4096u, 19999u, 20000u}) {
    for (size_t offset = 0; offset < 4; ++offset) {
      const std::string message = data.substr(offset, len);
      for (const std::vector<uint32_t>& pieces : std::vector<std::vector<uint32_t>>{{}, {3, 130}}) {
        ASSERT_TRUE(sha1SelectPath(Sha1Path::kPortable));
        std::string portable = sha1Hex(message, pieces);
        ASSERT_TRUE(sha1SelectPath(Sha1Path::kShaNi));
        EXPECT_EQ(sha1Hex(message, pieces), portable) << len << " at offset " << offset;
      }
    }
  }
  sha1SelectPath(saved);
}

INSTANTIATE_TEST_SUITE_P(Sha1, Sha1Paths, ::testing::Values(Sha1Path::kPortable, Sha1Path::kShaNi),
                         [](const ::testing::TestParamInfo<Sha1Path>& info) {
                           return std::string(pathName(info.param));
                         });

// The ctest run "crypto_portable" sets TAVLIN_DISABLE_CPU_FEATURES=1; then
// only the portable path may be chosen. Otherwise the SHA extensions are
// used exactly when the CPU has them.
TEST(Sha1, DisableSwitchForcesThePortablePath) {
  const char* env = std::getenv("TAVLIN_DISABLE_CPU_FEATURES");
  bool disabled = env != nullptr && std::string(env) == "1";
  EXPECT_TRUE(sha1PathAvailable(Sha1Path::kPortable));
  if (disabled) {
    EXPECT_FALSE(cpuFeatures().sha);
    EXPECT_FALSE(sha1PathAvailable(Sha1Path::kShaNi));
    EXPECT_FALSE(sha1SelectPath(Sha1Path::kShaNi));
    EXPECT_EQ(sha1ActivePath(), Sha1Path::kPortable);
  } else {
    const CpuFeatures& f = cpuFeatures();
    bool expected = sha1NiCompiled() && f.sha && f.ssse3 && f.sse41;
    EXPECT_EQ(sha1PathAvailable(Sha1Path::kShaNi), expected);
    EXPECT_EQ(sha1ActivePath(), expected ? Sha1Path::kShaNi : Sha1Path::kPortable);
  }
}

}  // namespace
