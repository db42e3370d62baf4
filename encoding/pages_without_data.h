// What the converter knows of the code pages it has no table data for.
//
// Most of them are ASCII-based: their bytes 01-7F are the ASCII characters,
// whatever they do above. For those, ASCII converts both ways, so a text
// in such a system's ANSI code page keeps its ASCII part (a path, a command
// line) instead of vanishing; everything else is still dropped and reported.
// The EBCDIC pages and the 7-bit national variants (IA5 German, Swedish,
// Norwegian, the old IRV, T.61, ISO 6937), whose bytes 01-7F are not all
// ASCII, keep no character but NUL.
//
// In the double-byte pages of the Shift-JIS, GBK, UHC, Big5 and Johab
// families the second byte of a character can be an ASCII byte (Shift-JIS
// 83 5C is one katakana, not a lead byte and a backslash). Without data a
// lead byte therefore takes its trail byte with it when it is dropped, so
// that no ASCII character (a path separator, a quote) appears that the
// text did not hold. The EUC pages need no such rule: all their multi-byte
// characters are made of bytes 80-FF.
#pragma once

#include <cstdint>

// The lead and trail bytes of a double-byte code page.
class DoubleByteLayout {
 public:
  struct Range {
    unsigned char first, last;
  };
  bool isLead(unsigned char b) const { return inRanges(lead, b); }
  bool isTrail(unsigned char b) const { return inRanges(trail, b); }

  Range lead[3];  // unused ranges are {0, 0}
  Range trail[3];

 private:
  static bool inRanges(const Range (&ranges)[3], unsigned char b) {
    for (const Range& r : ranges) {
      if (r.first != 0 && b >= r.first && b <= r.last) return true;
    }
    return false;
  }
};

// True for a known code page without table data whose bytes 01-7F are
// ASCII (see above); false for every other number.
bool keepsAsciiWithoutData(int codePage);

// The lead and trail bytes of a double-byte code page whose trail bytes can
// be ASCII; null for every other code page.
const DoubleByteLayout* doubleByteLayout(int codePage);
