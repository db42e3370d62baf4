// WinZip AES entry data: entries 7-Zip wrote, round trips in every mode
// through memory, sources and files, the 8,096-byte piece boundaries of
// source decryption, wrong passwords, damaged and truncated entries,
// outputs that refuse bytes, and (native builds) a cross-check of the whole
// format against OpenSSL's PBKDF2, AES and HMAC.
#include "stream/winzip_aes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fs/fs_test_support.h"
#include "log/logger.h"
#include "stream/file_data_source.h"
#include "stream/memory_data_source.h"
#include "stream/output.h"
#include "stream/progress_monitor.h"
#include "stream/zee_test_support.h"

#if TAVLIN_TEST_ORACLES
#include <openssl/evp.h>
#include <openssl/hmac.h>
#endif

namespace {

using fstest::logText;
using zeetest::Bytes;

// Operations report why they failed only through the log, so tests check for an expected message
// anywhere in the whole log text.
bool contains(Logger& log, const char* text) { return logText(log).find(text) != std::string::npos; }
Bytes bytesOf(const DataBuffer& db) { return Bytes(db.getData(), db.getData() + db.getSize()); }

// Deterministic for a given seed, so a failing size reproduces exactly; each byte is the top 8
// bits of one 64-bit draw, hence the shift by 56.
Bytes randomBytes(size_t n, uint64_t seed) {
  zeetest::Random r(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<unsigned char>(r.next() >> 56);
  return b;
}

// The password reaches the StringBuffer through c_str(), so its bytes end at the first NUL; none
// of the passwords used here contain one.
StringBuffer sb(const std::string& s) {
  StringBuffer b;
  b.append(s.c_str());
  return b;
}

const char kPassword[] = "pa55 word";
// 31 bytes: one full AES block and a second block of 15, so the fixed entries also exercise a
// partial last keystream block.
const std::string kKnownPlain = "Tavlin WinZip AES known answer\n";

// The file above as `7zz a -tzip -mem=AES128|AES192|AES256 -mx0 -p'pa55 word'`
// wrote it (AE-2, stored): the raw entry data behind the local header.
struct KnownEntry {
  int mode;
  Bytes data;
};
// Each entry is the salt length plus 2 plus 31 plus 10 bytes: 51, 55 and 59 for modes 1, 2 and 3;
// kKnown[2] is the mode 3 entry, its salt in bytes 0 to 15.
const KnownEntry kKnown[] = {
    {1, {0xa4, 0xd4, 0x23, 0xcd, 0x62, 0xb5, 0x77, 0x62, 0x7f, 0xce, 0x87, 0x59, 0xd8, 0x18, 0x7e, 0x57, 0x25,
         0xa0, 0x22, 0x5f, 0x38, 0x32, 0x0a, 0x9f, 0x95, 0x05, 0xd4, 0x79, 0x4f, 0x61, 0xfe, 0x1d, 0xcc, 0xba,
         0x5d, 0xc4, 0xfb, 0xba, 0x9e, 0xe9, 0x6f, 0xac, 0xe8, 0x29, 0x4f, 0x21, 0x70, 0x56, 0x82, 0x34, 0xc2}},
    {2, {0x9d, 0x18, 0xb0, 0x85, 0x3f, 0xf6, 0x6e, 0xf0, 0x0c, 0xd5, 0x43, 0x5a, 0x9e, 0x92,
         0x2b, 0x15, 0xce, 0xac, 0x5b, 0xdb, 0x65, 0xa4, 0xac, 0x77, 0x83, 0xe4, 0x14, 0x35,
         0xc1, 0xc2, 0x26, 0xd7, 0x96, 0x07, 0xdc, 0x8f, 0x6c, 0xe7, 0x23, 0x6c, 0x80, 0xdf,
         0x49, 0x41, 0x40, 0x9b, 0x76, 0x08, 0x99, 0xab, 0xfe, 0x57, 0x28, 0x13, 0xa7}},
    {3, {0x7a, 0x71, 0xf3, 0xea, 0xbe, 0xb6, 0x14, 0xb9, 0x0f, 0x02, 0x6e, 0xcc, 0xa9, 0x64, 0x44,
         0x2a, 0xf8, 0x55, 0xe8, 0x5d, 0x10, 0x72, 0x64, 0xf4, 0x48, 0xca, 0x42, 0xff, 0x0b, 0xc0,
         0xef, 0x90, 0x49, 0x29, 0x42, 0x1d, 0x0e, 0x54, 0xac, 0x59, 0x3e, 0xed, 0xb5, 0xe2, 0xb9,
         0x4a, 0x8a, 0xe2, 0x40, 0x08, 0xb0, 0xcd, 0x45, 0xf9, 0xa8, 0x62, 0x98, 0xf0, 0x3d}},
};

// Hands out at most `step` bytes per read, as a pipe or a socket may.
class TrickleSource : public DataSource {
 public:
  TrickleSource(const Bytes& data, uint32_t step) : data_(data), step_(step) {}
  // Returns the smallest of what is left, what was asked and step_, so with step 7 and an
  // 8,126-byte window request readUpTo must call about 1,161 times to fill the window.
  bool getNextChunk(void* buffer, uint32_t size, uint32_t& numRead, LogBase&) override {
    numRead = 0;
    const size_t left = data_.size() - pos_;
    const uint32_t k = static_cast<uint32_t>(std::min<size_t>({left, size, step_}));
    std::memcpy(buffer, data_.data() + pos_, k);
    pos_ += k;
    numRead = k;
    return true;  // like a file: true with 0 bytes at the end
  }
  bool endOfStream() override { return pos_ >= data_.size(); }

 private:
  Bytes data_;
  uint32_t step_;
  size_t pos_ = 0;
};

// A source whose reads fail after `good` bytes, with data still to come.
class BrokenSource : public DataSource {
 public:
  BrokenSource(const Bytes& data, size_t good) : data_(data), good_(good) {}
  // Once pos_ reaches good_ every call fails with nothing read while endOfStream is still false,
  // which readUpTo treats as a read failure rather than the end.
  bool getNextChunk(void* buffer, uint32_t size, uint32_t& numRead, LogBase& log) override {
    numRead = 0;
    if (pos_ >= good_) {
      log.addError("disk gone");
      return false;
    }
    // Clipping to good_ makes the failure fall exactly at byte good, whatever size the caller asks
    // for.
    const uint32_t k = static_cast<uint32_t>(std::min<size_t>(size, good_ - pos_));
    std::memcpy(buffer, data_.data() + pos_, k);
    pos_ += k;
    numRead = k;
    return true;
  }
  bool endOfStream() override { return pos_ >= data_.size(); }

 private:
  Bytes data_;
  size_t good_;
  size_t pos_ = 0;
};

// Takes `room` bytes, then refuses every write (a full disk).
class FullOutput : public Output {
 public:
  explicit FullOutput(size_t room) : room_(room) {}
  // All or nothing: a write larger than the remaining room is refused whole with 0 items, so
  // writeAll's count check fails; room 16 takes a 16-byte mode 3 salt and then refuses the 2-byte
  // verifier.
  uint32_t writeBytes(const void* data, uint32_t itemSize, uint32_t itemCount, LogBase&) override {
    const size_t n = static_cast<size_t>(itemSize) * itemCount;
    if (n > room_) return 0;
    room_ -= n;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // Accepted bytes are kept so a test can check how much reached the output before the operation
    // stopped.
    got.insert(got.end(), p, p + n);
    return itemCount;
  }
  Bytes got;

 private:
  size_t room_;
};

// Reports every write as done but says afterwards that it failed.
class LyingOutput : public Output {
 public:
  // The count check in writeAll passes, so only its hasFailed check afterwards can catch this
  // output.
  uint32_t writeBytes(const void*, uint32_t, uint32_t itemCount, LogBase&) override {
    failed_ = true;
    return itemCount;
  }
  bool hasFailed() override { return failed_; }

 private:
  bool failed_ = false;
};

// EXPECT_TRUE records a failed encryption without stopping, so the caller still receives whatever
// bytes the output took.
Bytes encrypt(const Bytes& plain, int mode, const std::string& password = kPassword) {
  DataBuffer out;
  OutputDataBuffer output(&out);
  LogNull log;
  EXPECT_TRUE(WinZipAes::encryptMemory(plain.data(), static_cast<uint32_t>(plain.size()), sb(password), mode,
                                       &output, nullptr, log, false));
  return bytesOf(out);
}

struct DecryptResult {
  bool ok = false;
  bool badPassword = false;
  bool badAuth = false;
  Bytes plain;
};

// plain is whatever outBuffer holds after the call, including bytes left there by a failed
// authentication.
DecryptResult decryptFromMemory(const Bytes& entry, int mode, Logger& log,
                                const std::string& password = kPassword) {
  DecryptResult r;
  DataBuffer out;
  r.ok = WinZipAes::decryptMemory(entry.data(), static_cast<uint32_t>(entry.size()), sb(password), mode, out, log,
                                  false, r.badPassword, r.badAuth);
  r.plain = bytesOf(out);
  return r;
}

// Everything the output received is returned, so after an authentication failure plain holds the
// unauthenticated bytes already written.
DecryptResult decryptFromSource(DataSource& source, int mode, Logger& log,
                                const std::string& password = kPassword) {
  DecryptResult r;
  DataBuffer out;
  OutputDataBuffer output(&out);
  r.ok = WinZipAes::decryptSource(&source, sb(password), mode, &output, log, false, r.badPassword, r.badAuth);
  r.plain = bytesOf(out);
  return r;
}

// A memory source answers false at its end, which readUpTo in the decryption takes as the end, so
// this covers that kind of source.
DecryptResult decryptFromSource(const Bytes& entry, int mode, Logger& log,
                                const std::string& password = kPassword) {
  MemoryDataSource source;
  source.setData(entry.data(), static_cast<uint32_t>(entry.size()), false);
  return decryptFromSource(source, mode, log, password);
}

// ---- Format ---------------------------------------------------------------

TEST(WinZipAesFormat, OverheadAndModes) {
  struct Case {
    int mode;
    int overhead;
  } const cases[] = {{1, 20}, {2, 24}, {3, 28}, {128, 20}, {192, 24}, {256, 28},
                     {0, 0},  {4, 0},  {-1, 0}, {127, 0},  {512, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.overhead, WinZipAes::wzOverhead(c.mode)) << c.mode;
}

TEST(WinZipAesFormat, DecryptsEntriesThat7ZipWrote) {
  const Bytes plain(kKnownPlain.begin(), kKnownPlain.end());
  for (const KnownEntry& k : kKnown) {
    Logger log;
    // Both decryption paths must give the same 31 bytes from entries this code did not write.
    DecryptResult m = decryptFromMemory(k.data, k.mode, log);
    EXPECT_TRUE(m.ok) << k.mode << logText(log);
    EXPECT_EQ(plain, m.plain) << k.mode;
    DecryptResult s = decryptFromSource(k.data, k.mode, log);
    EXPECT_TRUE(s.ok) << k.mode << logText(log);
    EXPECT_EQ(plain, s.plain) << k.mode;
  }
}

// The crypt context by itself over the 7-Zip entry: the salt in front
// gives the verifier stored after it, and encrypting the plaintext again
// gives the same ciphertext and code.
TEST(WinZipAesFormat, CryptContextReproducesThe7ZipEntry) {
  const KnownEntry& k = kKnown[2];
  WzAesContext context;
  unsigned char verifier[2];
  LogNull log;
  // Passing 256 checks the alias; wzCryptInit reads only saltLength(256) = 16 bytes from the start
  // of the entry as salt.
  ASSERT_TRUE(WinZipAes::wzCryptInit(256, reinterpret_cast<const unsigned char*>(kPassword),
                                     static_cast<uint32_t>(std::strlen(kPassword)), k.data.data(), verifier,
                                     context, log, false));
  // The stored verifier sits right after the 16-byte salt, at offsets 16 and 17.
  EXPECT_EQ(k.data[16], verifier[0]);
  EXPECT_EQ(k.data[17], verifier[1]);
  Bytes data(kKnownPlain.begin(), kKnownPlain.end());
  // In uneven pieces: the stream state carries over.
  WinZipAes::wzEncrypt(data.data(), 5, context);
  WinZipAes::wzEncrypt(data.data() + 5, static_cast<uint32_t>(data.size() - 5), context);
  // Ciphertext runs from offset 18 to 10 bytes before the end: 59 - 28 = 31 bytes, as long as the
  // plaintext.
  EXPECT_EQ(Bytes(k.data.begin() + 18, k.data.end() - 10), data);
  unsigned char mac[10];
  EXPECT_EQ(10, WinZipAes::wzFinish(context, mac));
  EXPECT_EQ(Bytes(k.data.end() - 10, k.data.end()), Bytes(mac, mac + 10));
}

TEST(WinZipAesFormat, VerboseInitLogsTheKeyMaterial) {
  WzAesContext context;
  unsigned char verifier[2];
  Logger log;
  ASSERT_TRUE(WinZipAes::wzCryptInit(2, reinterpret_cast<const unsigned char*>("pw"), 2, kKnown[0].data.data(),
                                     verifier, context, log, true));
  const std::string text = logText(log);
  for (const char* item : {"wzCryptInit", "mode", "key_length", "kbuf", "passwordVerifier"}) {
    EXPECT_NE(std::string::npos, text.find(item)) << item;
  }
  Logger quiet;
  // The same context is initialized a second time; wzCryptInit resets counter, keystream, position
  // and the HMAC, so reuse is allowed here.
  ASSERT_TRUE(WinZipAes::wzCryptInit(2, reinterpret_cast<const unsigned char*>("pw"), 2, kKnown[0].data.data(),
                                     verifier, context, quiet, false));
  EXPECT_EQ(std::string::npos, logText(quiet).find("kbuf"));
}

// ---- Round trips ----------------------------------------------------------

class WinZipAesRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(WinZipAesRoundTrip, MemoryAndSourceInEveryDirection) {
  const int mode = GetParam();
  const uint32_t overhead = static_cast<uint32_t>(WinZipAes::wzOverhead(mode));
  // Sizes sit around the 16-byte AES block and the 8,096-byte piece; the last is 24,293 bytes,
  // three full pieces plus 5.
  for (size_t size : {0u, 1u, 15u, 16u, 17u, 8095u, 8096u, 8097u, 3u * 8096u + 5u}) {
    const Bytes plain = randomBytes(size, size + 7);
    const Bytes entry = encrypt(plain, mode);
    // No padding: 17 plaintext bytes in mode 3 give 17 + 28 = 45 entry bytes.
    ASSERT_EQ(size + overhead, entry.size()) << size;
    Logger log;
    DecryptResult m = decryptFromMemory(entry, mode, log);
    EXPECT_TRUE(m.ok) << size << logText(log);
    EXPECT_EQ(plain, m.plain) << size;
    // One Logger serves every call in this iteration, so a failure message printed here can
    // include text from the earlier calls.
    DecryptResult s = decryptFromSource(entry, mode, log);
    EXPECT_TRUE(s.ok) << size << logText(log);
    EXPECT_EQ(plain, s.plain) << size;

    // Encrypting from a source gives entries the memory road reads.
    MemoryDataSource source;
    source.setData(plain.data(), static_cast<uint32_t>(plain.size()), false);
    DataBuffer out;
    OutputDataBuffer output(&out);
    // Starting at 99 shows encryptSource resets the count; for size 0 it must end at 0.
    uint64_t bytesIn = 99;
    ASSERT_TRUE(WinZipAes::encryptSource(&source, sb(kPassword), mode, &output, log, false, bytesIn));
    EXPECT_EQ(size, bytesIn);
    DecryptResult back = decryptFromMemory(bytesOf(out), mode, log);
    EXPECT_TRUE(back.ok) << size << logText(log);
    EXPECT_EQ(plain, back.plain) << size;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, WinZipAesRoundTrip, ::testing::Values(1, 2, 3, 128, 192, 256));

// Each encryption draws a new 16-byte salt, and since both keys derive from the salt, the
// ciphertext and code after offset 18 differ as well.
TEST(WinZipAesEncrypt, FreshSaltEveryTime) {
  const Bytes plain = randomBytes(40, 1);
  const Bytes a = encrypt(plain, 3);
  const Bytes b = encrypt(plain, 3);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_NE(Bytes(a.begin(), a.begin() + 16), Bytes(b.begin(), b.begin() + 16));
  EXPECT_NE(Bytes(a.begin() + 18, a.end()), Bytes(b.begin() + 18, b.end()));
}

TEST(WinZipAesEncrypt, ProgressCountsThePlaintextAndAbortStops) {
  // 24,388 bytes: three full pieces and one of 100, so the monitor is fed four times.
  const Bytes plain = randomBytes(3 * 8096 + 100, 2);
  LogNull log;
  ProgressMonitor monitor;
  monitor.begin(plain.size());
  Output sink;
  ASSERT_TRUE(WinZipAes::encryptMemory(plain.data(), static_cast<uint32_t>(plain.size()), sb("x"), 1, &sink,
                                       &monitor, log, false));
  // encryptMemory reports each piece's length to the monitor, so the total equals the plaintext
  // length.
  EXPECT_EQ(plain.size(), monitor.current());

  // Every check asks to abort, so encryptMemory must stop at its first report to the monitor.
  struct AbortAtOnce : ProgressEvents {
    void percentDone(int, bool& abort) override { abort = true; }
    void abortCheck(bool& abort) override { abort = true; }
  } events;
  ProgressMonitor aborting(&events);
  aborting.begin(plain.size());
  Logger log2;
  // A megabyte of room means no write is refused; the failure can come only from the abort, and
  // fewer bytes than the plaintext reach the output.
  FullOutput out(1u << 20);
  EXPECT_FALSE(WinZipAes::encryptMemory(plain.data(), static_cast<uint32_t>(plain.size()), sb("x"), 1, &out,
                                        &aborting, log2, false));
  EXPECT_TRUE(contains(log2, "Aborted by application"));
  EXPECT_LT(out.got.size(), plain.size());
}

TEST(WinZipAesEncrypt, VerboseContextsAndMac) {
  const Bytes plain = randomBytes(10, 3);
  Logger log;
  Output sink;
  ASSERT_TRUE(WinZipAes::encryptMemory(plain.data(), 10, sb("x"), 1, &sink, nullptr, log, true));
  MemoryDataSource source;
  source.setData(plain.data(), 10, false);
  uint64_t n = 0;
  ASSERT_TRUE(WinZipAes::encryptSource(&source, sb("x"), 1, &sink, log, true, n));
  const std::string text = logText(log);
  // The names come from the verbose log contexts of encryptMemory and encryptSource, from
  // wzCryptInit, and from the logged code.
  for (const char* item : {"WinZipAesEncrypt3", "WinZipAesEncrypt4", "wzCryptInit", "mac"}) {
    EXPECT_NE(std::string::npos, text.find(item)) << item;
  }
}

// ---- Passwords ------------------------------------------------------------

TEST(WinZipAesPassword, LengthLimitIs128Bytes) {
  // The limit is inclusive: the check is passwordLength greater than 128, so 128 bytes pass and
  // 129 fail.
  const std::string p128(128, 'p');
  const std::string p129(129, 'p');
  const Bytes plain = randomBytes(50, 4);
  {
    const Bytes entry = encrypt(plain, 2, p128);
    Logger log;
    DecryptResult r = decryptFromMemory(entry, 2, log, p128);
    EXPECT_TRUE(r.ok) << logText(log);
    EXPECT_EQ(plain, r.plain);
  }
  {
    Logger log;
    Output sink;
    // The refusal comes from wzCryptInit inside beginEncryption, before the salt is written; the
    // log holds both its reason and the caller's message.
    EXPECT_FALSE(WinZipAes::encryptMemory(plain.data(), 50, sb(p129), 2, &sink, nullptr, log, false));
    EXPECT_TRUE(contains(log, "Password too long"));
    EXPECT_TRUE(contains(log, "WinZip AES encrypt initialization failed"));
  }
  {
    const Bytes entry = encrypt(plain, 2);
    Logger log;
    // wzCryptInit refuses the password before any verifier comparison, so badPassword stays false
    // although decryption fails.
    DecryptResult r = decryptFromMemory(entry, 2, log, p129);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.badPassword);
    EXPECT_TRUE(contains(log, "Password too long"));
    EXPECT_TRUE(contains(log, "WinZip AES decrypt initialization failed"));
  }
}

// A zero-length password is accepted by wzCryptInit in both directions and round-trips.
TEST(WinZipAesPassword, EmptyPasswordWorks) {
  const Bytes plain = randomBytes(33, 5);
  const Bytes entry = encrypt(plain, 1, "");
  Logger log;
  DecryptResult r = decryptFromMemory(entry, 1, log, "");
  EXPECT_TRUE(r.ok) << logText(log);
  EXPECT_EQ(plain, r.plain);
}

TEST(WinZipAesPassword, WrongPasswordFailsAtTheVerifier) {
  const Bytes entry = kKnown[2].data;
  {
    Logger log;
    // One character differs in case, so the derived verifier differs from the two bytes stored at
    // offsets 16 and 17 and decryption stops there.
    DecryptResult r = decryptFromMemory(entry, 3, log, "pa55 worD");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.badPassword);
    EXPECT_FALSE(r.badAuth);
    EXPECT_TRUE(contains(log, "Invalid password for WinZip AES decryption"));
  }
  {
    Logger log;
    DataBuffer out;
    OutputDataBuffer output(&out);
    // The source path checks the verifier before allocating the window or writing anything.
    DecryptResult r = decryptFromSource(entry, 3, log, "pa55 worD");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.badPassword);
    EXPECT_TRUE(contains(log, "Invalid password for WinZip AES decryption;"));
    EXPECT_TRUE(r.plain.empty());  // nothing reached the output
  }
}

TEST(WinZipAesPassword, WrongModeIsAWrongPassword) {
  // The salt is taken at the mode's length, so the keys differ.
  Logger log;
  // Mode 1 takes only 8 salt bytes and looks for the verifier at offsets 8 and 9, so the keys
  // differ; usually the verifier fails, and if its two bytes matched by chance the code would fail
  // instead.
  DecryptResult r = decryptFromMemory(kKnown[2].data, 1, log);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.badPassword || r.badAuth);
}

