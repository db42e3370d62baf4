// POSIX stand-in for the Win32 services the library uses.
#include "platform/platform.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform_faults.h"

// The process environment as NAME=value strings, walked when the exact-case lookup finds nothing.
extern char** environ;

namespace platform {

// An exact-case match from getenv wins; otherwise the first entry in environ order whose name
// matches ignoring case is taken.
bool getEnvironmentVariable(const char* name, std::string& value) {
  value.clear();
  if (name == nullptr || *name == '\0') return false;
  if (const char* v = getenv(name)) {
    value = v;
    return true;
  }
  // Windows names are case-insensitive; the stand-in honours that so that
  // "%temp%" and "%TEMP%" mean the same on both systems.
  size_t n = strlen(name);
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    // Both the n characters and the '=' right after them must match, so "TEMP" does not match
    // "TEMPDIR=...".
    if (strncasecmp(*e, name, n) == 0 && (*e)[n] == '=') {
      value = *e + n + 1;
      return true;
    }
  }
  return false;
}

// Environment values here are bytes, taken as UTF-8 as they stand.
bool getEnvironmentVariableUtf8(const char* name, std::string& value) { return getEnvironmentVariable(name, value); }

bool setEnvironmentVariable(const char* name, const char* value) {
  if (name == nullptr || *name == '\0') return false;
  if (value == nullptr) return unsetenv(name) == 0;
  return setenv(name, value, 1) == 0;
}

uint32_t tickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Seconds and nanoseconds as milliseconds, cut to 32 bits, so the count wraps about every 49.7
  // days.
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void sleepMs(uint32_t milliseconds) {
  struct timespec ts;
  ts.tv_sec = milliseconds / 1000;
  ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // nanosleep writes the time left back into ts, so after a signal the loop sleeps only the rest;
  // 1500 ms is 1 s plus 500000000 ns.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

uint32_t lastError() { return static_cast<uint32_t>(errno); }

void setLastError(uint32_t code) { errno = static_cast<int>(code); }

std::string systemErrorText(uint32_t code) {
  if (code == 0) return std::string();
  char buf[256];
  // The GNU strerror_r returns the text, which may or may not be in buf.
  const char* text = strerror_r(static_cast<int>(code), buf, sizeof buf);
  return text ? std::string(text) : std::string();
}

// The provider is getrandom itself; the handle only says that one exists.
CryptProvider acquireCryptProvider() {
  if (faults::cryptProviderFails()) return 0;
  return 1;
}

bool cryptGenRandom(CryptProvider provider, size_t n, void* buffer) {
  // A zero handle means acquireCryptProvider failed; a null buffer passes only with n == 0, which
  // returns true at once.
  if (provider == 0 || (buffer == nullptr && n != 0)) return false;
  unsigned char* p = static_cast<unsigned char*>(buffer);
  // getrandom may return fewer bytes than asked or be interrupted, so it is called until all n are
  // filled.
  while (n > 0) {
    ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

void releaseCryptProvider(CryptProvider) {}

void windowsVersion(uint32_t& major, uint32_t& minor, uint32_t& build) {
  const uint32_t forced = faults::windowsMajorVersionOverride();
  major = forced != 0 ? forced : 10u;
  minor = 0;
  build = 0;
}

uint32_t ansiCodePage() {
  uint32_t forced = faults::ansiCodePageOverride();
  return forced != 0 ? forced : 65001u;
}

bool writeWholeFileAnsi(const char* path, const void* data, size_t n) {
  if (path == nullptr) return false;
  FILE* f = fopen(path, "wb");
  if (f == nullptr) return false;
  // With n == 0 nothing is written, so data may be null and the file is left empty.
  bool ok = n == 0 || fwrite(data, 1, n, f) == n;
  // fclose flushes the buffer, so a write error can first show up here.
  if (fclose(f) != 0) ok = false;
  return ok;
}

bool readWholeFileAnsi(const char* path, std::string& out) {
  out.clear();
  if (path == nullptr) {
    errno = EINVAL;
    return false;
  }
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return false;
  char buf[65536];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
  const bool ok = ferror(f) == 0;
  // errno is kept across fclose so the caller sees the read's own error.
  const int savedErrno = errno;
  fclose(f);
  errno = savedErrno;
  return ok;
}

void setBinaryStdio() {}

bool stderrIsTerminal() { return isatty(2) == 1; }

bool markExecutable(const char* utf8Path) {
  struct stat st;
  if (utf8Path == nullptr || stat(utf8Path, &st) != 0) return false;
  const mode_t readable = st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
  // Shifting the read bits right by two gives the execute bit of the same class: 0644 gains 0111
  // and becomes 0755, and the setuid, setgid and sticky bits are kept.
  return chmod(utf8Path, (st.st_mode & 07777) | (readable >> 2)) == 0;
}

}  // namespace platform
