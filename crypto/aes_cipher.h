// AesCipher: the library's AES cipher object (FIPS-197, 128-, 192- and
// 256-bit keys) with ECB, CBC and CTR.
//
// Users: the payload reader decrypts every encrypted item with decryptInto
// (CBC from the stored iv, all zero there); WinZip AES uses only initCtr
// and ctrTransform; the operations by cipher type use the whole-buffer and
// streaming operations in CBC.
//
// Set-up is setKeyLength, setModeCbc / setModeCtr and setKey / setKeyBytes /
// setPassword in any order; init expands the key for one direction. The
// whole-buffer and first-chunk streaming operations call init themselves,
// so one object can alternate between encrypting and decrypting; setting
// new key material takes effect at the next init.
//
// Block operations take lengths in bits and work on whole 16-byte blocks,
// ignoring a remainder; they return a CipherResult code (cipher_common.h)
// or the number of bits processed. Input and output may not overlap.
//
// Buffer operations return a new DataBuffer that the caller owns; null only
// when that buffer itself cannot be allocated. No operation keeps a pointer
// to a caller's buffer.
//
// The block function is picked once per process (crypto/aes_core.h):
// AES-NI where the CPU has it, portable tables otherwise.
#pragma once

#include <cstdint>
#include <memory>

#include "core/data_buffer.h"
#include "crypto/cipher_common.h"

class LogBase;

class AesCipher {
 public:
  enum Mode { kModeEcb = 0, kModeCbc = 1, kModeReserved = 2, kModeCtr = 3 };
  enum Direction { kEncrypt = 0, kDecrypt = 1 };

  AesCipher();
  ~AesCipher();  // clears the key material and the round keys
  AesCipher(const AesCipher&) = delete;
  AesCipher& operator=(const AesCipher&) = delete;

  // ---- Set-up ----

  // Above 192 selects 256 bits, 128 or less (0 and negatives too) 128 bits,
  // anything else 192; returns the length selected.
  int setKeyLength(int bits);
  void setModeCbc();
  bool setModeCtr();  // always true
  // The raw key bytes. A shorter key than the key length is padded with
  // zero bytes at init, a longer one cut.
  void setKey(const DataBuffer& key);
  void setKeyBytes(const unsigned char* bytes, uint32_t n);
  // Key bytes := passwordKey(text) (32 bytes).
  void setPassword(const char* text);
  // The stored iv, the first CBC chaining value of every call (16 zero
  // bytes until set). The payload never sets it; tools and tests do.
  void setIv(const unsigned char iv[16]);

  // Expands the key for mode (0 to 3) and direction (0 encrypt, 1 decrypt).
  // False, leaving the object not ready, for any other mode or direction.
  bool init(int mode, int direction);
  void initCtr();  // init(kModeCtr, kEncrypt)

  // ---- Block operations ----

  // CBC from the stored iv (which is not changed) in mode 1, ECB in mode 0.
  int encryptBlocks(const unsigned char* input, int bits, unsigned char* output);
  int decryptBlocks(const unsigned char* input, int bits, unsigned char* output);
  // Grows ivBuffer to 16 bytes with zeros when it is shorter; unless
  // useStoredIv is set, the stored iv := its first 16 bytes (even when the
  // object is not ready). Then as encryptBlocks.
  int encryptBlocksWithIv(const unsigned char* input, int bits, unsigned char* output,
                          DataBuffer& ivBuffer, bool useStoredIv);
  // CBC whose first chaining value is the stored iv (useStoredIv) or chain;
  // afterwards chain := the last ciphertext block processed. ECB in mode 0
  // leaves chain alone.
  int decryptBlocksChained(const unsigned char* input, int bits, unsigned char* output,
                           unsigned char chain[16], bool useStoredIv);

  // XORs n bytes of data in place with the CTR keystream. counter,
  // keystream and position are the caller's stream state: a fresh stream
  // starts with position 16 and its initial counter, whose increment is the
  // first block encrypted. Before each new keystream block the counter is
  // incremented as a little-endian integer over its first 8 bytes (bytes 8
  // to 15 never change). A position outside 0..16 counts as 16. Needs
  // initCtr; it checks neither readiness nor direction.
  void ctrTransform(unsigned char* data, uint32_t n, unsigned char counter[16],
                    unsigned char keystream[16], int& position);

