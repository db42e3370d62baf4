// The Win32 entry point of a program built on applicationMain (GUI
// subsystem, no console).
#include <windows.h>

#include <string>

#include "platform/platform_app.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Before anything else can load a library: DLLs come from System32 only,
  // never from the folder the program was started in (or downloaded to).
  // Looked up rather than imported: systems without the call still start.
  using SetDirs = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  SetDirs setDirs =
      kernel != nullptr ? reinterpret_cast<SetDirs>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
                        : nullptr;
  if (setDirs != nullptr) setDirs(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
  // The wide command line, not WinMain's narrow one: that one has already
  // lost what the ANSI code page cannot show.
  const std::string commandLine = platform::programCommandLine(0, nullptr);
  return applicationMain(commandLine.c_str());
}