TEST(WinZipAesPassword, BadModeIsRefused) {
  Logger log;
  // With mode 4 the overhead is 0, so the 51 bytes pass the length check and wzCryptInit refuses
  // the mode.
  DecryptResult m = decryptFromMemory(kKnown[0].data, 4, log);
  EXPECT_FALSE(m.ok);
  EXPECT_TRUE(contains(log, "Bad mode"));
  EXPECT_TRUE(contains(log, "WinZip AES decrypt initialization failed"));

  Logger log2;
  // Mode 0 has salt length 0, so decryptSource refuses it before reading anything.
  DecryptResult s = decryptFromSource(kKnown[0].data, 0, log2);
  EXPECT_FALSE(s.ok);
  EXPECT_TRUE(contains(log2, "Bad mode"));

  Logger log3;
  Output sink;
  // Null data with length 0 passes encryptMemory's own check; the failure comes from mode 5 in
  // wzCryptInit.
  EXPECT_FALSE(WinZipAes::encryptMemory(nullptr, 0, sb("x"), 5, &sink, nullptr, log3, false));
  EXPECT_TRUE(contains(log3, "Bad mode"));
}

// ---- Damaged and truncated entries ----------------------------------------

TEST(WinZipAesDamage, ChangedByteFailsAuthentication) {
  // 16,242 bytes in mode 3: two full pieces and one of 50.
  const Bytes plain = randomBytes(2 * 8096 + 50, 6);
  const Bytes entry = encrypt(plain, 3);
  // Ciphertext at the start, at both piece boundaries, at the end; the code.
  for (size_t at : std::vector<size_t>{18u, 18u + 8095u, 18u + 8096u, 18u + 2u * 8096u, 18u + plain.size() - 1, entry.size() - 10,
                    entry.size() - 1}) {
    Bytes bad = entry;
    bad[at] ^= 0x40;
    Logger log;
    // The HMAC covers the ciphertext, so a flipped bit anywhere, in the ciphertext or in the
    // stored code, fails the comparison.
    DecryptResult m = decryptFromMemory(bad, 3, log);
    EXPECT_FALSE(m.ok) << at;
    EXPECT_TRUE(m.badAuth) << at;
    EXPECT_FALSE(m.badPassword) << at;
    EXPECT_TRUE(contains(log, "WinZip AES authentication code mismatch-2")) << at;
    Logger log2;
    DecryptResult s = decryptFromSource(bad, 3, log2);
    EXPECT_FALSE(s.ok) << at;
    EXPECT_TRUE(s.badAuth) << at;
    EXPECT_TRUE(contains(log2, "WinZip AES authentication code mismatch-1")) << at;
  }
}

