// SfxLogFile: the plain-text log that "-log" asks for.
//
// Lines are written as they are given (the callers end them with CR LF),
// in UTF-8: the configuration document, the entries' names and the
// command line are UTF-8, and so are the paths the program writes, so that
// no name is lost to the ANSI code page.
// Nothing is written while the file is not open, so every caller may write
// unconditionally. Reopening closes the file (putting what was written on
// disk), opens it again for appending and notes the point it was reopened
// at; when that fails, logging stops for the rest of the run.
#pragma once

#include <cstdio>

#include "encoding/x_string.h"

class SfxLogFile {
 public:
  SfxLogFile() = default;
  ~SfxLogFile();
  SfxLogFile(const SfxLogFile&) = delete;
  SfxLogFile& operator=(const SfxLogFile&) = delete;

  // Creates (or empties) the file at path. False, leaving no log, when it
  // cannot be created.
  bool open(XString& path);
  bool isOpen() const { return file_ != nullptr; }
  void close();

  void write(const char* text);
  // printf-style; nothing when the log is not open.
  void writef(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;
  // Reopening point n: "Log opened from internal point %d\r\n".
  void reopen(int point);

 private:
  std::FILE* file_ = nullptr;
  XString path_;
};
