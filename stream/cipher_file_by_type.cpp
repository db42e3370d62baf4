// The file loop: read up to 800,000 bytes (a multiple of 16, so every chunk
// but the last is whole blocks), transform it with the cipher's first,
// next or last streaming operation (or its whole-buffer operation when the
// first chunk is also the last), append it to the output. The chaining
// value crosses the chunks: AES and Twofish in CBC carry it, Blowfish in
// ECB needs none.
#include "stream/cipher_file_by_type.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/data_buffer.h"
#include "crypto/aes_cipher.h"
#include "crypto/blowfish.h"
#include "crypto/cipher_by_type.h"
#include "crypto/cipher_common.h"
#include "crypto/secure_zero.h"
#include "crypto/twofish.h"
#include "encoding/x_string.h"
#include "fs/file_sys.h"
#include "log/log_base.h"
#include "stream/file_data_source.h"
#include "stream/output.h"
#include "stream/progress_monitor.h"

namespace {

constexpr uint32_t kChunk = 800000;
static_assert(kChunk % 16 == 0, "every chunk but the last must be whole blocks");

// One cipher object of the type, set up from the password, with the
// streaming state the file loop carries between chunks.
class FileCipher {
 public:
  FileCipher(int type, int keyBits, const char* password) {
    type_ = type == kCipherTwofish || type == kCipherBlowfish ? type : kCipherAes;
    if (type_ == kCipherAes) {
      aes_.reset(new (std::nothrow) AesCipher());
      if (aes_) {
        aes_->setKeyLength(keyBits);
        aes_->setModeCbc();
        aes_->setPassword(password);
      }
    } else if (type_ == kCipherTwofish) {
      twofish_.reset(new (std::nothrow) TwoFish());
      if (twofish_) {
        twofish_->setKeyLength(keyBits);
        twofish_->setModeCbc();
        twofish_->setPassword(password);
      }
    } else {
      blowfish_.reset(new (std::nothrow) BlowFish());
      if (blowfish_) {
        blowfish_->setKeyLength(keyBits);
        blowfish_->setPassword(password);
      }
    }
  }
  ~FileCipher() { secureZero(chain_, sizeof chain_); }

  bool ok() const { return aes_ || twofish_ || blowfish_; }
  int type() const { return type_; }

  std::unique_ptr<DataBuffer> encrypt(const DataBuffer& in, bool first, bool last, int keyBits,
                                      const char* password, LogBase& log) {
    if (first && last) return encryptBufferByType(in, type_, keyBits, password, log);
    std::unique_ptr<DataBuffer> out;
    if (aes_) {
      out = first ? aes_->encryptFirst(in, log)
                  : last ? aes_->encryptLast(in, iv_, log) : aes_->encryptNext(in, iv_, log);
      // AesCipher leaves the chaining value to its caller: the last
      // ciphertext block.
      if (out && out->getSize() >= 16 && !last) {
        iv_.clear();
        iv_.append(out->getData() + out->getSize() - 16, 16);
      }
    } else if (twofish_) {
      out = first ? twofish_->encryptFirst(in, iv_, log)
                  : last ? twofish_->encryptLast(in, iv_, log) : twofish_->encryptNext(in, iv_, log);
    } else {
      out = first ? blowfish_->encryptFirst(in, log)
                  : last ? blowfish_->encryptLast(in, log) : blowfish_->encryptNext(in, log);
    }
    return out;
  }

  // The padding of the last chunk is removed here rather than by the
  // cipher's decryptLast, so that a block of pure padding (an empty
  // result) and a refused padding can be told apart.
  std::unique_ptr<DataBuffer> decrypt(const DataBuffer& in, bool first, bool last, LogBase& log) {
    // Every type's ciphertext is whole 16-byte units.
    if (in.getSize() % 16 != 0) {
      log.addError("Decryption failed");
      log.addDataInt("error_code", 0);
      return nullptr;
    }
    std::unique_ptr<DataBuffer> out;
    if (aes_) {
      out = first ? aes_->decryptFirst(in, chain_, log) : aes_->decryptNext(in, chain_, log);
    } else if (twofish_) {
      out = first ? twofish_->decryptFirst(in, chain_, log) : twofish_->decryptNext(in, chain_, log);
    } else {
      out = first ? blowfish_->decryptFirst(in, log) : blowfish_->decryptNext(in, log);
    }
    if (!out || out->getSize() == 0) {
      if (out) log.addError("Decryption failed");
      return nullptr;
    }
    if (last && !cipherUnpad(*out, 0)) {
      log.addError("Invalid padding");
      secureZero(out->getData(), out->getSize());
      return nullptr;
    }
    return out;
  }

