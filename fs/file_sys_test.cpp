// Directories, existence, deletion, temporary names, file descriptions and
// the whole-file helpers.
#include "fs/file_sys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/data_buffer.h"
#include "fs/fs_test_support.h"
#include "fs/path_compose.h"
#include "fs/path_policy.h"
#include "fs/tavlin_handle.h"
#include "fs/tv_file_info.h"
#include "fs/whole_file.h"

namespace {

namespace stdfs = std::filesystem;
using fstest::code;
using fstest::fileContent;
using fstest::logText;
using fstest::putFile;
using fstest::utf8;
using fstest::x;
using platform::ErrorKind;
using platform::FaultFileSystem;

// Each entry is a StringBuffer holding a path followed by its kind letter.
std::vector<std::string> records(const ExtPtrArray& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.count(); ++i) {
    out.push_back(static_cast<StringBuffer*>(list.get(i))->getString());
  }
  return out;
}

// ensureDirectory hands its records over to the list, so the list frees them when it goes out of
// scope.
struct OwnedList : ExtPtrArray {
  ~OwnedList() override { deleteAll(); }
};

// fsys returns paths with backslashes, so paths built with "/" are converted before they are
// compared.
std::string backslashed(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// stem + "_" + four characters from A-Z and 0-9 + ext, at the end of s.
bool endsWithTempName(const std::string& s, const std::string& stem, const std::string& ext) {
  // 5 is the underscore plus four characters. Example: stem "report" and ext ".tmp" give 6 + 5 + 4
  // = 15, the whole name's length checked in TempNamesAreFreshAndWellFormed.
  const size_t n = stem.size() + 5 + ext.size();
  if (s.size() < n) return false;
  const std::string tail = s.substr(s.size() - n);
  if (tail.compare(0, stem.size() + 1, stem + "_") != 0 || tail.compare(tail.size() - ext.size(), ext.size(), ext) != 0) {
    return false;
  }
  for (size_t i = stem.size() + 1; i < stem.size() + 5; ++i) {
    if (!((tail[i] >= 'A' && tail[i] <= 'Z') || (tail[i] >= '0' && tail[i] <= '9'))) return false;
  }
  return true;
}


// ---- ensureDirectory on a Windows-like tree --------------------------------

TEST(EnsureDirectory, CreatesTheMissingLevelsOutermostFirst) {
  // The fake tree starts with the drive, C:\t and the share; ScopedFileSystem routes sys() to it
  // for this test.
  fstest::FakeTree tree({u"C:", u"C:\\t", u"\\\\srv\\share"});
  platform::ScopedFileSystem use(tree);
  Logger log;
  OwnedList created;
  // The one-step attempt on C:\t\a\b fails because its parent is missing. The walk then tries C:\t
  // (present), creates C:\t\a, and finally creates the full path.
  ASSERT_TRUE(fsys::ensureDirectory(x("C:\\t\\a\\b"), &created, log)) << logText(log);
  EXPECT_EQ(records(created), (std::vector<std::string>{"C:\\t\\aD", "C:\\t\\a\\bD"}));
  // The failed one-step attempt stays explained in the log.
  EXPECT_NE(logText(log).find("errorMsg"), std::string::npos);

  // Existing, empty and "." paths need nothing.
  for (const char* fine : {"C:\\t\\a\\b", "C:/t/a/b/", "", "  ", "."}) {
    // The existing path, its slash form, the inputs that are empty after trimming, and "." each
    // create nothing, so the count stays 2.
    ASSERT_TRUE(fsys::ensureDirectory(x(fine), &created, log)) << fine;
  }
  EXPECT_EQ(created.count(), 2);

  // Server and share are not created; what lies below them is.
  OwnedList network;
  // firstCreatable starts past \\srv\share, so only p and p\q are created.
  ASSERT_TRUE(fsys::ensureDirectory(x("\\\\srv\\share\\p\\q"), &network, log)) << logText(log);
  EXPECT_EQ(records(network), (std::vector<std::string>{"\\\\srv\\share\\pD", "\\\\srv\\share\\p\\qD"}));
  OwnedList longForm;
  ASSERT_TRUE(fsys::ensureDirectory(x("\\\\?\\UNC\\srv\\share\\r\\s"), &longForm, log));
  EXPECT_EQ(records(longForm).size(), 2u);
  ASSERT_TRUE(fsys::ensureDirectory(x("\\\\?\\C:\\t\\u\\v"), &longForm, log));
  EXPECT_TRUE(tree.has(u"C:\\t\\u\\v"));
}

TEST(EnsureDirectory, FailureKeepsWhatWasCreated) {
  // A share that does not exist: the server and share cannot be made.
  fstest::FakeTree tree({u"C:"});
  platform::ScopedFileSystem use(tree);
  Logger log;
  OwnedList created;
  // The walk starts at "a", and no backslash follows it, so only the full path is tried, and it
  // fails twice. Nothing is recorded.
  EXPECT_FALSE(fsys::ensureDirectory(x("\\\\srv\\gone\\a"), &created, log));
  std::string text = logText(log);
  EXPECT_NE(text.find("Cannot ensure directory existence"), std::string::npos) << text;
  EXPECT_EQ(created.count(), 0);

  // The second level is refused after the first was made.
  struct Refusing : fstest::FakeTree {
    Refusing() : FakeTree({u"D:"}) {}
    // Refuses any directory ending in "\bad" with access denied and sets the last error, so
    // createDirectory logs it as it would a real failure.
    bool createDirectoryW(const uint16_t* path) override {
      const std::u16string p(reinterpret_cast<const char16_t*>(path));
      if (p.size() >= 4 && p.compare(p.size() - 4, 4, u"\\bad") == 0) {
        platform::setLastError(code(ErrorKind::kAccessDenied));
        return false;
      }
      return FakeTree::createDirectoryW(path);
    }
  } refusing;
  platform::ScopedFileSystem use2(refusing);
  Logger log2;
  // D:\ok is created, then D:\ok\bad is refused. That prefix is reported under "path", and D:\ok
  // stays in the list.
  EXPECT_FALSE(fsys::ensureDirectory(x("D:\\ok\\bad\\below"), &created, log2));
  EXPECT_EQ(records(created), (std::vector<std::string>{"D:\\okD"}));
  text = logText(log2);
  EXPECT_NE(text.find("Cannot ensure directory existence"), std::string::npos) << text;
  EXPECT_NE(text.find("D:\\ok\\bad"), std::string::npos) << text;
}

// ---- On the real disk ------------------------------------------------------

class Disk : public fstest::ScratchDir {
 protected:
  // Collects each test's messages so that failures can print them.
  Logger log_;
};

TEST_F(Disk, LongPathCreatedWrittenReadAndDeleted) {
  std::string p = dir_.u8string();
  // Three components of 100 characters take the file path past 300 characters, beyond the narrow
  // limit.
  for (char c : {'a', 'b', 'c'}) p += "/" + std::string(100, c);
  OwnedList created;
  ASSERT_TRUE(fsys::ensureDirectory(x(p), &created, log_)) << logText(log_);
  ASSERT_EQ(created.count(), 3);
  const std::string file = p + "/file.txt";
  ASSERT_GT(file.size(), 300u);

  FaultFileSystem faults;
  platform::ScopedFileSystem use(faults);
  // The writes go through to the disk, while the fault layer counts the opens and keeps the last
  // wide path.
  ASSERT_TRUE(fsys::writeWholeFile(x(file), "past 260", 8, log_)) << logText(log_);
  EXPECT_EQ(faults.wideOpens(), 1);
  EXPECT_EQ(faults.narrowOpens(), 0);
  EXPECT_EQ(faults.lastWidePath()[0], '\\');  // the long-path form
  EXPECT_EQ(faults.lastWidePath()[2], '?');
  DataBuffer back;
  ASSERT_TRUE(back.loadFile(file.c_str(), log_)) << logText(log_);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.getData()), back.getSize()), "past 260");
  bool ok = false;
  EXPECT_EQ(fsys::fileSizeByPath(x(file), log_, ok), 8);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(fsys::deleteFile(x(file), log_));
  EXPECT_FALSE(fsys::fileExists(x(file), log_));

  // The created-items list undoes the directories, innermost first.
  for (int i = created.count() - 1; i >= 0; --i) {
    std::string record = static_cast<StringBuffer*>(created.get(i))->getString();
    ASSERT_EQ(record.back(), 'D');
    record.pop_back();
    EXPECT_TRUE(fsys::removeDirectory(x(record), log_)) << record << "\n" << logText(log_);
  }
  EXPECT_EQ(stdfs::directory_iterator(dir_), stdfs::directory_iterator());
}

