#include "crypto/aes_cipher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/data_buffer.h"
#include "core/string_buffer.h"
#include "crypto/aes_core.h"
#include "crypto/crypto_test_hex.h"
#include "log/logger.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes fromHex(const std::string& h) {
  Bytes out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  }
  return out;
}

using ::hex;
std::string hex(const Bytes& b) { return ::hex(b.data(), b.size()); }
std::string hex(const DataBuffer& b) { return ::hex(b.getData(), b.getSize()); }

DataBuffer buffer(const Bytes& b) {
  DataBuffer d;
  d.append(b.data(), static_cast<uint32_t>(b.size()));
  return d;
}

Bytes pseudoRandomBytes(size_t n, uint32_t seed) {
  Bytes v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    v[i] = static_cast<unsigned char>(seed >> 23);
  }
  return v;
}

int bits(size_t bytes) { return static_cast<int>(bytes * 8); }

// A cipher with the key set and initialised for mode and direction.
void setUp(AesCipher& aes, const Bytes& key, int mode, int direction) {
  aes.setKeyLength(static_cast<int>(key.size() * 8));
  aes.setKeyBytes(key.data(), static_cast<uint32_t>(key.size()));
  ASSERT_TRUE(aes.init(mode, direction));
}

Bytes ecb(const Bytes& key, const Bytes& in, int direction) {
  AesCipher aes;
  setUp(aes, key, AesCipher::kModeEcb, direction);
  Bytes out(in.size());
  int r = direction == AesCipher::kEncrypt ? aes.encryptBlocks(in.data(), bits(in.size()), out.data())
                                           : aes.decryptBlocks(in.data(), bits(in.size()), out.data());
  EXPECT_EQ(r, bits(in.size()));
  return out;
}

std::string logText(Logger& log) {
  StringBuffer text;
  log.toText(text);
  return text.getString();
}

const char* pathName(AesPath p) { return p == AesPath::kAesNi ? "AesNi" : "Portable"; }

// Runs each test once per block implementation, restoring the automatic
// choice afterwards; the AES-NI run is skipped on a CPU without it (or
// with the portable switch set).
class AesPaths : public ::testing::TestWithParam<AesPath> {
 protected:
  void SetUp() override {
    saved_ = aesActivePath();
    if (!aesSelectPath(GetParam())) {
      GTEST_SKIP() << pathName(GetParam()) << " path not available here";
    }
  }
  void TearDown() override { aesSelectPath(saved_); }

 private:
  AesPath saved_ = AesPath::kPortable;
};

// ---- Known answers ------------------------------------------------------------

TEST_P(AesPaths, Fips197AppendixC) {
  struct Case {
    const char* key;
    const char* cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  const Bytes plain = fromHex("00112233445566778899aabbccddeeff");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Bytes key = fromHex(c.key);
    EXPECT_EQ(hex(ecb(key, plain, AesCipher::kEncrypt)), c.cipher);
    EXPECT_EQ(hex(ecb(key, fromHex(c.cipher), AesCipher::kDecrypt)), hex(plain));
  }
}

// SP 800-38A F.1 and F.2: the same four plaintext blocks under the three
// keys, ECB and CBC.
struct Sp80038aCase {
  const char* key;
  const char* ecb;
  const char* cbc;
};

