/*
 * Builds the buffers the cipher frame returns: a fresh empty one, a copy of the input with 32
 * spare bytes, optionally padded, and a cleared replacement for a failed result.
 */
#include "crypto/cipher_frame.h"

#include <cstring>
#include <new>

#include "crypto/secure_zero.h"

std::unique_ptr<DataBuffer> cipherEmptyResult() {
  return std::unique_ptr<DataBuffer>(new (std::nothrow) DataBuffer());
}

std::unique_ptr<DataBuffer> cipherWorkCopy(const DataBuffer& input, bool pad) {
  const uint32_t length = input.getSize();
  // Keeps length + 32 from wrapping past the 32-bit size.
  if (length > 0xFFFFFFFFu - 32) return nullptr;
  std::unique_ptr<DataBuffer> out(new (std::nothrow) DataBuffer(length + 32));
  if (!out || out->getCapacity() < length + 32) return nullptr;
  if (length != 0) std::memcpy(out->getData(), input.getData(), length);
  uint32_t total = length;
  if (pad) {
    // A length of 20 gives 12 bytes of value 12, and a length of 16 gives a whole block of 16s.
    const uint32_t padding = 16 - length % 16;
    std::memset(out->getData() + length, static_cast<int>(padding), padding);
    total += padding;
  }
  out->setSize(total);
  return out;
}

std::unique_ptr<DataBuffer> cipherFailedResult(std::unique_ptr<DataBuffer> out) {
  // Wipes the whole capacity, so bytes written beyond the current size are cleared too.
  if (out && out->getCapacity() != 0) secureZero(out->getData(), out->getCapacity());
  return cipherEmptyResult();
}