TEST_F(Disk, EnsureParentDirectory) {
  StringBuffer scratch;
  ASSERT_TRUE(fsys::ensureParentDirectory((dir_.u8string() + "/x/y/file.txt").c_str(), scratch, log_));
  EXPECT_TRUE(stdfs::is_directory(dir_ / "x" / "y"));
  EXPECT_FALSE(stdfs::exists(dir_ / "x" / "y" / "file.txt"));
  // A name without a separator, and one whose only separator is the first character, have no
  // parent to create.
  EXPECT_TRUE(fsys::ensureParentDirectory("file.txt", scratch, log_));
  EXPECT_TRUE(fsys::ensureParentDirectory("\\rootfile", scratch, log_));
  EXPECT_FALSE(fsys::ensureParentDirectory(nullptr, scratch, log_));
  EXPECT_NE(logText(log_).find("No filePath"), std::string::npos);
}

TEST_F(Disk, DeleteFile) {
  putFile(path("d.txt"), "x");
  EXPECT_TRUE(fsys::deleteFile(xpath("d.txt"), log_));
  EXPECT_FALSE(stdfs::exists(path("d.txt")));
  // The second delete meets file-not-found, which counts as success.
  EXPECT_TRUE(fsys::deleteFile(xpath("d.txt"), log_));  // missing counts as deleted
  EXPECT_FALSE(fsys::deleteFile(x(""), log_));

  putFile(path("kept.txt"), "x");
  FaultFileSystem faults;
  platform::ScopedFileSystem use(faults);
  // An injected access denied on a short path fails, and the path is logged under
  // failedToDeleteFilepath.
  faults.failNext(FaultFileSystem::kDeleteFile, 1, code(ErrorKind::kAccessDenied));
  Logger log;
  EXPECT_FALSE(fsys::deleteFileUtf8(path("kept.txt").c_str(), log));
  EXPECT_NE(logText(log).find("failedToDeleteFilepath"), std::string::npos);
  EXPECT_TRUE(stdfs::exists(path("kept.txt")));
  // A missing directory above the file is not "deleted".
  EXPECT_FALSE(fsys::deleteFile(xpath("nodir/f.txt"), log));
}

