// Win32 backend of the file-system seam: the calls themselves.
#include <windows.h>

#include <string>

#include "platform/platform_fs.h"

namespace platform {

static_assert(kGenericRead == GENERIC_READ && kGenericWrite == GENERIC_WRITE, "access");
static_assert(kFileShareRead == FILE_SHARE_READ && kFileShareWrite == FILE_SHARE_WRITE &&
                  kFileShareDelete == FILE_SHARE_DELETE,
              "share modes");
static_assert(kCreateAlways == CREATE_ALWAYS && kOpenExisting == OPEN_EXISTING &&
                  kOpenAlways == OPEN_ALWAYS,
              "dispositions");
static_assert(kAttributeReadOnly == FILE_ATTRIBUTE_READONLY &&
                  kAttributeHidden == FILE_ATTRIBUTE_HIDDEN &&
                  kAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY &&
                  kAttributeArchive == FILE_ATTRIBUTE_ARCHIVE &&
                  kAttributeNormal == FILE_ATTRIBUTE_NORMAL &&
                  kInvalidFileAttributes == INVALID_FILE_ATTRIBUTES,
              "attributes");
static_assert(kFlagBackupSemantics == FILE_FLAG_BACKUP_SEMANTICS, "flags");

ErrorKind errorKind(uint32_t code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND: return ErrorKind::kFileNotFound;
    case ERROR_PATH_NOT_FOUND: return ErrorKind::kPathNotFound;
    case ERROR_ACCESS_DENIED: return ErrorKind::kAccessDenied;
    case ERROR_INVALID_HANDLE: return ErrorKind::kInvalidHandle;
    case ERROR_NOT_READY: return ErrorKind::kNotReady;
    case ERROR_SHARING_VIOLATION: return ErrorKind::kSharingViolation;
    case ERROR_HANDLE_EOF: return ErrorKind::kHandleEof;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ErrorKind::kDiskFull;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return ErrorKind::kInvalidName;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return ErrorKind::kAlreadyExists;
    default: return ErrorKind::kOther;
  }
}

uint32_t errorCode(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kFileNotFound: return ERROR_FILE_NOT_FOUND;
    case ErrorKind::kPathNotFound: return ERROR_PATH_NOT_FOUND;
    case ErrorKind::kAccessDenied: return ERROR_ACCESS_DENIED;
    case ErrorKind::kInvalidHandle: return ERROR_INVALID_HANDLE;
    case ErrorKind::kNotReady: return ERROR_NOT_READY;
    case ErrorKind::kSharingViolation: return ERROR_SHARING_VIOLATION;
    case ErrorKind::kHandleEof: return ERROR_HANDLE_EOF;
    case ErrorKind::kDiskFull: return ERROR_DISK_FULL;
    case ErrorKind::kInvalidName: return ERROR_INVALID_NAME;
    case ErrorKind::kAlreadyExists: return ERROR_ALREADY_EXISTS;
    case ErrorKind::kOther: break;
  }
  return 0;
}

