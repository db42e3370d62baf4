#include "encoding/x_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "encoding/code_page_cache.h"
#include "platform/platform.h"

namespace {

std::vector<uint16_t> units(const uint16_t* p) {
  std::vector<uint16_t> r;
  while (*p != 0) r.push_back(*p++);
  return r;
}

// Runs a test with the given ANSI code page and restores the system's.
class ForcedAnsi {
 public:
  explicit ForcedAnsi(uint32_t codePage) { platform::testing::overrideAnsiCodePage(codePage); }
  ~ForcedAnsi() { platform::testing::overrideAnsiCodePage(0); }
};

const uint16_t kCafe[] = {'c', 'a', 'f', 0xE9, 0};           // café
const uint16_t kLossy[] = {'a', 0x0416, 'b', 0};             // aЖb: Ж is not in 1252
const uint16_t kSmiley[] = {'x', 0xD83D, 0xDE00, 0};         // x😀

TEST(XString, NewAndClearedAreEmptyInEveryForm) {
  XString x;
  EXPECT_STREQ(x.getAnsi(), "");
  EXPECT_STREQ(x.getUtf8(), "");
  EXPECT_EQ(x.getUtf16()[0], 0);
  EXPECT_EQ(x.getLength(), 0);
  EXPECT_EQ(x.ansiStatus(), XString::kAnsiUnknown);
  x.setFromUtf8("text");
  x.clear();
  EXPECT_STREQ(x.getAnsi(), "");
  EXPECT_EQ(x.getUtf16()[0], 0);
  EXPECT_EQ(x.ansiStatus(), XString::kAnsiUnknown);
}

TEST(XString, Utf8ByteOrderMarks) {
  XString x;
  x.setFromUtf8("\xEF\xBB\xBF");
  EXPECT_STREQ(x.getUtf8(), "");
  EXPECT_EQ(x.getLength(), 0);
  x.setFromUtf8("\xEF\xBB\xBF" "abc");
  EXPECT_STREQ(x.getUtf8(), "abc");
  x.setFromUtf8N("\xEF\xBB\xBF" "abc", 3);
  EXPECT_STREQ(x.getUtf8(), "");
  x.setFromUtf8N("\xEF\xBB", 2);  // too short to be a mark: kept as bytes
  EXPECT_EQ(x.getUtf8Sb().getSize(), 2);
  x.setFromUtf8("ab");
  x.appendUtf8("\xEF\xBB\xBF" "cd");
  EXPECT_STREQ(x.getUtf8(), "abcd");
  x.appendUtf8N("\xEF\xBB\xBF", 3);
  EXPECT_STREQ(x.getUtf8(), "abcd");
  EXPECT_TRUE(x.beginsWithUtf8("\xEF\xBB\xBF" "ab"));
  EXPECT_TRUE(x.endsWithUtf8("\xEF\xBB\xBF" "cd"));
  EXPECT_TRUE(x.containsUtf8("\xEF\xBB\xBF" "bc"));
  EXPECT_FALSE(x.containsUtf8("ca"));
}

TEST(XString, FormsConvertOnDemand) {
  ForcedAnsi ansi(1252);
  XString x;
  x.setFromUtf16(kCafe);
  EXPECT_STREQ(x.getUtf8(), "caf\xC3\xA9");
  EXPECT_STREQ(x.getAnsi(), "caf\xE9");
  EXPECT_EQ(x.ansiStatus(), XString::kAnsiExact);
  EXPECT_EQ(units(x.getUtf16()), units(kCafe));

  XString fromAnsi;
  fromAnsi.setFromAnsi("caf\xE9 \x80");
  EXPECT_STREQ(fromAnsi.getUtf8(), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(units(fromAnsi.getUtf16()), (std::vector<uint16_t>{'c', 'a', 'f', 0xE9, ' ', 0x20AC}));

  XString fromUtf8;
  fromUtf8.setFromUtf8("caf\xC3\xA9");
  EXPECT_EQ(units(fromUtf8.getUtf16()), units(kCafe));
  EXPECT_STREQ(fromUtf8.getAnsi(), "caf\xE9");
}

TEST(XString, AnsiExactness) {
  ForcedAnsi ansi(1252);
  // From ANSI it is exact without converting anything.
  codePageCacheTesting::reset();
  XString a;
  a.setFromAnsi("caf\xE9");
  EXPECT_TRUE(a.isAnsiExact());
  EXPECT_EQ(codePageCacheTesting::totalBuilds(), 0);

  XString good;
  good.setFromUtf8("caf\xC3\xA9");
  EXPECT_TRUE(good.isAnsiExact());
  EXPECT_EQ(good.getLength(), 4);  // the exact ANSI form is now current: bytes

  XString x;
  x.setFromUtf16(kLossy);
  EXPECT_FALSE(x.isAnsiExact());
  EXPECT_EQ(x.ansiStatus(), XString::kAnsiLossy);
  EXPECT_EQ(x.getLength(), 3);  // the lossy ANSI form was dropped
  EXPECT_STREQ(x.getAnsi(), "ab");  // still rendered, as well as it goes
  EXPECT_EQ(x.ansiStatus(), XString::kAnsiLossy);
  EXPECT_EQ(x.getLength(), 2);  // now ANSI is current
  EXPECT_TRUE(x.equalsAnsi("ab"));
  EXPECT_EQ(x.getLength(), 3);  // equalsAnsi dropped the lossy form again
  EXPECT_FALSE(x.isAnsiExact());
  EXPECT_STREQ(x.getUtf8(), "a\xD0\x96" "b");

  XString lossyUtf8;
  lossyUtf8.setFromUtf8("\xD0\x96");
  EXPECT_FALSE(lossyUtf8.isAnsiExact());
  XString empty;
  EXPECT_TRUE(empty.equalsAnsi(nullptr));
  EXPECT_TRUE(empty.equalsAnsi(""));
}

TEST(XString, SystemAnsiCodePage) {
  // The real code page of the system: UTF-8 on the POSIX stand-in, the
  // system's (1252 on a default Wine) on Windows.
  uint32_t acp = platform::ansiCodePage();
  XString x;
  x.setFromUtf16(kCafe);
  if (acp == 65001) {
    EXPECT_STREQ(x.getAnsi(), "caf\xC3\xA9");
    XString y;
    y.setFromUtf16(kLossy);
    EXPECT_TRUE(y.isAnsiExact());  // UTF-8 renders everything
  } else if (acp == 1252) {
    EXPECT_STREQ(x.getAnsi(), "caf\xE9");
    XString y;
    y.setFromAnsi("\x80" "10");
    EXPECT_EQ(units(y.getUtf16()), (std::vector<uint16_t>{0x20AC, '1', '0'}));
    XString z;
    z.setFromUtf16(kLossy);
    EXPECT_FALSE(z.isAnsiExact());
    EXPECT_STREQ(z.getAnsi(), "ab");
  } else {
    GTEST_SKIP() << "ANSI code page " << acp << " has no expectations here";
  }
}

TEST(XString, LengthCountsUnitsOrAnsiBytes) {
  ForcedAnsi ansi(1252);
  XString x;
  // A character outside the BMP is two UTF-16 units: it counts 2.
  x.setFromUtf8("x\xF0\x9F\x98\x80");
  EXPECT_EQ(x.getLength(), 3);
  EXPECT_EQ(units(x.getUtf16()), units(kSmiley));
  XString y;
  y.setFromUtf16(kSmiley);
  EXPECT_STREQ(y.getUtf8(), "x\xF0\x9F\x98\x80");
  EXPECT_EQ(y.getLength(), 3);
  // The pair written as two three-byte surrogates reads the same.
  XString z;
  z.setFromUtf8("x\xED\xA0\xBD\xED\xB8\x80");
  EXPECT_EQ(z.getLength(), 3);
  EXPECT_EQ(units(z.getUtf16()), units(kSmiley));
  XString a;
  a.setFromAnsi("caf\xE9");
  EXPECT_EQ(a.getLength(), 4);
  XString u;
  u.setFromUtf8("caf\xC3\xA9");
  EXPECT_EQ(u.getLength(), 4);
  EXPECT_EQ(u.getUtf8Sb().getSize(), 5);
}

TEST(XString, CharactersBeyondTheBmp) {
  // "a😀.txt" and "a𠀀.txt" (CJK Extension B) are names of their own: no form
  // drops the character, and ANSI, which cannot hold it, is not exact.
  const uint16_t kEmojiName[] = {'a', 0xD83D, 0xDE00, '.', 't', 'x', 't', 0};
  const uint16_t kCjkName[] = {'a', 0xD840, 0xDC00, '.', 't', 'x', 't', 0};
  const struct {
    const char* utf8;
    const uint16_t* utf16;
  } names[] = {{"a\xF0\x9F\x98\x80.txt", kEmojiName}, {"a\xF0\xA0\x80\x80.txt", kCjkName}};
  for (uint32_t codePage : {1252u, 932u}) {
    ForcedAnsi ansi(codePage);
    for (const auto& name : names) {
      SCOPED_TRACE(std::to_string(codePage) + ": " + name.utf8);
      XString fromUtf8;
      fromUtf8.setFromUtf8(name.utf8);
      EXPECT_EQ(fromUtf8.getLength(), 7);
      EXPECT_EQ(units(fromUtf8.getUtf16()), units(name.utf16));
      EXPECT_EQ(fromUtf8.indexOfUtf8(".txt"), 3);
      EXPECT_FALSE(fromUtf8.isAnsiExact());
      EXPECT_STREQ(fromUtf8.getUtf8(), name.utf8);

      XString fromUtf16;
      fromUtf16.setFromUtf16(name.utf16);
      EXPECT_STREQ(fromUtf16.getUtf8(), name.utf8);
      EXPECT_FALSE(fromUtf16.isAnsiExact());
      EXPECT_STREQ(fromUtf16.getAnsi(), "a.txt");  // the lossy rendering, one character gone
      EXPECT_EQ(fromUtf16.ansiStatus(), XString::kAnsiLossy);

      XString plain;
      plain.setFromUtf8("a.txt");
      EXPECT_STRNE(plain.getUtf8(), fromUtf16.getUtf8());
    }
  }
}

TEST(XString, LeadingNoncharactersAreTextNotMarks) {
  // U+FFFE U+2E00 U+2E00 U+2F00 "a": its little-endian bytes begin FE FF.
  // No form of it may read as "../a".
  const uint16_t kTurned[] = {0xFFFE, 0x2E00, 0x2E00, 0x2F00, 'a', 0};
  for (uint32_t codePage : {1252u, 65001u, 932u}) {
    SCOPED_TRACE(codePage);
    ForcedAnsi ansi(codePage);
    XString x;
    x.setFromUtf16(kTurned);
    EXPECT_STREQ(x.getUtf8(), "\xEF\xBF\xBE\xE2\xB8\x80\xE2\xB8\x80\xE2\xBC\x80" "a");
    XString y;
    y.setFromUtf16(kTurned);
    EXPECT_EQ(std::string(y.getAnsi()).find(".."), std::string::npos);
    EXPECT_EQ(y.isAnsiExact(), codePage == 65001);
    XString z;
    z.setFromUtf8(x.getUtf8());
    EXPECT_EQ(units(z.getUtf16()), units(kTurned));
  }
  // A leading U+FEFF stays in every form.
  const uint16_t kZwnbsp[] = {0xFEFF, 'x', 0};
  XString w;
  w.setFromUtf16(kZwnbsp);
  EXPECT_STREQ(w.getUtf8(), "\xEF\xBB\xBF" "x");
  EXPECT_EQ(w.getLength(), 2);
  XString v;
  v.setFromUtf8("\xEF\xBB\xBF\xEF\xBB\xBF" "x");  // the first mark is skipped, the second is text
  EXPECT_EQ(units(v.getUtf16()), units(kZwnbsp));
  EXPECT_EQ(v.indexOfUtf8("x"), 1);
}

TEST(XString, AsciiSurvivesAnAnsiCodePageWithoutTable) {
  // On a Japanese system (code page 932, no table data) ASCII paths and
  // command lines pass through every form unchanged.
  ForcedAnsi ansi(932);
  const char* path = "C:\\Program Files\\Tavlin\\setup.exe -q \"x y\"";
  XString a;
  a.setFromAnsi(path);
  EXPECT_STREQ(a.getUtf8(), path);
  std::vector<uint16_t> expected(path, path + std::strlen(path));
  EXPECT_EQ(units(a.getUtf16()), expected);
  EXPECT_TRUE(a.isAnsiExact());

  XString u;
  u.setFromUtf8(path);
  EXPECT_TRUE(u.isAnsiExact());
  EXPECT_STREQ(u.getAnsi(), path);
  XString w;
  w.setFromUtf16(a.getUtf16());
  EXPECT_TRUE(w.isAnsiExact());
  EXPECT_STREQ(w.getAnsi(), path);

  // Japanese text cannot be rendered without the table: not exact, and the
  // narrow form keeps only what it can.
  const uint16_t kData[] = {'C', ':', '\\', 0x30C7, 0x30FC, 0x30BF, '\\', 'x', 0};  // C:\データ\x
  XString j;
  j.setFromUtf16(kData);
  EXPECT_FALSE(j.isAnsiExact());
  EXPECT_STREQ(j.getAnsi(), "C:\\\\x");
  EXPECT_EQ(units(j.getUtf16()), units(kData));
  // Shift-JIS bytes from the system lose the character whole: "ソ" (83 5C)
  // gives no backslash.
  XString sjis;
  sjis.setFromAnsi("a\x83\x5C" "b");
  EXPECT_STREQ(sjis.getUtf8(), "ab");
}

TEST(XString, Appending) {
  ForcedAnsi ansi(1252);
  XString x;
  x.appendUtf16(kCafe);
  const uint16_t* p = x.getUtf16();
  EXPECT_EQ(units(p), units(kCafe));
  EXPECT_EQ(x.getLength(), 4);

  x.appendAnsi(" \x80");
  EXPECT_EQ(x.ansiStatus(), XString::kAnsiExact);
  x.appendUtf8(" \xD0\x96");
  EXPECT_STREQ(x.getUtf8(), "caf\xC3\xA9 \xE2\x82\xAC \xD0\x96");
  EXPECT_FALSE(x.isAnsiExact());
  x.appendUtf16(kCafe);
  EXPECT_STREQ(x.getUtf8(), "caf\xC3\xA9 \xE2\x82\xAC \xD0\x96" "caf\xC3\xA9");

  // appendX takes the other's current form, UTF-8 first.
  XString other;
  other.setFromUtf16(kLossy);
  XString y;
  y.setFromAnsi("[");
  y.appendX(other);
  EXPECT_STREQ(y.getUtf8(), "[a\xD0\x96" "b");
  other.getUtf8();  // now UTF-8 is current too and is preferred
  XString z;
  z.appendX(other);
  EXPECT_STREQ(z.getUtf8(), "a\xD0\x96" "b");
  // ANSI appended to a text that ANSI cannot hold keeps the whole text.
  XString fromAnsi;
  fromAnsi.setFromAnsi("\xE9");
  z.appendX(fromAnsi);
  EXPECT_STREQ(z.getUtf8(), "a\xD0\x96" "b\xC3\xA9");
  EXPECT_FALSE(z.isAnsiExact());
  z.appendX(z);  // itself
  EXPECT_STREQ(z.getUtf8(), "a\xD0\x96" "b\xC3\xA9" "a\xD0\x96" "b\xC3\xA9");
}

TEST(XString, Utf8QueriesAndEdits) {
  XString x;
  x.setFromUtf16(kCafe);
  x.appendUtf8("/x");
  EXPECT_EQ(x.indexOfUtf8("caf"), 0);
  EXPECT_EQ(x.indexOfUtf8("/"), 4);  // é is one unit though two bytes
  EXPECT_EQ(x.indexOfUtf8("zz"), -1);
  EXPECT_EQ(x.indexOfUtf8(""), 0);
  EXPECT_TRUE(x.replaceFirstUtf8("/", "\xE2\x82\xAC"));
  EXPECT_EQ(units(x.getUtf16()), (std::vector<uint16_t>{'c', 'a', 'f', 0xE9, 0x20AC, 'x'}));
  EXPECT_FALSE(x.replaceFirstUtf8("/", "-"));

  XString t;
  t.setFromUtf8(" \t padded \r\n");
  t.getUtf16();
  t.trim();
  EXPECT_STREQ(t.getUtf8(), "padded");
  EXPECT_EQ(units(t.getUtf16()), (std::vector<uint16_t>{'p', 'a', 'd', 'd', 'e', 'd'}));
}

TEST(XString, Utf16Edits) {
  XString x;
  x.setFromUtf8("abc");
  x.shortenBy(5);
  EXPECT_EQ(x.getLength(), 0);
  EXPECT_STREQ(x.getUtf8(), "");
  x.setFromUtf8("abc\xC3\xA9");
  x.getAnsi();
  x.shortenBy(1);
  EXPECT_STREQ(x.getUtf8(), "abc");
  EXPECT_EQ(x.getLength(), 3);
  x.shortenBy(0);
  EXPECT_STREQ(x.getUtf8(), "abc");
  // A cut through a surrogate pair takes the whole character.
  const struct {
    int n;
    const char* left;
  } cuts[] = {{1, "a\xF0\x9F\x98\x80" "b\xF0\x9F\x98\x80"},  // 7 units: a, pair, b, pair, c
              {2, "a\xF0\x9F\x98\x80" "b"},
              {3, "a\xF0\x9F\x98\x80" "b"},
              {4, "a\xF0\x9F\x98\x80"},
              {5, "a"},
              {6, "a"},
              {7, ""}};
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.n);
    XString p;
    p.setFromUtf8("a\xF0\x9F\x98\x80" "b\xF0\x9F\x98\x80" "c");
    p.shortenBy(cut.n);
    EXPECT_STREQ(p.getUtf8(), cut.left);
  }

