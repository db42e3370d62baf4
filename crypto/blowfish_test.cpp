/*
 * Checks BlowFish against the published Blowfish vectors, its key-length and password rules, raw
 * ECB edge cases, and the whole-buffer and streaming operations with their refusals. With
 * TAVLIN_TEST_ORACLES defined, it also compares against nettle and OpenSSL on random keys and
 * sizes. The helpers setUp and ecb give a keyed cipher and one raw ECB pass. Because the cipher
 * reads each 32-bit half little-endian and the printed vectors and both oracles use big-endian
 * halves, every comparison converts with swapWords on the way in and on the way out.
 */
#include "crypto/blowfish.h"

#include <gtest/gtest.h>

#include <cstring>

#include "crypto/cipher_common.h"
#include "crypto/cipher_test_support.h"

#ifdef TAVLIN_TEST_ORACLES
#include <nettle/blowfish.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#endif

namespace {

using namespace cipher_test;

// Sets the key length from the key's size before setKeyBytes, so rekey uses every byte: a 5-byte
// key gives 40 bits, a 24-byte key 192 bits.
void setUp(BlowFish& bf, const Bytes& key) {
  bf.setKeyLength(static_cast<int>(key.size() * 8));
  bf.setKeyBytes(key.data(), static_cast<uint32_t>(key.size()));
  bf.rekey();
}

// Makes a fresh object on each call, so the result depends only on key and input. The output has
// the input's size, so callers pass whole 8-byte blocks; only then does encryptEcb return exactly
// in.size().
Bytes ecb(const Bytes& key, const Bytes& in, bool encrypt) {
  BlowFish bf;
  setUp(bf, key);
  Bytes out(in.size());
  if (encrypt) {
    EXPECT_EQ(bf.encryptEcb(in.data(), out.data(), static_cast<uint32_t>(in.size())),
              static_cast<int>(in.size()));
  } else {
    bf.decryptEcb(in.data(), out.data(), static_cast<uint32_t>(in.size()));
  }
  return out;
}

// ---- Known answers ------------------------------------------------------------------

// Schneier's vectors (vectors.txt by Eric Young), printed with big-endian
// halves; here each 32-bit half is stored little-endian.
TEST(BlowFish, SchneierVectorsInLittleEndianHalves) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
      {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
      {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
      {"1111111111111111", "0123456789abcdef", "7d0cc630afda1ec7"},
      {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
      {"7ca110454a1a6e57", "01a1d6d039776742", "59c68245eb05282b"},
      {"0131d9619dc1376e", "5cd54ca83def57da", "b1b8cc0b250f09a0"},
      {"07a1133e4a0b2686", "0248d43806f67172", "1730e5778bea1da4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const Bytes key = fromHex(c.key);
    // For key 3000000000000000, plain 1000000000000001 becomes bytes 00 00 00 10 01 00 00 00, and
    // the cipher's 9a 6f 85 7d f2 63 30 61 reads back as 7d856f9a613063f2.
    const Bytes plain = swapWords(fromHex(c.plain));
    EXPECT_EQ(toHex(swapWords(ecb(key, plain, true))), c.cipher);
    // Decryption is checked the other way: the printed ciphertext, converted to little-endian
    // halves, must give back the converted plaintext.
    EXPECT_EQ(toHex(ecb(key, swapWords(fromHex(c.cipher)), false)), toHex(plain));
  }
  // The example written out in bytes.
  EXPECT_EQ(toHex(ecb(fromHex("3000000000000000"), fromHex("0000001001000000"), true)),
            "9a6f857df2633061");
}

// The same vectors' set with keys of growing length (F0E1D2C3... cut to
// 5 .. 24 bytes, plaintext FEDCBA9876543210).
TEST(BlowFish, SchneierVariableKeyLengthVectors) {
  // This is 24 key bytes; key n uses its first 2 * n hex digits, so n = 8 is f0e1d2c3b4a59687.
  const char* fullKey = "f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677";
  const char* expected[] = {
      "e87a244e2cc85e82", "15750e7a4f4ec577", "122ba70b3ab64ae0", "3a833c9affc537f6",
      "9409da87a90f6bf2", "884f80625060b8b4", "1f85031c19e11968", "79d9373a714ca34f",
      "93142887ee3be15c", "03429e838ce2d14b", "a4299e27469ff67b", "afd5aed1c1bc96a8",
      "10851c0e3858da9f", "e6f51ed79b9db21f", "64a6e14afd36b46f", "80c7d7d45a5479ad",
      "05044b62fa52d080"};
  const Bytes plain = swapWords(fromHex("fedcba9876543210"));
  // n runs from 8 to 24 key bytes, 17 cases, and expected[n - 8] picks each answer.
  for (int n = 8; n <= 24; ++n) {
    SCOPED_TRACE(n);
    Bytes key = fromHex(std::string(fullKey, 2 * n));
    EXPECT_EQ(toHex(swapWords(ecb(key, plain, true))), expected[n - 8]);
  }
}

// ---- Set-up -------------------------------------------------------------------------

TEST(BlowFish, KeyLengthSelection) {
  // Each pair is the request and the result: 127 rounds down to 120, 41 rounds down to 40, and 0
  // or -5 rises to the 40 floor. 449 and 1000 are capped at 448.
  const int cases[][2] = {{0, 40},    {41, 40},   {-5, 40},   {127, 120},
                          {128, 128}, {448, 448}, {449, 448}, {1000, 448}};
  BlowFish bf;
  // This is the length used before any setKeyLength call.
  EXPECT_EQ(bf.keyBits(), 128);
  for (const auto& c : cases) EXPECT_EQ(bf.setKeyLength(c[0]), c[1]) << c[0];
}

TEST(BlowFish, PasswordKeyIsCutToTheKeyLength) {
  // passwordKey writes 32 bytes; the cipher must use only the first bits / 8 of them, for example
  // 5 bytes at 40 bits.
  unsigned char key[32];
  passwordKey("secret", key);
  const Bytes plain = pseudoRandomBytes(24, 1);
  for (int bits : {40, 128, 256}) {
    SCOPED_TRACE(bits);
    BlowFish bf;
    // The length is set before setPassword and rekey on a fresh object for each case, so the cut
    // is made at this length.
    bf.setKeyLength(bits);
    bf.setPassword("secret");
    bf.rekey();
    Bytes out(24);
    bf.encryptEcb(plain.data(), out.data(), 24);
    EXPECT_EQ(toHex(out), toHex(ecb(Bytes(key, key + bits / 8), plain, true)));
  }
}

// ---- Block operations -----------------------------------------------------------------

TEST(BlowFish, EcbPartialBlockAndInPlace) {
  const Bytes key = pseudoRandomBytes(16, 2);
  BlowFish bf;
  setUp(bf, key);
  // 13 bytes: the second block is its 5 bytes and three zeros.
  Bytes in = pseudoRandomBytes(13, 3);
  Bytes out(16);
  EXPECT_EQ(bf.encryptEcb(in.data(), out.data(), 13), 16);
  Bytes padded = in;
  padded.resize(16, 0);
  EXPECT_EQ(toHex(out), toHex(ecb(key, padded, true)));
  // In place both ways.
  Bytes work = padded;
  EXPECT_EQ(bf.encryptEcb(work.data(), work.data(), 16), 16);
  EXPECT_EQ(toHex(work), toHex(out));
  bf.decryptEcb(work.data(), work.data(), 16);
  EXPECT_EQ(toHex(work), toHex(padded));
  // A null input and a zero length both return 0.
  EXPECT_EQ(bf.encryptEcb(nullptr, out.data(), 8), 0);
  EXPECT_EQ(bf.encryptEcb(in.data(), out.data(), 0), 0);
}

// ---- Buffers and streaming -----------------------------------------------------------

TEST(BlowFish, BufferPadsToSixteenAndRoundTrips) {
  // The sizes straddle the 8- and 16-byte limits: 8 pads to 16, 16 pads to 32, and 99 pads to 112.
  for (size_t n : {1u, 7u, 8u, 15u, 16u, 17u, 99u}) {
    SCOPED_TRACE(n);
    const Bytes plain = pseudoRandomBytes(n, static_cast<uint32_t>(n));
    BlowFish bf;
    bf.setPassword("pw");
    LogNull log;
    auto out = bf.encryptBuffer(buffer(plain), log);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->getSize(), (n / 16 + 1) * 16);
    Bytes padded = plain;
    // The pad byte is 16 - n % 16, so 8 bytes of 0x08 for n = 8 and 16 bytes of 0x10 for n = 16.
    padded.resize(out->getSize(), static_cast<unsigned char>(16 - n % 16));
    unsigned char key[32];
    passwordKey("pw", key);
    // No setKeyLength call here, so the default 128 bits use the first 16 password-key bytes.
    EXPECT_EQ(toHex(*out), toHex(ecb(Bytes(key, key + 16), padded, true)));
    auto back = bf.decryptBuffer(*out, log);
    EXPECT_EQ(toHex(*back), toHex(plain));
  }
}

TEST(BlowFish, StreamingMatchesTheWholeBuffer) {
  // 75 bytes in all. The whole buffer pads them to 80, and encryptLast pads its 11 bytes to 16, so
  // 24 + 40 + 16 gives the same 80. ECB treats each block alone, so the chunks need no shared
  // state beyond the first call's rekey.
  const Bytes plain = pseudoRandomBytes(8 * 9 + 3, 4);
  BlowFish bf;
  bf.setKeyLength(448);
  bf.setPassword("stream");
  LogNull log;
  auto whole = bf.encryptBuffer(buffer(plain), log);
  DataBuffer joined;
  joined.appendDataBuffer(*bf.encryptFirst(buffer(Bytes(plain.begin(), plain.begin() + 24)), log));
  // Chunks of whole 8-byte blocks; the last one's padding lines up with
  // the whole buffer's because the chunks before it add up to 64 bytes.
  joined.appendDataBuffer(*bf.encryptNext(buffer(Bytes(plain.begin() + 24, plain.begin() + 64)), log));
  joined.appendDataBuffer(*bf.encryptLast(buffer(Bytes(plain.begin() + 64, plain.end())), log));
  EXPECT_EQ(toHex(joined), toHex(*whole));
  const Bytes c = bytes(joined);
  DataBuffer back;
  // The decryption chunks are 8, 56 and 16 bytes; only decryptLast removes the padding.
  back.appendDataBuffer(*bf.decryptFirst(buffer(Bytes(c.begin(), c.begin() + 8)), log));
  back.appendDataBuffer(*bf.decryptNext(buffer(Bytes(c.begin() + 8, c.begin() + 64)), log));
  back.appendDataBuffer(*bf.decryptLast(buffer(Bytes(c.begin() + 64, c.end())), log));
  EXPECT_EQ(toHex(back), toHex(plain));
}

TEST(BlowFish, RefusedInputsFailWithTheirMessages) {
  BlowFish bf;
  bf.setPassword("right");
  LogNull quiet;
  // 30 bytes pad to 32.
  auto cipher = bf.encryptBuffer(buffer(pseudoRandomBytes(30, 5)), quiet);
  ASSERT_EQ(cipher->getSize(), 32u);
  {
    Logger log;
    // A 31-byte input is not whole blocks: the result is an empty buffer, not null.
    auto out = bf.decryptBuffer(buffer(Bytes(cipher->getData(), cipher->getData() + 31)), log);
    EXPECT_EQ(out->getSize(), 0u);
    EXPECT_NE(logText(log).find("Decryption failed"), std::string::npos) << logText(log);
    EXPECT_NE(logText(log).find("error_code"), std::string::npos);
  }
  // A wrong key still decrypts the whole blocks, and the error is found only at the padding;
  // "Right" differs from the real password only in case.
  for (const char* wrong : {"wrong", "Right"}) {
    BlowFish other;
    other.setPassword(wrong);
    Logger log;
    auto out = other.decryptBuffer(*cipher, log);
    EXPECT_EQ(out->getSize(), 0u) << wrong;
    EXPECT_NE(logText(log).find("Invalid padding"), std::string::npos) << logText(log);
  }
  // A non-final chunk of partial blocks would lose its tail: refused.
  EXPECT_EQ(bf.encryptFirst(buffer(Bytes(12, 1)), quiet)->getSize(), 0u);
  // Empty input gives an empty buffer, not a null one.
  EXPECT_EQ(bf.encryptBuffer(DataBuffer(), quiet)->getSize(), 0u);
}

// ---- Against nettle and OpenSSL -------------------------------------------------------------

#ifdef TAVLIN_TEST_ORACLES
TEST(BlowFish, EcbMatchesNettleOnRandomKeysAndSizes) {
  uint32_t seed = 77;
  for (int round = 0; round < 200; ++round) {
    // A linear congruential step; its shifted bits choose key sizes from nettle's minimum up to 56
    // bytes, and 1 to 500 blocks.
    seed = seed * 69069u + 1;
    const size_t keyBytes = BLOWFISH_MIN_KEY_SIZE + (seed >> 4) % (56 - BLOWFISH_MIN_KEY_SIZE + 1);
    const size_t blocks = 1 + (seed >> 12) % 500;
    const Bytes key = pseudoRandomBytes(keyBytes, seed);
    const Bytes plain = pseudoRandomBytes(8 * blocks, seed ^ 0x1234);
    SCOPED_TRACE(testing::Message() << keyBytes << " key bytes, " << blocks << " blocks");
    blowfish_ctx ctx;
    blowfish_set_key(&ctx, keyBytes, key.data());  // 0 for a weak key, still set up
    Bytes theirs(plain.size());
    // nettle reads halves big-endian, so the input is swapped before the call and the result
    // swapped back.
    const Bytes bigEndian = swapWords(plain);
    blowfish_encrypt(&ctx, plain.size(), theirs.data(), bigEndian.data());
    theirs = swapWords(theirs);
    ASSERT_EQ(toHex(ecb(key, plain, true)), toHex(theirs));
    ASSERT_EQ(toHex(ecb(key, theirs, false)), toHex(plain));
  }
}

// OpenSSL keeps Blowfish in its legacy provider, which a system may not
// ship or may not allow to load; only then is this comparison skipped. It
// is loaded into a library context of its own: loading a provider into
// the default context would stop the default provider from loading there,
// and the other OpenSSL comparisons of this program would fail.
TEST(BlowFish, EcbMatchesOpensslLegacyProvider) {
  OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
  ASSERT_NE(context, nullptr);
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(context, "legacy");
  EVP_CIPHER* bfEcb = legacy != nullptr ? EVP_CIPHER_fetch(context, "BF-ECB", nullptr) : nullptr;
  // When the legacy provider loads but BF-ECB cannot be fetched, the provider is unloaded and the
  // context freed before the skip.
  if (bfEcb == nullptr) {
    if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
    OSSL_LIB_CTX_free(context);
    GTEST_SKIP() << "OpenSSL's legacy provider (Blowfish) does not load here";
  }
  uint32_t seed = 99;
  for (int round = 0; round < 100; ++round) {
    seed = seed * 69069u + 1;
    const size_t keyBytes = 5 + (seed >> 4) % 52;  // 5 .. 56, below nettle's minimum too
    const size_t blocks = 1 + (seed >> 12) % 300;
    const Bytes key = pseudoRandomBytes(keyBytes, seed);
    const Bytes plain = pseudoRandomBytes(8 * blocks, seed ^ 0x4321);
    SCOPED_TRACE(testing::Message() << keyBytes << " key bytes, " << blocks << " blocks");
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The first init gives no key, so the key length can be set before the second init supplies
    // the key of that length.
    ASSERT_EQ(EVP_EncryptInit_ex(ctx, bfEcb, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(keyBytes)), 1);
    ASSERT_EQ(EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nullptr), 1);
    // Padding is off and the input is whole blocks, so Final adds nothing; the 8 spare bytes in
    // theirs are room for it, and the resize to n + m trims them.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    const Bytes bigEndian = swapWords(plain);
    Bytes theirs(plain.size() + 8);
    int n = 0, m = 0;
    ASSERT_EQ(EVP_EncryptUpdate(ctx, theirs.data(), &n, bigEndian.data(), static_cast<int>(plain.size())), 1);
    ASSERT_EQ(EVP_EncryptFinal_ex(ctx, theirs.data() + n, &m), 1);
    EVP_CIPHER_CTX_free(ctx);
    theirs.resize(static_cast<size_t>(n + m));
    ASSERT_EQ(toHex(ecb(key, plain, true)), toHex(swapWords(theirs)));
  }
  EVP_CIPHER_free(bfEcb);
  OSSL_PROVIDER_unload(legacy);
  OSSL_LIB_CTX_free(context);
}
#endif

}  // namespace