const Sp80038aCase kSp80038a[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c",
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
     "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e",
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

const char kSp80038aPlain[] =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char kSp80038aIv[] = "000102030405060708090a0b0c0d0e0f";

TEST_P(AesPaths, Sp80038aEcb) {
  for (const auto& c : kSp80038a) {
    SCOPED_TRACE(c.key);
    Bytes key = fromHex(c.key);
    // Three copies of the four blocks: twelve, so that the multi-block
    // paths and their one-block tail both see known answers.
    std::string plain12 = std::string(kSp80038aPlain) + kSp80038aPlain + kSp80038aPlain;
    std::string cipher12 = std::string(c.ecb) + c.ecb + c.ecb;
    EXPECT_EQ(hex(ecb(key, fromHex(plain12), AesCipher::kEncrypt)), cipher12);
    EXPECT_EQ(hex(ecb(key, fromHex(cipher12), AesCipher::kDecrypt)), plain12);
  }
}

TEST_P(AesPaths, Sp80038aCbc) {
  const Bytes plain = fromHex(kSp80038aPlain);
  const Bytes iv = fromHex(kSp80038aIv);
  for (const auto& c : kSp80038a) {
    SCOPED_TRACE(c.key);
    Bytes key = fromHex(c.key);
    AesCipher aes;
    setUp(aes, key, AesCipher::kModeCbc, AesCipher::kEncrypt);
    aes.setIv(iv.data());
    Bytes out(64);
    ASSERT_EQ(aes.encryptBlocks(plain.data(), 512, out.data()), 512);
    EXPECT_EQ(hex(out), c.cbc);
    // The stored iv is not carried over: the same call gives the same.
    ASSERT_EQ(aes.encryptBlocks(plain.data(), 512, out.data()), 512);
    EXPECT_EQ(hex(out), c.cbc);

    // Decryption in two pieces, the chain handed from one to the next.
    Bytes cipher = fromHex(c.cbc);
    ASSERT_TRUE(aes.init(AesCipher::kModeCbc, AesCipher::kDecrypt));
    unsigned char chain[16] = {};
    ASSERT_EQ(aes.decryptBlocksChained(cipher.data(), 128, out.data(), chain, true), 128);
    EXPECT_EQ(hex(chain, 16), hex(Bytes(cipher.begin(), cipher.begin() + 16)));
    ASSERT_EQ(aes.decryptBlocksChained(cipher.data() + 16, 384, out.data() + 16, chain, false), 384);
    EXPECT_EQ(hex(out), kSp80038aPlain);
    EXPECT_EQ(hex(chain, 16), hex(Bytes(cipher.end() - 16, cipher.end())));
  }
}

// CBC decryption over 1 to 40 blocks, which covers the multi-block groups
// and every tail, against its definition P[i] = D(C[i]) ^ C[i-1] built from
// ECB (itself checked against the known answers above); in place as well.
TEST_P(AesPaths, CbcDecryptionMatchesItsDefinition) {
  for (size_t keyBytes : {16, 24, 32}) {
    Bytes key = pseudoRandomBytes(keyBytes, static_cast<uint32_t>(keyBytes));
    Bytes iv = pseudoRandomBytes(16, 99);
    for (size_t blocks = 1; blocks <= 40; ++blocks) {
      SCOPED_TRACE(testing::Message() << keyBytes << " key bytes, " << blocks << " blocks");
      Bytes cipher = pseudoRandomBytes(16 * blocks, static_cast<uint32_t>(blocks));
      Bytes expected = ecb(key, cipher, AesCipher::kDecrypt);
      for (size_t i = 0; i < expected.size(); ++i) {
        expected[i] ^= i < 16 ? iv[i] : cipher[i - 16];
      }
      AesCipher aes;
      setUp(aes, key, AesCipher::kModeCbc, AesCipher::kDecrypt);
      aes.setIv(iv.data());
      Bytes out(cipher.size());
      ASSERT_EQ(aes.decryptBlocks(cipher.data(), bits(cipher.size()), out.data()),
                bits(cipher.size()));
      ASSERT_EQ(hex(out), hex(expected));

      // And back: CBC encryption inverts it.
      Bytes again(out.size());
      AesCipher enc;
      setUp(enc, key, AesCipher::kModeCbc, AesCipher::kEncrypt);
      enc.setIv(iv.data());
      ASSERT_EQ(enc.encryptBlocks(out.data(), bits(out.size()), again.data()), bits(out.size()));
      ASSERT_EQ(hex(again), hex(cipher));

      // decryptInto with the ciphertext as its own output (padding aside).
      DataBuffer inPlace = buffer(cipher);
      LogNull log;
      aes.decryptInto(inPlace, inPlace, log);  // the result depends on the last byte
      int64_t keep = cipherUnpaddedLength(expected.data(), static_cast<uint32_t>(expected.size()));
      if (keep >= 0) {
        EXPECT_EQ(hex(inPlace), hex(Bytes(expected.begin(), expected.begin() + keep)));
      } else {
        EXPECT_EQ(inPlace.getSize(), 0u);
      }
    }
  }
}

// ---- CTR ------------------------------------------------------------------------

// The keystream, block by block, is the ECB encryption of the counter after
// each increment, the increment being little-endian over bytes 0 to 7 with
// bytes 8 to 15 fixed. Pieces of odd sizes carry the state across calls.
TEST_P(AesPaths, CtrKeystreamIsTheEncryptedLittleEndianCounter) {
  struct Case {
    const char* counter;
    const char* note;
  } cases[] = {
      {"00000000000000000000000000000000", "plain count"},
      {"fdffffffffffffff0123456789abcdef", "carry through all eight bytes, then wrap to 0"},
      {"ff00000000000000ffffffffffffffff", "carry into byte 1; high bytes all ones stay"},
      {"fffffffffffffffff0f1f2f3f4f5f6f7", "first block uses counter 0 followed by the fixed half"},
  };
  const size_t pieces[] = {1, 15, 16, 17, 3, 200, 31, 0, 129, 64, 5};
  size_t total = 0;
  for (size_t p : pieces) total += p;

  for (size_t keyBytes : {16, 32}) {
    Bytes key = pseudoRandomBytes(keyBytes, 7);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << keyBytes << " key bytes, " << c.note);
      // The expected keystream from ECB over the counter values.
      Bytes counter = fromHex(c.counter);
      Bytes counters;
      Bytes next = counter;
      for (size_t b = 0; b < (total + 15) / 16; ++b) {
        for (int i = 0; i < 8; ++i) {
          if (++next[i] != 0) break;
        }
        counters.insert(counters.end(), next.begin(), next.end());
      }
      Bytes keystream = ecb(key, counters, AesCipher::kEncrypt);

      AesCipher aes;
      aes.setKeyLength(static_cast<int>(keyBytes * 8));
      aes.setKeyBytes(key.data(), static_cast<uint32_t>(keyBytes));
      EXPECT_TRUE(aes.setModeCtr());
      aes.initCtr();
      Bytes data = pseudoRandomBytes(total, 5);
      Bytes original = data;
      unsigned char ctr[16], ks[16] = {};
      std::memcpy(ctr, counter.data(), 16);
      int position = 16;
      size_t at = 0;
      for (size_t p : pieces) {
        aes.ctrTransform(data.data() + at, static_cast<uint32_t>(p), ctr, ks, position);
        at += p;
      }
      for (size_t i = 0; i < total; ++i) {
        ASSERT_EQ(data[i] ^ original[i], keystream[i]) << "byte " << i;
      }
      // The state is what the byte-at-a-time rule leaves behind.
      size_t lastBlock = (total - 1) / 16;
      EXPECT_EQ(hex(ctr, 16), hex(Bytes(counters.begin() + 16 * lastBlock,
                                        counters.begin() + 16 * lastBlock + 16)));
      EXPECT_EQ(hex(ks, 16), hex(Bytes(keystream.begin() + 16 * lastBlock,
                                       keystream.begin() + 16 * lastBlock + 16)));
      EXPECT_EQ(position, static_cast<int>(total - 16 * lastBlock));
      EXPECT_EQ(hex(ctr + 8, 8), std::string(c.counter + 16, 16));

      // Same transformation both ways: applying it again from the start
      // restores the data.
      std::memcpy(ctr, counter.data(), 16);
      position = 16;
      aes.ctrTransform(data.data(), static_cast<uint32_t>(total), ctr, ks, position);
      EXPECT_EQ(hex(data), hex(original));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Aes, AesPaths, ::testing::Values(AesPath::kPortable, AesPath::kAesNi),
                         [](const ::testing::TestParamInfo<AesPath>& info) {
                           return std::string(pathName(info.param));
                         });

// ---- Set-up ---------------------------------------------------------------------

TEST(AesCipher, KeyLengthSelection) {
  struct Case {
    int bits;
    int selected;
    int rounds;
  } cases[] = {{0, 128, 10},    {-5, 128, 10},  {128, 128, 10}, {129, 192, 12},
               {192, 192, 12},  {193, 256, 14}, {256, 256, 14}, {1000, 256, 14}};
  for (const Case& c : cases) {
    AesCipher aes;
    EXPECT_EQ(aes.setKeyLength(c.bits), c.selected) << c.bits;
    ASSERT_TRUE(aes.init(AesCipher::kModeCbc, AesCipher::kEncrypt));
    EXPECT_EQ(aes.rounds(), c.rounds) << c.bits;
  }
  AesCipher fresh;
  EXPECT_EQ(fresh.keyLengthBits(), 256);
  EXPECT_EQ(fresh.mode(), AesCipher::kModeCbc);
  EXPECT_FALSE(fresh.isReady());
}

// A short key is padded with zero bytes to the key length, a long one cut.
TEST(AesCipher, KeyMaterialIsPaddedOrCutToTheKeyLength) {
  const Bytes block = pseudoRandomBytes(16, 3);
  Bytes five = {1, 2, 3, 4, 5};
  Bytes fivePadded = five;
  fivePadded.resize(16, 0);
  Bytes forty = pseudoRandomBytes(40, 11);
  Bytes fortyCut(forty.begin(), forty.begin() + 32);

  struct Case {
    const Bytes& given;
    int keyBits;
    const Bytes& used;
  } cases[] = {{five, 128, fivePadded}, {forty, 256, fortyCut}};
  for (const Case& c : cases) {
    AesCipher aes;
    aes.setKeyLength(c.keyBits);
    aes.setKey(buffer(c.given));
    ASSERT_TRUE(aes.init(AesCipher::kModeEcb, AesCipher::kEncrypt));
    Bytes out(16);
    ASSERT_EQ(aes.encryptBlocks(block.data(), 128, out.data()), 128);
    EXPECT_EQ(hex(out), hex(ecb(c.used, block, AesCipher::kEncrypt))) << c.keyBits;
  }
}

TEST(AesCipher, PasswordKey) {
  struct Case {
    const char* text;
    const char* key;  // MD5(text) then MD5(base64(text))
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427ed41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e2697726617733b38137da5e163c45fe67a4472932"},
      {"ab", "187ef4436122d1cc2f40dc2b92f0eba07be7ad8ca66beefe2e926f7d5e1be4c7"},
      {"password", "5f4dcc3b5aa765d61d8327deb882cf990b8b946432f1ac91f0b07bd5f8df6587"},
  };
  for (const Case& c : cases) {
    unsigned char key[32];
    passwordKey(c.text, key);
    EXPECT_EQ(hex(key, 32), c.key) << '"' << c.text << '"';
    AesCipher aes;
    aes.setPassword(c.text);
    EXPECT_EQ(hex(aes.keyMaterial()), c.key);
  }
}

// ---- Result codes ---------------------------------------------------------------

TEST(AesCipher, BlockOperationResultCodes) {
  const Bytes key = pseudoRandomBytes(32, 1);
  const Bytes in = pseudoRandomBytes(32, 2);
  Bytes out(32);

  AesCipher aes;
  aes.setKey(buffer(key));
  EXPECT_EQ(aes.encryptBlocks(in.data(), 128, out.data()), kCipherNotReady);
  EXPECT_EQ(aes.decryptBlocks(in.data(), 128, out.data()), kCipherNotReady);

  ASSERT_TRUE(aes.init(AesCipher::kModeCbc, AesCipher::kEncrypt));
  EXPECT_EQ(aes.decryptBlocks(in.data(), 128, out.data()), kCipherWrongDirection);
  EXPECT_EQ(aes.encryptBlocks(nullptr, 128, out.data()), kCipherNothingToDo);
  EXPECT_EQ(aes.encryptBlocks(in.data(), 0, out.data()), kCipherNothingToDo);
  EXPECT_EQ(aes.encryptBlocks(in.data(), -128, out.data()), kCipherNothingToDo);
  EXPECT_EQ(aes.encryptBlocks(in.data(), 127, out.data()), kCipherNothingToDo);
  // 20 bytes: one whole block, the rest ignored.
  EXPECT_EQ(aes.encryptBlocks(in.data(), 160, out.data()), 128);

  // CTR and the reserved mode have no block operations.
  ASSERT_TRUE(aes.init(AesCipher::kModeCtr, AesCipher::kEncrypt));
  EXPECT_EQ(aes.encryptBlocks(in.data(), 128, out.data()), kCipherBadMode);
  ASSERT_TRUE(aes.init(AesCipher::kModeReserved, AesCipher::kDecrypt));
  unsigned char chain[16] = {};
  EXPECT_EQ(aes.decryptBlocksChained(in.data(), 128, out.data(), chain, true), kCipherBadMode);

  // A failed init leaves the object not ready.
  EXPECT_FALSE(aes.init(7, AesCipher::kEncrypt));
  EXPECT_EQ(aes.encryptBlocks(in.data(), 128, out.data()), kCipherNotReady);
  EXPECT_FALSE(aes.init(AesCipher::kModeCbc, 2));
  EXPECT_FALSE(aes.isReady());
}

// A short iv buffer grows to 16 bytes, and becomes the stored iv before the
// readiness checks.
TEST(AesCipher, EncryptBlocksWithIvTakesTheIvFirst) {
  AesCipher aes;
  DataBuffer iv = buffer({1, 2, 3});
  Bytes in(16), out(16);
  EXPECT_EQ(aes.encryptBlocksWithIv(in.data(), 128, out.data(), iv, false), kCipherNotReady);
  EXPECT_EQ(hex(iv), "01020300000000000000000000000000000000");  // 19 bytes
  EXPECT_EQ(hex(aes.storedIv(), 16), "01020300000000000000000000000000");

  DataBuffer other = buffer(pseudoRandomBytes(16, 4));
  EXPECT_EQ(aes.encryptBlocksWithIv(in.data(), 128, out.data(), other, true), kCipherNotReady);
  EXPECT_EQ(hex(aes.storedIv(), 16), "01020300000000000000000000000000");
}

// ---- Padding ---------------------------------------------------------------------

TEST(AesCipher, PadAndUnpad) {
  for (uint32_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u}) {
    DataBuffer b = buffer(pseudoRandomBytes(n, n));
    ASSERT_TRUE(cipherPad(b, 0));
    uint32_t p = 16 - n % 16;
    ASSERT_EQ(b.getSize(), n + p);
    EXPECT_EQ(*b.getAt(b.getSize() - 1), p);
    EXPECT_EQ(*b.getAt(n), p);
    ASSERT_TRUE(cipherUnpad(b, 0));
    EXPECT_EQ(b.getSize(), n);
  }

  // Counts that padding never produces are refused and change nothing.
  struct Refused {
    Bytes bytes;
    const char* why;
  } refused[] = {
      {Bytes(16, 0), "count 0"},
      {Bytes(32, 17), "count 17"},
      {Bytes(32, 200), "count 200"},
      {Bytes(5, 6), "count above the length"},
      {Bytes(), "empty"},
  };
  for (const Refused& r : refused) {
    DataBuffer b = buffer(r.bytes);
    EXPECT_FALSE(cipherUnpad(b, 0)) << r.why;
    EXPECT_EQ(b.getSize(), r.bytes.size()) << r.why;
  }
  DataBuffer whole = buffer(Bytes(16, 16));
  EXPECT_TRUE(cipherUnpad(whole, 0));
  EXPECT_EQ(whole.getSize(), 0u);

  DataBuffer b = buffer({1, 2, 3});
  EXPECT_FALSE(cipherPad(b, 1));
  EXPECT_FALSE(cipherUnpad(b, 1));
  EXPECT_EQ(b.getSize(), 3u);
}

