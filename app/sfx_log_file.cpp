#include "app/sfx_log_file.h"

#include <cstdarg>

SfxLogFile::~SfxLogFile() { close(); }

bool SfxLogFile::open(const char* path) {
  close();
  path_.setString(path);
  file_ = std::fopen(path, "wb");
  return file_ != nullptr;
}

void SfxLogFile::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

void SfxLogFile::write(const char* text) {
  if (file_ != nullptr && text != nullptr) std::fputs(text, file_);
}

void SfxLogFile::writef(const char* format, ...) {
  if (file_ == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file_, format, args);
  va_end(args);
}

void SfxLogFile::reopen(int point) {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = std::fopen(path_.getString(), "ab");
  writef("Log opened from internal point %d\r\n", point);
}
