// The container written by PayloadWriter and read back by SimpleArchive,
// and hand-made containers that show the reader's limits and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "crypto/aes_cipher.h"
#include "fs/fs_test_support.h"
#include "crypto/zip_crc.h"
#include "payload/integrity_record.h"
#include "payload/payload_format.h"
#include "payload/payload_writer.h"
#include "payload/simple_archive.h"
#include "stream/memory_data_source.h"
#include "stream/output.h"

namespace {

namespace stdfs = std::filesystem;
using fstest::logText;

// Reads in binary mode, so the bytes compare unchanged with what was packed.
std::string fileContent(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Little-endian pieces for hand-made containers.
struct Bytes {
  // Grows as each helper appends; every helper returns *this so calls chain.
  std::string s;
  Bytes& u8(uint8_t v) { s += static_cast<char>(v); return *this; }
  // Low byte first: u16(0x1234) appends 0x34 then 0x12, and u32 builds on it, so every word is
  // little-endian as the container needs.
  Bytes& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes& raw(const std::string& t) { s += t; return *this; }
  // The two marker words in little-endian order give the eight bytes the reader searches for.
  Bytes& marker() { return u32(payload::markerLow()).u32(payload::markerHigh()); }
  // A reserved word of 1, then the encrypted flag and the key-length code: six bytes. Callers
  // follow it with u16(0), a zero name length where an argument record would start, which leaves
  // the argument table empty.
  Bytes& header(uint8_t encrypted = 0, uint8_t key = 0) { return u32(1).u8(encrypted).u8(key); }
  Bytes& entry(uint8_t type, const std::string& name) {
    // Entry marker, type, 16-bit name length and name, then three zero words for the fields after
    // the name, where the cut-short cases show the reader asks for a file time. A file entry still
    // needs its chunk size words after this.
    return u32(payload::kEntryMarker).u8(type).u16(static_cast<uint16_t>(name.size())).raw(name).u32(0).u32(0).u32(0);
  }
  // An end entry is only the marker and type 0: five bytes, no name.
  Bytes& end() { return u32(payload::kEntryMarker).u8(0); }
};

// Reads a whole container into the current directory (the scratch one).
class Reader : public fstest::ScratchDir {
 protected:
  void SetUp() override {
    // The current directory moves into the scratch directory so that relative entry names land
    // there; TearDown restores it before the scratch directory's own teardown runs.
    ScratchDir::SetUp();
    saved_ = stdfs::current_path();
    stdfs::current_path(dir_);
  }
  void TearDown() override {
    stdfs::current_path(saved_);
    ScratchDir::TearDown();
  }
  // Opens the container; false when the marker, header or arguments fail.
  bool open(const std::string& bytes) {
    // Keeps its own copy of the bytes and gives the source a pointer into that copy, which lives
    // as long as the fixture. The three steps must come in this order, && stops at the first that
    // fails, and the reason text is dropped.
    bytes_ = bytes;
    source_.setData(bytes_.data(), static_cast<uint32_t>(bytes_.size()), false);
    archive_.setSource(&source_);
    StringBuffer why;
    return archive_.findMarker() && archive_.readHeader(why) && archive_.readArgs();
  }
  // Entries until the end or a failure; returns whether the end came with
  // no entry refused for its name or found damaged (those are listed, and
  // the entries behind them still come).
  bool extractAll(bool testOnly = false) {
    // Calls extractNext once per entry. A false return ends the run as a failure; an entry refused
    // for its name or found damaged is recorded and skipped, and the run goes on to the next.
    bool refused = false;
    for (;;) {
      bool atEnd = false, isDirectory = false, skipped = false;
      StringBuffer name;
      if (!archive_.extractNext(testOnly, atEnd, &progress_, name, isDirectory, &undo_, skipped, log_)) {
        return false;
      }
      if (atEnd) return !refused;
      if (archive_.lastEntryRefused()) {
        refused = true;
        refusedNames_.push_back(name.getString());
        continue;
      }
      if (archive_.lastEntryDamaged()) {
        refused = true;
        damagedNames_.push_back(name.getString());
        continue;
      }
      // Only a non-directory entry with a name adds a checksum: three files and one directory give
      // three.
      if (!isDirectory && name.getSize() != 0) checksums_.push_back(archive_.lastChecksum());
      names_.push_back(name.getString());
      // A skipped entry is still listed among the names.
      if (skipped) skippedNames_.push_back(name.getString());
    }
  }

  // Counts what the reader reports; stops the extraction when stopWhen
  // (if set) says so.
  struct Counting : SaProgress {
    void progress(uint64_t consumed, uint64_t produced) override {
      // Sums over every call, so a stop condition can ask how much has been decoded so far.
      this->consumed += consumed;
      this->produced += produced;
    }
    // An unset stopWhen never stops the run.
    bool cancelled() override { return stopWhen && stopWhen(*this); }
    uint64_t consumed = 0, produced = 0;
    std::function<bool(const Counting&)> stopWhen;
  } progress_;
  stdfs::path saved_;
  std::string bytes_;
  MemoryDataSource source_;
  SimpleArchive archive_;
  Logger log_;
  struct Owned : ExtPtrArray {
    // Deletes whatever the undo list holds when the fixture is destroyed.
    ~Owned() override { deleteAll(); }
  } undo_;
  std::vector<std::string> names_, skippedNames_, refusedNames_, damagedNames_;
  std::vector<SimpleArchive::Checksum> checksums_;
};

struct PackStats {
  uint64_t stored = 0, compressed = 0;
};

// An SFX of files ("/" as content makes a directory); encrypted when a
// password is given.
std::string pack(const std::vector<std::pair<std::string, std::string>>& files, int level,
                 uint32_t chunkSize = PayloadWriter::kDefaultChunkSize, const char* password = nullptr,
                 int keyBits = 256, PackStats* stats = nullptr, bool checks = true) {
  // Packs into memory. Checksum records and the payload-length argument both follow checks, and
  // two arguments, one with an empty value, give the reader something to look up.
  DataBuffer out;
  OutputDataBuffer output(&out);
  PayloadWriter writer(output, level, chunkSize);
  if (password != nullptr) writer.setEncryption(password, keyBits);
  writer.setChecksums(checks);
  writer.setPayloadLength(checks);
  Logger log;
  EXPECT_TRUE(writer.begin({{"xmlConfig", "<SfxConfig />"}, {"other", ""}}, log));
  for (const auto& f : files) {
    // A directory entry with attribute 0x10.
    if (f.second == "/") {
      EXPECT_TRUE(writer.addDirectory(f.first, 0, 0x10, log)) << logText(log);
      continue;
    }
    MemoryDataSource src;
    src.setData(f.second.data(), static_cast<uint32_t>(f.second.size()), false);
    EXPECT_TRUE(writer.addFile(f.first, 0, 0, src, log)) << logText(log);
  }
  EXPECT_TRUE(writer.finish(log));
  if (stats != nullptr) {
    stats->stored = writer.chunksStored();
    stats->compressed = writer.chunksCompressed();
  }
  // The stub text puts the payload at offset 29, not 0, so the reader has to search for the
  // marker; kStubPrefix below is the same text.
  return "stub bytes before the payload" +
         std::string(reinterpret_cast<const char*>(out.getData()), out.getSize());
}

TEST_F(Reader, WhatIsWrittenIsReadBack) {
  // Three million bytes at a chunk size of 1,000,000 make three chunks for this one file.
  std::string big(3000000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) ^ (i >> 11));
  const std::vector<std::pair<std::string, std::string>> files = {
      {"d", "/"}, {"d\\e", "/"}, {"d\\e\\text.txt", std::string(100000, 'x') + "end"},
      {"d\\big.bin", big}, {"empty.txt", ""}, {"\xD0\x96\xD1\x83\xD0\xBA.txt", "zhuk"}};
  for (int level : {0, 1, 6, 9}) {
    // Each level starts from an empty directory; names_ and progress_ are reset at the end of the
    // loop.
    for (const auto& e : stdfs::directory_iterator(dir_)) stdfs::remove_all(e.path());
    ASSERT_TRUE(open(pack(files, level, 1000000))) << level;
    XString config;
    ASSERT_TRUE(archive_.getArg("xmlConfig", config));
    EXPECT_EQ(std::string(config.getUtf8()), "<SfxConfig />");
    EXPECT_TRUE(archive_.getArg("other", config));
    EXPECT_FALSE(archive_.getArg("missing", config));
    ASSERT_TRUE(extractAll()) << logText(log_);
    EXPECT_EQ(fileContent(dir_ / "d" / "e" / "text.txt"), files[2].second);
    EXPECT_EQ(fileContent(dir_ / "d" / "big.bin"), big);
    EXPECT_TRUE(stdfs::exists(dir_ / "empty.txt"));
    EXPECT_EQ(fileContent(dir_ / stdfs::u8path("\xD0\x96\xD1\x83\xD0\xBA.txt")), "zhuk");
    // Every byte decoded is reported; stored chunks consume what they produce.
    EXPECT_GE(progress_.produced, big.size() + files[2].second.size() + 4);
    if (level == 0) {
      EXPECT_EQ(progress_.consumed, progress_.produced);
    }
    names_.clear();
    progress_ = Counting();
  }
}

TEST_F(Reader, TestOnlyDecodesEverythingAndCreatesNothing) {
  ASSERT_TRUE(open(pack({{"d", "/"}, {"d\\f.txt", std::string(50000, 'q')}}, 6)));
  ASSERT_TRUE(extractAll(true)) << logText(log_);
  EXPECT_EQ(names_, (std::vector<std::string>{"d", "d\\f.txt"}));
  // A test-only run names the entries but creates nothing, not even the directory.
  EXPECT_FALSE(stdfs::exists(dir_ / "d"));
  EXPECT_EQ(archive_.lastFileSize(), 50000u);
  EXPECT_GT(progress_.produced, 50000u);
}

TEST_F(Reader, HandMadeContainers) {
  const std::string tiny("\x03\x00", 2);  // an empty fixed block: decodes to nothing
  struct Case {
    const char* what;
    std::string bytes;
    bool ends;              // extractAll reaches the end
    const char* message;    // in the log, or null
  };
  // In the stray-half case the low marker word is followed by a zero word, so the search must go
  // past it. 0x80000000 is a stored chunk of length 0 and 0x80000002 one of 2 bytes.
  // kChunkBufferSize, one more than kMaxChunkData, is the first length refused; the cut-short
  // chunk claims 10 bytes but has 3; the no-end case has a chunk but no zero word after it.
  const Case cases[] = {
      {"first entry ends the archive", Bytes().marker().header().u16(0).end().s, true, nullptr},
      {"a stray marker half is skipped",
       Bytes().u32(payload::markerLow()).u32(0).marker().header().u16(0).end().s, true, nullptr},
      {"stored chunk of length 0 adds nothing",
       Bytes().marker().header().u16(0).entry(2, "f").u32(0x80000000u).u32(0x80000002u).raw("ok").u32(0).end().s,
       true, nullptr},
      {"type 3 is consumed as a header", Bytes().marker().header().u16(0).entry(3, "x").end().s, true, nullptr},
      {"bad entry marker", Bytes().marker().header().u16(0).u32(1).s, false, "File marker is invalid."},
      {"name length 0", Bytes().marker().header().u16(0).u32(payload::kEntryMarker).u8(2).u16(0).s, false,
       "Failed to get filename length"},
      {"truncated time", Bytes().marker().header().u16(0).u32(payload::kEntryMarker).u8(2).u16(1).raw("f").u32(0).s,
       false, "Failed to get filetime"},
      {"chunk too long",
       Bytes().marker().header().u16(0).entry(2, "f").u32(payload::kChunkBufferSize).s, false, "Too much data."},
      {"chunk cut short", Bytes().marker().header().u16(0).entry(2, "f").u32(10).raw("abc").s, false,
       "Failed to read compressed data."},
      {"no end of file", Bytes().marker().header().u16(0).entry(2, "f").u32(2).raw(tiny).s, false,
       "Failed to read compressed size."},
      {"damaged chunk", Bytes().marker().header().u16(0).entry(2, "f").u32(2).raw("\x07\x00").u32(0).end().s,
       false, "Failed to decompress a chunk."},
      {"parent name", Bytes().marker().header().u16(0).entry(1, "a\\..\\..\\up").end().s, false, "Unsafe entry name."},
      {"absolute name", Bytes().marker().header().u16(0).entry(2, "/etc/x").end().s, false, "Unsafe entry name."},
      {"drive name", Bytes().marker().header().u16(0).entry(2, "C:x").end().s, false, "Unsafe entry name."},
      {"server name", Bytes().marker().header().u16(0).entry(2, "\\\\srv\\x").end().s, false, "Unsafe entry name."},
      {"control character", Bytes().marker().header().u16(0).entry(2, std::string("a\x01", 2)).end().s, false,
       "Unsafe entry name."},
      {"slash parent", Bytes().marker().header().u16(0).entry(2, "x/../../y").end().s, false, "Unsafe entry name."},
  };
  for (const Case& c : cases) {
    log_.reset();
    // Marker, header and empty argument table are whole in every case, so each opens and its
    // failure lies in the entries.
    ASSERT_TRUE(open(c.bytes)) << c.what;
    EXPECT_EQ(extractAll(), c.ends) << c.what << "\n" << logText(log_);
    if (c.message != nullptr) {
      EXPECT_NE(logText(log_).find(c.message), std::string::npos) << c.what;
    }
  }
  // Nothing escaped the extraction directory, and failed files are gone.
  EXPECT_FALSE(stdfs::exists(dir_.parent_path() / "up"));
  EXPECT_FALSE(stdfs::exists(dir_ / "y"));
  EXPECT_FALSE(stdfs::exists(dir_ / "a"));
}

TEST_F(Reader, ChunkLengthLimit) {
  // Exactly kMaxChunkData bytes in one stored chunk are accepted; one more, kChunkBufferSize, is
  // refused among the hand-made cases.
  const std::string data(payload::kMaxChunkData, 'L');
  ASSERT_TRUE(open(Bytes().marker().header().u16(0).entry(2, "max.bin")
                       .u32(payload::kStoredBit | payload::kMaxChunkData).raw(data).u32(0).end().s));
  ASSERT_TRUE(extractAll()) << logText(log_);
  EXPECT_EQ(stdfs::file_size(dir_ / "max.bin"), payload::kMaxChunkData);
}

TEST_F(Reader, HeaderAndArgumentTable) {
  // Key-length byte 7 means 256 bits, read also when not encrypted.
  ASSERT_TRUE(open(Bytes().marker().header(0, 7).u16(0).end().s));
  EXPECT_EQ(archive_.keyBits(), 256);
  EXPECT_FALSE(archive_.encrypted());

  // 200 records and no terminator: the entries follow at once; a later
  // record with the same name wins.
  Bytes full;
  full.marker().header();
  // 200 records, kMaxArgs. The last is named a0 again with value 199 % 10 = 9, so reading a0 back
  // gives 9 and shows that it replaced the first record's 0.
  for (int i = 0; i < 200; ++i) {
    const std::string name = i == 199 ? "a0" : "a" + std::to_string(i);
    full.u16(static_cast<uint16_t>(name.size())).raw(name).u16(1).raw(std::to_string(i % 10));
  }
  ASSERT_TRUE(open(full.end().s));
  XString v;
  ASSERT_TRUE(archive_.getArg("a0", v));
  EXPECT_EQ(std::string(v.getUtf8()), "9");
  EXPECT_TRUE(extractAll());

  StringBuffer why;
  SimpleArchive shortHeader;
  MemoryDataSource src;
  // The marker is followed by two bytes where the header needs six.
  const std::string bytes = Bytes().marker().u16(1).s;
  src.setData(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
  shortHeader.setSource(&src);
  ASSERT_TRUE(shortHeader.findMarker());
  EXPECT_FALSE(shortHeader.readHeader(why));
  EXPECT_EQ(std::string(why.getString()), "Failed to get all bytes: 2");
}

TEST(Writer, RefusesWhatReadersCannotTake) {
  Logger log;
  DataBuffer out;
  OutputDataBuffer output(&out);
  PayloadWriter writer(output, 6, PayloadWriter::kDefaultChunkSize);
  // 201 arguments, one over kMaxArgs.
  std::vector<std::pair<std::string, std::string>> many(201, {"k", "v"});
  EXPECT_FALSE(writer.begin(many, log));
  // An empty name, a leading backslash, a drive, a parent component, an empty component between
  // two backslashes, a dot component and a colon are each refused, while spaces are allowed.
  for (const char* bad : {"", "\\abs", "C:\\x", "a\\..\\b", "a\\\\b", "a\\.", "x:y"}) {
    EXPECT_FALSE(PayloadWriter::checkName(bad, log)) << bad;
  }
  EXPECT_TRUE(PayloadWriter::checkName("a\\b c\\d.txt", log));

  std::string stub = "MZ program image ";
  EXPECT_FALSE(PayloadWriter::containsMarker(reinterpret_cast<const unsigned char*>(stub.data()), stub.size()));
  // Appending the eight marker bytes after the text makes containsMarker find them.
  stub += Bytes().marker().s + "tail";
  EXPECT_TRUE(PayloadWriter::containsMarker(reinterpret_cast<const unsigned char*>(stub.data()), stub.size()));
}

TEST(Writer, IncompressibleChunksAreStored) {
  // A linear congruential sequence whose top byte gives each character; level 9 cannot shrink it,
  // as the stored count shows.
  std::string noise(70000, '\0');
  uint32_t x = 12345;
  for (char& c : noise) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  DataBuffer out;
  OutputDataBuffer output(&out);
  // A chunk size of 65536 splits each 70,000-byte file into chunks of 65536 and 4464 bytes.
  PayloadWriter writer(output, 9, 65536);
  Logger log;
  ASSERT_TRUE(writer.begin({}, log));
  MemoryDataSource src;
  src.setData(noise.data(), static_cast<uint32_t>(noise.size()), false);
  ASSERT_TRUE(writer.addFile("noise", 0, 0, src, log));
  MemoryDataSource zeros;
  const std::string z(70000, '\0');
  zeros.setData(z.data(), static_cast<uint32_t>(z.size()), false);
  ASSERT_TRUE(writer.addFile("zeros", 0, 0, zeros, log));
  EXPECT_EQ(writer.chunksStored(), 2u);      // the noise, in two chunks
  EXPECT_EQ(writer.chunksCompressed(), 2u);  // the zeros
}

// ---- Encrypted payloads -------------------------------------------------

std::string hex(const DataBuffer& b) {
  // Two lower-case digits per byte, high nibble first, so keys compare with hex strings.
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint32_t i = 0; i < b.getSize(); ++i) {
    out += digits[b.getData()[i] >> 4];
    out += digits[b.getData()[i] & 15];
  }
  return out;
}

// The ciphertext of one item under password's key: AES-CBC from a zero iv,
// padded unless raw (then plain must be whole blocks, and its last byte is
// what the reader takes for the padding count).
std::string seal(const std::string& plain, bool raw = false, int keyBits = 256, const char* password = "pw") {
  DataBuffer key;
  // The key is derived as payload::deriveKey does, so a reader given the same password can decrypt
  // what this seals.
  payload::deriveKey(password, static_cast<uint32_t>(std::strlen(password)), keyBits, key);
  AesCipher aes;
  aes.setKeyLength(keyBits);
  aes.setModeCbc();
  aes.setKey(key);
  if (raw) {
    EXPECT_EQ(plain.size() % 16, 0u);
    std::string out(plain.size(), '\0');
    EXPECT_TRUE(aes.init(AesCipher::kModeCbc, AesCipher::kEncrypt));
    // The length goes in as plain.size() * 8, a count of bits: 16 bytes pass as 128.
    aes.encryptBlocks(reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size() * 8),
                      reinterpret_cast<unsigned char*>(&out[0]));
    return out;
  }
  DataBuffer in;
  in.append(plain.data(), static_cast<uint32_t>(plain.size()));
  Logger log;
  // encryptBuffer adds the padding: the four bytes abcd come out as one 16-byte block.
  std::unique_ptr<DataBuffer> out = aes.encryptBuffer(in, log);
  return std::string(reinterpret_cast<const char*>(out->getData()), out->getSize());
}

