// The self-extractor's process services on Win32 (see
// platform/platform_app.h).
#include <windows.h>

#include <process.h>
#include <sddl.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_app.h"
#include "platform/wide_text.h"

namespace platform {

namespace {

const wchar_t* wide(const uint16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// The current user's SID as SDDL text; empty when the token cannot be read.
std::wstring currentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::wstring();
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size != 0 ? size : 1);
  std::wstring result;
  if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    LPWSTR text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
      result = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return result;
}

}  // namespace

bool shellExecute(const SysText& file, const SysText& parameters, const SysText& directory,
                  ProcessHandle& process) {
  process = 0;
  SHELLEXECUTEINFOW info;
  ZeroMemory(&info, sizeof info);
  info.cbSize = sizeof info;
  // No error box of the shell's own: the caller reports a program that
  // does not start, and an unattended run must not wait for a click.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = nullptr;
  info.lpFile = wide(file.utf16);
  info.lpParameters = wide(parameters.utf16);
  info.lpDirectory = wide(directory.utf16);
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return false;
  process = reinterpret_cast<ProcessHandle>(info.hProcess);
  return true;
}

bool waitForProcess(ProcessHandle process, uint32_t& exitCode) {
  if (process == 0) return false;
  HANDLE h = reinterpret_cast<HANDLE>(process);
  WaitForSingleObject(h, INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(h, &code)) return false;
  exitCode = code;
  return true;
}

void closeProcess(ProcessHandle process) {
  if (process != 0) CloseHandle(reinterpret_cast<HANDLE>(process));
}

bool runCommandInterpreter(const char* arguments, bool wait) {
  std::string comspec;
  if (!getEnvironmentVariable("ComSpec", comspec) || comspec.empty()) return false;
  // The run-time joins the arguments with single spaces into the command
  // line: path /c "arguments".
  const std::string quoted = std::string("\"") + (arguments != nullptr ? arguments : "") + "\"";
  std::fflush(nullptr);
  intptr_t r = _spawnl(wait ? _P_WAIT : _P_NOWAIT, comspec.c_str(), comspec.c_str(), "/c", quoted.c_str(),
                       static_cast<const char*>(nullptr));
  if (r == -1) return false;
  if (!wait) CloseHandle(reinterpret_cast<HANDLE>(r));
  return true;
}

void exitProcessNow(int code) {
  std::fflush(nullptr);
  std::exit(code);
}

CreateDirResult createPrivateDirectory(const SysText& path) {
  const std::wstring sid = currentUserSid();
  if (sid.empty()) return CreateDirResult::kFailed;
  // Protected (no inherited entries); full access for the user, SYSTEM and
  // the Administrators, passed on to everything created inside.
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + sid + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return CreateDirResult::kFailed;
  }
  SECURITY_ATTRIBUTES attributes;
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = descriptor;
  attributes.bInheritHandle = FALSE;
  BOOL ok = CreateDirectoryW(wide(path.utf16), &attributes);
  DWORD error = GetLastError();
  LocalFree(descriptor);
  if (ok) return CreateDirResult::kCreated;
  SetLastError(error);
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? CreateDirResult::kExists
                                                                      : CreateDirResult::kFailed;
}

std::string programCommandLine(int, char**) {
  return argumentsAfterProgramName(reinterpret_cast<const uint16_t*>(GetCommandLineW()));
}

std::FILE* openLogFile(const SysText& path, bool append) {
  return _wfopen(wide(path.utf16), append ? L"ab" : L"wb");
}

}  // namespace platform
