/*
 * Reads, peeks, seeks and searches a caller-owned memory block through one cursor, position_,
 * which setData resets to 0 and every other call moves or reads; setData must come before any
 * read.
 */
#include "stream/memory_data_source.h"

#include <cstring>

MemoryDataSource::MemoryDataSource() = default;
MemoryDataSource::~MemoryDataSource() = default;

void MemoryDataSource::setData(const void* data, uint32_t length, bool computeCrc) {
  data_ = static_cast<const unsigned char*>(data);
  // A null pointer gives an empty source whatever length says, so later reads see zero bytes
  // remaining.
  size_ = data_ != nullptr ? length : 0;
  position_ = 0;
  if (computeCrc) crc.update(data_, static_cast<uint32_t>(size_));
}

bool MemoryDataSource::getNextChunk(void* buffer, uint32_t n, uint32_t& numRead, LogBase& log) {
  numRead = 0;
  // Only a first read can take this path: once position_ has moved, asking for the whole block
  // into its own memory fails instead of delivering it twice.
  if (buffer == data_ && n == size_ && data_ != nullptr) {
    // The whole content asked into its own memory: nothing to copy.
    if (position_ != 0) return false;
    numRead = n;
    position_ = n;
    countRate(n);
    return reportDelivery(n, log);
  }
  if (buffer == nullptr) return false;
  const uint64_t remaining = size_ - position_;
  const uint32_t k = remaining < n ? static_cast<uint32_t>(remaining) : n;
  numRead = k;
  countRate(k);
  // An exhausted source reports failure with numRead 0, after the zero-byte read has still been
  // counted.
  if (k == 0) return false;
  std::memcpy(buffer, data_ + position_, k);
  position_ += k;
  return reportDelivery(k, log);
}

bool MemoryDataSource::peekChunk(void* buffer, uint32_t n, uint32_t& numRead, LogBase&) {
  numRead = 0;
  if (buffer == data_ && n == size_ && data_ != nullptr) {
    if (position_ != 0) return false;
    numRead = n;
    return true;
  }
  if (buffer == nullptr) return false;
  const uint64_t remaining = size_ - position_;
  const uint32_t k = remaining < n ? static_cast<uint32_t>(remaining) : n;
  if (k == 0) return false;
  std::memcpy(buffer, data_ + position_, k);
  numRead = k;
  return true;
}

bool MemoryDataSource::seekAbsolute(uint64_t position, LogBase&) {
  position_ = position > size_ ? size_ : position;
  return true;
}

bool MemoryDataSource::seekRelative(int64_t offset, LogBase&) {
  if (offset < 0) {
    // Adding 1 before negating keeps INT64_MIN from overflowing: offset -1 gives back = 0 + 1 = 1,
    // and the result clamps at 0.
    const uint64_t back = static_cast<uint64_t>(-(offset + 1)) + 1;
    position_ = back > position_ ? 0 : position_ - back;
  } else {
    const uint64_t forward = static_cast<uint64_t>(offset);
    position_ = forward > size_ - position_ ? size_ : position_ + forward;
  }
  return true;
}

bool MemoryDataSource::findUint32(uint32_t value, uint64_t& offset, LogBase&) {
  offset = 0;
  const unsigned char want[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                 static_cast<unsigned char>(value >> 16),
                                 static_cast<unsigned char>(value >> 24)};
  // The value is matched as little-endian bytes (0x11223344 as 44 33 22 11); on a hit position_
  // ends just past them and offset counts the bytes skipped from where the search began.
  while (size_ - position_ >= 4) {
    if (std::memcmp(data_ + position_, want, 4) == 0) {
      position_ += 4;
      return true;
    }
    ++position_;
    ++offset;
  }
  return false;
}
