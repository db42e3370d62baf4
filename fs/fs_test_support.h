// Shared pieces of the file layer's tests: a scratch directory on the real
// disk, the log as text, and an in-memory Windows-like directory tree.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/string_buffer.h"
#include "encoding/x_string.h"
#include "log/logger.h"
#include "platform/fault_file_system.h"
#include "platform/platform.h"

namespace fstest {

inline std::string logText(Logger& log) {
  StringBuffer text;
  log.toText(text);
  return text.getString();
}

inline XString x(const std::string& utf8) {
  XString s;
  s.setFromUtf8(utf8.c_str());
  return s;
}

inline XString x16(const std::u16string& text) {
  XString s;
  s.setFromUtf16(reinterpret_cast<const uint16_t*>(text.c_str()));
  return s;
}

inline std::string utf8(const XString& s) {
  XString copy(s);
  return copy.getUtf8();
}

inline void putFile(const std::string& path, const std::string& content) {
  std::ofstream(std::filesystem::u8path(path), std::ios::binary) << content;
}

inline std::string fileContent(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline uint32_t code(platform::ErrorKind kind) { return platform::errorCode(kind); }

// A fresh directory per test, removed afterwards (read-only bits cleared
// first so that the removal succeeds).
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    // The process's own token in the name: two test programs (two builds
    // of one tree, or two trees) may run the same test at the same time.
    static const std::string token =
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
    dir_ = fs::absolute(fs::path(::testing::TempDir()) /
                        (std::string("tavlin_fs_") +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + token));
    std::error_code ec;
    fs::remove_all(dir_, ec);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(dir_, ec)) {
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(dir_, ec);
  }
  // A path below the scratch directory, in UTF-8.
  std::string path(const std::string& rel) const { return (dir_ / std::filesystem::u8path(rel)).u8string(); }
  XString xpath(const std::string& rel) const { return x(path(rel)); }

  std::filesystem::path dir_;
};

// Directories in memory, as a Windows system would keep them: paths
// arrive with or without the long-path prefix and are compared after it is
// taken off; full paths are the paths themselves. Roots given to the
// constructor exist from the start.
class FakeTree : public platform::FileSystemWrapper {
 public:
  explicit FakeTree(std::vector<std::u16string> roots)
      : FileSystemWrapper(platform::systemFileSystem()), dirs_(roots.begin(), roots.end()) {}

  // Created directories in order, as the system saw them (prefix off).
  const std::vector<std::u16string>& created() const { return created_; }
  bool has(const std::u16string& dir) const { return dirs_.count(dir) != 0; }

  bool getFileAttributesW(const uint16_t* path, uint32_t& attributes) override {
    const std::u16string p = plain(path);
    if (dirs_.count(p) != 0) {
      attributes = platform::kAttributeDirectory;
      return true;
    }
    attributes = platform::kInvalidFileAttributes;
    return fail(dirs_.count(parent(p)) != 0 ? platform::ErrorKind::kFileNotFound
                                            : platform::ErrorKind::kPathNotFound);
  }
  bool createDirectoryW(const uint16_t* path) override {
    const std::u16string p = plain(path);
    if (dirs_.count(p) != 0) return fail(platform::ErrorKind::kAlreadyExists);
    if (dirs_.count(parent(p)) == 0) return fail(platform::ErrorKind::kPathNotFound);
    dirs_.insert(p);
    created_.push_back(p);
    return true;
  }
  // The narrow calls: test paths here are ASCII.
  bool getFileAttributesA(const char* path, uint32_t& attributes) override {
    return getFileAttributesW(widen(path).data(), attributes);
  }
  bool createDirectoryA(const char* path) override { return createDirectoryW(widen(path).data()); }
  bool getFullPathNameA(const char* path, std::string& full, std::string& filePart) override {
    platform::WideText f, part;
    getFullPathNameW(widen(path).data(), f, part);
    full.assign(f.begin(), f.end() - 1);
    filePart.assign(part.begin(), part.end() - 1);
    return true;
  }
  bool getFullPathNameW(const uint16_t* path, platform::WideText& full,
                        platform::WideText& filePart) override {
    const std::u16string p(reinterpret_cast<const char16_t*>(path));
    full.assign(p.begin(), p.end());
    full.push_back(0);
    const size_t cut = p.rfind(u'\\');
    const std::u16string part = cut == std::u16string::npos ? p : p.substr(cut + 1);
    filePart.assign(part.begin(), part.end());
    filePart.push_back(0);
    return true;
  }

 private:
  static bool fail(platform::ErrorKind kind) {
    platform::setLastError(platform::errorCode(kind));
    return false;
  }
  static platform::WideText widen(const char* path) {
    platform::WideText w(path, path + std::char_traits<char>::length(path));
    w.push_back(0);
    return w;
  }
  // The path as the tree keys it: no long-path prefix, no trailing
  // separator.
  static std::u16string plain(const uint16_t* path) {
    std::u16string p(reinterpret_cast<const char16_t*>(path));
    if (p.compare(0, 8, u"\\\\?\\UNC\\") == 0) {
      p = u"\\\\" + p.substr(8);
    } else if (p.compare(0, 4, u"\\\\?\\") == 0) {
      p = p.substr(4);
    }
    while (p.size() > 1 && p.back() == u'\\') p.pop_back();
    return p;
  }
  static std::u16string parent(const std::u16string& p) {
    const size_t cut = p.rfind(u'\\');
    return cut == std::u16string::npos ? std::u16string() : p.substr(0, cut);
  }

  std::set<std::u16string> dirs_;
  std::vector<std::u16string> created_;
};

// Runs a test body with a chosen ANSI code page, then puts the system's
// back.
class ScopedAnsiCodePage {
 public:
  explicit ScopedAnsiCodePage(uint32_t cp) { platform::testing::overrideAnsiCodePage(cp); }
  ~ScopedAnsiCodePage() { platform::testing::overrideAnsiCodePage(0); }
};

class ScopedWindowsVersion {
 public:
  explicit ScopedWindowsVersion(uint32_t major) { platform::testing::overrideWindowsMajorVersion(major); }
  ~ScopedWindowsVersion() { platform::testing::overrideWindowsMajorVersion(0); }
};

}  // namespace fstest
