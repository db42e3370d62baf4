// The file-system seam's promises, checked on whichever backend this build
// uses. std::filesystem serves as the independent view of the disk.
#include "platform/platform_fs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

using platform::ErrorKind;
using platform::FileHandle;
using platform::OpenRequest;
using platform::WideText;

// Appends the single terminating 0 unit that the wide calls expect at the end of a path.
WideText wide(const std::u16string& s) {
  WideText w(s.begin(), s.end());
  w.push_back(0);
  return w;
}

// Drops the terminating 0 unit that results carry; an empty vector gives an empty string rather
// than reading before its start.
std::u16string text(const WideText& w) {
  return std::u16string(w.begin(), w.end() - (w.empty() ? 0 : 1));
}

// Leaves flags at kAttributeNormal; share defaults to 0, so by default nothing else may open the
// file while it is open.
OpenRequest request(uint32_t access, uint32_t disposition, uint32_t share = 0) {
  OpenRequest r;
  r.access = access;
  r.disposition = disposition;
  r.share = share;
  return r;
}

// Reads the seam's last error, so it has to come straight after the call whose failure is being
// checked.
ErrorKind lastKind() { return platform::errorKind(platform::lastError()); }

// Each test gets its own directory, named after the test, under gtest's temporary directory.
class SeamFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("tavlin_seam_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Removes what an earlier, interrupted run may have left, so each test starts from an empty
    // directory.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // Gives the owner full permissions on every entry first, so that a file or directory a test
    // left read-only does not stop remove_all; the error_code forms keep teardown from throwing.
    for (auto& e : fs::recursive_directory_iterator(dir_, ec)) {
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(dir_, ec);
  }
  std::string path(const char* name) const { return (dir_ / name).u8string(); }
  WideText widePath(const std::u16string& name) const { return wide((dir_ / name).u16string()); }

  platform::FileSystem& sys() { return platform::fileSystem(); }

  fs::path dir_;
};

// Traces one handle: 11 bytes written, a seek to 6, a read of up to 16 bytes that gives the 5
// bytes "world", then a read at the end that succeeds with 0 bytes. Seeking -3 from the end gives
// 11 - 3 = 8, and +1 from there gives 9. Neither seek changes the size.
TEST_F(SeamFiles, WriteSeekReadAndSize) {
  const std::string p = path("data.bin");
  FileHandle h = sys().createFileA(p.c_str(), request(platform::kGenericRead | platform::kGenericWrite,
                                                      platform::kCreateAlways));
  ASSERT_NE(h, platform::kInvalidFileHandle);
  uint32_t n = 0;
  ASSERT_TRUE(sys().writeFile(h, "hello world", 11, n));
  EXPECT_EQ(n, 11u);
  int64_t pos = 0;
  ASSERT_TRUE(sys().setFilePointer(h, 6, platform::SeekOrigin::kBegin, pos));
  EXPECT_EQ(pos, 6);
  char buf[16] = {0};
  ASSERT_TRUE(sys().readFile(h, buf, sizeof buf, n));
  EXPECT_EQ(std::string(buf, n), "world");
  ASSERT_TRUE(sys().readFile(h, buf, sizeof buf, n));  // at the end
  EXPECT_EQ(n, 0u);
  ASSERT_TRUE(sys().setFilePointer(h, -3, platform::SeekOrigin::kEnd, pos));
  EXPECT_EQ(pos, 8);
  ASSERT_TRUE(sys().setFilePointer(h, 1, platform::SeekOrigin::kCurrent, pos));
  EXPECT_EQ(pos, 9);
  uint64_t size = 0;
  ASSERT_TRUE(sys().getFileSize(h, size));
  EXPECT_EQ(size, 11u);
  EXPECT_TRUE(sys().closeFile(h));
  EXPECT_EQ(fs::file_size(p), 11u);

  // Closing kInvalidFileHandle must fail and report kInvalidHandle rather than succeeding quietly.
  EXPECT_FALSE(sys().closeFile(platform::kInvalidFileHandle));
  EXPECT_EQ(lastKind(), ErrorKind::kInvalidHandle);
}

TEST_F(SeamFiles, Dispositions) {
  const std::string p = path("d.txt");
  // Open-existing on a name that is not there must fail as file-not-found, not as path-not-found,
  // because the directory above it exists.
  EXPECT_EQ(sys().createFileA(p.c_str(), request(platform::kGenericRead, platform::kOpenExisting)),
            platform::kInvalidFileHandle);
  EXPECT_EQ(lastKind(), ErrorKind::kFileNotFound);

  FileHandle h = sys().createFileA(p.c_str(), request(platform::kGenericWrite, platform::kOpenAlways));
  ASSERT_NE(h, platform::kInvalidFileHandle);
  uint32_t n = 0;
  sys().writeFile(h, "abc", 3, n);
  sys().closeFile(h);
  // Open-always keeps the content, create-always truncates it.
  h = sys().createFileA(p.c_str(), request(platform::kGenericWrite, platform::kOpenAlways));
  ASSERT_NE(h, platform::kInvalidFileHandle);
  sys().closeFile(h);
  EXPECT_EQ(fs::file_size(p), 3u);
  h = sys().createFileA(p.c_str(), request(platform::kGenericWrite, platform::kCreateAlways));
  ASSERT_NE(h, platform::kInvalidFileHandle);
  sys().closeFile(h);
  EXPECT_EQ(fs::file_size(p), 0u);
}

