#include "fs/whole_file.h"

#include "core/data_buffer.h"
#include "core/tavlin_alloc.h"
#include "fs/path_policy.h"
#include "fs/tavlin_handle.h"

namespace {

// Reads exactly n bytes unless the file ends first; got tells how many came.
bool readFully(TavlinHandle& h, unsigned char* p, uint32_t n, uint32_t& got, LogBase& log) {
  got = 0;
  while (got < n) {
    uint32_t chunk = 0;
    bool eof = false;
    if (!h.read(p + got, n - got, chunk, eof, log)) return false;
    if (eof) break;
    got += chunk;
  }
  return true;
}

}  // namespace

// Files whose names survive the ANSI code page and those that do not are
// read alike; only the texts of the messages differ, as callers' logs have
// always shown them.
bool DataBuffer::loadFile(const char* path, LogBase& log) {
  check();
  releaseData();
  XString p;
  p.setFromUtf8(path);
  const bool ansiName = p.isAnsiExact();

  TavlinHandle h;
  int errorClass = 0;
  if (!h.openForRead(p, errorClass, log)) return false;

  // The size is taken in 64 bits on both roads: a file of 4 GiB or more
  // must fail rather than load as its size's low word.
  const int64_t size = h.size64(log);
  if (size < 0) return false;
  if (size == 0) return true;
  if (size > static_cast<int64_t>(0xFFFFFFFFu - 4)) {
    log.addError(ansiName ? "Out of memory for data buffer"
                          : "Out of memory when loading Unicode file into data buffer.");
    log.addDataInt64("fileSize", size);
    return false;
  }
  const uint32_t n = static_cast<uint32_t>(size);
  data_ = static_cast<unsigned char*>(tavlinAllocZeroed(static_cast<size_t>(n) + 4));
  if (data_ == nullptr) {
    log.addError(ansiName ? "Out of memory"
                          : "Out of memory when loading Unicode file into data buffer.");
    log.addDataInt64("fileSize", size);
    return false;
  }
  capacity_ = n + 4;

  uint32_t got = 0;
  const bool readOk = readFully(h, data_, n, got, log);
  size_ = got;
  if (!readOk) {
    if (ansiName) {
      XString cwd;
      fsys::getCurrentDirectory(cwd);
      log.addData("filename", path);
      log.addData("current_dir", cwd.getUtf8());
    } else {
      log.addLastWindowsError();
    }
    return false;
  }
  if (got != n) {
    log.addError("Failed to read the entire file");
    return false;
  }
  return true;
}

namespace fsys {

bool writeWholeFile(const XString& path, const void* bytes, uint32_t n, LogBase& log) {
  XString p(path);
  if (p.getLength() == 0) return false;
  TavlinHandle h;
  int errorClass = 0;
  if (!h.openForWrite(p, errorClass, log)) {
    log.addData("filename", p.getUtf8());
    log.addError("Failed to write complete file (7)");
    return false;
  }
  if (bytes == nullptr || n == 0) return true;
  uint32_t written = 0;
  if (!h.write(bytes, n, written, log)) {
    log.addData("filename", p.getUtf8());
    log.addError("Failed to write complete file (1)");
    return false;
  }
  return true;
}

bool writeWholeFileAnsi(const char* path, const void* bytes, uint32_t n, LogBase& log) {
  XString p;
  p.setFromAnsi(path);
  return writeWholeFile(p, bytes, n, log);
}

int64_t fileSizeByPath(const XString& path, LogBase& log, bool& ok) {
  ok = false;
  TavlinHandle h;
  int errorClass = 0;
  if (!h.openForRead(path, errorClass, log)) return 0;
  const int64_t size = h.size64(log);
  if (size < 0) return 0;
  ok = true;
  return size;
}

}  // namespace fsys
