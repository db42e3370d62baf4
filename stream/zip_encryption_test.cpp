// Traditional ZIP encryption: PwdProtect against entries that Info-ZIP and
// 7-Zip wrote, the header rules, and the pipeline stages and transfers that
// encrypt and decrypt (ZipCrcProcessor, ZipDecodeProcessor, DeflateProcessor
// with pwdProtect, PipelineHelp) in pull and push mode, with sinks that take
// little at a time, and their failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "crypto/zip_crc.h"
#include "fs/fs_test_support.h"
#include "fs/tavlin_handle.h"
#include "log/logger.h"
#include "stream/data_pipeline.h"
#include "stream/deflate_processor.h"
#include "stream/memory_data_source.h"
#include "stream/output.h"
#include "stream/pipeline_help.h"
#include "stream/pwd_protect.h"
#include "stream/zee_test_support.h"
#include "stream/zip_processors.h"

namespace {

using fstest::logText;
using zeetest::Bytes;

// Copies a DataBuffer's contents into a Bytes vector so they can be compared with == against
// expected data.
Bytes bytesOf(const DataBuffer& db) { return Bytes(db.getData(), db.getData() + db.getSize()); }
uint32_t crcOf(const Bytes& b) { return crc32OneShot(b.data(), static_cast<uint32_t>(b.size())); }
// Searches the whole text the Logger collected; the failure tests use it to find the message each
// refused call is expected to log.
bool contains(Logger& log, const char* text) { return logText(log).find(text) != std::string::npos; }

// The space inside the password is part of it, and both stored entries below were written with
// this exact string.
const char kPassword[] = "pa55 word";
// sizeof text - 1 drops the terminating NUL, so kPlain holds only the 30 visible characters and
// the newline.
const Bytes kPlain = [] {
  const char text[] = "Tavlin traditional encryption\n";
  return Bytes(text, text + sizeof text - 1);
}();
// CRC-32 of kPlain, which the first test confirms with crcOf; its high byte 0x52 is the check byte
// the 7-Zip entry carries.
constexpr uint32_t kPlainCrc = 0x52AD162Bu;

// "a.txt" (kPlain, stored) as `zip -0 -P 'pa55 word'` (Info-ZIP 3.0) wrote
// it: general-purpose bits 0 and 3, so the check byte is the high byte of
// the DOS time 0x5899, not of the CRC.
const Bytes kInfoZipEntry = {
    0xce, 0xee, 0xf2, 0x30, 0x9d, 0x73, 0x17, 0x25, 0xc7, 0xa7, 0xea, 0x20, 0x0f, 0x56,
    0x0c, 0xa1, 0xe6, 0xcd, 0x17, 0xe2, 0x21, 0x3d, 0x56, 0xc3, 0x99, 0x07, 0x26, 0xaa,
    0x8d, 0xdd, 0x34, 0xfd, 0xda, 0x90, 0x8a, 0x99, 0xfc, 0x47, 0xd8, 0xd8, 0x16, 0xec};
// With the data-descriptor bit set, the check byte is this time's high byte, 0x58. The 7-Zip case
// passes the same value, but there it is ignored because descriptor is false.
constexpr uint32_t kInfoZipTime = 0x5899;
// The same file as `7zz a -tzip -mem=ZipCrypto -mx0` wrote it: bit 0 only,
// the check byte is the CRC's.
const Bytes k7ZipEntry = {
    0x55, 0x9b, 0x56, 0xcf, 0xed, 0x24, 0x3d, 0x96, 0x41, 0x62, 0xc5, 0x0e, 0x5e, 0x30,
    0x73, 0x84, 0x92, 0xa7, 0x8b, 0x72, 0x18, 0xba, 0x6d, 0x2d, 0x25, 0xa5, 0x66, 0xa4,
    0x07, 0x24, 0xca, 0x30, 0xa1, 0xc7, 0xc1, 0x40, 0x84, 0x85, 0xf4, 0x9e, 0x8f, 0xf7};

// Checks the header of entry and decrypts the rest with PwdProtect alone.
bool decryptEntry(const Bytes& entry, const char* password, uint32_t modTime, uint32_t crc, bool descriptor,
                  Bytes& plain, Logger& log) {
  // A fresh PwdProtect per call, because checkHeader consumes the header and moves the keys
  // forward.
  PwdProtect pwd;
  pwd.setPassword(password);
  // The keys must be derived from the password before checkHeader, which decrypts the 12 header
  // bytes with them.
  pwd.initKeys();
  // An entry shorter than 12 bytes is refused before checkHeader can read a full header. The
  // header check uses modTime when descriptor is true and crc otherwise.
  if (entry.size() < 12 || !pwd.checkHeader(entry.data(), modTime, crc, descriptor, log)) return false;
  // Only the body after the 12-byte header is copied. decryptBytes then continues from the key
  // state checkHeader left, so it has to run after the check.
  plain.assign(entry.begin() + 12, entry.end());
  pwd.decryptBytes(plain.data(), static_cast<uint32_t>(plain.size()));
  return true;
}

// ---- PwdProtect ----------------------------------------------------------------------

TEST(PwdProtect, DecryptsWhatInfoZipAnd7ZipWrote) {
  // entry is a reference; it stays valid because both entries are namespace-scope constants.
  struct Case {
    const char* who;
    const Bytes& entry;
    bool descriptor;
  };
  for (const Case& c : {Case{"Info-ZIP", kInfoZipEntry, true}, Case{"7-Zip", k7ZipEntry, false}}) {
    Logger log;
    Bytes plain;
    ASSERT_TRUE(decryptEntry(c.entry, kPassword, kInfoZipTime, kPlainCrc, c.descriptor, plain, log))
        << c.who << "\n" << logText(log);
    EXPECT_TRUE(plain == kPlain) << c.who;
    EXPECT_EQ(crcOf(plain), kPlainCrc) << c.who;
  }
}

// The check byte comes from the time with a data descriptor and from the
// CRC without; the other choice (or another password) fails and logs what
// it compared.
TEST(PwdProtect, CheckByteFollowsTheDataDescriptorFlag) {
  struct Case {
    const char* what;
    const Bytes& entry;
    const char* password;
    uint32_t modTime;
    bool descriptor;
  };
  // Each case breaks exactly one thing. With time 0x5999 the expected check byte becomes 0x59
  // instead of 0x58. With time 0x0000 and the descriptor flag, it becomes 0x00 against the CRC's
  // 0x52.
  const Case bad[] = {
      {"Info-ZIP entry checked against its CRC", kInfoZipEntry, kPassword, kInfoZipTime, false},
      {"Info-ZIP entry with another time", kInfoZipEntry, kPassword, 0x5999, true},
      {"7-Zip entry checked against a time", k7ZipEntry, kPassword, 0x0000, true},
      {"wrong password", k7ZipEntry, "pa55 worD", 0, false},
      {"empty password", kInfoZipEntry, "", kInfoZipTime, true},
  };
  for (const Case& c : bad) {
    Logger log;
    Bytes plain;
    EXPECT_FALSE(decryptEntry(c.entry, c.password, c.modTime, kPlainCrc, c.descriptor, plain, log)) << c.what;
    // Besides refusing, checkHeader must log the values it compared, so a failed check can be read
    // from the log alone.
    EXPECT_TRUE(contains(log, "PwdProtectData")) << c.what << "\n" << logText(log);
    EXPECT_TRUE(contains(log, "crc32")) << c.what;
    EXPECT_TRUE(contains(log, "isDataDescriptor")) << c.what;
  }
}

TEST(PwdProtect, KeysStartFixedAndAnEmptyPasswordLeavesThem) {
  PwdProtect pwd;
  pwd.setPassword("");
  pwd.initKeys();
  // With an empty password, initKeys must leave the three keys at their fixed starting values.
  EXPECT_EQ(pwd.key0(), 0x12345678u);
  EXPECT_EQ(pwd.key1(), 0x23456789u);
  EXPECT_EQ(pwd.key2(), 0x34567890u);
  // Setting a password replaces the old one rather than appending.
  pwd.setPassword("x");
  // If setPassword appended, the keys after this would come from "x" and key0 would not match the
  // starting value.
  pwd.setPassword("");
  pwd.initKeys();
  EXPECT_EQ(pwd.key0(), 0x12345678u);
  pwd.setPassword("a");
  pwd.initKeys();
  // Any non-empty password has to move key0, which shows initKeys actually mixes in the password
  // bytes.
  EXPECT_NE(pwd.key0(), 0x12345678u);
}

TEST(PwdProtect, HeaderBytesFollowTheDrawRule) {
  struct Case {
    uint32_t r;
    unsigned char byte;
  };
  // Pins the mapping from a draw value to a header byte at both ends of the 0x0000 to 0x7FFF
  // range, on both sides of 0x4000, and at one value in between.
  const Case cases[] = {
      {0x0000, 0x00}, {0x003F, 0x3F}, {0x0040, 0x01}, {0x3FC0, 0xFF},
      {0x4025, 0x25}, {0x7FFF, 0xFF}, {0x4000, 0x00}, {0x1234, 0x48},
  };
  // Printing r in hex in the failure message matches the way the cases are written.
  for (const Case& c : cases) EXPECT_EQ(PwdProtect::headerByteFromDraw(c.r), c.byte) << std::hex << c.r;
}

// What makeHeader and encryptBytes write passes checkHeader with the same
// CRC and decrypts back; a header's random part differs between calls.
TEST(PwdProtect, MakeHeaderRoundTrips) {
  const Bytes data = zeetest::randomBytes(5000, 31);
  const uint32_t crc = crcOf(data);
  Bytes first;
  // Two full rounds with fresh writers, so the round trip is checked for more than one random
  // header.
  for (int round = 0; round < 2; ++round) {
    PwdProtect writer;
    // The password mixes multi-byte UTF-8 sequences with a 0x01 control byte, so every byte is fed
    // into the keys, not just printable ASCII.
    writer.setPassword("\xC3\xA9t\xC3\xA9 \x01 password");
    Logger log;
    Bytes entry(12);
    // makeHeader fills the 12 reserved bytes. encryptBytes then encrypts the body in place,
    // continuing from the state makeHeader left.
    ASSERT_TRUE(writer.makeHeader(crc, entry.data(), log));
    entry.insert(entry.end(), data.begin(), data.end());
    writer.encryptBytes(entry.data() + 12, static_cast<uint32_t>(data.size()));
    Bytes plain;
    // modTime 0 with descriptor false means checkHeader compares the check byte with the CRC
    // handed to makeHeader.
    ASSERT_TRUE(decryptEntry(entry, "\xC3\xA9t\xC3\xA9 \x01 password", 0, crc, false, plain, log)) << logText(log);
    EXPECT_TRUE(plain == data);
    if (round == 0) first = entry;
  }
  Logger log;
  PwdProtect pwd;
  // A null buffer must be refused, not written through, by both makeHeader and checkHeader.
  EXPECT_FALSE(pwd.makeHeader(crc, nullptr, log));
  EXPECT_FALSE(pwd.checkHeader(nullptr, 0, crc, false, log));
}

TEST(PwdProtect, HeadersDifferBetweenCalls) {
  PwdProtect pwd;
  pwd.setPassword("p");
  Logger log;
  unsigned char a[12], b[12];
  ASSERT_TRUE(pwd.makeHeader(0xAABBCCDD, a, log));
  ASSERT_TRUE(pwd.makeHeader(0xAABBCCDD, b, log));
  // Compares only the first ten bytes, the random part named in the message, so equal check bytes
  // at the end cannot make the headers look different.
  EXPECT_NE(std::memcmp(a, b, 10), 0) << "the ten random bytes repeated";
}

// ---- Pipeline stages -----------------------------------------------------------------

// A sink that takes at most `grant` bytes per call.
class StingySink : public DataSink {
 public:
  explicit StingySink(uint32_t grant) : grant_(grant) {}
  // Refuses any call larger than grant. A caller that skips getSpaceAvailable, or exceeds what it
  // reported, fails instead of being silently accepted.
  bool putData(const void* data, uint32_t n) override {
    if (n > grant_) return false;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    received.insert(received.end(), p, p + n);
    numReceived_ += n;
    return true;
  }
  // Reports the same limit every time, so the stage under test must split its output into pieces
  // of at most grant bytes.
  bool getSpaceAvailable(uint32_t& n) override {
    n = grant_;
    return true;
  }
  Bytes received;

