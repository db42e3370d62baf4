// WinZip AES entry data.
//
// How it works: the crypt context is AES-CTR (AesCipher::ctrTransform, which
// runs whole blocks through the block function several at a time) plus a
// running HMAC-SHA1 over the ciphertext. Encryption and decryption work in
// 8,096-byte pieces so that memory stays small whatever the entry's size;
// a piece is transformed and authenticated while it is still in the cache.
//
// Decrypting from a source cannot know where the ciphertext ends until the
// source does, and the last 10 bytes are the authentication code, not
// data. The loop therefore keeps a window of up to 8,126 bytes and only
// decrypts a piece when at least 10 bytes more stand behind it; what is
// left at the end, less the last 10 bytes, is the final piece.
#include "stream/winzip_aes.h"

#include <cstring>
#include <memory>
#include <new>

#include "crypto/pbkdf2.h"
#include "crypto/secure_zero.h"
#include "crypto/tavlin_rand.h"
#include "platform/platform.h"
#include "stream/data_source.h"
#include "stream/file_data_source.h"
#include "stream/output.h"
#include "stream/progress_monitor.h"

namespace {

// The decryption window: a piece, the code that may follow it, and 20
// bytes of slack so that a read is never only a few bytes long.
constexpr uint32_t kWindow = WinZipAes::kPieceSize + 30;                        // 8,126
constexpr uint32_t kDecryptWhenHeld = WinZipAes::kPieceSize + WinZipAes::kMacSize;  // 8,106
constexpr uint32_t kMaxDerived = 2 * 32 + 2;

const char kWriteFailed[] = "Failed to write data to output.";

// Opens a log context only in verbose mode, and closes it on every exit.
class VerboseContext {
 public:
  VerboseContext(LogBase& log, const char* name, bool verbose) : log_(log), open_(verbose) {
    if (open_) log_.openContext(name);
  }
  ~VerboseContext() {
    if (open_) log_.closeContext();
  }
  VerboseContext(const VerboseContext&) = delete;
  VerboseContext& operator=(const VerboseContext&) = delete;

 private:
  LogBase& log_;
  bool open_;
};

// Writes n bytes; a short write, or an output that reports an earlier
// failure, is an error.
bool writeAll(Output* output, const unsigned char* data, uint32_t n, LogBase& log) {
  if (n != 0 && output->write(data, 1, n, log) != n) {
    log.addError(kWriteFailed);
    return false;
  }
  if (output->hasFailed()) {
    log.addError(kWriteFailed);
    return false;
  }
  return true;
}

// Reads until n bytes are held or the source ends. got: the bytes read.
// False only for a failed read (not for reaching the end): a source that
// refuses a read while it still has data, or whose monitor asked to abort.
bool readUpTo(DataSource* source, unsigned char* buffer, uint32_t n, uint32_t& got, LogBase& log) {
  got = 0;
  while (got < n) {
    uint32_t k = 0;
    const bool ok = source->getNextChunk(buffer + got, n - got, k, log);
    if (!ok) {
      // A memory source says false at its end; that is the end, not an
      // error.
      return k == 0 && source->endOfStream();
    }
    if (k == 0) break;
    got += k;
  }
  return true;
}

// Constant time: the comparison does not tell how many bytes matched.
bool sameMac(const unsigned char* a, const unsigned char* b) {
  unsigned char diff = 0;
  for (uint32_t i = 0; i < WinZipAes::kMacSize; ++i) diff = static_cast<unsigned char>(diff | (a[i] ^ b[i]));
  return diff == 0;
}

const unsigned char* passwordBytes(const StringBuffer& password) {
  return reinterpret_cast<const unsigned char*>(password.getString());
}

uint32_t passwordLength(const StringBuffer& password) {
  const int n = password.getSize();
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}

// A fresh salt. The random source is reseeded from the tick count and its
// words refilled from the system's provider, then four words drawn.
void makeSalt(unsigned char salt[16]) {
  TavlinRand::seedRandom(platform::tickCount());
  for (int i = 0; i < 4; ++i) {
    const uint32_t v = TavlinRand::random32();
    salt[4 * i] = static_cast<unsigned char>(v);
    salt[4 * i + 1] = static_cast<unsigned char>(v >> 8);
    salt[4 * i + 2] = static_cast<unsigned char>(v >> 16);
    salt[4 * i + 3] = static_cast<unsigned char>(v >> 24);
  }
}

// Salt and verifier written, context ready: the common start of both
// encryptions.
bool beginEncryption(const StringBuffer& password, int mode, Output* output, WzAesContext& context,
                     LogBase& log, bool verbose) {
  if (output == nullptr) {
    log.addError("No output.");
    return false;
  }
  const uint32_t saltLen = WinZipAes::saltLength(mode);
  unsigned char salt[16];
  makeSalt(salt);
  unsigned char verifier[2] = {0, 0};
  if (!WinZipAes::wzCryptInit(mode, passwordBytes(password), passwordLength(password), salt, verifier,
                              context, log, verbose)) {
    log.addError("WinZip AES encrypt initialization failed");
    return false;
  }
  return writeAll(output, salt, saltLen, log) && writeAll(output, verifier, 2, log);
}

bool finishEncryption(Output* output, WzAesContext& context, LogBase& log, bool verbose) {
  unsigned char mac[WinZipAes::kMacSize];
  WinZipAes::wzFinish(context, mac);
  if (verbose) log.addDataBytes("mac", mac, WinZipAes::kMacSize);
  return writeAll(output, mac, WinZipAes::kMacSize, log);
}

}  // namespace