TEST_F(Disk, RemoveDirectoryWhenFreeWaitsOnlyForADirectoryInUse) {
  FaultFileSystem faults;
  platform::ScopedFileSystem use(faults);
  // In use for three tries: removed on the fourth, 300 ms of the budget
  // spent.
  stdfs::create_directory(path("busy"));
  // Three sharing violations cost three 100 ms steps: 1000 becomes 700 and the fourth try
  // succeeds.
  faults.failNext(FaultFileSystem::kRemoveDirectory, 3, code(ErrorKind::kSharingViolation));
  uint32_t waitMs = 1000;
  EXPECT_TRUE(fsys::removeDirectoryWhenFree(xpath("busy"), waitMs, log_));
  EXPECT_FALSE(stdfs::exists(path("busy")));
  EXPECT_EQ(waitMs, 700u);
  // The budget runs out: the directory stays, nothing more is waited.
  stdfs::create_directory(path("held"));
  faults.failNext(FaultFileSystem::kRemoveDirectory, 20, code(ErrorKind::kAccessDenied));
  // 250 allows two waits (150, then 50); with 50 left the next failure is final.
  waitMs = 250;
  Logger log;
  EXPECT_FALSE(fsys::removeDirectoryWhenFree(xpath("held"), waitMs, log));
  EXPECT_TRUE(stdfs::exists(path("held")));
  EXPECT_LT(waitMs, 100u);
  faults.failNext(FaultFileSystem::kRemoveDirectory, 0, 0);
  // A directory that is not empty is not waited for.
  putFile(path("full/f.txt"), "x");
  waitMs = 1000;
  // The removal fails with an error other than a sharing violation or access denied, so it returns
  // at once and the budget is untouched.
  EXPECT_FALSE(fsys::removeDirectoryWhenFree(xpath("full"), waitMs, log));
  EXPECT_EQ(waitMs, 1000u);
}

