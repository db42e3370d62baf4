#include "xml/element_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/string_buffer.h"
#include "xml/growth_test_support.h"
#include "xml/xml_entities.h"

namespace {

// The content rule done literally: append, then decode the whole content.
class LiteralText {
 public:
  void addPiece(const std::string& lead, const std::string& piece, bool trim) {
    if (!trim) text_.append(lead.c_str());
    if (present_ && text_.getSize() > 0) text_.appendChar(' ');
    present_ = true;
    text_.append(piece.c_str());
    decodeXmlEntities(text_);
  }
  void addCdata(const std::string& bytes) {
    present_ = true;
    text_.append(bytes.c_str());
  }
  std::string text() const { return text_.getString(); }

 private:
  bool present_ = false;
  StringBuffer text_;
};

TEST(ElementTextTest, MatchesDecodingTheWholeContentAfterEveryPiece) {
  // Fragments that make entities, half entities and chains of them.
  const char* const fragments[] = {"&", "amp;", "lt;", "gt;", "quot;", "apos;", "&amp;", "&lt;",
                                   "a", "m", "p", ";", "q", "x", " ", "&am", "p;", "&#65;"};
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    const bool trim = rng() % 2 == 0;
    ElementText fast;
    LiteralText literal;
    const int steps = 1 + rng() % 8;
    for (int s = 0; s < steps; ++s) {
      std::string bytes;
      const int parts = 1 + rng() % 6;
      for (int p = 0; p < parts; ++p) bytes += fragments[rng() % (sizeof fragments / sizeof *fragments)];
      if (rng() % 3 == 0) {
        fast.addCdata(bytes.data(), static_cast<int>(bytes.size()));
        literal.addCdata(bytes);
      } else {
        const std::string lead = (rng() % 2) ? "\n " : "";
        fast.addPiece(lead.data(), static_cast<int>(lead.size()), bytes.data(),
                      static_cast<int>(bytes.size()), trim);
        literal.addPiece(lead, bytes, trim);
      }
      ASSERT_EQ(fast.text(), literal.text()) << "round " << round << " step " << s;
    }
  }
}

// "&" and levels times "amp;".
std::string chainOf(int levels) {
  std::string chain = "&";
  for (int i = 0; i < levels; ++i) chain += "amp;";
  return chain;
}

// The chain in one piece, then one piece "x" for all but five of its
// levels: every piece strips one level.
std::string stripChain(const std::string& chain) {
  const int levels = static_cast<int>(chain.size() / 4);
  ElementText text;
  text.addPiece("", 0, chain.data(), static_cast<int>(chain.size()), true);
  for (int i = 0; i < levels - 5; ++i) text.addPiece("", 0, "x", 1, true);
  return text.text();
}

TEST(ElementTextTest, LongChainsStayLinear) {
  // Decoding the whole content per piece would make a million levels some
  // 10^12 byte moves.
  const int levels = 1 << 20;
  // One level went with the chain's own piece, one with each later piece.
  std::string expected = "&amp;amp;amp;amp;";
  for (int i = 0; i < levels - 5; ++i) expected += " x";
  EXPECT_EQ(stripChain(chainOf(levels)), expected);
  growth::expectLinearTime("entity chain", 6000, [](int size) -> growth::Job {
    return [size, chain = chainOf(size)] { EXPECT_EQ(stripChain(chain).size(), 17u + 2u * (size - 5)); };
  });
}

TEST(ElementTextTest, PresenceAndCdataMark) {
  ElementText text;
  EXPECT_FALSE(text.present());
  text.addCdata("", 0);
  EXPECT_TRUE(text.present());
  EXPECT_TRUE(text.empty());
  // Content that is present but empty takes no separator.
  text.addPiece("", 0, "a", 1, true);
  EXPECT_EQ(text.text(), "a");
}

}  // namespace
