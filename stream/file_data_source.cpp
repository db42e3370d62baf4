/*
 * Delivers a file's bytes to the pipeline by reading straight from a TavlinHandle, which the
 * source either owns (and deletes) or borrows. Reads, peeks and seeks go to the handle. A read
 * that returns no bytes gives the handle up, and after that endOfStream is true and reads deliver
 * nothing. The path kept by openFile lets a backward relative seek reopen the file at the same
 * place. findUint32 scans forward through a sliding window and leaves the handle just past the
 * match.
 */
#include "stream/file_data_source.h"

#include <cstring>
#include <memory>

FileDataSource::FileDataSource() = default;

FileDataSource::~FileDataSource() { giveUpHandle(); }

// The unique_ptr deletes the handle when opening fails, so a failed open leaks nothing. Only a
// successful open hands it over, and only then is the path recorded for later reopening.
FileDataSource* FileDataSource::openFile(const char* path, LogBase& log) {
  XString p;
  p.setFromUtf8(path);
  std::unique_ptr<TavlinHandle> h(new TavlinHandle());
  int errorClass = 0;
  if (!h->openForRead(p, errorClass, log)) return nullptr;
  FileDataSource* source = new FileDataSource();
  source->setOwnedHandle(h.release());
  source->path_.setString(path);
  return source;
}

// Adopting the handle already held changes only the ownership flag. A different handle first
// releases the old one, deleting it if it was owned.
void FileDataSource::adopt(TavlinHandle* handle, bool owned) {
  if (handle != handle_) {
    giveUpHandle();
    handle_ = handle;
  }
  ownsHandle_ = owned;
}

void FileDataSource::setOwnedHandle(TavlinHandle* handle) { adopt(handle, true); }
void FileDataSource::setHandle(TavlinHandle* handle) { adopt(handle, false); }

void FileDataSource::giveUpHandle() {
  // Sets the handle to null but leaves ownsHandle_ as it was. Every caller either sets the flag
  // again itself or has no handle afterwards.
  if (ownsHandle_) delete handle_;
  handle_ = nullptr;
}

int64_t FileDataSource::fileSize(LogBase& log) {
  return handle_ != nullptr ? handle_->size64(log) : -1;
}

bool FileDataSource::getNextChunk(void* buffer, uint32_t size, uint32_t& numRead, LogBase& log) {
  numRead = 0;
  if (size == 0) {
    log.addError("zero-size buffer passed to get-next-chunk.");
    return false;
  }
  if (buffer == nullptr) {
    log.addError("NULL buffer passed to get-next-chunk.");
    return false;
  }
  // With no handle (closed, or at the end already), there is nothing to read: success with numRead
  // 0.
  if (handle_ == nullptr) return true;
  uint32_t got = 0;
  bool eof = false;
  const bool ok = handle_->read(buffer, size, got, eof, log);
  // No bytes means the end of the file. The handle is dropped so that endOfStream turns true, and
  // the read's own result is returned.
  if (got == 0) {
    giveUpHandle();
    return ok;
  }
  if (crcEnabled) crc.update(buffer, got);
  countRate(got);
  numRead = got;
  return reportDelivery(got, log);
}

bool FileDataSource::peekChunk(void* buffer, uint32_t size, uint32_t& numRead, LogBase& log) {
  numRead = 0;
  // Unlike getNextChunk, a peek that gets nothing returns false, and it too gives the handle up.
  if (size == 0 || buffer == nullptr) return false;
  if (handle_ == nullptr) return true;
  const int64_t here = handle_->tell(log);
  if (here < 0) return false;
  uint32_t got = 0;
  bool eof = false;
  const bool ok = handle_->read(buffer, size, got, eof, log);
  // The handle goes back to where it stood before the read, so the peeked bytes are read again
  // later.
  if (!handle_->seekAbsolute(here, log)) return false;
  if (!ok || got == 0) {
    if (got == 0) giveUpHandle();
    return false;
  }
  numRead = got;
  return true;
}

