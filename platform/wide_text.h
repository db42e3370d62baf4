// UTF-16 and UTF-8 for the platform layer's own use: the Win32 command
// line and environment come as UTF-16 and go up as UTF-8, names go down
// the other way. The library's converters (encoding/) sit above this
// layer, so the two directions are written out here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// n UTF-16 units as UTF-8. A surrogate pair becomes one four-byte
// sequence; a lone surrogate becomes its own three-byte form, so that no
// unit is lost and the text converts back to the same units.
std::string utf16ToUtf8(const uint16_t* units, size_t n);

// UTF-8 as UTF-16 units (no terminator). A byte that does not begin a
// well-formed sequence (overlong forms and code points above U+10FFFF
// included) becomes U+FFFD; the three-byte forms of surrogates come back
// as those units, the inverse of utf16ToUtf8.
std::u16string utf8ToUtf16(const char* text, size_t n);

// What WinMain is handed, from the whole command line as the system keeps
// it (UTF-16, NUL-terminated): past the program's name (up to the closing
// double quote when it starts with one, else up to the first space or tab)
// and the spaces and tabs after it; as UTF-8. Null gives an empty text.
std::string argumentsAfterProgramName(const uint16_t* commandLine);

}  // namespace platform
