// The terminal services on POSIX (see platform/platform_terminal.h).
//
// Ctrl-C is caught without SA_RESTART and only recorded. A read tests the
// flag with SIGINT blocked and then waits in ppoll, which unblocks it for
// the wait alone: an interrupt that arrives before the wait is seen by the
// test, one that arrives during it ends the wait. No Ctrl-C is lost
// between the test and a read that would block.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/platform_terminal.h"

namespace platform {

namespace {

volatile sig_atomic_t g_interrupted = 0;
bool g_catching = false;

// The terminal's mode before a hidden read and during it, for the signal
// handlers that must put the first back before the process ends or stops.
struct termios g_savedMode;
struct termios g_hiddenMode;
volatile sig_atomic_t g_modeChanged = 0;

void onInterrupt(int) { g_interrupted = 1; }

// A signal that ends the process during a hidden read: the echo comes back
// first, then the signal takes its own course (the handler was reset on
// entry; the signal is delivered again when the handler returns).
void onFatalDuringHiddenRead(int sig) {
  const int saved = errno;
  if (g_modeChanged) tcsetattr(STDIN_FILENO, TCSANOW, &g_savedMode);
  raise(sig);
  errno = saved;
}

// Ctrl-Z during a hidden read: the echo comes back while the process is
// stopped and goes off again when it continues.
void onStopDuringHiddenRead(int) {
  const int saved = errno;
  if (g_modeChanged) tcsetattr(STDIN_FILENO, TCSANOW, &g_savedMode);
  struct sigaction stop = {};
  struct sigaction mine = {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &mine);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  raise(SIGTSTP);
  // Unblocked, the pending stop takes effect here; the process goes on
  // from this point when it is continued.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  sigaction(SIGTSTP, &mine, nullptr);
  if (g_modeChanged) tcsetattr(STDIN_FILENO, TCSANOW, &g_hiddenMode);
  errno = saved;
}

// Echo off for the lifetime of the object, with the handlers above in
// place; everything as it was afterwards.
class HiddenInput {
 public:
  HiddenInput() {
    if (tcgetattr(STDIN_FILENO, &g_savedMode) != 0) return;  // not a terminal: nothing to hide
    g_hiddenMode = g_savedMode;
    g_hiddenMode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    struct sigaction fatal = {};
    fatal.sa_handler = onFatalDuringHiddenRead;
    fatal.sa_flags = SA_RESETHAND;
    sigemptyset(&fatal.sa_mask);
    struct sigaction stop = {};
    stop.sa_handler = onStopDuringHiddenRead;
    sigemptyset(&stop.sa_mask);
    for (size_t i = 0; i < kFatalCount; ++i) {
      // An interrupt that is caught ends the read instead; one that is
      // ignored stays ignored, and so do the others.
      if (kFatal[i] == SIGINT && g_catching) continue;
      installed_[i] = sigaction(kFatal[i], nullptr, &previous_[i]) == 0 && previous_[i].sa_handler != SIG_IGN &&
                      sigaction(kFatal[i], &fatal, nullptr) == 0;
    }
    stopInstalled_ = sigaction(SIGTSTP, nullptr, &previousStop_) == 0 && previousStop_.sa_handler != SIG_IGN &&
                     sigaction(SIGTSTP, &stop, nullptr) == 0;
    g_modeChanged = 1;
    // TCSAFLUSH: what was typed ahead, while the echo was still on, is
    // not taken for the password.
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_hiddenMode) != 0) g_modeChanged = 0;
    active_ = true;
  }

  ~HiddenInput() {
    if (!active_) return;
    if (g_modeChanged) {
      while (tcsetattr(STDIN_FILENO, TCSANOW, &g_savedMode) != 0 && errno == EINTR) {
      }
    }
    g_modeChanged = 0;
    for (size_t i = 0; i < kFatalCount; ++i) {
      if (installed_[i]) sigaction(kFatal[i], &previous_[i], nullptr);
    }
    if (stopInstalled_) sigaction(SIGTSTP, &previousStop_, nullptr);
  }

  HiddenInput(const HiddenInput&) = delete;
  HiddenInput& operator=(const HiddenInput&) = delete;

 private:
  static constexpr int kFatal[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  static constexpr size_t kFatalCount = sizeof kFatal / sizeof kFatal[0];
  bool active_ = false;
  bool installed_[kFatalCount] = {};
  struct sigaction previous_[kFatalCount] = {};
  bool stopInstalled_ = false;
  struct sigaction previousStop_ = {};
};

enum class Wait { kReady, kInterrupted, kAgain, kFailed };

// Waits until standard input has something to read (or its end).
Wait waitForInput() {
  sigset_t interrupt;
  sigset_t before;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigprocmask(SIG_BLOCK, &interrupt, &before);
  if (g_interrupted) {
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return Wait::kInterrupted;
  }
  sigset_t during = before;
  sigdelset(&during, SIGINT);
  struct pollfd in = {STDIN_FILENO, POLLIN, 0};
  const int r = ppoll(&in, 1, nullptr, &during);
  const int error = errno;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (r < 0) {
    if (error != EINTR) return Wait::kFailed;
    return g_interrupted ? Wait::kInterrupted : Wait::kAgain;
  }
  if ((in.revents & (POLLIN | POLLHUP)) != 0) return Wait::kReady;
  return (in.revents & (POLLERR | POLLNVAL)) != 0 ? Wait::kFailed : Wait::kAgain;
}

}  // namespace

bool stdinAndStderrAreTerminals() { return isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1; }

void catchInterrupts() {
  if (g_catching) return;
  struct sigaction previous = {};
  if (sigaction(SIGINT, nullptr, &previous) != 0) return;
  // Started with interrupts ignored (in the background, under nohup): they
  // stay ignored.
  if (previous.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  action.sa_flags = 0;  // no SA_RESTART: a waiting call returns
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGINT, &action, nullptr) == 0) g_catching = true;
}

bool interruptRequested() { return g_interrupted != 0; }

TerminalRead readTerminalLine(const std::string& prompt, std::string& line, bool hideInput, size_t maxBytes) {
  line.clear();
  if (g_interrupted) return TerminalRead::kInterrupted;
  std::optional<HiddenInput> hidden;
  if (hideInput) hidden.emplace();
  writeTerminal(prompt);
  bool any = false;
  bool tooLong = false;
  for (;;) {
    const Wait wait = waitForInput();
    if (wait == Wait::kInterrupted) return TerminalRead::kInterrupted;
    if (wait == Wait::kFailed) return TerminalRead::kFailed;
    if (wait == Wait::kAgain) continue;
    // One byte at a time: nothing behind the line end is taken from the
    // input (a terminal hands over a line at a time anyway).
    char c;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return TerminalRead::kFailed;
    }
    if (n == 0) {
      if (!any) return TerminalRead::kEndOfInput;
      break;
    }
    any = true;
    if (c == '\n') break;
    if (line.size() < maxBytes) {
      line += c;
    } else {
      tooLong = true;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (tooLong) {
    line.clear();
    return TerminalRead::kTooLong;
  }
  return TerminalRead::kLine;
}

void writeTerminal(const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace platform
