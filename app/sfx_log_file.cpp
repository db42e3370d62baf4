/*
 * Keeps one stdio stream on the remembered path. open truncates through the platform, and write
 * and writef do nothing while no stream is held. reopen closes the stream and opens it again for
 * appending, so a failed reopen leaves it null and drops all later writes.
 */
#include "app/sfx_log_file.h"

#include <cstdarg>

#include "platform/platform_app.h"

namespace {
platform::SysText sysText(XString& s) { return {s.getUtf8(), s.getUtf16()}; }
}  // namespace

SfxLogFile::~SfxLogFile() { close(); }

bool SfxLogFile::open(XString& path) {
  close();
  // The path is kept so that reopen can open the same file again.
  path_.copyFrom(path);
  file_ = platform::openLogFile(sysText(path_), false);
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
  file_ = platform::openLogFile(sysText(path_), true);
  writef("Log opened from internal point %d\r\n", point);
}
