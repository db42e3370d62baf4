// The platform layer's own UTF-16/UTF-8 conversions and WinMain's command
// line from the wide one.
#include "platform/wide_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string utf8Of(const std::u16string& s) {
  return platform::utf16ToUtf8(reinterpret_cast<const uint16_t*>(s.data()), s.size());
}

std::u16string utf16Of(const std::string& s) { return platform::utf8ToUtf16(s.data(), s.size()); }

// In the DBFF DBFF DFFF case the first DBFF is followed by another high surrogate and stays alone,
// while the second pairs with DFFF to make U+10FFFF.
TEST(WideText, Utf16ToUtf8AndBack) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"-unzipDir C:\\x", "-unzipDir C:\\x"},
      {u"\u00e9", "\xc3\xa9"},
      {u"\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1", "\xce\x9a\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1"},
      {u"\u65e5\u672c", "\xe6\x97\xa5\xe6\x9c\xac"},
      {u"\uffff", "\xef\xbf\xbf"},
      // A pair is one code point: U+1F600.
      {u"a\U0001F600b", "a\xf0\x9f\x98\x80" "b"},
      {u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
      // Lone surrogates keep their own three-byte form, in any position.
      {std::u16string(1, char16_t(0xD800)), "\xed\xa0\x80"},
      {std::u16string(u"x") + char16_t(0xDC00) + u"y", "x\xed\xb0\x80y"},
      {std::u16string(1, char16_t(0xDBFF)) + char16_t(0xDBFF) + char16_t(0xDFFF), "\xed\xaf\xbf\xf4\x8f\xbf\xbf"},
      {std::u16string(1, char16_t(0xDFFF)) + char16_t(0xD800), "\xed\xbf\xbf\xed\xa0\x80"},
  };
  // Each case is checked both ways, so a lone surrogate's three-byte form must also convert back
  // to the same unit.
  for (const Case& c : cases) {
    EXPECT_EQ(utf8Of(c.utf16), c.utf8);
    EXPECT_EQ(utf16Of(c.utf8), c.utf16) << c.utf8;
  }
  // A null pointer gives an empty text whatever n says.
  EXPECT_EQ(platform::utf16ToUtf8(nullptr, 3), "");
}

// A rejected sequence consumes only its lead byte, so there is one U+FFFD per byte: in F4 90 80 80
// the second byte is above F4's limit of 8F, and each continuation byte after it is rejected
// alone.
TEST(WideText, MalformedUtf8BecomesReplacementCharacters) {
  const char16_t bad = 0xFFFD;
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"\x80", {bad}},
      {"\xc0\x80", {bad, bad}},                  // overlong NUL
      {"\xe0\x80\xaf", {bad, bad, bad}},         // overlong "/"
      {"\xf0\x80\x80\xaf", {bad, bad, bad, bad}},
      {"\xf4\x90\x80\x80", {bad, bad, bad, bad}},  // above U+10FFFF
      {"\xf5\x80", {bad, bad}},
      {"a\xc3", {u'a', bad}},                      // cut short at the end
      {"\xe6\x97" "b", {bad, bad, u'b'}},
      {"\xce\xa9\xff\xce\xa9", {u'\u03a9', bad, u'\u03a9'}},
  };
  // The size, not the bytes, is streamed, since most inputs are not printable.
  for (const Case& c : cases) EXPECT_EQ(utf16Of(c.utf8), c.utf16) << c.utf8.size();
}

// A quoted name ends at its closing quote even with no separator after it, and an unclosed quote
// swallows the whole line.
TEST(WideText, ArgumentsAfterTheProgramName) {
  struct Case {
    std::u16string line;
    std::string expected;
  } cases[] = {
      {u"", ""},
      {u"stub.exe", ""},
      {u"stub.exe -cleanup", "-cleanup"},
      {u"\"C:\\My Files\\stub.exe\" \t -unzipDir \"D:\\a b\"", "-unzipDir \"D:\\a b\""},
      {u"\"C:\\x y\\stub.exe\"-debug", "-debug"},
      {u"\"unterminated name -pwd x", ""},
      {u"stub.exe\t-unzipDir \u0391\u03b8\u03ae\u03bd\u03b1", "-unzipDir \xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1"},
      // Separators after the name go, those at the end of the rest stay.
      {u"stub.exe  -ap x  ", "-ap x  "},
  };
  for (const Case& c : cases) {
    // c_str supplies the terminating zero unit the scan stops at.
    EXPECT_EQ(platform::argumentsAfterProgramName(reinterpret_cast<const uint16_t*>(c.line.c_str())), c.expected);
  }
  EXPECT_EQ(platform::argumentsAfterProgramName(nullptr), "");
}

}  // namespace