 private:
  uint32_t grant_;
};

bool runPulling(DataProcessor& processor, const Bytes& data, DataSink& sink, Logger& log) {
  MemoryDataSource source;
  source.setData(data.data(), static_cast<uint32_t>(data.size()), false);
  // The source is local to this function, so it is detached after the run and the processor does
  // not keep a pointer to it once it goes out of scope.
  processor.setSource(&source);
  processor.setSink(&sink);
  // The work buffer has to be allocated before the pipeline runs. Failing to allocate counts as a
  // failed run.
  if (!processor.allocWorkBuffer(PipelineHelp::kWorkBufferSize)) return false;
  DataPipeline pipeline;
  pipeline.addProcessor(&processor);
  const bool ok = pipeline.run(nullptr, log);
  processor.setSource(nullptr);
  return ok;
}

// Push mode by hand: pieces of 17,011 bytes into the ring (which wraps).
bool runPushing(DataProcessor& processor, const Bytes& data, DataSink& sink) {
  processor.setSink(&sink);
  processor.beginProcessing();
  size_t given = 0;
  // With no data the loop below never calls putData, so end of input must be signalled before the
  // first pump or the sink never sees an end.
  if (data.empty()) processor.setEndOfInput();
  // Loops until the end of input has reached the downstream sink, meaning the processor has
  // flushed everything. The 100000-pump cap turns a stall into a failure instead of a hang.
  for (int pumps = 0; !sink.isEndOfInput(); ++pumps) {
    if (pumps > 100000) return false;
    uint32_t space = 0;
    if (given < data.size() && processor.getSpaceAvailable(space)) {
      // Each piece is the smallest of the processor's free space, 17011 bytes, and what remains.
      // An odd piece size makes the ring's write position wrap at varying offsets.
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>({space, 17011, data.size() - given}));
      processor.putData(data.data() + given, n);
      given += n;
      if (given == data.size()) processor.setEndOfInput();
    }
    // Any nonzero result from pump is treated as an error and ends the run as failed.
    if (processor.pump() != 0) return false;
  }
  processor.endProcessing();
  // A successful run leaves nothing held inside the processor after endProcessing.
  return processor.getNumBytesPending() == 0;
}

