// What the library's cipher objects share: the result codes of their block
// operations, the padding of whole buffers, and the rule that turns a
// password text into key bytes.
#pragma once

#include <cstdint>

class DataBuffer;

// Result codes of the block operations. A positive result is the number of
// bits processed: 128 times the number of whole 16-byte blocks.
enum CipherResult : int {
  kCipherNothingToDo = 0,     // null input or a length that is not positive
  kCipherBadMode = -1,        // the current mode is not supported by the operation
  kCipherNotReady = -5,       // no successful initialisation
  kCipherWrongDirection = -6  // initialised for the other direction
};

// Padding scheme 0 (the PKCS#7 rule): cipherPad appends p = 16 - size % 16
// bytes of value p, a whole block of sixteen 16s when the size is already a
// multiple of 16. cipherUnpad removes as many trailing bytes as the last
// byte says.
//
// cipherUnpad refuses (false, buffer unchanged) a count of 0, a count above
// 16 and a count above the buffer's length, and an empty buffer: none of
// these can come out of cipherPad, so such a plaintext was not encrypted
// with this key (or was damaged), and trusting the count would hand the
// caller a silently truncated or emptied item. The pad bytes themselves are
// not compared, as before; a caller that needs integrity checks it itself.
//
// Other schemes: false, buffer unchanged. cipherPad is false also when the
// buffer cannot grow.
bool cipherPad(DataBuffer& buffer, int scheme);
bool cipherUnpad(DataBuffer& buffer, int scheme);

// The same check on a plaintext in memory: the number of bytes left after
// removing the padding, or -1 when the padding is refused as above.
int64_t cipherUnpaddedLength(const unsigned char* plain, uint32_t n);

// The 32-byte key of a password text: the MD5 digest of the text's bytes
// (up to the terminating zero byte, no character-set conversion) followed
// by the MD5 digest of their base64 text (standard alphabet, "=" padding,
// no line breaks). A null or empty text gives the MD5 of the empty string
// twice.
void passwordKey(const char* text, unsigned char key[32]);
