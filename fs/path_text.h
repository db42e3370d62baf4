// Small conversions between XString and the standard strings the path code
// edits. XString's readers cache forms, so they work on a copy and leave
// the caller's text as it was.
#pragma once

#include <string>

#include "encoding/x_string.h"

namespace fsys {

inline std::u16string utf16Of(const XString& text) {
  XString copy(text);
  return std::u16string(reinterpret_cast<const char16_t*>(copy.getUtf16()));
}

inline std::string utf8Of(const XString& text) {
  XString copy(text);
  return std::string(copy.getUtf8());
}

inline void setUtf16(XString& out, const std::u16string& text) {
  out.setFromUtf16(reinterpret_cast<const uint16_t*>(text.c_str()));
}

inline void setUtf8(XString& out, const std::string& text) { out.setFromUtf8(text.c_str()); }

inline bool beginsWith(const std::u16string& s, const char16_t* prefix) {
  return s.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

}  // namespace fsys