TEST(WinZipAesDamage, ShortEntriesFailClearly) {
  // 59 bytes, so 59 - 28 = 31 bytes of ciphertext.
  const Bytes entry = kKnown[2].data;  // mode 3: 28 bytes of overhead
  struct Case {
    size_t length;
    const char* memoryMessage;
    const char* sourceMessage;
  } const cases[] = {
      {1, "Not enough data for a WinZip AES entry (2)", "Failed to read salt value for AES decryption"},
      {15, "Not enough data for a WinZip AES entry (2)", "Failed to read salt value for AES decryption"},
      {17, "Not enough data for a WinZip AES entry (2)", "Failed to read pwd verification for AES decryption"},
      {19, "Not enough data for a WinZip AES entry (2)", "WinZip AES authentication code mismatch-1"},
      {27, "Not enough data for a WinZip AES entry (2)", "WinZip AES authentication code mismatch-1"},
      {entry.size() - 1, "WinZip AES authentication code mismatch-2", "WinZip AES authentication code mismatch-1"},
  };
  for (const Case& c : cases) {
    const Bytes cut(entry.begin(), entry.begin() + static_cast<long>(c.length));
    Logger log;
    DecryptResult m = decryptFromMemory(cut, 3, log);
    EXPECT_FALSE(m.ok) << c.length;
    EXPECT_TRUE(contains(log, c.memoryMessage)) << c.length << logText(log);
    Logger log2;
    DecryptResult s = decryptFromSource(cut, 3, log2);
    EXPECT_FALSE(s.ok) << c.length;
    EXPECT_TRUE(contains(log2, c.sourceMessage)) << c.length << logText(log2);
  }
  Logger log;
  DataBuffer out;
  bool badPassword = true, badAuth = true;
  // With null data and length 30 the log names the missing data and its size; badPassword, set
  // true beforehand, is reset to false at the start.
  EXPECT_FALSE(WinZipAes::decryptMemory(nullptr, 30, sb(kPassword), 1, out, log, false, badPassword, badAuth));
  EXPECT_TRUE(contains(log, "No data."));
  EXPECT_TRUE(contains(log, "dataSize"));
  EXPECT_FALSE(badPassword);

  // Nothing at all is an empty entry, not an error.
  Logger log2;
  out.append("old", 3);
  // Length 0 is checked before the null pointer, so the call succeeds and clears the buffer's old
  // 3 bytes.
  EXPECT_TRUE(WinZipAes::decryptMemory(nullptr, 0, sb(kPassword), 1, out, log2, false, badPassword, badAuth));
  EXPECT_EQ(0u, out.getSize());
}

