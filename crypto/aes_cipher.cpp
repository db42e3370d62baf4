/*
 * Wraps AES block routines behind a stateful cipher: setters store key bytes, a key-length choice,
 * the mode, the direction and a 16-byte IV, and init expands the key for one direction. Block
 * methods only run after init in the matching direction; runBlocks enforces this and dispatches to
 * CBC or ECB, while CTR goes through ctrTransform. run frames a whole DataBuffer with optional
 * padding and unpadding and wipes output on failure. The streaming methods thread a 16-byte chain
 * or IV buffer held by the caller across calls; only the First and whole-buffer methods call init,
 * so they must come first.
 */
#include "crypto/aes_cipher.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "crypto/aes_core.h"
#include "crypto/secure_zero.h"
#include "log/log_base.h"

namespace {

// Internal result of the buffer frame: the padding of a decrypted message
// was refused. Never returned by a public block operation.
constexpr int kPaddingRefused = -100;

std::unique_ptr<DataBuffer> emptyBuffer() {
  // With nothrow, a failed allocation yields a null pointer instead of throwing.
  return std::unique_ptr<DataBuffer>(new (std::nothrow) DataBuffer());
}

// An iv buffer shorter than a block gets 16 zero bytes appended (the
// caller's buffer grows).
void growIv(DataBuffer& ivBuffer) {
  static const unsigned char kZeros[16] = {};
  // A 5-byte buffer becomes 21 bytes, and its first 16 are then the 5 given bytes followed by 11
  // zeros.
  if (ivBuffer.getSize() < 16) ivBuffer.append(kZeros, 16);
}

// Increments the first 8 bytes of a CTR counter as a little-endian integer.
void incrementCounter(unsigned char counter[16]) {
  for (int i = 0; i < 8; ++i) {
    // A carry moves to the next byte only when one wraps to 0: bytes FF 00 become 00 01, and bytes
    // 8–15 never change.
    if (++counter[i] != 0) break;
  }
}

}  // namespace

AesCipher::AesCipher()
    : paddingScheme_(0),
      keyLengthIndex_(2),
      notReady_(1),
      mode_(kModeCbc),
      direction_(kEncrypt),
      iv_{},
      rounds_(0),
      roundKeys_{} {}

AesCipher::~AesCipher() {
  // Both the raw key and the expanded round keys are wiped before the object's memory is released.
  if (keyMaterial_.getSize() != 0) secureZero(keyMaterial_.getData(), keyMaterial_.getSize());
  secureZero(roundKeys_, sizeof roundKeys_);
}

// ---- Set-up -------------------------------------------------------------------

int AesCipher::setKeyLength(int bits) {
  // Any bit count maps to one of three indexes: up to 128 gives 0, 129–192 gives 1, and above 192
  // gives 2. For example, 160 gives 1, which uses 24 key bytes.
  if (bits > 192) {
    keyLengthIndex_ = 2;
  } else if (bits <= 128) {
    keyLengthIndex_ = 0;
  } else {
    keyLengthIndex_ = 1;
  }
  return keyLengthBits();
}

void AesCipher::setModeCbc() { mode_ = kModeCbc; }

bool AesCipher::setModeCtr() {
  mode_ = kModeCtr;
  return true;
}

void AesCipher::setKey(const DataBuffer& key) { setKeyBytes(key.getData(), key.getSize()); }

void AesCipher::setKeyBytes(const unsigned char* bytes, uint32_t n) {
  // The old key is wiped before clear, so its bytes do not remain in the buffer's memory; a null
  // or zero-length input leaves no key at all.
  if (keyMaterial_.getSize() != 0) secureZero(keyMaterial_.getData(), keyMaterial_.getSize());
  keyMaterial_.clear();
  if (bytes != nullptr && n != 0) keyMaterial_.append(bytes, n);
}

void AesCipher::setPassword(const char* text) {
  unsigned char key[32];
  // passwordKey fills the 32-byte array, which is wiped once setKeyBytes has copied it.
  passwordKey(text, key);
  setKeyBytes(key, sizeof key);
  secureZero(key, sizeof key);
}

void AesCipher::setIv(const unsigned char iv[16]) { std::memcpy(iv_, iv, 16); }

