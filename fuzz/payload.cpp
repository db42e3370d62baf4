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
// The sandbox: BASE/inner/target, BASE a folder of this process's own in
// the system's temporary folder. BASE and inner hold a canary file each.
// While the reader runs, a file system installed in front of the system's
// refuses (and reports, by aborting) every call that would create, write,
// change or delete anything outside target, so that a name that escapes is
// caught before it does harm; the guard places a path by the rules of the
// system the program runs on (see SandboxFileSystem). Afterwards BASE and
// inner must hold exactly what they held, the canaries unchanged, and the
// current directory must not have moved. Then target is removed (on
// Windows that fails while the reader still holds a file in it open) and
// the current directory restored.
//
// The reader is also checked against itself:
//   - the marker, header and arguments read the same from memory
//     (MemoryDataSource) as from the file;
//   - a test-only run over memory reads the same entries with the same
//     outcomes, up to the first entry the real run fails for a reason of
//     the file system (a file where a folder must go, a name too long);
//   - a file entry that succeeds leaves a file of the size the reader
//     decoded; a file entry that fails in both runs, or whose bytes differ
//     from its checksum record, leaves no file; both runs find the same
//     files damaged; an entry refused for its name changes nothing on
//     disk;
//   - the progress reports never count more payload bytes than there are.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/data_buffer.h"
#include "core/ext_ptr_array.h"
#include "core/string_buffer.h"
#include "encoding/x_string.h"
#include "fs/file_sys.h"
#include "fs/whole_file.h"
#include "fuzz/scratch_folder.h"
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

namespace fs = std::filesystem;
using fuzzing::utf8Of;

// The sandbox's folder once it exists, for the reports.
std::string sandboxPath;

[[noreturn]] void fail(const char* what, const std::string& detail = std::string()) {
  std::fprintf(stderr, "fuzz_payload: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  if (!sandboxPath.empty()) std::fprintf(stderr, "fuzz_payload: the sandbox stays in %s\n", sandboxPath.c_str());
  std::abort();
}

// ---- The guard in front of the file system -------------------------------

// Where the system puts a path. A path is placed as the system would
// receive it, from the text the call was given, never from what the
// library meant by it.
enum class Place { kInside, kOutside, kUnknown };

#ifdef _WIN32

using NativeText = std::wstring;

// Windows: the wide calls take the UTF-16 units; the narrow ones convert
// from the ANSI code page (which XString follows: GetACP()).
bool systemText(const uint16_t* wide, std::wstring& out) {
  out.clear();
  for (; wide != nullptr && *wide != 0; ++wide) out += static_cast<wchar_t>(*wide);
  return true;
}
bool systemText(const char* narrow, std::wstring& out) {
  XString x;
  x.setFromAnsi(narrow != nullptr ? narrow : "");
  return systemText(x.getUtf16(), out);
}

std::string shown(const std::wstring& text) { return utf8Of(fs::path(text)); }

// Windows resolves "." and ".." by the text before any folder is looked
// at, and nothing in the sandbox can be a link or junction (the reader
// makes none), so the text places a path. An ordinary path is made full by
// the system itself (GetFullPathNameW, as the file calls do: "/" for "\",
// "." and "..", trailing dots and spaces of the last name, a device name
// anywhere becoming "\\.\NAME"). A "\\?\" path reaches the file system
// as it is; whatever in it could still mean a separator or a step up ("/",
// ".", a name of dots and spaces) is taken that way, which can only move it
// further out. Names compare without regard to the case of ASCII letters,
// as the file system does, and a device name inside the folder is taken as
// outside it.
std::vector<std::wstring> components(const std::wstring& full) {
  std::wstring text = full;
  std::vector<std::wstring> out;
  if (text.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
    text = L"\\\\" + text.substr(8);
  } else if (text.compare(0, 4, L"\\\\?\\") == 0) {
    text.erase(0, 4);
  }
  // "\\server\share\..." and "\\.\device": the double separator is a
  // component of its own, so that such a path never matches a drive path.
  if (text.size() >= 2 && (text[0] == L'\\' || text[0] == L'/') && (text[1] == L'\\' || text[1] == L'/')) {
    out.push_back(L"\\\\");
  }
  std::wstring name;
  const auto flush = [&out, &name] {
    if (name.empty() || name == L".") {
      // nothing
    } else if (name.find_first_not_of(L". ") == std::wstring::npos) {
      if (out.size() > 1) out.pop_back();
    } else {
      out.push_back(name);
    }
    name.clear();
  };
  for (wchar_t c : text) {
    if (c == L'\\' || c == L'/') {
      flush();
    } else {
      name += c;
    }
  }
  flush();
  return out;
}

bool sameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const wchar_t x = a[i] >= L'a' && a[i] <= L'z' ? a[i] - 32 : a[i];
    const wchar_t y = b[i] >= L'a' && b[i] <= L'z' ? b[i] - 32 : b[i];
    if (x != y) return false;
  }
  return true;
}

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9 and LPT0-LPT9 (and
// with the superscript digits 1-3), in any case, alone or before an
// extension or a stream name, with or without spaces after them: the file
// calls open the device, in any folder. Taken as outside wherever such a
// name stands, also in a "\\?\" path (where the file system could make
// a file of it).
bool isDeviceName(const std::wstring& component) {
  std::wstring base = component.substr(0, component.find_first_of(L".:"));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  for (wchar_t& c : base) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
  }
  if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL" || base == L"CONIN$" ||
      base == L"CONOUT$") {
    return true;
  }
  if (base.size() != 4 || (base.compare(0, 3, L"COM") != 0 && base.compare(0, 3, L"LPT") != 0)) return false;
  const wchar_t digit = base[3];
  return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
}