TEST(ZipCrcProcessor, EncryptsWithAHeaderInEitherMode) {
  const Bytes data = zeetest::mixedData(180000, 32);
  const uint32_t crc = crcOf(data);
  for (bool push : {false, true}) {
    // A grant of 5 is smaller than the 12-byte header, so even the header must go out in several
    // pieces. 999999 takes the work buffer's output whole.
    for (uint32_t grant : {5u, 4096u, 999999u}) {
      const std::string what = std::string(push ? "push" : "pull") + ", grant " + std::to_string(grant);
      StingySink sink(grant);
      ZipCrcProcessor processor;
      processor.pwdProtect = true;
      processor.password.setString(kPassword);
      // The header precedes the data, so the CRC for its check byte must be supplied up front; the
      // test expects getCrc to return this same value.
      processor.knownCrc = crc;
      Logger log;
      ASSERT_TRUE(push ? runPushing(processor, data, sink) : runPulling(processor, data, sink, log))
          << what << "\n" << logText(log);
      // Output is the input plus exactly the 12 header bytes. Encryption changes values, not
      // length, while getNumBytesReceived counts only plain input.
      EXPECT_EQ(sink.received.size(), data.size() + 12) << what;
      EXPECT_EQ(processor.getNumBytesOut(), data.size() + 12) << what;
      EXPECT_EQ(processor.getNumBytesReceived(), data.size()) << what;
      EXPECT_EQ(processor.getCrc(), crc) << what;
      Bytes plain;
      ASSERT_TRUE(decryptEntry(sink.received, kPassword, 0, crc, false, plain, log)) << what;
      EXPECT_TRUE(plain == data) << what;
    }
  }
}

