// What the terminal host writes to a terminal (the host itself is driven
// end to end through a pseudo-terminal by terminal_host_test.py).
#include "app/terminal_host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each case is checked twice, as one line and with keepLineBreaks; escape sequences must come out
// as visible caret text, each byte of malformed UTF-8 becomes its own "?" (three for a surrogate
// half, four beyond U+10FFFF), and a lone CR stays "^M" even when line breaks are kept.
TEST(TerminalText, NothingCanDriveTheTerminal) {
  const struct {
    const char* what;
    std::string in;
    // An empty expectation stands for the input itself; see the loop below.
    std::string out;            // one line
    std::string outWithBreaks;  // keepLineBreaks
  } cases[] = {
      {"text of every script", "Setup \xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 ?^", "", ""},
      {"window title and bell", "\x1B]0;owned\x07", "^[]0;owned^G", "^[]0;owned^G"},
      {"cursor up, clear screen", "a\x1B[1A\x1B[2Jb", "a^[[1A^[[2Jb", "a^[[1A^[[2Jb"},
      {"line breaks", "one\r\ntwo\nthree\rfour", "one^M^Jtwo^Jthree^Mfour", "one\ntwo\nthree^Mfour"},
      {"tab, NUL and DEL", std::string("a\tb\0c\x7F", 6), "a^Ib^@c^?", "a^Ib^@c^?"},
      {"C1 control as UTF-8 (CSI)", "\xC2\x9B" "2J \xC2\x85", "?2J ?", "?2J ?"},
      {"C1 control as a lone byte", "\x9B" "2J", "?2J", "?2J"},
      {"bidirectional override and line separator", "a\xE2\x80\xAE" "b\xE2\x80\xA8" "c\xE2\x81\xA6",
       "a?b?c?", "a?b?c?"},
      {"overlong slash", "\xC0\xAF", "??", "??"},
      {"surrogate half", "\xED\xA0\x80", "???", "???"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "????", "????"},
      {"cut short at the end", "ok\xE6\x97", "ok??", "ok??"},
  };
  for (const auto& c : cases) {
    // An empty expectation means the text must pass through untouched, so no case here can expect
    // an empty result.
    const std::string expected = c.out.empty() ? c.in : c.out;
    const std::string expectedWithBreaks = c.outWithBreaks.empty() ? c.in : c.outWithBreaks;
    EXPECT_EQ(terminalSafeText(c.in), expected) << c.what;
    EXPECT_EQ(terminalSafeText(c.in, true), expectedWithBreaks) << c.what;
  }
}

// With elapsedMs 0 no rate is shown; 3 << 20 bytes in 1500 ms gives 2.0 MiB/s, 1023 B/s stays
// below the KiB step, and 5 << 30 bytes shows two decimals as 5.00 GiB.
TEST(TerminalText, ProgressLine) {
  EXPECT_EQ(progressLineText(0, 0, 0, 0), "  0 %  0 B");
  EXPECT_EQ(progressLineText(37, 1536, 3u << 20, 1500), " 37 %  1.5 KiB  2.0 MiB/s");
  EXPECT_EQ(progressLineText(100, 5ull << 30, 1023, 1000), "100 %  5.00 GiB  1023 B/s");
}

}  // namespace
