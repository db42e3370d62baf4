// FileDataSource: bytes from an open file, delivered straight from the
// handle. Reaching the end gives the handle up for good.
#pragma once

#include "core/string_buffer.h"
#include "fs/tavlin_handle.h"
#include "stream/data_source.h"

class FileDataSource : public DataSource {
 public:
  FileDataSource();
  ~FileDataSource() override;

  // Opens the file at path (UTF-8) for reading, shared; the caller owns
  // the result. Null when it cannot be opened (the opener logs why).
  static FileDataSource* openFile(const char* path, LogBase& log);

  // Take handle over (owned: the source deletes it) or use it borrowed.
  void setOwnedHandle(TavlinHandle* handle);
  void setHandle(TavlinHandle* handle);
  // The file's size; -1 without a handle.
  int64_t fileSize(LogBase& log);

  bool getNextChunk(void* buffer, uint32_t size, uint32_t& numRead, LogBase& log) override;
  bool peekChunk(void* buffer, uint32_t size, uint32_t& numRead, LogBase& log) override;
  bool endOfStream() override { return handle_ == nullptr; }
  bool seekAbsolute(uint64_t position, LogBase& log) override;
  bool seekRelative(int64_t offset, LogBase& log) override;
  int64_t currentPosition() override;
  void rewind() override;
  bool findUint32(uint32_t value, uint64_t& offset, LogBase& log) override;
  bool skipBytes(uint64_t count, LogBase& log) override { return seekRelative(static_cast<int64_t>(count), log); }

 private:
  void giveUpHandle();
  void adopt(TavlinHandle* handle, bool owned);

  TavlinHandle* handle_ = nullptr;
  bool ownsHandle_ = false;
  StringBuffer path_;
};