TEST_F(Disk, FileExistsTreatsOnlyMissingAsAbsent) {
  putFile(path("e.txt"), "x");
  EXPECT_TRUE(fsys::fileExists(xpath("e.txt"), log_));
  EXPECT_TRUE(fsys::fileExistsUtf8(dir_.u8string().c_str(), log_));
  EXPECT_FALSE(fsys::fileExists(xpath("none.txt"), log_));
  EXPECT_FALSE(fsys::fileExists(x(""), log_));

  FaultFileSystem faults;
  platform::ScopedFileSystem use(faults);
  const struct {
    ErrorKind kind;
    bool exists;
  } cases[] = {{ErrorKind::kFileNotFound, false},
               {ErrorKind::kPathNotFound, false},
               {ErrorKind::kNotReady, false},
               {ErrorKind::kAccessDenied, true},
               {ErrorKind::kSharingViolation, true}};
  // The three absence kinds answer false and log "WindowsError"; the other kinds answer true and
  // log nothing.
  for (const auto& c : cases) {
    Logger log;
    faults.failNext(FaultFileSystem::kGetAttributes, 1, code(c.kind));
    EXPECT_EQ(fsys::fileExists(xpath("e.txt"), log), c.exists) << static_cast<int>(c.kind);
    EXPECT_EQ(logText(log).find("WindowsError") != std::string::npos, !c.exists);
  }
}

TEST_F(Disk, AttributesAndCurrentDirectory) {
  uint32_t attrs = 0, osError = 0;
  EXPECT_FALSE(fsys::getAttributes(x(""), attrs, osError, log_));
  EXPECT_NE(logText(log_).find("GetAttributes: filename is empty"), std::string::npos);
  EXPECT_FALSE(fsys::getAttributes(xpath("none"), attrs, osError, log_));
  EXPECT_EQ(platform::errorKind(osError), ErrorKind::kFileNotFound);
  ASSERT_TRUE(fsys::getAttributes(x(dir_.u8string()), attrs, osError, log_));
  EXPECT_NE(attrs & platform::kAttributeDirectory, 0u);

  ASSERT_TRUE(fsys::createDirectory(xpath("cd"), log_));
  // The second create fails because the directory exists, and its system text lands under
  // "errorMsg".
  EXPECT_FALSE(fsys::createDirectory(xpath("cd"), log_));
  EXPECT_NE(logText(log_).find("errorMsg"), std::string::npos);

  // The current directory belongs to the whole process, so it is saved here and restored after the
  // checks.
  const stdfs::path saved = stdfs::current_path();
  ASSERT_TRUE(fsys::setCurrentDirectory(xpath("cd")));
  XString cwd;
  fsys::getCurrentDirectory(cwd);
  EXPECT_TRUE(stdfs::equivalent(stdfs::u8path(utf8(cwd)), dir_ / "cd"));
  EXPECT_FALSE(fsys::setCurrentDirectory(xpath("missing")));
  stdfs::current_path(saved);

  // The scratch root still holds "cd", so the removal fails.
  EXPECT_FALSE(fsys::removeDirectory(x(dir_.u8string()), log_));  // not empty
  EXPECT_TRUE(fsys::removeDirectory(xpath("cd"), log_));
}