 private:
  int type_;
  std::unique_ptr<AesCipher> aes_;
  std::unique_ptr<TwoFish> twofish_;
  std::unique_ptr<BlowFish> blowfish_;
  DataBuffer iv_;               // encryption: the chaining value for the next chunk
  unsigned char chain_[16] = {};  // decryption: the same
};

bool transformFile(bool encrypt, int type, int keyBits, const char* password, const char* inPath,
                   const char* outPath, ProgressMonitor* progress, LogBase& log) {
  LogContextExit context(log, encrypt ? "encryptFileByType" : "decryptFileByType");
  if (password == nullptr || inPath == nullptr || outPath == nullptr) {
    log.addError("No password or file name.");
    return false;
  }
  std::unique_ptr<FileDataSource> source(FileDataSource::openFile(inPath, log));
  if (!source) return false;
  const int64_t size = source->fileSize(log);
  if (size < 0) return false;
  XString outName;
  outName.setFromUtf8(outPath);
  OutputFile output;
  if (!output.createFile(outName, log)) return false;

  FileCipher cipher(type, keyBits, password);
  DataBuffer chunk(kChunk + 64);
  bool ok = cipher.ok() && chunk.getCapacity() >= kChunk + 64;
  if (!ok) log.addError("Out of memory.");

  uint64_t remaining = static_cast<uint64_t>(size);
  bool first = true;
  while (ok && remaining != 0) {
    const uint32_t want = remaining < kChunk ? static_cast<uint32_t>(remaining) : kChunk;
    const bool last = remaining <= kChunk;
    // A chunk is read whole: the reads must add up to the size taken at
    // the start, or the padding would land in the wrong place.
    uint32_t got = 0;
    while (got < want) {
      uint32_t n = 0;
      if (!source->getNextChunk(chunk.getData() + got, want - got, n, log)) {
        ok = false;
        break;
      }
      if (n == 0) break;
      got += n;
    }
    if (!ok) break;
    if (got != want) {
      log.addError("The input file changed size while it was read.");
      log.addDataInt64("expectedBytes", size);
      ok = false;
      break;
    }
    chunk.setSize(got);
    if (progress != nullptr) {
      bool ignored = false;
      progress->consumed(got, ignored);
    }
    remaining -= got;
    std::unique_ptr<DataBuffer> result =
        encrypt ? cipher.encrypt(chunk, first, last, keyBits, password, log)
                : cipher.decrypt(chunk, first, last, log);
    // Every chunk here is non-empty, so an empty ciphertext is a refused
    // chunk (a decrypted one may be empty: a block of pure padding).
    if (!result || (encrypt && result->getSize() == 0)) {
      if (encrypt) log.addError("Encryption failed");
      ok = false;
      break;
    }
    if (result->getSize() != 0 &&
        output.writeBytes(result->getData(), 1, result->getSize(), log) != result->getSize()) {
      ok = false;
    }
    secureZero(result->getData(), result->getSize());
    first = false;
  }
  secureZero(chunk.getData(), chunk.getCapacity());
  if (ok && !source->endOfStream()) {
    // The file grew: what came after the size taken at the start is not
    // in the output.
    uint32_t n = 0;
    unsigned char probe[1];
    if (source->getNextChunk(probe, 1, n, log) && n != 0) {
      log.addError("The input file changed size while it was read.");
      log.addDataInt64("expectedBytes", size);
      ok = false;
    }
  }
  output.handle().close();
  if (!ok) {
    LogNull quiet;
    fsys::deleteFile(outName, quiet);
  }
  return ok;
}

}  // namespace

bool encryptFileByType(int type, int keyBits, const char* password, const char* inPath,
                       const char* outPath, ProgressMonitor* progress, LogBase& log) {
  return transformFile(true, type, keyBits, password, inPath, outPath, progress, log);
}

bool decryptFileByType(int type, int keyBits, const char* password, const char* inPath,
                       const char* outPath, ProgressMonitor* progress, LogBase& log) {
  return transformFile(false, type, keyBits, password, inPath, outPath, progress, log);
}