// ---- Whole buffers ----------------------------------------------------------------

TEST(AesCipher, EncryptBufferPadsWithAWholeBlock) {
  const Bytes key = pseudoRandomBytes(32, 8);
  const Bytes plain = pseudoRandomBytes(16, 9);
  AesCipher aes;
  aes.setKey(buffer(key));
  LogNull log;
  DataBuffer input = buffer(plain);
  auto cipher = aes.encryptBuffer(input, log);
  ASSERT_TRUE(cipher);
  ASSERT_EQ(cipher->getSize(), 32u);
  EXPECT_EQ(hex(input), hex(plain));  // the caller's buffer is unchanged

  // Second block: E(sixteen 16s XOR the first ciphertext block).
  Bytes second(16, 16);
  for (int i = 0; i < 16; ++i) second[i] ^= *cipher->getAt(i);
  EXPECT_EQ(hex(cipher->getData() + 16, 16), hex(ecb(key, second, AesCipher::kEncrypt)));

  auto back = aes.decryptBuffer(*cipher, log);
  ASSERT_TRUE(back);
  EXPECT_EQ(hex(*back), hex(plain));
}

TEST(AesCipher, BufferRoundTripsForEveryRemainder) {
  AesCipher aes;
  aes.setKeyLength(192);
  aes.setPassword("secret");
  LogNull log;
  for (uint32_t n = 1; n <= 70; ++n) {
    DataBuffer plain = buffer(pseudoRandomBytes(n, n));
    auto cipher = aes.encryptBuffer(plain, log);
    ASSERT_TRUE(cipher);
    ASSERT_EQ(cipher->getSize(), (n / 16 + 1) * 16) << n;
    auto back = aes.decryptBuffer(*cipher, log);
    EXPECT_EQ(hex(*back), hex(plain)) << n;
    // decryptInto twice on one object: the iv is not carried over.
    DataBuffer out;
    ASSERT_TRUE(aes.decryptInto(*cipher, out, log));
    EXPECT_EQ(hex(out), hex(plain));
    ASSERT_TRUE(aes.decryptInto(*cipher, out, log));
    EXPECT_EQ(hex(out), hex(plain));
  }
}

