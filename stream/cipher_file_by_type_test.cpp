/*
 * Checks that encryptFileByType writes exactly what encryptBufferByType makes of the whole file,
 * for every cipher type and for sizes around the 800,000-byte chunk, and that decryptFileByType
 * gives the plaintext back. It also checks that a refused padding, a truncated ciphertext and a
 * missing input each fail with their message and leave no output file. Each test works in the
 * ScratchDir fixture through path(), putFile and fileContent.
 */
#include "stream/cipher_file_by_type.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/data_buffer.h"
#include "crypto/cipher_by_type.h"
#include "fs/fs_test_support.h"
#include "stream/progress_monitor.h"

namespace {

using fstest::fileContent;
using fstest::putFile;

// A linear congruential sequence keeps bits from seed >> 23, so a fixed seed gives the same text
// on every run.
std::string pseudoRandomText(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 23);
  }
  return s;
}

// The reference output: whole-buffer encryption with the same 256-bit key length and password as
// the file calls.
std::string wholeBufferCipher(int type, const std::string& plain) {
  DataBuffer in;
  in.append(plain.data(), static_cast<uint32_t>(plain.size()));
  LogNull log;
  std::unique_ptr<DataBuffer> out = encryptBufferByType(in, type, 256, "file pw", log);
  return std::string(reinterpret_cast<const char*>(out->getData()), out->getSize());
}

class CipherFileByType : public fstest::ScratchDir {};

// Sizes around the 800,000-byte chunk: the file is encrypted as the whole
// buffer would be, and decrypts back, for every type.
TEST_F(CipherFileByType, ChunkedFilesMatchTheWholeBuffer) {
  // The sizes cover an empty file, one byte, one block, one byte short of a chunk, exactly one
  // chunk (first chunk also last), one byte over (a 1-byte second chunk), and two chunks plus a
  // block.
  const size_t sizes[] = {0, 1, 16, 799999, 800000, 800001, 1600016};
  const std::string all = pseudoRandomText(1600016, 11);
  for (int type : {kCipherAes, kCipherTwofish, kCipherBlowfish}) {
    for (size_t n : sizes) {
      SCOPED_TRACE(testing::Message() << "type " << type << ", " << n << " bytes");
      const std::string plain = all.substr(0, n);
      putFile(path("in"), plain);
      ProgressMonitor progress;
      progress.begin(n);
      Logger log;
      ASSERT_TRUE(encryptFileByType(type, 256, "file pw", path("in").c_str(), path("enc").c_str(),
                                    &progress, log))
          << fstest::logText(log);
      EXPECT_EQ(progress.current(), n);
      const std::string cipher = fileContent(path("enc"));
      // Padding always adds bytes: 16 becomes 32 and 800000 becomes 800016, while an empty input
      // stays empty.
      EXPECT_EQ(cipher.size(), n == 0 ? 0 : (n / 16 + 1) * 16);
      if (n != 0) EXPECT_TRUE(cipher == wholeBufferCipher(type, plain));
      ASSERT_TRUE(decryptFileByType(type, 256, "file pw", path("enc").c_str(), path("dec").c_str(),
                                    nullptr, log))
          << fstest::logText(log);
      EXPECT_TRUE(fileContent(path("dec")) == plain);
    }
  }
}

// A ciphertext whose padding is refused in its last chunk, one cut short
// and a missing input: each fails, with its message, and leaves no output.
TEST_F(CipherFileByType, BadInputFailsAndLeavesNoOutput) {
  // 800,100 bytes encrypt to 800,112, which is two chunks, so the padding check falls in the
  // second chunk.
  const std::string plain = pseudoRandomText(800100, 12);
  putFile(path("in"), plain);
  LogNull quiet;
  ASSERT_TRUE(encryptFileByType(kCipherTwofish, 128, "right", path("in").c_str(), path("enc").c_str(),
                                nullptr, quiet));
  const std::string cipher = fileContent(path("enc"));
  struct Case {
    const char* what;
    std::string content;
    const char* password;
    const char* message;
  } cases[] = {
      {"wrong password", cipher, "wrong", "Invalid padding"},
      {"cut short", cipher.substr(0, cipher.size() - 3), "right", "Decryption failed"},
      {"cut inside the first chunk", cipher.substr(0, 1001), "right", "Decryption failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    putFile(path("bad"), c.content);
    // A file already at the output path shows that a failed decryption removes it instead of
    // leaving it in place.
    putFile(path("dec"), "an older file");
    Logger log;
    EXPECT_FALSE(decryptFileByType(kCipherTwofish, 128, c.password, path("bad").c_str(),
                                   path("dec").c_str(), nullptr, log));
    EXPECT_NE(fstest::logText(log).find(c.message), std::string::npos) << fstest::logText(log);
    EXPECT_FALSE(std::filesystem::exists(path("dec")));
  }
  Logger log;
  // The input is missing, so the call fails before any output is created.
  EXPECT_FALSE(encryptFileByType(kCipherAes, 128, "x", path("missing").c_str(), path("out").c_str(),
                                 nullptr, log));
  EXPECT_FALSE(std::filesystem::exists(path("out")));
}

}  // namespace
