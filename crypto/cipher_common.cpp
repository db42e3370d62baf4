/*
 * Implements the shared cipher helpers. Scheme-0 padding hands the work to the buffer's own pad
 * routine with a 16-byte block. Unpadding checks the count through cipherUnpaddedLength and only
 * then shrinks the buffer. passwordKey fills both key halves from one Md5 object, reset between
 * the two digests.
 */
#include "crypto/cipher_common.h"

#include <cstring>
#include <string>

#include "core/data_buffer.h"
#include "crypto/md5.h"
#include "crypto/secure_zero.h"

namespace {

constexpr uint32_t kBlockSize = 16;

// Base64 of RFC 4648, one line. The content codings of the encoding layer
// do the same, but the cipher layer sits beside that layer, not above it;
// this is the only base64 the ciphers need.
std::string base64(const unsigned char* p, size_t n) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each 3 input bytes become 4 characters, and a partial group is rounded up to a whole one: for
  // n = 4 this reserves (6 / 3) * 4 = 8.
  out.reserve((n + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = static_cast<uint32_t>(p[i]) << 16 | static_cast<uint32_t>(p[i + 1]) << 8 | p[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte yields two characters and "==", two yield three and "=": for n = 5 the loop
  // takes bytes 0 to 2 and bytes 3 and 4 end in one "=".
  if (i < n) {
    uint32_t v = static_cast<uint32_t>(p[i]) << 16;
    if (i + 1 < n) v |= static_cast<uint32_t>(p[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

bool cipherPad(DataBuffer& buffer, int scheme) {
  if (scheme != 0) return false;
  return buffer.pad(0, static_cast<int>(kBlockSize));
}

int64_t cipherUnpaddedLength(const unsigned char* plain, uint32_t n) {
  if (plain == nullptr || n == 0) return -1;
  uint32_t count = plain[n - 1];
  // The count > n test keeps n - count from wrapping; with n = 16 a last byte of 16 leaves 0
  // bytes, while 17 is refused.
  if (count == 0 || count > kBlockSize || count > n) return -1;
  return static_cast<int64_t>(n - count);
}

bool cipherUnpad(DataBuffer& buffer, int scheme) {
  if (scheme != 0) return false;
  int64_t keep = cipherUnpaddedLength(buffer.getData(), buffer.getSize());
  if (keep < 0) return false;
  buffer.setSize(static_cast<uint32_t>(keep));
  return true;
}

void passwordKey(const char* text, unsigned char key[32]) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
  size_t n = std::strlen(reinterpret_cast<const char*>(bytes));
  Md5 md5;
  md5.update(bytes, static_cast<uint32_t>(n));
  md5.final(key);
  std::string b64 = base64(bytes, n);
  // final leaves the first message's chaining values and count in place, so without reset the
  // second half would digest the base64 as a continuation.
  md5.reset();
  md5.update(b64.data(), static_cast<uint32_t>(b64.size()));
  md5.final(key + 16);
  // Wipes the base64 copy of the password before the string frees its storage.
  secureZero(&b64[0], b64.size());
}