// ---- Context ------------------------------------------------------------------

WzAesContext::WzAesContext() : counter{}, keystream{}, position(16) { hmacBegin(hmac); }

WzAesContext::~WzAesContext() {
  secureZero(counter, sizeof counter);
  secureZero(keystream, sizeof keystream);
  // Field by field: the SHA-1 object inside has a virtual table, which a
  // blanket clear would destroy before its destructor runs.
  secureZero(hmac.keyBlock, sizeof hmac.keyBlock);
  hmac.sha.clear();
  hmac.keyLength = 0;
}

// ---- Modes --------------------------------------------------------------------

int WinZipAes::normalizeMode(int mode) {
  switch (mode) {
    case 1:
    case 128:
      return 1;
    case 2:
    case 192:
      return 2;
    case 3:
    case 256:
      return 3;
    default:
      return 0;
  }
}

uint32_t WinZipAes::saltLength(int mode) {
  const int m = normalizeMode(mode);
  return m == 0 ? 0 : static_cast<uint32_t>(4 + 4 * m);
}

int WinZipAes::wzOverhead(int mode) {
  const uint32_t salt = saltLength(mode);
  return salt == 0 ? 0 : static_cast<int>(salt + kVerifierSize + kMacSize);
}

// ---- Crypt context ------------------------------------------------------------

bool WinZipAes::wzCryptInit(int mode, const unsigned char* password, uint32_t passwordLength,
                            const unsigned char* salt, unsigned char verifier[2], WzAesContext& context,
                            LogBase& log, bool verbose) {
  VerboseContext logContext(log, "wzCryptInit", verbose);
  // The reasons are logged in every mode: the callers' own messages do
  // not say which input was refused.
  if (passwordLength > kMaxPasswordLength) {
    log.addError("Password too long");
    return false;
  }
  const int m = normalizeMode(mode);
  if (m == 0) {
    log.addError("Bad mode");
    if (verbose) log.addDataInt("mode", mode);
    return false;
  }
  if ((password == nullptr && passwordLength != 0) || salt == nullptr || verifier == nullptr) {
    log.addError("No password or salt.");
    return false;
  }
  static const unsigned char kEmpty[1] = {0};
  if (password == nullptr) password = kEmpty;

  const uint32_t keyLength = 8 + 8 * static_cast<uint32_t>(m);  // 16, 24, 32
  const uint32_t derived = 2 * keyLength + kVerifierSize;
  unsigned char kbuf[kMaxDerived];
  if (!ZipAes_derive_key(password, passwordLength, salt, saltLength(m), kIterations, kbuf, derived, log,
                         verbose)) {
    secureZero(kbuf, sizeof kbuf);
    return false;
  }
  if (verbose) {
    log.addDataInt("mode", m);
    log.addDataInt("key_length", static_cast<int32_t>(keyLength));
    log.addDataBytes("kbuf", kbuf, derived);
  }

  context.aes.setKeyLength(static_cast<int>(keyLength * 8));
  context.aes.setModeCtr();
  context.aes.setKeyBytes(kbuf, keyLength);
  context.aes.initCtr();
  std::memset(context.counter, 0, sizeof context.counter);
  std::memset(context.keystream, 0, sizeof context.keystream);
  context.position = 16;
  hmacBegin(context.hmac);
  hmacKey(kbuf + keyLength, keyLength, context.hmac);
  verifier[0] = kbuf[2 * keyLength];
  verifier[1] = kbuf[2 * keyLength + 1];
  if (verbose) log.addDataBytes("passwordVerifier", verifier, kVerifierSize);
  secureZero(kbuf, sizeof kbuf);
  return true;
}

void WinZipAes::wzEncrypt(unsigned char* data, uint32_t n, WzAesContext& context) {
  if (data == nullptr || n == 0) return;
  context.aes.ctrTransform(data, n, context.counter, context.keystream, context.position);
  hmacData(data, n, context.hmac);
}