// Decryptions whose padding count could not have come from padding are
// failures of every decrypting buffer operation, not truncated results.
TEST(AesCipher, RefusedPaddingFailsTheDecryption) {
  const Bytes key = pseudoRandomBytes(16, 12);
  struct Case {
    Bytes plain;
    const char* why;
  } cases[] = {
      {Bytes(16, 0), "last byte 0"},
      {Bytes(32, 17), "last byte 17"},
      {Bytes(32, 200), "last byte 200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    AesCipher aes;
    aes.setKeyLength(128);
    aes.setKey(buffer(key));
    ASSERT_TRUE(aes.init(AesCipher::kModeCbc, AesCipher::kEncrypt));
    Bytes cipher(c.plain.size());
    ASSERT_GT(aes.encryptBlocks(c.plain.data(), bits(c.plain.size()), cipher.data()), 0);
    DataBuffer input = buffer(cipher);

    Logger log;
    auto out = aes.decryptBuffer(input, log);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->getSize(), 0u);
    EXPECT_NE(logText(log).find("Invalid padding"), std::string::npos);

    DataBuffer into = buffer({9, 9, 9});
    EXPECT_FALSE(aes.decryptInto(input, into, log));
    EXPECT_EQ(into.getSize(), 0u);

    unsigned char chain[16] = {};
    auto last = aes.decryptLast(input, chain, log);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->getSize(), 0u);
  }
}

