// POSIX stand-in for the Win32 file calls (see platform/platform_fs.h for
// the rules it follows).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/platform.h"
#include "platform/platform_fs.h"
#include "platform/wide_text.h"

namespace platform {

// ---- Error codes ---------------------------------------------------------

ErrorKind errorKind(uint32_t code) {
  // Several errno values fold into one kind (EACCES, EPERM and EISDIR all mean access denied); any
  // value not listed, 0 included, is kOther.
  switch (static_cast<int>(code)) {
    case ENOENT: return ErrorKind::kFileNotFound;
    case ENOTDIR: return ErrorKind::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return ErrorKind::kAccessDenied;
    case EBADF: return ErrorKind::kInvalidHandle;
    case ENOMEDIUM: return ErrorKind::kNotReady;
    case ETXTBSY: return ErrorKind::kSharingViolation;
    case ENODATA: return ErrorKind::kHandleEof;
    case ENOSPC:
    case EDQUOT: return ErrorKind::kDiskFull;
    case ENAMETOOLONG:
    case EILSEQ: return ErrorKind::kInvalidName;
    case EEXIST: return ErrorKind::kAlreadyExists;
    default: return ErrorKind::kOther;
  }
}

// One errno is picked per kind, so errorKind(errorCode(k)) gives k back for every kind; kOther
// gives 0, which maps back to kOther.
uint32_t errorCode(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kFileNotFound: return ENOENT;
    case ErrorKind::kPathNotFound: return ENOTDIR;
    case ErrorKind::kAccessDenied: return EACCES;
    case ErrorKind::kInvalidHandle: return EBADF;
    case ErrorKind::kNotReady: return ENOMEDIUM;
    case ErrorKind::kSharingViolation: return ETXTBSY;
    case ErrorKind::kHandleEof: return ENODATA;
    case ErrorKind::kDiskFull: return ENOSPC;
    case ErrorKind::kInvalidName: return ENAMETOOLONG;
    case ErrorKind::kAlreadyExists: return EEXIST;
    case ErrorKind::kOther: break;
  }
  return 0;
}

