// Sources, outputs and the progress monitor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fs/fs_test_support.h"
#include "stream/file_data_source.h"
#include "stream/memory_data_source.h"
#include "stream/output.h"
#include "stream/progress_monitor.h"

namespace {

namespace stdfs = std::filesystem;
using fstest::fileContent;
using fstest::logText;
using fstest::putFile;
using fstest::x;



// Views a DataBuffer's bytes as a string for comparison, keeping any embedded zero bytes.
std::string text(const DataBuffer& db) {
  return std::string(reinterpret_cast<const char*>(db.getData()), db.getSize());
}

// A source that hands out at most `piece` bytes a call, to show callers
// that rely on full reads.
class Files : public fstest::ScratchDir {
 protected:
  std::unique_ptr<FileDataSource> open(const std::string& name) {
    return std::unique_ptr<FileDataSource>(FileDataSource::openFile(path(name).c_str(), log_));
  }
  Logger log_;
};

// A file source peeks without moving and reads short at its end. It reports endOfStream only after
// a read that succeeds but returns nothing.
TEST_F(Files, ReadsToTheEndThenStaysExhausted) {
  putFile(path("s.bin"), "0123456789");
  auto src = open("s.bin");
  ASSERT_TRUE(src);
  EXPECT_EQ(src->fileSize(log_), 10);
  char buf[8];
  uint32_t n = 0;
  ASSERT_TRUE(src->peekChunk(buf, 4, n, log_));
  EXPECT_EQ(std::string(buf, n), "0123");
  ASSERT_TRUE(src->getNextChunk(buf, 8, n, log_));
  EXPECT_EQ(std::string(buf, n), "01234567");
  EXPECT_EQ(src->currentPosition(), 8);
  ASSERT_TRUE(src->getNextChunk(buf, 8, n, log_));
  EXPECT_EQ(n, 2u);
  EXPECT_FALSE(src->endOfStream());
  ASSERT_TRUE(src->getNextChunk(buf, 8, n, log_));  // the end: true, nothing
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(src->endOfStream());
  EXPECT_EQ(src->totalRead(), 10u);
  // The running CRC covers every delivered byte, here all ten.
  EXPECT_EQ(src->crc.getValue(), crc32OneShot("0123456789", 10));
  ASSERT_TRUE(src->getNextChunk(buf, 8, n, log_));
  EXPECT_EQ(n, 0u);
  // Once the end has been reached, a relative seek is refused with a message about a closed file.
  EXPECT_FALSE(src->seekRelative(1, log_));
  EXPECT_NE(logText(log_).find("Cannot fseek relative, file already closed."), std::string::npos);

  // A zero size or a null buffer fails and logs, even at the end of the stream.
  EXPECT_FALSE(src->getNextChunk(buf, 0, n, log_));
  EXPECT_FALSE(src->getNextChunk(nullptr, 4, n, log_));
  const std::string t = logText(log_);
  EXPECT_NE(t.find("zero-size buffer passed to get-next-chunk."), std::string::npos);
  EXPECT_NE(t.find("NULL buffer passed to get-next-chunk."), std::string::npos);

  EXPECT_FALSE(FileDataSource::openFile(path("none").c_str(), log_));
}

// An owned file allows skips and seeks in both directions. A borrowed TavlinHandle allows absolute
// and forward seeks but refuses backward ones.
TEST_F(Files, SeeksAndBorrowedHandles) {
  putFile(path("s.bin"), "abcdefghij");
  auto src = open("s.bin");
  char buf[4];
  uint32_t n = 0;
  ASSERT_TRUE(src->skipBytes(6, log_));
  // Skipping 6 bytes and then reading 2 leaves the position at 8, so the relative seek of -5 lands
  // on 3 and reads "de".
  ASSERT_TRUE(src->getNextChunk(buf, 2, n, log_));
  EXPECT_EQ(std::string(buf, n), "gh");
  ASSERT_TRUE(src->seekRelative(-5, log_));  // reopens the file at the same place
  ASSERT_TRUE(src->getNextChunk(buf, 2, n, log_));
  EXPECT_EQ(std::string(buf, n), "de");
  src->rewind();
  EXPECT_EQ(src->currentPosition(), 0);

  TavlinHandle h;
  int errorClass = 0;
  ASSERT_TRUE(h.openForRead(xpath("s.bin"), errorClass, log_));
  FileDataSource borrowed;
  borrowed.setHandle(&h);
  ASSERT_TRUE(borrowed.seekAbsolute(4, log_));
  EXPECT_FALSE(borrowed.seekRelative(-1, log_));
  EXPECT_NE(logText(log_).find("Cannot seek relative on non-owned file handle"), std::string::npos);
  // From absolute offset 4, a forward seek of 1 reaches offset 5, which holds 'f'.
  ASSERT_TRUE(borrowed.seekRelative(1, log_));
  ASSERT_TRUE(borrowed.getNextChunk(buf, 1, n, log_));
  EXPECT_EQ(buf[0], 'f');
}

// Searches files of several lengths for the marker. Each case checks the reported offset, that the
// position lands just past the match, and that nothing counts as delivered.
TEST_F(Files, FindUint32AcrossWindows) {
  const uint32_t marker = 0xBF6CD207;
  // The marker's four bytes in little-endian order, as they must appear in the file.
  const std::string word("\x07\xD2\x6C\xBF", 4);
  struct Case {
    size_t at;      // where the word starts, or npos for "absent"
    size_t length;  // file length
  };
  // The word is placed at a file's start and in its last four bytes, and at 19997, 19998 and 19999
  // so its bytes shift one at a time past the same point. It also sits deep in a 70001-byte file
  // and is absent from files of 3 and 20003 bytes.
  const Case cases[] = {
      {0, 4}, {0, 100}, {19998, 40000}, {19997, 40000}, {19999, 40000}, {39996, 40000},
      {std::string::npos, 3}, {std::string::npos, 20003}, {55000, 70001},
  };
  for (const Case& c : cases) {
    std::string content(c.length, 'z');
    if (c.at != std::string::npos) content.replace(c.at, 4, word);
    putFile(path("f.bin"), content);
    auto src = open("f.bin");
    ASSERT_TRUE(src);
    // A non-zero start value shows that the search writes the offset rather than leaving it as it
    // was.
    uint64_t offset = 99;
    const bool found = src->findUint32(marker, offset, log_);
    EXPECT_EQ(found, c.at != std::string::npos) << c.at << " in " << c.length;
    if (found) {
      EXPECT_EQ(offset, c.at);
      EXPECT_EQ(src->currentPosition(), static_cast<int64_t>(c.at + 4));
      EXPECT_EQ(src->totalRead(), 0u);  // the search delivers nothing
    }
  }
  // A second search starts where the first left off.
  putFile(path("two.bin"), "xx" + word + "yyy" + word);
  auto src = open("two.bin");
  uint64_t offset = 0;
  ASSERT_TRUE(src->findUint32(marker, offset, log_));
  EXPECT_EQ(offset, 2u);
  // The words lie at 2 and 9, and the first search stops at 6. The second search therefore reports
  // 3, counted from where it began, and leaves the position at 13.
  ASSERT_TRUE(src->findUint32(marker, offset, log_));
  EXPECT_EQ(offset, 3u);
  EXPECT_EQ(src->currentPosition(), 13);
}

// A memory source delivers data, peeks, clamps seeks to its bounds and finds a 32-bit value. With
// setData's third argument true, its CRC is ready before any read.
TEST(MemorySource, DeliversClampsAndFinds) {
  Logger log;
  const char data[] = "hello, memory";
  MemoryDataSource src;
  src.setData(data, 13, true);
  EXPECT_EQ(src.crc.getValue(), crc32OneShot(data, 13));
  char buf[32];
  uint32_t n = 0;
  ASSERT_TRUE(src.getNextChunk(buf, 5, n, log));
  EXPECT_EQ(std::string(buf, n), "hello");
  ASSERT_TRUE(src.peekChunk(buf, 2, n, log));
  EXPECT_EQ(std::string(buf, n), ", ");
  ASSERT_TRUE(src.getNextChunk(buf, 100, n, log));
  EXPECT_EQ(n, 8u);
  EXPECT_TRUE(src.endOfStream());
  EXPECT_FALSE(src.getNextChunk(buf, 4, n, log));  // memory says false at its end
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(src.crc.getValue(), crc32OneShot(data, 13));  // deliveries leave it alone
  // Seeks clamp to 0 and to the data size rather than failing: 1000 lands on 13 and -1000 lands on
  // 0.
  ASSERT_TRUE(src.seekAbsolute(1000, log));
  EXPECT_EQ(src.currentPosition(), 13);
  ASSERT_TRUE(src.seekRelative(-1000, log));
  EXPECT_EQ(src.currentPosition(), 0);

  // Asked for its whole content into its own memory, it copies nothing.
  char own[6] = "abcde";
  MemoryDataSource self;
  self.setData(own, 5, false);
  // Reading into the source's own memory still reports all 5 bytes as delivered, and the next read
  // at the end fails.
  ASSERT_TRUE(self.getNextChunk(own, 5, n, log));
  EXPECT_EQ(n, 5u);
  EXPECT_FALSE(self.getNextChunk(own, 5, n, log));

  // Bytes 2..5 hold 01 02 03 04, the little-endian form of 0x04030201, so the match is at 2 and
  // the position moves to 6.
  const char hay[] = "ab\x01\x02\x03\x04z\x01\x02\x03";
  MemoryDataSource find;
  find.setData(hay, 10, false);
  uint64_t offset = 0;
  ASSERT_TRUE(find.findUint32(0x04030201, offset, log));
  EXPECT_EQ(offset, 2u);
  EXPECT_EQ(find.currentPosition(), 6);
  // The next candidate, at 7, starts with the right three bytes, but only three bytes remain, so
  // the search fails.
  EXPECT_FALSE(find.findUint32(0x04030201, offset, log));
  EXPECT_EQ(find.currentPosition(), 7);  // the first candidate without 4 bytes
}

TEST(MemorySource, CopyToOutputAndSkip) {
  Logger log;
  std::string data(50000, '\0');
  // Multiplying by 31 varies the bytes, so a copy starting at the wrong offset fails the
  // comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
  MemoryDataSource src;
  src.setData(data.data(), static_cast<uint32_t>(data.size()), false);
  ASSERT_TRUE(src.skipBytes(1000, log));
  DataBuffer out;
  OutputDataBuffer output(&out);
  ASSERT_TRUE(src.copyToOutput(output, nullptr, log)) << logText(log);
  EXPECT_EQ(text(out), data.substr(1000));

  // An output that takes nothing stops the copy with its message.
  struct Refusing : Output {
    uint32_t writeBytes(const void*, uint32_t, uint32_t, LogBase&) override { return 0; }
  } refusing;
  src.rewind();
  // Even after a rewind, an output that accepts nothing fails the copy and logs a message.
  EXPECT_FALSE(src.copyToOutput(refusing, nullptr, log));
  EXPECT_NE(logText(log).find("Failed to write data to output."), std::string::npos);
}

// write takes an item size and a count and returns the number of items written. A single 4-byte
// item therefore counts as 1, while 7 bytes land in the file.
TEST_F(Files, OutputFileWritesSeeksAndResets) {
  OutputFile out;
  ASSERT_TRUE(out.createFile(xpath("o.bin"), log_));
  EXPECT_EQ(out.write("abc", 1, 3, log_), 3u);
  EXPECT_EQ(out.write("defg", 4, 1, log_), 1u);
  EXPECT_EQ(out.write("x", 1, 0, log_), 0u);
  EXPECT_EQ(out.write(nullptr, 1, 4, log_), 0u);
  EXPECT_EQ(out.currentPosition(), 7u);
  // Overwriting at offset 1 replaces 'b' and leaves the size at 7.
  ASSERT_TRUE(out.seekAbsolute(1, log_));
  EXPECT_EQ(out.write("B", 1, 1, log_), 1u);
  EXPECT_EQ(out.size(), 7u);
  ASSERT_TRUE(out.seekToEnd(log_));
  EXPECT_EQ(out.write("!", 1, 1, log_), 1u);
  StringBuffer d;
  out.describe(d);
  EXPECT_EQ(std::string(d.getString()), "file: " + path("o.bin"));
  out.handle().close();
  EXPECT_EQ(fileContent(path("o.bin")), "aBcdefg!");

  // A file that exists is replaced by createFile.
  OutputFile again;
  ASSERT_TRUE(again.createFile(xpath("o.bin"), log_));
  again.handle().close();
  EXPECT_EQ(fileContent(path("o.bin")), "");

  Output plain;
  // The base Output accepts any count without storing anything and describes itself as unknown.
  EXPECT_EQ(plain.write(nullptr, 0, 7, log_), 7u);
  plain.describe(d);
  EXPECT_EQ(std::string(d.getString()), "unknown");
}

// A buffer output starts at the end of its existing content and pads with zero bytes when a seek
// passes the end. It overwrites in place and refuses a seek to 2^32.
TEST(OutputBuffer, AppendsOverwritesAndPads) {
  Logger log;
  DataBuffer target;
  target.append("0123456789", 10);
  OutputDataBuffer out(&target);
  EXPECT_EQ(out.currentPosition(), 10u);
  EXPECT_EQ(out.write("ab", 1, 2, log), 2u);
  EXPECT_EQ(text(target), "0123456789ab");
  // Seeking to 20 past the 12 bytes leaves 8 zero bytes before WXYZ, for 24 bytes in all. The
  // later overwrite at offset 2 keeps that size.
  ASSERT_TRUE(out.seekAbsolute(20, log));
  EXPECT_EQ(out.write("WXYZ", 4, 1, log), 1u);
  EXPECT_EQ(text(target), std::string("0123456789ab") + std::string(8, '\0') + "WXYZ");
  ASSERT_TRUE(out.seekAbsolute(2, log));
  EXPECT_EQ(out.write("--", 1, 2, log), 2u);
  EXPECT_EQ(text(target).substr(0, 6), "01--45");
  EXPECT_EQ(target.getSize(), 24u);
  EXPECT_FALSE(out.seekAbsolute(0x100000000ull, log));
  ASSERT_TRUE(out.resetOutput(log));
  EXPECT_EQ(target.getSize(), 0u);
  StringBuffer d;
  out.describe(d);
  EXPECT_EQ(std::string(d.getString()), "memory");

  // Without a target, every write reports 0.
  OutputDataBuffer none(nullptr);
  EXPECT_EQ(none.write("a", 1, 1, log), 0u);
}

// A seek near the 32-bit limit is accepted, but the write there fails to allocate. The output then
// stays failed, so even a 1-byte write returns 0.
TEST(OutputBuffer, AllocationFailureIsFinal) {
  Logger log;
  DataBuffer target;
  OutputDataBuffer out(&target);
  ASSERT_TRUE(out.seekAbsolute(0xFFFFFFF0u, log));
  EXPECT_EQ(out.write("abcdefghijklmnop", 1, 16, log), 0u);
  EXPECT_TRUE(out.hasFailed());
  EXPECT_NE(logText(log).find("Failed to allocate memory for output data buffer."), std::string::npos);
  EXPECT_EQ(out.write("a", 1, 1, log), 0u);
}

// With a reroute threshold of 100, the first 60 bytes stay in memory. The next 60 bring the total
// to 120, so everything moves to the file, the memory target is emptied and the position keeps
// counting.
TEST_F(Files, OutputBufferReroutesToAFileWhenLarge) {
  DataBuffer target;
  const std::string first(60, 'a'), second(60, 'b');
  {
    OutputDataBuffer out(&target);
    out.setReroute(100, xpath("spill.bin"));
    EXPECT_EQ(out.write(first.data(), 1, 60, log_), 60u);
    EXPECT_FALSE(out.rerouted());
    EXPECT_EQ(out.write(second.data(), 1, 60, log_), 60u);
    EXPECT_TRUE(out.rerouted());
    EXPECT_EQ(target.getSize(), 0u);
    EXPECT_EQ(out.currentPosition(), 120u);
  }  // the file closes with its output
  EXPECT_NE(logText(log_).find("Rerouting in-memory output to file because of size."), std::string::npos);
  EXPECT_EQ(fileContent(path("spill.bin")), first + second);
}

// Records each percentage and asks to abort once one reaches abortAt, while heartbeats are only
// counted. The default of 1000 is above any percentage, so by default it never aborts.
class Recorder : public ProgressEvents {
 public:
  void percentDone(int percent, bool& abort) override {
    percents.push_back(percent);
    abort = percent >= abortAt;
  }
  void abortCheck(bool& abort) override {
    ++heartbeats;
    abort = false;
  }
  std::vector<int> percents;
  int heartbeats = 0;
  int abortAt = 1000;
};

TEST(Progress, PercentagesHundredAndAbort) {
  EXPECT_EQ(ProgressMonitor::percentage(5, 0), 100);
  // Percentages truncate, so 1 of 3 gives 33.
  EXPECT_EQ(ProgressMonitor::percentage(1, 3), 33);
  EXPECT_EQ(ProgressMonitor::percentage(5000000000ull, 10000000000ull), 50);

  Recorder r;
  ProgressMonitor m(&r);
  m.setNoHeartbeat(true);
  m.begin(200);
  // Starting abort at true shows that each report resets it, even when no callback runs.
  bool abort = true;
  m.consumed(1, abort);  // 0 percent: nothing new
  EXPECT_FALSE(abort);
  // With a total of 200, 100 bytes give 50 percent. The next 500 bytes are clamped to 200 and give
  // 100.
  m.consumed(99, abort);
  m.consumed(500, abort);  // counted up to the total only
  EXPECT_EQ(m.current(), 200u);
  EXPECT_EQ(r.percents, (std::vector<int>{50, 100}));

  Recorder r2;
  ProgressMonitor m2(&r2);
  m2.setNoHeartbeat(true);
  m2.setSkipHundred(true);
  m2.begin(10);
  // With skipHundred set, 100 is withheld until finish, which reports it even though nothing
  // remains to count.
  m2.consumed(10, abort);
  EXPECT_TRUE(r2.percents.empty());
  m2.finish();
  EXPECT_EQ(r2.percents, (std::vector<int>{100}));

  Recorder r3;
  r3.abortAt = 30;
  ProgressMonitor m3(&r3);
  m3.begin(100);
  m3.consumed(10, abort);
  EXPECT_FALSE(abort);
  // Going from 10 to 35 percent passes abortAt 30, so the abort is recorded in aborted().
  m3.consumed(25, abort);
  EXPECT_TRUE(abort);
  EXPECT_TRUE(m3.aborted());

  // Reading through a monitor that aborts fails the read but delivers.
  Logger log;
  MemoryDataSource src;
  const char data[100] = {0};
  src.setData(data, 100, false);
  Recorder r4;
  r4.abortAt = 50;
  ProgressMonitor m4(&r4);
  m4.begin(100);
  src.setProgressMonitor(&m4);
  char buf[60];
  uint32_t n = 0;
  // 60 of 100 bytes give 60 percent, past abortAt 50, so the read fails yet still delivers all 60
  // bytes.
  EXPECT_FALSE(src.getNextChunk(buf, 60, n, log));
  EXPECT_EQ(n, 60u);
  EXPECT_NE(logText(log).find("Aborted by application"), std::string::npos);
}

}  // namespace
