/*
 * Decides whether an entry name from a payload may be used as a relative path. The byte checks run
 * first: a name is refused when it is null or empty, when it starts with a separator, when it
 * holds a control byte, DEL or ':', or when it is not well-formed UTF-8. The name is then split at
 * both separators, and each component is checked on its own. The Windows rules add trailing dots
 * and device names to what a component may not be. hostNameRules picks the rules from the platform
 * layer.
 */
#include "payload/entry_name.h"

#include <cstdint>
#include <string>

#include "platform/platform_fs.h"

namespace payload {

namespace {

// Well-formed UTF-8 (RFC 3629) without U+FEFF.
bool isWellFormedUtf8(const unsigned char* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t more;
    uint32_t code;
    uint32_t least;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1, code = c & 0x1F, least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2, code = c & 0x0F, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3, code = c & 0x07, least = 0x10000;
    } else {
      return false;  // a stray continuation byte, C0, C1, F5-FF
    }
    // n - i counts the lead byte too, so fewer than more + 1 bytes left means a cut-off sequence:
    // "\xF0\x9F\x98" gives 3 <= 3. This also keeps the loop from reading past n.
    if (n - i <= more) return false;
    for (size_t k = 1; k <= more; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      code = code << 6 | (p[i + k] & 0x3F);
    }
    // least refuses overlong forms: "\xE0\x80\xAE" decodes to 0x2E, which is below 0x800.
    // "\xF4\x90\x80\x80" decodes to 0x110000, which is above the limit.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFEFF) {
      return false;
    }
    i += more + 1;
  }
  return true;
}

bool isSeparator(unsigned char c) { return c == '\\' || c == '/'; }

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// A component that Windows takes for a device in any folder: the part
// before the first dot, without trailing spaces, is a device name.
bool isDeviceName(const std::string& component) {
  // With no dot, find gives npos and the whole component is kept. "AUX .txt" becomes "AUX " and
  // then "AUX".
  std::string base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = asciiUpper(c);
  static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* name : kNames) {
    if (base == name) return true;
  }
  if (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0) return false;
  const std::string digit = base.substr(3);
  // "COM10" leaves "10", which is two bytes and not a superscript digit, so it is allowed.
  if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
  // The superscript digits one to three (U+00B9, U+00B2, U+00B3) count too.
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

bool isSafeComponent(const std::string& c, NameRules rules) {
  // Empty components come from doubled or trailing separators: "a\\" splits into "a" and "".
  if (c.empty() || c == ".") return true;  // a doubled separator; the folder itself
  if (c.find_first_not_of(". ") == std::string::npos) return false;  // "..", "...", ". ."
  if (c.front() == ' ' || c.back() == ' ') return false;
  if (rules == NameRules::kWindows) {
    if (c.back() == '.') return false;
    if (isDeviceName(c)) return false;
  }
  return true;
}

}  // namespace

NameRules hostNameRules() { return platform::windowsFileNames() ? NameRules::kWindows : NameRules::kPosix; }

bool isSafeEntryName(const char* bytes, size_t n, NameRules rules) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  if (p == nullptr || n == 0 || isSeparator(p[0])) return false;
  for (size_t i = 0; i < n; ++i) {
    // Refusing ':' anywhere covers drives ("C:x") and streams ("a:stream"); an embedded NUL falls
    // under 0x20.
    if (p[i] < 0x20 || p[i] == 0x7F || p[i] == ':') return false;
  }
  if (!isWellFormedUtf8(p, n)) return false;
  size_t start = 0;
  // Running to i == n checks the last component, which has no separator after it.
  for (size_t i = 0; i <= n; ++i) {
    if (i < n && !isSeparator(p[i])) continue;
    if (!isSafeComponent(std::string(bytes + start, i - start), rules)) return false;
    start = i + 1;
  }
  return true;
}

}  // namespace payload
