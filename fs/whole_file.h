// Whole-file helpers. Reading a whole file into a buffer is
// DataBuffer::loadFile (declared with the buffer, defined here).
#pragma once

#include <cstdint>

#include "encoding/x_string.h"
#include "log/log_base.h"

namespace fsys {

// Makes bytes (n of them) the whole content of the file at path, creating
// or truncating it. n == 0 leaves an empty file. A partly written file
// stays as written.
bool writeWholeFile(const XString& path, const void* bytes, uint32_t n, LogBase& log);
bool writeWholeFileAnsi(const char* path, const void* bytes, uint32_t n, LogBase& log);

// The size of the file at path; 0 with ok false when it cannot be opened or
// sized.
int64_t fileSizeByPath(const XString& path, LogBase& log, bool& ok);

}  // namespace fsys
