#include "crypto/cipher_by_type.h"

#include <new>

#include "crypto/aes_cipher.h"
#include "crypto/blowfish.h"
#include "crypto/cipher_common.h"
#include "crypto/secure_zero.h"
#include "crypto/twofish.h"
#include "log/log_base.h"

namespace {

// The whole-buffer operation of one freshly set-up cipher of the type.
// Unknown types give null.
std::unique_ptr<DataBuffer> runByType(bool encrypt, int type, int keyBits, const char* password,
                                      const DataBuffer& input, LogBase& log) {
  switch (type) {
    case kCipherAes: {
      std::unique_ptr<AesCipher> aes(new (std::nothrow) AesCipher());
      if (!aes) return nullptr;
      aes->setKeyLength(keyBits);
      aes->setModeCbc();
      aes->setPassword(password);
      return encrypt ? aes->encryptBuffer(input, log) : aes->decryptBuffer(input, log);
    }
    case kCipherTwofish: {
      std::unique_ptr<TwoFish> twofish(new (std::nothrow) TwoFish());
      if (!twofish) return nullptr;
      twofish->setKeyLength(keyBits);
      twofish->setModeCbc();
      twofish->setPassword(password);
      return encrypt ? twofish->encryptBuffer(input, log) : twofish->decryptBuffer(input, log);
    }
    case kCipherBlowfish: {
      std::unique_ptr<BlowFish> blowfish(new (std::nothrow) BlowFish());
      if (!blowfish) return nullptr;
      blowfish->setKeyLength(keyBits);
      blowfish->setPassword(password);
      return encrypt ? blowfish->encryptBuffer(input, log) : blowfish->decryptBuffer(input, log);
    }
    default:
      return nullptr;
  }
}

// The byte-range operations treat every code but AES and Twofish as
// Blowfish.
int byteRangeType(int type) {
  return type == kCipherAes || type == kCipherTwofish ? type : kCipherBlowfish;
}

void clearSecret(DataBuffer& buffer) {
  if (buffer.getCapacity() != 0) secureZero(buffer.getData(), buffer.getCapacity());
  buffer.clear();
}

}  // namespace

bool encryptBytesByType(int type, int keyBits, const char* password, const unsigned char* bytes,
                        uint32_t n, DataBuffer& out, LogBase& log) {
  if (n == 0) {
    out.clear();
    return true;
  }
  if (password == nullptr || bytes == nullptr) return false;
  DataBuffer work;
  if (!work.append(bytes, n) || !cipherPad(work, 0)) {
    clearSecret(work);
    return false;
  }
  std::unique_ptr<DataBuffer> result =
      runByType(true, byteRangeType(type), keyBits, password, work, log);
  clearSecret(work);
  if (!result || result->getSize() == 0) return false;
  out.takeFrom(*result);
  return true;
}

bool decryptBytesByType(int type, int keyBits, const char* password, const unsigned char* bytes,
                        uint32_t n, DataBuffer& out, LogBase& log) {
  if (n == 0) {
    out.clear();
    return true;
  }
  if (password == nullptr || bytes == nullptr) return false;
  // Every cipher's output is whole 16-byte units: anything else was cut
  // or damaged, and its last block would decrypt to nothing sensible.
  if (n % 16 != 0) {
    log.addError("Decryption failed");
    log.addDataInt("error_code", 0);
    out.clear();
    return false;
  }
  DataBuffer work;
  // Borrowed: the cipher copies its input and never writes to it.
  work.borrow(bytes, n);
  std::unique_ptr<DataBuffer> result =
      runByType(false, byteRangeType(type), keyBits, password, work, log);
  if (!result || result->getSize() == 0) {
    out.clear();
    return false;
  }
  // The inner padding is gone; the outer one must be there as well, or the
  // data was not made by encryptBytesByType with this password.
  if (!cipherUnpad(*result, 0)) {
    log.addError("Invalid padding");
    clearSecret(*result);
    out.clear();
    return false;
  }
  out.takeFrom(*result);
  return true;
}

std::unique_ptr<DataBuffer> encryptBufferByType(const DataBuffer& input, int type, int keyBits,
                                                const char* password, LogBase& log) {
  if (type != kCipherAes && type != kCipherTwofish && type != kCipherBlowfish) return nullptr;
  if (input.getSize() == 0) return std::unique_ptr<DataBuffer>(new (std::nothrow) DataBuffer());
  return runByType(true, type, keyBits, password, input, log);
}

std::unique_ptr<DataBuffer> decryptBufferByType(const DataBuffer& input, int type, int keyBits,
                                                const char* password, LogBase& log) {
  if (type != kCipherAes && type != kCipherTwofish && type != kCipherBlowfish) return nullptr;
  if (input.getSize() == 0) return std::unique_ptr<DataBuffer>(new (std::nothrow) DataBuffer());
  // As for byte ranges: every type's ciphertext is whole 16-byte units.
  if (input.getSize() % 16 != 0) {
    log.addError("Decryption failed");
    log.addDataInt("error_code", 0);
    return std::unique_ptr<DataBuffer>(new (std::nothrow) DataBuffer());
  }
  return runByType(false, type, keyBits, password, input, log);
}