bool AesCipher::init(int mode, int direction) {
  // Set first, so every failing return below leaves the block operations refusing with
  // kCipherNotReady.
  notReady_ = 1;
  // The key length decides how many bytes are used: a shorter key is
  // padded with zeros, a longer one cut.
  unsigned char area[32] = {};
  if (keyMaterial_.getSize() != 0) {
    std::memcpy(area, keyMaterial_.getData(), std::min<uint32_t>(keyMaterial_.getSize(), 32));
  }
  // mode_ and direction_ change only when each value is valid; init then expands 16, 24 or 32
  // bytes of area, depending on keyLengthIndex_.
  if (mode < kModeEcb || mode > kModeCtr) return false;
  mode_ = mode;
  if (direction != kEncrypt && direction != kDecrypt) return false;
  direction_ = direction;
  rounds_ = aesExpandKey(area, 16 + 8 * keyLengthIndex_, roundKeys_);
  secureZero(area, sizeof area);
  // Decryption needs the round keys in inverted form, so a cipher initialised for one direction
  // cannot run the other.
  if (direction == kDecrypt) aesInvertKey(roundKeys_, rounds_);
  notReady_ = 0;
  return true;
}

void AesCipher::initCtr() { init(kModeCtr, kEncrypt); }

// ---- Block operations -----------------------------------------------------------

int AesCipher::runBlocks(int direction, const unsigned char* input, size_t blocks,
                         unsigned char* output, unsigned char chain[16]) {
  // Checks run in this order, so an uninitialised cipher reports not-ready before any direction or
  // mode mismatch; CTR is rejected here because it is handled only by ctrTransform.
  if (notReady_ != 0) return kCipherNotReady;
  if (direction_ != direction) return kCipherWrongDirection;
  if (mode_ != kModeCbc && mode_ != kModeEcb) return kCipherBadMode;
  if (blocks == 0) return kCipherNothingToDo;
  if (mode_ == kModeCbc) {
    if (direction == kEncrypt) {
      aesCbcEncrypt(roundKeys_, rounds_, input, output, blocks, chain);
    } else {
      aesCbcDecrypt(roundKeys_, rounds_, input, output, blocks, chain);
    }
  } else if (direction == kEncrypt) {
    aesEcbEncrypt(roundKeys_, rounds_, input, output, blocks);
  } else {
    aesEcbDecrypt(roundKeys_, rounds_, input, output, blocks);
  }
  return 1;
}

int AesCipher::encryptBlocks(const unsigned char* input, int bits, unsigned char* output) {
  if (input == nullptr || bits <= 0) return kCipherNothingToDo;
  unsigned char chain[16];
  std::memcpy(chain, iv_, 16);
  // Only whole 128-bit blocks are processed: bits 300 gives 2 blocks and a return of 256. The copy
  // of iv_ means every call starts again from the stored IV.
  int r = runBlocks(kEncrypt, input, static_cast<size_t>(bits / 128), output, chain);
  return r > 0 ? bits / 128 * 128 : r;
}

int AesCipher::decryptBlocks(const unsigned char* input, int bits, unsigned char* output) {
  if (input == nullptr || bits <= 0) return kCipherNothingToDo;
  unsigned char chain[16];
  std::memcpy(chain, iv_, 16);
  int r = runBlocks(kDecrypt, input, static_cast<size_t>(bits / 128), output, chain);
  return r > 0 ? bits / 128 * 128 : r;
}

int AesCipher::encryptBlocksWithIv(const unsigned char* input, int bits, unsigned char* output,
                                   DataBuffer& ivBuffer, bool useStoredIv) {
  growIv(ivBuffer);
  // When useStoredIv is false, the buffer's first 16 bytes replace iv_ and so also apply to later
  // calls.
  if (!useStoredIv && ivBuffer.getSize() >= 16) std::memcpy(iv_, ivBuffer.getData(), 16);
  return encryptBlocks(input, bits, output);
}

int AesCipher::decryptBlocksChained(const unsigned char* input, int bits, unsigned char* output,
                                    unsigned char chain[16], bool useStoredIv) {
  if (input == nullptr || bits <= 0) return kCipherNothingToDo;
  unsigned char local[16];
  // When useStoredIv is true, the stored IV is the starting point and the caller's chain is only
  // written on return. In CBC the chain left after these blocks is copied back so the next call
  // continues from it; ECB leaves the caller's chain unchanged.
  std::memcpy(local, useStoredIv ? iv_ : chain, 16);
  int r = runBlocks(kDecrypt, input, static_cast<size_t>(bits / 128), output, local);
  if (r <= 0) return r;
  if (mode_ == kModeCbc) std::memcpy(chain, local, 16);
  return bits / 128 * 128;
}