Place placeOf(const std::wstring& given, const std::wstring& root, std::string& where) {
  if (given.empty()) return Place::kUnknown;
  std::wstring full = given;
  if (given.compare(0, 4, L"\\\\?\\") != 0) {
    std::vector<uint16_t> units(given.begin(), given.end());
    units.push_back(0);
    platform::WideText fullUnits, filePart;
    if (!platform::systemFileSystem().getFullPathNameW(units.data(), fullUnits, filePart)) return Place::kUnknown;
    full.assign(fullUnits.begin(), fullUnits.end() - 1);
  }
  where = shown(full);
  const std::vector<std::wstring> path = components(full);
  const std::vector<std::wstring> base = components(root);
  if (path.size() < base.size()) return Place::kOutside;
  for (size_t i = 0; i < base.size(); ++i) {
    if (!sameName(path[i], base[i])) return Place::kOutside;
  }
  for (size_t i = base.size(); i < path.size(); ++i) {
    if (isDeviceName(path[i])) return Place::kOutside;
  }
  return Place::kInside;
}

#else

using NativeText = std::string;

// POSIX: the path as the backend hands it to the system: long-path
// prefixes off, "/" for "\". Wide paths are UTF-8 there; false for one
// that has no UTF-8 form (the backend refuses it too).
bool systemText(const char* narrow, std::string& out) {
  out = narrow != nullptr ? narrow : "";
  if (out.compare(0, 8, "\\\\?\\UNC\\") == 0) {
    out = "//" + out.substr(8);
  } else if (out.compare(0, 4, "\\\\?\\") == 0) {
    out.erase(0, 4);
  }
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return true;
}
bool systemText(const uint16_t* w, std::string& out) {
  std::string utf8;
  for (; w != nullptr && *w != 0; ++w) {
    uint32_t c = *w;
    if (c >= 0xD800 && c <= 0xDBFF && w[1] >= 0xDC00 && w[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (w[1] - 0xDC00);
      ++w;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return false;
    }
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (c >> 18));
      utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return systemText(utf8.c_str(), out);
}

std::string shown(const std::string& text) { return text; }

// The system resolves a path's folder (links and "..") itself: the parent
// is placed by the system's own resolution (realpath), so neither "..",
// nor separators of either kind, nor the long-path forms, nor a link can
// mislead the guard; only the last name is taken by its text.
Place placeOf(const std::string& given, const std::string& root, std::string& where) {
  std::string p = given;
  if (p.empty()) return Place::kUnknown;
  if (p[0] != '/') {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (ec) fail("the current directory", ec.message());
    p = cwd.native() + "/" + p;
  }
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t cut = p.rfind('/');
  const std::string parent = cut == 0 ? "/" : p.substr(0, cut);
  const std::string last = p.substr(cut + 1);
  std::error_code ec;
  const fs::path resolved = fs::canonical(parent, ec);
  if (ec) return Place::kUnknown;
  std::string full = resolved.native();
  if (last == "..") {
    full = full.substr(0, full.rfind('/'));
    if (full.empty()) full = "/";
  } else if (!last.empty() && last != ".") {
    full += (full == "/" ? "" : "/") + last;
  }
  where = full;
  if (full == root || full.compare(0, root.size() + 1, root + "/") == 0) return Place::kInside;
  return Place::kOutside;
}

#endif

// Lets through only changes inside one folder, placing each path as above
// before the call reaches the system. A path it cannot place (on POSIX:
// one whose folder does not exist) may go to the system, but the call must
// then fail.
class SandboxFileSystem : public platform::FileSystemWrapper {
 public:
  SandboxFileSystem() : FileSystemWrapper(platform::systemFileSystem()) {}

  void setRoot(const fs::path& root) { root_ = root.native(); }

  platform::FileHandle createFileA(const char* path, const platform::OpenRequest& request) override {
    if (!changes(request)) return FileSystemWrapper::createFileA(path, request);
    const Place place = where(path);
    const platform::FileHandle h = FileSystemWrapper::createFileA(path, request);
    after(place, h != platform::kInvalidFileHandle, "open for writing", narrow(path));
    return h;
  }
  platform::FileHandle createFileW(const uint16_t* path, const platform::OpenRequest& request) override {
    if (!changes(request)) return FileSystemWrapper::createFileW(path, request);
    const Place place = where(path);
    const platform::FileHandle h = FileSystemWrapper::createFileW(path, request);
    after(place, h != platform::kInvalidFileHandle, "open for writing", wide(path));
    return h;
  }
  bool setFileAttributesA(const char* path, uint32_t attributes) override {
    const Place place = where(path);
    return after(place, FileSystemWrapper::setFileAttributesA(path, attributes), "set attributes", narrow(path));
  }
  bool setFileAttributesW(const uint16_t* path, uint32_t attributes) override {
    const Place place = where(path);
    return after(place, FileSystemWrapper::setFileAttributesW(path, attributes), "set attributes", wide(path));
  }
  bool createDirectoryA(const char* path) override {
    const Place place = where(path);
    return after(place, FileSystemWrapper::createDirectoryA(path), "create a directory", narrow(path));
  }
  bool createDirectoryW(const uint16_t* path) override {
    const Place place = where(path);
    return after(place, FileSystemWrapper::createDirectoryW(path), "create a directory", wide(path));
  }
  bool removeDirectoryW(const uint16_t* path) override {
    const Place place = where(path);
    return after(place, FileSystemWrapper::removeDirectoryW(path), "remove a directory", wide(path));
  }
  bool deleteFileA(const char* path) override {
    const Place place = where(path);
    return after(place, FileSystemWrapper::deleteFileA(path), "delete a file", narrow(path));
  }
  bool deleteFileW(const uint16_t* path) override {
    const Place place = where(path);
    return after(place, FileSystemWrapper::deleteFileW(path), "delete a file", wide(path));
  }
  bool setCurrentDirectoryA(const char* path) override {
    fail("the reader changes the current directory", narrow(path));
  }
  bool setCurrentDirectoryW(const uint16_t* path) override {
    fail("the reader changes the current directory", wide(path));
  }

 private:
  static bool changes(const platform::OpenRequest& r) {
    return (r.access & platform::kGenericWrite) != 0 || r.disposition != platform::kOpenExisting;
  }
  static std::string narrow(const char* path) {
    XString x;
    x.setFromAnsi(path != nullptr ? path : "");
    return x.getUtf8();
  }
  static std::string wide(const uint16_t* path) {
    std::vector<uint16_t> units;
    for (; path != nullptr && *path != 0; ++path) units.push_back(*path);
#ifdef _WIN32
    return utf8Of(fs::path(std::wstring(units.begin(), units.end())));
#else
    units.push_back(0);
    std::string text;
    return systemText(units.data(), text) ? text : "(a path with no UTF-8 form)";
#endif
  }

  // Where the system would put path; refuses (aborts) before the call when
  // that is outside the root.
  template <typename Char>
  Place where(const Char* given) const {
    NativeText text;
    if (!systemText(given, text)) return Place::kUnknown;
    std::string full;
    const Place place = placeOf(text, root_, full);
    if (place == Place::kOutside) {
      fail("the reader reaches outside the extraction folder", shown(text) + " -> " + full);
    }
    return place;
  }

  // A call on a path the guard could not place must not succeed either.
  static bool after(Place place, bool succeeded, const char* what, const std::string& path) {
    if (place == Place::kUnknown && succeeded) {
      fail("a change succeeded on a path the guard could not place", std::string(what) + " " + path);
    }
    return succeeded;
  }

  NativeText root_;
};

// ---- The sandbox on disk ----------------------------------------------------

std::vector<fuzzing::FolderEntry> entries(const fs::path& dir) {
  std::vector<fuzzing::FolderEntry> out;
  std::error_code ec;
  if (!fuzzing::listFolder(dir, out, ec)) fail("cannot list", utf8Of(dir) + ": " + ec.message());
  return out;
}

// The names in dir, as UTF-8.
std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const fuzzing::FolderEntry& e : entries(dir)) names.insert(e.name);
  return names;
}

