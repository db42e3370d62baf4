// The POSIX stand-in's own rules for Windows paths.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "platform/platform_fs.h"

namespace fs = std::filesystem;

namespace {

// Write access with create-always, which truncates an existing file; flags defaults to the normal
// attribute.
platform::OpenRequest writeRequest(uint32_t flags = platform::kAttributeNormal) {
  platform::OpenRequest r;
  r.access = platform::kGenericWrite;
  r.disposition = platform::kCreateAlways;
  r.flags = flags;
  return r;
}

class PosixStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / "tavlin_posix_stand_in";
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "sub");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  platform::FileSystem& sys = platform::fileSystem();
};

// Each form must create the same file, which is removed afterwards so the next form starts from
// scratch.
TEST_F(PosixStandIn, BackslashesAndLongPathPrefixesReachTheSystemAsSlashes) {
  const std::string base = dir_.string();
  const std::string forms[] = {
      base + "\\sub\\a.txt",
      "\\\\?\\" + base + "\\sub\\a.txt",
  };
  for (const std::string& p : forms) {
    platform::FileHandle h = sys.createFileA(p.c_str(), writeRequest());
    ASSERT_NE(h, platform::kInvalidFileHandle) << p;
    sys.closeFile(h);
    EXPECT_TRUE(fs::is_regular_file(dir_ / "sub" / "a.txt")) << p;
    fs::remove(dir_ / "sub" / "a.txt");
  }
  // "\\?\UNC\" leaves two slashes, which Linux reads as one.
  const std::string unc = "\\\\?\\UNC\\" + base.substr(1) + "\\sub";
  uint32_t attrs = 0;
  ASSERT_TRUE(sys.getFileAttributesA(unc.c_str(), attrs));
  EXPECT_NE(attrs & platform::kAttributeDirectory, 0u);
}

TEST_F(PosixStandIn, FullPathsKeepAServerAndTheLongForm) {
  std::string full, part;
  // The server and share stay, and ".." removes x: "\\srv\share\x\..\f.txt" gives
  // "//srv/share/f.txt".
  ASSERT_TRUE(sys.getFullPathNameA("\\\\srv\\share\\x\\..\\f.txt", full, part));
  EXPECT_EQ(full, "//srv/share/f.txt");
  EXPECT_EQ(part, "f.txt");
  // The long form is returned as given, and only the file part is cut out.
  ASSERT_TRUE(sys.getFullPathNameA("\\\\?\\C:\\x\\y", full, part));
  EXPECT_EQ(full, "\\\\?\\C:\\x\\y");
  EXPECT_EQ(part, "y");
  ASSERT_TRUE(sys.getFullPathNameA("/a/../../b", full, part));
  EXPECT_EQ(full, "/b");
}

TEST_F(PosixStandIn, ReadOnlyIsTheOwnersWriteBitEvenForRoot) {
  const std::string p = (dir_ / "ro.txt").string();
  // With the read-only flag, the new file is created as 0444 narrowed by the umask.
  platform::FileHandle h = sys.createFileA(p.c_str(), writeRequest(platform::kAttributeReadOnly));
  ASSERT_NE(h, platform::kInvalidFileHandle);
  sys.closeFile(h);
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & S_IWUSR, 0u);
  // The owner's missing write bit refuses writing even when the test runs as root.
  EXPECT_EQ(sys.createFileA(p.c_str(), writeRequest()), platform::kInvalidFileHandle);
  EXPECT_EQ(platform::errorKind(platform::lastError()), platform::ErrorKind::kAccessDenied);
  EXPECT_FALSE(sys.deleteFileA(p.c_str()));
  EXPECT_EQ(platform::errorKind(platform::lastError()), platform::ErrorKind::kAccessDenied);
  // Clearing read-only adds back the owner's write bit.
  ASSERT_TRUE(sys.setFileAttributesA(p.c_str(), platform::kAttributeNormal));
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
}

// Hidden has no counterpart here: the file is created under its exact name, and the attribute is
// not reported back.
TEST_F(PosixStandIn, HiddenIsAcceptedAndLeavesTheNameAlone) {
  const std::string p = (dir_ / "h.txt").string();
  platform::FileHandle h = sys.createFileA(p.c_str(), writeRequest(platform::kAttributeHidden));
  ASSERT_NE(h, platform::kInvalidFileHandle);
  sys.closeFile(h);
  EXPECT_TRUE(fs::exists(p));
  uint32_t attrs = 0;
  ASSERT_TRUE(sys.getFileAttributesA(p.c_str(), attrs));
  EXPECT_EQ(attrs & platform::kAttributeHidden, 0u);
}