// ---- Source decryption at the piece boundaries -----------------------------

TEST(WinZipAesSource, CiphertextAroundMultiplesOfThePiece) {
  for (size_t pieces : {1u, 2u}) {
    // After the verifier the source holds ciphertext plus 10 code bytes; a piece is decrypted only
    // when 8,106 are held. Delta 0 holds 8,106, decrypts one piece and leaves exactly the code;
    // delta 30 first fills the 8,126-byte window, then reads the remaining 10 bytes to finish with
    // a 30-byte last piece.
    for (int delta : {-11, -10, -1, 0, 1, 9, 10, 11, 29, 30, 31}) {
      const size_t size = pieces * 8096 + static_cast<size_t>(static_cast<long>(delta));
      const Bytes plain = randomBytes(size, size);
      const Bytes entry = encrypt(plain, 1);
      Logger log;
      DecryptResult r = decryptFromSource(entry, 1, log);
      EXPECT_TRUE(r.ok) << size << logText(log);
      EXPECT_EQ(plain, r.plain) << size;
    }
  }
}

// A source that hands out a few bytes at a time must not make the loop
// take ciphertext for the code.
TEST(WinZipAesSource, ShortReadsBeforeTheEnd) {
  // 24,365 bytes in mode 2: three full pieces and one of 77.
  const Bytes plain = randomBytes(3 * 8096 + 77, 8);
  const Bytes entry = encrypt(plain, 2);
  // Even the largest step, 8,100, is smaller than the 8,126-byte window, so every step needs
  // several reads per fill.
  for (uint32_t step : {1u, 7u, 4000u, 8100u}) {
    TrickleSource source(entry, step);
    Logger log;
    DecryptResult r = decryptFromSource(source, 2, log);
    EXPECT_TRUE(r.ok) << step << logText(log);
    EXPECT_EQ(plain, r.plain) << step;
  }
}

