// What only the real Win32 calls show: long-path forms, the hidden
// attribute and sharing violations.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_fs.h"

namespace fs = std::filesystem;

namespace {

platform::WideText wide(const std::u16string& s) {
  platform::WideText w(s.begin(), s.end());
  w.push_back(0);
  return w;
}

platform::OpenRequest request(uint32_t access, uint32_t disposition, uint32_t share,
                              uint32_t flags = platform::kAttributeNormal) {
  platform::OpenRequest r;
  r.access = access;
  r.disposition = disposition;
  r.share = share;
  r.flags = flags;
  return r;
}

class Win32Files : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::absolute(fs::path(::testing::TempDir()) / "tavlin_win32_fs");
    std::error_code ec;
    fs::remove_all(dir_, ec);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
  platform::FileSystem& sys = platform::fileSystem();
};

TEST_F(Win32Files, LongPathFormReachesPast260Characters) {
  // std::filesystem cannot remove what lies past 260 characters here, so
  // the test takes down what it made itself.
  std::u16string p = u"\\\\?\\" + dir_.u16string();
  std::vector<std::u16string> made;
  for (int i = 0; i < 3; ++i) {
    p += u"\\" + std::u16string(100, static_cast<char16_t>(u'a' + i));
    ASSERT_TRUE(sys.createDirectoryW(wide(p).data()));
    made.push_back(p);
  }
  p += u"\\file.txt";
  ASSERT_GT(p.size(), 300u);
  platform::FileHandle h = sys.createFileW(
      wide(p).data(), request(platform::kGenericWrite, platform::kCreateAlways, 0));
  ASSERT_NE(h, platform::kInvalidFileHandle);
  uint32_t n = 0;
  EXPECT_TRUE(sys.writeFile(h, "long", 4, n));
  sys.closeFile(h);
  EXPECT_TRUE(sys.deleteFileW(wide(p).data()));
  for (auto d = made.rbegin(); d != made.rend(); ++d) {
    EXPECT_TRUE(sys.removeDirectoryW(wide(*d).data()));
  }
}

TEST_F(Win32Files, HiddenAttributeIsKept) {
  platform::WideText p = wide((dir_ / "h.txt").u16string());
  platform::FileHandle h = sys.createFileW(
      p.data(), request(platform::kGenericWrite, platform::kCreateAlways, 0, platform::kAttributeHidden));
  ASSERT_NE(h, platform::kInvalidFileHandle);
  sys.closeFile(h);
  uint32_t attrs = 0;
  ASSERT_TRUE(sys.getFileAttributesW(p.data(), attrs));
  EXPECT_NE(attrs & platform::kAttributeHidden, 0u);
}

TEST_F(Win32Files, ExclusiveHandleCausesSharingViolation) {
  platform::WideText p = wide((dir_ / "s.txt").u16string());
  platform::FileHandle held =
      sys.createFileW(p.data(), request(platform::kGenericWrite, platform::kCreateAlways, 0));
  ASSERT_NE(held, platform::kInvalidFileHandle);
  EXPECT_EQ(sys.createFileW(p.data(), request(platform::kGenericRead, platform::kOpenExisting,
                                              platform::kFileShareRead | platform::kFileShareWrite)),
            platform::kInvalidFileHandle);
  EXPECT_EQ(platform::errorKind(platform::lastError()), platform::ErrorKind::kSharingViolation);
  sys.closeFile(held);
}

}  // namespace