void WinZipAes::wzDecrypt(unsigned char* data, uint32_t n, WzAesContext& context) {
  if (data == nullptr || n == 0) return;
  hmacData(data, n, context.hmac);
  context.aes.ctrTransform(data, n, context.counter, context.keystream, context.position);
}

int WinZipAes::wzFinish(WzAesContext& context, unsigned char mac10[10]) {
  hmacEnd(mac10, kMacSize, context.hmac);
  return static_cast<int>(kMacSize);
}

// ---- Decryption ---------------------------------------------------------------

bool WinZipAes::decryptMemory(const unsigned char* entryData, uint32_t length, const StringBuffer& password,
                              int mode, DataBuffer& outBuffer, LogBase& log, bool verbose,
                              bool& badPassword, bool& badAuth) {
  badPassword = false;
  badAuth = false;
  if (length == 0) {
    outBuffer.clear();
    return true;
  }
  const int overhead = wzOverhead(mode);
  if (entryData == nullptr || length < 20 || (overhead != 0 && length < static_cast<uint32_t>(overhead))) {
    if (entryData == nullptr) log.addError("No data.");
    log.addError("Not enough data for a WinZip AES entry (2)");
    log.addDataInt64("dataSize", length);
    return false;
  }

  WzAesContext context;
  unsigned char verifier[2] = {0, 0};
  if (!wzCryptInit(mode, passwordBytes(password), passwordLength(password), entryData, verifier, context, log,
                   verbose)) {
    log.addError("WinZip AES decrypt initialization failed");
    return false;
  }
  const uint32_t saltLen = saltLength(mode);
  if (entryData[saltLen] != verifier[0] || entryData[saltLen + 1] != verifier[1]) {
    log.addError("Invalid password for WinZip AES decryption");
    badPassword = true;
    return false;
  }

  const uint32_t cipherLength = length - static_cast<uint32_t>(overhead);
  const unsigned char* ciphertext = entryData + saltLen + kVerifierSize;
  outBuffer.clear();
  if (cipherLength != 0) {
    if (!outBuffer.ensureCapacity(cipherLength)) {
      log.addError("Out of memory.");
      log.addDataInt64("dataSize", cipherLength);
      return false;
    }
    // The entry may live in outBuffer's own memory: move, not copy.
    std::memmove(outBuffer.getData(), ciphertext, cipherLength);
    outBuffer.setSize(cipherLength);
    // Piece by piece, so each piece is authenticated and decrypted while
    // it is in the cache.
    unsigned char* p = outBuffer.getData();
    for (uint32_t done = 0; done < cipherLength;) {
      const uint32_t n = cipherLength - done < kPieceSize ? cipherLength - done : kPieceSize;
      wzDecrypt(p + done, n, context);
      done += n;
    }
  }
  unsigned char mac[kMacSize];
  wzFinish(context, mac);
  if (!sameMac(mac, entryData + length - kMacSize)) {
    log.addError("WinZip AES authentication code mismatch-2");
    badAuth = true;
    return false;
  }
  return true;
}

bool WinZipAes::decryptSource(DataSource* source, const StringBuffer& password, int mode, Output* output,
                              LogBase& log, bool verbose, bool& badPassword, bool& badAuth) {
  badPassword = false;
  badAuth = false;
  if (source == nullptr || output == nullptr) {
    log.addError("No source or output.");
    return false;
  }
  const uint32_t saltLen = saltLength(mode);
  if (saltLen == 0) {
    // Refused before any read, so the source is left where it was.
    log.addError("Bad mode");
    log.addDataInt("mode", mode);
    log.addError("WinZip AES decrypt initialization failed");
    return false;
  }

  unsigned char salt[16];
  uint32_t got = 0;
  if (!readUpTo(source, salt, saltLen, got, log) || got != saltLen) {
    log.addError("Failed to read salt value for AES decryption");
    return false;
  }
  WzAesContext context;
  unsigned char verifier[2] = {0, 0};
  if (!wzCryptInit(mode, passwordBytes(password), passwordLength(password), salt, verifier, context, log,
                   verbose)) {
    log.addError("WinZip AES decrypt initialization failed");
    return false;
  }
  unsigned char stored[2];
  if (!readUpTo(source, stored, 2, got, log) || got != 2) {
    log.addError("Failed to read pwd verification for AES decryption");
    return false;
  }
  if (stored[0] != verifier[0] || stored[1] != verifier[1]) {
    log.addError("Invalid password for WinZip AES decryption;");
    badPassword = true;
    return false;
  }

  std::unique_ptr<unsigned char[]> window(new (std::nothrow) unsigned char[kWindow]);
  if (!window) {
    log.addError("Out of memory.");
    return false;
  }
  unsigned char* w = window.get();
  bool ok = true;
  uint32_t held = 0;
  for (;;) {
    // The window is filled completely (not just by one read), so that a
    // source that delivers short reads before its end does not end the
    // loop early and have ciphertext taken for the code.
    uint32_t n = 0;
    if (!readUpTo(source, w + held, kWindow - held, n, log)) {
      log.addError("Failed to read data for AES decryption");
      ok = false;
      break;
    }
    held += n;
    if (held < kDecryptWhenHeld) break;
    wzDecrypt(w, kPieceSize, context);
    if (!writeAll(output, w, kPieceSize, log)) {
      ok = false;
      break;
    }
    held -= kPieceSize;
    std::memmove(w, w + kPieceSize, held);
  }
  if (ok) {
    if (held < kMacSize) {
      log.addError("WinZip AES authentication code mismatch-1");
      log.addError("The entry ends before its authentication code.");
      badAuth = true;
      ok = false;
    } else {
      const uint32_t last = held - kMacSize;
      wzDecrypt(w, last, context);
      ok = writeAll(output, w, last, log);
      if (ok) {
        unsigned char mac[kMacSize];
        wzFinish(context, mac);
        if (!sameMac(mac, w + last)) {
          log.addError("WinZip AES authentication code mismatch-1");
          badAuth = true;
          ok = false;
        }
      }
    }
  }
  secureZero(w, kWindow);
  return ok;
}

