/*
 * Opens, positions, reads, writes and times one system file handle through the installed platform
 * file system. Each named open mode builds an OpenMode and hands it to the private open(). open()
 * normalises and silently repairs the path, picks the narrow or wide call and the path form
 * through the path policy, and retries sharing violations. General modes also clear a read-only
 * attribute and try once more. Failures are logged and classified into ErrorClass, and the other
 * operations each pass handle_ to one platform call. Moving or takeFrom leaves the source invalid,
 * so only one owner closes the system handle.
 */
#include "fs/tavlin_handle.h"

#include <string>
#include <utility>

#include "core/string_buffer.h"
#include "fs/file_sys.h"
#include "fs/path_policy.h"
#include "fs/path_text.h"
#include "platform/platform.h"

namespace {

using platform::ErrorKind;

platform::FileSystem& sys() { return platform::fileSystem(); }

// Three retries follow the first attempt, 50 ms apart, so one open makes at most four calls and
// waits at most 150 ms.
constexpr int kSharingRetries = 3;
constexpr uint32_t kSharingRetryDelayMs = 50;
constexpr uint32_t kShareReadWrite = platform::kFileShareRead | platform::kFileShareWrite;

// The system's message for code, with leading and trailing whitespace trimmed.
std::string trimmedErrorText(uint32_t code) {
  StringBuffer text;
  text.appendWindowsError(code);
  text.trim();
  return text.getString();
}

// Only access-denied and path-not-found get their own classes. Every other kind, including a
// missing file and a sharing violation, becomes kOtherError.
int errorClassOf(uint32_t code) {
  switch (platform::errorKind(code)) {
    case ErrorKind::kAccessDenied: return TavlinHandle::kAccessDenied;
    case ErrorKind::kPathNotFound: return TavlinHandle::kPathNotFound;
    default: return TavlinHandle::kOtherError;
  }
}

}  // namespace

// The parameters of one named open mode.
struct TavlinHandle::OpenMode {
  // The access, sharing, disposition and flags handed to the system open call.
  platform::OpenRequest request;
  // The general opener: its wide call always gets the long-path form, and a
  // read-only file is made writable once and retried. The two backup-style
  // modes give the long-path form only to paths of 260 characters or more
  // and do not retry.
  bool general;
  // With append set, a successful open ends with the position at the end of the file.
  bool append;
  // When set, a failed open also logs the system error code in hex as "WindowsError". Only
  // openDirectoryForRead sets it.
  bool logWindowsErrorCode;
};

namespace {

// The general opener's request, from its parameters.
platform::OpenRequest generalRequest(bool forRead, bool forWrite, bool exclusive, bool hidden) {
  // Example: openForReadWrite with exclusive false gives read and write access, kOpenAlways and
  // read-write sharing; with exclusive true, sharing drops to 0. Without read access the file is
  // created or truncated with kCreateAlways and is never shared, whatever exclusive says.
  platform::OpenRequest r;
  r.access = (forRead ? platform::kGenericRead : 0) | (forWrite ? platform::kGenericWrite : 0);
  if (forRead) {
    r.disposition = forWrite ? platform::kOpenAlways : platform::kOpenExisting;
  } else {
    r.disposition = platform::kCreateAlways;
  }
  r.share = (!exclusive && forRead) ? kShareReadWrite : 0;
  r.flags = hidden ? platform::kAttributeHidden : platform::kAttributeNormal;
  return r;
}

// One open call with its sharing-violation retries. The narrow call widens
// a share mode of reading alone to reading and writing for the retries.
platform::FileHandle openWithRetries(bool narrow, const XString& path, platform::OpenRequest r) {
  // XString's readers cache forms and are not called on the const argument, so a copy is read
  // instead.
  XString p(path);
  // attempt counts the retries already made. A sharing violation sleeps and tries again until
  // attempt reaches kSharingRetries, so the fourth failure is the one returned.
  for (int attempt = 0;; ++attempt) {
    const platform::FileHandle h =
        narrow ? sys().createFileA(p.getAnsi(), r) : sys().createFileW(p.getUtf16(), r);
    if (h != platform::kInvalidFileHandle) return h;
    const uint32_t code = platform::lastError();
    if (platform::errorKind(code) != ErrorKind::kSharingViolation || attempt == kSharingRetries) {
      // Leaves this open's failing code as the last error, which the caller reads right after this
      // returns.
      platform::setLastError(code);
      return h;
    }
    platform::sleepMs(kSharingRetryDelayMs);
    // Only the narrow call widens, and only a share of reading alone. r is a copy, so the caller's
    // request is unchanged.
    if (narrow && r.share == platform::kFileShareRead) r.share = kShareReadWrite;
  }
}

}  // namespace