// An encrypted container's start: 256-bit header, no arguments, then the
// verification block.
Bytes sealedStart(const std::string& block = seal("abcd")) {
  Bytes b;
  // Flag 1 marks the payload encrypted, code 2 asks for 256 bits, u16(0) leaves the arguments
  // empty, and the block follows its one-byte length.
  b.marker().header(1, 2).u16(0).u8(static_cast<uint8_t>(block.size())).raw(block);
  return b;
}

std::string pseudoRandom(size_t n, uint32_t seed) {
  // The same generator as the noise above; a given seed gives the same bytes each time.
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

TEST(PayloadKey, Md5OfThePasswordThenOfThePasswordWith2) {
  // MD5("open sesame") and MD5("open sesame2"), computed apart (hashlib).
  const std::string k1 = "54ef36ec71201fdf9d1423fd26f97f6b";
  const std::string k2 = "5f468e8bd883eb92857df97d5a6edaa0";
  const struct {
    int bits;
    uint8_t code;
    std::string key;
  } cases[] = {{128, 0, k1}, {192, 1, k1 + k2.substr(0, 16)}, {256, 2, k1 + k2}};
  for (const auto& c : cases) {
    DataBuffer key;
    payload::deriveKey("open sesame", 11, c.bits, key);
    EXPECT_EQ(hex(key), c.key) << c.bits;
    EXPECT_EQ(payload::keyLengthCode(c.bits), c.code);
    EXPECT_EQ(payload::keyBitsOfCode(c.code), c.bits);
  }
  // Any code other than 0 or 1 maps to 256 bits.
  EXPECT_EQ(payload::keyBitsOfCode(9), 256);
}

TEST_F(Reader, KeyLengthComesFromTheHeader) {
  const std::string k1 = "54ef36ec71201fdf9d1423fd26f97f6b";
  const std::string k2 = "5f468e8bd883eb92857df97d5a6edaa0";
  const struct {
    uint8_t code;
    std::string key;
  } cases[] = {{0, k1}, {1, k1 + k2.substr(0, 16)}, {2, k1 + k2}, {7, k1 + k2}};
  for (const auto& c : cases) {
    ASSERT_TRUE(open(Bytes().marker().header(1, c.code).u16(0).end().s));
    DataBuffer key;
    archive_.deriveKey(StringBuffer("open sesame"), key);
    EXPECT_EQ(hex(key), c.key) << int(c.code);
  }
}

TEST_F(Reader, EncryptedRoundTripForEveryKeyLength) {
  // Incompressible, one byte longer than the largest encrypted chunk: the
  // chunk size asked for (the format's limit) is clamped so that the
  // padded ciphertext still fits, and the file takes two stored chunks.
  const std::string noise = pseudoRandom(payload::kMaxEncryptedChunkData + 1, 7);
  std::string text;
  while (text.size() < 300000) text += "line " + std::to_string(text.size()) + " of a text\n";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"d", "/"}, {"d\\text.txt", text}, {"empty.txt", ""}, {"noise.bin", noise},
      {"\xD0\x96\xD1\x83\xD0\xBA.txt", std::string(3000, 'z')}};
  for (int bits : {128, 192, 256}) {
    SCOPED_TRACE(bits);
    for (const auto& e : stdfs::directory_iterator(dir_)) stdfs::remove_all(e.path());
    names_.clear();
    PackStats stats;
    const std::string bytes = pack(files, 6, payload::kMaxChunkData, "open sesame", bits, &stats);
    EXPECT_EQ(stats.stored, 2u);
    EXPECT_GE(stats.compressed, 2u);
    // Names and data are encrypted, so neither appears in plain text in the container.
    EXPECT_EQ(bytes.find("text.txt"), std::string::npos) << "a name in clear";
    EXPECT_EQ(bytes.find("line 1"), std::string::npos) << "data in clear";
    ASSERT_TRUE(open(bytes));
    EXPECT_TRUE(archive_.encrypted());
    EXPECT_EQ(archive_.keyBits(), bits);
    DataBuffer block;
    LogNull quiet;
    // A password differing only in the case of its last letter must fail before the right one
    // succeeds.
    archive_.setPassword("open sesamE");
    EXPECT_FALSE(archive_.verifyPassword(quiet, block));
    archive_.setPassword("open sesame");
    ASSERT_TRUE(archive_.verifyPassword(quiet, block));
    ASSERT_TRUE(extractAll()) << logText(log_);
    EXPECT_EQ(names_, (std::vector<std::string>{"d", "d\\text.txt", "empty.txt", "noise.bin",
                                                "\xD0\x96\xD1\x83\xD0\xBA.txt"}));
    EXPECT_EQ(fileContent(dir_ / "d" / "text.txt"), text);
    EXPECT_TRUE(stdfs::exists(dir_ / "empty.txt"));
    EXPECT_EQ(stdfs::file_size(dir_ / "empty.txt"), 0u);
    EXPECT_TRUE(fileContent(dir_ / "noise.bin") == noise);
    EXPECT_EQ(fileContent(dir_ / stdfs::u8path("\xD0\x96\xD1\x83\xD0\xBA.txt")), std::string(3000, 'z'));
  }
}

