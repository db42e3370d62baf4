// Files and folders of a fuzz target's own, on every system the targets run
// on (natively, and the Windows builds under Wine), through std::filesystem.
//
// Paths go to the library as UTF-8 (XString::setFromUtf8), so they are
// taken from and shown as UTF-8 here too: on Windows std::filesystem keeps
// them as UTF-16, and a narrow std::string would pass through the C
// runtime's code page instead.
//
// What the code under test makes can lie deeper than MAX_PATH. On Windows
// such a path works only in its long form ("\\?\C:\..."), and even then
// MinGW's runtime cannot list the folder (std::filesystem's directory
// iterators open it through a MAX_PATH buffer and list some other folder
// instead), so listFolder asks the system itself (FindFirstFileW, through
// the platform layer) there.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include "platform/platform.h"
#include "platform/platform_fs.h"
#include "platform/wide_text.h"
#endif

namespace fuzzing {

namespace fs = std::filesystem;

// The path as UTF-8. (A Windows name with a lone surrogate, which has no
// UTF-8 form, keeps it in its three-byte form.)
inline std::string utf8Of(const fs::path& p) {
#ifdef _WIN32
  const std::wstring& w = p.native();
  return platform::utf16ToUtf8(reinterpret_cast<const uint16_t*>(w.data()), w.size());
#else
  return p.native();
#endif
}

[[noreturn]] inline void scratchFailure(const char* what, const fs::path& p, const std::error_code& ec) {
  std::fprintf(stderr, "fuzz: %s %s: %s\n", what, utf8Of(p).c_str(), ec.message().c_str());
  std::abort();
}

inline bool writeWholeFile(const fs::path& p, const void* data, size_t size) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  if (size != 0) out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  return !out.fail();
}

// The whole file; false when it cannot be opened or read.
inline bool readWholeFile(const fs::path& p, std::string& out) {
  out.clear();
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The form of an absolute path that the system takes at any length: on
// Windows the long form, elsewhere the path itself.
inline fs::path longForm(const fs::path& p) {
#ifdef _WIN32
  const std::wstring& n = p.native();
  if (n.compare(0, 4, L"\\\\?\\") == 0) return p;
  if (n.compare(0, 2, L"\\\\") == 0) return fs::path(L"\\\\?\\UNC\\" + n.substr(2));
  return fs::path(L"\\\\?\\" + n);
#else
  return p;
#endif
}

struct FolderEntry {
  enum Kind { kFile, kFolder, kOther };  // kOther: links, devices, ...
  std::string name;  // UTF-8
  fs::path path;
  Kind kind = kOther;
  uintmax_t size = 0;  // files only
};

// What dir (absolute) holds, in name order; false with ec set when it
// cannot be listed.
inline bool listFolder(const fs::path& dir, std::vector<FolderEntry>& out, std::error_code& ec) {
  out.clear();
  ec.clear();
  const fs::path at = longForm(dir);
#ifdef _WIN32
  std::vector<uint16_t> units(at.native().begin(), at.native().end());
  units.push_back(0);
  std::vector<platform::DirectoryEntry> found;
  if (!platform::systemFileSystem().listDirectoryW(units.data(), found)) {
    ec.assign(static_cast<int>(platform::lastError()), std::system_category());
    return false;
  }
  for (const platform::DirectoryEntry& e : found) {
    FolderEntry entry;
    const std::wstring name(e.name.begin(), e.name.end() - 1);
    entry.path = at / name;
    entry.name = utf8Of(fs::path(name));
    entry.kind = e.kind == platform::DirectoryEntry::kFile        ? FolderEntry::kFile
                 : e.kind == platform::DirectoryEntry::kDirectory ? FolderEntry::kFolder
                                                                  : FolderEntry::kOther;
    entry.size = e.size;
    out.push_back(std::move(entry));
  }
#else
  fs::directory_iterator it(at, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    FolderEntry entry;
    entry.path = it->path();
    entry.name = utf8Of(entry.path.filename());
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_regular_file(st)) {
      entry.kind = FolderEntry::kFile;
      entry.size = fs::file_size(entry.path, ec);
      if (ec) break;
    } else if (fs::is_directory(st)) {
      entry.kind = FolderEntry::kFolder;
    }
    out.push_back(std::move(entry));
  }
  if (ec) return false;
#endif
  std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return true;
}

// Removes a tree that a test made. What the code under test left read-only
// (the owner's write bit on POSIX, the read-only attribute on Windows) is
// made writable first; links are removed, never followed.
inline bool removeTree(const fs::path& root, std::error_code& ec) {
  ec.clear();
  const fs::path at = longForm(root);
  const fs::file_status st = fs::symlink_status(at, ec);
  if (ec) {
    if (!fs::exists(st)) ec.clear();
    return !ec;
  }
  if (fs::is_directory(st)) {
    std::vector<FolderEntry> entries;
    fs::permissions(at, fs::perms::owner_all, fs::perm_options::add, ec);
    if (ec || !listFolder(at, entries, ec)) return false;
    for (const FolderEntry& e : entries) {
      if (!removeTree(e.path, ec)) return false;
    }
  } else if (fs::is_regular_file(st)) {
    fs::permissions(at, fs::perms::owner_write, fs::perm_options::add, ec);
    if (ec) return false;
  }
  fs::remove(at, ec);
  return !ec;
}

// A folder of this process's own in the system's temporary folder (TMPDIR
// and the like on POSIX, TMP or TEMP on Windows), made with a fresh random
// name so that no other process's folder is taken over; removed with
// everything in it when the object goes (not after a crash, which leaves
// it for a look: its name is in the report).
class ScratchFolder {
 public:
  explicit ScratchFolder(const char* prefix) {
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    if (ec) scratchFailure("no temporary folder", fs::path(), ec);
    std::random_device device;
    std::mt19937_64 random(device() ^ static_cast<uint64_t>(
                                          std::chrono::high_resolution_clock::now().time_since_epoch().count()) ^
                           reinterpret_cast<uintptr_t>(this));
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = std::string(prefix) + ".";
      for (int i = 0; i < 12; ++i) name += "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
      const fs::path candidate = tmp / name;
      if (!fs::create_directory(candidate, ec)) {
        if (ec && ec != std::errc::file_exists) scratchFailure("cannot create", candidate, ec);
        continue;
      }
      fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, ec);
      if (!ec) path_ = fs::canonical(candidate, ec);
      if (ec) scratchFailure("cannot set up", candidate, ec);
      return;
    }
    scratchFailure("no free name for a folder in", tmp, std::make_error_code(std::errc::file_exists));
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!removeTree(path_, ec)) {
      std::fprintf(stderr, "fuzz: cannot remove %s: %s\n", utf8Of(path_).c_str(), ec.message().c_str());
    }
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace fuzzing