TEST(WinZipAesSource, ReadFailureIsNotTheEnd) {
  const Bytes plain = randomBytes(3 * 8096, 9);
  const Bytes entry = encrypt(plain, 1);
  // The entry is 24,308 bytes: 4 fails inside the 8-byte salt, 12 after the verifier, 5,000 during
  // the first fill, and 20,000 after two pieces are written; none may be reported as a bad code.
  for (size_t good : {4u, 12u, 5000u, 20000u}) {
    BrokenSource source(entry, good);
    Logger log;
    DecryptResult r = decryptFromSource(source, 1, log);
    EXPECT_FALSE(r.ok) << good;
    EXPECT_FALSE(r.badAuth) << good;
    EXPECT_TRUE(contains(log, "disk gone")) << good;
  }
  // Over the 24,288-byte plaintext, reads give 8,096 and then 1,904 bytes before the failure,
  // which encryptSource must report as a read error.
  BrokenSource source(plain, 10000);
  Logger log;
  Output sink;
  uint64_t bytesIn = 0;
  EXPECT_FALSE(WinZipAes::encryptSource(&source, sb("x"), 1, &sink, log, false, bytesIn));
  EXPECT_TRUE(contains(log, "Failed to read data for AES encryption"));
}

// ---- Outputs that refuse bytes ---------------------------------------------