bool FileDataSource::seekAbsolute(uint64_t position, LogBase& log) {
  if (handle_ == nullptr) return true;
  // Positions above INT64_MAX cannot be passed to the handle's signed seek, so they are refused.
  if (position > static_cast<uint64_t>(INT64_MAX)) return false;
  return handle_->seekAbsolute(static_cast<int64_t>(position), log);
}

bool FileDataSource::seekRelative(int64_t offset, LogBase& log) {
  // Backward seeks on a borrowed handle are refused, because going back may replace the handle and
  // the source may not delete one it does not own.
  if (offset < 0 && handle_ != nullptr && !ownsHandle_) {
    log.addError("Cannot seek relative on non-owned file handle");
    return false;
  }
  if (handle_ == nullptr) {
    log.addError("Cannot fseek relative, file already closed.");
    return false;
  }
  if (!handle_->seekRelative(offset, log)) {
    log.addError("Failed to seek to relative offset in file");
    return false;
  }
  // Only sources made by openFile have a path. Reaching this point with a handle means it is
  // owned, so giveUpHandle deletes it.
  if (offset < 0 && path_.getSize() != 0) {
    // Going back: a fresh handle on the same file at the same place, so
    // that no read-ahead of the old one can deliver stale bytes.
    const int64_t position = handle_->tell(log);
    if (position < 0) return false;
    giveUpHandle();
    XString p;
    p.setFromUtf8(path_.getString());
    std::unique_ptr<TavlinHandle> h(new TavlinHandle());
    int errorClass = 0;
    if (!h->openForRead(p, errorClass, log)) return false;
    handle_ = h.release();
    ownsHandle_ = true;
    return handle_->seekAbsolute(position, log);
  }
  return true;
}

int64_t FileDataSource::currentPosition() {
  if (handle_ == nullptr) return -1;
  LogNull quiet;
  return handle_->tell(quiet);
}

void FileDataSource::rewind() {
  LogNull quiet;
  seekAbsolute(0, quiet);
}

// A 20,000-byte window moves along the file; a candidate is compared only
// when 4 bytes stand at it, and the bytes left at a window's end move to
// the front before the next read.
bool FileDataSource::findUint32(uint32_t value, uint64_t& offset, LogBase& log) {
  constexpr uint32_t kWindow = 20000;
  offset = 0;
  if (handle_ == nullptr) return false;
  std::unique_ptr<unsigned char[]> window(new (std::nothrow) unsigned char[kWindow]);
  if (!window) return false;
  // The wanted bytes are value in little-endian order: low byte first.
  const unsigned char want[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                 static_cast<unsigned char>(value >> 16),
                                 static_cast<unsigned char>(value >> 24)};
  uint32_t valid = 0;
  bool eof = false;
  // Fewer than 4 bytes in the first read can hold no match.
  if (!handle_->read(window.get(), kWindow, valid, eof, log) || valid < 4) return false;
  uint64_t readSoFar = valid;
  uint64_t pos = 0;
  uint32_t at = 0;  // the candidate's index in the window
  for (;;) {
    if (std::memcmp(window.get() + at, want, 4) == 0) break;
    // While at least 5 bytes remain from the candidate, the next candidate still has 4 bytes in
    // the window. Example: with valid 20000, candidates run up to index 19996.
    if (valid - at >= 5) {
      ++at;
      ++pos;
      continue;
    }
    // Fewer than 5 bytes from the candidate on: the candidate moves on by
    // one and the rest (3 bytes) goes to the front of the refilled window.
    ++at;
    ++pos;
    const uint32_t keep = valid - at;
    std::memmove(window.get(), window.get() + at, keep);
    uint32_t got = 0;
    if (!handle_->read(window.get() + keep, kWindow - keep, got, eof, log) || got == 0) return false;
    readSoFar += got;
    valid = keep + got;
    at = 0;
    if (valid < 4) return false;
  }
  // pos counts from where the handle stood when the search began, and readSoFar is how far the
  // handle has moved since then. Example: a match at pos 10 after 20000 bytes read gives back = 14
  // − 20000, which leaves the handle just after the 4 matched bytes.
  const int64_t back = static_cast<int64_t>(pos + 4) - static_cast<int64_t>(readSoFar);
  if (!handle_->seekRelative(back, log)) return false;
  offset = pos;
  return true;
}
