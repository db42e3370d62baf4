// Attributes, existence, directories and deletion, each through the path
// policy of fs/path_policy.h, each explaining its failures in the log it is
// handed.
//
// Created-items list: ensureDirectory appends the path of every directory
// it creates, followed by the kind letter "D", to an ExtPtrArray of
// StringBuffer (UTF-8), outermost first. The extraction adds its files with
// "F"; the owner of the list undoes it from the end.
#pragma once

#include <cstdint>

#include "core/ext_ptr_array.h"
#include "core/string_buffer.h"
#include "encoding/x_string.h"
#include "log/log_base.h"

namespace fsys {

// The attribute bits (kAttribute* in Windows numbering). On failure osError
// is the system's error code and the result false; an empty path logs
// "GetAttributes: filename is empty".
bool getAttributes(const XString& path, uint32_t& attributes, uint32_t& osError, LogBase& log);
// Sets the attribute bits, after repairing the name.
bool setAttributes(const XString& path, uint32_t attributes);

// True when the attributes can be read, and also when reading them failed
// for any reason but "file not found", "path not found" and "device not
// ready" (those three are added to the log as WindowsError).
bool fileExists(const XString& path, LogBase& log);
bool fileExistsUtf8(const char* path, LogBase& log);

// One directory; its parent must exist. On failure the data item
// "errorMsg" holds the system's text.
bool createDirectory(const XString& path, LogBase& log);

// Makes sure the directory and every parent exist. Each directory created
// is appended to createdList (may be null) with "D". Directories created
// before a failure stay, and stay in the list.
bool ensureDirectory(const XString& path, ExtPtrArray* createdList, LogBase& log);

// Makes sure the directory that will hold filePath (UTF-8) exists; scratch
// receives the trimmed, normalised path cut at its last separator. A path
// without a parent needs nothing.
bool ensureParentDirectory(const char* filePath, StringBuffer& scratch, LogBase& log);

// An empty directory only.
bool removeDirectory(const XString& path, LogBase& log);

// removeDirectory that waits, in steps of 100 ms and for at most waitMs in
// all, while the system says the directory is in use (a process that has
// just ended may not have let go of it as its current directory yet).
// waitMs is reduced by the time spent waiting. Other failures are final at
// once.
bool removeDirectoryWhenFree(const XString& path, uint32_t& waitMs, LogBase& log);

bool setCurrentDirectory(const XString& path);

// Deleting a file that does not exist succeeds; a read-only file is not
// deleted.
bool deleteFile(const XString& path, LogBase& log);
bool deleteFileUtf8(const char* path, LogBase& log);
bool deleteFileAnsi(const char* path, LogBase& log);

}  // namespace fsys