// An empty entry is still a header: 12 bytes out, none in.
TEST(ZipCrcProcessor, EmptyInputStillGetsItsHeader) {
  for (bool push : {false, true}) {
    // A grant of 7 forces even a header-only entry to be written in two pieces.
    StingySink sink(7);
    ZipCrcProcessor processor;
    processor.pwdProtect = true;
    processor.password.setString("p");
    Logger log;
    ASSERT_TRUE(push ? runPushing(processor, Bytes(), sink) : runPulling(processor, Bytes(), sink, log));
    ASSERT_EQ(sink.received.size(), 12u);
    Bytes plain;
    // Checked against CRC 0, the CRC-32 of no bytes.
    EXPECT_TRUE(decryptEntry(sink.received, "p", 0, 0, false, plain, log));
    EXPECT_TRUE(plain.empty());
  }
}

TEST(ZipCrcProcessor, WithoutEncryptionPassesThroughAndKeepsTheCrc) {
  const Bytes data = zeetest::randomBytes(70000, 33);
  for (bool push : {false, true}) {
    StingySink sink(3000);
    ZipCrcProcessor processor;
    // Without pwdProtect, getCrc is still computed from the data and does not echo knownCrc.
    processor.knownCrc = 0x11111111;  // used only when encrypting
    Logger log;
    ASSERT_TRUE(push ? runPushing(processor, data, sink) : runPulling(processor, data, sink, log));
    EXPECT_TRUE(sink.received == data);
    EXPECT_EQ(processor.getCrc(), crcOf(data));
  }
}

