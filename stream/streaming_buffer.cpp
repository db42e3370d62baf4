/*
 * Keeps a fixed-size ring of bytes. put copies data in at writePos_, wrapping past the end, and
 * getReadable exposes the used bytes as up to two spans. consume advances readPos_. used_ plus
 * free_ always equals capacity_.
 */
#include "stream/streaming_buffer.h"

#include <cstring>
#include <new>

StreamingBuffer::~StreamingBuffer() = default;

void StreamingBuffer::init(int capacity) {
  clear();
  if (capacity <= 0) return;
  storage_.reset(new (std::nothrow) unsigned char[static_cast<uint32_t>(capacity)]);
  // If the allocation fails, the ring stays empty with capacity 0, so put and consume return
  // before any modulo by zero.
  if (!storage_) return;
  capacity_ = free_ = static_cast<uint32_t>(capacity);
}

void StreamingBuffer::clear() {
  storage_.reset();
  capacity_ = free_ = writePos_ = used_ = readPos_ = 0;
}

uint32_t StreamingBuffer::put(const void* data, uint32_t n) {
  if (n > free_) n = free_;
  if (n == 0 || data == nullptr) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  // An empty ring restarts at offset 0 so that the next put is a single contiguous copy.
  if (used_ == 0) readPos_ = writePos_ = 0;
  const uint32_t toEnd = capacity_ - writePos_;
  if (writePos_ < readPos_ || n <= toEnd) {
    std::memcpy(storage_.get() + writePos_, p, n);
  } else {
    std::memcpy(storage_.get() + writePos_, p, toEnd);
    std::memcpy(storage_.get(), p + toEnd, n - toEnd);
  }
  writePos_ = (writePos_ + n) % capacity_;
  used_ += n;
  free_ -= n;
  return n;
}

void StreamingBuffer::getReadable(const unsigned char*& first, uint32_t& firstLen,
                                  const unsigned char*& second, uint32_t& secondLen) const {
  first = second = nullptr;
  firstLen = secondLen = 0;
  if (used_ == 0) return;
  first = storage_.get() + readPos_;
  const uint32_t toEnd = capacity_ - readPos_;
  firstLen = used_ < toEnd ? used_ : toEnd;
  // For example, with capacity 8, readPos_ 6 and used_ 5, the first span is 2 bytes at offset 6
  // and the second is 3 bytes at offset 0.
  if (firstLen < used_) {
    second = storage_.get();
    secondLen = used_ - firstLen;
  }
}

void StreamingBuffer::consume(uint32_t n) {
  if (n > used_) n = used_;
  if (n == 0) return;
  readPos_ = (readPos_ + n) % capacity_;
  used_ -= n;
  free_ += n;
}