TEST(AesCipher, DecryptBufferReportsWhatItCannotDo) {
  AesCipher aes;
  aes.setPassword("x");
  {
    Logger log;
    auto out = aes.decryptBuffer(DataBuffer(), log);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->getSize(), 0u);
    EXPECT_NE(logText(log).find("Input data size is 0."), std::string::npos);
    DataBuffer into = buffer({1});
    EXPECT_FALSE(aes.decryptInto(DataBuffer(), into, log));
    EXPECT_EQ(into.getSize(), 1u);  // untouched
  }
  {
    // Ten bytes: no whole block, block result 0.
    Logger log;
    auto out = aes.decryptBuffer(buffer(Bytes(10, 1)), log);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->getSize(), 0u);
    std::string text = logText(log);
    EXPECT_NE(text.find("Decryption failed"), std::string::npos) << text;
    EXPECT_NE(text.find("error_code"), std::string::npos) << text;
  }
  {
    // Twenty bytes: one block decrypted, four zero bytes behind it, so the
    // last byte is 0 and the message is refused.
    Logger log;
    auto out = aes.decryptBuffer(buffer(pseudoRandomBytes(20, 3)), log);
    EXPECT_EQ(out->getSize(), 0u);
  }
  {
    // CTR mode has no buffer operations.
    Logger log;
    aes.setModeCtr();
    auto out = aes.decryptBuffer(buffer(Bytes(32, 1)), log);
    EXPECT_EQ(out->getSize(), 0u);
    EXPECT_NE(logText(log).find("-1"), std::string::npos);
    EXPECT_EQ(aes.encryptBuffer(buffer(Bytes(5, 1)), log)->getSize(), 0u);
  }
}

