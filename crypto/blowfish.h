// BlowFish: the library's Blowfish cipher object (Schneier 1993: 64-bit
// block, 16 Feistel rounds, keys of 40 to 448 bits), ECB only, with the
// same whole-buffer and streaming operations as AesCipher.
//
// Word order: each 8-byte block is read as two 32-bit words in
// little-endian order (left half from bytes 0..3, right half from bytes
// 4..7) and written back the same way. The published vectors, which store
// the halves big-endian, hold here with each half byte-reversed: under the
// key 30 00 00 00 00 00 00 00 the block 00 00 00 10 01 00 00 00 encrypts to
// 9a 6f 85 7d f2 63 30 61. The key bytes themselves enter the key schedule
// big-endian, as in the published cipher.
//
// Padding is the PKCS#7 rule with a 16-byte block (cipher_common.h), as for
// the other cipher objects, so a padded message is a whole number of
// 16-byte units even though the block is 8 bytes.
//
// Users: the operations by cipher type (cipher_by_type.h), code 3.
#pragma once

#include <cstdint>
#include <memory>

#include "core/data_buffer.h"

class LogBase;

class BlowFish {
 public:
  BlowFish();
  ~BlowFish();  // clears the key material and the key schedule
  BlowFish(const BlowFish&) = delete;
  BlowFish& operator=(const BlowFish&) = delete;

  // ---- Set-up ----

  // keyBits := min(bits, 448) rounded toward zero to a multiple of 8, then
  // raised to at least 40. Returns the value.
  int setKeyLength(int bits);
  int keyBits() const { return keyBits_; }
  // The raw key bytes; rekey pads a shorter key with zero bytes and cuts a
  // longer one to keyBits / 8 bytes.
  void setKeyBytes(const unsigned char* bytes, uint32_t n);
  // Key bytes := passwordKey(text), 32 bytes, of which keyBits / 8 are used.
  void setPassword(const char* text);
  // Builds the P-array and S-boxes from the key (the standard Blowfish key
  // schedule); the same schedule serves both directions.
  void rekey();

  // ---- Block operations (need rekey) ----

  // Encrypts ceil(n / 8) blocks; a last partial block is taken as its bytes
  // followed by zero bytes, and output must have room for n rounded up to a
  // multiple of 8. input and output may be the same memory. Returns n
  // rounded up to a multiple of 8, 0 for a null pointer.
  int encryptEcb(const unsigned char* input, unsigned char* output, uint32_t n);
  // Decrypts the n / 8 whole blocks; a trailing partial block is neither
  // read nor written. input and output may be the same memory.
  void decryptEcb(const unsigned char* input, unsigned char* output, uint32_t n);

  // ---- Whole buffers and streaming ----
  //
  // Each returns a new buffer that the caller owns: null only when that
  // buffer cannot be allocated, empty for an empty input and for a refused
  // input. Encryption: the non-final operations (encryptFirst,
  // encryptNext) take whole 8-byte blocks only, as a cut-off partial block
  // would lose data. Decryption takes whole 8-byte blocks only; a refused
  // input logs "Decryption failed" with "error_code" 0, a refused padding
  // (see cipherUnpad) "Invalid padding". A wrong key is otherwise not
  // detected.

  // rekey, then the padded input (the caller's buffer is not changed).
  std::unique_ptr<DataBuffer> encryptBuffer(const DataBuffer& input, LogBase& log);
  // rekey, decrypt, remove the padding.
  std::unique_ptr<DataBuffer> decryptBuffer(const DataBuffer& input, LogBase& log);
  std::unique_ptr<DataBuffer> encryptFirst(const DataBuffer& input, LogBase& log);  // rekey
  std::unique_ptr<DataBuffer> encryptNext(const DataBuffer& input, LogBase& log);
  std::unique_ptr<DataBuffer> encryptLast(const DataBuffer& input, LogBase& log);  // padded
  std::unique_ptr<DataBuffer> decryptFirst(const DataBuffer& input, LogBase& log);  // rekey
  std::unique_ptr<DataBuffer> decryptNext(const DataBuffer& input, LogBase& log);
  std::unique_ptr<DataBuffer> decryptLast(const DataBuffer& input, LogBase& log);  // unpadded

 private:
  std::unique_ptr<DataBuffer> encrypt(const DataBuffer& input, bool rekeyFirst, bool pad);
  std::unique_ptr<DataBuffer> decrypt(const DataBuffer& input, bool rekeyFirst, bool unpad,
                                      LogBase& log);
  void encryptBlock(uint32_t& left, uint32_t& right) const;
  void decryptBlock(uint32_t& left, uint32_t& right) const;

  std::unique_ptr<uint32_t[]> pArray_;   // 18 words
  std::unique_ptr<uint32_t[]> sBoxes_;   // 4 x 256 words
  int32_t keyBits_;
  int32_t paddingScheme_;
  DataBuffer keyMaterial_;
};
