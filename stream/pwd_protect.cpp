/*
 * Implements the traditional ZIP cipher with three keys, seeded from fixed constants and then
 * stirred with the password, and a keystream byte drawn from key2. It also builds and checks the
 * 12-byte header, which either seeds a written entry or validates a password on read. The password
 * and keys are zeroed on destruction, and the password is wiped whenever it is replaced. Both
 * directions stir the keys with the plaintext byte. Encryption and decryption therefore stay in
 * step only when they start from the same keys and process the same bytes in the same order.
 */
#include "stream/pwd_protect.h"

#include <cstring>

#include "crypto/secure_zero.h"
#include "crypto/tavlin_rand.h"
#include "crypto/zip_crc.h"

namespace {

constexpr uint32_t kKey0 = 0x12345678u;
constexpr uint32_t kKey1 = 0x23456789u;
constexpr uint32_t kKey2 = 0x34567890u;

// Performs one byte-wise CRC-32 update using the table returned by zipCrcTable.
inline uint32_t crcStep(const uint32_t* table, uint32_t c, unsigned char b) {
  return table[(c ^ b) & 0xFFu] ^ (c >> 8);
}

inline unsigned char keystream(uint32_t key2) {
  const uint32_t t = (key2 & 0xFFFFu) | 2u;
  return static_cast<unsigned char>(((t * (t ^ 1u)) >> 8) & 0xFFu);
}

// One 15-bit draw for a header byte. The header's random bytes are what
// keeps two entries under the same password from sharing a keystream, so
// they come from the system's cryptographic provider; only when it fails
// does the library's own generator stand in.
uint32_t headerDraw() {
  unsigned char two[2];
  if (TavlinRand::fillRandomBytes(2, two)) return (static_cast<uint32_t>(two[0]) << 8 | two[1]) & 0x7FFFu;
  return TavlinRand::randomInRange(0, 0x7FFF);
}

// Zeroes the string's own storage before clearing it, so the old password bytes do not remain in
// memory.
void wipe(StringBuffer& s) {
  if (s.getSize() > 0) secureZero(const_cast<char*>(s.getString()), static_cast<size_t>(s.getSize()));
  s.clear();
}

}  // namespace

PwdProtect::PwdProtect() : keys_{kKey0, kKey1, kKey2} {}

PwdProtect::~PwdProtect() {
  wipe(password_);
  secureZero(keys_, sizeof keys_);
}

void PwdProtect::setPassword(const char* text) {
  wipe(password_);
  password_.append(text);
}

void PwdProtect::setPassword(const StringBuffer& text) {
  wipe(password_);
  password_.setSb(text);
}

// Must run before checkHeader, because the keys carry state from every byte processed since the
// last reset. makeHeader calls it itself.
void PwdProtect::initKeys() {
  keys_[0] = kKey0;
  keys_[1] = kKey1;
  keys_[2] = kKey2;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(password_.getString());
  const int n = password_.getSize();
  for (int i = 0; i < n; ++i) updateKeys(p[i]);
}

void PwdProtect::updateKeys(unsigned char b) {
  const uint32_t* table = zipCrcTable();
  keys_[0] = crcStep(table, keys_[0], b);
  keys_[1] = (keys_[1] + (keys_[0] & 0xFFu)) * 134775813u + 1u;
  keys_[2] = crcStep(table, keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
}

unsigned char PwdProtect::streamByte() const { return keystream(keys_[2]); }

// The loops keep the keys in locals: the per-byte work is a handful of
// table look-ups and multiplications, and the compiler cannot keep members
// in registers across the stores into the buffer.
void PwdProtect::encryptBytes(unsigned char* buffer, uint32_t n) {
  if (buffer == nullptr) return;
  const uint32_t* table = zipCrcTable();
  uint32_t k0 = keys_[0], k1 = keys_[1], k2 = keys_[2];
  for (uint32_t i = 0; i < n; ++i) {
    const unsigned char p = buffer[i];
    buffer[i] = static_cast<unsigned char>(p ^ keystream(k2));
    k0 = crcStep(table, k0, p);
    k1 = (k1 + (k0 & 0xFFu)) * 134775813u + 1u;
    k2 = crcStep(table, k2, static_cast<unsigned char>(k1 >> 24));
  }
  keys_[0] = k0;
  keys_[1] = k1;
  keys_[2] = k2;
}

void PwdProtect::decryptBytes(unsigned char* buffer, uint32_t n) {
  if (buffer == nullptr) return;
  const uint32_t* table = zipCrcTable();
  uint32_t k0 = keys_[0], k1 = keys_[1], k2 = keys_[2];
  for (uint32_t i = 0; i < n; ++i) {
    // The key update takes the recovered plaintext byte, which is the same byte encryptBytes fed
    // in. That is why this loop differs from encryption only in where the XOR happens.
    const unsigned char p = static_cast<unsigned char>(buffer[i] ^ keystream(k2));
    buffer[i] = p;
    k0 = crcStep(table, k0, p);
    k1 = (k1 + (k0 & 0xFFu)) * 134775813u + 1u;
    k2 = crcStep(table, k2, static_cast<unsigned char>(k1 >> 24));
  }
  keys_[0] = k0;
  keys_[1] = k1;
  keys_[2] = k2;
}

unsigned char PwdProtect::headerByteFromDraw(uint32_t r) {
  // For example, 0x1234 gives 0x48, while 0x0025, whose bits 6..13 are zero, gives 0x25.
  const uint32_t middle = (r >> 6) & 0xFFu;
  return static_cast<unsigned char>(middle != 0 ? middle : (r & 0xFFu));
}

bool PwdProtect::makeHeader(uint32_t crc, unsigned char* header12, LogBase& log) {
  if (header12 == nullptr) {
    log.addError("No buffer for the encryption header.");
    return false;
  }
  initKeys();
  for (uint32_t i = 0; i < 10; ++i) header12[i] = headerByteFromDraw(headerDraw());
  header12[10] = static_cast<unsigned char>((crc >> 16) & 0xFFu);
  header12[11] = static_cast<unsigned char>((crc >> 24) & 0xFFu);
  // The header is encrypted as the start of the entry's stream, so this call also advances the
  // keys to where the entry's data begins.
  encryptBytes(header12, kHeaderSize);
  return true;
}

bool PwdProtect::checkHeader(const unsigned char* header12, uint32_t modTime, uint32_t crc,
                             bool isDataDescriptor, LogBase& log) {
  if (header12 == nullptr) {
    log.addError("No encryption header to check.");
    return false;
  }
  // Decrypts a copy so the caller's header stays unchanged for logging. The keys still advance, so
  // after a mismatch initKeys must run again before another attempt.
  unsigned char copy[kHeaderSize];
  std::memcpy(copy, header12, kHeaderSize);
  decryptBytes(copy, kHeaderSize);
  const unsigned char expected = static_cast<unsigned char>(
      isDataDescriptor ? (modTime >> 8) & 0xFFu : (crc >> 24) & 0xFFu);
  const bool match = copy[kHeaderSize - 1] == expected;
  // The plaintext header is zeroed before either outcome.
  secureZero(copy, sizeof copy);
  if (match) return true;
  log.addDataInt("isDataDescriptor", isDataDescriptor ? 1 : 0);
  log.addDataHex("crc32", crc);
  log.addDataBytes("PwdProtectData", header12, kHeaderSize);
  return false;
}
