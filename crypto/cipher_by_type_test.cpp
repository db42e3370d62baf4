#include "crypto/cipher_by_type.h"

#include <gtest/gtest.h>

#include "crypto/aes_cipher.h"
#include "crypto/blowfish.h"
#include "crypto/cipher_common.h"
#include "crypto/cipher_test_support.h"
#include "crypto/twofish.h"

namespace {

using namespace cipher_test;

const int kTypes[] = {kCipherAes, kCipherTwofish, kCipherBlowfish};

// The cipher object of the type on its own, whole-buffer form.
Bytes encryptWithObject(int type, int keyBits, const char* password, const Bytes& plain) {
  LogNull log;
  DataBuffer in = buffer(plain);
  std::unique_ptr<DataBuffer> out;
  if (type == kCipherAes) {
    AesCipher c;
    c.setKeyLength(keyBits);
    c.setPassword(password);
    out = c.encryptBuffer(in, log);
  } else if (type == kCipherTwofish) {
    TwoFish c;
    c.setKeyLength(keyBits);
    c.setPassword(password);
    out = c.encryptBuffer(in, log);
  } else {
    BlowFish c;
    c.setKeyLength(keyBits);
    c.setPassword(password);
    out = c.encryptBuffer(in, log);
  }
  return bytes(*out);
}

// The byte-range form pads twice: n = 5 gives 32 bytes for every type, and
// the result is the cipher's own encryptBuffer over the padded data.
TEST(CipherByType, ByteRangesArePaddedTwice) {
  for (int type : kTypes) {
    for (size_t n : {1u, 5u, 16u, 31u, 100u}) {
      SCOPED_TRACE(testing::Message() << "type " << type << ", " << n << " bytes");
      const Bytes plain = pseudoRandomBytes(n, static_cast<uint32_t>(n * 7 + type));
      DataBuffer out;
      out.append("stale", 5);
      LogNull log;
      ASSERT_TRUE(encryptBytesByType(type, 256, "pässword", plain.data(), static_cast<uint32_t>(n), out, log));
      EXPECT_EQ(out.getSize(), (n / 16 + 2) * 16);
      Bytes once = plain;
      once.resize((n / 16 + 1) * 16, static_cast<unsigned char>(16 - n % 16));
      EXPECT_EQ(toHex(out), toHex(encryptWithObject(type, 256, "pässword", once)));

      DataBuffer back;
      ASSERT_TRUE(decryptBytesByType(type, 256, "pässword", out.getData(), out.getSize(), back, log));
      EXPECT_EQ(toHex(back), toHex(plain));
    }
  }
}

TEST(CipherByType, KeyLengthReachesTheCipher) {
  const Bytes plain = pseudoRandomBytes(40, 1);
  for (int type : kTypes) {
    SCOPED_TRACE(type);
    LogNull log;
    DataBuffer a, b;
    ASSERT_TRUE(encryptBytesByType(type, 128, "k", plain.data(), 40, a, log));
    ASSERT_TRUE(encryptBytesByType(type, 256, "k", plain.data(), 40, b, log));
    EXPECT_NE(toHex(a), toHex(b));
    DataBuffer back;
    EXPECT_TRUE(decryptBytesByType(type, 128, "k", a.getData(), a.getSize(), back, log));
    EXPECT_EQ(toHex(back), toHex(plain));
  }
}

TEST(CipherByType, ByteRangeEdges) {
  LogNull log;
  DataBuffer out;
  out.append("old", 3);
  // Nothing to do: cleared and true, even without a password.
  EXPECT_TRUE(encryptBytesByType(kCipherAes, 128, nullptr, nullptr, 0, out, log));
  EXPECT_EQ(out.getSize(), 0u);
  out.append("old", 3);
  EXPECT_TRUE(decryptBytesByType(kCipherTwofish, 128, "x", nullptr, 0, out, log));
  EXPECT_EQ(out.getSize(), 0u);
  const unsigned char data[5] = {1, 2, 3, 4, 5};
  EXPECT_FALSE(encryptBytesByType(kCipherAes, 128, nullptr, data, 5, out, log));
  EXPECT_FALSE(encryptBytesByType(kCipherAes, 128, "x", nullptr, 5, out, log));
  // Codes other than 1 and 2 are Blowfish here.
  DataBuffer three, seven;
  ASSERT_TRUE(encryptBytesByType(3, 128, "x", data, 5, three, log));
  ASSERT_TRUE(encryptBytesByType(7, 128, "x", data, 5, seven, log));
  EXPECT_EQ(toHex(three), toHex(seven));
}

TEST(CipherByType, BadCiphertextFailsWithItsMessage) {
  const Bytes plain = pseudoRandomBytes(21, 3);
  for (int type : kTypes) {
    SCOPED_TRACE(type);
    LogNull quiet;
    DataBuffer cipher;
    ASSERT_TRUE(encryptBytesByType(type, 256, "right", plain.data(), 21, cipher, quiet));
    {
      // Not whole blocks.
      Logger log;
      DataBuffer out;
      EXPECT_FALSE(decryptBytesByType(type, 256, "right", cipher.getData(), cipher.getSize() - 1, out, log));
      EXPECT_EQ(out.getSize(), 0u);
      EXPECT_NE(logText(log).find("Decryption failed"), std::string::npos) << logText(log);
    }
    {
      // A wrong password: one of the two paddings gives it away (each
      // passes by chance about once in 16; these passwords do not).
      Logger log;
      DataBuffer out;
      EXPECT_FALSE(decryptBytesByType(type, 256, "wrong", cipher.getData(), cipher.getSize(), out, log));
      EXPECT_EQ(out.getSize(), 0u);
      EXPECT_NE(logText(log).find("Invalid padding"), std::string::npos) << logText(log);
    }
    {
      // The buffer form refuses ragged input the same way (AesCipher alone
      // would decrypt the whole blocks and keep the ragged tail).
      Logger log;
      DataBuffer ragged = buffer(Bytes(cipher.getData(), cipher.getData() + 20));
      std::unique_ptr<DataBuffer> out = decryptBufferByType(ragged, type, 256, "right", log);
      ASSERT_TRUE(out);
      EXPECT_EQ(out->getSize(), 0u);
      EXPECT_NE(logText(log).find("Decryption failed"), std::string::npos) << logText(log);
    }
    {
      // Only the inner padding: a single-padded buffer is not a byte range.
      Logger log;
      DataBuffer out;
      Bytes single = encryptWithObject(type, 256, "right", Bytes(32, 0));
      EXPECT_FALSE(decryptBytesByType(type, 256, "right", single.data(), static_cast<uint32_t>(single.size()), out, log));
      EXPECT_NE(logText(log).find("Invalid padding"), std::string::npos) << logText(log);
    }
  }
}

TEST(CipherByType, BuffersArePaddedOnce) {
  const Bytes plain = pseudoRandomBytes(37, 4);
  for (int type : kTypes) {
    SCOPED_TRACE(type);
    LogNull log;
    std::unique_ptr<DataBuffer> out = encryptBufferByType(buffer(plain), type, 192, "pw", log);
    ASSERT_TRUE(out);
    EXPECT_EQ(toHex(*out), toHex(encryptWithObject(type, 192, "pw", plain)));
    std::unique_ptr<DataBuffer> back = decryptBufferByType(*out, type, 192, "pw", log);
    ASSERT_TRUE(back);
    EXPECT_EQ(toHex(*back), toHex(plain));
    std::unique_ptr<DataBuffer> empty = encryptBufferByType(DataBuffer(), type, 192, "pw", log);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->getSize(), 0u);
  }
  LogNull log;
  EXPECT_FALSE(encryptBufferByType(buffer(plain), 4, 128, "pw", log));
  EXPECT_FALSE(decryptBufferByType(buffer(Bytes(16, 0)), 0, 128, "pw", log));
}

// Type 1 is AES-CBC from sixteen zero bytes with the password key: the
// operation reproduced from AES blocks alone.
TEST(CipherByType, AesTypeIsCbcFromZeros) {
  const Bytes plain = pseudoRandomBytes(16, 5);
  LogNull log;
  std::unique_ptr<DataBuffer> out = encryptBufferByType(buffer(plain), kCipherAes, 128, "abc", log);
  ASSERT_EQ(out->getSize(), 32u);
  unsigned char key[32];
  passwordKey("abc", key);
  AesCipher aes;
  aes.setKeyLength(128);
  aes.setKeyBytes(key, 16);
  ASSERT_TRUE(aes.init(AesCipher::kModeCbc, AesCipher::kEncrypt));
  Bytes padded = plain;
  padded.resize(32, 16);
  Bytes expected(32);
  aes.encryptBlocks(padded.data(), 256, expected.data());
  EXPECT_EQ(toHex(*out), toHex(expected));
}

}  // namespace