TavlinHandle::~TavlinHandle() { close(); }

// The moved-from handle is made invalid, so only one owner closes the system handle.
TavlinHandle::TavlinHandle(TavlinHandle&& other) noexcept : handle_(other.handle_) {
  other.handle_ = platform::kInvalidFileHandle;
}

TavlinHandle& TavlinHandle::operator=(TavlinHandle&& other) noexcept {
  // takeFrom closes this handle's own file before adopting other's.
  if (this != &other) takeFrom(other);
  return *this;
}

// Closing an already closed handle does nothing, so the destructor may follow an explicit close().
void TavlinHandle::close() {
  if (!isOpen()) return;
  sys().closeFile(handle_);
  handle_ = platform::kInvalidFileHandle;
}

void TavlinHandle::takeFrom(TavlinHandle& other) {
  if (this == &other) return;
  close();
  handle_ = other.handle_;
  other.handle_ = platform::kInvalidFileHandle;
}

// ---- The general opener ---------------------------------------------------

bool TavlinHandle::open(const XString& path, const OpenMode& mode, int& errorClass,
                        LogBase& log) {
  // Any handle already held is closed first. errorClass starts at kOpened, so a success leaves it
  // there.
  close();
  errorClass = kOpened;
  XString p;
  fsys::normalize(path, p);
  LogNull quiet;
  // Repair explanations go to quiet, not to the caller's log.
  fsys::repairFileName(p, quiet);
  // A path that is empty after normalising fails without any system call and adds no log line.
  if (p.getLength() == 0) {
    errorClass = kOtherError;
    return false;
  }

  // Example: a 40-character path that does not fit the ANSI code page goes wide. openForRead then
  // sends its long-path form, while openDirectoryForRead sends the path as it stands.
  const bool narrow = fsys::useNarrowCall(p);
  XString callPath;
  if (narrow || (!mode.general && p.getLength() < fsys::kMaxNarrowPath)) {
    callPath.copyFrom(p);
  } else {
    fsys::toLongPathForm(p, callPath);
  }

  handle_ = openWithRetries(narrow, callPath, mode.request);
  // The code is taken right after the open, so the log lines and the classification below describe
  // that call's failure.
  uint32_t code = platform::lastError();
  if (!isOpen()) {
    // Only the narrow branch logs the current directory, against which a relative narrow path is
    // resolved by the system.
    if (narrow) {
      XString cwd;
      fsys::getCurrentDirectory(cwd);
      log.addError("Failed to open file (2)");
      log.addData("filename", p.getUtf8());
      log.addData("currentWorkingDirectory", cwd.getUtf8());
    } else {
      log.addError("Failed to open file (3)");
      log.addData("utf8Filename", p.getUtf8());
    }
    log.addData("osErrorInfo", trimmedErrorText(code).c_str());
  }

  if (!isOpen() && mode.general) {
    // A read-only file is made writable once and opened again.
    uint32_t attributes = 0;
    uint32_t osError = 0;
    if (fsys::getAttributes(p, attributes, osError, quiet) &&
        (attributes & platform::kAttributeReadOnly) != 0) {
      uint32_t cleared = attributes & ~platform::kAttributeReadOnly;
      // When read-only was the only attribute, clearing it leaves 0, so kAttributeNormal is set
      // instead.
      if (cleared == 0) cleared = platform::kAttributeNormal;
      if (fsys::setAttributes(p, cleared)) {
        platform::OpenRequest r = mode.request;
        // Any sharing the mode asked for becomes reading and writing; an exclusive request stays
        // exclusive.
        r.share = r.share != 0 ? kShareReadWrite : 0;
        XString again(callPath);
        handle_ = narrow ? sys().createFileA(again.getAnsi(), r)
                         : sys().createFileW(again.getUtf16(), r);
        // A failed retry replaces the first error as the one classified. If the attribute could
        // not be changed, the first open's code stands.
        if (!isOpen()) code = platform::lastError();
      }
    }
  }

  if (!isOpen()) {
    // The classification, the "Filename" line and, for logWindowsErrorCode modes, the hex code all
    // come from the last failure's code.
    errorClass = errorClassOf(code);
    log.addData("Filename", p.getUtf8());
    if (mode.logWindowsErrorCode) log.addDataHex("WindowsError", code);
    return false;
  }
  // A failed seek to the end is logged, but the open still reports success.
  if (mode.append) seekToEnd(log);
  return true;
}

