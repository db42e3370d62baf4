/*
 * Carries out the operations declared in fs/file_sys.h against platform::fileSystem(). Each public
 * function normalises its path first, then picks a narrow or a wide call: getAttributes asks
 * useNarrowCall, while setAttributes, createDirectory, setCurrentDirectory and deleteFile take the
 * narrow call only when WindowsVersion().isVersion4(). Wide calls receive the long-path form built
 * by longFormForWideCall, except short paths in deleteFile. ensureDirectory is built from
 * fileExists and createDirectory: ensureLevel handles one level, and firstCreatable says where the
 * walk over the levels starts. Error codes are read right after the call that failed.
 */
#include "fs/file_sys.h"

#include <string>

#include "fs/path_policy.h"
#include "fs/path_text.h"
#include "platform/platform.h"
#include "platform/platform_fs.h"

namespace fsys {

namespace {

using platform::ErrorKind;

// Every call goes through this accessor, so a test that installs its own file system with
// platform::ScopedFileSystem sees all of them.
platform::FileSystem& sys() { return platform::fileSystem(); }

// What a wide call that always takes the long-path form is given: that form,
// or an empty path unchanged.
void longFormForWideCall(const XString& normalized, XString& out) {
  // getLength is not const, since it may convert and cache, so it runs on a copy. An empty path is
  // cleared rather than passed to toLongPathForm.
  XString copy(normalized);
  if (copy.getLength() == 0) {
    out.clear();
  } else {
    toLongPathForm(copy, out);
  }
}

// Reads the last system error, so it must run directly after the failing call; createDirectory
// files the text under "errorMsg".
void addLastErrorText(LogBase& log, const char* name) {
  StringBuffer text;
  text.appendLastWindowsError();
  text.trim();
  log.addData(name, text.getString());
}

// One level of ensureDirectory: fine when it exists or is created.
bool ensureLevel(const std::string& level, ExtPtrArray* createdList, LogBase& log) {
  // Empty and "." levels need nothing. The existence check logs to LogNull, so a missing level
  // leaves no message; only a failed create is logged. Because fileExists also answers true for
  // errors other than not-found, a level that cannot be examined counts as present. Once appended,
  // the record (level plus "D") belongs to the list.
  if (level.empty() || level == ".") return true;
  XString path;
  setUtf8(path, level);
  LogNull quiet;
  if (fileExists(path, quiet)) return true;
  if (!createDirectory(path, log)) return false;
  if (createdList != nullptr) {
    StringBuffer* record = new StringBuffer(level.c_str());
    if (!record->append("D") || !createdList->append(record)) {
      delete record;
      log.addError("Out of memory recording a created directory");
      return false;
    }
  }
  return true;
}

// Where the first component that ensureDirectory may have to create
// starts, or npos when the path is only a server and share (then the whole
// path is ensured at once).
size_t firstCreatable(const std::string& p) {
  // Example: for \\srv\share\p\q, pos starts at 2, the server ends at 5 and the share at 11, so 12
  // is returned and the walk starts at "p". For C:\t\a\b the drive and one backslash are skipped,
  // giving 3.
  size_t pos = 0;
  bool network = false;
  if (p.compare(0, 8, "\\\\?\\UNC\\") == 0) {
    pos = 8;
    network = true;
  } else if (p.compare(0, 4, "\\\\?\\") == 0) {
    pos = 4;
  } else if (p.compare(0, 2, "\\\\") == 0) {
    pos = 2;
    network = true;
  }
  if (network) {
    const size_t endServer = p.find('\\', pos);
    if (endServer != std::string::npos) {
      const size_t endShare = p.find('\\', endServer + 1);
      // The path ends at the share, or at one backslash after it, so there is nothing below the
      // share to create level by level.
      if (endShare == std::string::npos || endShare + 1 >= p.size()) return std::string::npos;
      pos = endShare + 1;
    }
  }
  // Skipping the drive letter and the root backslashes keeps "C:" and empty prefixes from ever
  // being tried as levels.
  if (pos + 1 < p.size() && p[pos + 1] == ':' &&
      ((p[pos] >= 'A' && p[pos] <= 'Z') || (p[pos] >= 'a' && p[pos] <= 'z'))) {
    pos += 2;
  }
  while (pos < p.size() && p[pos] == '\\') ++pos;
  return pos;
}

}  // namespace

bool getAttributes(const XString& path, uint32_t& attributes, uint32_t& osError, LogBase& log) {
  // The outputs are set before the empty-path return, so callers always read defined values.
  attributes = platform::kInvalidFileAttributes;
  osError = 0;
  XString p;
  normalize(path, p);
  if (p.getLength() == 0) {
    log.addError("GetAttributes: filename is empty");
    return false;
  }
  bool ok;
  if (useNarrowCall(p)) {
    ok = sys().getFileAttributesA(p.getAnsi(), attributes);
  } else {
    XString longForm;
    longFormForWideCall(p, longForm);
    ok = sys().getFileAttributesW(longForm.getUtf16(), attributes);
  }
  // Captured at once, before the log or anything else could change the last error.
  if (!ok) osError = platform::lastError();
  return ok;
}

bool setAttributes(const XString& path, uint32_t attributes) {
  XString p;
  normalize(path, p);
  LogNull quiet;
  // Both the repair's result and its messages are discarded.
  repairFileName(p, quiet);
  if (WindowsVersion().isVersion4()) return sys().setFileAttributesA(p.getAnsi(), attributes);
  XString longForm;
  longFormForWideCall(p, longForm);
  return sys().setFileAttributesW(longForm.getUtf16(), attributes);
}

bool fileExists(const XString& path, LogBase& log) {
  XString copy(path);
  // Empty input is absent and is not logged. A null passed to fileExistsUtf8 ends here too,
  // because setFromUtf8 clears on null.
  if (copy.getLength() == 0) return false;
  uint32_t attributes = 0;
  uint32_t osError = 0;
  LogNull quiet;
  // getAttributes logs to LogNull, so only the three absence kinds below reach the caller's log.
  if (getAttributes(copy, attributes, osError, quiet)) return true;
  const ErrorKind kind = platform::errorKind(osError);
  if (kind == ErrorKind::kFileNotFound || kind == ErrorKind::kPathNotFound ||
      kind == ErrorKind::kNotReady) {
    log.addWindowsError(osError);
    return false;
  }
  // Any other failure, such as access denied or a sharing violation, counts as existing.
  return true;
}

bool fileExistsUtf8(const char* path, LogBase& log) {
  XString p;
  p.setFromUtf8(path);
  return fileExists(p, log);
}

bool createDirectory(const XString& path, LogBase& log) {
  XString p;
  normalize(path, p);
  bool ok;
  if (WindowsVersion().isVersion4()) {
    ok = sys().createDirectoryA(p.getAnsi());
  } else {
    XString longForm;
    longFormForWideCall(p, longForm);
    ok = sys().createDirectoryW(longForm.getUtf16());
  }
  if (!ok) addLastErrorText(log, "errorMsg");
  return ok;
}

bool ensureDirectory(const XString& path, ExtPtrArray* createdList, LogBase& log) {
  XString trimmed(path);
  // Trimming first turns "  " into empty, which succeeds at once. The walk below looks only for
  // backslashes in the normalised text.
  trimmed.trim();
  XString normalized;
  normalize(trimmed, normalized);
  std::string p = utf8Of(normalized);
  if (p.empty()) return true;

  // Most calls find the parent in place: one step does.
  if (ensureLevel(p, createdList, log)) return true;

  std::string failed;
  const size_t start = firstCreatable(p);
  if (start == std::string::npos) {
    if (ensureLevel(p, createdList, log)) return true;
    failed = p;
  } else {
    // Each prefix ends just before a backslash, so it is ensured from the outermost level inward.
    // The first prefix that fails is the one reported under "path".
    for (size_t cut = p.find('\\', start); cut != std::string::npos; cut = p.find('\\', cut + 1)) {
      const std::string prefix = p.substr(0, cut);
      if (!ensureLevel(prefix, createdList, log)) {
        failed = prefix;
        break;
      }
    }
    if (failed.empty()) {
      if (ensureLevel(p, createdList, log)) return true;
      failed = p;
    }
  }
  log.addError("Cannot ensure directory existence");
  log.addData("path", failed.c_str());
  return false;
}

bool ensureParentDirectory(const char* filePath, StringBuffer& scratch, LogBase& log) {
  if (filePath == nullptr) {
    log.addError("No filePath");
    return false;
  }
  scratch.setString(filePath);
  scratch.replaceChar('/', '\\');
  scratch.trim();
  const char* text = scratch.getString();
  const char* last = nullptr;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '\\') last = c;
  }
  if (last == nullptr || last == text) return true;
  // Removes the separator and everything after it. Example: "a\b\f.txt" has size 9 and its last
  // separator at 3, so 6 bytes go and "a\b" is left.
  scratch.shortenBy(static_cast<int>(scratch.getSize() - (last - text)));
  if (scratch.getSize() == 0) return true;
  XString dir;
  dir.setFromUtf8(scratch.getString());
  return ensureDirectory(dir, nullptr, log);
}

