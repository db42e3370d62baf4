/*
 * Tests TwoFish against the paper's known answers, then checks the set-up rules (key length
 * rounding, key padding and cutting, default iv), the block operations' CBC chaining and
 * whole-block limits, and that the whole-buffer and streaming forms agree with each other and with
 * a CBC reference built from encryptBlocks. Refused inputs must give empty buffers and the
 * documented log messages. When TAVLIN_TEST_ORACLES is defined, CBC output is also compared with
 * nettle over random keys and sizes. The two helpers build a fresh object per call, so each vector
 * runs the whole key schedule.
 */
#include "crypto/twofish.h"

#include <gtest/gtest.h>

#include <cstring>

#include "crypto/cipher_common.h"
#include "crypto/cipher_test_support.h"

#ifdef TAVLIN_TEST_ORACLES
#include <nettle/cbc.h>
#include <nettle/twofish.h>
#endif

namespace {

using namespace cipher_test;

// Key length follows the key size (16 bytes gives 128 bits), and mode 0 selects ECB so the chain
// may be null; the expectation requires every bit of plain to be processed, so plain must be whole
// blocks.
Bytes ecbEncrypt(const Bytes& key, const Bytes& plain) {
  TwoFish tf;
  tf.setKeyLength(static_cast<int>(key.size() * 8));
  tf.setKeyBytes(key.data(), static_cast<uint32_t>(key.size()));
  tf.rekey(TwoFish::kEncrypt);
  Bytes out(plain.size());
  EXPECT_EQ(tf.encryptBlocks(0, nullptr, plain.data(), static_cast<int>(plain.size() * 8), out.data()),
            static_cast<int>(plain.size() * 8));
  return out;
}

// Unlike ecbEncrypt, the processed-bit count is not checked here; a shortfall shows up as a wrong
// result instead.
Bytes ecbDecrypt(const Bytes& key, const Bytes& cipher) {
  TwoFish tf;
  tf.setKeyLength(static_cast<int>(key.size() * 8));
  tf.setKeyBytes(key.data(), static_cast<uint32_t>(key.size()));
  tf.rekey(TwoFish::kDecrypt);
  Bytes out(cipher.size());
  tf.decryptBlocks(0, nullptr, cipher.data(), static_cast<int>(cipher.size() * 8), out.data());
  return out;
}

// ---- Known answers ------------------------------------------------------------------

// The Twofish paper's test vectors (ECB_IVAL.TXT): one key of each length.
TEST(TwoFish, PaperVectorsForEveryKeyLength) {
  struct Case {
    const char* key;
    const char* cipher;
  } cases[] = {
      {"00000000000000000000000000000000", "9f589f5cf6122c32b6bfec2f2ae8c35a"},
      {"0123456789abcdeffedcba98765432100011223344556677", "cfd1d2e5a9be9cdf501f13b892bd2248"},
      {"0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff",
       "37527be0052334b89f0cfccae87cfa20"},
  };
  // Every known answer in the table is the encryption of one all-zero block.
  const Bytes zero(16, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Bytes key = fromHex(c.key);
    EXPECT_EQ(toHex(ecbEncrypt(key, zero)), c.cipher);
    EXPECT_EQ(toHex(ecbDecrypt(key, fromHex(c.cipher))), toHex(zero));
  }
}

// ECB_TBL.TXT: 49 steps from an all-zero key and block, each step's
// plaintext the previous ciphertext and its key the previous plaintext
// followed by the leading bytes of the previous key. Every step runs the
// key schedule and both block functions on new values.
TEST(TwoFish, PaperIteratedZeroKeyTables) {
  struct Case {
    int keyBytes;
    const char* last;  // the ciphertext of step 49
  } cases[] = {
      {16, "5d9d4eeffa9151575524f115815a12e0"},
      {24, "e75449212beef9f4a390bd860a640941"},
      {32, "37fe26ff1cf66175f5ddf4c33b97a205"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyBytes);
    Bytes key(c.keyBytes, 0), plain(16, 0), cipher;
    // Decryption is checked at every step, so a fault is caught at the step that first goes wrong
    // rather than only in the final ciphertext.
    for (int step = 1; step <= 49; ++step) {
      cipher = ecbEncrypt(key, plain);
      ASSERT_EQ(toHex(ecbDecrypt(key, cipher)), toHex(plain)) << "step " << step;
      Bytes next(plain);
      // The key keeps its length: the 16-byte plaintext plus the first keyBytes - 16 old key
      // bytes, e.g. 16 + 8 = 24 for the 192-bit case; for 128-bit keys nothing is appended and the
      // key is just the previous plaintext.
      next.insert(next.end(), key.begin(), key.begin() + (c.keyBytes - 16));
      key = next;
      plain = cipher;
    }
    EXPECT_EQ(toHex(cipher), c.last);
  }
}

// ---- Set-up -------------------------------------------------------------------------

TEST(TwoFish, KeyLengthSelection) {
  // Pairs of requested and expected bits: 129 rounds up to 192 and 193 to 256, while zero and
  // negative values fall to 128.
  const int cases[][2] = {{0, 128},   {-5, 128},  {128, 128}, {129, 192},
                          {192, 192}, {193, 256}, {256, 256}, {1000, 256}};
  TwoFish tf;
  // A fresh object defaults to 256 bits before setKeyLength is called.
  EXPECT_EQ(tf.keyBits(), 256);
  for (const auto& c : cases) {
    EXPECT_EQ(tf.setKeyLength(c[0]), c[1]) << c[0];
    EXPECT_EQ(tf.keyBits(), c[1]);
  }
}

TEST(TwoFish, KeyMaterialIsPaddedOrCutToTheKeyLength) {
  const Bytes plain = pseudoRandomBytes(16, 1);
  const Bytes key5 = fromHex("0102030405");
  Bytes key5padded = key5;
  key5padded.resize(16, 0);
  // Five key bytes at 128 bits must act exactly like those bytes followed by eleven zero bytes.
  EXPECT_EQ(toHex(ecbEncrypt(key5padded, plain)), [&] {
    TwoFish tf;
    tf.setKeyLength(128);
    tf.setKeyBytes(key5.data(), 5);
    tf.rekey(0);
    Bytes out(16);
    tf.encryptBlocks(0, nullptr, plain.data(), 128, out.data());
    return toHex(out);
  }());
  // A 40-byte key at 192 bits: its first 24 bytes.
  const Bytes key40 = pseudoRandomBytes(40, 2);
  TwoFish tf;
  tf.setKeyLength(192);
  tf.setKeyBytes(key40.data(), 40);
  tf.rekey(0);
  Bytes out(16);
  tf.encryptBlocks(0, nullptr, plain.data(), 128, out.data());
  // Only the first 24 of the 40 bytes (192 / 8) may reach the schedule.
  EXPECT_EQ(toHex(out), toHex(ecbEncrypt(Bytes(key40.begin(), key40.begin() + 24), plain)));
}

TEST(TwoFish, DefaultIvIsTheFractionOfTheSquareRootOfTwo) {
  TwoFish tf;
  EXPECT_EQ(::hex(tf.defaultIv(), 16), "6a09e667f3bcc908b2fb1366ea957d3e");
  EXPECT_EQ(tf.mode(), TwoFish::kModeCbc);
}

// ---- Block operations -----------------------------------------------------------------

TEST(TwoFish, CbcBlocksChainAndUpdateTheChainingValue) {
  const Bytes key = pseudoRandomBytes(32, 3), plain = pseudoRandomBytes(64, 4);
  const Bytes iv = pseudoRandomBytes(16, 5);
  TwoFish tf;
  tf.setKeyBytes(key.data(), 32);
  tf.rekey(0);
  Bytes cipher(64);
  Bytes chain = iv;
  // 512 bits is four blocks; afterwards chain must equal the last ciphertext block, so a later
  // call can continue the chain.
  EXPECT_EQ(tf.encryptBlocks(TwoFish::kModeCbc, chain.data(), plain.data(), 512, cipher.data()), 512);
  EXPECT_EQ(toHex(chain), toHex(Bytes(cipher.end() - 16, cipher.end())));
  // Its definition: C1 = E(P1 ^ IV), Ci = E(Pi ^ Ci-1).
  Bytes previous = iv;
  for (int b = 0; b < 4; ++b) {
    Bytes x(16);
    for (int j = 0; j < 16; ++j) x[j] = plain[16 * b + j] ^ previous[j];
    Bytes c = ecbEncrypt(key, x);
    EXPECT_EQ(toHex(c), toHex(Bytes(cipher.begin() + 16 * b, cipher.begin() + 16 * b + 16))) << b;
    previous = c;
  }
  // Decrypting in place, in two calls carrying the chain.
  chain = iv;
  Bytes work = cipher;
  tf.rekey(1);
  // Each call takes 256 bits, two blocks, in place; the second call starts from the chain the
  // first one left, which must equal ciphertext block 2.
  EXPECT_EQ(tf.decryptBlocks(TwoFish::kModeCbc, chain.data(), work.data(), 256, work.data()), 256);
  EXPECT_EQ(tf.decryptBlocks(TwoFish::kModeCbc, chain.data(), work.data() + 32, 256, work.data() + 32), 256);
  EXPECT_EQ(toHex(work), toHex(plain));
}

TEST(TwoFish, BlockOperationsTouchOnlyWholeBlocks) {
  const Bytes key = pseudoRandomBytes(16, 6), plain = pseudoRandomBytes(20, 7);
  TwoFish tf;
  tf.setKeyLength(128);
  tf.setKeyBytes(key.data(), 16);
  tf.rekey(0);
  Bytes out(20, 0xEE);
  // 160 bits is one whole block plus 32 bits: 128 bits are reported and bytes 16 to 19 keep their
  // 0xEE fill.
  EXPECT_EQ(tf.encryptBlocks(0, nullptr, plain.data(), 160, out.data()), 128);
  EXPECT_EQ(toHex(Bytes(out.begin() + 16, out.end())), "eeeeeeee");
  // 100 bits holds no whole block, so nothing is processed.
  EXPECT_EQ(tf.encryptBlocks(0, nullptr, plain.data(), 100, out.data()), 0);
  EXPECT_EQ(tf.encryptBlocks(0, nullptr, nullptr, 128, out.data()), 0);
  // CBC with a null chain processes nothing.
  EXPECT_EQ(tf.encryptBlocks(TwoFish::kModeCbc, nullptr, plain.data(), 128, out.data()), 0);
}

// ---- Buffers and streaming -----------------------------------------------------------

// The whole-buffer form is CBC from the default iv over the padded input.
TEST(TwoFish, EncryptBufferIsPaddedCbcFromTheDefaultIv) {
  for (size_t n : {1u, 15u, 16u, 17u, 100u}) {
    SCOPED_TRACE(n);
    const Bytes plain = pseudoRandomBytes(n, static_cast<uint32_t>(n));
    TwoFish tf;
    tf.setPassword("secret");
    LogNull log;
    DataBuffer in = buffer(plain);
    std::unique_ptr<DataBuffer> out = tf.encryptBuffer(in, log);
    ASSERT_TRUE(out);
    // Padding always adds at least one byte: n = 16 gives 32 bytes, n = 15 and n = 17 give 16 and
    // 32, n = 100 gives 112.
    EXPECT_EQ(out->getSize(), (n / 16 + 1) * 16);
    EXPECT_EQ(toHex(in), toHex(plain));  // the caller's buffer is unchanged

    Bytes padded = plain;
    // Each pad byte is 16 - n % 16: n = 15 appends one 0x01, n = 16 appends sixteen 0x10.
    padded.resize(out->getSize(), static_cast<unsigned char>(16 - n % 16));
    unsigned char key[32];
    // Both objects keep the default 256 bits, so all 32 password-derived bytes are used.
    passwordKey("secret", key);
    TwoFish ref;
    ref.setKeyBytes(key, 32);
    ref.rekey(0);
    Bytes chain(tf.defaultIv(), tf.defaultIv() + 16), expected(padded.size());
    ref.encryptBlocks(TwoFish::kModeCbc, chain.data(), padded.data(),
                      static_cast<int>(padded.size() * 8), expected.data());
    EXPECT_EQ(toHex(*out), toHex(expected));

    std::unique_ptr<DataBuffer> back = tf.decryptBuffer(*out, log);
    ASSERT_TRUE(back);
    EXPECT_EQ(toHex(*back), toHex(plain));
  }
}

TEST(TwoFish, StreamingMatchesTheWholeBuffer) {
  // 117 bytes: encrypted as chunks of 32, 48 and 37 (the last padded to 48, 128 in all) and
  // decrypted as 48, 48 and 32.
  const Bytes plain = pseudoRandomBytes(16 * 7 + 5, 8);
  TwoFish whole;
  whole.setKeyLength(192);
  whole.setPassword("pw");
  LogNull log;
  std::unique_ptr<DataBuffer> expected = whole.encryptBuffer(buffer(plain), log);

  TwoFish tf;
  tf.setKeyLength(192);
  tf.setPassword("pw");
  DataBuffer iv;
  DataBuffer cipher;
  // encryptFirst rekeys and starts from the default iv, leaving the 16-byte chaining value in iv
  // for encryptNext.
  auto a = tf.encryptFirst(buffer(Bytes(plain.begin(), plain.begin() + 32)), iv, log);
  EXPECT_EQ(iv.getSize(), 16u);
  auto b = tf.encryptNext(buffer(Bytes(plain.begin() + 32, plain.begin() + 80)), iv, log);
  auto c = tf.encryptLast(buffer(Bytes(plain.begin() + 80, plain.end())), iv, log);
  cipher.appendDataBuffer(*a);
  cipher.appendDataBuffer(*b);
  cipher.appendDataBuffer(*c);
  EXPECT_EQ(toHex(cipher), toHex(*expected));

  unsigned char chain[16];
  const Bytes all = bytes(cipher);
  // chain starts uninitialised; decryptFirst does not read it, it only writes the final chaining
  // value for decryptNext.
  auto p1 = tf.decryptFirst(buffer(Bytes(all.begin(), all.begin() + 48)), chain, log);
  auto p2 = tf.decryptNext(buffer(Bytes(all.begin() + 48, all.begin() + 96)), chain, log);
  auto p3 = tf.decryptLast(buffer(Bytes(all.begin() + 96, all.end())), chain, log);
  DataBuffer back;
  back.appendDataBuffer(*p1);
  back.appendDataBuffer(*p2);
  back.appendDataBuffer(*p3);
  EXPECT_EQ(toHex(back), toHex(plain));
}

TEST(TwoFish, FollowingChunksStartFromZerosWithoutAnIv) {
  const Bytes plain = pseudoRandomBytes(32, 9);
  TwoFish tf;
  tf.setPassword("x");
  LogNull log;
  // encryptNext does not rekey, so the schedule has to be built here first.
  tf.rekey(0);
  DataBuffer shortIv;
  // An iv buffer shorter than 16 bytes makes encryptNext start from sixteen zero bytes instead.
  shortIv.append("abc", 3);
  auto out = tf.encryptNext(buffer(plain), shortIv, log);
  Bytes chain(16, 0), expected(32);
  tf.encryptBlocks(TwoFish::kModeCbc, chain.data(), plain.data(), 256, expected.data());
  EXPECT_EQ(toHex(*out), toHex(expected));
  // decryptNext with no chain starts from zeros as well.
  auto back = tf.decryptNext(*out, nullptr, log);
  EXPECT_EQ(toHex(*back), toHex(plain));
}

TEST(TwoFish, RefusedInputsFailWithTheirMessages) {
  TwoFish tf;
  tf.setPassword("right");
  LogNull quiet;
  auto cipher = tf.encryptBuffer(buffer(pseudoRandomBytes(40, 10)), quiet);
  // 40 bytes pad to three blocks.
  ASSERT_EQ(cipher->getSize(), 48u);

  struct Case {
    const char* what;
    Bytes input;
    const char* message;
  } cases[] = {
      {"not whole blocks", Bytes(cipher->getData(), cipher->getData() + 47), "Decryption failed"},
      {"one byte", Bytes(1, 0x41), "Decryption failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Logger log;
    auto out = tf.decryptBuffer(buffer(c.input), log);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->getSize(), 0u);
    // Both refusals come from the whole-block check, before any padding is examined.
    EXPECT_NE(logText(log).find(c.message), std::string::npos) << logText(log);
    EXPECT_NE(logText(log).find("error_code"), std::string::npos);
  }
  // A wrong password usually gives a padding that cannot be (a chance of
  // about 1 in 16 per password that it passes; these two do not).
  for (const char* wrong : {"wrong", "Right"}) {
    TwoFish other;
    other.setPassword(wrong);
    Logger log;
    // Same ciphertext, different key: decryption runs, but the padding check rejects the resulting
    // last block.
    auto out = other.decryptBuffer(*cipher, log);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->getSize(), 0u) << wrong;
    EXPECT_NE(logText(log).find("Invalid padding"), std::string::npos) << logText(log);
  }
  // A non-final chunk of partial blocks would lose its tail: refused.
  DataBuffer iv;
  // 20 bytes is not whole blocks, and a non-final chunk cannot be padded, so the result is empty.
  EXPECT_EQ(tf.encryptFirst(buffer(Bytes(20, 1)), iv, quiet)->getSize(), 0u);
  EXPECT_EQ(tf.encryptNext(buffer(Bytes(20, 1)), iv, quiet)->getSize(), 0u);
  // Empty in, empty out.
  EXPECT_EQ(tf.encryptBuffer(DataBuffer(), quiet)->getSize(), 0u);
  EXPECT_EQ(tf.decryptBuffer(DataBuffer(), quiet)->getSize(), 0u);
}

