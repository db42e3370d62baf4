// Reading answers and catching Ctrl-C, with a pipe in place of the
// terminal (the echo and the terminal itself are checked end to end through
// a pseudo-terminal by app/terminal_host_test.py). Whatever catches SIGINT
// runs in a child process of its own, so that this one keeps its defaults.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/platform_terminal.h"

namespace {

using platform::TerminalRead;

// Standard input is the read end of a pipe for the object's lifetime;
// writeEnd() feeds it.
class PipeAsInput {
 public:
  PipeAsInput() {
    EXPECT_EQ(pipe(ends_), 0);
    saved_ = dup(STDIN_FILENO);
    dup2(ends_[0], STDIN_FILENO);
    close(ends_[0]);
  }
  ~PipeAsInput() {
    closeWriteEnd();
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }
  void write(const std::string& text) { EXPECT_EQ(::write(ends_[1], text.data(), text.size()), ssize_t(text.size())); }
  void closeWriteEnd() {
    if (ends_[1] >= 0) close(ends_[1]);
    ends_[1] = -1;
  }

 private:
  int ends_[2] = {-1, -1};
  int saved_ = -1;
};

TEST(TerminalPosix, LinesAreBoundedAndEndAtTheirLineEnd) {
  PipeAsInput input;
  input.write("first\r\n" + std::string(20, 'x') + "\nexactly 12 b\n\nno line end");
  input.closeWriteEnd();
  const struct {
    TerminalRead result;
    const char* line;
  } expected[] = {
      {TerminalRead::kLine, "first"},         // a CR before the line end goes too
      {TerminalRead::kTooLong, ""},           // read to its end and dropped
      {TerminalRead::kLine, "exactly 12 b"},  // the next line is whole
      {TerminalRead::kLine, ""},
      {TerminalRead::kLine, "no line end"},   // the end of input ends it
      {TerminalRead::kEndOfInput, ""},
      {TerminalRead::kEndOfInput, ""},
  };
  for (const auto& e : expected) {
    std::string line = "left over";
    EXPECT_EQ(platform::readTerminalLine("", line, false, 12), e.result) << e.line;
    EXPECT_EQ(line, e.line);
  }
}

// Exit codes of the children below: 0 as expected, others say what was not.
int readAfterAnInterrupt() {
  platform::catchInterrupts();
  if (platform::interruptRequested()) return 2;
  PipeAsInput input;  // stays open and empty: a read would wait for ever
  raise(SIGINT);
  if (!platform::interruptRequested()) return 3;
  std::string line;
  // Already interrupted: the read does not begin to wait.
  if (platform::readTerminalLine("", line, false, 100) != TerminalRead::kInterrupted) return 4;
  input.write("typed\n");
  if (platform::readTerminalLine("", line, true, 100) != TerminalRead::kInterrupted) return 5;
  return 0;
}

int interruptWhileWaiting() {
  platform::catchInterrupts();
  PipeAsInput input;
  const pthread_t reader = pthread_self();
  std::thread interrupter([reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pthread_kill(reader, SIGINT);
  });
  std::string line;
  const TerminalRead result = platform::readTerminalLine("", line, false, 100);
  interrupter.join();
  if (result != TerminalRead::kInterrupted) return 2;
  return platform::interruptRequested() ? 0 : 3;
}

int ignoredInterruptsStayIgnored() {
  signal(SIGINT, SIG_IGN);
  platform::catchInterrupts();
  raise(SIGINT);
  return platform::interruptRequested() ? 2 : 0;
}

TEST(TerminalPosixDeathTest, CtrlCIsRecordedAndEndsAWaitingRead) {
  EXPECT_EXIT(std::exit(readAfterAnInterrupt()), ::testing::ExitedWithCode(0), "");
  // The test fails (after its time limit) rather than passes if the read
  // goes on waiting.
  EXPECT_EXIT(std::exit(interruptWhileWaiting()), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(ignoredInterruptsStayIgnored()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
