/*
 * Builds the container's eight-byte marker at run time, finds a marker cut short at the end of a
 * file, and converts key widths to header codes and passwords to keys. Each marker word is a
 * volatile top byte OR-ed with constant low three bytes.
 */
#include "payload/payload_format.h"

#include <cstring>

#include "core/data_buffer.h"
#include "crypto/md5.h"
#include "crypto/secure_zero.h"

namespace payload {

namespace {
// Volatile, so that the compiler cannot fold the halves into the whole
// word at build time.
volatile uint32_t g_lowTop = 0xBF000000u;
volatile uint32_t g_highTop = 0xAA000000u;
}  // namespace

uint32_t markerLow() { return g_lowTop | 0x006CD207u; }
uint32_t markerHigh() { return g_highTop | 0x00AB5921u; }

size_t markerPrefixAtEnd(const unsigned char* data, size_t n) {
  const uint32_t low = markerLow();
  const uint32_t high = markerHigh();
  const unsigned char marker[8] = {
      static_cast<unsigned char>(low),        static_cast<unsigned char>(low >> 8),
      static_cast<unsigned char>(low >> 16),  static_cast<unsigned char>(low >> 24),
      static_cast<unsigned char>(high),       static_cast<unsigned char>(high >> 8),
      static_cast<unsigned char>(high >> 16), static_cast<unsigned char>(high >> 24)};
  if (data == nullptr) return 0;
  // Longest first, at most 7 since a whole marker is no cut, and at most n: with n = 3 only k = 3,
  // 2, 1 are compared.
  for (size_t k = n < 7 ? n : 7; k > 0; --k) {
    if (std::memcmp(data + n - k, marker, k) == 0) return k;
  }
  return 0;
}

uint8_t keyLengthCode(int keyBits) { return keyBits == 128 ? 0 : keyBits == 192 ? 1 : 2; }

int keyBitsOfCode(uint8_t code) { return code == 0 ? 128 : code == 1 ? 192 : 256; }

void deriveKey(const void* password, uint32_t n, int keyBits, DataBuffer& key) {
  unsigned char k1[16];
  unsigned char k2[16];
  Md5 md5;
  md5.update(password, n);
  md5.final(k1);
  // Reset so the second digest covers only the password and "2".
  md5.reset();
  md5.update(password, n);
  md5.update("2", 1);
  md5.final(k2);
  key.clear();
  key.append(k1, 16);
  if (keyBits == 192) key.append(k2, 8);
  if (keyBits == 256) key.append(k2, 16);
  secureZero(k1, sizeof k1);
  secureZero(k2, sizeof k2);
}

}  // namespace payload