// ZipDecodeProcessor undoes ZipCrcProcessor once checkHeader has moved the
// keys over the header; without a decryptor it passes bytes unchanged.
TEST(ZipDecodeProcessor, DecryptsInEitherModeWithAnySink) {
  const Bytes data = zeetest::wordsText(150000, 34);
  const uint32_t crc = crcOf(data);
  StingySink encrypted(999999);
  {
    ZipCrcProcessor processor;
    processor.pwdProtect = true;
    processor.password.setString(kPassword);
    processor.knownCrc = crc;
    Logger log;
    ASSERT_TRUE(runPulling(processor, data, encrypted, log));
  }
  // The body without its header. The header is consumed separately by checkHeader below, and the
  // processor receives only the body.
  const Bytes body(encrypted.received.begin() + 12, encrypted.received.end());
  for (bool push : {false, true}) {
    for (uint32_t grant : {1u, 777u, 999999u}) {
      // A grant of 1 with pushing by hand would mean about 150,000 pumps, so only the pull run
      // covers single-byte output.
      if (grant == 1 && push) continue;  // 150,000 pumps by hand: the pull case covers it
      const std::string what = std::string(push ? "push" : "pull") + ", grant " + std::to_string(grant);
      PwdProtect pwd;
      pwd.setPassword(kPassword);
      pwd.initKeys();
      Logger log;
      // Run on a fresh PwdProtect in each iteration, because checkHeader advances the keys that
      // the processor then uses for the body.
      ASSERT_TRUE(pwd.checkHeader(encrypted.received.data(), 0, crc, false, log));
      StingySink sink(grant);
      ZipDecodeProcessor processor;
      processor.setDecryptor(&pwd);
      ASSERT_TRUE(push ? runPushing(processor, body, sink) : runPulling(processor, body, sink, log)) << what;
      EXPECT_TRUE(sink.received == data) << what;
      // Decryption keeps the length, so bytes received and bytes out both equal the body size.
      EXPECT_EQ(processor.getNumBytesReceived(), body.size()) << what;
      EXPECT_EQ(processor.getNumBytesOut(), body.size()) << what;
    }
  }
  StingySink sink(999999);
  ZipDecodeProcessor plain;
  Logger log;
  ASSERT_TRUE(runPulling(plain, body, sink, log));
  EXPECT_TRUE(sink.received == body);
  // With no decryptor set, the stage reports itself as a plain pass-through.
  EXPECT_STREQ(plain.getProcessorName(), "PassThruProcessor");
}

