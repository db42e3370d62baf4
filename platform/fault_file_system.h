// File systems for tests: a wrapper that forwards every call, and one that
// injects faults and counts what it forwards.
//
//   platform::FaultFileSystem faults;          // wraps the system's
//   platform::ScopedFileSystem use(faults);    // installed until scope end
//   faults.failNext(FaultFileSystem::kOpen, 2,
//                   platform::errorCode(platform::ErrorKind::kSharingViolation));
//
// A refused access, a sharing violation, a full disk or a short write then
// is a one-line set-up instead of a state of the machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform_fs.h"

namespace platform {

// Forwards every call to its target. Subclasses override what they change.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}
  FileSystem& target() { return target_; }

  FileHandle createFileA(const char* path, const OpenRequest& request) override;
  FileHandle createFileW(const uint16_t* path, const OpenRequest& request) override;
  bool closeFile(FileHandle h) override;
  bool readFile(FileHandle h, void* buffer, uint32_t n, uint32_t& got) override;
  bool writeFile(FileHandle h, const void* data, uint32_t n, uint32_t& written) override;
  bool setFilePointer(FileHandle h, int64_t distance, SeekOrigin origin,
                      int64_t& newPosition) override;
  bool getFileSize(FileHandle h, uint64_t& size) override;
  bool getFileTime(FileHandle h, uint64_t& created, uint64_t& accessed,
                   uint64_t& written) override;
  bool setFileTime(FileHandle h, const uint64_t* created, const uint64_t* accessed,
                   const uint64_t* written) override;
  bool getFileAttributesA(const char* path, uint32_t& attributes) override;
  bool getFileAttributesW(const uint16_t* path, uint32_t& attributes) override;
  bool setFileAttributesA(const char* path, uint32_t attributes) override;
  bool setFileAttributesW(const uint16_t* path, uint32_t attributes) override;
  bool createDirectoryA(const char* path) override;
  bool createDirectoryW(const uint16_t* path) override;
  bool removeDirectoryW(const uint16_t* path) override;
  bool deleteFileA(const char* path) override;
  bool deleteFileW(const uint16_t* path) override;
  bool setCurrentDirectoryA(const char* path) override;
  bool setCurrentDirectoryW(const uint16_t* path) override;
  bool getCurrentDirectoryA(std::string& out) override;
  bool getCurrentDirectoryW(WideText& out) override;
  bool getFullPathNameA(const char* path, std::string& full, std::string& filePart) override;
  bool getFullPathNameW(const uint16_t* path, WideText& full, WideText& filePart) override;
  bool getTempPathA(std::string& out) override;
  bool getTempPathW(WideText& out) override;
  bool getModuleFileNameA(std::string& out) override;
  bool getModuleFileNameW(WideText& out) override;
  bool listDirectoryW(const uint16_t* path, std::vector<DirectoryEntry>& out) override;

 private:
  FileSystem& target_;
};

class FaultFileSystem : public FileSystemWrapper {
 public:
  // The calls that can be made to fail and are counted.
  enum Call {
    kOpen,  // createFileA and createFileW
    kRead,
    kWrite,
    kGetAttributes,
    kSetAttributes,
    kCreateDirectory,
    kRemoveDirectory,
    kDeleteFile,
    kCallKinds
  };

  explicit FaultFileSystem(FileSystem& target = systemFileSystem());

  // The next `count` calls of this kind fail with code without reaching the
  // target (an open returns kInvalidFileHandle, a read or write moves no
  // byte).
  void failNext(Call call, int count, uint32_t code);

  // A full disk: writes pass on at most `bytes` more bytes in all; the
  // write that reaches the limit passes on what still fits, then fails with
  // code and reports the bytes it did write.
  void limitWrites(uint64_t bytes, uint32_t code);

  // Each write (read) passes at most maxBytes on and reports success with
  // what the target did. 0 removes the limit.
  void shortenWrites(uint32_t maxBytes) { maxWrite_ = maxBytes; }
  void shortenReads(uint32_t maxBytes) { maxRead_ = maxBytes; }

  // Calls of a kind made so far, failed ones included.
  int calls(Call call) const { return calls_[call]; }
  int narrowOpens() const { return narrowOpens_; }
  int wideOpens() const { return wideOpens_; }
  // The n asked of each write, in order.
  const std::vector<uint32_t>& writeSizes() const { return writeSizes_; }
  // The last open's request and path (narrow bytes, or UTF-16 with its 0).
  const OpenRequest& lastOpenRequest() const { return lastRequest_; }
  const std::string& lastNarrowPath() const { return lastNarrowPath_; }
  const WideText& lastWidePath() const { return lastWidePath_; }

  // Counters and faults back to their start.
  void reset();

  FileHandle createFileA(const char* path, const OpenRequest& request) override;
  FileHandle createFileW(const uint16_t* path, const OpenRequest& request) override;
  bool readFile(FileHandle h, void* buffer, uint32_t n, uint32_t& got) override;
  bool writeFile(FileHandle h, const void* data, uint32_t n, uint32_t& written) override;
  bool getFileAttributesA(const char* path, uint32_t& attributes) override;
  bool getFileAttributesW(const uint16_t* path, uint32_t& attributes) override;
  bool setFileAttributesA(const char* path, uint32_t attributes) override;
  bool setFileAttributesW(const uint16_t* path, uint32_t attributes) override;
  bool createDirectoryA(const char* path) override;
  bool createDirectoryW(const uint16_t* path) override;
  bool removeDirectoryW(const uint16_t* path) override;
  bool deleteFileA(const char* path) override;
  bool deleteFileW(const uint16_t* path) override;

 private:
  // Counts the call; true (with the last error set) when it is to fail.
  bool injected(Call call);

  int calls_[kCallKinds];
  int failCount_[kCallKinds];
  uint32_t failCode_[kCallKinds];
  bool writeLimited_;
  uint64_t writeRoom_;
  uint32_t writeLimitCode_;
  uint32_t maxWrite_;
  uint32_t maxRead_;
  int narrowOpens_;
  int wideOpens_;
  std::vector<uint32_t> writeSizes_;
  OpenRequest lastRequest_;
  std::string lastNarrowPath_;
  WideText lastWidePath_;
};

// Installs a file system for the life of this object, then puts back the
// one that was installed before.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& fs) : previous_(installFileSystem(&fs)) {}
  ~ScopedFileSystem() { installFileSystem(previous_); }
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

}  // namespace platform