namespace {

// Measured in UTF-16 units; a result this long or longer fails with ENAMETOOLONG.
constexpr size_t kMaxLocation = 2048;  // characters of a location result
constexpr size_t kMaxModulePath = 1024;

// Sets errno and returns false, so a failure path is a single return statement.
bool fail(int error) {
  errno = error;
  return false;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The path as the system takes it: long-path prefixes off, "/" throughout.
std::string systemPath(const char* path) {
  // Null is taken as empty. "\\?\UNC\srv\share" becomes "//srv/share", and "\\?\C:\x" becomes
  // "C:/x".
  std::string p = path != nullptr ? path : "";
  if (p.compare(0, 8, "\\\\?\\UNC\\") == 0) {
    p = "//" + p.substr(8);
  } else if (p.compare(0, 4, "\\\\?\\") == 0) {
    p.erase(0, 4);
  }
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
}

// ---- UTF-16 <-> UTF-8 for the wide calls ----

// False (EILSEQ) for an unpaired surrogate: no UTF-8 name stands for it.
bool toUtf8(const uint16_t* text, std::string& out) {
  // Null text converts to an empty string and counts as success.
  out.clear();
  if (text == nullptr) return true;
  size_t n = 0;
  for (; text[n] != 0; ++n) {
    const uint16_t c = text[n];
    // This loop only checks pairing and counts n; a high surrogate must be followed by a low one,
    // and ++n steps over the pair. The terminator is below 0xDC00, so a high surrogate at the end
    // also fails.
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (text[n + 1] < 0xDC00 || text[n + 1] > 0xDFFF) return fail(EILSEQ);
      ++n;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return fail(EILSEQ);
    }
  }
  out = utf16ToUtf8(text, n);
  return true;
}

// Bytes that are not UTF-8 become U+FFFD each.
void toUtf16(const std::string& text, WideText& out) {
  out.clear();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    uint32_t c = *p;
    // The lead byte gives how many continuation bytes follow: 0 for ASCII, 1 for 110xxxxx, 2 for
    // 1110xxxx, 3 for 11110xxx, and -1 for a stray continuation byte or an invalid lead byte.
    int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2
             : (c & 0xF8) == 0xF0 ? 3 : -1;
    // end - p > more makes sure all continuation bytes lie inside the string before any is read.
    bool ok = more >= 0 && end - p > more;
    if (ok && more > 0) {
      // Keeps the lead byte's payload bits: 0x1F for two-byte forms, 0x0F for three, 0x07 for
      // four.
      c &= 0x3F >> more;
      for (int i = 1; i <= more; ++i) {
        if ((p[i] & 0xC0) != 0x80) ok = false;
        c = (c << 6) | (p[i] & 0x3F);
      }
      // Refuses overlong forms, values past U+10FFFF and encoded surrogates. For example, C0 80
      // decodes to 0, which is below 0x80, so it is refused.
      static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
      if (c < kMin[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ok = false;
    }
    // Only one byte is consumed on an error, so the next byte is judged as a new lead; C0 80
    // yields two U+FFFD.
    if (!ok) {
      out.push_back(0xFFFD);
      ++p;
      continue;
    }
    // Code points above the BMP become a surrogate pair. For U+1F600, c - 0x10000 = 0xF600, giving
    // 0xD83D followed by 0xDE00.
    if (c >= 0x10000) {
      out.push_back(static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<uint16_t>(c));
    }
    p += more + 1;
  }
  // The terminator is always appended, so out is never empty and size() - 1 is the text's length.
  out.push_back(0);
}

// The length in UTF-16 units without the terminator, so limits are counted the way Windows counts
// them.
size_t units(const std::string& text) {
  WideText w;
  toUtf16(text, w);
  return w.size() - 1;
}

// ---- Times ----

uint64_t toFileTime(const struct timespec& t) {
  // 100 ns ticks since the Unix epoch, moved by the epoch's FILETIME value; times before the
  // FILETIME origin clamp to 0.
  const int64_t ticks = static_cast<int64_t>(t.tv_sec) * 10000000 + t.tv_nsec / 100;
  const int64_t ft = ticks + static_cast<int64_t>(kUnixEpochAsFileTime);
  return ft < 0 ? 0 : static_cast<uint64_t>(ft);
}

struct timespec fromFileTime(uint64_t ft) {
  // Any 64 bits may arrive (a payload's entry times are not checked): the
  // difference is taken without overflow, times past 2^63 ticks clamped.
  const uint64_t epoch = kUnixEpochAsFileTime;
  const uint64_t kMaxTicks = static_cast<uint64_t>(INT64_MAX);
  // Below the epoch the difference epoch - ft is taken unsigned and then negated, which cannot
  // overflow because the epoch is below 2^63.
  const int64_t ticks = ft >= epoch ? static_cast<int64_t>(std::min(ft - epoch, kMaxTicks))
                                    : -static_cast<int64_t>(epoch - ft);
  int64_t sec = ticks / 10000000;
  int64_t rest = ticks % 10000000;
  // For example, ticks = -1 gives sec 0 and rest -1, which becomes sec -1 and rest 9999999: 100 ns
  // before the epoch.
  if (rest < 0) {  // floor, so that the nanoseconds stay positive
    rest += 10000000;
    --sec;
  }
  struct timespec t;
  t.tv_sec = static_cast<time_t>(sec);
  t.tv_nsec = static_cast<long>(rest * 100);
  return t;
}

// Windows tells a missing name (file not found) from a missing directory
// above it (path not found); Linux says ENOENT for both. After an ENOENT
// this looks at the parent and changes errno to ENOTDIR, the stand-in's
// "path not found", when the parent is what is missing. Returns false so
// that failures can end with it.
bool missing(const std::string& systemPathText) {
  // Any errno other than ENOENT is left as it is.
  if (errno != ENOENT) return false;
  std::string parent = systemPathText;
  while (!parent.empty() && parent.back() == '/') parent.pop_back();
  const size_t cut = parent.rfind('/');
  // With no slash, or only the root's slash, the parent is the current directory or the root, and
  // ENOENT stays.
  if (cut == std::string::npos || cut == 0) return false;
  parent.erase(cut);
  struct stat st;
  // For example, in "/x/nodir/f" with /x/nodir absent, errno becomes ENOTDIR.
  if (stat(parent.c_str(), &st) != 0) errno = ENOTDIR;
  else errno = ENOENT;
  return false;
}

// Only the owner's write bit counts; the group and other write bits are ignored.
bool readOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

// ---- Full paths by the text alone ----

bool fullPath(const std::string& path, std::string& full, std::string& filePart) {
  full.clear();
  filePart.clear();
  // An empty path fails with ENOENT, as a missing file.
  if (path.empty()) return fail(ENOENT);
  // A path in the long-path form is taken as it stands, as on Windows.
  if (path.compare(0, 4, "\\\\?\\") == 0) {
    full = path;
    // The prefix itself holds a backslash, so cut is always found; "\\?\C:\x\y" gives the file
    // part "y".
    size_t cut = full.find_last_of("\\/");
    filePart = full.substr(cut + 1);
    return true;
  }
  std::string p = path;
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  // A relative path is joined onto the current directory before it is folded.
  if (p[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return false;
    p = std::string(cwd) + "/" + p;
  }
  // Exactly two leading separators name a server; POSIX lets that be.
  const bool server = p.size() > 2 && p[0] == '/' && p[1] == '/' && p[2] != '/';
  // Taken from the caller's text, which is never empty at this point.
  const bool trailing = isSeparator(path.back());
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string part = p.substr(i, j - i);
    // ".." at the root removes nothing, so "/a/../../b" gives "/b".
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  // For a server, the extra leading slash plus "/srv/share/f.txt" gives "//srv/share/f.txt".
  full = server ? "/" : "";
  for (const std::string& part : parts) full += "/" + part;
  if (parts.empty()) {
    full = server ? "//" : "/";
  } else if (trailing) {
    full += "/";
  } else {
    filePart = parts.back();
  }
  if (units(full) >= kMaxLocation) return fail(ENAMETOOLONG);
  return true;
}

// ---- The stand-in ----

class PosixFileSystem : public FileSystem {
 public:
  FileHandle createFileA(const char* path, const OpenRequest& request) override {
    if (path == nullptr || *path == '\0') {
      errno = ENOENT;
      return kInvalidFileHandle;
    }
    const std::string p = systemPath(path);
    // O_CLOEXEC keeps the descriptor from surviving an exec in a child process.
    int flags = O_CLOEXEC;
    const bool reading = (request.access & kGenericRead) != 0;
    const bool writing = (request.access & kGenericWrite) != 0;
    // A request with neither read nor write access still opens the file read-only.
    flags |= writing ? (reading ? O_RDWR : O_WRONLY) : O_RDONLY;
    switch (request.disposition) {
      // Dispositions 1 and 5 are matched by number; any other unlisted value fails with EINVAL.
      case 1: flags |= O_CREAT | O_EXCL; break;   // CREATE_NEW
      case kCreateAlways: flags |= O_CREAT | O_TRUNC; break;
      case kOpenExisting: break;
      case kOpenAlways: flags |= O_CREAT; break;
      case 5: flags |= O_TRUNC; break;             // TRUNCATE_EXISTING
      default:
        errno = EINVAL;
        return kInvalidFileHandle;
    }
    struct stat st;
    // stat is checked before open so that directories and read-only files are judged first. If
    // stat fails, the file is absent, and open and its disposition decide the outcome.
    if (stat(p.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        // Only backup semantics open a directory, and then only to read
        // its times or set them.
        if ((request.flags & kFlagBackupSemantics) == 0) {
          errno = EACCES;
          return kInvalidFileHandle;
        }
        // Replaces all flags, so creation and truncation never apply to a directory.
        flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
      } else if (writing && readOnlyMode(st.st_mode)) {
        // Read-only refuses writing to everyone, root included, as the
        // attribute does on Windows.
        errno = EACCES;
        return kInvalidFileHandle;
      }
    }
    // Only used when O_CREAT makes a new file, and the umask still applies; 0444 is how the
    // read-only attribute shows.
    const mode_t mode = (request.flags & kAttributeReadOnly) != 0 ? 0444 : 0666;
    int fd;
    do {
      fd = open(p.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      // Adjusts errno to tell a missing directory from a missing file; the handle is still
      // invalid.
      missing(p);
      return kInvalidFileHandle;
    }
    return static_cast<FileHandle>(fd);
  }

  FileHandle createFileW(const uint16_t* path, const OpenRequest& request) override {
    std::string p;
    // An unpaired surrogate fails here with EILSEQ, which errorKind reports as an invalid name.
    if (!toUtf8(path, p)) return kInvalidFileHandle;
    return createFileA(p.c_str(), request);
  }

  bool closeFile(FileHandle h) override {
    if (h < 0) return fail(EBADF);
    return close(static_cast<int>(h)) == 0;
  }

  bool readFile(FileHandle h, void* buffer, uint32_t n, uint32_t& got) override {
    got = 0;
    if (h < 0) return fail(EBADF);
    // ReadFile on a file delivers everything up to the end in one call;
    // read() may stop early for large counts.
    char* p = static_cast<char*>(buffer);
    // Stops early only at end of file, and that still counts as success with got < n.
    while (got < n) {
      ssize_t r = read(static_cast<int>(h), p + got, n - got);
      if (r < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (r == 0) break;
      got += static_cast<uint32_t>(r);
    }
    return true;
  }

  bool writeFile(FileHandle h, const void* data, uint32_t n, uint32_t& written) override {
    written = 0;
    if (h < 0) return fail(EBADF);
    const char* p = static_cast<const char*>(data);
    while (written < n) {
      ssize_t r = write(static_cast<int>(h), p + written, n - written);
      if (r < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      // A write that stores nothing without an error is reported as a full disk.
      if (r == 0) return fail(ENOSPC);
      written += static_cast<uint32_t>(r);
    }
    return true;
  }

  bool setFilePointer(FileHandle h, int64_t distance, SeekOrigin origin,
                      int64_t& newPosition) override {
    newPosition = -1;
    if (h < 0) return fail(EBADF);
    const int whence = origin == SeekOrigin::kBegin ? SEEK_SET
                       : origin == SeekOrigin::kCurrent ? SEEK_CUR : SEEK_END;
    off_t r = lseek(static_cast<int>(h), static_cast<off_t>(distance), whence);
    if (r < 0) return false;
    newPosition = static_cast<int64_t>(r);
    return true;
  }

  bool getFileSize(FileHandle h, uint64_t& size) override {
    size = 0;
    struct stat st;
    if (h < 0) return fail(EBADF);
    if (fstat(static_cast<int>(h), &st) != 0) return false;
    // A directory or other non-regular file reports size 0.
    size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    return true;
  }

  bool getFileTime(FileHandle h, uint64_t& created, uint64_t& accessed,
                   uint64_t& written) override {
    created = accessed = written = 0;
    if (h < 0) return fail(EBADF);
    struct statx sx;
    // statx on the descriptor itself (empty path with AT_EMPTY_PATH) also asks for the birth time.
    if (statx(static_cast<int>(h), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
      return false;
    }
    auto ts = [](const struct statx_timestamp& t) {
      struct timespec r;
      r.tv_sec = static_cast<time_t>(t.tv_sec);
      r.tv_nsec = static_cast<long>(t.tv_nsec);
      return r;
    };
    accessed = toFileTime(ts(sx.stx_atime));
    written = toFileTime(ts(sx.stx_mtime));
    // Not every file system records a birth time; the last write is the
    // nearest stand-in then.
    created = (sx.stx_mask & STATX_BTIME) != 0 ? toFileTime(ts(sx.stx_btime)) : written;
    return true;
  }

  bool setFileTime(FileHandle h, const uint64_t* created, const uint64_t* accessed,
                   const uint64_t* written) override {
    if (h < 0) return fail(EBADF);
    // futimens takes access time first and modification time second; UTIME_OMIT leaves a time
    // unchanged. The creation time cannot be set through this call and is ignored.
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = times[0];
    if (accessed != nullptr) times[0] = fromFileTime(*accessed);
    if (written != nullptr) times[1] = fromFileTime(*written);
    (void)created;
    return futimens(static_cast<int>(h), times) == 0;
  }

  bool getFileAttributesA(const char* path, uint32_t& attributes) override {
    attributes = kInvalidFileAttributes;
    if (path == nullptr || *path == '\0') return fail(ENOENT);
    struct stat st;
    const std::string p = systemPath(path);
    if (stat(p.c_str(), &st) != 0) return missing(p);
    // Any non-directory reports the archive attribute. The hidden attribute is never reported.
    uint32_t a = S_ISDIR(st.st_mode) ? kAttributeDirectory : kAttributeArchive;
    if (readOnlyMode(st.st_mode)) a |= kAttributeReadOnly;
    attributes = a;
    return true;
  }

  bool getFileAttributesW(const uint16_t* path, uint32_t& attributes) override {
    attributes = kInvalidFileAttributes;
    std::string p;
    return toUtf8(path, p) && getFileAttributesA(p.c_str(), attributes);
  }

  bool setFileAttributesA(const char* path, uint32_t attributes) override {
    if (path == nullptr || *path == '\0') return fail(ENOENT);
    const std::string p = systemPath(path);
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return missing(p);
    // Keeps the setuid, setgid and sticky bits as well as the permissions.
    mode_t mode = st.st_mode & 07777;
    if ((attributes & kAttributeReadOnly) != 0) {
      // Setting read-only clears every write bit; clearing it adds back only the owner's.
      mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else {
      mode |= S_IWUSR;
    }
    return chmod(p.c_str(), mode) == 0;
  }

  bool setFileAttributesW(const uint16_t* path, uint32_t attributes) override {
    std::string p;
    return toUtf8(path, p) && setFileAttributesA(p.c_str(), attributes);
  }

  bool createDirectoryA(const char* path) override {
    if (path == nullptr || *path == '\0') return fail(ENOENT);
    const std::string p = systemPath(path);
    // 0777 is narrowed by the umask; on failure, missing() sets ENOTDIR when the parent directory
    // is absent.
    return mkdir(p.c_str(), 0777) == 0 || missing(p);
  }

  bool createDirectoryW(const uint16_t* path) override {
    std::string p;
    return toUtf8(path, p) && createDirectoryA(p.c_str());
  }

  bool removeDirectoryW(const uint16_t* path) override {
    std::string p;
    if (!toUtf8(path, p)) return false;
    if (p.empty()) return fail(ENOENT);
    const std::string sp = systemPath(p.c_str());
    return rmdir(sp.c_str()) == 0 || missing(sp);
  }

  bool deleteFileA(const char* path) override {
    if (path == nullptr || *path == '\0') return fail(ENOENT);
    const std::string p = systemPath(path);
    struct stat st;
    // lstat judges a symbolic link itself, so a link to a directory is unlinked rather than
    // refused.
    if (lstat(p.c_str(), &st) != 0) return missing(p);
    // DeleteFile refuses directories and read-only files.
    if (S_ISDIR(st.st_mode)) return fail(EACCES);
    // The read-only rule applies only to regular files.
    if (S_ISREG(st.st_mode) && readOnlyMode(st.st_mode)) return fail(EACCES);
    return unlink(p.c_str()) == 0;
  }

  bool deleteFileW(const uint16_t* path) override {
    std::string p;
    return toUtf8(path, p) && deleteFileA(p.c_str());
  }

  bool setCurrentDirectoryA(const char* path) override {
    if (path == nullptr || *path == '\0') return fail(ENOENT);
    const std::string p = systemPath(path);
    return chdir(p.c_str()) == 0 || missing(p);
  }

  bool setCurrentDirectoryW(const uint16_t* path) override {
    std::string p;
    return toUtf8(path, p) && setCurrentDirectoryA(p.c_str());
  }

  bool getCurrentDirectoryA(std::string& out) override {
    out.clear();
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf) == nullptr) return false;
    if (units(buf) >= kMaxLocation) return fail(ENAMETOOLONG);
    out = buf;
    return true;
  }

  bool getCurrentDirectoryW(WideText& out) override {
    // Resetting out to just a terminator leaves an empty wide string if the call fails.
    out.assign(1, 0);
    std::string a;
    if (!getCurrentDirectoryA(a)) return false;
    toUtf16(a, out);
    return true;
  }

  bool getFullPathNameA(const char* path, std::string& full, std::string& filePart) override {
    return fullPath(path != nullptr ? path : "", full, filePart);
  }

  bool getFullPathNameW(const uint16_t* path, WideText& full, WideText& filePart) override {
    full.assign(1, 0);
    filePart.assign(1, 0);
    std::string p, f, part;
    if (!toUtf8(path, p) || !fullPath(p, f, part)) return false;
    toUtf16(f, full);
    toUtf16(part, filePart);
    return true;
  }

  bool getTempPathA(std::string& out) override {
    out.clear();
    std::string dir;
    // An unset or empty TMPDIR falls back to /tmp.
    if (!getEnvironmentVariable("TMPDIR", dir) || dir.empty()) dir = "/tmp";
    if (!isSeparator(dir.back())) dir += "/";
    if (units(dir) >= kMaxLocation) return fail(ENAMETOOLONG);
    out = dir;
    return true;
  }

  bool getTempPathW(WideText& out) override {
    out.assign(1, 0);
    std::string a;
    if (!getTempPathA(a)) return false;
    toUtf16(a, out);
    return true;
  }

  bool getModuleFileNameA(std::string& out) override {
    out.clear();
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    if (n < 0) return false;
    // readlink does not terminate its result; a result that fills the buffer may be cut off, so it
    // fails.
    if (static_cast<size_t>(n) >= sizeof buf) return fail(ENAMETOOLONG);
    std::string p(buf, static_cast<size_t>(n));
    if (units(p) >= kMaxModulePath) return fail(ENAMETOOLONG);
    out = p;
    return true;
  }

  bool listDirectoryW(const uint16_t* path, std::vector<DirectoryEntry>& out) override {
    out.clear();
    std::string p;
    if (!toUtf8(path, p)) return false;
    const std::string dir = systemPath(p.c_str());
    // An empty path lists the current directory.
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return missing(dir);
    const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    bool ok = true;
    for (;;) {
      // errno is reset so that a null from readdir can be told apart: end of listing or error.
      errno = 0;
      struct dirent* e = readdir(d);
      if (e == nullptr) {
        ok = errno == 0;
        break;
      }
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      // An entry that cannot be examined is left out rather than failing the listing.
      if (lstat((prefix + name).c_str(), &st) != 0) continue;  // gone meanwhile
      DirectoryEntry entry;
      toUtf16(name, entry.name);
      std::string back;
      // False when the bytes were not valid UTF-8 and U+FFFD changed the name, so the wide name
      // cannot reopen the file.
      entry.nameExact = toUtf8(entry.name.data(), back) && back == name;
      // Other kinds, such as symbolic links and devices, keep DirectoryEntry's default kind and
      // attributes.
      if (S_ISREG(st.st_mode)) {
        entry.kind = DirectoryEntry::kFile;
        entry.size = static_cast<uint64_t>(st.st_size);
        entry.attributes = kAttributeArchive;
      } else if (S_ISDIR(st.st_mode)) {
        entry.kind = DirectoryEntry::kDirectory;
        entry.attributes = kAttributeDirectory;
      }
      if (readOnlyMode(st.st_mode)) entry.attributes |= kAttributeReadOnly;
      entry.written = toFileTime(st.st_mtim);
      out.push_back(std::move(entry));
    }
    // closedir could overwrite errno, so the readdir error is saved around it.
    const int saved = errno;
    closedir(d);
    errno = saved;
    return ok;
  }

  bool getModuleFileNameW(WideText& out) override {
    out.assign(1, 0);
    std::string a;
    if (!getModuleFileNameA(a)) return false;
    toUtf16(a, out);
    return true;
  }
};

}  // namespace

namespace {

// The local zone's offset from UTC now, in FILETIME units.
int64_t localOffset() {
  const time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return 0;
  // tm_gmtoff is in seconds east of UTC, scaled to 100 ns units; if localtime_r fails, the offset
  // is 0, as for UTC.
  return static_cast<int64_t>(local.tm_gmtoff) * 10000000;
}

}  // namespace

// Uses the offset in force now for any time given. A negative offset wraps as unsigned, so adding
// it subtracts: UTC-5 moves a time back 5 hours.
uint64_t localFileTimeFromUtc(uint64_t utc) { return utc + static_cast<uint64_t>(localOffset()); }
uint64_t utcFileTimeFromLocal(uint64_t local) { return local - static_cast<uint64_t>(localOffset()); }

bool windowsFileNames() { return false; }

// A single instance, built on the first call and shared by all callers.
FileSystem& systemFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace platform
