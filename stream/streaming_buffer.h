// StreamingBuffer: a ring of bytes between two pipeline stages.
#pragma once

#include <cstdint>
#include <memory>

class StreamingBuffer {
 public:
  StreamingBuffer() = default;
  virtual ~StreamingBuffer();
  StreamingBuffer(const StreamingBuffer&) = delete;
  StreamingBuffer& operator=(const StreamingBuffer&) = delete;

  // Drops old storage; a capacity <= 0 leaves the ring without storage.
  void init(int capacity);
  // Stores what fits of n bytes; returns how many.
  uint32_t put(const void* data, uint32_t n);
  // The used bytes as at most two pieces, oldest first.
  void getReadable(const unsigned char*& first, uint32_t& firstLen, const unsigned char*& second,
                   uint32_t& secondLen) const;
  // Drops the n oldest bytes (at most all).
  void consume(uint32_t n);
  // Releases the storage.
  void clear();

  uint32_t capacity() const { return capacity_; }
  uint32_t freeBytes() const { return free_; }
  uint32_t used() const { return used_; }
  uint32_t readPos() const { return readPos_; }
  uint32_t writePos() const { return writePos_; }

 private:
  std::unique_ptr<unsigned char[]> storage_;
  uint32_t capacity_ = 0;
  uint32_t free_ = 0;
  uint32_t writePos_ = 0;
  uint32_t used_ = 0;
  uint32_t readPos_ = 0;
};
