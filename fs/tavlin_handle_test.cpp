// Opening, reading, writing, positioning and sizing files, on the real disk
// and with faults injected between the file layer and the system.
#include "fs/tavlin_handle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "fs/file_sys.h"
#include "fs/fs_test_support.h"

namespace {

namespace stdfs = std::filesystem;
using fstest::code;
using fstest::fileContent;
using fstest::logText;
using fstest::putFile;
using fstest::x;
using platform::ErrorKind;
using platform::FaultFileSystem;



// Every test puts a FaultFileSystem in front of the real one, so opens and writes can be counted,
// inspected and made to fail. errorClass_ starts at -1, a value no opener reports, so an opener
// that never set it would show.
class Handles : public fstest::ScratchDir {
 protected:
  FaultFileSystem faults_;
  platform::ScopedFileSystem use_{faults_};
  Logger log_;
  int errorClass_ = -1;
};

// Trace: the 11 written bytes leave the position at 11. Seeking to 6 and then back 2 gives 4, so a
// 32-byte read returns the 7 bytes "o world" without eof, and the next read finds the end. The
// exclusive openForReadWrite must have asked for no sharing at all.
TEST_F(Handles, WriteReadSeekAndSize) {
  TavlinHandle h;
  EXPECT_FALSE(h.isOpen());
  ASSERT_TRUE(h.openForReadWrite(xpath("rw.bin"), true, errorClass_, log_)) << logText(log_);
  EXPECT_EQ(errorClass_, TavlinHandle::kOpened);
  EXPECT_EQ(faults_.lastOpenRequest().share, 0u);

  uint32_t n = 0;
  ASSERT_TRUE(h.write("hello world", 11, n, log_));
  EXPECT_EQ(n, 11u);
  EXPECT_EQ(h.tell(log_), 11);
  EXPECT_EQ(h.size64(log_), 11);
  EXPECT_EQ(h.size32(log_), 11u);
  ASSERT_TRUE(h.seekAbsolute(6, log_));
  ASSERT_TRUE(h.seekRelative(-2, log_));
  char buf[32];
  bool eof = true;
  ASSERT_TRUE(h.read(buf, sizeof buf, n, eof, log_));
  EXPECT_FALSE(eof);
  EXPECT_EQ(std::string(buf, n), "o world");  // fewer than asked is a success
  ASSERT_TRUE(h.read(buf, sizeof buf, n, eof, log_));
  EXPECT_TRUE(eof);
  EXPECT_EQ(n, 0u);
  ASSERT_TRUE(h.seekAbsolute(0, log_));
  ASSERT_TRUE(h.seekToEnd(log_));
  EXPECT_EQ(h.tell(log_), 11);

  // A zero-byte request is refused even on an open handle.
  EXPECT_FALSE(h.read(buf, 0, n, eof, log_));
  EXPECT_NE(logText(log_).find("NULL buf or bufSize"), std::string::npos);

  // Ownership moves; the source is left closed.
  TavlinHandle other;
  // takeFrom and the move constructor each leave the source closed, so the one system handle is
  // closed once, by moved.close().
  other.takeFrom(h);
  EXPECT_FALSE(h.isOpen());
  EXPECT_TRUE(other.isOpen());
  TavlinHandle moved(std::move(other));
  EXPECT_FALSE(other.isOpen());
  moved.close();
  EXPECT_FALSE(moved.isOpen());
  // The file is read back from disk only after close.
  EXPECT_EQ(fileContent(path("rw.bin")), "hello world");
}

// A default-constructed handle is never opened. write refuses it itself; the other calls pass the
// invalid handle to the system and log the failure it reports.
TEST_F(Handles, ClosedHandleFailuresAreExplained) {
  TavlinHandle h;
  uint32_t n = 0;
  EXPECT_FALSE(h.write("x", 1, n, log_));
  EXPECT_EQ(h.tell(log_), -1);
  EXPECT_EQ(h.size64(log_), -1);
  EXPECT_EQ(h.size32(log_), 0xFFFFFFFFu);
  EXPECT_FALSE(h.seekAbsolute(5, log_));
  EXPECT_FALSE(h.seekToEnd(log_));
  uint64_t c, a, w;
  EXPECT_FALSE(h.getTimes(c, a, w));
  const std::string text = logText(log_);
  for (const char* line : {"Failed to write because file is not open.", "Failed to get file position (2)",
                           "Failed to get file size (64)", "Failed to get file size (32)",
                           "Failed to SetFilePointer to absolute file position",
                           "Failed to SetFilePointer to end of file."}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

// Each row gives the request its mode must build, checked against the last request the fault layer
// saw. f.txt already exists, so the kOpenExisting modes succeed as well.
TEST_F(Handles, OpenModesAskForTheirAccessAndSharing) {
  putFile(path("f.txt"), "abc");
  const uint32_t rw = platform::kFileShareRead | platform::kFileShareWrite;
  const struct {
    const char* name;
    bool (*open)(TavlinHandle&, const XString&, int&, LogBase&);
    uint32_t access, share, disposition, flags;
  } modes[] = {
      {"openForWrite", [](TavlinHandle& h, const XString& p, int& e, LogBase& l) { return h.openForWrite(p, e, l); },
       platform::kGenericWrite, 0, platform::kCreateAlways, platform::kAttributeNormal},
      {"openForWriteHidden", [](TavlinHandle& h, const XString& p, int& e, LogBase& l) { return h.openForWriteHidden(p, e, l); },
       platform::kGenericWrite, 0, platform::kCreateAlways, platform::kAttributeHidden},
      {"openForRead", [](TavlinHandle& h, const XString& p, int& e, LogBase& l) { return h.openForRead(p, e, l); },
       platform::kGenericRead, rw, platform::kOpenExisting, platform::kAttributeNormal},
      {"openForReadWrite(shared)", [](TavlinHandle& h, const XString& p, int& e, LogBase& l) { return h.openForReadWrite(p, false, e, l); },
       platform::kGenericRead | platform::kGenericWrite, rw, platform::kOpenAlways, platform::kAttributeNormal},
      {"openDirectoryForRead", [](TavlinHandle& h, const XString& p, int& e, LogBase& l) { return h.openDirectoryForRead(p, e, l); },
       platform::kGenericRead, platform::kFileShareRead, platform::kOpenExisting, platform::kFlagBackupSemantics},
      {"openForReadWriteBackup", [](TavlinHandle& h, const XString& p, int& e, LogBase& l) { return h.openForReadWriteBackup(p, e, l); },
       platform::kGenericRead | platform::kGenericWrite, platform::kFileShareDelete | platform::kFileShareRead,
       platform::kOpenExisting, platform::kFlagBackupSemantics},
  };
  for (const auto& m : modes) {
    TavlinHandle h;
    ASSERT_TRUE(m.open(h, xpath("f.txt"), errorClass_, log_)) << m.name << "\n" << logText(log_);
    const platform::OpenRequest& r = faults_.lastOpenRequest();
    EXPECT_EQ(r.access, m.access) << m.name;
    EXPECT_EQ(r.share, m.share) << m.name;
    EXPECT_EQ(r.disposition, m.disposition) << m.name;
    EXPECT_EQ(r.flags, m.flags) << m.name;
  }
  // The two backup-style modes open directories too.
  TavlinHandle dir;
  // Backup semantics let these two modes open the scratch directory itself.
  EXPECT_TRUE(dir.openDirectoryForRead(x(dir_.u8string()), errorClass_, log_)) << logText(log_);
  EXPECT_TRUE(dir.openForReadWriteBackup(x(dir_.u8string()), errorClass_, log_)) << logText(log_);
}

TEST_F(Handles, FailedOpensAreExplainedAndClassified) {
  TavlinHandle h;
  // A missing file is file-not-found, not path-not-found, so it is classed kOtherError. Its narrow
  // failure logs the "(2)" lines with the current directory, and the closing block adds
  // "Filename".
  EXPECT_FALSE(h.openForRead(xpath("missing.txt"), errorClass_, log_));
  EXPECT_EQ(errorClass_, TavlinHandle::kOtherError);
  std::string text = logText(log_);
  for (const char* item : {"Failed to open file (2)", "filename", "currentWorkingDirectory", "osErrorInfo",
                           "Filename"}) {
    EXPECT_NE(text.find(item), std::string::npos) << item << "\n" << text;
  }

  const struct {
    ErrorKind kind;
    int errorClass;
  } classes[] = {{ErrorKind::kAccessDenied, TavlinHandle::kAccessDenied},
                 {ErrorKind::kPathNotFound, TavlinHandle::kPathNotFound},
                 {ErrorKind::kDiskFull, TavlinHandle::kOtherError}};
  for (const auto& c : classes) {
    // One injected open failure per kind. openForWrite makes no further attempt for these, so the
    // kind alone decides the class, and disk-full has no class of its own.
    faults_.failNext(FaultFileSystem::kOpen, 1, code(c.kind));
    EXPECT_FALSE(h.openForWrite(xpath("w.txt"), errorClass_, log_));
    EXPECT_EQ(errorClass_, c.errorClass);
  }

  // A path of 260 characters or more goes to the wide call, in the
  // long-path form, and fails with the wide call's message.
  Logger wideLog;
  // The 300-character name makes the full path 260 characters or more, so the narrow call is ruled
  // out even though the text is plain ASCII.
  const std::string longName = path(std::string(200, 'd') + "/" + std::string(100, 'f'));
  EXPECT_FALSE(h.openForRead(x(longName), errorClass_, wideLog));
  text = logText(wideLog);
  EXPECT_NE(text.find("Failed to open file (3)"), std::string::npos) << text;
  EXPECT_NE(text.find("utf8Filename"), std::string::npos) << text;

  // An empty path fails before any system call.
  const int opens = faults_.calls(FaultFileSystem::kOpen);
  EXPECT_FALSE(h.openForRead(x(""), errorClass_, log_));
  EXPECT_EQ(faults_.calls(FaultFileSystem::kOpen), opens);
}

TEST_F(Handles, SharingViolationsAreRetriedThreeTimes) {
  putFile(path("busy.txt"), "x");
  TavlinHandle h;
  // Three violations, then a real open: attempts 0, 1 and 2 each sleep and retry, and the fourth
  // call succeeds.
  faults_.failNext(FaultFileSystem::kOpen, 3, code(ErrorKind::kSharingViolation));
  EXPECT_TRUE(h.openForRead(xpath("busy.txt"), errorClass_, log_)) << logText(log_);
  EXPECT_EQ(faults_.calls(FaultFileSystem::kOpen), 4);

  faults_.reset();
  // Four violations use up every attempt, so the fourth failure is returned, and a sharing
  // violation is classed kOtherError.
  faults_.failNext(FaultFileSystem::kOpen, 4, code(ErrorKind::kSharingViolation));
  EXPECT_FALSE(h.openForRead(xpath("busy.txt"), errorClass_, log_));
  EXPECT_EQ(faults_.calls(FaultFileSystem::kOpen), 4);
  EXPECT_EQ(errorClass_, TavlinHandle::kOtherError);
  EXPECT_NE(logText(log_).find("Failed to open file (2)"), std::string::npos);

  // The narrow call widens a share mode of reading alone for its retries.
  faults_.reset();
  faults_.failNext(FaultFileSystem::kOpen, 1, code(ErrorKind::kSharingViolation));
  // openDirectoryForRead asks to share reading alone and takes the narrow call for this plain
  // path, so its retry runs with reading and writing shared.
  EXPECT_TRUE(h.openDirectoryForRead(xpath("busy.txt"), errorClass_, log_));
  EXPECT_EQ(faults_.lastOpenRequest().share, platform::kFileShareRead | platform::kFileShareWrite);
}

#ifdef _WIN32
// Held by a second handle that lets go from another thread while the
// opener is retrying. Only Windows has sharing violations; the POSIX
// stand-in opens a file any number of times.
TEST_F(Handles, SharingViolationResolvedWhileRetrying) {
  // holder opens the file with no sharing. The probe then confirms that a second open really meets
  // a sharing violation before the timed release is relied on.
  putFile(path("held.txt"), "held");
  XString p = xpath("held.txt");
  platform::OpenRequest exclusive;
  exclusive.access = platform::kGenericRead | platform::kGenericWrite;
  exclusive.disposition = platform::kOpenExisting;
  platform::FileHandle holder = faults_.createFileW(p.getUtf16(), exclusive);
  ASSERT_NE(holder, platform::kInvalidFileHandle);
  platform::OpenRequest probe;
  probe.access = platform::kGenericRead;
  probe.share = platform::kFileShareRead | platform::kFileShareWrite;
  const platform::FileHandle second = faults_.createFileW(p.getUtf16(), probe);
  if (second != platform::kInvalidFileHandle) {
    faults_.closeFile(second);
    faults_.closeFile(holder);
    FAIL() << "a second handle opened a file held exclusively";
  }
  ASSERT_EQ(platform::errorKind(platform::lastError()), ErrorKind::kSharingViolation);

  faults_.reset();
  // The release comes after 60 ms, just past the first 50 ms wait, so the opener needs at least
  // one retry and, if the release is late, at most all three.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    faults_.target().closeFile(holder);
  });
  TavlinHandle h;
  const bool opened = h.openForRead(p, errorClass_, log_);
  release.join();
  EXPECT_TRUE(opened) << logText(log_);
  EXPECT_GE(faults_.calls(FaultFileSystem::kOpen), 2);
  EXPECT_LE(faults_.calls(FaultFileSystem::kOpen), 4);
}

#endif  // _WIN32

// The injected access-denied refusal sends the general opener down its read-only path. It finds
// the bit, clears it and opens again: two calls in all, still with exclusive sharing.
TEST_F(Handles, ReadOnlyFileIsMadeWritableAndOpenedAgain) {
  putFile(path("ro.txt"), "old");
  ASSERT_TRUE(fsys::setAttributes(xpath("ro.txt"), platform::kAttributeReadOnly));
  // The system refuses the first open, as Windows does for a read-only file
  // (Wine run as root would not).
  faults_.failNext(FaultFileSystem::kOpen, 1, code(ErrorKind::kAccessDenied));
  TavlinHandle h;
  ASSERT_TRUE(h.openForWrite(xpath("ro.txt"), errorClass_, log_)) << logText(log_);
  EXPECT_EQ(faults_.calls(FaultFileSystem::kOpen), 2);
  EXPECT_EQ(faults_.lastOpenRequest().share, 0u);  // still exclusive
  uint32_t n = 0;
  ASSERT_TRUE(h.write("new", 3, n, log_));
  h.close();
  EXPECT_EQ(fileContent(path("ro.txt")), "new");
  uint32_t attrs = 0, osError = 0;
  ASSERT_TRUE(fsys::getAttributes(xpath("ro.txt"), attrs, osError, log_));
  // The read-only bit stays cleared after the handle is closed.
  EXPECT_EQ(attrs & platform::kAttributeReadOnly, 0u);

  // A refusal for a file that is not read-only is not retried.
  faults_.reset();
  // The bit was cleared above, so this refusal ends in failure after one call, with the
  // access-denied class.
  faults_.failNext(FaultFileSystem::kOpen, 1, code(ErrorKind::kAccessDenied));
  EXPECT_FALSE(h.openForWrite(xpath("ro.txt"), errorClass_, log_));
  EXPECT_EQ(faults_.calls(FaultFileSystem::kOpen), 1);
  EXPECT_EQ(errorClass_, TavlinHandle::kAccessDenied);
}

TEST_F(Handles, LargeWritesGoOutInTenMillionBytePieces) {
  std::vector<unsigned char> data(25000000);
  // The bytes vary with position, so a piece written in the wrong place would show in the final
  // comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + (i >> 13));
  TavlinHandle h;
  ASSERT_TRUE(h.openForWrite(xpath("big.bin"), errorClass_, log_));
  faults_.reset();
  uint32_t written = 0;
  ASSERT_TRUE(h.write(data.data(), static_cast<uint32_t>(data.size()), written, log_));
  EXPECT_EQ(written, 25000000u);
  // writeSizes lists each system write since the reset, so the piece split is checked directly.
  EXPECT_EQ(faults_.writeSizes(), (std::vector<uint32_t>{10000000, 10000000, 5000000}));
  h.close();
  const std::string back = fileContent(path("big.bin"));
  ASSERT_EQ(back.size(), data.size());
  EXPECT_EQ(0, memcmp(back.data(), data.data(), data.size()));
}

TEST_F(Handles, FullDiskAndShortWritesFail) {
  std::vector<unsigned char> data(25000000, 0x5A);
  TavlinHandle h;
  ASSERT_TRUE(h.openForWrite(xpath("full.bin"), errorClass_, log_));
  // With writes limited to 15,000,000 bytes, the first 10,000,000-byte piece goes out whole but
  // the second cannot, so write fails with written at 10,000,000.
  faults_.limitWrites(15000000, code(ErrorKind::kDiskFull));
  uint32_t written = 0;
  EXPECT_FALSE(h.write(data.data(), static_cast<uint32_t>(data.size()), written, log_));
  EXPECT_EQ(written, 10000000u);  // the pieces written whole
  EXPECT_NE(logText(log_).find("WriteFileError"), std::string::npos);

  faults_.reset();
  // Each write is now accepted only in part, so the very first piece is short and written stays 0.
  faults_.shortenWrites(100);
  Logger shortLog;
  EXPECT_FALSE(h.write(data.data(), 1000, written, shortLog));
  EXPECT_EQ(written, 0u);
  EXPECT_NE(logText(shortLog).find("WriteFileError"), std::string::npos);
}

TEST_F(Handles, LongAndUnicodeNamesTakeTheWideCall) {
  // Жук-😀: outside code page 1252, so the narrow call cannot name it. The
  // name is given as UTF-16, which keeps the surrogate pair whole.
  fstest::ScopedAnsiCodePage cp1252(1252);
  const std::u16string name = u"\u0416\u0443\u043A-\U0001F600.txt";
  const XString p = fstest::x16((dir_ / name).u16string());
  TavlinHandle h;
  ASSERT_TRUE(h.openForWrite(p, errorClass_, log_)) << logText(log_);
  // One wide call and no narrow one: the open succeeded on its first try.
  EXPECT_EQ(faults_.wideOpens(), 1);
  EXPECT_EQ(faults_.narrowOpens(), 0);
  uint32_t n = 0;
  ASSERT_TRUE(h.write("zhuk", 4, n, log_));
  h.close();
  EXPECT_EQ(fileContent((dir_ / name).u8string()), "zhuk");

  // An old system takes the narrow call whatever the name.
  fstest::ScopedWindowsVersion nt4(4);
  faults_.reset();
  // The open is made to fail; the test checks only which kind of call it took.
  faults_.failNext(FaultFileSystem::kOpen, 1, code(ErrorKind::kFileNotFound));
  EXPECT_FALSE(h.openForRead(p, errorClass_, log_));
  EXPECT_EQ(faults_.narrowOpens(), 1);
  EXPECT_EQ(faults_.wideOpens(), 0);
}

TEST_F(Handles, TimesAreReadAndSet) {
  TavlinHandle h;
  ASSERT_TRUE(h.openForReadWrite(xpath("t.bin"), false, errorClass_, log_));
  // 2020-01-02 03:04:05.1234567 UTC
  const uint64_t when = 132224786451234567ull;
  // The null creation time keeps the value set when openForReadWrite created the file, so it is
  // non-zero, while the other two times read back exactly.
  ASSERT_TRUE(h.setTimes(nullptr, &when, &when));
  uint64_t created = 0, accessed = 0, written = 0;
  ASSERT_TRUE(h.getTimes(created, accessed, written));
  EXPECT_EQ(written, when);
  EXPECT_EQ(accessed, when);
  EXPECT_NE(created, 0u);
}

}  // namespace