  // ---- Whole buffers (stored mode; CBC from the stored iv) ----

  // Encrypts the input padded; the caller's buffer is not changed. The
  // result is 1 to 16 bytes longer than the input, a multiple of 16.
  std::unique_ptr<DataBuffer> encryptBuffer(const DataBuffer& input, LogBase& log);
  // Decrypts and removes the padding. Empty input: the info line "Input
  // data size is 0." and an empty result. A failed block operation: the
  // error "Decryption failed" with "error_code", an empty result. A refused
  // padding (see cipherUnpad): the error "Invalid padding", an empty
  // result.
  std::unique_ptr<DataBuffer> decryptBuffer(const DataBuffer& input, LogBase& log);
  // The payload reader's road: as decryptBuffer into output, logging
  // nothing. False for empty input (output untouched), a failed block
  // operation or a refused padding (output emptied). input and output may
  // be the same buffer.
  bool decryptInto(const DataBuffer& input, DataBuffer& output, LogBase& log);

  // ---- Streaming (one message in chunks; all but the last a multiple of
  // 16 bytes). A failure gives an empty buffer. ----

  // init for encryption; CBC from the stored iv; no padding.
  std::unique_ptr<DataBuffer> encryptFirst(const DataBuffer& input, LogBase& log);
  // No init; ivBuffer (the last 16 bytes of the previous output) becomes
  // the stored iv as in encryptBlocksWithIv; no padding.
  std::unique_ptr<DataBuffer> encryptNext(const DataBuffer& input, DataBuffer& ivBuffer,
                                          LogBase& log);
  // As encryptNext over the padded input (the caller's buffer is not
  // changed).
  std::unique_ptr<DataBuffer> encryptLast(const DataBuffer& input, DataBuffer& ivBuffer,
                                          LogBase& log);
  // init for decryption; CBC from the stored iv; chain := the last
  // ciphertext block.
  std::unique_ptr<DataBuffer> decryptFirst(const DataBuffer& input, unsigned char chain[16],
                                           LogBase& log);
  // No init; CBC from chain, which is updated.
  std::unique_ptr<DataBuffer> decryptNext(const DataBuffer& input, unsigned char chain[16],
                                          LogBase& log);
  // As decryptNext, then removes the padding (a refused padding: empty).
  std::unique_ptr<DataBuffer> decryptLast(const DataBuffer& input, unsigned char chain[16],
                                          LogBase& log);

  // ---- State, for callers and tests ----
  int keyLengthBits() const { return 128 + 64 * keyLengthIndex_; }
  int mode() const { return mode_; }
  bool isReady() const { return notReady_ == 0; }
  int rounds() const { return rounds_; }
  const unsigned char* storedIv() const { return iv_; }
  const DataBuffer& keyMaterial() const { return keyMaterial_; }

 private:
  // Checks readiness and direction, then runs CBC or ECB over `blocks`
  // blocks. chain is the CBC chaining value, updated. 1 or a negative
  // result code.
  int runBlocks(int direction, const unsigned char* input, size_t blocks, unsigned char* output,
                unsigned char chain[16]);
  // The common frame of the buffer operations: a new output of the input's
  // length (room for 32 more bytes) with the block run over it.
  // encryptNext (no padding) and encryptLast (padding).
  std::unique_ptr<DataBuffer> encryptFollowing(const DataBuffer& input, DataBuffer& ivBuffer, bool pad);
  std::unique_ptr<DataBuffer> run(int direction, const DataBuffer& input, unsigned char chain[16],
                                  bool padInput, bool unpadOutput, int& result);

  int32_t paddingScheme_;
  DataBuffer keyMaterial_;
  int32_t keyLengthIndex_;
  int32_t notReady_;
  int32_t mode_;
  int32_t direction_;
  unsigned char iv_[16];
  int32_t rounds_;
  alignas(16) unsigned char roundKeys_[15][16];
};