// ---- Streaming -----------------------------------------------------------------------

// A message cut into chunks gives the bytes of the whole-buffer operation,
// the caller handing on the last 16 bytes (encryption) or the chain
// (decryption).
TEST(AesCipher, StreamingMatchesTheWholeBuffer) {
  const Bytes message = pseudoRandomBytes(32 + 48 + 7, 21);
  const uint32_t cuts[] = {32, 48, 7};
  AesCipher aes;
  aes.setKeyLength(256);
  aes.setPassword("chunks");
  LogNull log;
  auto whole = aes.encryptBuffer(buffer(message), log);
  ASSERT_TRUE(whole);

  DataBuffer streamed;
  DataBuffer iv;
  uint32_t at = 0;
  for (int k = 0; k < 3; ++k) {
    DataBuffer chunk;
    chunk.append(message.data() + at, cuts[k]);
    at += cuts[k];
    std::unique_ptr<DataBuffer> out =
        k == 0 ? aes.encryptFirst(chunk, log)
               : k == 2 ? aes.encryptLast(chunk, iv, log) : aes.encryptNext(chunk, iv, log);
    ASSERT_TRUE(out);
    streamed.appendDataBuffer(*out);
    iv.clear();
    iv.append(out->getData() + out->getSize() - 16, 16);
  }
  EXPECT_EQ(hex(streamed), hex(*whole));

  // encryptNext and encryptLast left the last chunk's iv stored; a fresh
  // object decrypts from the zero iv again.
  AesCipher dec;
  dec.setKeyLength(256);
  dec.setPassword("chunks");
  const uint32_t decryptCuts[] = {16, 64, 16};
  DataBuffer plain;
  unsigned char chain[16];
  at = 0;
  for (int k = 0; k < 3; ++k) {
    DataBuffer chunk;
    chunk.append(whole->getData() + at, decryptCuts[k]);
    at += decryptCuts[k];
    std::unique_ptr<DataBuffer> out =
        k == 0 ? dec.decryptFirst(chunk, chain, log)
               : k == 2 ? dec.decryptLast(chunk, chain, log) : dec.decryptNext(chunk, chain, log);
    ASSERT_TRUE(out);
    plain.appendDataBuffer(*out);
  }
  EXPECT_EQ(hex(plain), hex(message));
}

// ---- Path choice -------------------------------------------------------------------------

// The ctest runs "crypto_portable" and "crypto_aes_portable" set the
// switches; then only the portable path may be chosen.
TEST(AesCipher, PortableSwitchForcesThePortablePath) {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && std::string(v) == "1";
  };
  EXPECT_TRUE(aesPathAvailable(AesPath::kPortable));
  if (set("TAVLIN_AES_PORTABLE") || set("TAVLIN_DISABLE_CPU_FEATURES")) {
    EXPECT_EQ(aesActivePath(), AesPath::kPortable);
    EXPECT_FALSE(aesPathAvailable(AesPath::kAesNi));
    EXPECT_FALSE(aesSelectPath(AesPath::kAesNi));
  } else if (aesPathAvailable(AesPath::kAesNi)) {
    EXPECT_EQ(aesActivePath(), AesPath::kAesNi);
  }
}

}  // namespace
