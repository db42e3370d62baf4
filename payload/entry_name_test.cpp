// Entry names from hostile payloads: the rules, and the reader refusing
// such entries while the others still extract, with nothing created outside
// the extraction directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "fs/fs_test_support.h"
#include "log/logger.h"
#include "payload/entry_name.h"
#include "payload/payload_format.h"
#include "payload/simple_archive.h"
#include "platform/fault_file_system.h"
#include "stream/memory_data_source.h"

namespace {

namespace stdfs = std::filesystem;
using fstest::logText;
using payload::NameRules;

const std::string kBom = "\xEF\xBB\xBF";
const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600

// Names and where each set of rules stands on them.
struct NameCase {
  std::string name;
  bool posix;
  bool windows;
};

const std::vector<NameCase>& nameCases() {
  static const std::vector<NameCase> cases = {
      // Ordinary names, beyond the Basic Multilingual Plane too.
      {"a.txt", true, true},
      {"dir\\sub/file.bin", true, true},
      {"a" + kEmoji + ".txt", true, true},
      {"\xF0\xA0\x80\x80\xE4\xB8\xAD", true, true},  // U+20000 (CJK Extension B), U+4E2D
      {"\xD0\x96\xD1\x83\xD0\xBA.txt", true, true},
      {"a\\\\b", true, true},   // a doubled separator
      {"a\\", true, true},      // a trailing one
      {".\\a", true, true},     // a lone dot is the folder itself
      {".hidden", true, true},
      {"a b", true, true},
      {"con", true, false},
      // Parents, roots, drives, servers, streams.
      {"..", false, false},
      {"..\\x", false, false},
      {"a\\..\\..\\x", false, false},
      {"a/../../x", false, false},
      {"\\x", false, false},
      {"/etc/x", false, false},
      {"C:x", false, false},
      {"C:\\x", false, false},
      {"\\\\srv\\share\\x", false, false},
      {"//srv/share/x", false, false},
      {"\\\\?\\C:\\x", false, false},
      {"\\\\.\\x", false, false},
      {"a:stream", false, false},
      // Runs of dots and spaces, and spaces at either end of a component.
      {"...\\x", false, false},
      {". .\\x", false, false},
      {" \\some\\dir", false, false},
      {"a \\x", false, false},
      {" a", false, false},
      {"a\\ b", false, false},
      // Bytes the system would drop, change or refuse.
      {std::string("a\x01", 2), false, false},
      {"a\x7F", false, false},
      {std::string("a\0b", 3), false, false},
      {".\x80.\\x", false, false},               // a stray continuation byte
      {"\x80\\some\\dir\\x", false, false},
      {kBom + "..\\x", false, false},             // a byte-order mark
      {kBom + "\\some\\dir\\x", false, false},
      {"a" + kBom, false, false},
      {"\xC0\xAE\xC0\xAE\\x", false, false},      // overlong dots
      {"\xE0\x80\xAE", false, false},
      {"\xED\xA0\x80x", false, false},            // an encoded surrogate
      {"\xF4\x90\x80\x80", false, false},         // above 10FFFF
      {"\xF0\x9F\x98", false, false},             // cut off
      {"\xF5\x80\x80\x80", false, false},
      // What Windows trims or takes for a device.
      {"." + kEmoji + ".\\x", true, false},
      {"a.\\x", true, false},
      {"x.", true, false},
      {"CON", true, false},
      {"con.txt", true, false},
      {"dir\\Nul.tar.gz", true, false},
      {"AUX .txt", true, false},  // Windows ignores the space before the dot
      {"COM1", true, false},
      {"lpt9.log", true, false},
      {"COM\xC2\xB9", true, false},
      {"CONOUT$", true, false},
      {"COM10", true, true},
      {"CONSOLE", true, true},
      {"console.txt", true, true},
  };
  return cases;
}

TEST(EntryNames, RulesOfEachSystem) {
  for (const NameCase& c : nameCases()) {
    EXPECT_EQ(payload::isSafeEntryName(c.name.data(), c.name.size(), NameRules::kPosix), c.posix)
        << "POSIX: " << c.name;
    EXPECT_EQ(payload::isSafeEntryName(c.name.data(), c.name.size(), NameRules::kWindows), c.windows)
        << "Windows: " << c.name;
  }
  EXPECT_FALSE(payload::isSafeEntryName("", 0, NameRules::kPosix));
}

// ---- The reader -----------------------------------------------------------

struct Bytes {
  std::string s;
  Bytes& u8(uint8_t v) { s += static_cast<char>(v); return *this; }
  Bytes& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes& raw(const std::string& t) { s += t; return *this; }
  Bytes& start() { return u32(payload::markerLow()).u32(payload::markerHigh()).u32(1).u8(0).u8(0).u16(0); }
  Bytes& entry(uint8_t type, const std::string& name) {
    return u32(payload::kEntryMarker).u8(type).u16(static_cast<uint16_t>(name.size())).raw(name).u32(0).u32(0).u32(0);
  }
  Bytes& file(const std::string& name, const std::string& content) {
    entry(payload::kFile, name);
    if (!content.empty()) u32(payload::kStoredBit | static_cast<uint32_t>(content.size())).raw(content);
    return u32(0);
  }
  Bytes& end() { return u32(payload::kEntryMarker).u8(0); }
};

// Everything below root, as relative generic paths.
std::set<std::string> listTree(const stdfs::path& root) {
  std::set<std::string> out;
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
    out.insert(stdfs::relative(it->path(), root).generic_u8string());
  }
  return out;
}

