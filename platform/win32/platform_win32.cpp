// Win32 backend: the real calls behind the platform seam.
#include "platform/platform.h"

#include <windows.h>
#include <wincrypt.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/platform_faults.h"
#include "platform/wide_text.h"

namespace platform {

// When the buffer is too small, n is the size needed including the terminator, and the loop
// retries with that size. For a 300-character value, the first call with 256 returns 301, the
// buffer grows to 302, and the second call returns 300.
bool getEnvironmentVariable(const char* name, std::string& value) {
  value.clear();
  if (name == nullptr || *name == '\0') return false;
  std::vector<char> buf(256);
  for (;;) {
    // Clearing the error first makes a zero return that leaves the error at 0 mean an empty
    // variable, which counts as found with an empty value.
    SetLastError(0);
    DWORD n = GetEnvironmentVariableA(name, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      // An empty variable also returns 0, but leaves the last error clear.
      return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    }
    if (n < buf.size()) {
      value.assign(buf.data(), n);
      return true;
    }
    buf.resize(n + 1);
  }
}

// The same loop as getEnvironmentVariable in wide form: the name goes to UTF-16 and the value
// comes back as UTF-8, so text outside the ANSI code page survives.
bool getEnvironmentVariableUtf8(const char* name, std::string& value) {
  value.clear();
  if (name == nullptr || *name == '\0') return false;
  const std::u16string wideName = utf8ToUtf16(name, std::strlen(name));
  const wchar_t* n = reinterpret_cast<const wchar_t*>(wideName.c_str());
  std::vector<wchar_t> buf(256);
  for (;;) {
    SetLastError(0);
    DWORD got = GetEnvironmentVariableW(n, buf.data(), static_cast<DWORD>(buf.size()));
    if (got == 0) return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    if (got < buf.size()) {
      value = utf16ToUtf8(reinterpret_cast<const uint16_t*>(buf.data()), got);
      return true;
    }
    // Too small: got is the size needed. A value never exceeds 32,767
    // units, so this ends.
    buf.resize(got + 1);
  }
}

// A null value gives "name=" to _putenv and null to SetEnvironmentVariableA, and both remove the
// variable. Only the Win32 call decides the result.
bool setEnvironmentVariable(const char* name, const char* value) {
  if (name == nullptr || *name == '\0') return false;
  // The C runtime keeps its own copy of the environment (getenv); keep both
  // in step so that either view sees the change.
  std::string assignment = std::string(name) + "=" + (value ? value : "");
  _putenv(assignment.c_str());
  return SetEnvironmentVariableA(name, value) != 0;
}

uint32_t tickCount() { return GetTickCount(); }

void sleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

uint32_t lastError() { return GetLastError(); }

void setLastError(uint32_t code) { SetLastError(code); }

// FormatMessageA allocates the text itself; it is freed with LocalFree on every path. An unknown
// code gives an empty string.
std::string systemErrorText(uint32_t code) {
  char* text = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                               FORMAT_MESSAGE_ALLOCATE_BUFFER,
                           nullptr, code, LANG_USER_DEFAULT,
                           reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string result;
  if (n != 0 && text != nullptr) result.assign(text, n);
  if (text != nullptr) LocalFree(text);
  return result;
}

// Tries the four flag sets in order and returns the first context acquired, or 0 when all four
// fail or faults::cryptProviderFails() reports true.
CryptProvider acquireCryptProvider() {
  if (faults::cryptProviderFails()) return 0;
  static const DWORD kFlagSets[] = {
      CRYPT_VERIFYCONTEXT,
      CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET,
      CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET,
      CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET | CRYPT_NEWKEYSET,
  };
  for (DWORD flags : kFlagSets) {
    HCRYPTPROV handle = 0;
    if (CryptAcquireContextA(&handle, nullptr, "Microsoft Base Cryptographic Provider v1.0",
                             PROV_RSA_FULL, flags)) {
      return static_cast<CryptProvider>(handle);
    }
  }
  return 0;
}

// A zero n succeeds without touching the buffer. Larger requests go out in pieces of at most
// 0x10000000 bytes; n = 0x18000000 is filled as 0x10000000 and then 0x08000000.
bool cryptGenRandom(CryptProvider provider, size_t n, void* buffer) {
  if (provider == 0 || (buffer == nullptr && n != 0)) return false;
  unsigned char* p = static_cast<unsigned char*>(buffer);
  while (n > 0) {
    DWORD piece = n > 0x10000000u ? 0x10000000u : static_cast<DWORD>(n);
    if (!CryptGenRandom(static_cast<HCRYPTPROV>(provider), piece, p)) return false;
    p += piece;
    n -= piece;
  }
  return true;
}

void releaseCryptProvider(CryptProvider provider) {
  if (provider != 0) CryptReleaseContext(static_cast<HCRYPTPROV>(provider), 0);
}

void windowsVersion(uint32_t& major, uint32_t& minor, uint32_t& build) {
  // The 148-byte structure: the fields past the service-pack text are not
  // wanted.
  OSVERSIONINFOA info;
  static_assert(sizeof info == 148, "OSVERSIONINFOA is the 148-byte structure");
  // The outputs are zeroed first, so a failed GetVersionExA yields 0.0.0. The override replaces
  // only the major number.
  ZeroMemory(&info, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  major = minor = build = 0;
  if (GetVersionExA(&info)) {
    major = info.dwMajorVersion;
    minor = info.dwMinorVersion;
    build = info.dwBuildNumber;
  }
  const uint32_t forced = faults::windowsMajorVersionOverride();
  if (forced != 0) major = forced;
}

// A nonzero override from faults takes the place of the system ANSI code page.
uint32_t ansiCodePage() {
  uint32_t forced = faults::ansiCodePageOverride();
  return forced != 0 ? forced : static_cast<uint32_t>(GetACP());
}

// CREATE_ALWAYS replaces an existing file, and share mode 0 keeps other openers out while writing.
// Writes go in pieces of at most 10,000,000 bytes, so 25,000,000 is written as 10M, 10M and 5M. A
// short write, or a failed close, makes the result false.
bool writeWholeFileAnsi(const char* path, const void* data, size_t n) {
  if (path == nullptr) return false;
  HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  bool ok = true;
  while (ok && n > 0) {
    DWORD piece = n > 10000000u ? 10000000u : static_cast<DWORD>(n);
    DWORD written = 0;
    ok = WriteFile(h, p, piece, &written, nullptr) && written == piece;
    p += piece;
    n -= piece;
  }
  if (!CloseHandle(h)) ok = false;
  return ok;
}

// Reads 64 KiB at a time until ReadFile reports 0 bytes. ReadFile's error is saved before
// CloseHandle and restored on failure, so the caller sees the read's error rather than the
// close's.
bool readWholeFileAnsi(const char* path, std::string& out) {
  out.clear();
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::vector<char> buf(65536);
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    out.append(buf.data(), got);
  }
  const DWORD error = GetLastError();
  CloseHandle(h);
  if (!ok) SetLastError(error);
  return ok;
}

// Binary mode stops CRLF translation on stdin and stdout; stderr is left as it is.
void setBinaryStdio() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

// GetConsoleMode succeeds only on a console handle, so stderr redirected to a file or pipe gives
// false.
bool stderrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// There is no executable bit to set here, so every path reports success.
bool markExecutable(const char*) { return true; }

}  // namespace platform