TEST_F(Reader, WrongPasswordsThenTheRightOneReadTheBlockOnce) {
  ASSERT_TRUE(open(pack({{"f.txt", "content"}}, 6, PayloadWriter::kDefaultChunkSize, "right", 192)));
  // The position just after the argument table, where the verification block's length byte starts.
  const int64_t afterArgs = source_.currentPosition();
  DataBuffer block;
  LogNull quiet;
  for (const char* wrong : {"wrong", "Right", "right "}) {
    archive_.setPassword(wrong);
    EXPECT_FALSE(archive_.verifyPassword(quiet, block)) << wrong;
    // The length byte and one block, taken from the payload the first time.
    EXPECT_EQ(block.getSize(), 16u);
    // The block is read only on the first try; later tries reuse the 16 bytes already in block and
    // leave the position 17 bytes past the arguments.
    EXPECT_EQ(source_.currentPosition(), afterArgs + 17) << wrong;
  }
  archive_.setPassword("right");
  EXPECT_TRUE(archive_.verifyPassword(quiet, block));
  EXPECT_EQ(source_.currentPosition(), afterArgs + 17);
  ASSERT_TRUE(extractAll()) << logText(log_);
  EXPECT_EQ(fileContent(dir_ / "f.txt"), "content");

  // A payload that the header does not mark encrypted never verifies and
  // gives nothing of itself away.
  ASSERT_TRUE(open(pack({{"g.txt", "plain"}}, 6)));
  // A payload without the encrypted flag has no verification block, so nothing may be read from
  // it.
  const int64_t plainArgs = source_.currentPosition();
  DataBuffer none;
  EXPECT_FALSE(archive_.verifyPassword(quiet, none));
  EXPECT_EQ(source_.currentPosition(), plainArgs);
  EXPECT_TRUE(extractAll());
}

