// The path policy every file-system call follows, and the system's
// locations.
//
// A path arrives as an XString and is first normalised (every "/" becomes
// "\"). Then the narrow (ANSI) or the wide (UTF-16) system call is chosen:
// the narrow one while the path is short and survives the ANSI code page, or
// on the old systems (major version 4) that are not given the wide calls;
// the wide one otherwise, usually with the path in the long-path form
// ("\\?\C:\..." or "\\?\UNC\server\share\...") so that it may pass 260
// characters. repairFileName replaces the characters Windows refuses in
// names.
#pragma once

#include <cstdint>

#include "encoding/x_string.h"
#include "log/log_base.h"

// Asks the system for its version once, when constructed. Operations make a
// fresh one each time they need the answer.
class WindowsVersion {
 public:
  WindowsVersion();
  virtual ~WindowsVersion();
  // The older systems on which the wide file calls are not used.
  bool isVersion4() const { return major_ == 4; }

 private:
  uint32_t major_;
};

namespace fsys {

// Paths of this many characters or more leave the narrow calls.
constexpr int kMaxNarrowPath = 260;

// path with every "/" turned into "\".
void normalize(const XString& path, XString& out);

// True when the path is shorter than 260 characters and either converts to
// ANSI exactly or the system's major version is 4.
bool useNarrowCall(const XString& path);

// The long-path form of path's full path: "\\?\" + full path, or
// "\\?\UNC\server\share\..." for a network path; a full path already in
// that form is kept.
void toLongPathForm(const XString& path, XString& out);

// Makes path acceptable to Windows: colons other than a drive colon, and
// "|", "*", "<", ">" and the double quote, become "_". Each repair is
// explained in the log as an information line with the path before (and,
// for colons, after).
void repairFileName(XString& path, LogBase& log);

// True when the file calls, given path, would hand the system a full path
// inside dir (or dir itself). path is normalised and repaired as the openers do;
// when the narrow call would be taken, its ANSI form must read back as the
// same text (a lossy or best-fit rendering could name another file); then
// the long-path forms of both are compared unit by unit, and what follows
// dir may hold no "." or ".." component. False when dir is empty.
bool isInsideDirectory(const XString& dir, const XString& path);

// ---- System locations (narrow calls on version 4, wide calls otherwise) ----

// The full path; path itself when the system cannot make one.
void getFullPath(const XString& path, XString& out);
// The last component of the full path; empty when there is none.
void getFilePart(const XString& path, XString& out);
// The process's current directory; empty when it cannot be read.
void getCurrentDirectory(XString& out);
// The system's temporary directory, ending in a separator; false and empty
// when the system has none.
bool getTempDirectory(XString& out);
// The full path of the running program; false and empty on failure.
bool getModulePath(XString& out);

}  // namespace fsys
