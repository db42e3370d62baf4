// The self-extractor's process services, on whichever backend is built.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform_app.h"
#include "platform/sys_text_for_tests.h"

namespace fs = std::filesystem;

namespace {

// Each test runs in a fresh temporary directory that is made current. TearDown restores the
// previous current directory before deleting it.
class AppServices : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / "tavlin_app_services";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    saved_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Done first, so that dir_ is no longer the current directory when remove_all deletes it.
    fs::current_path(saved_);
    fs::remove_all(dir_);
  }
  fs::path dir_;
  fs::path saved_;
};

TEST_F(AppServices, PrivateDirectoryIsCreatedOnceAndNeverReused) {
  TestSysText path((dir_ / "fresh").string());
  const platform::SysText sys = path.sys();
  EXPECT_EQ(platform::createPrivateDirectory(sys), platform::CreateDirResult::kCreated);
  EXPECT_TRUE(fs::is_directory(dir_ / "fresh"));
  EXPECT_EQ(platform::createPrivateDirectory(sys), platform::CreateDirResult::kExists);

  std::ofstream(dir_ / "file") << "x";
  TestSysText file((dir_ / "file").string());
  EXPECT_EQ(platform::createPrivateDirectory(file.sys()), platform::CreateDirResult::kExists);

  // The parent "missing" does not exist, and only one directory level is created, so the result is
  // kFailed.
  TestSysText orphan((dir_ / "missing" / "child").string());
  EXPECT_EQ(platform::createPrivateDirectory(orphan.sys()), platform::CreateDirResult::kFailed);
}

TEST_F(AppServices, CommandInterpreterRunsInTheCurrentDirectory) {
  // The relative name lands in dir_ because the interpreter runs in the current directory. Waiting
  // makes sure the file is written before it is read.
  ASSERT_TRUE(platform::runCommandInterpreter("echo hello> made.txt", true));
  std::ifstream in(dir_ / "made.txt");
  std::string word;
  in >> word;
  EXPECT_EQ(word, "hello");
}

}  // namespace
