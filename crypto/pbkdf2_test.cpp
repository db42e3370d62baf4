/*
 * Tests the PBKDF2-HMAC-SHA1 derivation against fixed vectors, prefixes of a long output, zero
 * iterations and empty inputs. A recording log checks what verbose mode writes and that both
 * verbose and refused calls open and close exactly one context. When TAVLIN_TEST_ORACLES is
 * defined, it also compares the results with OpenSSL's PBKDF2.
 */
#include "crypto/pbkdf2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "log/log_base.h"

#ifdef TAVLIN_TEST_ORACLES
#include <openssl/evp.h>
#endif

#include "crypto/crypto_test_hex.h"

namespace {


// Records the calls made on it, one line each, in order.
class RecordingLog : public LogBase {
 public:
  // Every call appends one line here, so a test can compare the whole sequence, including the
  // order of open and close.
  std::vector<std::string> lines;
  bool openContext(const char* name, bool) override {
    lines.push_back(std::string("open ") + name);
    return true;
  }
  bool closeContext() override {
    lines.push_back("close");
    return true;
  }
  bool addData(const char* name, const char* value) override {
    lines.push_back(std::string(name) + "=" + value);
    return true;
  }
  bool addDataInt(const char* name, int32_t value) override {
    lines.push_back(std::string(name) + "=" + std::to_string(value));
    return true;
  }
  bool addError(const char* text) override {
    lines.push_back(std::string("error ") + text);
    return true;
  }
  bool addInfo(const char* text) override {
    lines.push_back(std::string("info ") + text);
    return true;
  }
};

// Runs a quiet derivation into a buffer one byte longer than asked and returns the requested bytes
// as lower-case hex.
std::string derive(const std::string& password, const std::string& salt, uint32_t iterations,
                   uint32_t length) {
  // The extra byte, preset to 0xEE, stays untouched only if the derivation writes no more than
  // length bytes.
  std::vector<unsigned char> out(length + 1, 0xEE);
  LogNull log;
  EXPECT_TRUE(ZipAes_derive_key(reinterpret_cast<const unsigned char*>(password.data()),
                                static_cast<uint32_t>(password.size()),
                                reinterpret_cast<const unsigned char*>(salt.data()),
                                static_cast<uint32_t>(salt.size()), iterations, out.data(), length,
                                log, false));
  EXPECT_EQ(out[length], 0xEE) << "wrote past the requested length";
  return hex(out.data(), length);
}

// The PBKDF2-HMAC-SHA1 vectors of RFC 6070. The one with 16,777,216
// iterations is left out: it takes about 18 s even natively (three SHA-1
// compressions per iteration) and adds nothing the 4096-iteration ones do
// not cover.
TEST(Pbkdf2, Rfc6070Vectors) {
  struct Case {
    std::string password;
    std::string salt;
    uint32_t iterations;
    uint32_t length;
    const char* key;
  } cases[] = {
      {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16,
       "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  // The streamed message names the case, because the vectors' passwords may hold zero bytes.
  for (const Case& c : cases) {
    EXPECT_EQ(derive(c.password, c.salt, c.iterations, c.length), c.key)
        << c.password.size() << "-byte password, " << c.iterations << " iterations";
  }
}

// 66 bytes take four blocks and 6 bytes of the fourth; every block depends
// only on its index, so a longer output extends a shorter one.
TEST(Pbkdf2, OutputLengthsCutTheBlockSequence) {
  // python3: hashlib.pbkdf2_hmac("sha1", b"password", b"salt", 3, 100).hex()
  const std::string full =
      "6b4e26125c25cf21ae35ead955f479ea2e71f6ff9e400029f04810eece31355533bb2ed348e604da"
      "707cc4562f85fe120c5c3f28ae007805d5e5fa11c0aa19fbfd399d4346298c4d98ad3f7af428400a"
      "1c420c887a81f168d3ae12d89112f6e7f205b7f3";
  // These lengths take no block, part of the first one, exactly one, and one byte into the second.
  // 66 ends 6 bytes into the fourth block, and 100 is the whole reference output.
  for (uint32_t length : {0u, 1u, 19u, 20u, 21u, 40u, 66u, 99u, 100u}) {
    EXPECT_EQ(derive("password", "salt", 3, length), full.substr(0, 2 * length)) << length;
  }
}

TEST(Pbkdf2, ZeroIterationsGiveZeroBytes) {
  // With no iterations each output block stays all zero, so 25 bytes give 50 hex zeros.
  EXPECT_EQ(derive("password", "salt", 0, 25), std::string(50, '0'));
}

// An empty password and salt still give a full 20-byte key from two iterations.
TEST(Pbkdf2, EmptyPasswordAndSalt) {
  // Reference value from Python's hashlib.pbkdf2_hmac.
  EXPECT_EQ(derive("", "", 2, 20), "620c000a06fed9c10bca11516b3ac0228d671700");
}

TEST(Pbkdf2, VerboseLogsInputsAndResultInOneBalancedContext) {
  // The log records verbose output that the other tests leave quiet.
  RecordingLog log;
  unsigned char out[4];
  ASSERT_TRUE(ZipAes_derive_key(reinterpret_cast<const unsigned char*>("pw"), 2,
                                reinterpret_cast<const unsigned char*>("salt"), 4, 1, out, 4, log,
                                true));
  // The key from python3: hashlib.pbkdf2_hmac("sha1", b"pw", b"salt", 1, 4).hex()
  // gives 95c9338e; the log writes bytes in upper-case pairs, a space after
  // every two bytes.
  const std::vector<std::string> expected = {
      "open ZipAes_derive_key", "pwd=7077 ", "pwd_len=2", "salt=7361 6C74 ", "salt_len=4",
      "key_len=4",              "key_len=4", "key=95C9 338E ",   "close"};
  // key_len appears twice: once with the inputs on entry and again with the key before the context
  // closes.
  EXPECT_EQ(log.lines, expected);
  EXPECT_EQ(hex(out, 4), "95c9338e");
}

TEST(Pbkdf2, QuietWhenNotVerbose) {
  RecordingLog log;
  unsigned char out[20];
  ASSERT_TRUE(ZipAes_derive_key(reinterpret_cast<const unsigned char*>("pw"), 2,
                                reinterpret_cast<const unsigned char*>("salt"), 4, 1, out, 20, log,
                                false));
  // Without verbose a valid call writes nothing, not even an opened context.
  EXPECT_TRUE(log.lines.empty());
}

TEST(Pbkdf2, NullBuffersWithLengthsAreRefused) {
  RecordingLog log;
  unsigned char out[20];
  const unsigned char* pw = reinterpret_cast<const unsigned char*>("pw");
  EXPECT_FALSE(ZipAes_derive_key(pw, 2, pw, 2, 1, nullptr, 20, log, false));
  EXPECT_FALSE(ZipAes_derive_key(nullptr, 2, pw, 2, 1, out, 20, log, false));
  EXPECT_FALSE(ZipAes_derive_key(pw, 2, nullptr, 2, 1, out, 20, log, false));
  // Each of the three refusals writes open, error and close, giving nine lines.
  ASSERT_EQ(log.lines.size(), 9u);
  EXPECT_EQ(log.lines[0], "open ZipAes_derive_key");
  // Only the prefix is checked, so the wording of the error text may change.
  EXPECT_EQ(log.lines[1].rfind("error ", 0), 0u);
  EXPECT_EQ(log.lines[2], "close");
  // Null with a zero length is fine.
  EXPECT_TRUE(ZipAes_derive_key(nullptr, 0, nullptr, 0, 1, nullptr, 0, log, false));
}

#ifdef TAVLIN_TEST_ORACLES
// Built only when TAVLIN_TEST_ORACLES is defined, because it links OpenSSL.
TEST(Pbkdf2, MatchesOpenSsl) {
  struct Case {
    std::string password;
    std::string salt;
    uint32_t iterations;
    uint32_t length;
  } cases[] = {
      {"", "", 2, 20},
      {"secret", "0123456789abcdef", 1000, 66},  // WinZip AES-256: 32 + 32 + 2
      {std::string(100, 'p'), std::string(70, 's'), 17, 41},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> ref(c.length);
    // OpenSSL's PBKDF2 returns 1 on success; its result serves as the reference for the same
    // inputs.
    ASSERT_EQ(PKCS5_PBKDF2_HMAC_SHA1(c.password.data(), static_cast<int>(c.password.size()),
                                     reinterpret_cast<const unsigned char*>(c.salt.data()),
                                     static_cast<int>(c.salt.size()), static_cast<int>(c.iterations),
                                     static_cast<int>(c.length), ref.data()),
              1);
    EXPECT_EQ(derive(c.password, c.salt, c.iterations, c.length), hex(ref.data(), c.length));
  }
}
#endif

}  // namespace