TEST_F(Disk, TempNamesAreFreshAndWellFormed) {
  XString name;
  ASSERT_TRUE(fsys::makeTempName("report", x(dir_.u8string()), name, log_));
  const std::string n = utf8(name);
  const std::string dir = backslashed(dir_.u8string()) + "\\";
  ASSERT_EQ(n.compare(0, dir.size(), dir), 0) << n;
  // 15 is the length of "report_" plus four characters and ".tmp", placed directly after the
  // directory and one backslash.
  EXPECT_EQ(n.size(), dir.size() + 15) << n;
  EXPECT_TRUE(endsWithTempName(n, "report", ".tmp")) << n;

  ASSERT_TRUE(fsys::makeTempName("", x(dir_.u8string()), name, log_));
  // An empty stem gives a name starting "x_" right after the separator; "setup.log" keeps ".log"
  // as its extension.
  EXPECT_TRUE(endsWithTempName(utf8(name), "\\x", ".tmp")) << utf8(name);
  ASSERT_TRUE(fsys::makeTempName("setup.log", x(dir_.u8string()), name, log_));
  EXPECT_TRUE(endsWithTempName(utf8(name), "setup", ".log")) << utf8(name);

  XString temp, inTemp;
  ASSERT_TRUE(fsys::getTempDirectory(temp));
  ASSERT_TRUE(fsys::makeTempNameInTemp("tvz", inTemp, log_));
  EXPECT_EQ(backslashed(utf8(inTemp)).rfind(backslashed(utf8(temp)), 0), 0u) << utf8(inTemp);

  StringBuffer sb;
  // The trailing "/" of the directory must not survive into the result.
  ASSERT_TRUE(fsys::makeTempNameSb("a", x(dir_.u8string() + "/"), sb, log_));
  EXPECT_EQ(std::string(sb.getString()).find('/'), std::string::npos) << sb.getString();
}

// The first candidates "exist": the name returned is one that does not.
TEST_F(Disk, TempNamesSkipExistingAndGiveUpAfter201) {
  // The first `busy` attribute queries, narrow or wide, report a file with the archive bit; later
  // ones go through to the real file system.
  struct Occupied : FaultFileSystem {
    int busy = 0;  // attribute queries answered "exists"
    int queries = 0;
    bool getFileAttributesA(const char* path, uint32_t& attributes) override {
      if (++queries <= busy) {
        attributes = platform::kAttributeArchive;
        return true;
      }
      return FaultFileSystem::getFileAttributesA(path, attributes);
    }
    bool getFileAttributesW(const uint16_t* path, uint32_t& attributes) override {
      if (++queries <= busy) {
        attributes = platform::kAttributeArchive;
        return true;
      }
      return FaultFileSystem::getFileAttributesW(path, attributes);
    }
  } occupied;
  platform::ScopedFileSystem use(occupied);
  occupied.busy = 5;
  XString name;
  ASSERT_TRUE(fsys::makeTempName("f", x(dir_.u8string()), name, log_));
  // Five occupied candidates and then one free one make six queries.
  EXPECT_EQ(occupied.queries, 6);
  EXPECT_FALSE(stdfs::exists(stdfs::u8path(utf8(name))));

  occupied.queries = 0;
  occupied.busy = 1000;
  EXPECT_FALSE(fsys::makeTempName("f", x(dir_.u8string()), name, log_));
  // With every candidate occupied, the search stops after 201 queries and leaves the name empty.
  EXPECT_EQ(occupied.queries, 201);
  EXPECT_EQ(utf8(name), "");
}

TEST_F(Disk, FileInfo) {
  putFile(path("info.bin"), "12345");
  tvFileInfo info;
  ASSERT_TRUE(info.load(xpath("info.bin"), log_)) << logText(log_);
  EXPECT_EQ(info.size, 5u);
  EXPECT_FALSE(info.isDirectory);
  EXPECT_NE(info.written, 0u);
  // info.path keeps the path text it was given.
  EXPECT_EQ(std::string(info.path.getString()), path("info.bin"));

  ASSERT_TRUE(info.loadUtf8(dir_.u8string().c_str(), log_)) << logText(log_);
  EXPECT_TRUE(info.isDirectory);
  EXPECT_EQ(info.size, 0u);
  EXPECT_NE(info.attributes & platform::kAttributeDirectory, 0u);

  EXPECT_FALSE(info.load(xpath("missing"), log_));
  EXPECT_TRUE(info.notFound);
  EXPECT_NE(logText(log_).find("File does not exist."), std::string::npos);
  EXPECT_FALSE(info.loadUtf8(nullptr, log_));

  FaultFileSystem faults;
  platform::ScopedFileSystem use(faults);
  faults.failNext(FaultFileSystem::kOpen, 1, code(ErrorKind::kAccessDenied));
  EXPECT_FALSE(info.load(xpath("info.bin"), log_));
  // An open refused with access denied sets accessDenied and not notFound.
  EXPECT_TRUE(info.accessDenied);
  EXPECT_FALSE(info.notFound);
}