// DeflateProcessor with pwdProtect: header first, then the compressed
// stream encrypted; the CRC is the one it was given.
TEST(DeflateProcessor, EncryptsTheCompressedBytes) {
  const Bytes data = zeetest::mixedData(260000, 35);
  const uint32_t crc = crcOf(data);
  for (bool push : {false, true}) {
    for (uint32_t grant : {7u, 999999u}) {
      const std::string what = std::string(push ? "push" : "pull") + ", grant " + std::to_string(grant);
      StingySink sink(grant);
      // Level 6, matching the level given to zeetest::compress below, so the two outputs can be
      // compared byte for byte.
      DeflateProcessor processor(6, true, false);
      processor.pwdProtect = true;
      processor.password.setString(kPassword);
      processor.knownCrc = crc;
      Logger log;
      ASSERT_TRUE(push ? runPushing(processor, data, sink) : runPulling(processor, data, sink, log))
          << what << "\n" << logText(log);
      EXPECT_EQ(processor.getCrc(), crc) << what;
      // The byte count the processor reports must match what the sink actually took, header
      // included.
      EXPECT_EQ(processor.getNumBytesOut(), sink.received.size()) << what;
      Bytes compressed;
      ASSERT_TRUE(decryptEntry(sink.received, kPassword, 0, crc, false, compressed, log)) << what;
      // The encryption changes nothing but the bytes: the stream is the
      // encoder's own.
      EXPECT_TRUE(compressed == zeetest::compress(data, 6)) << what;
      zeetest::expectDecodes(compressed, data, what);
    }
  }
}

// ---- PipelineHelp transfers ----------------------------------------------------------

class PipelineHelpEncryption : public fstest::ScratchDir {};