  const uint16_t mixed[] = {0xDF, 0xD7, 0xA0, 0xC9, 'A', 0x0416, 0x0130, 0};
  XString m;
  m.setFromUtf16(mixed);
  m.toLowerCase();
  EXPECT_EQ(units(m.getUtf16()), (std::vector<uint16_t>{0xDF, 0xD7, 0xA0, 0xE9, 'a', 0x0436, 0x0069}));
}

TEST(XString, ReplaceCharUsesTheAnsiCodePage) {
  {
    ForcedAnsi ansi(1252);
    XString x;
    x.setFromUtf8("caf\xC3\xA9 \xC3\xA9t\xC3\xA9");
    x.replaceChar('\xE9', 'e');
    EXPECT_STREQ(x.getUtf8(), "cafe ete");
    x.replaceChar('e', '\x80');
    EXPECT_STREQ(x.getUtf8(), "caf\xE2\x82\xAC \xE2\x82\xAC" "t\xE2\x82\xAC");
    x.replaceChar('\x81', 'x');  // 81 has no character in 1252: nothing happens
    EXPECT_STREQ(x.getUtf8(), "caf\xE2\x82\xAC \xE2\x82\xAC" "t\xE2\x82\xAC");
  }
  XString path;
  path.setFromUtf8("a/b/c");
  path.replaceChar('/', '\\');
  EXPECT_STREQ(path.getUtf8(), "a\\b\\c");
}

TEST(XString, CopiesCarryEveryForm) {
  ForcedAnsi ansi(1252);
  XString x;
  x.setFromUtf16(kLossy);
  EXPECT_FALSE(x.isAnsiExact());
  XString y(x);
  EXPECT_EQ(y.ansiStatus(), XString::kAnsiLossy);
  EXPECT_EQ(units(y.getUtf16()), units(kLossy));
  XString z;
  z = y;
  EXPECT_STREQ(z.getUtf8(), "a\xD0\x96" "b");
}

}  // namespace