TEST_F(Disk, LoadFileAndWriteWholeFile) {
  const std::string content("ab\0cd", 5);
  ASSERT_TRUE(fsys::writeWholeFile(xpath("w.bin"), content.data(), 5, log_));
  DataBuffer db;
  // The buffer is filled with "stale" first, so the size check below shows that loadFile replaces
  // the old contents instead of appending to them.
  db.append("stale", 5);
  ASSERT_TRUE(db.loadFile(path("w.bin").c_str(), log_)) << logText(log_);
  ASSERT_EQ(db.getSize(), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.getData()), 5), content);
  ASSERT_GE(db.getCapacity(), 9u);
  // Four zero bytes follow the data, so the capacity is at least 5 + 4.
  for (int i = 5; i < 9; ++i) EXPECT_EQ(db.getData()[i], 0) << "terminator byte " << i;

  // An empty write truncates what was there.
  ASSERT_TRUE(fsys::writeWholeFileAnsi(path("w.bin").c_str(), nullptr, 0, log_));
  EXPECT_EQ(stdfs::file_size(path("w.bin")), 0u);
  ASSERT_TRUE(db.loadFile(path("w.bin").c_str(), log_));
  EXPECT_EQ(db.getSize(), 0u);

  Logger missing;
  EXPECT_FALSE(db.loadFile(path("none.bin").c_str(), missing));
  EXPECT_NE(logText(missing).find("Failed to open file (2)"), std::string::npos);
  bool ok = true;
  EXPECT_EQ(fsys::fileSizeByPath(xpath("none.bin"), missing, ok), 0);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(fsys::writeWholeFile(x(""), "x", 1, missing));

  FaultFileSystem faults;
  platform::ScopedFileSystem use(faults);
  Logger failures;
  faults.failNext(FaultFileSystem::kOpen, 1, code(ErrorKind::kPathNotFound));
  EXPECT_FALSE(fsys::writeWholeFile(xpath("w.bin"), "abc", 3, failures));
  // Writes are limited by the fault layer, so the whole-file write fails partway with disk full.
  faults.limitWrites(1, code(ErrorKind::kDiskFull));
  EXPECT_FALSE(fsys::writeWholeFile(xpath("w.bin"), "abc", 3, failures));
  faults.reset();
  putFile(path("r.bin"), "readable");
  faults.failNext(FaultFileSystem::kRead, 1, code(ErrorKind::kInvalidHandle));
  EXPECT_FALSE(db.loadFile(path("r.bin").c_str(), failures));
  const std::string text = logText(failures);
  // Each injected failure must leave its own line in the log.
  for (const char* line : {"Failed to write complete file (7)", "Failed to write complete file (1)",
                           "current_dir"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }

  // Reads that come back short still load the whole file.
  faults.shortenReads(3);
  ASSERT_TRUE(db.loadFile(path("r.bin").c_str(), log_));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.getData()), db.getSize()), "readable");
}

TEST_F(Disk, LoadFileOfANameOutsideTheAnsiCodePage) {
  fstest::ScopedAnsiCodePage cp1252(1252);
  // These Cyrillic letters are not in code page 1252, so the narrow form of the path would lose
  // them. The load works only when a wide call is used.
  const std::u16string name = u"\u0416\u0443\u043A.txt";
  putFile((dir_ / name).u8string(), "zhuk");
  DataBuffer db;
  XString p = fstest::x16((dir_ / name).u16string());
  ASSERT_TRUE(db.loadFile(p.getUtf8(), log_)) << logText(log_);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.getData()), db.getSize()), "zhuk");
}

}  // namespace
