// The stand-in's window services: its string table and the hidden window
// token.
#include <gtest/gtest.h>

#include "platform/platform_ui.h"

namespace {

// char16_t and uint16_t have the same size, so the UTF-16 text is passed by cast.
platform::SysText sys(const char* utf8, const char16_t* utf16) {
  return platform::SysText{utf8, reinterpret_cast<const uint16_t*>(utf16)};
}

TEST(WindowServicesPosix, StringTableLimitsInUtf16Units) {
  // Entry 200 is 'a', é, U+1F600 and 'z', taking 1, 1, 2 and 1 UTF-16 units, so a limit of 3 stops
  // after é and 4 stops before z.
  static const platform::StringResource table[] = {
      {103, "OMBREL"}, {109, "SELFEXTRACT"}, {200, "a\xC3\xA9\xF0\x9F\x98\x80z"}};
  platform::registerStringTable(table, 3);
  struct Case {
    unsigned id;
    size_t maxChars;
    bool found;
    const char* text;
  } cases[] = {
      {103, 100, true, "OMBREL"},
      {109, 4, true, "SELF"},
      {200, 100, true, "a\xC3\xA9\xF0\x9F\x98\x80z"},
      {200, 3, true, "a\xC3\xA9"},  // the surrogate pair would make 4 units
      {200, 4, true, "a\xC3\xA9\xF0\x9F\x98\x80"},
      {104, 100, false, ""},
  };
  for (const Case& c : cases) {
    // Seeded so each call is seen to clear its output, found or not.
    std::string text = "left over";
    EXPECT_EQ(platform::loadString(c.id, c.maxChars, text), c.found) << c.id;
    EXPECT_EQ(text, c.text) << c.id << " " << c.maxChars;
  }
  // The table is global state; emptied so later tests start without one.
  platform::registerStringTable(nullptr, 0);
}

TEST(WindowServicesPosix, HiddenWindowNeedsItsClass) {
  EXPECT_FALSE(platform::registerHiddenWindowClass(sys("", u"")));
  // After the empty name the class counts as unregistered, so no window is made.
  EXPECT_EQ(platform::createHiddenWindow(sys("", u""), sys("T", u"T")), 0u);
  ASSERT_TRUE(platform::registerHiddenWindowClass(sys("SELFEXTRACT", u"SELFEXTRACT")));
  const platform::WindowHandle window = platform::createHiddenWindow(sys("SELFEXTRACT", u"SELFEXTRACT"), sys("T", u"T"));
  EXPECT_NE(window, 0u);
  platform::sendCommand(window, 105);
  platform::postQuitMessage(0);
  platform::runMessageLoop();  // returns: nothing can arrive
}

}  // namespace