TEST(WinZipAesOutput, RefusedWritesFail) {
  const Bytes plain = randomBytes(2 * 8096 + 3, 10);
  const Bytes entry = encrypt(plain, 3);
  // Room for nothing, the salt only, part of the data, all but the code.
  for (size_t room : std::vector<size_t>{0u, 16u, 18u + 8096u, entry.size() - 1}) {
    FullOutput out(room);
    Logger log;
    EXPECT_FALSE(WinZipAes::encryptMemory(plain.data(), static_cast<uint32_t>(plain.size()), sb(kPassword), 3,
                                          &out, nullptr, log, false))
        << room;
    EXPECT_TRUE(contains(log, "Failed to write data to output.")) << room;

    MemoryDataSource source;
    source.setData(plain.data(), static_cast<uint32_t>(plain.size()), false);
    FullOutput out2(room);
    Logger log2;
    uint64_t n = 0;
    EXPECT_FALSE(WinZipAes::encryptSource(&source, sb(kPassword), 3, &out2, log2, false, n)) << room;
    EXPECT_TRUE(contains(log2, "Failed to write data to output.")) << room;
  }
  // Decrypting 16,195 bytes: room 0 refuses the first piece, 8,096 the second, and 16,194 leaves
  // only 2 bytes for the 3-byte last piece.
  for (size_t room : std::vector<size_t>{0u, 8096u, plain.size() - 1}) {
    MemoryDataSource source;
    source.setData(entry.data(), static_cast<uint32_t>(entry.size()), false);
    FullOutput out(room);
    Logger log;
    bool badPassword = false, badAuth = false;
    EXPECT_FALSE(WinZipAes::decryptSource(&source, sb(kPassword), 3, &out, log, false, badPassword, badAuth))
        << room;
    EXPECT_TRUE(contains(log, "Failed to write data to output.")) << room;
  }
  LyingOutput liar;
  Logger log;
  // The salt write is counted as complete, but hasFailed then reports failure, so encryptMemory
  // stops in beginEncryption.
  EXPECT_FALSE(WinZipAes::encryptMemory(plain.data(), 10, sb(kPassword), 3, &liar, nullptr, log, false));
  EXPECT_TRUE(contains(log, "Failed to write data to output."));
}