namespace {

constexpr DWORD kMaxLocation = 2048;  // characters of a location result
constexpr DWORD kMaxModulePath = 1024;

const wchar_t* wide(const uint16_t* p) { return reinterpret_cast<const wchar_t*>(p); }

HANDLE native(FileHandle h) { return reinterpret_cast<HANDLE>(h); }

void setWide(const wchar_t* text, DWORD n, WideText& out) {
  out.assign(reinterpret_cast<const uint16_t*>(text), reinterpret_cast<const uint16_t*>(text) + n);
  out.push_back(0);
}

// A location call's result: n characters, 0 for failure, n >= the buffer
// when the buffer was too small.
bool fits(DWORD n, DWORD capacity) {
  if (n == 0) return false;
  if (n >= capacity) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  return true;
}

uint64_t fromFileTime(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

FILETIME toFileTime(uint64_t v) {
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(v);
  t.dwHighDateTime = static_cast<DWORD>(v >> 32);
  return t;
}

class Win32FileSystem : public FileSystem {
 public:
  FileHandle createFileA(const char* path, const OpenRequest& r) override {
    HANDLE h = CreateFileA(path, r.access, r.share, nullptr, r.disposition, r.flags, nullptr);
    return reinterpret_cast<FileHandle>(h);
  }

  FileHandle createFileW(const uint16_t* path, const OpenRequest& r) override {
    HANDLE h = CreateFileW(wide(path), r.access, r.share, nullptr, r.disposition, r.flags, nullptr);
    return reinterpret_cast<FileHandle>(h);
  }

  bool closeFile(FileHandle h) override {
    if (h == kInvalidFileHandle) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    return CloseHandle(native(h)) != 0;
  }

  bool readFile(FileHandle h, void* buffer, uint32_t n, uint32_t& got) override {
    DWORD done = 0;
    BOOL ok = ReadFile(native(h), buffer, n, &done, nullptr);
    got = done;
    return ok != 0;
  }

  bool writeFile(FileHandle h, const void* data, uint32_t n, uint32_t& written) override {
    DWORD done = 0;
    BOOL ok = WriteFile(native(h), data, n, &done, nullptr);
    written = done;
    return ok != 0;
  }

  bool setFilePointer(FileHandle h, int64_t distance, SeekOrigin origin,
                      int64_t& newPosition) override {
    static const DWORD kMethods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    LARGE_INTEGER d;
    LARGE_INTEGER result;
    d.QuadPart = distance;
    newPosition = -1;
    if (!SetFilePointerEx(native(h), d, &result, kMethods[static_cast<int>(origin)])) return false;
    newPosition = result.QuadPart;
    return true;
  }

  bool getFileSize(FileHandle h, uint64_t& size) override {
    LARGE_INTEGER s;
    size = 0;
    if (!GetFileSizeEx(native(h), &s)) return false;
    size = static_cast<uint64_t>(s.QuadPart);
    return true;
  }

  bool getFileTime(FileHandle h, uint64_t& created, uint64_t& accessed,
                   uint64_t& written) override {
    FILETIME c, a, w;
    created = accessed = written = 0;
    if (!GetFileTime(native(h), &c, &a, &w)) return false;
    created = fromFileTime(c);
    accessed = fromFileTime(a);
    written = fromFileTime(w);
    return true;
  }

  bool setFileTime(FileHandle h, const uint64_t* created, const uint64_t* accessed,
                   const uint64_t* written) override {
    FILETIME c, a, w;
    if (created != nullptr) c = toFileTime(*created);
    if (accessed != nullptr) a = toFileTime(*accessed);
    if (written != nullptr) w = toFileTime(*written);
    return SetFileTime(native(h), created ? &c : nullptr, accessed ? &a : nullptr,
                       written ? &w : nullptr) != 0;
  }

  bool getFileAttributesA(const char* path, uint32_t& attributes) override {
    attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES;
  }

  bool getFileAttributesW(const uint16_t* path, uint32_t& attributes) override {
    attributes = GetFileAttributesW(wide(path));
    return attributes != INVALID_FILE_ATTRIBUTES;
  }

  bool setFileAttributesA(const char* path, uint32_t attributes) override {
    return SetFileAttributesA(path, attributes) != 0;
  }

  bool setFileAttributesW(const uint16_t* path, uint32_t attributes) override {
    return SetFileAttributesW(wide(path), attributes) != 0;
  }

  bool createDirectoryA(const char* path) override {
    return CreateDirectoryA(path, nullptr) != 0;
  }

  bool createDirectoryW(const uint16_t* path) override {
    return CreateDirectoryW(wide(path), nullptr) != 0;
  }

  bool removeDirectoryW(const uint16_t* path) override {
    return RemoveDirectoryW(wide(path)) != 0;
  }

  bool deleteFileA(const char* path) override { return DeleteFileA(path) != 0; }

  bool deleteFileW(const uint16_t* path) override { return DeleteFileW(wide(path)) != 0; }

  bool setCurrentDirectoryA(const char* path) override {
    return SetCurrentDirectoryA(path) != 0;
  }

  bool setCurrentDirectoryW(const uint16_t* path) override {
    return SetCurrentDirectoryW(wide(path)) != 0;
  }

  bool getCurrentDirectoryA(std::string& out) override {
    char buf[kMaxLocation];
    out.clear();
    DWORD n = GetCurrentDirectoryA(kMaxLocation, buf);
    if (!fits(n, kMaxLocation)) return false;
    out.assign(buf, n);
    return true;
  }

  bool getCurrentDirectoryW(WideText& out) override {
    wchar_t buf[kMaxLocation];
    out.assign(1, 0);
    DWORD n = GetCurrentDirectoryW(kMaxLocation, buf);
    if (!fits(n, kMaxLocation)) return false;
    setWide(buf, n, out);
    return true;
  }

  bool getFullPathNameA(const char* path, std::string& full, std::string& filePart) override {
    char buf[kMaxLocation];
    char* part = nullptr;
    full.clear();
    filePart.clear();
    DWORD n = GetFullPathNameA(path, kMaxLocation, buf, &part);
    if (!fits(n, kMaxLocation)) return false;
    full.assign(buf, n);
    if (part != nullptr) filePart = part;
    return true;
  }

  bool getFullPathNameW(const uint16_t* path, WideText& full, WideText& filePart) override {
    wchar_t buf[kMaxLocation];
    wchar_t* part = nullptr;
    full.assign(1, 0);
    filePart.assign(1, 0);
    DWORD n = GetFullPathNameW(wide(path), kMaxLocation, buf, &part);
    if (!fits(n, kMaxLocation)) return false;
    setWide(buf, n, full);
    if (part != nullptr) setWide(part, static_cast<DWORD>(buf + n - part), filePart);
    return true;
  }

  bool getTempPathA(std::string& out) override {
    char buf[kMaxLocation];
    out.clear();
    DWORD n = GetTempPathA(kMaxLocation, buf);
    if (!fits(n, kMaxLocation)) return false;
    out.assign(buf, n);
    return true;
  }

  bool getTempPathW(WideText& out) override {
    wchar_t buf[kMaxLocation];
    out.assign(1, 0);
    DWORD n = GetTempPathW(kMaxLocation, buf);
    if (!fits(n, kMaxLocation)) return false;
    setWide(buf, n, out);
    return true;
  }

  bool getModuleFileNameA(std::string& out) override {
    char buf[kMaxModulePath];
    out.clear();
    DWORD n = GetModuleFileNameA(nullptr, buf, kMaxModulePath);
    if (!fits(n, kMaxModulePath)) return false;
    out.assign(buf, n);
    return true;
  }

  bool listDirectoryW(const uint16_t* path, std::vector<DirectoryEntry>& out) override {
    out.clear();
    std::wstring pattern(wide(path));
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return false;
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      DirectoryEntry entry;
      setWide(found.cFileName, static_cast<DWORD>(name.size()), entry.name);
      entry.attributes = found.dwFileAttributes;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        entry.kind = DirectoryEntry::kOther;
      } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        entry.kind = DirectoryEntry::kDirectory;
      } else {
        entry.kind = DirectoryEntry::kFile;
        entry.size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
      }
      entry.written = fromFileTime(found.ftLastWriteTime);
      out.push_back(std::move(entry));
    } while (FindNextFileW(h, &found));
    const DWORD error = GetLastError();
    FindClose(h);
    SetLastError(error);
    return error == ERROR_NO_MORE_FILES;
  }

  bool getModuleFileNameW(WideText& out) override {
    wchar_t buf[kMaxModulePath];
    out.assign(1, 0);
    DWORD n = GetModuleFileNameW(nullptr, buf, kMaxModulePath);
    if (!fits(n, kMaxModulePath)) return false;
    setWide(buf, n, out);
    return true;
  }
};

}  // namespace

uint64_t localFileTimeFromUtc(uint64_t utc) {
  FILETIME in = toFileTime(utc), out;
  return FileTimeToLocalFileTime(&in, &out) ? fromFileTime(out) : utc;
}

uint64_t utcFileTimeFromLocal(uint64_t local) {
  FILETIME in = toFileTime(local), out;
  return LocalFileTimeToFileTime(&in, &out) ? fromFileTime(out) : local;
}

bool windowsFileNames() { return true; }

FileSystem& systemFileSystem() {
  static Win32FileSystem fs;
  return fs;
}

}  // namespace platform
