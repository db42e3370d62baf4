// The common frame of the whole-buffer and streaming operations of the
// TwoFish and BlowFish objects: every result is a new buffer with room for
// the input's length + 32 bytes, into which the input (padded when asked)
// is copied and then transformed in place, so that the caller's buffer is
// never changed.
#pragma once

#include <cstdint>
#include <memory>

#include "core/data_buffer.h"

// A new empty buffer (null only when even that cannot be allocated).
std::unique_ptr<DataBuffer> cipherEmptyResult();

// A new buffer holding the input, followed with pad by the PKCS#7 padding
// of a 16-byte block (cipherPad's rule). Null when it cannot be allocated
// or its length would not fit the 32-bit size.
std::unique_ptr<DataBuffer> cipherWorkCopy(const DataBuffer& input, bool pad);

// Clears a result that failed (it may hold key-dependent material) and
// replaces it with a new empty buffer.
std::unique_ptr<DataBuffer> cipherFailedResult(std::unique_ptr<DataBuffer> out);