TEST_F(Reader, VerificationBlocks) {
  const std::string filler(11, 'x');
  // abcd, eleven filler bytes and a last byte of 12 make 16 bytes, and removing 12 leaves abcd;
  // with a last byte of 1, fifteen bytes remain and do not match. The 32-byte case ends in 17,
  // more than one block. The 128-bit seal fails because the header's code 2 gives a 256-bit key.
  const struct {
    const char* what;
    std::string block;  // with its length byte
    bool verifies;
  } cases[] = {
      {"abcd", Bytes().u8(16).raw(seal("abcd")).s, true},
      // Only the count is read from the padding, not the filler bytes.
      {"abcd, padding count 12 over other bytes", Bytes().u8(16).raw(seal("abcd" + filler + "\x0c", true)).s, true},
      {"abcd and more", Bytes().u8(16).raw(seal("abcdabcd")).s, false},
      {"abcd and more than the padding removes", Bytes().u8(16).raw(seal("abcd" + filler + "\x01", true)).s, false},
      {"padding count 0", Bytes().u8(16).raw(seal("abcd" + filler + std::string(1, '\0'), true)).s, false},
      {"padding count 17", Bytes().u8(32).raw(seal("abcd" + std::string(27, '\x11') + "\x11", true)).s, false},
      {"sealed with a 128-bit key", Bytes().u8(16).raw(seal("abcd", false, 128)).s, false},
      {"length 0", Bytes().u8(0).s, false},
      {"not whole blocks", Bytes().u8(15).raw(seal("abcd").substr(0, 15)).s, false},
      {"cut short", Bytes().u8(16).raw("abc").s, false},
  };
  for (const auto& c : cases) {
    // Each case is a 256-bit encrypted container with no arguments and the block right after the
    // table.
    ASSERT_TRUE(open(Bytes().marker().header(1, 2).u16(0).raw(c.block).end().s)) << c.what;
    archive_.setPassword("pw");
    DataBuffer block;
    LogNull quiet;
    EXPECT_EQ(archive_.verifyPassword(quiet, block), c.verifies) << c.what;
    // Only a verified block lets the entries behind it be read.
    if (c.verifies) {
      EXPECT_TRUE(extractAll()) << c.what;
    }
  }
}

