// The file-system part of the platform seam.
//
// The calls mirror the Win32 ones the file layer (fs/) is built on: opening
// with an access, share mode, disposition and flags, reading and writing in
// one system call each, positions, sizes, file times, attributes,
// directories, deletion, the current directory and the system's locations.
// Most come in a narrow form (the path in the system's ANSI code page) and
// a wide form (UTF-16), because the file layer chooses between them.
//
// Every call goes through the installed FileSystem. The default is the
// system's own (platform/win32/ or platform/posix/); tests install a
// wrapper (platform/fault_file_system.h) that makes chosen calls fail the
// way a full disk, a refused access or a file held by another process
// would, and counts what reaches the system.
//
// Failures return false (or kInvalidFileHandle) and leave the reason in
// lastError(), in the backend's numbering; errorKind() tells the file layer
// which of the cases it treats specially a code stands for.
//
// The POSIX stand-in follows the Win32 semantics as far as they matter to
// the layers above: "\" and "/" both separate components and reach the
// system as "/"; the long-path prefixes "\\?\" and "\\?\UNC\" are taken
// off again (the second leaves "//"); the narrow and the wide calls reach
// the same system call (the wide path converted to UTF-8); read-only is the
// owner's write bit, and such a file can neither be opened for writing nor
// deleted, whoever asks; share modes are ignored, so there are no sharing
// violations; the hidden attribute is accepted and not kept; a missing
// directory above the name is "path not found" (ENOTDIR), a missing name
// "file not found" (ENOENT), as Windows tells them apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// An open system file handle (a HANDLE, or a file descriptor), or
// kInvalidFileHandle.
using FileHandle = intptr_t;
constexpr FileHandle kInvalidFileHandle = -1;

// UTF-16 text for the wide calls; results always end with one 0 unit.
using WideText = std::vector<uint16_t>;

// ---- Open requests, in Windows numbering --------------------------------

constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;

constexpr uint32_t kFileShareRead = 0x1u;
constexpr uint32_t kFileShareWrite = 0x2u;
constexpr uint32_t kFileShareDelete = 0x4u;

constexpr uint32_t kCreateAlways = 2;  // create, or truncate what exists
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kOpenAlways = 4;    // open, or create when missing

// File attributes (also the attribute part of an open's flags).
constexpr uint32_t kAttributeReadOnly = 0x1u;
constexpr uint32_t kAttributeHidden = 0x2u;
constexpr uint32_t kAttributeDirectory = 0x10u;
constexpr uint32_t kAttributeArchive = 0x20u;
constexpr uint32_t kAttributeNormal = 0x80u;
constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;

// Opens directories as well as files (needed to set a directory's times).
constexpr uint32_t kFlagBackupSemantics = 0x02000000u;

struct OpenRequest {
  uint32_t access = 0;       // kGenericRead | kGenericWrite
  uint32_t share = 0;        // kFileShare* bits
  uint32_t disposition = kOpenExisting;
  uint32_t flags = kAttributeNormal;  // attributes | kFlagBackupSemantics
};

enum class SeekOrigin { kBegin = 0, kCurrent = 1, kEnd = 2 };

// ---- Error codes ---------------------------------------------------------

// The system errors the file layer tells apart.
enum class ErrorKind {
  kOther,
  kFileNotFound,      // ERROR_FILE_NOT_FOUND (2)      / ENOENT
  kPathNotFound,      // ERROR_PATH_NOT_FOUND (3)      / ENOTDIR
  kAccessDenied,      // ERROR_ACCESS_DENIED (5)       / EACCES, EPERM, EISDIR
  kInvalidHandle,     // ERROR_INVALID_HANDLE (6)      / EBADF
  kNotReady,          // ERROR_NOT_READY (21)          / ENOMEDIUM
  kSharingViolation,  // ERROR_SHARING_VIOLATION (32)  / ETXTBSY
  kHandleEof,         // ERROR_HANDLE_EOF (38)         / ENODATA
  kDiskFull,          // ERROR_DISK_FULL (112)         / ENOSPC
  kInvalidName,       // ERROR_INVALID_NAME (123) and the names too long / ENAMETOOLONG, EILSEQ
  kAlreadyExists,     // ERROR_ALREADY_EXISTS (183)    / EEXIST
};

ErrorKind errorKind(uint32_t code);
// The backend's code for a kind (the first one listed above); 0 for kOther.
uint32_t errorCode(ErrorKind kind);

// ---- The file system -----------------------------------------------------

// FILETIME values: 100-ns units since 1601-01-01 UTC.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