void AesCipher::ctrTransform(unsigned char* data, uint32_t n, unsigned char counter[16],
                             unsigned char keystream[16], int& position) {
  if (data == nullptr) return;
  while (n > 0) {
    // A position outside 0–15 means the keystream block is used up. The counter is incremented
    // before it is encrypted, so the first keystream comes from counter + 1. With 20 bytes at
    // position 16, one whole block goes through aesCtrXor and the last 4 bytes through the byte
    // loop.
    if (position < 0 || position >= 16) {
      if (n >= 16) {
        // Whole blocks at once; the state ends as the byte loop would leave
        // it (position 16, keystream = the last encrypted counter).
        size_t blocks = n / 16;
        aesCtrXor(roundKeys_, rounds_, data, blocks, counter, keystream);
        data += 16 * blocks;
        n -= static_cast<uint32_t>(16 * blocks);
        position = 16;
        continue;
      }
      incrementCounter(counter);
      aesEcbEncrypt(roundKeys_, rounds_, counter, keystream, 1);
      position = 0;
    }
    *data++ ^= keystream[position++];
    --n;
  }
}

// ---- Buffer frame -----------------------------------------------------------------

std::unique_ptr<DataBuffer> AesCipher::run(int direction, const DataBuffer& input,
                                           unsigned char chain[16], bool padInput,
                                           bool unpadOutput, int& result) {
  // Set first, so the early returns report nothing-to-do through result.
  result = kCipherNothingToDo;
  const uint32_t length = input.getSize();
  // length + 32 would wrap around in uint32_t above this limit, and the capacity check below also
  // catches a constructor that could not reserve the space.
  if (length > 0xFFFFFFFFu - 32) return emptyBuffer();
  std::unique_ptr<DataBuffer> out(new (std::nothrow) DataBuffer(length + 32));
  if (!out || out->getCapacity() < length + 32) return emptyBuffer();

  uint32_t total = length;
  const unsigned char* source = input.getData();
  if (padInput) {
    // The padded message is built in the output and encrypted in place, so
    // the caller's buffer is never touched.
    std::memcpy(out->getData(), source, length);
    // Padding always adds 1–16 bytes, each holding the count: length 5 gets eleven bytes of 11,
    // and length 32 gets a full block of sixteen bytes of 16.
    uint32_t padding = 16 - length % 16;
    std::memset(out->getData() + length, static_cast<int>(padding), padding);
    total = length + padding;
    source = out->getData();
  }
  out->setSize(total);
  result = runBlocks(direction, source, total / 16, out->getData(), chain);
  if (result > 0 && unpadOutput) {
    int64_t keep = cipherUnpaddedLength(out->getData(), total);
    // A negative unpadded length marks the padding as refused, which decryptBuffer reports
    // separately from other failures.
    if (keep < 0) {
      result = kPaddingRefused;
    } else {
      out->setSize(static_cast<uint32_t>(keep));
    }
  }
  if (result <= 0) {
    // On any failure the whole capacity is wiped, so neither plaintext nor ciphertext survives in
    // the discarded buffer.
    secureZero(out->getData(), out->getCapacity());
    return emptyBuffer();
  }
  return out;
}

// ---- Whole buffers --------------------------------------------------------------------

std::unique_ptr<DataBuffer> AesCipher::encryptBuffer(const DataBuffer& input, LogBase&) {
  if (input.getSize() == 0) return emptyBuffer();
  // The buffer methods re-run init in their own direction, so a cipher last used the other way
  // still works here.
  init(mode_, kEncrypt);
  unsigned char chain[16];
  std::memcpy(chain, iv_, 16);
  int result;
  return run(kEncrypt, input, chain, true, false, result);
}

std::unique_ptr<DataBuffer> AesCipher::decryptBuffer(const DataBuffer& input, LogBase& log) {
  if (input.getSize() == 0) {
    log.addInfo("Input data size is 0.");
    return emptyBuffer();
  }
  init(mode_, kDecrypt);
  unsigned char chain[16];
  std::memcpy(chain, iv_, 16);
  int result;
  std::unique_ptr<DataBuffer> out = run(kDecrypt, input, chain, false, true, result);
  if (result == kPaddingRefused) {
    log.addError("Invalid padding");
  } else if (result <= 0) {
    log.addError("Decryption failed");
    log.addDataInt("error_code", result);
  }
  return out;
}

