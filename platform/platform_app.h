// The process services of the self-extractor: starting the setup program
// and waiting for it, the command interpreter, leaving at once, the private
// temporary directory, and the program's command line.
//
// Like platform.h this seam speaks in plain C++ types. Paths and texts that
// reach the system's wide calls travel as SysText, the same text in UTF-8
// and in UTF-16 (the caller's XString has both forms); each backend takes
// the form its system wants. A path may use "\" or "/" as separators.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

struct SysText {
  const char* utf8;       // never null
  const uint16_t* utf16;  // never null, NUL-terminated
};

// A started process; 0 is none.
using ProcessHandle = uintptr_t;

// Starts the program file with parameters (Windows command-line text, may
// be empty) in directory, shown normally, and keeps its process handle.
// Win32: ShellExecuteExW, default verb, SEE_MASK_NOCLOSEPROCESS, and no error box of the
// shell's own (SEE_MASK_FLAG_NO_UI: the caller reports the failure). POSIX:
// the file is made executable for its owner (payloads carry no modes), then
// fork/exec with the parameters split as a Windows program splits its
// command line; an exec that fails counts as not started. False when
// nothing was started; a started process without a handle gives 0.
bool shellExecute(const SysText& file, const SysText& parameters, const SysText& directory,
                  ProcessHandle& process);

// Waits without a time limit for the process to end. True, with its exit
// code, when the code can be read. The handle stays open.
bool waitForProcess(ProcessHandle process, uint32_t& exitCode);

// Lets go of the handle (the process runs on if it has not ended).
void closeProcess(ProcessHandle process);

// Runs arguments (the system's narrow text) through the command
// interpreter in the current directory. Win32: the program named by
// "ComSpec" through the run-time spawn call, its command line the
// program's path, "/c" and the arguments in double quotes; false when
// "ComSpec" is not set. POSIX: /bin/sh -c arguments. With wait, returns
// when the command has ended (its exit code is not used). True when it
// started.
bool runCommandInterpreter(const char* arguments, bool wait);

// Ends the process with code after flushing the run-time streams; nothing
// else runs.
[[noreturn]] void exitProcessNow(int code);

enum class CreateDirResult { kCreated, kExists, kFailed };

// Creates one directory that only this user may use: POSIX mode 0700;
// Win32 an access list that admits only the current user, SYSTEM and the
// Administrators. An existing directory or file at path is not touched
// and gives kExists; lastError() tells why on kFailed.
CreateDirResult createPrivateDirectory(const SysText& path);

// The program's command line without its own name, as UTF-8. Win32: the
// wide command line (GetCommandLineW) past the program's name, as
// argumentsAfterProgramName (wide_text.h) gives it, so that names outside
// the ANSI code page arrive whole (argc and argv are not used). POSIX:
// rebuilt from the bytes of argv[1..], taken as UTF-8, as Windows would
// hand it over: arguments joined by single spaces; one holding a space, a
// tab or a double quote (or empty) enclosed in double quotes with each
// inner double quote preceded by a backslash.
std::string programCommandLine(int argc, char** argv);

// Opens a plain file for the program's log: created or emptied, or with
// append opened for appending (created when missing). Win32 opens the
// UTF-16 form, POSIX the UTF-8 one. Null when it cannot be opened; the
// caller closes it with fclose.
std::FILE* openLogFile(const SysText& path, bool append);

}  // namespace platform

// The program's own entry, which the entry file of the backend
// (platform/<backend>/app_entry_*.cpp, compiled into the program rather
// than into this library) calls with the command line above (UTF-8). Its
// result is the process exit code.
int applicationMain(const char* commandLine);
