// An ASCII text in both forms a platform::SysText carries, for the tests
// of platform_app.h.
#pragma once

#include <string>

#include "platform/platform_app.h"

struct TestSysText {
  explicit TestSysText(const std::string& s) : utf8(s), utf16(s.begin(), s.end()) {}
  platform::SysText sys() const { return {utf8.c_str(), reinterpret_cast<const uint16_t*>(utf16.c_str())}; }
  std::string utf8;
  std::u16string utf16;
};
