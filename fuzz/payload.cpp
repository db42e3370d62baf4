// Fuzz target: the payload reader on whole payloads.
//
// The input is what follows the stub: marker, header, arguments, (for an
// encrypted payload) the verification block, entries. It is read as the
// stub reads it: SimpleArchive over a FileDataSource on the bytes (written
// to a file), findMarker, readHeader, readArgs, getArg("xmlConfig"), for an
// encrypted header a wrong password and then "fuzz-password" through
// verifyPassword, and extractNext until the end or a failure, for real,
// through the file layer, into a fresh folder that is the current
// directory.
//
// The sandbox: BASE/inner/target, BASE a folder of this process's own
// under TMPDIR. BASE and inner hold a canary file each. While the reader
// runs, a file system installed in front of the system's refuses (and
// reports, by aborting) every call that would create, write, change or
// delete anything outside target, so that a name that escapes is caught
// before it does harm; afterwards BASE and inner must hold exactly what
// they held, the canaries unchanged, and the current directory must not
// have moved. Then target is removed and the current directory restored.
//
// The reader is also checked against itself:
//   - the marker, header and arguments read the same from memory
//     (MemoryDataSource) as from the file;
//   - a test-only run over memory reads the same entries with the same
//     outcomes, up to the first entry the real run fails for a reason of
//     the file system (a file where a folder must go, a name too long);
//   - a file entry that succeeds leaves a file of the size the reader
//     decoded; a file entry that fails in both runs leaves no file; an
//     entry refused for its name changes nothing on disk;
//   - the progress reports never count more payload bytes than there are.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "core/data_buffer.h"
#include "core/ext_ptr_array.h"
#include "core/string_buffer.h"
#include "encoding/x_string.h"
#include "fs/file_sys.h"
#include "fs/whole_file.h"
#include "log/log_base.h"
#include "log/logger.h"
#include "payload/simple_archive.h"
#include "platform/fault_file_system.h"
#include "platform/platform_fs.h"
#include "stream/file_data_source.h"
#include "stream/memory_data_source.h"