std::string readFile(const fs::path& path) {
  std::string out;
  return fuzzing::readWholeFile(path, out) ? out : "(missing)";
}

// Removes a tree that the reader made, whatever it left read-only.
void removeTree(const fs::path& path) {
  std::error_code ec;
  if (!fuzzing::removeTree(path, ec)) fail("cannot remove", utf8Of(path) + ": " + ec.message());
}

struct Sandbox {
  fs::path base, inner, target, input;
  std::set<std::string> baseNames{"canary", "inner", "payload.bin"};
  std::set<std::string> innerNames{"canary", "target"};

  Sandbox() {
    static const fuzzing::ScratchFolder folder("fuzz-payload");
    base = folder.path();
    inner = base / "inner";
    target = inner / "target";
    input = base / "payload.bin";
    sandboxPath = utf8Of(base);
    std::error_code ec;
    if (!fs::create_directory(inner, ec) ||
        !fuzzing::writeWholeFile(base / "canary", kCanaryText, sizeof kCanaryText) ||
        !fuzzing::writeWholeFile(inner / "canary", kCanaryText, sizeof kCanaryText)) {
      fail("cannot set the sandbox up", sandboxPath);
    }
  }
  ~Sandbox() {
    sandboxPath.clear();
    removeTree(base);
  }