TEST_F(SeamFiles, WideNamesAreTheSystemsNames) {
  // Cyrillic letters, a Latin accent and a character outside the BMP (a surrogate pair in UTF-16)
  // check that the wide path reaches the system unchanged, as std::filesystem sees it.
  const std::u16string name = u"\u0416\u0443\u043A-\u00E9-\U0001F600.txt";  // Жук-é-😀
  WideText p = widePath(name);
  FileHandle h = sys().createFileW(p.data(), request(platform::kGenericWrite, platform::kCreateAlways));
  ASSERT_NE(h, platform::kInvalidFileHandle);
  uint32_t n = 0;
  ASSERT_TRUE(sys().writeFile(h, "x", 1, n));
  sys().closeFile(h);
  EXPECT_TRUE(fs::exists(dir_ / name));
  uint32_t attrs = 0;
  ASSERT_TRUE(sys().getFileAttributesW(p.data(), attrs));
  EXPECT_EQ(attrs & platform::kAttributeDirectory, 0u);
  EXPECT_TRUE(sys().deleteFileW(p.data()));
  EXPECT_FALSE(fs::exists(dir_ / name));
}

// Whether the attribute refuses writing is the system's business (Wine run
// as root lets root write); the stand-in's refusal is tested beside it.
TEST_F(SeamFiles, ReadOnlyAttributeIsSetAndCleared) {
  WideText p = widePath(u"ro.txt");
  FileHandle h = sys().createFileW(p.data(), request(platform::kGenericWrite, platform::kCreateAlways));
  ASSERT_NE(h, platform::kInvalidFileHandle);
  sys().closeFile(h);
  ASSERT_TRUE(sys().setFileAttributesW(p.data(), platform::kAttributeReadOnly));
  uint32_t attrs = 0;
  ASSERT_TRUE(sys().getFileAttributesW(p.data(), attrs));
  EXPECT_NE(attrs & platform::kAttributeReadOnly, 0u);
  // Reading is still allowed.
  h = sys().createFileW(p.data(), request(platform::kGenericRead, platform::kOpenExisting));
  ASSERT_NE(h, platform::kInvalidFileHandle);
  sys().closeFile(h);

  ASSERT_TRUE(sys().setFileAttributesW(p.data(), platform::kAttributeNormal));
  ASSERT_TRUE(sys().getFileAttributesW(p.data(), attrs));
  EXPECT_EQ(attrs & platform::kAttributeReadOnly, 0u);
  EXPECT_TRUE(sys().deleteFileW(p.data()));
}

TEST_F(SeamFiles, Directories) {
  WideText d = widePath(u"sub");
  ASSERT_TRUE(sys().createDirectoryW(d.data()));
  EXPECT_TRUE(fs::is_directory(dir_ / "sub"));
  // A second create of the same directory must fail with kAlreadyExists.
  EXPECT_FALSE(sys().createDirectoryW(d.data()));
  EXPECT_EQ(lastKind(), ErrorKind::kAlreadyExists);
  uint32_t attrs = 0;
  ASSERT_TRUE(sys().getFileAttributesW(d.data(), attrs));
  EXPECT_NE(attrs & platform::kAttributeDirectory, 0u);

  // A directory is neither opened as a file nor deleted as one.
  EXPECT_EQ(sys().createFileW(d.data(), request(platform::kGenericRead, platform::kOpenExisting)),
            platform::kInvalidFileHandle);
  EXPECT_EQ(lastKind(), ErrorKind::kAccessDenied);
  EXPECT_FALSE(sys().deleteFileW(d.data()));

  fs::create_directory(dir_ / "sub" / "inner");
  // removeDirectoryW only removes an empty directory; the inner directory is removed before the
  // successful call.
  EXPECT_FALSE(sys().removeDirectoryW(d.data()));  // not empty
  fs::remove(dir_ / "sub" / "inner");
  EXPECT_TRUE(sys().removeDirectoryW(d.data()));
  EXPECT_FALSE(fs::exists(dir_ / "sub"));

  WideText missing = widePath(u"none/deeper");
  EXPECT_FALSE(sys().createDirectoryW(missing.data()));
  EXPECT_FALSE(sys().getFileAttributesW(missing.data(), attrs));
  const ErrorKind k = lastKind();
  // The parent "none" is missing, so either kind is accepted.
  EXPECT_TRUE(k == ErrorKind::kFileNotFound || k == ErrorKind::kPathNotFound);
}