TEST_F(Reader, UndecryptableNamesAndChunksFailTheirEntry) {
  // Whole-block plaintexts whose last byte is a padding count the reader
  // refuses, and ciphertexts that are not whole blocks.
  const std::string zeroCount = seal(std::string(15, 'n') + std::string(1, '\0'), true);
  const std::string overCount = seal(std::string(31, 'n') + "\x40", true);
  // One 16-byte block; a 10-byte piece of it is not whole blocks, and with four bytes appended it
  // is 20 bytes, one block and four more.
  const std::string good = seal("good data");
  // Sixteen bytes of 0x10 decrypt to a count of 16, which removes the whole name. In the
  // second-chunk case the first chunk is good, so a partial file exists when the second fails and
  // must be removed.
  const struct {
    const char* what;
    std::string entries;
    const char* message;
  } cases[] = {
      {"name with padding count 0", Bytes().entry(2, zeroCount).u32(0).s, "Failed to decrypt filename."},
      {"name not whole blocks", Bytes().entry(1, good.substr(0, 10)).s, "Failed to decrypt filename."},
      {"name that decrypts to nothing", Bytes().entry(1, seal(std::string(16, '\x10'), true)).s, "Failed to decrypt filename."},
      {"stored chunk with padding count 64",
       Bytes().entry(2, seal("f")).u32(payload::kStoredBit | 32).raw(overCount).u32(0).s,
       "Failed to decrypt a chunk."},
      {"second chunk with padding count 0",
       Bytes().entry(2, seal("f")).u32(payload::kStoredBit | 16).raw(good).u32(payload::kStoredBit | 16)
           .raw(zeroCount).u32(0).s,
       "Failed to decrypt a chunk."},
      {"compressed chunk not whole blocks", Bytes().entry(2, seal("f")).u32(20).raw(good + "1234").u32(0).s,
       "Failed to decrypt a chunk."},
  };
  for (const auto& c : cases) {
    log_.reset();
    // The entries of each case go behind a verified 256-bit start and are closed by an end entry.
    ASSERT_TRUE(open(sealedStart().raw(c.entries).end().s)) << c.what;
    archive_.setPassword("pw");
    DataBuffer block;
    LogNull quiet;
    ASSERT_TRUE(archive_.verifyPassword(quiet, block)) << c.what;
    EXPECT_FALSE(extractAll()) << c.what;
    EXPECT_NE(logText(log_).find(c.message), std::string::npos) << c.what << "\n" << logText(log_);
    EXPECT_FALSE(stdfs::exists(dir_ / "f")) << c.what << ": a partial file stayed";
  }
}

TEST_F(Reader, EntriesOfOtherTypesNeedNoName) {
  // An entry of type 3 or above has no effect, so its name is never
  // decrypted: one that decrypts to nothing, or to nothing at all, is
  // consumed like any other, and the file behind it still comes.
  const std::string empty = seal(std::string(16, '\x10'), true);
  ASSERT_TRUE(open(sealedStart()
                       .raw(Bytes().entry(3, empty).entry(7, "not whole blocks").entry(2, seal("f")).s)
                       .u32(payload::kStoredBit | 16).raw(seal("data")).u32(0).end().s));
  archive_.setPassword("pw");
  DataBuffer block;
  LogNull quiet;
  ASSERT_TRUE(archive_.verifyPassword(quiet, block));
  ASSERT_TRUE(extractAll()) << logText(log_);
  EXPECT_EQ(fileContent(dir_ / "f"), "data");
}