// ---- Files ------------------------------------------------------------------

class WinZipAesFile : public fstest::ScratchDir {};

TEST_F(WinZipAesFile, EncryptFileRoundTrip) {
  // 40,481 bytes in mode 192, which counts as mode 2 with a 24-byte overhead, hence the expected
  // output size.
  const Bytes plain = randomBytes(5 * 8096 + 1, 11);
  fstest::putFile(path("in.bin"), std::string(plain.begin(), plain.end()));
  DataBuffer out;
  OutputDataBuffer output(&out);
  Logger log;
  uint64_t bytesIn = 0;
  ProgressMonitor monitor;
  monitor.begin(plain.size());
  ASSERT_TRUE(WinZipAes::encryptFile(path("in.bin").c_str(), sb(kPassword), 192, &output, &monitor, log, true,
                                     bytesIn))
      << logText(log);
  EXPECT_EQ(plain.size(), bytesIn);
  // The monitor is attached to the file source, so it counts the bytes read from the file.
  EXPECT_EQ(plain.size(), monitor.current());
  EXPECT_TRUE(contains(log, "WinZipAesEncrypt5"));
  ASSERT_EQ(plain.size() + 24, out.getSize());

  // And back from the file system.
  const Bytes entry = bytesOf(out);
  fstest::putFile(path("entry.bin"), std::string(entry.begin(), entry.end()));
  std::unique_ptr<FileDataSource> source(FileDataSource::openFile(path("entry.bin").c_str(), log));
  ASSERT_TRUE(source);
  // Mode 2 is passed here; it is the same as the 192 used for encryption.
  DecryptResult r = decryptFromSource(*source, 2, log);
  EXPECT_TRUE(r.ok) << logText(log);
  EXPECT_EQ(plain, r.plain);
}

