// The rules an entry name must pass before anything is created for it.
//
// A name comes from the payload, so it is hostile until checked, and it is
// checked as the bytes the reader turns into the path it hands to the
// system: well-formed UTF-8 converts to UTF-16 without loss, so a name that
// passes here reaches the system with the same characters. The reader
// checks the full path once more just before it creates anything
// (fsys::isInsideDirectory), so that a later change to a conversion cannot
// silently reopen a way out of the extraction directory.
//
// The packer applies the same rules, with those of the system it packs for,
// so that it never writes a name a stub would refuse.
#pragma once

#include <cstddef>

namespace payload {

enum class NameRules {
  kPosix,    // the POSIX stand-in: names are created as they are
  kWindows,  // Windows trims trailing dots and knows device names
};

// The rules of the system this program runs on.
NameRules hostNameRules();

// True when bytes[0..n) is a safe relative name:
//   - well-formed UTF-8: no stray or missing continuation bytes, no overlong
//     forms, no encoded surrogates, nothing above 10FFFF, no byte-order
//     mark (U+FEFF) anywhere;
//   - split at "\" and "/" (doubled and trailing separators are harmless),
//     it does not start with a separator (an absolute name); no component
//     is ".." or any other run of dots and spaces except a lone "."; no
//     component starts or ends with a space; no byte is below 0x20, 0x7F or
//     ":" (drives, streams);
//   - kWindows: no component but a lone "." ends with a dot, and none is a
//     device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9,
//     LPT0-LPT9, also with the superscript digits 1-3, in any case, alone or
//     before an extension).
bool isSafeEntryName(const char* bytes, size_t n, NameRules rules);

}  // namespace payload