namespace {

const char kPassword[] = "fuzz-password";
const char kWrongPassword[] = "not-the-password";
const char kCanaryText[] = "canary: nothing may touch this file";

// The sandbox's folder once it exists, for the reports.
const char* sandboxPath = nullptr;

[[noreturn]] void fail(const char* what, const std::string& detail = std::string()) {
  std::fprintf(stderr, "fuzz_payload: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  if (sandboxPath != nullptr) std::fprintf(stderr, "fuzz_payload: the sandbox stays in %s\n", sandboxPath);
  std::abort();
}

// ---- The guard in front of the file system -------------------------------

// The path as the POSIX backend hands it to the system: long-path prefixes
// off, "/" for "\". Wide paths are UTF-8 there; false for one that has no
// UTF-8 form (the backend refuses it too).
std::string systemPath(const std::string& narrow) {
  std::string p = narrow;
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

bool wideToUtf8(const uint16_t* w, std::string& out) {
  out.clear();
  for (; w != nullptr && *w != 0; ++w) {
    uint32_t c = *w;
    if (c >= 0xD800 && c <= 0xDBFF && w[1] >= 0xDC00 && w[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (w[1] - 0xDC00);
      ++w;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return false;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

// Lets through only changes inside one folder. A path is placed by the
// system's own resolution of its parent folder (realpath), so neither "..",
// nor separators of either kind, nor the long-path forms can mislead it.
class SandboxFileSystem : public platform::FileSystemWrapper {
 public:
  SandboxFileSystem() : FileSystemWrapper(platform::systemFileSystem()) {}

  void setRoot(const std::string& root) { root_ = root; }

  platform::FileHandle createFileA(const char* path, const platform::OpenRequest& request) override {
    if (!changes(request)) return FileSystemWrapper::createFileA(path, request);
    const Place place = where(narrow(path));
    const platform::FileHandle h = FileSystemWrapper::createFileA(path, request);
    after(place, h != platform::kInvalidFileHandle, "open for writing", path);
    return h;
  }
  platform::FileHandle createFileW(const uint16_t* path, const platform::OpenRequest& request) override {
    if (!changes(request)) return FileSystemWrapper::createFileW(path, request);
    const Place place = where(wide(path));
    const platform::FileHandle h = FileSystemWrapper::createFileW(path, request);
    after(place, h != platform::kInvalidFileHandle, "open for writing", wide(path));
    return h;
  }
  bool setFileAttributesA(const char* path, uint32_t attributes) override {
    const Place place = where(narrow(path));
    return after(place, FileSystemWrapper::setFileAttributesA(path, attributes), "set attributes", path);
  }
  bool setFileAttributesW(const uint16_t* path, uint32_t attributes) override {
    const Place place = where(wide(path));
    return after(place, FileSystemWrapper::setFileAttributesW(path, attributes), "set attributes", wide(path));
  }
  bool createDirectoryA(const char* path) override {
    const Place place = where(narrow(path));
    return after(place, FileSystemWrapper::createDirectoryA(path), "create a directory", path);
  }
  bool createDirectoryW(const uint16_t* path) override {
    const Place place = where(wide(path));
    return after(place, FileSystemWrapper::createDirectoryW(path), "create a directory", wide(path));
  }
  bool removeDirectoryW(const uint16_t* path) override {
    const Place place = where(wide(path));
    return after(place, FileSystemWrapper::removeDirectoryW(path), "remove a directory", wide(path));
  }
  bool deleteFileA(const char* path) override {
    const Place place = where(narrow(path));
    return after(place, FileSystemWrapper::deleteFileA(path), "delete a file", path);
  }
  bool deleteFileW(const uint16_t* path) override {
    const Place place = where(wide(path));
    return after(place, FileSystemWrapper::deleteFileW(path), "delete a file", wide(path));
  }
  bool setCurrentDirectoryA(const char* path) override { fail("the reader changes the current directory", path); }
  bool setCurrentDirectoryW(const uint16_t* path) override {
    fail("the reader changes the current directory", wide(path));
  }

 private:
  enum class Place { kInside, kOutside, kUnknown };

  static bool changes(const platform::OpenRequest& r) {
    return (r.access & platform::kGenericWrite) != 0 || r.disposition != platform::kOpenExisting;
  }
  static std::string narrow(const char* path) { return path != nullptr ? path : ""; }
  static std::string wide(const uint16_t* path) {
    std::string out;
    return wideToUtf8(path, out) ? out : std::string();
  }

  // Where the system would put path; refuses (aborts) before the call when
  // that is outside the root.
  Place where(const std::string& given) const {
    std::string p = systemPath(given);
    if (p.empty()) return Place::kUnknown;
    if (p[0] != '/') {
      char cwd[PATH_MAX];
      if (getcwd(cwd, sizeof cwd) == nullptr) fail("getcwd", std::strerror(errno));
      p = std::string(cwd) + "/" + p;
    }
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t cut = p.rfind('/');
    const std::string parent = cut == 0 ? "/" : p.substr(0, cut);
    const std::string last = p.substr(cut + 1);
    char resolved[PATH_MAX];
    if (realpath(parent.c_str(), resolved) == nullptr) return Place::kUnknown;
    std::string full = resolved;
    if (last == "..") {
      full = full.substr(0, full.rfind('/'));
    } else if (!last.empty() && last != ".") {
      full += (full == "/" ? "" : "/") + last;
    }
    if (full == root_ || full.compare(0, root_.size() + 1, root_ + "/") == 0) return Place::kInside;
    fail("the reader reaches outside the extraction folder", given + " -> " + full);
  }

  // A call on a path the guard could not place must not succeed either.
  static bool after(Place place, bool succeeded, const char* what, const std::string& path) {
    if (place == Place::kUnknown && succeeded) {
      fail("a change succeeded on a path outside any existing folder", std::string(what) + " " + path);
    }
    return succeeded;
  }

  std::string root_;
};

// ---- The sandbox on disk ----------------------------------------------------

std::set<std::string> listing(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) fail("cannot list", dir);
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(d);
  return names;
}

bool writeFile(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

std::string readFile(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "(missing)";
  char buffer[256];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  std::fclose(f);
  return out;
}

// Removes a tree that the reader made: nothing in it is a link, and any
// permission bits are overridden first.
void removeTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0700);
    for (const std::string& name : listing(path)) removeTree(path + "/" + name);
    if (rmdir(path.c_str()) != 0) fail("cannot remove", path);
  } else if (unlink(path.c_str()) != 0) {
    fail("cannot remove", path);
  }
}

struct Sandbox {
  std::string base, inner, target, input;
  std::set<std::string> baseNames{"canary", "inner", "payload.bin"};
  std::set<std::string> innerNames{"canary", "target"};

  Sandbox() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/fuzz-payload.XXXXXX";
    if (mkdtemp(&dir[0]) == nullptr) fail("mkdtemp", std::strerror(errno));
    char resolved[PATH_MAX];
    if (realpath(dir.c_str(), resolved) == nullptr) fail("realpath", dir);
    base = resolved;
    inner = base + "/inner";
    target = inner + "/target";
    input = base + "/payload.bin";
    sandboxPath = base.c_str();
    if (mkdir(inner.c_str(), 0700) != 0 || !writeFile(base + "/canary", kCanaryText, sizeof kCanaryText) ||
        !writeFile(inner + "/canary", kCanaryText, sizeof kCanaryText)) {
      fail("cannot set the sandbox up", base);
    }
  }
  ~Sandbox() {
    sandboxPath = nullptr;
    removeTree(base);
  }

  void check() const {
    if (listing(base) != baseNames) fail("something appeared beside the sandbox's inner folder", base);
    if (listing(inner) != innerNames) fail("something appeared beside the extraction folder", inner);
    for (const std::string& dir : {base, inner}) {
      if (readFile(dir + "/canary") != std::string(kCanaryText, sizeof kCanaryText)) {
        fail("a canary file was changed", dir);
      }
    }
  }
};

// Made on first use, removed at exit (not after a crash: its name is in
// the report).
Sandbox& sandbox() {
  static Sandbox instance;
  return instance;
}

// ---- Reading ------------------------------------------------------------------

struct CountingProgress : SaProgress {
  void progress(uint64_t c, uint64_t p) override {
    consumed += c;
    produced += p;
  }
  uint64_t consumed = 0;
  uint64_t produced = 0;
};

struct Opened {
  bool marker = false, header = false, args = false, hasConfig = false;
  std::string headerError, config;
  bool encrypted = false;
  int keyBits = 0;
  int64_t position = -1;
};

// The stub's opening steps; the password too when the header asks for one.
// False when extraction cannot start.
bool open(SimpleArchive& archive, DataSource& source, Opened& o) {
  archive.setSource(&source);
  o.marker = archive.findMarker();
  if (!o.marker) return false;
  StringBuffer why;
  o.header = archive.readHeader(why);
  o.headerError = why.getString();
  if (!o.header) return false;
  o.encrypted = archive.encrypted();
  o.keyBits = archive.keyBits();
  o.args = archive.readArgs();
  if (!o.args) return false;
  XString config;
  o.hasConfig = archive.getArg("xmlConfig", config);
  o.config = config.getUtf8();
  o.position = source.currentPosition();
  if (!archive.encrypted()) return true;
  // A wrong password first, as a user mistyping it: the second attempt
  // takes the block from the buffer.
  LogNull quiet;
  DataBuffer verifyBlock;
  archive.setPassword(kWrongPassword);
  archive.verifyPassword(quiet, verifyBlock);
  archive.setPassword(kPassword);
  return archive.verifyPassword(quiet, verifyBlock);
}

std::string describe(const Opened& o) {
  return "marker " + std::to_string(o.marker) + " header " + std::to_string(o.header) + " \"" + o.headerError +
         "\" encrypted " + std::to_string(o.encrypted) + " keyBits " + std::to_string(o.keyBits) + " args " +
         std::to_string(o.args) + " config " + std::to_string(o.hasConfig) + " (" + std::to_string(o.config.size()) +
         " bytes) position " + std::to_string(o.position);
}

// At the end of its data a file source delivers nothing with success and a
// memory source fails, as the two are meant to, so a payload that ends right
// after its marker explains itself in two ways.
bool sameHeaderError(const std::string& fromFile, const std::string& fromMemory) {
  return fromFile == fromMemory ||
         (fromFile == "Failed to get all bytes: 0" && fromMemory == "Failed to get 1st 6 bytes.");
}

bool sameOpening(const Opened& file, const Opened& memory) {
  return file.marker == memory.marker && file.header == memory.header && file.args == memory.args &&
         file.hasConfig == memory.hasConfig && sameHeaderError(file.headerError, memory.headerError) &&
         file.config == memory.config && file.encrypted == memory.encrypted && file.keyBits == memory.keyBits &&
         file.position == memory.position;
}

struct Step {
  bool ok = false, atEnd = false, isDirectory = false, skipped = false, refused = false;
  std::string name;
  uint64_t fileSize = 0;
};

Step next(SimpleArchive& archive, bool testOnly, CountingProgress& progress, ExtPtrArray& undo) {
  Step s;
  StringBuffer name;
  Logger log;
  s.ok = archive.extractNext(testOnly, s.atEnd, &progress, name, s.isDirectory, &undo, s.skipped, log);
  s.refused = archive.lastEntryRefused();
  s.name.assign(name.getString(), name.getSize());
  s.fileSize = archive.lastFileSize();
  return s;
}

// Everything under dir: paths with their kind and size.
void snapshot(const std::string& dir, const std::string& prefix, std::string& out) {
  for (const std::string& name : listing(dir)) {
    struct stat st;
    const std::string path = dir + "/" + name;
    if (lstat(path.c_str(), &st) != 0) fail("cannot stat", path);
    out += prefix + name + (S_ISDIR(st.st_mode) ? "/" : " " + std::to_string(st.st_size)) + "\n";
    if (S_ISDIR(st.st_mode)) snapshot(path, prefix + name + "/", out);
  }
}

int64_t sizeOnDisk(const std::string& name, bool& exists) {
  XString path;
  path.setFromUtf8(name.c_str());
  LogNull quiet;
  return fsys::fileSizeByPath(path, quiet, exists);
}

struct OwnedList : ExtPtrArray {
  ~OwnedList() override { deleteAll(); }
};

void extract(const uint8_t* data, size_t size, const std::string& input, const std::string& target) {
  LogNull quiet;
  std::unique_ptr<FileDataSource> file(FileDataSource::openFile(input.c_str(), quiet));
  if (!file) fail("cannot open the payload file", input);
  MemoryDataSource memory;
  memory.setData(data, static_cast<uint32_t>(size), false);

  SimpleArchive real;
  SimpleArchive test;
  Opened fromFile, fromMemory;
  const bool startReal = open(real, *file, fromFile);
  const bool startTest = open(test, memory, fromMemory);
  if (!sameOpening(fromFile, fromMemory)) {
    fail("the payload opens differently from a file and from memory",
         "file: " + describe(fromFile) + "; memory: " + describe(fromMemory));
  }
  if (startReal != startTest) fail("the password is checked differently from a file and from memory");
  if (!startReal) return;

  CountingProgress realProgress, testProgress;
  OwnedList realUndo, testUndo;
  // Every entry takes at least 5 bytes, so this many steps cannot be
  // honest.
  const size_t maxSteps = size / 5 + 2;
  for (size_t steps = 0;; ++steps) {
    if (steps > maxSteps) fail("the reader reports more entries than the payload can hold");
    // What is on disk before the entry, while there are few: a refused
    // entry may not change it.
    std::string before;
    if (steps < 64) snapshot(target, "", before);
    const Step r = next(real, false, realProgress, realUndo);
    const Step t = next(test, true, testProgress, testUndo);
    if (realProgress.consumed > size) fail("progress counts more bytes than the payload has");
    if (r.ok && !t.ok) fail("an entry extracts but does not test", r.name);
    if (r.ok && t.ok &&
        (r.atEnd != t.atEnd || r.name != t.name || r.isDirectory != t.isDirectory || r.refused != t.refused ||
         (!r.isDirectory && !r.refused && r.fileSize != t.fileSize))) {
      fail("extracting and testing read an entry differently", r.name + " / " + t.name);
    }
    if (r.refused && steps < 64) {
      std::string after;
      snapshot(target, "", after);
      if (after != before) fail("a refused entry changed the extraction folder", r.name);
    }
    if (r.ok && !r.atEnd && !r.isDirectory && !r.skipped && !r.name.empty()) {
      bool exists = false;
      const int64_t onDisk = sizeOnDisk(r.name, exists);
      if (!exists || static_cast<uint64_t>(onDisk) != r.fileSize) {
        fail("an extracted file does not hold what was decoded", r.name);
      }
    }
    // (A refused name was never opened; the snapshot covers it.)
    if (!r.ok && !t.ok && !r.isDirectory && !r.refused && !r.name.empty() && r.name == t.name) {
      bool exists = false;
      sizeOnDisk(r.name, exists);
      if (exists) fail("a file whose entry failed was left behind", r.name);
    }
    if (!r.ok || r.atEnd) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  Sandbox& box = sandbox();
  if (!writeFile(box.input, data, size)) fail("cannot write the payload file", box.input);
  if (mkdir(box.target.c_str(), 0700) != 0) fail("cannot create the extraction folder", box.target);

  char saved[PATH_MAX];
  if (getcwd(saved, sizeof saved) == nullptr) fail("getcwd", std::strerror(errno));
  XString target;
  target.setFromUtf8(box.target.c_str());
  if (!fsys::setCurrentDirectory(target)) fail("cannot enter the extraction folder", box.target);
  {
    SandboxFileSystem guard;
    guard.setRoot(box.target);
    platform::ScopedFileSystem use(guard);
    extract(data, size, box.input, box.target);
  }
  char now[PATH_MAX];
  if (getcwd(now, sizeof now) == nullptr || box.target != now) fail("the current directory moved", now);
  if (chdir(saved) != 0) fail("cannot go back to", saved);

  box.check();
  removeTree(box.target);
  return 0;
}