// The extraction directory is sandbox/target and the current directory;
// whatever escapes lands in sandbox (or in the absolute places the names
// point at, which are checked by name).
class HostileNames : public fstest::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    target_ = dir_ / "inner" / "target";
    stdfs::create_directories(target_);
    saved_ = stdfs::current_path();
    stdfs::current_path(target_);
  }
  void TearDown() override {
    stdfs::current_path(saved_);
    ScratchDir::TearDown();
  }

  // Extracts bytes to its end; the names of the entries refused and of
  // those extracted.
  bool extract(const std::string& bytes, std::vector<std::string>& refused, std::vector<std::string>& done) {
    MemoryDataSource source;
    source.setData(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
    SimpleArchive archive;
    archive.setSource(&source);
    StringBuffer why;
    if (!archive.findMarker() || !archive.readHeader(why) || !archive.readArgs()) return false;
    for (;;) {
      bool atEnd = false, isDirectory = false, skipped = false;
      StringBuffer name;
      if (!archive.extractNext(false, atEnd, nullptr, name, isDirectory, nullptr, skipped, log_)) return false;
      if (atEnd) return true;
      (archive.lastEntryRefused() ? refused : done).push_back(name.getString());
    }
  }

  stdfs::path target_;
  stdfs::path saved_;
  Logger log_;
};

TEST_F(HostileNames, AreRefusedAndTheEntriesAroundThemStillExtract) {
  const NameRules rules = payload::hostNameRules();
  Bytes b;
  b.start().file("before.txt", "before");
  int hostile = 0;
  for (const NameCase& c : nameCases()) {
    const bool safe = rules == NameRules::kWindows ? c.windows : c.posix;
    if (safe) continue;
    // The same name as a directory and as a file with data behind it.
    b.entry(payload::kDirectory, c.name).file(c.name, "escaped data");
    hostile += 2;
  }
  b.file("after.txt", "after").end();

  std::vector<std::string> refused, done;
  ASSERT_TRUE(extract(b.s, refused, done)) << logText(log_);
  EXPECT_EQ(done, (std::vector<std::string>{"before.txt", "after.txt"}));
  EXPECT_EQ(static_cast<int>(refused.size()), hostile) << logText(log_);
  const std::string text = logText(log_);
  EXPECT_NE(text.find("Unsafe entry name."), std::string::npos);

  EXPECT_EQ(listTree(dir_), (std::set<std::string>{"inner", "inner/target", "inner/target/before.txt",
                                                   "inner/target/after.txt"}));
  std::ifstream after(target_ / "after.txt");
  std::string content;
  std::getline(after, content);
  EXPECT_EQ(content, "after");
  for (const char* absolute : {"/etc/x", "/some/dir", "/x"}) {
    EXPECT_FALSE(stdfs::exists(absolute)) << absolute;
  }
}

TEST_F(HostileNames, NamesBeyondTheBasicPlaneStayApart) {
  const Bytes b = Bytes().start().file("a.txt", "plain").file("a" + kEmoji + ".txt", "smile")
                      .file("\xF0\xA0\x80\x80.txt", "ext-b").end();
  std::vector<std::string> refused, done;
  ASSERT_TRUE(extract(b.s, refused, done)) << logText(log_);
  EXPECT_TRUE(refused.empty());
  EXPECT_EQ(listTree(target_),
            (std::set<std::string>{"a.txt", "a" + kEmoji + ".txt", "\xF0\xA0\x80\x80.txt"}));
  std::ifstream in(target_ / stdfs::u8path("a" + kEmoji + ".txt"));
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "smile");
}