TEST_F(Reader, TamperedLastBlockOfAWrittenChunk) {
  // Two stored chunks of one file; the second (500 bytes, so padded with
  // twelve 0x0C) is tampered in the block before its last, which turns the
  // padding count of the last plaintext block from 12 into 0x4C.
  const std::string data = pseudoRandom(1500, 3);
  // Level 0 and no records, so only the padding can reveal the damage. 1500 bytes at chunk size
  // 1000 give chunks of 1000 and 500 bytes.
  std::string bytes = pack({{"f", data}}, 0, 1000, "pw", 128, nullptr, false);
  ASSERT_TRUE(open(bytes));
  DataBuffer block;
  LogNull quiet;
  archive_.setPassword("pw");
  ASSERT_TRUE(archive_.verifyPassword(quiet, block));
  ASSERT_TRUE(extractAll()) << logText(log_);
  EXPECT_TRUE(fileContent(dir_ / "f") == data);
  // Removed so the check below shows whether the damaged run leaves the file behind.
  stdfs::remove(dir_ / "f");

  // ... | chunk 2: 512 bytes | size word 0 | end entry (5 bytes)
  const size_t chunkEnd = bytes.size() - 5 - 4;
  ASSERT_EQ(bytes.substr(chunkEnd - 512 - 4, 4), Bytes().u32(payload::kStoredBit | 512).s);
  // chunkEnd - 32 starts the block before the last and +15 is its last byte; in CBC that flips the
  // same bit of the last plaintext byte, 0x0C ^ 0x40 = 0x4C.
  bytes[chunkEnd - 32 + 15] ^= 0x40;
  log_.reset();
  ASSERT_TRUE(open(bytes));
  // Emptied, since the block filled by the first open would otherwise be passed back in.
  block.clear();
  ASSERT_TRUE(archive_.verifyPassword(quiet, block));
  EXPECT_FALSE(extractAll());
  EXPECT_NE(logText(log_).find("Failed to decrypt a chunk."), std::string::npos) << logText(log_);
  EXPECT_FALSE(stdfs::exists(dir_ / "f")) << "the first chunk's partial file stayed";
}

TEST_F(Reader, AStopEndsTheRunAndLeavesNoPartialFile) {
  // "big.bin" comes in many chunks; "zeros.bin" in one that reaches the
  // file in two pieces.
  const std::string big = pseudoRandom(600000, 7);
  // 600,000 bytes at chunk size 100,000 make six chunks for big.bin.
  const std::string chunked =
      pack({{"first.txt", "first"}, {"d", "/"}, {"d\\big.bin", big}, {"last.txt", "last"}}, 6, 100000);
  const std::string zeros(2000000, '\0');
  // 2,000,000 bytes fit in one chunk, under kMaxChunkData.
  const std::string oneChunk = pack({{"first.txt", "first"}, {"zeros.bin", zeros}, {"last.txt", "last"}}, 6, 2000000);
  const stdfs::path zerosPath = dir_ / "zeros.bin";
  uintmax_t zerosWhenStopped = 0;
  // Stops at the first progress check after zeros.bin exists and records how large the file was
  // then.
  const auto stopInZeros = [&zerosPath, &zerosWhenStopped](const Counting&) {
    if (!stdfs::exists(zerosPath)) return false;
    zerosWhenStopped = stdfs::file_size(zerosPath);
    return true;
  };
  // An always-true stop comes before anything is created; stopping once produced passes 300,000
  // falls between chunks of big.bin, after first.txt and d are whole.
  const struct {
    const char* what;
    // References to the two containers, which outlive this array.
    const std::string& bytes;
    std::function<bool(const Counting&)> stopWhen;
    std::vector<std::string> present;  // what stays, complete
    std::vector<std::string> absent;
  } cases[] = {
      {"before the first entry", chunked, [](const Counting&) { return true; }, {}, {"first.txt", "d"}},
      {"between two chunks of a file", chunked, [](const Counting& p) { return p.produced > 300000; },
       {"first.txt", "d"}, {"d/big.bin", "last.txt"}},
      // The first question after the file was created comes after its
      // first piece of decoded data, in the middle of the chunk.
      {"inside a chunk", oneChunk, stopInZeros, {"first.txt"}, {"zeros.bin", "last.txt"}},
  };
  for (const auto& c : cases) {
    for (const auto& e : stdfs::directory_iterator(dir_)) stdfs::remove_all(e.path());
    log_.reset();
    progress_ = Counting();
    progress_.stopWhen = c.stopWhen;
    ASSERT_TRUE(open(c.bytes)) << c.what;
    EXPECT_FALSE(extractAll()) << c.what;
    EXPECT_NE(logText(log_).find("Extraction was interrupted."), std::string::npos) << c.what << "\n" << logText(log_);
    for (const std::string& name : c.present) EXPECT_TRUE(stdfs::exists(dir_ / name)) << c.what << ": " << name;
    for (const std::string& name : c.absent) EXPECT_FALSE(stdfs::exists(dir_ / name)) << c.what << ": " << name;
    if (!c.present.empty()) {
      EXPECT_EQ(fileContent(dir_ / "first.txt"), "first") << c.what;
    }
  }
  // The file had some bytes but not all when the stop came, so the stop fell inside its single
  // chunk.
  EXPECT_GT(zerosWhenStopped, 0u);
  EXPECT_LT(zerosWhenStopped, zeros.size()) << "the chunk was decoded whole before the stop";
  // Without a stop everything comes.
  for (const std::string* bytes : {&chunked, &oneChunk}) {
    for (const auto& e : stdfs::directory_iterator(dir_)) stdfs::remove_all(e.path());
    progress_ = Counting();
    ASSERT_TRUE(open(*bytes));
    ASSERT_TRUE(extractAll()) << logText(log_);
    EXPECT_EQ(fileContent(dir_ / "last.txt"), "last");
  }
  EXPECT_EQ(stdfs::file_size(zerosPath), zeros.size());
}

// ---- Checksum records and the payload's length --------------------------

const std::string kStubPrefix = "stub bytes before the payload";

std::string recordFor(const std::string& content) {
  // The record text a file of this content should carry: its CRC-32 and its length.
  return payload::formatChecksumRecord(crc32OneShot(content.data(), static_cast<uint32_t>(content.size())),
                                       content.size());
}

TEST_F(Reader, RecordsAndLengthAreWrittenAndMatch) {
  const std::string text = std::string(30000, 'x') + "end";
  const std::string noise = pseudoRandom(5000, 1);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"d", "/"}, {"d\\text.txt", text}, {"noise.bin", noise}, {"empty", ""}};
  for (bool checks : {false, true}) {  // (arguments read stay in the reader)
    for (const auto& e : stdfs::directory_iterator(dir_)) stdfs::remove_all(e.path());
    names_.clear();
    checksums_.clear();
    const std::string bytes = pack(files, 6, 4096, nullptr, 256, nullptr, checks);
    // Without encryption the record text lies in plain view; the empty file's record has CRC 0 and
    // size 0.
    EXPECT_EQ(bytes.find(recordFor(noise)) != std::string::npos, checks);
    EXPECT_EQ(bytes.find("v1;crc32=00000000;size=0") != std::string::npos, checks) << "the empty file's";
    ASSERT_TRUE(open(bytes));
    XString length;
    EXPECT_EQ(archive_.getArg(payload::kPayloadLengthArg, length), checks);
    if (checks) {
      // The length counts everything after the 29-byte stub, from the marker to the end.
      EXPECT_EQ(std::string(length.getUtf8()), payload::formatPayloadLength(bytes.size() - kStubPrefix.size()));
    }
    ASSERT_TRUE(extractAll()) << logText(log_);
    EXPECT_EQ(names_, (std::vector<std::string>{"d", "d\\text.txt", "noise.bin", "empty"}));
    const auto want = checks ? SimpleArchive::Checksum::kMatched : SimpleArchive::Checksum::kNone;
    // Three files; the directory adds no checksum.
    EXPECT_EQ(checksums_, std::vector<SimpleArchive::Checksum>(3, want)) << checks;
    EXPECT_EQ(fileContent(dir_ / "d" / "text.txt"), text);
    EXPECT_EQ(fileContent(dir_ / "noise.bin"), noise);
    // The last file is empty, and the CRC-32 of no bytes is 0.
    EXPECT_EQ(archive_.lastFileCrc(), 0u);
  }
}

