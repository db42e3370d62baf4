/*
 * Provides a file system that forwards every call to another one and, in its fault-injecting
 * subclass, makes chosen calls fail so that code using it can be driven through its error paths.
 * FileSystemWrapper passes each call to target_ unchanged. FaultFileSystem overrides some of those
 * calls and routes each through injected, which counts the call by kind and uses up one queued
 * failure if there is one. Writes can also be capped per call or limited to a total room, and
 * reads can be capped per call. The last open request and path and every requested write size are
 * recorded for inspection. reset clears counters, queued failures, limits and records alike.
 */
#include "platform/fault_file_system.h"

#include "platform/platform.h"

namespace platform {

// ---- FileSystemWrapper ---------------------------------------------------

FileHandle FileSystemWrapper::createFileA(const char* path, const OpenRequest& request) {
  // Every wrapper method below hands its arguments to target_ and returns its result as is, so a
  // subclass overrides only the calls it changes.
  return target_.createFileA(path, request);
}
FileHandle FileSystemWrapper::createFileW(const uint16_t* path, const OpenRequest& request) {
  return target_.createFileW(path, request);
}
bool FileSystemWrapper::closeFile(FileHandle h) { return target_.closeFile(h); }
bool FileSystemWrapper::readFile(FileHandle h, void* buffer, uint32_t n, uint32_t& got) {
  return target_.readFile(h, buffer, n, got);
}
bool FileSystemWrapper::writeFile(FileHandle h, const void* data, uint32_t n, uint32_t& written) {
  return target_.writeFile(h, data, n, written);
}
bool FileSystemWrapper::setFilePointer(FileHandle h, int64_t distance, SeekOrigin origin,
                                       int64_t& newPosition) {
  return target_.setFilePointer(h, distance, origin, newPosition);
}
bool FileSystemWrapper::getFileSize(FileHandle h, uint64_t& size) {
  return target_.getFileSize(h, size);
}
bool FileSystemWrapper::getFileTime(FileHandle h, uint64_t& created, uint64_t& accessed,
                                    uint64_t& written) {
  return target_.getFileTime(h, created, accessed, written);
}
bool FileSystemWrapper::setFileTime(FileHandle h, const uint64_t* created,
                                    const uint64_t* accessed, const uint64_t* written) {
  return target_.setFileTime(h, created, accessed, written);
}
bool FileSystemWrapper::getFileAttributesA(const char* path, uint32_t& attributes) {
  return target_.getFileAttributesA(path, attributes);
}
bool FileSystemWrapper::getFileAttributesW(const uint16_t* path, uint32_t& attributes) {
  return target_.getFileAttributesW(path, attributes);
}
bool FileSystemWrapper::setFileAttributesA(const char* path, uint32_t attributes) {
  return target_.setFileAttributesA(path, attributes);
}
bool FileSystemWrapper::setFileAttributesW(const uint16_t* path, uint32_t attributes) {
  return target_.setFileAttributesW(path, attributes);
}
bool FileSystemWrapper::createDirectoryA(const char* path) { return target_.createDirectoryA(path); }
bool FileSystemWrapper::createDirectoryW(const uint16_t* path) {
  return target_.createDirectoryW(path);
}
bool FileSystemWrapper::removeDirectoryW(const uint16_t* path) {
  return target_.removeDirectoryW(path);
}
bool FileSystemWrapper::deleteFileA(const char* path) { return target_.deleteFileA(path); }
bool FileSystemWrapper::deleteFileW(const uint16_t* path) { return target_.deleteFileW(path); }
bool FileSystemWrapper::setCurrentDirectoryA(const char* path) {
  return target_.setCurrentDirectoryA(path);
}
bool FileSystemWrapper::setCurrentDirectoryW(const uint16_t* path) {
  return target_.setCurrentDirectoryW(path);
}
bool FileSystemWrapper::getCurrentDirectoryA(std::string& out) {
  return target_.getCurrentDirectoryA(out);
}
bool FileSystemWrapper::getCurrentDirectoryW(WideText& out) {
  return target_.getCurrentDirectoryW(out);
}
bool FileSystemWrapper::getFullPathNameA(const char* path, std::string& full,
                                         std::string& filePart) {
  return target_.getFullPathNameA(path, full, filePart);
}
bool FileSystemWrapper::getFullPathNameW(const uint16_t* path, WideText& full,
                                         WideText& filePart) {
  return target_.getFullPathNameW(path, full, filePart);
}
bool FileSystemWrapper::getTempPathA(std::string& out) { return target_.getTempPathA(out); }
bool FileSystemWrapper::getTempPathW(WideText& out) { return target_.getTempPathW(out); }
bool FileSystemWrapper::getModuleFileNameA(std::string& out) {
  return target_.getModuleFileNameA(out);
}
bool FileSystemWrapper::getModuleFileNameW(WideText& out) {
  return target_.getModuleFileNameW(out);
}
bool FileSystemWrapper::listDirectoryW(const uint16_t* path, std::vector<DirectoryEntry>& out) {
  return target_.listDirectoryW(path, out);
}

// ---- FaultFileSystem -----------------------------------------------------

FaultFileSystem::FaultFileSystem(FileSystem& target) : FileSystemWrapper(target) { reset(); }

// Called from the constructor, so a new object counts nothing, fails nothing and limits nothing. A
// later call also drops queued failures and any write limit set since.
void FaultFileSystem::reset() {
  for (int i = 0; i < kCallKinds; ++i) {
    calls_[i] = 0;
    failCount_[i] = 0;
    failCode_[i] = 0;
  }
  writeLimited_ = false;
  writeRoom_ = 0;
  writeLimitCode_ = 0;
  maxWrite_ = 0;
  maxRead_ = 0;
  narrowOpens_ = 0;
  wideOpens_ = 0;
  writeSizes_.clear();
  lastRequest_ = OpenRequest();
  lastNarrowPath_.clear();
  lastWidePath_.clear();
}

void FaultFileSystem::failNext(Call call, int count, uint32_t code) {
  // A negative count is stored as 0, which cancels the pending failures for this kind. The count
  // replaces any earlier one rather than adding to it.
  failCount_[call] = count < 0 ? 0 : count;
  failCode_[call] = code;
}

void FaultFileSystem::limitWrites(uint64_t bytes, uint32_t code) {
  writeLimited_ = true;
  writeRoom_ = bytes;
  writeLimitCode_ = code;
}

// Counts the call even when it is let through. While failures are queued for this kind, each call
// uses up one and fails with the stored code: failNext(kWrite, 2, c) fails the next two writes and
// lets the third through.
bool FaultFileSystem::injected(Call call) {
  ++calls_[call];
  if (failCount_[call] == 0) return false;
  --failCount_[call];
  setLastError(failCode_[call]);
  return true;
}

FileHandle FaultFileSystem::createFileA(const char* path, const OpenRequest& request) {
  // The request and path are recorded before any injected failure, so a failed open still shows
  // what was asked for.
  ++narrowOpens_;
  lastRequest_ = request;
  lastNarrowPath_ = path != nullptr ? path : "";
  lastWidePath_.clear();
  if (injected(kOpen)) return kInvalidFileHandle;
  return FileSystemWrapper::createFileA(path, request);
}

FileHandle FaultFileSystem::createFileW(const uint16_t* path, const OpenRequest& request) {
  ++wideOpens_;
  lastRequest_ = request;
  lastNarrowPath_.clear();
  lastWidePath_.clear();
  // Copies the UTF-16 path up to its terminator and then appends a 0, so a null path is recorded
  // as just the terminator.
  for (const uint16_t* p = path; p != nullptr && *p != 0; ++p) lastWidePath_.push_back(*p);
  lastWidePath_.push_back(0);
  if (injected(kOpen)) return kInvalidFileHandle;
  return FileSystemWrapper::createFileW(path, request);
}

bool FaultFileSystem::readFile(FileHandle h, void* buffer, uint32_t n, uint32_t& got) {
  // got is zeroed first so that an injected failure reports no bytes read.
  got = 0;
  if (injected(kRead)) return false;
  // With maxRead_ set, a larger request is shortened and the caller sees a short but successful
  // read.
  if (maxRead_ != 0 && n > maxRead_) n = maxRead_;
  return FileSystemWrapper::readFile(h, buffer, n, got);
}

bool FaultFileSystem::writeFile(FileHandle h, const void* data, uint32_t n, uint32_t& written) {
  written = 0;
  // The requested size is logged before injection, so failed writes appear in writeSizes_ too.
  writeSizes_.push_back(n);
  if (injected(kWrite)) return false;
  uint32_t pass = n;
  if (maxWrite_ != 0 && pass > maxWrite_) pass = maxWrite_;
  // full marks a write that reaches or passes the remaining room, and it is cut to the room. With
  // room 10 and n 16: pass 10, written 10, room 0, and the check below fails the call with
  // writeLimitCode_. A maxWrite_ cap alone shortens a write but leaves it successful.
  const bool full = writeLimited_ && pass >= writeRoom_;
  if (full) pass = static_cast<uint32_t>(writeRoom_);
  bool ok = true;
  if (pass > 0) ok = FileSystemWrapper::writeFile(h, data, pass, written);
  // The room shrinks by what the target actually wrote, not by what was passed to it.
  if (writeLimited_) writeRoom_ -= written;
  // A write that exactly fills the room still succeeds when it asked for
  // no more than that.
  if (ok && full && written < n) {
    // With room 10, a write of n 10 succeeds and leaves room 0. A following write of 5 passes
    // nothing, writes 0 and fails here.
    setLastError(writeLimitCode_);
    return false;
  }
  return ok;
}

bool FaultFileSystem::getFileAttributesA(const char* path, uint32_t& attributes) {
  // The A and W forms share one call kind, so failNext(kGetAttributes, ...) hits whichever of them
  // is called first. The same holds for the other paired overrides below.
  if (injected(kGetAttributes)) return false;
  return FileSystemWrapper::getFileAttributesA(path, attributes);
}
bool FaultFileSystem::getFileAttributesW(const uint16_t* path, uint32_t& attributes) {
  if (injected(kGetAttributes)) return false;
  return FileSystemWrapper::getFileAttributesW(path, attributes);
}
bool FaultFileSystem::setFileAttributesA(const char* path, uint32_t attributes) {
  if (injected(kSetAttributes)) return false;
  return FileSystemWrapper::setFileAttributesA(path, attributes);
}
bool FaultFileSystem::setFileAttributesW(const uint16_t* path, uint32_t attributes) {
  if (injected(kSetAttributes)) return false;
  return FileSystemWrapper::setFileAttributesW(path, attributes);
}
bool FaultFileSystem::createDirectoryA(const char* path) {
  if (injected(kCreateDirectory)) return false;
  return FileSystemWrapper::createDirectoryA(path);
}
bool FaultFileSystem::createDirectoryW(const uint16_t* path) {
  if (injected(kCreateDirectory)) return false;
  return FileSystemWrapper::createDirectoryW(path);
}
bool FaultFileSystem::removeDirectoryW(const uint16_t* path) {
  if (injected(kRemoveDirectory)) return false;
  return FileSystemWrapper::removeDirectoryW(path);
}
bool FaultFileSystem::deleteFileA(const char* path) {
  if (injected(kDeleteFile)) return false;
  return FileSystemWrapper::deleteFileA(path);
}
bool FaultFileSystem::deleteFileW(const uint16_t* path) {
  if (injected(kDeleteFile)) return false;
  return FileSystemWrapper::deleteFileW(path);
}

}  // namespace platform
