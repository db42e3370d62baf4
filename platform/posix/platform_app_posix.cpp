// POSIX stand-in for the self-extractor's process services (see
// platform/platform_app.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform_app.h"

namespace platform {

namespace {

// "\" and "/" are both separators here; the long-path prefix means nothing.
std::string systemPath(const char* path) {
  std::string p = path;
  if (p.compare(0, 4, "\\\\?\\") == 0) p.erase(0, 4);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
}

// Splits a Windows command line the way a Windows program's run-time splits
// it into argv: white space separates; double quotes group; 2n backslashes
// before a quote give n backslashes, 2n+1 give n and a literal quote;
// other backslashes are literal.
std::vector<std::string> splitParameters(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  const size_t n = text.size();
  while (true) {
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || (text[i] != ' ' && text[i] != '\t'))) {
      if (text[i] == '\\') {
        size_t slashes = 0;
        while (i < n && text[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < n && text[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(slashes, '\\');
        }
      } else if (text[i] == '"') {
        if (quoted && i + 1 < n && text[i + 1] == '"') {
          arg += '"';  // "" inside quotes: one literal quote
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg += text[i++];
      }
    }
    out.push_back(arg);
  }
  return out;
}

// fork + exec with a close-on-exec pipe that carries exec's errno back, so
// that a program that cannot run is reported as not started.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, const char* directory) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int error = 0;
    if (directory != nullptr && *directory != 0 && chdir(directory) != 0) {
      error = errno;
    } else {
      execv(program.c_str(), argv.data());
      error = errno;
    }
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int error = 0;
  ssize_t got;
  do {
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    int status;
    waitpid(pid, &status, 0);
    errno = error;
    return -1;
  }
  return pid;
}

}  // namespace

bool shellExecute(const SysText& file, const SysText& parameters, const SysText& directory,
                  ProcessHandle& process) {
  process = 0;
  const std::string path = systemPath(file.utf8);
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if ((st.st_mode & S_IXUSR) == 0 && chmod(path.c_str(), (st.st_mode & 07777) | S_IXUSR) != 0) {
    return false;
  }
  std::vector<std::string> args{path};
  for (std::string& a : splitParameters(parameters.utf8)) args.push_back(std::move(a));
  const std::string dir = systemPath(directory.utf8);
  pid_t pid = spawn(path, args, dir.c_str());
  if (pid < 0) return false;
  process = static_cast<ProcessHandle>(pid);
  return true;
}

bool waitForProcess(ProcessHandle process, uint32_t& exitCode) {
  if (process == 0) return false;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(static_cast<pid_t>(process), &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return false;
  if (WIFEXITED(status)) {
    exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
    return true;
  }
  return false;  // killed by a signal: no exit code to pass on
}

void closeProcess(ProcessHandle) {}

bool runCommandInterpreter(const char* arguments, bool wait) {
  pid_t pid = spawn("/bin/sh", {"sh", "-c", arguments != nullptr ? arguments : ""}, nullptr);
  if (pid < 0) return false;
  if (wait) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return true;
}

void exitProcessNow(int code) {
  std::fflush(nullptr);
  std::exit(code);
}

CreateDirResult createPrivateDirectory(const SysText& path) {
  if (mkdir(systemPath(path.utf8).c_str(), 0700) == 0) return CreateDirResult::kCreated;
  return errno == EEXIST ? CreateDirResult::kExists : CreateDirResult::kFailed;
}

std::string programCommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    const std::string arg = argv[i];
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
      line += arg;
      continue;
    }
    line += '"';
    for (char c : arg) {
      if (c == '"') line += '\\';
      line += c;
    }
    line += '"';
  }
  return line;
}

std::FILE* openLogFile(const SysText& path, bool append) { return std::fopen(path.utf8, append ? "ab" : "wb"); }

}  // namespace platform
