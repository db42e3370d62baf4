// Encryption with a password by cipher type, over a byte range or a whole
// buffer. The file variants live in the stream layer
// (stream/cipher_file_by_type.h), as files are beyond this layer.
//
//   1  AES, CBC from 16 zero bytes   AesCipher
//   2  Twofish, CBC from its iv      TwoFish
//   3  Blowfish, ECB                 BlowFish
//
// The key is passwordKey(password) (cipher_common.h), of which each cipher
// uses the leading bytes its key length asks for; keyBits goes to the
// cipher's setKeyLength. Padding is the PKCS#7 rule with a 16-byte block.
// A wrong password is not detected as such; it usually shows as a refused
// padding.
#pragma once

#include <cstdint>
#include <memory>

#include "core/data_buffer.h"

class LogBase;

enum CipherType { kCipherAes = 1, kCipherTwofish = 2, kCipherBlowfish = 3 };

// The byte-range form pads twice: the data is padded, then the cipher's
// encryptBuffer pads once more, so the ciphertext is 16 + (1..16) bytes
// longer than the data. n = 0 clears out and succeeds; a null password or
// bytes (with n > 0) fails. Types other than 1 and 2 select Blowfish.
bool encryptBytesByType(int type, int keyBits, const char* password, const unsigned char* bytes,
                        uint32_t n, DataBuffer& out, LogBase& log);
// The mirror: the cipher's decryptBuffer, then the outer padding removed.
// Fails (out emptied) for input that is not whole blocks, a refused
// padding of either layer, or a null password or bytes.
bool decryptBytesByType(int type, int keyBits, const char* password, const unsigned char* bytes,
                        uint32_t n, DataBuffer& out, LogBase& log);

// One call of the cipher's encryptBuffer / decryptBuffer (single padding).
// Null for a type other than 1, 2 and 3, or when the result cannot be
// allocated; an empty input gives an empty buffer. A failed decryption
// gives an empty buffer and its log lines: "Decryption failed" with
// "error_code" for input that is not whole 16-byte units, the cipher's own
// lines otherwise ("Invalid padding" for a refused padding).
std::unique_ptr<DataBuffer> encryptBufferByType(const DataBuffer& input, int type, int keyBits,
                                                const char* password, LogBase& log);
std::unique_ptr<DataBuffer> decryptBufferByType(const DataBuffer& input, int type, int keyBits,
                                                const char* password, LogBase& log);
