// MemoryDataSource: bytes the caller keeps in memory (not owned).
#pragma once

#include "stream/data_source.h"

class MemoryDataSource : public DataSource {
 public:
  MemoryDataSource();
  ~MemoryDataSource() override;

  // Delivers length bytes from data; with computeCrc, crc covers them all
  // at once (deliveries never update it).
  void setData(const void* data, uint32_t length, bool computeCrc);

  bool getNextChunk(void* buffer, uint32_t size, uint32_t& numRead, LogBase& log) override;
  bool peekChunk(void* buffer, uint32_t size, uint32_t& numRead, LogBase& log) override;
  bool endOfStream() override { return position_ >= size_; }
  bool seekAbsolute(uint64_t position, LogBase& log) override;
  bool seekRelative(int64_t offset, LogBase& log) override;
  int64_t currentPosition() override { return static_cast<int64_t>(position_); }
  void rewind() override { position_ = 0; }
  bool findUint32(uint32_t value, uint64_t& offset, LogBase& log) override;
  bool skipBytes(uint64_t count, LogBase& log) override { return seekRelative(static_cast<int64_t>(count), log); }

 private:
  const unsigned char* data_ = nullptr;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
};
