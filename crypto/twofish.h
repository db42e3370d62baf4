// TwoFish: the library's Twofish cipher object (Schneier, Kelsey, Whiting,
// Wagner, Hall, Ferguson, "Twofish: A 128-Bit Block Cipher", 1998: 16
// rounds, 128-, 192- and 256-bit keys), CBC from a fixed default iv, with
// the same whole-buffer and streaming operations as AesCipher.
//
// The default iv is the first 128 bits of the fractional part of the
// square root of 2 (6a 09 e6 67 f3 bc c9 08 b2 fb 13 66 ea 95 7d 3e), built
// at construction. It is part of the format of everything this object has
// encrypted: it must never change.
//
// Padding is the PKCS#7 rule with a 16-byte block (cipher_common.h).
//
// Users: the operations by cipher type (cipher_by_type.h), code 2.
#pragma once

#include <cstdint>
#include <memory>

#include "core/data_buffer.h"

class LogBase;

class TwoFish {
 public:
  enum Direction { kEncrypt = 0, kDecrypt = 1 };
  static constexpr int kModeCbc = 2;  // the block operations run ECB for any other mode

  TwoFish();
  virtual ~TwoFish();  // clears the key material and the key schedule
  TwoFish(const TwoFish&) = delete;
  TwoFish& operator=(const TwoFish&) = delete;

  // ---- Set-up ----

  // 193 or more -> 256; 129 to 192 -> 192; anything else -> 128. Stores and
  // returns the value.
  int setKeyLength(int bits);
  int keyBits() const { return keyBits_; }
  bool setModeCbc();  // always true
  int mode() const { return mode_; }
  // The raw key bytes; rekey pads a shorter key with zero bytes and cuts a
  // longer one to keyBits / 8 bytes.
  void setKeyBytes(const unsigned char* bytes, uint32_t n);
  // Key bytes := passwordKey(text), 32 bytes, of which keyBits / 8 are used.
  void setPassword(const char* text);
  // Builds the key schedule (subkeys and the key-dependent S-boxes folded
  // with the MDS matrix) and records the direction. The schedule serves
  // both directions; the recorded one is informational.
  void rekey(int direction);
  int direction() const { return schedule_.direction; }
  const unsigned char* defaultIv() const { return defaultIv_; }

  // ---- Block operations (need rekey) ----

  // The bits / 128 whole blocks of input, in CBC when mode is kModeCbc
  // (chain the 16-byte chaining value, updated to the last ciphertext
  // block), in ECB otherwise (chain unused, may be null). A trailing partial
  // block is neither read nor written. input and output may be the same
  // memory. Returns the number of bits processed (0 for a null pointer or
  // no whole block).
  int encryptBlocks(int mode, unsigned char* chain, const unsigned char* input, int bits,
                    unsigned char* output);
  int decryptBlocks(int mode, unsigned char* chain, const unsigned char* input, int bits,
                    unsigned char* output);

  // ---- Whole buffers and streaming (CBC) ----
  //
  // Each returns a new buffer that the caller owns: null only when that
  // buffer cannot be allocated, empty for an empty input and for a refused
  // input. The non-final encryptions (encryptFirst, encryptNext) take
  // whole 16-byte blocks only, as a cut-off partial block would lose data.
  // Decryption takes whole 16-byte blocks only; a refused input logs
  // "Decryption failed" with "error_code" 0, a refused padding (see
  // cipherUnpad) "Invalid padding". A wrong key is otherwise not detected.

  // rekey(0); the padded input from the default iv (the caller's buffer is
  // not changed).
  std::unique_ptr<DataBuffer> encryptBuffer(const DataBuffer& input, LogBase& log);
  // rekey(1); from the default iv; padding removed.
  std::unique_ptr<DataBuffer> decryptBuffer(const DataBuffer& input, LogBase& log);
  // rekey(0); from the default iv; ivBuffer := the final chaining value.
  std::unique_ptr<DataBuffer> encryptFirst(const DataBuffer& input, DataBuffer& ivBuffer,
                                           LogBase& log);
  // No rekey; from the first 16 bytes of ivBuffer (16 zero bytes when it
  // holds fewer); ivBuffer := the final chaining value.
  std::unique_ptr<DataBuffer> encryptNext(const DataBuffer& input, DataBuffer& ivBuffer,
                                          LogBase& log);
  // As encryptNext over the padded input; ivBuffer is not updated.
  std::unique_ptr<DataBuffer> encryptLast(const DataBuffer& input, DataBuffer& ivBuffer,
                                          LogBase& log);
  // rekey(1); from the default iv; chain (when not null) := the final
  // chaining value.
  std::unique_ptr<DataBuffer> decryptFirst(const DataBuffer& input, unsigned char* chain,
                                           LogBase& log);
  // No rekey; from chain (16 zero bytes when null), which is updated.
  std::unique_ptr<DataBuffer> decryptNext(const DataBuffer& input, unsigned char* chain,
                                          LogBase& log);
  // As decryptNext without updating chain, then the padding removed.
  std::unique_ptr<DataBuffer> decryptLast(const DataBuffer& input, unsigned char* chain,
                                          LogBase& log);

 private:
  struct KeySchedule {
    uint8_t direction;
    int32_t keyLength;  // bits, a multiple of 64
    int32_t rounds;
    uint32_t key[8];
    uint32_t sboxKeys[4];
    uint32_t subkeys[40];
    uint32_t sbox[4][256];  // q permutations, S-box keys and MDS folded together
  };

  void encryptBlock(const unsigned char* in, unsigned char* out) const;
  void decryptBlock(const unsigned char* in, unsigned char* out) const;
  std::unique_ptr<DataBuffer> encrypt(const DataBuffer& input, const unsigned char start[16],
                                      bool pad, unsigned char finalChain[16]);
  std::unique_ptr<DataBuffer> decrypt(const DataBuffer& input, const unsigned char start[16],
                                      bool unpad, unsigned char finalChain[16], LogBase& log);

  KeySchedule schedule_;
  DataBuffer keyMaterial_;
  int32_t keyBits_;
  int32_t paddingScheme_;
  int32_t mode_;
  unsigned char defaultIv_[16];
};