// A raw DEFLATE stream of fixed codes: one literal 0, then `matches`
// copies of 258 bytes at distance 1 (13 bits each), then the end of block.
std::string zeroStream(uint32_t matches) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  auto put = [&](uint32_t value, int n) {  // value's n bits, LSB first
    bits |= value << count;
    count += n;
    while (count >= 8) {
      out += static_cast<char>(bits & 0xFF);
      bits >>= 8;
      count -= 8;
    }
  };
  // Fixed Huffman codes go out most significant bit first.
  auto code = [&](uint32_t c, int n) {
    uint32_t reversed = 0;
    for (int i = 0; i < n; ++i) reversed |= ((c >> i) & 1u) << (n - 1 - i);
    put(reversed, n);
  };
  put(1, 1);                    // the last block
  put(1, 2);                    // fixed codes
  code(0x30, 8);                // literal 0
  for (uint32_t i = 0; i < matches; ++i) {
    code(0xC5, 8);              // length 258 (symbol 285)
    code(0, 5);                 // distance 1
  }
  code(0, 7);                   // end of block
  if (count > 0) out += static_cast<char>(bits & 0xFF);
  return out;
}

TEST_F(HostileNames, AChunkThatExpandsAThousandfoldReachesTheFileInPieces) {
  const uint32_t matches = 260000;  // 67,080,001 bytes from a 423 KB chunk
  const uint64_t size = 1 + 258ull * matches;
  const std::string chunk = zeroStream(matches);
  ASSERT_LT(chunk.size(), payload::kMaxChunkData);
  Bytes b;
  b.start().entry(payload::kFile, "zeros.bin").u32(static_cast<uint32_t>(chunk.size())).raw(chunk).u32(0).end();

  platform::FaultFileSystem faults;
  platform::ScopedFileSystem use(faults);
  std::vector<std::string> refused, done;
  ASSERT_TRUE(extract(b.s, refused, done)) << logText(log_);
  EXPECT_EQ(stdfs::file_size(target_ / "zeros.bin"), size);
  uint64_t total = 0;
  for (uint32_t n : faults.writeSizes()) {
    EXPECT_LE(n, payload::kChunkBufferSize / 2);
    total += n;
  }
  EXPECT_EQ(total, size);
  EXPECT_GT(faults.writeSizes().size(), 60u);

  // A full disk in the middle of it fails the entry, and no partial file
  // stays.
  stdfs::remove(target_ / "zeros.bin");
  faults.reset();
  faults.limitWrites(5000000, platform::errorCode(platform::ErrorKind::kDiskFull));
  log_.reset();
  EXPECT_FALSE(extract(b.s, refused, done));
  EXPECT_NE(logText(log_).find("Failed to write to the file."), std::string::npos) << logText(log_);
  EXPECT_FALSE(stdfs::exists(target_ / "zeros.bin"));
}

TEST_F(HostileNames, AFailedFileWhoseNameWasRepairedLeavesNothing) {
  // The opener creates "bad|name" as "bad_name"; a damaged chunk after it
  // must delete what was created.
  const Bytes b = Bytes().start().entry(payload::kFile, "bad|name").u32(2).raw(std::string("\x07\x00", 2))
                      .u32(0).end();
  std::vector<std::string> refused, done;
  EXPECT_FALSE(extract(b.s, refused, done));
  EXPECT_NE(logText(log_).find("Failed to decompress a chunk."), std::string::npos) << logText(log_);
  EXPECT_TRUE(listTree(target_).empty()) << *listTree(target_).begin();
}

TEST_F(HostileNames, ArgumentNamesCompareAsWholeByteStrings) {
  // "xmlConfig" followed by a NUL and more is another name: the real one
  // before it keeps its value.
  const std::string nul("xmlConfig\0evil", 14);
  Bytes b;
  b.u32(payload::markerLow()).u32(payload::markerHigh()).u32(1).u8(0).u8(0);
  b.u16(9).raw("xmlConfig").u16(4).raw("good");
  b.u16(static_cast<uint16_t>(nul.size())).raw(nul).u16(4).raw("evil").u16(0).end();
  MemoryDataSource source;
  source.setData(b.s.data(), static_cast<uint32_t>(b.s.size()), false);
  SimpleArchive archive;
  archive.setSource(&source);
  StringBuffer why;
  ASSERT_TRUE(archive.findMarker() && archive.readHeader(why) && archive.readArgs());
  XString value;
  ASSERT_TRUE(archive.getArg("xmlConfig", value));
  EXPECT_STREQ(value.getUtf8(), "good");
}

}  // namespace