bool TavlinHandle::openForWrite(const XString& path, int& errorClass, LogBase& log) {
  // The aggregate order is request, general, append, logWindowsErrorCode. Every named general mode
  // opens without append and without the hex error line.
  const OpenMode mode{generalRequest(false, true, true, false), true, false, false};
  return open(path, mode, errorClass, log);
}

bool TavlinHandle::openForWriteHidden(const XString& path, int& errorClass, LogBase& log) {
  const OpenMode mode{generalRequest(false, true, true, true), true, false, false};
  return open(path, mode, errorClass, log);
}

bool TavlinHandle::openForRead(const XString& path, int& errorClass, LogBase& log) {
  const OpenMode mode{generalRequest(true, false, false, false), true, false, false};
  return open(path, mode, errorClass, log);
}

bool TavlinHandle::openForReadWrite(const XString& path, bool exclusive, int& errorClass,
                                    LogBase& log) {
  const OpenMode mode{generalRequest(true, true, exclusive, false), true, false, false};
  return open(path, mode, errorClass, log);
}

bool TavlinHandle::openDirectoryForRead(const XString& path, int& errorClass, LogBase& log) {
  platform::OpenRequest r;
  r.access = platform::kGenericRead;
  r.share = platform::kFileShareRead;
  r.disposition = platform::kOpenExisting;
  r.flags = platform::kFlagBackupSemantics;
  // Backup semantics let this mode open a directory. The last field makes its failures also log
  // the hex error code.
  return open(path, OpenMode{r, false, false, true}, errorClass, log);
}

bool TavlinHandle::openForReadWriteBackup(const XString& path, int& errorClass, LogBase& log) {
  platform::OpenRequest r;
  r.access = platform::kGenericRead | platform::kGenericWrite;
  r.share = platform::kFileShareDelete | platform::kFileShareRead;
  r.disposition = platform::kOpenExisting;
  r.flags = platform::kFlagBackupSemantics;
  return open(path, OpenMode{r, false, false, false}, errorClass, log);
}

// ---- Positions and sizes ----------------------------------------------------

bool TavlinHandle::seek(int64_t distance, int origin, const char* failure, bool logPosition,
                        LogBase& log) {
  int64_t position = 0;
  // The new position the system reports is discarded; only success is returned.
  if (sys().setFilePointer(handle_, distance, static_cast<platform::SeekOrigin>(origin), position)) {
    return true;
  }
  const uint32_t code = platform::lastError();
  log.addError(failure);
  log.addWindowsError(code);
  // For a relative move, the value logged as "position" is the offset that was asked for.
  if (logPosition) log.addDataInt64("position", distance);
  return false;
}

bool TavlinHandle::seekToEnd(LogBase& log) {
  return seek(0, static_cast<int>(platform::SeekOrigin::kEnd), "Failed to SetFilePointer to end of file.",
              false, log);
}

