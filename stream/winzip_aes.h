// WinZipAes: the data of ZIP entries in the WinZip AES format (AE-1 and
// AE-2 entry data; the two differ only in the entry's CRC field, which is
// the ZIP layer's business).
//
// Entry data: salt | password verifier (2 bytes) | ciphertext (as long as
// the plaintext) | authentication code (10 bytes).
//
//   mode  AES key  salt  derived bytes  overhead
//    1    16       8     34             20
//    2    24       12    50             24
//    3    32       16    66             28
//
// PBKDF2-HMAC-SHA1 (1,000 iterations) over the password bytes and the salt
// gives the AES key, the HMAC-SHA1 key (same length) and the verifier, in
// that order. The data is encrypted with AES in counter mode, the counter a
// little-endian integer whose first block is 1; the authentication code is
// the first 10 bytes of the HMAC-SHA1 of the ciphertext. The modes 128, 192
// and 256 are accepted as 1, 2 and 3.
//
// Operations report failure by their result and explain it in the log;
// badPassword (the verifier did not match) and badAuth (the authentication
// code did not match, or the entry ends before it) tell the two kinds of
// refusal apart. Every write into an output is checked: an output that
// refuses bytes fails the operation with "Failed to write data to output.".
#pragma once

#include <cstdint>

#include "core/data_buffer.h"
#include "core/string_buffer.h"
#include "crypto/aes_cipher.h"
#include "crypto/hmac_sha1.h"
#include "log/log_base.h"

class DataSource;
class Output;
class ProgressMonitor;

// Per-operation state: AES in counter mode plus the HMAC-SHA1. Set up by
// wzCryptInit; one context serves one entry, in one direction. The
// destructor clears the key schedule, the stream state and the HMAC.
struct WzAesContext {
  WzAesContext();
  ~WzAesContext();
  WzAesContext(const WzAesContext&) = delete;
  WzAesContext& operator=(const WzAesContext&) = delete;

  AesCipher aes;
  unsigned char counter[16];
  unsigned char keystream[16];
  int position;  // 16 at the start: the next byte needs a new keystream block
  HmacSha1 hmac;
};

class WinZipAes {
 public:
  // Plaintext is encrypted and decrypted in pieces of this size.
  static constexpr uint32_t kPieceSize = 8096;
  static constexpr uint32_t kMacSize = 10;
  static constexpr uint32_t kVerifierSize = 2;
  static constexpr uint32_t kMaxPasswordLength = 128;
  static constexpr uint32_t kIterations = 1000;

  // 1, 2 or 3 for the modes 1..3 and 128, 192, 256; 0 for anything else.
  static int normalizeMode(int mode);
  // 8, 12 or 16; 0 for a bad mode.
  static uint32_t saltLength(int mode);

  // mode 1,2,3 (128/192/256 accepted as the same). password: bytes as they
  // are. Derives the keys from password and the mode's salt length of
  // bytes at salt, sets up context and returns the 2-byte verifier. False
  // with "Password too long" (more than 128 bytes) or "Bad mode". Verbose:
  // a "wzCryptInit" context with the derived bytes in clear (debugging
  // only).
  static bool wzCryptInit(int mode, const unsigned char* password, uint32_t passwordLength,
                          const unsigned char* salt, unsigned char verifier[2], WzAesContext& context,
                          LogBase& log, bool verbose);
  // In place: encrypt, then authenticate the ciphertext.
  static void wzEncrypt(unsigned char* data, uint32_t n, WzAesContext& context);
  // In place: authenticate the ciphertext, then decrypt.
  static void wzDecrypt(unsigned char* data, uint32_t n, WzAesContext& context);
  // The first 10 bytes of the HMAC-SHA1; returns 10.
  static int wzFinish(WzAesContext& context, unsigned char mac10[10]);
  static int wzOverhead(int mode);  // 20, 24, 28 (0 for a bad mode)

  // Decrypted bytes replace outBuffer's content. length 0 empties it and
  // succeeds. On an authentication failure the decrypted bytes stay in
  // outBuffer; they are unauthenticated and must not be trusted.
  static bool decryptMemory(const unsigned char* entryData, uint32_t length, const StringBuffer& password,
                            int mode, DataBuffer& outBuffer, LogBase& log, bool verbose,
                            bool& badPassword, bool& badAuth);
  // The entry data from the source's current position to its end; the
  // plaintext is written to output as it is decrypted, so output has seen
  // unauthenticated bytes by the time an authentication failure is known.
  static bool decryptSource(DataSource* source, const StringBuffer& password, int mode, Output* output,
                            LogBase& log, bool verbose, bool& badPassword, bool& badAuth);
  // Writes the whole entry data (salt, verifier, ciphertext, code) to
  // output. progressMonitor, when given, counts the plaintext bytes; its
  // abort request stops the encryption (failure).
  static bool encryptMemory(const unsigned char* data, uint32_t length, const StringBuffer& password,
                            int mode, Output* output, ProgressMonitor* progressMonitor, LogBase& log,
                            bool verbose);
  // The plaintext from the source's current position to its end; bytesIn:
  // the plaintext bytes read.
  static bool encryptSource(DataSource* source, const StringBuffer& password, int mode, Output* output,
                            LogBase& log, bool verbose, uint64_t& bytesIn);
  // path: UTF-8. The progress monitor, when given, is attached to the file
  // source for the run.
  static bool encryptFile(const char* path, const StringBuffer& password, int mode, Output* output,
                          ProgressMonitor* progressMonitor, LogBase& log, bool verbose, uint64_t& bytesIn);
};