// ---- Against nettle ----------------------------------------------------------------------

#ifdef TAVLIN_TEST_ORACLES
TEST(TwoFish, CbcMatchesNettleOnRandomKeysAndSizes) {
  uint32_t seed = 2024;
  for (int round = 0; round < 200; ++round) {
    // A linear congruential step varies the sizes: key length cycles through 16, 24 and 32 bytes,
    // and the block count runs from 1 to 300, so both short and long inputs are covered.
    seed = seed * 69069u + 1;
    const size_t keyBytes = 16 + 8 * (round % 3);
    const size_t blocks = 1 + (seed >> 8) % 300;
    const Bytes key = pseudoRandomBytes(keyBytes, seed);
    const Bytes iv = pseudoRandomBytes(16, seed ^ 0x5555);
    const Bytes plain = pseudoRandomBytes(16 * blocks, seed ^ 0xAAAA);
    SCOPED_TRACE(testing::Message() << keyBytes << " key bytes, " << blocks << " blocks");

    twofish_ctx ctx;
    twofish_set_key(&ctx, keyBytes, key.data());
    Bytes theirs(plain.size()), theirIv = iv;
    // nettle updates theirIv in place to the last ciphertext block; this is compared with chain
    // below.
    cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(twofish_encrypt), 16, theirIv.data(),
                plain.size(), theirs.data(), plain.data());

    TwoFish tf;
    tf.setKeyLength(static_cast<int>(keyBytes * 8));
    tf.setKeyBytes(key.data(), static_cast<uint32_t>(keyBytes));
    tf.rekey(0);
    Bytes ours(plain.size()), chain = iv;
    tf.encryptBlocks(TwoFish::kModeCbc, chain.data(), plain.data(), static_cast<int>(plain.size() * 8),
                     ours.data());
    ASSERT_EQ(toHex(ours), toHex(theirs));
    EXPECT_EQ(toHex(chain), toHex(theirIv));

    // Decrypting nettle's ciphertext, not ours, checks decryption on its own against the other
    // implementation.
    tf.rekey(1);
    Bytes back(plain.size());
    chain = iv;
    tf.decryptBlocks(TwoFish::kModeCbc, chain.data(), theirs.data(), static_cast<int>(plain.size() * 8),
                     back.data());
    ASSERT_EQ(toHex(back), toHex(plain));
  }
}
#endif

}  // namespace
