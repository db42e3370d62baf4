// tvFileInfo: what the system says about one file or directory.
#pragma once

#include <cstdint>

#include "core/string_buffer.h"
#include "core/tavlin_object.h"
#include "encoding/x_string.h"
#include "log/log_base.h"

class tvFileInfo : public TavlinObject {
 public:
  tvFileInfo();
  ~tvFileInfo() override;

  // Fills every field from the file at path. False when it does not exist
  // (notFound set, "File does not exist." logged), when its attributes
  // cannot be read, or when it cannot be opened (accessDenied set when
  // that was refused).
  bool load(const XString& path, LogBase& log);
  // The same with a UTF-8 path; null fails.
  bool loadUtf8(const char* path, LogBase& log);

  void reset();

  uint8_t notFound;
  uint8_t accessDenied;
  StringBuffer path;  // UTF-8, as last loaded
  uint8_t isDirectory;
  uint32_t attributes;
  uint64_t created;  // FILETIME: 100-ns units since 1601
  uint64_t accessed;
  uint64_t written;
  uint64_t size;  // 0 for a directory
};
