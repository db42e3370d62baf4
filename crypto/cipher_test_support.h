// Test helpers shared by the Twofish, Blowfish and cipher-type tests: hex
// in and out, buffers, reproducible pseudo-random bytes, log text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/data_buffer.h"
#include "core/string_buffer.h"
#include "crypto/crypto_test_hex.h"
#include "log/logger.h"

namespace cipher_test {

using Bytes = std::vector<unsigned char>;

inline Bytes fromHex(const std::string& h) {
  Bytes out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline std::string toHex(const Bytes& b) { return ::hex(b.data(), b.size()); }
inline std::string toHex(const DataBuffer& b) { return ::hex(b.getData(), b.getSize()); }

inline DataBuffer buffer(const Bytes& b) {
  DataBuffer d;
  d.append(b.data(), static_cast<uint32_t>(b.size()));
  return d;
}

inline Bytes bytes(const DataBuffer& d) { return Bytes(d.getData(), d.getData() + d.getSize()); }

inline Bytes pseudoRandomBytes(size_t n, uint32_t seed) {
  Bytes v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    v[i] = static_cast<unsigned char>(seed >> 23);
  }
  return v;
}

inline std::string logText(Logger& log) {
  StringBuffer text;
  log.toText(text);
  return text.getString();
}

// Each 32-bit word of the buffer byte-reversed: Blowfish's little-endian
// halves to the published big-endian ones and back.
inline Bytes swapWords(Bytes b) {
  for (size_t i = 0; i + 4 <= b.size(); i += 4) {
    std::swap(b[i], b[i + 3]);
    std::swap(b[i + 1], b[i + 2]);
  }
  return b;
}

}  // namespace cipher_test
