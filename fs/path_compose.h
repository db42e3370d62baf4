// Composing paths, and fresh temporary names.
#pragma once

#include "core/string_buffer.h"
#include "encoding/x_string.h"
#include "log/log_base.h"

namespace fsys {

// dir (trimmed, normalised) + "\" + the last component of path; only that
// component when dir is empty.
void combineWithFilePart(const XString& dir, const XString& path, XString& out);

// Takes the root off a normalised path: the long-path prefix, then a
// server and share, a drive, or leading separators, with the separators
// that follow them. "\\srv\share\sub\f" and "D:\sub\f" both become "sub\f".
void stripRoot(XString& path);

// dir (trimmed, normalised) + "\" + stripRoot(relPath): an absolute relPath
// is re-rooted under dir. relPath normalised when dir is empty.
void combineRelative(const XString& dir, const XString& relPath, XString& out);

// A name in directory that no file has yet: stem + "_" + four characters
// from A-Z and 0-9 + extension, made from baseName (UTF-8; "x" when empty,
// ".tmp" added when it has no "."). False, with out cleared, when 201
// candidates all exist. The name is not created.
bool makeTempName(const char* baseName, const XString& directory, XString& out, LogBase& log);
// The same in the system's temporary directory.
bool makeTempNameInTemp(const char* baseName, XString& out, LogBase& log);
// The same with the name as UTF-8 in a StringBuffer, every "/" turned
// into "\".
bool makeTempNameSb(const char* baseName, const XString& directory, StringBuffer& out,
                    LogBase& log);

}  // namespace fsys
