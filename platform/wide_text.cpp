/*
 * Converts between UTF-16 units and UTF-8 bytes, and finds the arguments in a wide command line;
 * the functions share no state. utf16ToUtf8 joins a high surrogate with a low one right after it
 * into one code point and hands every other unit, lone surrogates included, to appendUtf8 by
 * itself. utf8ToUtf16 checks each sequence by its lead byte and the range its second byte must
 * fall in, turns each rejected byte into U+FFFD, and splits code points above U+FFFF into a pair.
 * argumentsAfterProgramName skips the name and the blanks after it, then converts the rest with
 * utf16ToUtf8.
 */
#include "platform/wide_text.h"

namespace platform {

namespace {

bool isHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+00E9: 0xE9 >> 6 is 3 and 0xE9 & 0x3F is 0x29, giving C3 A9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::string utf16ToUtf8(const uint16_t* units, size_t n) {
  std::string out;
  if (units == nullptr) return out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t u = units[i];
    if (isHighSurrogate(u) && i + 1 < n && isLowSurrogate(units[i + 1])) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
      ++i;
    }
    appendUtf8(out, u);
  }
  return out;
}

std::u16string utf8ToUtf16(const char* text, size_t n) {
  std::u16string out;
  if (text == nullptr) return out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    uint32_t cp = 0xFFFD;  // a byte that begins no sequence
    size_t length = 1;
    // The second byte's range is what rules out overlong forms and code
    // points above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    size_t need = 0;
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
      if (b == 0xE0) low = 0xA0;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    }
    if (need != 0) {
      // All need bytes must lie before n; on failure only the lead byte is consumed, so each byte
      // after it is looked at again, becoming U+FFFD or starting a sequence of its own.
      bool ok = i + need < n && p[i + 1] >= low && p[i + 1] <= high;
      for (size_t k = 2; ok && k <= need; ++k) ok = isContinuation(p[i + k]);
      if (ok) {
        for (size_t k = 1; k <= need; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
        length = need + 1;
      } else {
        cp = 0xFFFD;
      }
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      // 0x1F600 less 0x10000 is 0xF600, which splits into D83D and DE00.
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += length;
  }
  return out;
}

std::string argumentsAfterProgramName(const uint16_t* commandLine) {
  if (commandLine == nullptr) return std::string();
  const uint16_t* p = commandLine;
  if (*p == '"') {
    ++p;
    while (*p != 0 && *p != '"') ++p;
    // A name with no closing quote takes the whole line and leaves nothing.
    if (*p == '"') ++p;
  } else {
    while (*p != 0 && *p != ' ' && *p != '\t') ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  size_t n = 0;
  while (p[n] != 0) ++n;
  return utf16ToUtf8(p, n);
}

}  // namespace platform
