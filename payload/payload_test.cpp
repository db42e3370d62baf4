// The container written by PayloadWriter and read back by SimpleArchive,
// and hand-made containers that show the reader's limits and refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fs/fs_test_support.h"
#include "payload/payload_format.h"
#include "payload/payload_writer.h"
#include "payload/simple_archive.h"
#include "stream/memory_data_source.h"
#include "stream/output.h"

namespace {

namespace stdfs = std::filesystem;
using fstest::logText;

std::string fileContent(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Little-endian pieces for hand-made containers.
struct Bytes {
  std::string s;
  Bytes& u8(uint8_t v) { s += static_cast<char>(v); return *this; }
  Bytes& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes& raw(const std::string& t) { s += t; return *this; }
  Bytes& marker() { return u32(payload::markerLow()).u32(payload::markerHigh()); }
  Bytes& header(uint8_t encrypted = 0, uint8_t key = 0) { return u32(1).u8(encrypted).u8(key); }
  Bytes& entry(uint8_t type, const std::string& name) {
    return u32(payload::kEntryMarker).u8(type).u16(static_cast<uint16_t>(name.size())).raw(name).u32(0).u32(0).u32(0);
  }
  Bytes& end() { return u32(payload::kEntryMarker).u8(0); }
};

// Reads a whole container into the current directory (the scratch one).
class Reader : public fstest::ScratchDir {
 protected:
  void SetUp() override {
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
    bytes_ = bytes;
    source_.setData(bytes_.data(), static_cast<uint32_t>(bytes_.size()), false);
    archive_.setSource(&source_);
    StringBuffer why;
    return archive_.findMarker() && archive_.readHeader(why) && archive_.readArgs();
  }
  // Entries until the end or a failure; returns whether the end came.
  bool extractAll(bool testOnly = false) {
    for (;;) {
      bool atEnd = false, isDirectory = false, skipped = false;
      StringBuffer name;
      if (!archive_.extractNext(testOnly, atEnd, &progress_, name, isDirectory, &undo_, skipped, log_)) {
        return false;
      }
      if (atEnd) return true;
      names_.push_back(name.getString());
      if (skipped) skippedNames_.push_back(name.getString());
    }
  }

  struct Counting : SaProgress {
    void progress(uint64_t consumed, uint64_t produced) override {
      this->consumed += consumed;
      this->produced += produced;
    }
    uint64_t consumed = 0, produced = 0;
  } progress_;
  stdfs::path saved_;
  std::string bytes_;
  MemoryDataSource source_;
  SimpleArchive archive_;
  Logger log_;
  struct Owned : ExtPtrArray {
    ~Owned() override { deleteAll(); }
  } undo_;
  std::vector<std::string> names_, skippedNames_;
};

std::string pack(const std::vector<std::pair<std::string, std::string>>& files, int level,
                 uint32_t chunkSize = PayloadWriter::kDefaultChunkSize) {
  DataBuffer out;
  OutputDataBuffer output(&out);
  PayloadWriter writer(output, level, chunkSize);
  Logger log;
  EXPECT_TRUE(writer.begin({{"xmlConfig", "<SfxConfig />"}, {"other", ""}}, log));
  for (const auto& f : files) {
    if (f.second == "/") {
      EXPECT_TRUE(writer.addDirectory(f.first, 0, 0x10, log)) << logText(log);
      continue;
    }
    MemoryDataSource src;
    src.setData(f.second.data(), static_cast<uint32_t>(f.second.size()), false);
    EXPECT_TRUE(writer.addFile(f.first, 0, 0, src, log)) << logText(log);
  }
  EXPECT_TRUE(writer.finish(log));
  return "stub bytes before the payload" +
         std::string(reinterpret_cast<const char*>(out.getData()), out.getSize());
}

TEST_F(Reader, WhatIsWrittenIsReadBack) {
  std::string big(3000000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) ^ (i >> 11));
  const std::vector<std::pair<std::string, std::string>> files = {
      {"d", "/"}, {"d\\e", "/"}, {"d\\e\\text.txt", std::string(100000, 'x') + "end"},
      {"d\\big.bin", big}, {"empty.txt", ""}, {"\xD0\x96\xD1\x83\xD0\xBA.txt", "zhuk"}};
  for (int level : {0, 1, 6, 9}) {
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
  std::vector<std::pair<std::string, std::string>> many(201, {"k", "v"});
  EXPECT_FALSE(writer.begin(many, log));
  for (const char* bad : {"", "\\abs", "C:\\x", "a\\..\\b", "a\\\\b", "a\\.", "x:y"}) {
    EXPECT_FALSE(PayloadWriter::checkName(bad, log)) << bad;
  }
  EXPECT_TRUE(PayloadWriter::checkName("a\\b c\\d.txt", log));

  std::string stub = "MZ program image ";
  EXPECT_FALSE(PayloadWriter::containsMarker(reinterpret_cast<const unsigned char*>(stub.data()), stub.size()));
  stub += Bytes().marker().s + "tail";
  EXPECT_TRUE(PayloadWriter::containsMarker(reinterpret_cast<const unsigned char*>(stub.data()), stub.size()));
}

TEST(Writer, IncompressibleChunksAreStored) {
  std::string noise(70000, '\0');
  uint32_t x = 12345;
  for (char& c : noise) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  DataBuffer out;
  OutputDataBuffer output(&out);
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

}  // namespace