TEST_F(SeamFiles, FileTimesRoundTripThroughAHandle) {
  const std::string p = path("t.txt");
  FileHandle h = sys().createFileA(p.c_str(), request(platform::kGenericRead | platform::kGenericWrite,
                                                      platform::kCreateAlways));
  ASSERT_NE(h, platform::kInvalidFileHandle);
  // 2020-01-02 03:04:05.1234567 UTC and a time before 1970.
  const uint64_t written = platform::kUnixEpochAsFileTime + 1577934245ull * 10000000ull + 1234567;
  // Below kUnixEpochAsFileTime (116444736000000000), so it lies before 1970 and is a negative Unix
  // time on POSIX.
  const uint64_t accessed = 116000000000000000ull;  // 1968
  ASSERT_TRUE(sys().setFileTime(h, nullptr, &accessed, &written));
  uint64_t c = 0, a = 0, w = 0;
  ASSERT_TRUE(sys().getFileTime(h, c, a, w));
  EXPECT_EQ(w, written);
  EXPECT_EQ(a, accessed);
  EXPECT_NE(c, 0u);
  // A null time stays as it was.
  const uint64_t later = written + 10000000ull;
  ASSERT_TRUE(sys().setFileTime(h, nullptr, nullptr, &later));
  ASSERT_TRUE(sys().getFileTime(h, c, a, w));
  EXPECT_EQ(w, later);
  EXPECT_EQ(a, accessed);
  sys().closeFile(h);

  // Directories open for their times with backup semantics only.
  OpenRequest r = request(platform::kGenericRead | platform::kGenericWrite, platform::kOpenExisting,
                          platform::kFileShareRead | platform::kFileShareDelete);
  // Replaces the attribute bits with backup semantics alone, which is what lets the directory
  // itself be opened.
  r.flags = platform::kFlagBackupSemantics;
  h = sys().createFileW(wide(dir_.u16string()).data(), r);
  ASSERT_NE(h, platform::kInvalidFileHandle);
  ASSERT_TRUE(sys().setFileTime(h, nullptr, nullptr, &written));
  ASSERT_TRUE(sys().getFileTime(h, c, a, w));
  EXPECT_EQ(w, written);
  sys().closeFile(h);
}

TEST_F(SeamFiles, CurrentDirectoryAndFullPaths) {
  WideText before;
  ASSERT_TRUE(sys().getCurrentDirectoryW(before));
  ASSERT_TRUE(sys().setCurrentDirectoryW(wide(dir_.u16string()).data()));
  WideText cwd;
  ASSERT_TRUE(sys().getCurrentDirectoryW(cwd));
  EXPECT_TRUE(fs::equivalent(fs::path(text(cwd)), dir_));
  std::string cwdA;
  ASSERT_TRUE(sys().getCurrentDirectoryA(cwdA));
  EXPECT_TRUE(fs::equivalent(fs::u8path(cwdA), dir_));

  struct Case {
    std::u16string in, tail, part;
  };
  // Takes the backend's separator from the current directory it reported: backslash if it contains
  // one, otherwise slash. In the first case "a" and ".." cancel out, leaving b and c.txt. In the
  // second the trailing separator leaves the last component empty.
  const std::u16string sep = std::u16string(1, static_cast<char16_t>(text(cwd).find(u'\\') != std::u16string::npos ? u'\\' : u'/'));
  const Case cases[] = {
      {u"a\\..\\b\\c.txt", sep + u"b" + sep + u"c.txt", u"c.txt"},
      {u"a/./b/", sep + u"a" + sep + u"b" + sep, u""},
      {u"x", sep + u"x", u"x"},
  };
  for (const Case& c : cases) {
    WideText full, part;
    ASSERT_TRUE(sys().getFullPathNameW(wide(c.in).data(), full, part));
    EXPECT_EQ(text(full), text(cwd) + c.tail);
    EXPECT_EQ(text(part), c.part);
  }
  std::string full, part;
  ASSERT_TRUE(sys().getFullPathNameA("q.txt", full, part));
  EXPECT_EQ(part, "q.txt");
  // The narrow full path of a relative name must start with the narrow current directory.
  EXPECT_EQ(full.substr(0, cwdA.size()), cwdA);

  // Restores the previous current directory before the failing call, so that later tests do not
  // run inside a directory that teardown removes.
  ASSERT_TRUE(sys().setCurrentDirectoryW(before.data()));
  EXPECT_FALSE(sys().setCurrentDirectoryA(path("missing").c_str()));
}