// One name in a directory, as a directory listing gives it.
struct DirectoryEntry {
  enum Kind { kFile, kDirectory, kOther };  // kOther: links, devices, ...
  WideText name;        // the last component, with its terminating 0
  Kind kind = kOther;
  uint64_t size = 0;    // files only
  uint64_t written = 0; // last write, FILETIME (UTC)
  uint32_t attributes = 0;
  // False when the system's name is no valid text (on POSIX: bytes that
  // are not UTF-8), so that `name` only approximates it and cannot open it.
  bool nameExact = true;
};

class FileSystem {
 public:
  FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;
  virtual ~FileSystem();

  // ---- Handles ----
  virtual FileHandle createFileA(const char* path, const OpenRequest& request) = 0;
  virtual FileHandle createFileW(const uint16_t* path, const OpenRequest& request) = 0;
  virtual bool closeFile(FileHandle h) = 0;
  // One system read of up to n bytes; got == 0 with true at the end of the
  // file. A regular file gives fewer than n bytes only at its end.
  virtual bool readFile(FileHandle h, void* buffer, uint32_t n, uint32_t& got) = 0;
  // One system write; on success written == n unless the system came up
  // short.
  virtual bool writeFile(FileHandle h, const void* data, uint32_t n, uint32_t& written) = 0;
  virtual bool setFilePointer(FileHandle h, int64_t distance, SeekOrigin origin,
                              int64_t& newPosition) = 0;
  virtual bool getFileSize(FileHandle h, uint64_t& size) = 0;
  virtual bool getFileTime(FileHandle h, uint64_t& created, uint64_t& accessed,
                           uint64_t& written) = 0;
  // A null time is left unchanged. The POSIX stand-in cannot set the
  // creation time and ignores it.
  virtual bool setFileTime(FileHandle h, const uint64_t* created, const uint64_t* accessed,
                           const uint64_t* written) = 0;

  // ---- Names ----
  virtual bool getFileAttributesA(const char* path, uint32_t& attributes) = 0;
  virtual bool getFileAttributesW(const uint16_t* path, uint32_t& attributes) = 0;
  virtual bool setFileAttributesA(const char* path, uint32_t attributes) = 0;
  virtual bool setFileAttributesW(const uint16_t* path, uint32_t attributes) = 0;
  virtual bool createDirectoryA(const char* path) = 0;
  virtual bool createDirectoryW(const uint16_t* path) = 0;
  virtual bool removeDirectoryW(const uint16_t* path) = 0;
  virtual bool deleteFileA(const char* path) = 0;
  virtual bool deleteFileW(const uint16_t* path) = 0;

  // ---- Process-wide locations ----
  virtual bool setCurrentDirectoryA(const char* path) = 0;
  virtual bool setCurrentDirectoryW(const uint16_t* path) = 0;
  // Results of up to 2,048 characters (the module path: 1,024); a longer
  // one fails.
  virtual bool getCurrentDirectoryA(std::string& out) = 0;
  virtual bool getCurrentDirectoryW(WideText& out) = 0;
  // The full path of path (relative to the current directory, "." and ".."
  // resolved by the text alone) and its last component, empty when the
  // full path ends in a separator. The POSIX stand-in keeps a leading
  // double separator, which names a server.
  virtual bool getFullPathNameA(const char* path, std::string& full, std::string& filePart) = 0;
  virtual bool getFullPathNameW(const uint16_t* path, WideText& full, WideText& filePart) = 0;
  // The temporary directory, ending in a separator.
  virtual bool getTempPathA(std::string& out) = 0;
  virtual bool getTempPathW(WideText& out) = 0;
  // The full path of the running program.
  virtual bool getModuleFileNameA(std::string& out) = 0;
  virtual bool getModuleFileNameW(WideText& out) = 0;

  // ---- Directory listings ----
  // Every name in the directory but "." and "..", in the system's order.
  // Symbolic links (reparse points on Windows) are kOther and not
  // followed.
  virtual bool listDirectoryW(const uint16_t* path, std::vector<DirectoryEntry>& out) = 0;
};

// FILETIME values between UTC and the local time of this machine, as
// FileTimeToLocalFileTime and LocalFileTimeToFileTime convert them (the
// offset in force now, not at that time).
uint64_t localFileTimeFromUtc(uint64_t utc);
uint64_t utcFileTimeFromLocal(uint64_t local);

// True where names follow Windows' rules: the file calls drop trailing dots
// and spaces from a name, and CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9
// (with any extension) name devices in every folder. The POSIX stand-in
// creates such names as they are.
bool windowsFileNames();

// The system's own file system.
FileSystem& systemFileSystem();

// The installed file system: the system's unless a test installed another.
FileSystem& fileSystem();

// Installs fs for every later call (null: the system's again) and returns
// the one installed before. Not thread-safe: tests install before they
// start threads.
FileSystem* installFileSystem(FileSystem* fs);

}  // namespace platform