bool removeDirectory(const XString& path, LogBase& log) {
  XString p;
  normalize(path, p);
  XString longForm;
  longFormForWideCall(p, longForm);
  // Always the wide long-path call; there is no version-4 branch here.
  if (sys().removeDirectoryW(longForm.getUtf16())) return true;
  log.addLastWindowsError();
  return false;
}

bool removeDirectoryWhenFree(const XString& path, uint32_t& waitMs, LogBase& log) {
  XString p;
  normalize(path, p);
  XString longForm;
  longFormForWideCall(p, longForm);
  // Retries only sharing violations and access denied, and only while at least one full step is
  // left. Example: a budget of 250 waits twice (150, then 50), then gives up with 50 left.
  const uint32_t kStepMs = 100;
  for (;;) {
    if (sys().removeDirectoryW(longForm.getUtf16())) return true;
    const uint32_t code = platform::lastError();
    const ErrorKind kind = platform::errorKind(code);
    if ((kind != ErrorKind::kSharingViolation && kind != ErrorKind::kAccessDenied) || waitMs < kStepMs) {
      log.addLastWindowsError();
      return false;
    }
    platform::sleepMs(kStepMs);
    waitMs -= kStepMs;
  }
}

bool setCurrentDirectory(const XString& path) {
  XString p;
  normalize(path, p);
  if (WindowsVersion().isVersion4()) return sys().setCurrentDirectoryA(p.getAnsi());
  XString longForm;
  longFormForWideCall(p, longForm);
  return sys().setCurrentDirectoryW(longForm.getUtf16());
}