TEST_F(SeamFiles, SystemLocations) {
  WideText temp;
  ASSERT_TRUE(sys().getTempPathW(temp));
  const std::u16string t = text(temp);
  ASSERT_FALSE(t.empty());
  // The temporary path must end in a separator, whichever one the backend uses.
  EXPECT_TRUE(t.back() == u'\\' || t.back() == u'/');
  EXPECT_TRUE(fs::is_directory(fs::path(t)));
  std::string tempA;
  ASSERT_TRUE(sys().getTempPathA(tempA));
  EXPECT_TRUE(fs::is_directory(fs::u8path(tempA)));

  WideText module;
  ASSERT_TRUE(sys().getModuleFileNameW(module));
  fs::path m(text(module));
  EXPECT_TRUE(fs::is_regular_file(m));
  // Expects the test binary to be named platform_tests, with any extension.
  EXPECT_EQ(m.stem().string(), "platform_tests");
  std::string moduleA;
  ASSERT_TRUE(sys().getModuleFileNameA(moduleA));
  EXPECT_TRUE(fs::equivalent(fs::u8path(moduleA), m));
}

TEST(SeamErrors, EveryKindHasACodeAndAText) {
  const ErrorKind kinds[] = {
      ErrorKind::kFileNotFound,   ErrorKind::kPathNotFound,      ErrorKind::kAccessDenied,
      ErrorKind::kInvalidHandle,  ErrorKind::kNotReady,          ErrorKind::kSharingViolation,
      ErrorKind::kHandleEof,      ErrorKind::kDiskFull,          ErrorKind::kInvalidName,
      ErrorKind::kAlreadyExists,
  };
  // Every kind must round-trip through its code, have a nonzero code and have non-empty system
  // text.
  for (ErrorKind k : kinds) {
    const uint32_t code = platform::errorCode(k);
    EXPECT_NE(code, 0u);
    EXPECT_EQ(platform::errorKind(code), k) << code;
    EXPECT_FALSE(platform::systemErrorText(code).empty()) << code;
  }
  EXPECT_EQ(platform::errorCode(ErrorKind::kOther), 0u);
  // Code 0 is not one of the listed codes and maps to kOther.
  EXPECT_EQ(platform::errorKind(0), ErrorKind::kOther);
}

TEST(SeamVersion, OverrideOfTheMajorVersion) {
  uint32_t major = 0, minor = 0, build = 0;
  platform::windowsVersion(major, minor, build);
  EXPECT_GE(major, 5u);
  // Forcing major version 4 must be reported as 4, and 0 must bring back the real value read
  // before.
  platform::testing::overrideWindowsMajorVersion(4);
  uint32_t forced = 0;
  platform::windowsVersion(forced, minor, build);
  EXPECT_EQ(forced, 4u);
  platform::testing::overrideWindowsMajorVersion(0);
  platform::windowsVersion(forced, minor, build);
  EXPECT_EQ(forced, major);
}

}  // namespace

namespace {

TEST_F(SeamFiles, ListingNamesKindsAndSizes) {
  const std::string file = path("a.txt");
  {
    FileHandle h = sys().createFileA(file.c_str(), request(platform::kGenericWrite, platform::kCreateAlways));
    ASSERT_NE(h, platform::kInvalidFileHandle);
    uint32_t n = 0;
    sys().writeFile(h, "12345", 5, n);
    sys().closeFile(h);
  }
  WideText sub = widePath(u"sub");
  ASSERT_TRUE(sys().createDirectoryW(sub.data()));
  // An empty name gives the test directory itself, with a trailing separator.
  WideText dir = widePath(u"");
  std::vector<platform::DirectoryEntry> entries;
  ASSERT_TRUE(sys().listDirectoryW(dir.data(), entries));
  // Exactly two entries, because the directory starts empty and "." and ".." are left out of
  // listings.
  ASSERT_EQ(entries.size(), 2u);
  for (const platform::DirectoryEntry& e : entries) {
    if (text(e.name) == u"a.txt") {
      EXPECT_EQ(e.kind, platform::DirectoryEntry::kFile);
      EXPECT_EQ(e.size, 5u);
      EXPECT_NE(e.written, 0u);
    } else {
      EXPECT_EQ(text(e.name), u"sub");
      EXPECT_EQ(e.kind, platform::DirectoryEntry::kDirectory);
    }
  }
  WideText none = widePath(u"none");
  EXPECT_FALSE(sys().listDirectoryW(none.data(), entries));
}

TEST(SeamTimes, LocalAndUtcAreInverse) {
  // An arbitrary UTC time; both conversions use the offset in force now, so converting there and
  // back must give it exactly.
  const uint64_t utc = 132224786451234567ull;
  EXPECT_EQ(platform::utcFileTimeFromLocal(platform::localFileTimeFromUtc(utc)), utc);
}

}  // namespace
