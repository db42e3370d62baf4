// The fixed tables of the DEFLATE format (RFC 1951, 3.2.5 and 3.2.6) as the
// encoder uses them: length and distance codes with their extra bits, and
// the fixed Huffman codes, bit-reversed so that they can be sent least
// significant bit first. Built by the compiler; nothing to initialise.
#pragma once

#include <cstdint>

namespace zee {

constexpr int kLengthCodes = 29;    // length symbols 257..285
constexpr int kLiterals = 256;
constexpr int kEndOfBlock = 256;
constexpr int kLitLenCodes = kLiterals + 1 + kLengthCodes;  // 286
constexpr int kFixedLitLenCodes = 288;  // the fixed code also covers 286, 287
constexpr int kDistCodes = 30;
constexpr int kBitLengthCodes = 19;
constexpr int kMaxCodeBits = 15;
constexpr int kMaxBitLengthBits = 7;

// A Huffman code ready to send: the bits reversed, and their count.
struct Code {
  uint16_t bits;
  uint16_t length;
};

constexpr uint16_t reverseBits(uint32_t code, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; ++i) {
    r = (r << 1) | (code & 1);
    code >>= 1;
  }
  return static_cast<uint16_t>(r);
}

struct Tables {
  uint8_t extraLengthBits[kLengthCodes];
  uint16_t baseLength[kLengthCodes];  // match length - 3 of each code's first length
  uint8_t extraDistBits[kDistCodes];
  uint16_t baseDist[kDistCodes];  // distance - 1 of each code's first distance
  uint8_t lengthCode[256];        // match length - 3 -> length code 0..28
  // distance - 1 -> distance code: below 256 directly, above through the
  // upper half indexed by (distance - 1) >> 7.
  uint8_t distCode[512];
  Code fixedLitLen[kFixedLitLenCodes];
  Code fixedDist[kDistCodes];

  constexpr Tables()
      : extraLengthBits{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0},
        baseLength{},
        extraDistBits{0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13},
        baseDist{},
        lengthCode{},
        distCode{},
        fixedLitLen{},
        fixedDist{} {
    int length = 0;
    for (int code = 0; code < kLengthCodes - 1; ++code) {
      baseLength[code] = static_cast<uint16_t>(length);
      for (int n = 0; n < (1 << extraLengthBits[code]); ++n) lengthCode[length++] = static_cast<uint8_t>(code);
    }
    // Length 258 has a code of its own (285) although 284 could reach it
    // with its extra bits; it overwrites the last entry.
    baseLength[kLengthCodes - 1] = 255;
    lengthCode[255] = kLengthCodes - 1;

    int dist = 0;
    for (int code = 0; code < 16; ++code) {
      baseDist[code] = static_cast<uint16_t>(dist);
      for (int n = 0; n < (1 << extraDistBits[code]); ++n) distCode[dist++] = static_cast<uint8_t>(code);
    }
    dist >>= 7;  // from here on in units of 128
    for (int code = 16; code < kDistCodes; ++code) {
      baseDist[code] = static_cast<uint16_t>(dist << 7);
      for (int n = 0; n < (1 << (extraDistBits[code] - 7)); ++n) {
        distCode[256 + dist++] = static_cast<uint8_t>(code);
      }
    }

    // RFC 1951 3.2.6: 0-143 eight bits from 00110000, 144-255 nine bits
    // from 110010000, 256-279 seven bits from 0, 280-287 eight bits from
    // 11000000.
    for (int n = 0; n < kFixedLitLenCodes; ++n) {
      uint32_t code = 0;
      int length = 0;
      if (n < 144) {
        code = 0x30 + n;
        length = 8;
      } else if (n < 256) {
        code = 0x190 + (n - 144);
        length = 9;
      } else if (n < 280) {
        code = n - 256;
        length = 7;
      } else {
        code = 0xC0 + (n - 280);
        length = 8;
      }
      fixedLitLen[n] = Code{reverseBits(code, length), static_cast<uint16_t>(length)};
    }
    for (int n = 0; n < kDistCodes; ++n) fixedDist[n] = Code{reverseBits(n, 5), 5};
  }
};

inline constexpr Tables kTables{};

// The distance code of distance - 1.
inline int distanceCode(uint32_t distMinusOne) {
  return distMinusOne < 256 ? kTables.distCode[distMinusOne] : kTables.distCode[256 + (distMinusOne >> 7)];
}

// The order in which the code lengths of the code-length code are sent.
inline constexpr uint8_t kBitLengthOrder[kBitLengthCodes] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                             11, 4,  12, 3, 13, 2, 14, 1, 15};
// Extra bits of the code-length symbols 16, 17, 18 (repeats).
inline constexpr uint8_t kExtraBitLengthBits[kBitLengthCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                 0, 0, 0, 0, 0, 0, 2, 3, 7};

}  // namespace zee
