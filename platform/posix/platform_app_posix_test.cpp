// The POSIX stand-ins for starting the setup program and for WinMain's
// command line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform_app.h"
#include "platform/sys_text_for_tests.h"

namespace fs = std::filesystem;

namespace {

// Each case is the arguments after the program name and the line expected back. Arguments with a
// space or tab, and empty ones, are quoted. A quote inside becomes backslash-quote. A backslash
// outside quotes stays as it is. For example, {"-ap", "say \"hi\""} gives -ap "say \"hi\"".
TEST(PosixCommandLine, RebuiltAsWindowsWouldHandItOver) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{}, ""},
      {{"-cleanup"}, "-cleanup"},
      {{"-unzipDir", "/tmp/a b"}, "-unzipDir \"/tmp/a b\""},
      {{"-ap", "say \"hi\""}, "-ap \"say \\\"hi\\\"\""},
      {{"-ap", "x\ty"}, "-ap \"x\ty\""},
      {{"-pwd", ""}, "-pwd \"\""},
      {{"a\\b", "c"}, "a\\b c"},
  };
  for (const Case& c : cases) {
    // argv[0] is the program's own name, and no expected line contains it, so the rebuilt line
    // leaves it out.
    std::vector<char*> argv{const_cast<char*>("sfxstub")};
    for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    EXPECT_EQ(platform::programCommandLine(static_cast<int>(argv.size()), argv.data()), c.expected);
  }
}

// Each test gets a fresh directory with a "work" subdirectory, which serves as the started
// program's working directory.
class PosixSetupStart : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / "tavlin_setup_start";
    // Clearing first removes anything left by an earlier run that ended before TearDown.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "work");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(PosixSetupStart, ProgramRunsInItsDirectoryWithSplitParametersAndPassesItsExitCode) {
  // Written without execute bits, as an extraction leaves it.
  std::ofstream(dir_ / "setup.sh") << "#!/bin/sh\n"
                                      "pwd > args.txt\n"
                                      "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> args.txt; done\n"
                                      "exit 3\n";
  // Only the owner's read and write bits are set, so the check after the run shows that
  // shellExecute added the owner's execute bit itself.
  fs::permissions(dir_ / "setup.sh", fs::perms::owner_read | fs::perms::owner_write);
  TestSysText file((dir_ / "setup.sh").string());
  // The parameters are split as Windows would split them: "two words" is one argument, a\"b
  // becomes a"b, and "" is an empty argument. The script brackets each one, giving [one][two
  // words][a"b][].
  TestSysText params("one \"two words\" a\\\"b \"\"");
  TestSysText work((dir_ / "work").string());
  platform::ProcessHandle process = 0;
  ASSERT_TRUE(platform::shellExecute(file.sys(), params.sys(), work.sys(), process));
  uint32_t code = 0;
  ASSERT_TRUE(platform::waitForProcess(process, code));
  platform::closeProcess(process);
  // The script's exit 3 must come back through waitForProcess unchanged.
  EXPECT_EQ(code, 3u);
  EXPECT_NE(fs::status(dir_ / "setup.sh").permissions() & fs::perms::owner_exec, fs::perms::none);

  std::ifstream in(dir_ / "work" / "args.txt");
  std::string cwd, line, all;
  std::getline(in, cwd);
  // The script writes pwd, which is compared with the canonical path so that symbolic links in the
  // temporary directory do not matter.
  EXPECT_EQ(fs::path(cwd), fs::canonical(dir_ / "work"));
  while (std::getline(in, line)) all += line;
  EXPECT_EQ(all, "[one][two words][a\"b][]");
}

TEST_F(PosixSetupStart, ProgramsThatCannotRunAreNotStarted) {
  // The handle starts nonzero so the test shows that a failed start resets it to 0.
  platform::ProcessHandle process = 7;
  TestSysText work((dir_ / "work").string());
  TestSysText none("");
  TestSysText missing((dir_ / "missing").string());
  EXPECT_FALSE(platform::shellExecute(missing.sys(), none.sys(), work.sys(), process));
  EXPECT_EQ(process, 0u);
  TestSysText directory((dir_ / "work").string());
  EXPECT_FALSE(platform::shellExecute(directory.sys(), none.sys(), work.sys(), process));
  // A file that is no program: exec fails and that is reported.
  std::ofstream(dir_ / "data.bin") << "\x01\x02 not a program";
  TestSysText data((dir_ / "data.bin").string());
  EXPECT_FALSE(platform::shellExecute(data.sys(), none.sys(), work.sys(), process));
}

TEST_F(PosixSetupStart, PrivateDirectoryIsForItsOwnerOnly) {
  TestSysText path((dir_ / "private").string());
  ASSERT_EQ(platform::createPrivateDirectory(path.sys()), platform::CreateDirResult::kCreated);
  struct stat st;
  ASSERT_EQ(stat(path.utf8.c_str(), &st), 0);
  // Only the permission bits are compared: read, write and execute for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