bool deleteFile(const XString& path, LogBase& log) {
  XString p;
  normalize(path, p);
  if (p.getLength() == 0) return false;
  if (WindowsVersion().isVersion4()) return sys().deleteFileA(p.getAnsi());

  XString units(p);
  // True when the UTF-16 length is at most kMaxNarrowPath. Such paths go to the wide call as they
  // are; longer ones take the long-path form.
  const bool shortPath = static_cast<int>(utf16Of(units).size()) < kMaxNarrowPath + 1;
  if (shortPath) {
    if (sys().deleteFileW(p.getUtf16())) return true;
    const uint32_t code = platform::lastError();
    log.addWindowsError(code);
    log.addData("failedToDeleteFilepath", p.getUtf8());
    // File-not-found counts as deleted; path-not-found and every other error are failures.
    return platform::errorKind(code) == ErrorKind::kFileNotFound;
  }
  XString longForm;
  toLongPathForm(p, longForm);
  if (sys().deleteFileW(longForm.getUtf16())) return true;
  return platform::errorKind(platform::lastError()) == ErrorKind::kFileNotFound;
}

bool deleteFileUtf8(const char* path, LogBase& log) {
  XString p;
  // A null path clears the XString, so deleteFile returns false.
  p.setFromUtf8(path);
  return deleteFile(p, log);
}

bool deleteFileAnsi(const char* path, LogBase& log) {
  XString p;
  p.setFromAnsi(path);
  return deleteFile(p, log);
}

}  // namespace fsys