TEST_F(Reader, DamageTheDecoderCannotSeeFailsItsFile) {
  // Stored chunks of 1000 bytes: f.bin has three (1000, 1000, 500).
  const std::string content = pseudoRandom(2500, 7);
  // Level 0 stores every chunk, so no decoder sees the damage; 2500 bytes at chunk size 1000 give
  // chunks of 1000, 1000 and 500.
  const std::string bytes = pack({{"before.txt", "before"}, {"f.bin", content}, {"after.txt", "after"}}, 0, 1000);
  // Stored chunks hold their bytes verbatim, so each is found by its content.
  const size_t chunk1 = bytes.find(content.substr(0, 1000));
  const size_t chunk2 = bytes.find(content.substr(1000, 1000));
  const size_t chunk3 = bytes.find(content.substr(2000));
  const size_t record = bytes.find("size=2500");
  ASSERT_TRUE(chunk1 != std::string::npos && chunk2 != std::string::npos && chunk3 != std::string::npos &&
              record != std::string::npos);
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string flipped = bytes, swapped = bytes, dropped = bytes, recorded = bytes;
  flipped[chunk2 + 10] ^= 0x01;
  // Chunks of equal size trade places without disturbing the container's structure; only the
  // checksum can tell.
  swapped.replace(chunk1, 1000, bytes, chunk2, 1000);
  swapped.replace(chunk2, 1000, bytes, chunk1, 1000);
  // Removes the last chunk and its 4-byte size word, so the file ends after 2000 bytes.
  dropped.erase(chunk3 - 4, 4 + 500);
  // Offset 8 in size=2500 is the last 0, which makes it size=2501.
  recorded[record + 8] = '1';
  const Case cases[] = {{"a flipped byte in a stored chunk", flipped},
                        {"two chunks of the same size swapped", swapped},
                        {"the last chunk gone", dropped},
                        {"a record of another size", recorded}};
  for (const Case& c : cases) {
    for (bool testOnly : {false, true}) {
      for (const auto& e : stdfs::directory_iterator(dir_)) stdfs::remove_all(e.path());
      log_.reset();
      names_.clear();
      damagedNames_.clear();
      ASSERT_TRUE(open(c.bytes)) << c.what;
      EXPECT_FALSE(extractAll(testOnly)) << c.what;
      EXPECT_EQ(damagedNames_, std::vector<std::string>{"f.bin"}) << c.what << "\n" << logText(log_);
      // The damage fails only f.bin; after.txt still comes.
      EXPECT_EQ(names_, (std::vector<std::string>{"before.txt", "after.txt"})) << c.what;
      const std::string message = testOnly ? "CRC mismatch in f.bin." : "CRC mismatch in f.bin: the extracted file was deleted.";
      EXPECT_NE(logText(log_).find(message), std::string::npos) << c.what << "\n" << logText(log_);
      EXPECT_FALSE(stdfs::exists(dir_ / "f.bin")) << c.what;
      // A test-only run creates no files, so after.txt exists only after a real extraction.
      EXPECT_EQ(stdfs::exists(dir_ / "after.txt"), !testOnly) << c.what;
    }
  }
}

TEST_F(Reader, TestOnlyReportsEveryDamagedFile) {
  const std::string a = pseudoRandom(1500, 8), b = pseudoRandom(1500, 9);
  std::string bytes = pack({{"a.bin", a}, {"ok.txt", "fine"}, {"b.bin", b}}, 0, 1000);
  // Flips a bit in a.bin's first chunk and one in b.bin's second chunk, which begins at content
  // byte 1000.
  bytes[bytes.find(a.substr(0, 100)) + 3] ^= 0x20;
  bytes[bytes.find(b.substr(1000)) + 3] ^= 0x20;
  ASSERT_TRUE(open(bytes));
  EXPECT_FALSE(extractAll(true));
  EXPECT_EQ(damagedNames_, (std::vector<std::string>{"a.bin", "b.bin"}));
  EXPECT_EQ(names_, std::vector<std::string>{"ok.txt"});
  // The test-only run leaves the directory empty.
  EXPECT_TRUE(stdfs::is_empty(dir_));
}

TEST_F(Reader, AlteredCiphertextBlockIsFoundByTheRecord) {
  // Decrypted, a changed block before the last of a chunk garbles that
  // block and one bit of the next; the padding is intact.
  const std::string content = pseudoRandom(2000, 4);
  // 2000 bytes at chunk size 1000 under a 192-bit key: each 1000-byte chunk pads to 1008.
  std::string bytes = pack({{"f.bin", content}, {"g.txt", "gee"}}, 0, 1000, "pw", 192);
  // find returns the first match, the size word of f.bin's first chunk.
  const size_t word = bytes.find(Bytes().u32(payload::kStoredBit | 1008).s);
  ASSERT_NE(word, std::string::npos);
  // Byte 5 of the chunk's first ciphertext block: decrypted, that block is garbled and bit 0x08 of
  // byte 5 in the second block flips, while the last block and its padding are untouched.
  bytes[word + 4 + 5] ^= 0x08;
  ASSERT_TRUE(open(bytes));
  archive_.setPassword("pw");
  DataBuffer block;
  LogNull quiet;
  ASSERT_TRUE(archive_.verifyPassword(quiet, block));
  EXPECT_FALSE(extractAll());
  EXPECT_EQ(damagedNames_, std::vector<std::string>{"f.bin"}) << logText(log_);
  EXPECT_FALSE(stdfs::exists(dir_ / "f.bin"));
  EXPECT_EQ(fileContent(dir_ / "g.txt"), "gee");
}

