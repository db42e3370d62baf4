/*
 * Tests for FaultFileSystem and ScopedFileSystem. Each test installs the fixture's faults_ for its
 * own scope, so calls through platform::fileSystem() pass through the wrapper to the system's file
 * system at a temporary path named after the test. A test arms faults, then checks each call's
 * result and lastError(), then reads back the wrapper's counters.
 */
#include "platform/fault_file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

using platform::ErrorKind;
using platform::FaultFileSystem;
using platform::FileHandle;

class FaultFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (fs::path(::testing::TempDir()) /
             ("tavlin_faults_" +
              std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
                .u8string();
    // Clears a file left by an earlier run, so that existence checks and kCreateAlways start from
    // nothing; TearDown passes an error_code instead, so cleanup never throws.
    fs::remove(fs::u8path(path_));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove(fs::u8path(path_), ec);
  }

  // Goes through platform::fileSystem(), so it reaches faults_ only while a ScopedFileSystem has
  // installed it.
  FileHandle create() {
    platform::OpenRequest r;
    r.access = platform::kGenericRead | platform::kGenericWrite;
    r.disposition = platform::kCreateAlways;
    return platform::fileSystem().createFileA(path_.c_str(), r);
  }

  std::string path_;
  // Default-constructed, so it wraps systemFileSystem().
  FaultFileSystem faults_;
};

TEST_F(FaultFiles, InstalledOnlyForTheScope) {
  EXPECT_EQ(&platform::fileSystem(), &platform::systemFileSystem());
  {
    platform::ScopedFileSystem use(faults_);
    EXPECT_EQ(&platform::fileSystem(), &faults_);
    // inner wraps faults_ itself. Leaving the nested scope therefore puts faults_ back, not the
    // system's file system.
    FaultFileSystem inner(static_cast<platform::FileSystem&>(faults_));
    {
      platform::ScopedFileSystem nested(inner);
      EXPECT_EQ(&platform::fileSystem(), &inner);
    }
    EXPECT_EQ(&platform::fileSystem(), &faults_);
  }
  EXPECT_EQ(&platform::fileSystem(), &platform::systemFileSystem());
}

TEST_F(FaultFiles, OpensFailAsOftenAsAskedWithTheGivenCode) {
  platform::ScopedFileSystem use(faults_);
  const uint32_t sharing = platform::errorCode(ErrorKind::kSharingViolation);
  faults_.failNext(FaultFileSystem::kOpen, 2, sharing);
  EXPECT_EQ(create(), platform::kInvalidFileHandle);
  EXPECT_EQ(platform::lastError(), sharing);
  EXPECT_EQ(create(), platform::kInvalidFileHandle);
  // The two failed opens never reached the target, so kCreateAlways created nothing.
  EXPECT_FALSE(fs::exists(fs::u8path(path_)));  // the system never saw them
  FileHandle h = create();
  ASSERT_NE(h, platform::kInvalidFileHandle);
  platform::fileSystem().closeFile(h);
  // Failed opens count too: 2 injected failures plus 1 real open make 3.
  EXPECT_EQ(faults_.calls(FaultFileSystem::kOpen), 3);
  EXPECT_EQ(faults_.narrowOpens(), 3);
  EXPECT_EQ(faults_.wideOpens(), 0);
  EXPECT_EQ(faults_.lastNarrowPath(), path_);
  EXPECT_EQ(faults_.lastOpenRequest().disposition, platform::kCreateAlways);
}

TEST_F(FaultFiles, FullDiskShortWritesAndCounts) {
  platform::ScopedFileSystem use(faults_);
  FileHandle h = create();
  ASSERT_NE(h, platform::kInvalidFileHandle);
  platform::FileSystem& sys = platform::fileSystem();
  const char data[] = "0123456789";
  uint32_t n = 0;

  faults_.shortenWrites(4);
  EXPECT_TRUE(sys.writeFile(h, data, 10, n));
  EXPECT_EQ(n, 4u);
  faults_.shortenWrites(0);

  const uint32_t full = platform::errorCode(ErrorKind::kDiskFull);
  // Trace with 7 bytes of room: the first 5-byte write fits and leaves 2. The next 5-byte write
  // passes on 2 and then fails. The 1-byte write after that finds no room and writes nothing.
  faults_.limitWrites(7, full);
  EXPECT_TRUE(sys.writeFile(h, data, 5, n));  // fits: 2 bytes of room left
  EXPECT_EQ(n, 5u);
  EXPECT_FALSE(sys.writeFile(h, data, 5, n));
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(platform::lastError(), full);
  EXPECT_FALSE(sys.writeFile(h, data, 1, n));
  EXPECT_EQ(n, 0u);

  uint64_t size = 0;
  ASSERT_TRUE(sys.getFileSize(h, size));
  // 4 from the shortened write, plus 5, plus 2 make 11.
  EXPECT_EQ(size, 4u + 5u + 2u);
  EXPECT_EQ(faults_.calls(FaultFileSystem::kWrite), 4);
  // Records the n asked of each write, not the bytes passed on.
  EXPECT_EQ(faults_.writeSizes(), (std::vector<uint32_t>{10, 5, 5, 1}));

  // Injected read faults and short reads.
  int64_t pos = 0;
  // Rewinds so that the short read returns the file's first bytes, which came from the 4-byte
  // write.
  sys.setFilePointer(h, 0, platform::SeekOrigin::kBegin, pos);
  const uint32_t denied = platform::errorCode(ErrorKind::kAccessDenied);
  faults_.failNext(FaultFileSystem::kRead, 1, denied);
  char buf[32];
  EXPECT_FALSE(sys.readFile(h, buf, sizeof buf, n));
  EXPECT_EQ(platform::lastError(), denied);
  faults_.shortenReads(3);
  ASSERT_TRUE(sys.readFile(h, buf, sizeof buf, n));
  EXPECT_EQ(std::string(buf, n), "012");
  sys.closeFile(h);
}

TEST_F(FaultFiles, NameCallsFailToo) {
  platform::ScopedFileSystem use(faults_);
  platform::FileSystem& sys = platform::fileSystem();
  const uint32_t denied = platform::errorCode(ErrorKind::kAccessDenied);
  const std::string d = path_ + "_dir";
  faults_.failNext(FaultFileSystem::kCreateDirectory, 1, denied);
  EXPECT_FALSE(sys.createDirectoryA(d.c_str()));
  EXPECT_EQ(platform::lastError(), denied);
  EXPECT_TRUE(sys.createDirectoryA(d.c_str()));
  uint32_t attrs = 0;
  faults_.failNext(FaultFileSystem::kGetAttributes, 1, denied);
  EXPECT_FALSE(sys.getFileAttributesA(d.c_str(), attrs));
  EXPECT_TRUE(sys.getFileAttributesA(d.c_str(), attrs));
  // Each char is widened to one UTF-16 unit, and the terminating 0 the wide calls need is
  // appended.
  platform::WideText w(d.begin(), d.end());
  w.push_back(0);
  faults_.failNext(FaultFileSystem::kRemoveDirectory, 1, denied);
  EXPECT_FALSE(sys.removeDirectoryW(w.data()));
  EXPECT_TRUE(sys.removeDirectoryW(w.data()));
  // The injected failure is counted along with the real call.
  EXPECT_EQ(faults_.calls(FaultFileSystem::kRemoveDirectory), 2);
}

}  // namespace