  void check() const {
    if (listing(base) != baseNames) fail("something appeared beside the sandbox's inner folder", utf8Of(base));
    if (listing(inner) != innerNames) fail("something appeared beside the extraction folder", utf8Of(inner));
    for (const fs::path& dir : {base, inner}) {
      if (readFile(dir / "canary") != std::string(kCanaryText, sizeof kCanaryText)) {
        fail("a canary file was changed", utf8Of(dir));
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

// The guard's placement, checked once against paths whose place is known:
// every road out of the extraction folder that the system offers, and
// roads that look like ways out but stay in. Run while the current
// directory is the extraction folder, where a relative path starts.
void checkPlacement(const Sandbox& box) {
  static bool checked = false;
  if (checked) return;
  checked = true;
  const std::string t = utf8Of(box.target);
  const std::string i = utf8Of(box.inner);
  struct Case {
    std::string path;
    bool inside;
  };
  std::vector<Case> cases = {
      {"x", true},
      {".", true},
      {"..", false},
      {"../canary", false},
      {"..\\canary", false},
      {"../target/x", true},
      {t + "/x", true},
      {t, true},
      {i, false},
      {i + "/canary", false},
      {"\\\\?\\" + t + "\\x", true},
      {"\\\\?\\" + t + "\\..\\canary", false},
  };
  std::error_code ec;
#ifdef _WIN32
  const std::vector<Case> windows = {
      {"CON", false},                            // devices, in any folder
      {"x\\nul.txt", false},
      {"Com1.log", false},
      {"lpt\xC2\xB2", false},
      {"\\\\?\\" + t + "\\aux", false},
      {"CONOUT$", false},
      {"console", true},
      {"com10", true},
      {"..\\TARGET\\x", true},                   // names in any case
      {"\\\\?\\" + t + "/../canary", false},     // "/" in a long-form path
      {"\\\\?\\" + t + "\\.. \\canary", false},  // dots and spaces
      {"..\\canary.", false},                    // trailing dots and spaces go
      {"..\\canary  ", false},
      {"\\\\.\\" + t + "\\x", false},            // the device namespace
  };
  cases.insert(cases.end(), windows.begin(), windows.end());
#else
  // A link in the folder that leads out of it.
  fs::create_directory_symlink(box.inner, box.target / "up", ec);
  if (ec) fail("cannot make a link to check the guard", ec.message());
  cases.push_back({"up/x", false});
  cases.push_back({"up/target/x", true});
#endif
  const NativeText root = box.target.native();
  for (const Case& c : cases) {
    XString path;
    path.setFromUtf8(c.path.c_str());
    NativeText text;
    std::string full;
    const Place place = systemText(path.getUtf16(), text) ? placeOf(text, root, full) : Place::kUnknown;
    if ((place == Place::kInside) != c.inside) {
      fail(c.inside ? "the guard places a path inside the extraction folder outside it"
                    : "the guard places a path outside the extraction folder inside it",
           c.path + " -> " + full);
    }
  }
#ifndef _WIN32
  fs::remove(box.target / "up", ec);
  if (ec) fail("cannot remove the link made to check the guard", ec.message());
#endif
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
  bool ok = false, atEnd = false, isDirectory = false, skipped = false, refused = false, damaged = false;
  std::string name;
  uint64_t fileSize = 0;
};

Step next(SimpleArchive& archive, bool testOnly, CountingProgress& progress, ExtPtrArray& undo) {
  Step s;
  StringBuffer name;
  Logger log;
  s.ok = archive.extractNext(testOnly, s.atEnd, &progress, name, s.isDirectory, &undo, s.skipped, log);
  s.refused = archive.lastEntryRefused();
  s.damaged = archive.lastEntryDamaged();
  s.name.assign(name.getString(), name.getSize());
  s.fileSize = archive.lastFileSize();
  return s;
}

// Everything under dir: paths with their kind and size.
void snapshot(const fs::path& dir, const std::string& prefix, std::string& out) {
  for (const fuzzing::FolderEntry& e : entries(dir)) {
    switch (e.kind) {
      case fuzzing::FolderEntry::kFolder:
        out += prefix + e.name + "/\n";
        snapshot(e.path, prefix + e.name + "/", out);
        break;
      case fuzzing::FolderEntry::kFile:
        out += prefix + e.name + " " + std::to_string(e.size) + "\n";
        break;
      case fuzzing::FolderEntry::kOther:
        out += prefix + e.name + " (neither file nor folder)\n";
        break;
    }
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

void extract(const uint8_t* data, size_t size, const fs::path& input, const fs::path& target) {
  LogNull quiet;
  std::unique_ptr<FileDataSource> file(FileDataSource::openFile(utf8Of(input).c_str(), quiet));
  if (!file) fail("cannot open the payload file", utf8Of(input));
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
         r.damaged != t.damaged ||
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
      if (r.damaged) {
        if (exists) fail("a file that does not match its checksum record was left behind", r.name);
      } else if (!exists || static_cast<uint64_t>(onDisk) != r.fileSize) {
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
  if (!fuzzing::writeWholeFile(box.input, data, size)) fail("cannot write the payload file", utf8Of(box.input));
  std::error_code ec;
  if (!fs::create_directory(box.target, ec)) fail("cannot create the extraction folder", utf8Of(box.target));

  const fs::path saved = fs::current_path(ec);
  if (ec) fail("the current directory", ec.message());
  XString target;
  target.setFromUtf8(utf8Of(box.target).c_str());
  if (!fsys::setCurrentDirectory(target)) fail("cannot enter the extraction folder", utf8Of(box.target));
  checkPlacement(box);
  {
    SandboxFileSystem guard;
    guard.setRoot(box.target);
    platform::ScopedFileSystem use(guard);
    extract(data, size, box.input, box.target);
  }
  const fs::path now = fs::current_path(ec);
  if (ec || (now != box.target && !fs::equivalent(now, box.target, ec))) {
    fail("the current directory moved", utf8Of(now));
  }
  fs::current_path(saved, ec);
  if (ec) fail("cannot go back to", utf8Of(saved));

  box.check();
  removeTree(box.target);
  return 0;
}