// ---- Encryption ---------------------------------------------------------------

bool WinZipAes::encryptMemory(const unsigned char* data, uint32_t length, const StringBuffer& password,
                              int mode, Output* output, ProgressMonitor* progressMonitor, LogBase& log,
                              bool verbose) {
  VerboseContext logContext(log, "WinZipAesEncrypt3", verbose);
  if (data == nullptr && length != 0) {
    log.addError("No data.");
    return false;
  }
  WzAesContext context;
  if (!beginEncryption(password, mode, output, context, log, verbose)) return false;

  unsigned char piece[kPieceSize];
  bool ok = true;
  for (uint32_t done = 0; done < length;) {
    const uint32_t n = length - done < kPieceSize ? length - done : kPieceSize;
    std::memcpy(piece, data + done, n);
    wzEncrypt(piece, n, context);
    if (!writeAll(output, piece, n, log)) {
      ok = false;
      break;
    }
    done += n;
    if (progressMonitor != nullptr) {
      bool abort = false;
      progressMonitor->consumed(n, abort);
      if (abort) {
        log.addError("Aborted by application");
        ok = false;
        break;
      }
    }
  }
  secureZero(piece, sizeof piece);
  return ok && finishEncryption(output, context, log, verbose);
}

bool WinZipAes::encryptSource(DataSource* source, const StringBuffer& password, int mode, Output* output,
                              LogBase& log, bool verbose, uint64_t& bytesIn) {
  VerboseContext logContext(log, "WinZipAesEncrypt4", verbose);
  bytesIn = 0;
  if (source == nullptr) {
    log.addError("No source.");
    return false;
  }
  WzAesContext context;
  if (!beginEncryption(password, mode, output, context, log, verbose)) return false;

  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kPieceSize]);
  if (!buffer) {
    log.addError("Out of memory.");
    return false;
  }
  unsigned char* piece = buffer.get();
  bool ok = true;
  while (!source->endOfStream()) {
    uint32_t n = 0;
    if (!source->getNextChunk(piece, kPieceSize, n, log)) {
      // False with nothing delivered at the end is a memory source's end;
      // anything else (a read error, an abort) fails the encryption.
      if (n == 0 && source->endOfStream()) break;
      log.addError("Failed to read data for AES encryption");
      ok = false;
      break;
    }
    if (n == 0) break;
    bytesIn += n;
    wzEncrypt(piece, n, context);
    if (!writeAll(output, piece, n, log)) {
      ok = false;
      break;
    }
  }
  secureZero(piece, kPieceSize);
  return ok && finishEncryption(output, context, log, verbose);
}

bool WinZipAes::encryptFile(const char* path, const StringBuffer& password, int mode, Output* output,
                            ProgressMonitor* progressMonitor, LogBase& log, bool verbose, uint64_t& bytesIn) {
  VerboseContext logContext(log, "WinZipAesEncrypt5", verbose);
  bytesIn = 0;
  if (path == nullptr) {
    log.addError("No file name.");
    return false;
  }
  std::unique_ptr<FileDataSource> source(FileDataSource::openFile(path, log));
  if (!source) return false;
  if (progressMonitor != nullptr) source->setProgressMonitor(progressMonitor);
  if (verbose) log.addData("filename", path);
  return encryptSource(source.get(), password, mode, output, log, verbose, bytesIn);
}
