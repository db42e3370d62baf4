// Runs this benchmark program once more, with OpenSSL's capability mask
// set, and waits for it. OpenSSL reads OPENSSL_ia32cap while libcrypto
// loads, before main runs, so one process measures OpenSSL one way only.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// argv: this program's arguments, null-terminated. The child gets
// OPENSSL_ia32cap=opensslMask and roleVariable=role in its environment.
// Returns the child's exit code (1 when it could not run or did not end
// normally).
inline int runSelfWith(char** argv, const char* opensslMask, const char* roleVariable, const char* role) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 1;
  }
  if (pid == 0) {
    setenv("OPENSSL_ia32cap", opensslMask, 1);
    setenv(roleVariable, role, 1);
    execv("/proc/self/exe", argv);
    std::perror("execv");
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return 1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