int64_t TavlinHandle::tell(LogBase& log) {
  int64_t position = 0;
  // Moving by 0 from the current position makes the system report where the position already is.
  if (sys().setFilePointer(handle_, 0, platform::SeekOrigin::kCurrent, position)) return position;
  const uint32_t code = platform::lastError();
  log.addError("Failed to get file position (2)");
  log.addWindowsError(code);
  return -1;
}

bool TavlinHandle::seekAbsolute(int64_t position, LogBase& log) {
  return seek(position, static_cast<int>(platform::SeekOrigin::kBegin),
              "Failed to SetFilePointer to absolute file position", true, log);
}

bool TavlinHandle::seekRelative(int64_t delta, LogBase& log) {
  return seek(delta, static_cast<int>(platform::SeekOrigin::kCurrent),
              "Failed to SetFilePointer to relative file position", true, log);
}

uint32_t TavlinHandle::size32(LogBase& log) {
  uint64_t size = 0;
  // The cast keeps only the low 32 bits of a size of 4 GiB or more.
  if (sys().getFileSize(handle_, size)) return static_cast<uint32_t>(size);
  log.addError(trimmedErrorText(platform::lastError()).c_str());
  log.addError("Failed to get file size (32)");
  return 0xFFFFFFFFu;
}

int64_t TavlinHandle::size64(LogBase& log) {
  uint64_t size = 0;
  if (sys().getFileSize(handle_, size)) return static_cast<int64_t>(size);
  log.addError(trimmedErrorText(platform::lastError()).c_str());
  log.addError("Failed to get file size (64)");
  return -1;
}

// ---- Data ---------------------------------------------------------------------

bool TavlinHandle::read(void* buffer, uint32_t n, uint32_t& got, bool& eof, LogBase& log) {
  got = 0;
  eof = false;
  // A zero count or a null buffer is refused before any system call, with eof left false.
  if (n == 0 || buffer == nullptr) {
    log.addError("NULL buf or bufSize");
    return false;
  }
  if (!sys().readFile(handle_, buffer, n, got)) {
    const uint32_t code = platform::lastError();
    // An end-of-file error from the system counts as reaching the end, not as a failure.
    if (platform::errorKind(code) == ErrorKind::kHandleEof) {
      got = 0;
      eof = true;
      return true;
    }
    log.addWindowsError(code);
    return false;
  }
  // A successful read of zero bytes is the other way the end is reported.
  if (got == 0) eof = true;
  return true;
}

bool TavlinHandle::write(const void* data, uint32_t n, uint32_t& written, LogBase& log) {
  // Unlike read, write checks for a closed handle itself and logs its own message.
  if (!isOpen()) {
    log.addError("Failed to write because file is not open.");
    return false;
  }
  written = 0;
  // A null pointer with n of 0 is accepted and writes nothing.
  if (data == nullptr && n != 0) {
    log.addError("NULL buf or bufSize");
    return false;
  }
  const unsigned char* p = static_cast<const unsigned char*>(data);
  while (written < n) {
    // Example: n = 25,000,000 gives pieces of 10,000,000, then 10,000,000, then 5,000,000.
    const uint32_t piece = n - written < kMaxWritePiece ? n - written : kMaxWritePiece;
    uint32_t done = 0;
    // A piece the system writes only in part is a failure and does not advance written, so written
    // counts whole pieces only.
    if (!sys().writeFile(handle_, p + written, piece, done) || done != piece) {
      log.addData("WriteFileError", trimmedErrorText(platform::lastError()).c_str());
      return false;
    }
    written += piece;
  }
  return true;
}

// ---- Times ----------------------------------------------------------------------

bool TavlinHandle::getTimes(uint64_t& created, uint64_t& accessed, uint64_t& written) const {
  // Both time calls refuse a closed handle without calling the system.
  if (!isOpen()) return false;
  return sys().getFileTime(handle_, created, accessed, written);
}

bool TavlinHandle::setTimes(const uint64_t* created, const uint64_t* accessed,
                            const uint64_t* written) {
  if (!isOpen()) return false;
  return sys().setFileTime(handle_, created, accessed, written);
}
