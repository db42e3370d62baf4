// PwdProtect: the traditional PKWARE ZIP encryption ("ZipCrypto" in other
// tools), as the ZIP application note publishes it.
//
// Three 32-bit keys start from fixed values and are stirred with every
// password byte; each data byte is XORed with one keystream byte made from
// key2, and the plaintext byte then stirs the keys again. An encrypted
// entry starts with a 12-byte header: ten random bytes and two check bytes,
// encrypted like the data. After decrypting the header a reader compares
// its last byte with the high byte of the entry's CRC-32, or, when the
// entry's sizes and CRC follow its data (general-purpose bit 3), with the
// second byte of its DOS modification time, and so rejects most wrong
// passwords (one in 256 passes the check and decrypts to garbage, which the
// entry's CRC then exposes).
//
// Reading: setPassword, initKeys, checkHeader over the first 12 bytes,
// decryptBytes over the rest. Writing: setPassword, makeHeader (which
// initialises the keys), the header, then encryptBytes over the data.
//
// The cipher is weak by today's standards; it is here to read and write
// entries that other ZIP tools understand.
#pragma once

#include <cstdint>

#include "core/string_buffer.h"
#include "core/tavlin_object.h"
#include "log/log_base.h"

class PwdProtect : public TavlinObject {
 public:
  static constexpr uint32_t kHeaderSize = 12;

  PwdProtect();
  // Clears the password and the keys.
  ~PwdProtect() override;
  PwdProtect(const PwdProtect&) = delete;
  PwdProtect& operator=(const PwdProtect&) = delete;

  // The password's bytes as they are: no character-set conversion.
  void setPassword(const char* text);
  void setPassword(const StringBuffer& text);

  // Keys to their starting values, then stirred with every password byte.
  void initKeys();
  void updateKeys(unsigned char b);
  // The keystream byte the current keys give (does not advance them).
  unsigned char streamByte() const;

  // In place; n == 0 or a null buffer does nothing.
  void encryptBytes(unsigned char* buffer, uint32_t n);
  void decryptBytes(unsigned char* buffer, uint32_t n);

  // Initialises the keys and writes the encrypted 12-byte header whose
  // check bytes are the top two bytes of crc. The ten leading bytes are
  // random. False (with an error) for a null header12.
  bool makeHeader(uint32_t crc, unsigned char* header12, LogBase& log);
  // Decrypts a copy of the 12 bytes with the current keys (initKeys first),
  // which leaves the keys ready for the data, and compares the last byte
  // with (modTime >> 8) & 0xFF when isDataDescriptor, else (crc >> 24).
  // On a mismatch logs "isDataDescriptor", "crc32" and the raw header as
  // "PwdProtectData" and returns false; the caller reports the wrong
  // password.
  bool checkHeader(const unsigned char* header12, uint32_t modTime, uint32_t crc,
                   bool isDataDescriptor, LogBase& log);

  uint32_t key0() const { return keys_[0]; }
  uint32_t key1() const { return keys_[1]; }
  uint32_t key2() const { return keys_[2]; }

  // The byte a random draw r (15 bits) gives in a header: bits 6..13 of r,
  // or its low byte when those are all zero.
  static unsigned char headerByteFromDraw(uint32_t r);

 private:
  StringBuffer password_;
  uint32_t keys_[3];
};