bool AesCipher::decryptInto(const DataBuffer& input, DataBuffer& output, LogBase&) {
  const uint32_t length = input.getSize();
  if (length == 0) return false;
  init(mode_, kDecrypt);
  // Both the wrap check and a failed growth end with an empty output.
  if (length > 0xFFFFFFFFu - 32 || !output.ensureCapacity(length + 32)) {
    output.clear();
    return false;
  }
  // Pointers are taken after the growth: input may be output itself, and
  // the block runs decrypt in place.
  const unsigned char* source = input.getData();
  unsigned char* target = output.getData();
  // The blocks overwrite all but a ragged tail; only that and the spare
  // bytes after it need clearing.
  const uint32_t whole = length / 16 * 16;
  // With length 40, whole is 32 and the 8-byte tail plus 32 spare bytes are zeroed. When
  // decrypting in place, the tail still holds input bytes and is left alone.
  if (source != target) std::memset(target + whole, 0, length - whole + 32);
  output.setSize(length);
  unsigned char chain[16];
  std::memcpy(chain, iv_, 16);
  int result = runBlocks(kDecrypt, source, length / 16, target, chain);
  // A block failure is folded into the same refusal path as bad padding, so the output is wiped
  // and cleared in either case.
  int64_t keep = result > 0 ? cipherUnpaddedLength(target, length) : -1;
  if (keep < 0) {
    secureZero(target, length);
    output.clear();
    return false;
  }
  output.setSize(static_cast<uint32_t>(keep));
  return true;
}

// ---- Streaming --------------------------------------------------------------------------

std::unique_ptr<DataBuffer> AesCipher::encryptFirst(const DataBuffer& input, LogBase&) {
  if (input.getSize() == 0) return emptyBuffer();
  init(mode_, kEncrypt);
  unsigned char chain[16];
  std::memcpy(chain, iv_, 16);
  int result;
  // Not padded and no init of a chain carried back: the caller continues through encryptNext or
  // encryptLast with an IV buffer it manages itself.
  return run(kEncrypt, input, chain, false, false, result);
}

std::unique_ptr<DataBuffer> AesCipher::encryptNext(const DataBuffer& input, DataBuffer& ivBuffer,
                                                   LogBase&) {
  return encryptFollowing(input, ivBuffer, false);
}

std::unique_ptr<DataBuffer> AesCipher::encryptLast(const DataBuffer& input, DataBuffer& ivBuffer,
                                                   LogBase&) {
  return encryptFollowing(input, ivBuffer, true);
}

// Does not call init, so it relies on an earlier encryptFirst or encryptBuffer having prepared the
// encrypt direction; only encryptLast pads.
std::unique_ptr<DataBuffer> AesCipher::encryptFollowing(const DataBuffer& input, DataBuffer& ivBuffer, bool pad) {
  if (input.getSize() == 0) return emptyBuffer();
  growIv(ivBuffer);
  if (ivBuffer.getSize() >= 16) std::memcpy(iv_, ivBuffer.getData(), 16);
  unsigned char chain[16];
  std::memcpy(chain, iv_, 16);
  int result;
  return run(kEncrypt, input, chain, pad, false, result);
}

std::unique_ptr<DataBuffer> AesCipher::decryptFirst(const DataBuffer& input,
                                                    unsigned char chain[16], LogBase&) {
  if (input.getSize() == 0) return emptyBuffer();
  init(mode_, kDecrypt);
  // Seeds the caller's chain from iv_; decryptNext and decryptLast then continue with that same
  // chain without re-running init, and only decryptLast strips the padding.
  std::memcpy(chain, iv_, 16);
  int result;
  return run(kDecrypt, input, chain, false, false, result);
}

std::unique_ptr<DataBuffer> AesCipher::decryptNext(const DataBuffer& input,
                                                   unsigned char chain[16], LogBase&) {
  if (input.getSize() == 0) return emptyBuffer();
  int result;
  return run(kDecrypt, input, chain, false, false, result);
}

std::unique_ptr<DataBuffer> AesCipher::decryptLast(const DataBuffer& input,
                                                   unsigned char chain[16], LogBase&) {
  if (input.getSize() == 0) return emptyBuffer();
  int result;
  return run(kDecrypt, input, chain, false, true, result);
}