TEST_F(Reader, RecordsThatDoNotApplyAreIgnored) {
  const std::string good = recordFor("data");
  // A file f of four stored bytes, data, with the zero word that ends it.
  auto file = [](Bytes& b) -> Bytes& { return b.entry(2, "f").u32(payload::kStoredBit | 4).raw("data").u32(0); };
  struct Case {
    const char* what;
    std::string bytes;
    SimpleArchive::Checksum checksum;
  };
  Bytes unparsable, version2, afterDir, first, twice, none, twoFiles;
  // A record that fails to parse or names another version gives no checksum; one after a directory
  // or before any file is passed over, and after a file only the first record counts.
  const Case cases[] = {
      {"a record that does not parse",
       file(unparsable.marker().header().u16(0)).entry(3, "v1;crc32=zz;size=4").end().s,
       SimpleArchive::Checksum::kNone},
      {"a record of a later version",
       file(version2.marker().header().u16(0)).entry(3, "v2;crc32=00000000;size=9;more=1").end().s,
       SimpleArchive::Checksum::kNone},
      {"a record after a directory",
       file(afterDir.marker().header().u16(0).entry(1, "d").entry(3, "v1;crc32=00000000;size=1")).end().s,
       SimpleArchive::Checksum::kNone},
      {"a record before any file",
       file(first.marker().header().u16(0).entry(3, "v1;crc32=00000000;size=1")).entry(3, good).end().s,
       SimpleArchive::Checksum::kMatched},
      {"a second record after the first",
       file(twice.marker().header().u16(0)).entry(3, good).entry(3, "v1;crc32=00000000;size=1").end().s,
       SimpleArchive::Checksum::kMatched},
      {"no record", file(none.marker().header().u16(0)).end().s, SimpleArchive::Checksum::kNone},
  };
  for (const Case& c : cases) {
    for (const auto& e : stdfs::directory_iterator(dir_)) stdfs::remove_all(e.path());
    log_.reset();
    checksums_.clear();
    ASSERT_TRUE(open(c.bytes)) << c.what;
    EXPECT_TRUE(extractAll()) << c.what << "\n" << logText(log_);
    EXPECT_EQ(checksums_, std::vector<SimpleArchive::Checksum>{c.checksum}) << c.what;
    EXPECT_EQ(fileContent(dir_ / "f"), "data") << c.what;
  }
  // Without a record, what was read ahead is the next entry.
  ASSERT_TRUE(open(file(file(twoFiles.marker().header().u16(0)).entry(1, "d")).entry(2, "g").u32(0).end().s));
  EXPECT_TRUE(extractAll()) << logText(log_);
  EXPECT_TRUE(stdfs::is_directory(dir_ / "d"));
  EXPECT_TRUE(stdfs::exists(dir_ / "g"));
}

TEST_F(Reader, PayloadEndingAroundARecord) {
  auto file = [](Bytes& b) -> Bytes& {
    return b.marker().header().u16(0).entry(2, "f").u32(payload::kStoredBit | 4).raw("data").u32(0);
  };
  Bytes cutMarker, cutRecord, emptyName, cutTime, whole;
  // The offset just past one whole file and its zero word.
  const size_t fileEnd = file(whole).s.size();
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
    bool fileStays;
  };
  // The record name is 24 bytes, so its entry's fixed part is 4 + 1 + 2 + 24 = 31 bytes, and the
  // cut at fileEnd + 40 keeps 9 of the 12 bytes written after the name.
  const Case cases[] = {
      // As before records: the file is whole, the next entry is not.
      {"three bytes of a marker", file(cutMarker).s + Bytes().u32(payload::kEntryMarker).s.substr(0, 3),
       "Failed to find file marker", true},
      // Its record cannot be read: the file is not kept unchecked.
      {"a record cut in its name", file(cutRecord).u32(payload::kEntryMarker).u8(3).u16(30).raw("v1;crc").s,
       "Failed to get filename", false},
      {"a record without a name", file(emptyName).u32(payload::kEntryMarker).u8(3).u16(0).s,
       "Failed to get filename length", false},
      {"a record cut in its time", file(cutTime).entry(3, recordFor("data")).s.substr(0, fileEnd + 40),
       "Failed to get filetime", false},
  };
  for (const Case& c : cases) {
    for (const auto& e : stdfs::directory_iterator(dir_)) stdfs::remove_all(e.path());
    log_.reset();
    ASSERT_TRUE(open(c.bytes)) << c.what;
    EXPECT_FALSE(extractAll()) << c.what;
    EXPECT_NE(logText(log_).find(c.message), std::string::npos) << c.what << "\n" << logText(log_);
    // Once a record's entry has begun and cannot be read, the file before it is removed.
    EXPECT_EQ(stdfs::exists(dir_ / "f"), c.fileStays) << c.what;
  }
}

TEST(Writer, PayloadLengthArgument) {
  Logger log;
  {
    DataBuffer out;
    OutputDataBuffer output(&out);
    PayloadWriter writer(output, 6, PayloadWriter::kDefaultChunkSize);
    // The caller may not supply the length argument itself, and 200 arguments plus the length are
    // one too many.
    EXPECT_FALSE(writer.begin({{"xmlConfig", "x"}, {payload::kPayloadLengthArg, "5"}}, log));
    std::vector<std::pair<std::string, std::string>> args(200, {"k", "v"});
    EXPECT_FALSE(writer.begin(args, log)) << "200 and the length";
    writer.setPayloadLength(false);
    // Without the length argument, 200 arguments fit.
    EXPECT_TRUE(writer.begin(args, log));
  }
  {
    // The length is filled in after a stub already written.
    DataBuffer out;
    out.append("STUB", 4);
    OutputDataBuffer output(&out);
    // The writer starts after the 4 stub bytes already in the buffer.
    output.seekToEnd(log);
    PayloadWriter writer(output, 6, PayloadWriter::kDefaultChunkSize);
    std::vector<std::pair<std::string, std::string>> args(199, {"k", "v"});
    ASSERT_TRUE(writer.begin(args, log));
    ASSERT_TRUE(writer.finish(log));
    const std::string bytes(reinterpret_cast<const char*>(out.getData()), out.getSize());
    const std::string digits = payload::formatPayloadLength(bytes.size() - 4);
    // Stub 4, marker 8, header 6, name length 2, a 13-byte name and value length 2: the digits are
    // the value of the first argument.
    EXPECT_EQ(bytes.substr(4 + 8 + 6 + 2 + 13 + 2, 20), digits);
    // bytesOut counts only what the writer wrote, not the stub.
    EXPECT_EQ(writer.bytesOut(), bytes.size() - 4);
  }
  {
    // An output that cannot go back does not get the digits at its end.
    Output nowhere;
    PayloadWriter writer(nowhere, 6, PayloadWriter::kDefaultChunkSize);
    ASSERT_TRUE(writer.begin({}, log));
    log.reset();
    // begin succeeds; only finish, where the digits are filled in, fails.
    EXPECT_FALSE(writer.finish(log));
    EXPECT_NE(logText(log).find("Failed to fill in the payload's length."), std::string::npos);
  }
}

}  // namespace