TEST_F(PipelineHelpEncryption, EncryptAndDecryptThroughEveryTransfer) {
  const Bytes data = zeetest::mixedData(400000, 36);
  const uint32_t n = static_cast<uint32_t>(data.size());
  const uint32_t crc = crcOf(data);
  {
    // The handle transfer reads a real file, so the data is first written into the scratch
    // directory.
    std::FILE* f = std::fopen(path("in.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  PipelineHelp help;
  help.pwdProtect = true;
  help.password.setString(kPassword);
  help.knownCrc = crc;
  Logger log;
  uint64_t in = 0, out = 0;
  uint32_t gotCrc = 0;

  // Stored: from a file and from memory, the same length, both decrypt.
  TavlinHandle handle;
  int errorClass = 0;
  ASSERT_TRUE(handle.openForRead(xpath("in.bin"), errorClass, log));
  DataBuffer fromFile;
  OutputDataBuffer fileOut(&fromFile);
  // copyHandleEncrypting reports plain bytes in, encrypted bytes out (including the header) and
  // the CRC of the plain data.
  ASSERT_TRUE(help.copyHandleEncrypting(handle, &fileOut, in, out, gotCrc, log)) << logText(log);
  EXPECT_EQ(in, data.size());
  EXPECT_EQ(out, data.size() + 12);
  EXPECT_EQ(gotCrc, crc);
  DataBuffer fromMemory;
  OutputDataBuffer memoryOut(&fromMemory);
  // Each transfer makes its own random header, so fromMemory differs from fromFile in its bytes.
  // Each is therefore checked against its own header below.
  ASSERT_TRUE(help.copyMemoryEncrypting(data.data(), n, &memoryOut, in, out, gotCrc, log)) << logText(log);
  EXPECT_EQ(fromMemory.getSize(), data.size() + 12);

  // Compressed with encryption.
  DataBuffer deflated;
  OutputDataBuffer deflatedOut(&deflated);
  // With pwdProtect set, compression also encrypts; gotCrc remains the CRC of the uncompressed
  // data that the header was built for.
  ASSERT_TRUE(help.compressMemoryToOutput(data.data(), n, &deflatedOut, 6, in, out, gotCrc, log)) << logText(log);
  EXPECT_EQ(gotCrc, crc);
  EXPECT_EQ(out, deflated.getSize());

  struct Entry {
    const char* what;
    DataBuffer& bytes;
    bool compressed;
  };
  for (const Entry& e : {Entry{"file", fromFile, false}, Entry{"memory", fromMemory, false},
                         Entry{"deflated", deflated, true}}) {
    // Each entry is decrypted both from a seekable source and from a memory range, so all three
    // entries pass through both decrypt paths.
    for (bool viaSource : {false, true}) {
      const std::string what = std::string(e.what) + (viaSource ? " via source" : " via memory");
      PwdProtect pwd;
      pwd.setPassword(kPassword);
      pwd.initKeys();
      // Fresh keys per pass: checkHeader consumes this entry's own header, so the reader starts
      // from the key state after byte 12.
      ASSERT_TRUE(pwd.checkHeader(e.bytes.getData(), 0, crc, false, log)) << what;
      DataBuffer plain;
      OutputDataBuffer plainOut(&plain);
      uint64_t count = 0;
      uint32_t plainCrc = 0;
      PipelineHelp reader;
      if (viaSource) {
        MemoryDataSource source;
        source.setData(e.bytes.getData(), e.bytes.getSize(), false);
        // Seeking to 12 skips the header that checkHeader already consumed from the same bytes.
        ASSERT_TRUE(source.seekAbsolute(12, log));
        ASSERT_TRUE(reader.decryptSourceToOutput(&pwd, &source, &plainOut, count, plainCrc, log)) << what;
      } else {
        ASSERT_TRUE(reader.decryptMemoryToOutput(&pwd, e.bytes.getData() + 12, e.bytes.getSize() - 12, &plainOut,
                                                 count, plainCrc, log))
            << what;
      }
      EXPECT_EQ(count, e.bytes.getSize() - 12) << what;
      // plainCrc is the CRC of what decryption produced. For the deflated entry that is the
      // compressed stream, so only the stored entries are expected to match crc.
      EXPECT_EQ(plainCrc, crc32OneShot(plain.getData(), plain.getSize())) << what;
      if (e.compressed) {
        zeetest::expectDecodes(bytesOf(plain), data, what);
      } else {
        EXPECT_TRUE(bytesOf(plain) == data) << what;
        EXPECT_EQ(plainCrc, crc) << what;
      }
    }
  }
}

TEST(PipelineHelpEncryptionFailures, ExplainThemselves) {
  const Bytes data = zeetest::wordsText(5000, 37);
  const uint32_t n = static_cast<uint32_t>(data.size());
  DataBuffer target;
  OutputDataBuffer output(&target);
  TavlinHandle closed;
  // Starting the counters and CRC at 7 lets the loop show that every failure resets out and crc to
  // 0.
  uint64_t in = 7, out = 7;
  uint32_t crc = 7;

  struct Case {
    const char* name;
    std::function<bool(PipelineHelp&, PwdProtect&, LogBase&)> run;
    const char* message;
  };
  const Case cases[] = {
      {"decrypt null data",
       [&](PipelineHelp& h, PwdProtect& p, LogBase& log) {
         // The four decrypt cases pass out as the byte count, so the zero check below applies to
         // them too.
         return h.decryptMemoryToOutput(&p, nullptr, 5, &output, out, crc, log);
       },
       "No src data for decoding..."},
      {"decrypt without a decryptor",
       [&](PipelineHelp& h, PwdProtect&, LogBase& log) {
         return h.decryptMemoryToOutput(nullptr, data.data(), n, &output, out, crc, log);
       },
       "No decryptor for password-protected data."},
      {"decrypt without a source",
       [&](PipelineHelp& h, PwdProtect& p, LogBase& log) {
         return h.decryptSourceToOutput(&p, nullptr, &output, out, crc, log);
       },
       "No data source to decrypt."},
      {"decrypt into an output that refuses",
       [&](PipelineHelp& h, PwdProtect& p, LogBase& log) {
         // An OutputDataBuffer without a buffer refuses writes, which exercises the write-failure
         // path.
         OutputDataBuffer refusing(nullptr);
         return h.decryptMemoryToOutput(&p, data.data(), n, &refusing, out, crc, log);
       },
       "Failed to write the decrypted data to the output."},
      {"encrypting copy without the password option",
       [&](PipelineHelp& h, PwdProtect&, LogBase& log) {
         // Turns the option off on this case's own PipelineHelp, leaving every other case with
         // pwdProtect set.
         h.pwdProtect = false;
         return h.copyMemoryEncrypting(data.data(), n, &output, in, out, crc, log);
       },
       "traditional encryption is not set"},
      {"encrypting copy of null data",
       [&](PipelineHelp& h, PwdProtect&, LogBase& log) {
         return h.copyMemoryEncrypting(nullptr, n, &output, in, out, crc, log);
       },
       "Cannot copy, data is NULL."},
      {"encrypting copy of a closed handle",
       [&](PipelineHelp& h, PwdProtect&, LogBase& log) {
         return h.copyHandleEncrypting(closed, &output, in, out, crc, log);
       },
       "Failed to copy, file handle is not open."},
      {"encrypting copy into an output that refuses",
       [&](PipelineHelp& h, PwdProtect&, LogBase& log) {
         OutputDataBuffer refusing(nullptr);
         return h.copyMemoryEncrypting(data.data(), n, &refusing, in, out, crc, log);
       },
       "Failed to write the encrypted data to the output."},
      {"encrypted compression into an output that refuses",
       [&](PipelineHelp& h, PwdProtect&, LogBase& log) {
         OutputDataBuffer refusing(nullptr);
         return h.compressMemoryToOutput(data.data(), n, &refusing, 6, in, out, crc, log);
       },
       "Failed to write the compressed data to the output."},
  };
  // A fresh PipelineHelp and PwdProtect per case, so state left by one failure cannot affect the
  // next.
  for (const Case& c : cases) {
    PipelineHelp help;
    help.pwdProtect = true;
    help.password.setString("p");
    PwdProtect pwd;
    pwd.setPassword("p");
    pwd.initKeys();
    Logger log;
    in = out = 7;
    crc = 7;
    EXPECT_FALSE(c.run(help, pwd, log)) << c.name;
    EXPECT_TRUE(contains(log, c.message)) << c.name << ":\n" << logText(log);
    EXPECT_EQ(out, 0u) << c.name;
    EXPECT_EQ(crc, 0u) << c.name;
  }
  // None of the failing calls may have written anything into the shared target buffer.
  EXPECT_EQ(target.getSize(), 0u);
}

}  // namespace
