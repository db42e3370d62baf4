/*
 * Decides how paths reach the system's file calls and keeps file names within Windows rules. Each
 * WindowsVersion object reads the major version when built, and its version-4 test sends
 * getFullPath, getFilePart and the system locations to the narrow ANSI calls instead of the wide
 * ones. normalize only turns "/" into "\", toLongPathForm prefixes a full path with "\\?\" or
 * "\\?\UNC", and repairFileName swaps disallowed characters for "_" and logs each swap.
 * isInsideDirectory chains these steps to decide whether a path stays below a directory.
 */
#include "fs/path_policy.h"

#include <string>

#include "fs/path_text.h"
#include "platform/platform.h"
#include "platform/platform_fs.h"

WindowsVersion::WindowsVersion() : major_(0) {
  uint32_t minor = 0;
  uint32_t build = 0;
  // Minor and build are read and dropped, so only the major version is kept.
  platform::windowsVersion(major_, minor, build);
}

WindowsVersion::~WindowsVersion() = default;

namespace fsys {

namespace {

std::u16string fromWide(const platform::WideText& w) {
  return std::u16string(reinterpret_cast<const char16_t*>(w.data()));
}

// One of the character repairs: every `bad` becomes "_".
struct CharRepair {
  char16_t bad;
  const char* message;
};

const CharRepair kCharRepairs[] = {
    {u'|', "The | character is not allowed in Windows filenames."},
    {u'*', "The asterisk character is not allowed in Windows filenames."},
    {u'<', "The open-angle-bracket character is not allowed in Windows filenames."},
    {u'>', "The close-angle-bracket character is not allowed in Windows filenames."},
    {u'"', "The double-quote character is not allowed in Windows filenames."},
};

}  // namespace

void normalize(const XString& path, XString& out) {
  std::u16string units = utf16Of(path);
  for (char16_t& c : units) {
    if (c == u'/') c = u'\\';
  }
  setUtf16(out, units);
}

bool useNarrowCall(const XString& path) {
  XString copy(path);
  // A path this long goes to the wide call no matter what else holds.
  if (copy.getLength() >= kMaxNarrowPath) return false;
  return copy.isAnsiExact() || WindowsVersion().isVersion4();
}

void toLongPathForm(const XString& path, XString& out) {
  XString full;
  getFullPath(path, full);
  std::u16string f = utf16Of(full);
  if (beginsWith(f, u"\\\\?\\")) {
    setUtf16(out, f);
  } else if (beginsWith(f, u"\\\\")) {
    // "\\srv\share\f" loses one leading "\" and becomes "\\?\UNC\srv\share\f", while "C:\a"
    // becomes "\\?\C:\a".
    setUtf16(out, u"\\\\?\\UNC" + f.substr(1));
  } else {
    setUtf16(out, u"\\\\?\\" + f);
  }
}

void repairFileName(XString& path, LogBase& log) {
  std::u16string p = utf16Of(path);
  bool changed = false;

  const size_t firstColon = p.find(u':');
  if (firstColon != std::u16string::npos && firstColon != 0) {
    // Up to index 7 the first colon may be a drive's ("C:" or "\\?\C:"),
    // and stays.
    const bool keepFirst = firstColon <= 7;
    std::u16string repaired = p;
    // Any first colon at index 1 to 7 is kept, not only a drive's. One at index 8 or later is
    // replaced along with every colon after it, so "C:\a:b" becomes "C:\a_b".
    for (size_t i = keepFirst ? firstColon + 1 : firstColon; i < repaired.size(); ++i) {
      if (repaired[i] == u':') repaired[i] = u'_';
    }
    if (repaired != p) {
      log.addInfo(keepFirst ? "The : character is not allowed in Windows filenames.."
                            : "The : character is not allowed in Windows filenames.");
      XString before, after;
      setUtf16(before, p);
      setUtf16(after, repaired);
      log.addData("filename", before.getUtf8());
      log.addData("modifiedFilename", after.getUtf8());
      p.swap(repaired);
      changed = true;
    }
  }

  for (const CharRepair& r : kCharRepairs) {
    if (p.find(r.bad) == std::u16string::npos) continue;
    XString before;
    // The logged filename is the text before this character's repair, so it already carries any
    // earlier repairs.
    setUtf16(before, p);
    log.addInfo(r.message);
    log.addData("filename", before.getUtf8());
    for (char16_t& c : p) {
      if (c == r.bad) c = u'_';
    }
    changed = true;
  }

  if (changed) setUtf16(path, p);
}

bool isInsideDirectory(const XString& dir, const XString& path) {
  XString base;
  normalize(dir, base);
  XString p;
  normalize(path, p);
  LogNull quiet;
  // Repaired quietly, so a name with ":" or "|" is judged in its "_" form.
  repairFileName(p, quiet);
  if (base.getLength() == 0 || p.getLength() == 0) return false;
  // When the narrow call would be used, the ANSI round trip must give back the same UTF-16 units;
  // a path the code page cannot carry exactly is refused.
  if (useNarrowCall(p)) {
    XString ansi(p);
    XString readBack;
    readBack.setFromAnsi(ansi.getAnsi());
    if (utf16Of(readBack) != utf16Of(p)) return false;
  }
  XString fullBase, fullPath;
  toLongPathForm(base, fullBase);
  toLongPathForm(p, fullPath);
  // The POSIX stand-in's full paths separate with "/".
  std::u16string prefix = utf16Of(fullBase);
  std::u16string full = utf16Of(fullPath);
  for (std::u16string* s : {&prefix, &full}) {
    for (char16_t& c : *s) {
      if (c == u'/') c = u'\\';
    }
  }
  // The trailing "\" stops "C:\data" from matching "C:\database".
  if (prefix.empty() || prefix.back() != u'\\') prefix += u'\\';
  // The directory itself (a name such as "." or "a\..") is no way out.
  if (full == prefix || full + u'\\' == prefix) return true;
  // Past this line, full is strictly longer than the prefix and starts with it.
  if (full.size() <= prefix.size() || full.compare(0, prefix.size(), prefix) != 0) return false;
  size_t start = prefix.size();
  // The loop runs to i == full.size() so that the last component is checked too. A "." or ".."
  // anywhere after the prefix rejects the path, while empty components from a doubled "\" pass.
  for (size_t i = start; i <= full.size(); ++i) {
    if (i < full.size() && full[i] != u'\\') continue;
    const std::u16string component = full.substr(start, i - start);
    if (component == u"." || component == u"..") return false;
    start = i + 1;
  }
  return true;
}

// ---- System locations ----------------------------------------------------

void getFullPath(const XString& path, XString& out) {
  platform::FileSystem& sys = platform::fileSystem();
  XString copy(path);
  if (WindowsVersion().isVersion4()) {
    std::string full, part;
    if (sys.getFullPathNameA(copy.getAnsi(), full, part)) {
      out.setFromAnsi(full.c_str());
      return;
    }
  } else {
    platform::WideText full, part;
    if (sys.getFullPathNameW(copy.getUtf16(), full, part)) {
      out.setFromUtf16(full.data());
      return;
    }
  }
  // When the system call fails, the path comes back unchanged.
  out.copyFrom(path);
}

void getFilePart(const XString& path, XString& out) {
  platform::FileSystem& sys = platform::fileSystem();
  XString copy(path);
  // Cleared first, so out stays empty when the system call fails.
  out.clear();
  if (WindowsVersion().isVersion4()) {
    std::string full, part;
    if (sys.getFullPathNameA(copy.getAnsi(), full, part)) out.setFromAnsi(part.c_str());
  } else {
    platform::WideText full, part;
    if (sys.getFullPathNameW(copy.getUtf16(), full, part)) setUtf16(out, fromWide(part));
  }
}

namespace {

// A location the system gives in both forms: the wide call first (not on
// version 4), then the narrow one.
bool location(bool (platform::FileSystem::*wideCall)(platform::WideText&),
              bool (platform::FileSystem::*narrowCall)(std::string&), XString& out) {
  platform::FileSystem& sys = platform::fileSystem();
  out.clear();
  // On version 4 only the narrow call is made; elsewhere a failed wide call still falls back to
  // the narrow one.
  if (!WindowsVersion().isVersion4()) {
    platform::WideText w;
    if ((sys.*wideCall)(w)) {
      out.setFromUtf16(w.data());
      return true;
    }
  }
  std::string a;
  if (!(sys.*narrowCall)(a)) return false;
  out.setFromAnsi(a.c_str());
  return true;
}

}  // namespace

void getCurrentDirectory(XString& out) {
  // The result is dropped, so out is simply empty when neither call gives a directory.
  location(&platform::FileSystem::getCurrentDirectoryW, &platform::FileSystem::getCurrentDirectoryA, out);
}

bool getTempDirectory(XString& out) {
  return location(&platform::FileSystem::getTempPathW, &platform::FileSystem::getTempPathA, out);
}

bool getModulePath(XString& out) {
  return location(&platform::FileSystem::getModuleFileNameW, &platform::FileSystem::getModuleFileNameA,
                  out);
}

}  // namespace fsys