TEST_F(WinZipAesFile, MissingFileFails) {
  Logger log;
  Output sink;
  uint64_t bytesIn = 7;
  EXPECT_FALSE(WinZipAes::encryptFile(path("nothing.bin").c_str(), sb("x"), 1, &sink, nullptr, log, false,
                                      bytesIn));
  // encryptFile sets bytesIn to 0 before opening the file, so the 7 is replaced even though the
  // open fails.
  EXPECT_EQ(0u, bytesIn);
  EXPECT_FALSE(logText(log).empty());
}

// ---- OpenSSL as the reference ----------------------------------------------

#if TAVLIN_TEST_ORACLES

// The whole format from OpenSSL's pieces: PBKDF2-HMAC-SHA1, AES-ECB over
// the little-endian counter blocks 1, 2, ..., HMAC-SHA1 of the ciphertext.
Bytes opensslEntry(const Bytes& plain, const std::string& password, const Bytes& salt, int mode) {
  // 16, 24 or 32 bytes; the derived bytes hold the AES key, then the HMAC key of the same length,
  // then the 2 verifier bytes.
  const int keyLength = 8 + 8 * mode;
  Bytes derived(static_cast<size_t>(2 * keyLength + 2));
  EXPECT_EQ(1, PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt.data(),
                                      static_cast<int>(salt.size()), 1000, static_cast<int>(derived.size()),
                                      derived.data()));
  const EVP_CIPHER* cipher = mode == 1 ? EVP_aes_128_ecb() : mode == 2 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, cipher, nullptr, derived.data(), nullptr);
  // ECB without padding turns each 16-byte counter block into one 16-byte keystream block.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes cipherText = plain;
  // Block b uses counter b + 1 in its first 8 bytes, little-endian, the rest zero; at 70,000
  // bytes, block 255 uses counter 256, the first to carry into the second byte.
  for (size_t block = 0; block * 16 < plain.size(); ++block) {
    unsigned char counter[16] = {};
    uint64_t c = block + 1;
    for (int i = 0; i < 8; ++i) counter[i] = static_cast<unsigned char>(c >> (8 * i));
    unsigned char ks[16];
    int n = 0;
    EVP_EncryptUpdate(ctx, ks, &n, counter, 16);
    // Only the bytes present are XORed, so 31 bytes use 15 bytes of the second keystream block.
    for (size_t i = 0; i < 16 && block * 16 + i < plain.size(); ++i) cipherText[block * 16 + i] ^= ks[i];
  }
  EVP_CIPHER_CTX_free(ctx);
  unsigned char mac[20];
  unsigned int macLength = 0;
  // The full 20-byte HMAC-SHA1 of the ciphertext is computed; the entry keeps only its first 10
  // bytes.
  HMAC(EVP_sha1(), derived.data() + keyLength, keyLength, cipherText.data(), cipherText.size(), mac, &macLength);
  Bytes entry = salt;
  entry.push_back(derived[static_cast<size_t>(2 * keyLength)]);
  entry.push_back(derived[static_cast<size_t>(2 * keyLength + 1)]);
  entry.insert(entry.end(), cipherText.begin(), cipherText.end());
  entry.insert(entry.end(), mac, mac + 10);
  return entry;
}

TEST(WinZipAesOracle, MatchesOpenSsl) {
  // 70,000 bytes pass 4,375 counter blocks: the counter carries into its
  // second byte several times.
  for (int mode : {1, 2, 3}) {
    for (size_t size : {0u, 1u, 31u, 70000u}) {
      const Bytes plain = randomBytes(size, size * 3 + static_cast<size_t>(mode));
      // The password holds non-ASCII UTF-8 bytes; both sides take them as raw bytes, so the
      // results must still agree.
      const std::string password = "oracle \xC3\xA9 " + std::to_string(mode);
      // Ours against the reference over our salt.
      const Bytes ours = encrypt(plain, mode, password);
      const size_t saltLength = static_cast<size_t>(4 + 4 * mode);
      // Taking the salt from our own entry gives OpenSSL the same derived keys, so the two entries
      // must match byte for byte.
      const Bytes salt(ours.begin(), ours.begin() + static_cast<long>(saltLength));
      EXPECT_EQ(opensslEntry(plain, password, salt, mode), ours) << mode << " " << size;
      // The reference's entry over another salt decrypts with ours.
      const Bytes otherSalt = randomBytes(saltLength, size + 99);
      // A salt our code did not draw shows that decryption takes the salt from the entry itself.
      const Bytes theirs = opensslEntry(plain, password, otherSalt, mode);
      Logger log;
      DecryptResult r = decryptFromMemory(theirs, mode, log, password);
      EXPECT_TRUE(r.ok) << mode << " " << size << logText(log);
      EXPECT_EQ(plain, r.plain);
    }
  }
}

#endif  // TAVLIN_TEST_ORACLES

}  // namespace