TEST_F(PosixStandIn, AnyFileTimeIsTakenWithoutOverflow) {
  // A payload's entry times are any 64 bits; the extremes are clamped or
  // refused by the system, never an arithmetic overflow (UBSan watches).
  const std::string p = (dir_ / "t.txt").string();
  platform::FileHandle h = sys.createFileA(p.c_str(), writeRequest());
  ASSERT_NE(h, platform::kInvalidFileHandle);
  // 0 and 1 lie before the Unix epoch (negative seconds), the third value is the epoch itself, and
  // the larger ones take the clamp. Results are not checked; only overflow is being watched.
  for (uint64_t ft : {0ull, 1ull, 116444736000000000ull, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull,
                      0xFFFFFFFFFFFFFFFFull}) {
    sys.setFileTime(h, &ft, &ft, &ft);
  }
  const uint64_t kUnixEpoch = 116444736000000000ull;
  const uint64_t oneSecondLater = kUnixEpoch + 10000000;
  // One second after the Unix epoch must read back as st_mtime 1.
  ASSERT_TRUE(sys.setFileTime(h, &oneSecondLater, &oneSecondLater, &oneSecondLater));
  sys.closeFile(h);
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1);
}

TEST_F(PosixStandIn, TempPathFollowsTmpdirWithATrailingSeparator) {
  std::string saved;
  const bool had = platform::getEnvironmentVariable("TMPDIR", saved);
  platform::setEnvironmentVariable("TMPDIR", dir_.string().c_str());
  std::string t;
  ASSERT_TRUE(sys.getTempPathA(t));
  EXPECT_EQ(t, dir_.string() + "/");
  // With TMPDIR given nullptr, the /tmp/ fallback is expected.
  platform::setEnvironmentVariable("TMPDIR", nullptr);
  ASSERT_TRUE(sys.getTempPathA(t));
  EXPECT_EQ(t, "/tmp/");
  // Puts back the caller's TMPDIR, or clears it if there was none.
  platform::setEnvironmentVariable("TMPDIR", had ? saved.c_str() : nullptr);
}

// Both files are absent: one in an existing directory gives file not found, and one under the
// missing "nodir" gives path not found.
TEST_F(PosixStandIn, AMissingDirectoryIsPathNotFound) {
  const std::string name = (dir_ / "sub" / "none.txt").string();
  const std::string deeper = (dir_ / "nodir" / "none.txt").string();
  platform::OpenRequest read;
  read.access = platform::kGenericRead;
  uint32_t attrs = 0;
  EXPECT_EQ(sys.createFileA(name.c_str(), read), platform::kInvalidFileHandle);
  EXPECT_EQ(platform::errorKind(platform::lastError()), platform::ErrorKind::kFileNotFound);
  EXPECT_EQ(sys.createFileA(deeper.c_str(), read), platform::kInvalidFileHandle);
  EXPECT_EQ(platform::errorKind(platform::lastError()), platform::ErrorKind::kPathNotFound);
  EXPECT_FALSE(sys.getFileAttributesA(deeper.c_str(), attrs));
  EXPECT_EQ(platform::errorKind(platform::lastError()), platform::ErrorKind::kPathNotFound);
  EXPECT_FALSE(sys.deleteFileA(deeper.c_str()));
  EXPECT_EQ(platform::errorKind(platform::lastError()), platform::ErrorKind::kPathNotFound);
  EXPECT_FALSE(sys.deleteFileA(name.c_str()));
  EXPECT_EQ(platform::errorKind(platform::lastError()), platform::ErrorKind::kFileNotFound);
  EXPECT_FALSE(sys.createDirectoryA((dir_ / "nodir" / "d").string().c_str()));
  EXPECT_EQ(platform::errorKind(platform::lastError()), platform::ErrorKind::kPathNotFound);
}

TEST_F(PosixStandIn, UnpairedSurrogatesAreRefused) {
  // A lone high surrogate at the end; the terminator is pushed after it.
  const std::u16string name = (dir_ / "x").u16string() + u"\xD800";
  platform::WideText w(name.begin(), name.end());
  w.push_back(0);
  EXPECT_EQ(sys.createFileW(w.data(), writeRequest()), platform::kInvalidFileHandle);
  EXPECT_EQ(platform::errorKind(platform::lastError()), platform::ErrorKind::kInvalidName);
}

}  // namespace
