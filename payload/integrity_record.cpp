/*
 * Writes and reads the checksum record text and the payload length value. Both parsers share
 * decimal, which refuses an empty text, more than 20 digits, any non-digit and a 64-bit overflow.
 * parseChecksumRecord checks a fixed layout in order: the prefix, eight upper-case hex digits, the
 * size field, and then all the remaining bytes as the size.
 */
#include "payload/integrity_record.h"

#include <cstring>

namespace payload {

namespace {

const char kRecordPrefix[] = "v1;crc32=";
const char kSizeField[] = ";size=";

// Decimal digits to a 64-bit value, refusing an overflow; at least one
// digit and at most 20.
bool decimal(const char* text, size_t n, uint64_t& out) {
  if (n == 0 || n > 20) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // The overflow test runs before the multiply: 18446744073709551615 is accepted and ...616 is
    // refused.
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  out = v;
  return true;
}

std::string decimalText(uint64_t v) {
  char digits[21];
  size_t n = 0;
  // The do-while makes 0 come out as "0".
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  std::string out;
  while (n > 0) out += digits[--n];
  return out;
}

}  // namespace

std::string formatChecksumRecord(uint32_t crc32, uint64_t size) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out(kRecordPrefix);
  // Shifts from 28 down to 0 emit the high nibble first, always as eight digits: 0x1A2B gives
  // "00001A2B".
  for (int shift = 28; shift >= 0; shift -= 4) out += hex[(crc32 >> shift) & 0xF];
  out += kSizeField;
  out += decimalText(size);
  return out;
}

bool parseChecksumRecord(const char* text, size_t n, ChecksumRecord& out) {
  const size_t prefix = sizeof kRecordPrefix - 1;
  const size_t sizeField = sizeof kSizeField - 1;
  // The shortest text is 9 + 8 + 6 + 1 = 24 bytes.
  if (text == nullptr || n > kMaxRecordText || n < prefix + 8 + sizeField + 1) return false;
  if (std::memcmp(text, kRecordPrefix, prefix) != 0) return false;
  uint32_t crc = 0;
  for (size_t i = prefix; i < prefix + 8; ++i) {
    const char c = text[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    crc = crc << 4 | digit;
  }
  const char* size = text + prefix + 8;
  if (std::memcmp(size, kSizeField, sizeField) != 0) return false;
  size += sizeField;
  // All of the bytes after ";size=" must be digits, so any trailing text fails.
  const size_t digits = n - prefix - 8 - sizeField;
  if (digits > 1 && size[0] == '0') return false;
  uint64_t value = 0;
  if (!decimal(size, digits, value)) return false;
  out.crc32 = crc;
  out.size = value;
  return true;
}

std::string formatPayloadLength(uint64_t length) {
  std::string digits = decimalText(length);
  // decimalText gives at most 20 digits, so the padding is never negative: 1234 gets 16 zeros in
  // front.
  return std::string(kPayloadLengthDigits - digits.size(), '0') + digits;
}

bool parsePayloadLength(const char* text, size_t n, uint64_t& out) {
  // decimal accepts leading zeros, so a padded value from formatPayloadLength parses back.
  return text != nullptr && decimal(text, n, out);
}

}  // namespace payload
