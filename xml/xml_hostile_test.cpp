// Hostile and oversized documents: deep nesting, huge attribute lists,
// truncation at every byte, and inputs built to make a careless parser
// rescan its text. Each must parse without a crash, in time proportional
// to its size, and write back out.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "core/string_buffer.h"
#include "log/logger.h"
#include "xml/tree_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_serializer.h"

namespace {

struct TreeDeleter {
  void operator()(TreeNode* n) const { delete n; }
};
using Tree = std::unique_ptr<TreeNode, TreeDeleter>;

Tree parse(const std::string& text, bool trim = true, LogBase* log = nullptr) {
  return Tree(parseXmlN(text.data(), static_cast<int>(text.size()), log, trim));
}

std::string write(TreeNode* node) {
  StringBuffer out;
  EXPECT_TRUE(serialize(node, out, 0, 0, false));
  return std::string(out.getString(), out.getSize());
}

int depthOf(const TreeNode* n) {
  int depth = 0;
  while (n->childCount() > 0) {
    n = n->childAt(0);
    ++depth;
  }
  return depth;
}

TEST(XmlHostileTest, HundredThousandNestedElements) {
  const int levels = 100000;
  std::string open, close;
  for (int i = 0; i < levels; ++i) open += "<e>";
  for (int i = 0; i < levels; ++i) close += "</e>";
  for (const std::string& text : {open + "x" + close, open + "x"}) {
    SCOPED_TRACE(text.size());
    Tree root = parse(text);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(depthOf(root.get()), levels - 1);
    const std::string out = write(root.get());
    Tree again = parse(out);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(depthOf(again.get()), levels - 1);
    EXPECT_EQ(write(again.get()), out);
  }
}

TEST(XmlHostileTest, TenMegabytesOfAttributes) {
  // Half a million attributes on one element.
  std::string text = "<r";
  int count = 0;
  while (text.size() < 10u * 1000 * 1000) {
    text += " a" + std::to_string(count++) + "=\"v&amp;w\"";
  }
  text += "/>";
  Tree root = parse(text);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->attributeCount(), count);
  StringBuffer v;
  ASSERT_TRUE(root->getAttribute(("a" + std::to_string(count - 1)).c_str(), v));
  EXPECT_STREQ(v.getString(), "v&w");
  const std::string out = write(root.get());
  Tree again = parse(out);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->attributeCount(), count);

  // One value of ten megabytes, and one that never ends.
  const std::string big(10u * 1000 * 1000, 'v');
  for (const std::string& t : {"<r a='" + big + "'/>", "<r a='" + big}) {
    Tree one = parse(t);
    ASSERT_NE(one, nullptr);
    ASSERT_TRUE(one->getAttribute("a", v));
    EXPECT_EQ(v.getSize(), static_cast<int>(big.size()));
  }
}

TEST(XmlHostileTest, EveryTruncationParses) {
  const std::string doc =
      "<?xml version=\"1.0\" encoding='utf-8' standalone=\"yes\"?>\n"
      "<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?>\n"
      "<!DOCTYPE r [<!ENTITY e \"v\"><!ELEMENT r ANY>]>\n"
      "<?pi data?>\n"
      "<!-- comment -->\n"
      "<r a='1' b=\"x&amp;y\" c = 'spaced' d>\n"
      "  text &lt;one&gt; <c/> two\n"
      "  <![CDATA[raw <stuff> ]] ]]>after\n"
      "  <d e='&#65;'>&amp;amp;</d  >\n"
      "  <f/ ><g></h></  ></r>trailing";
  // (An unquoted attribute value would run to the next quote and swallow
  // most of this; the parser tests have that case.)
  for (size_t n = 0; n <= doc.size(); ++n) {
    for (bool trim : {true, false}) {
      Logger log;
      Tree root = parse(doc.substr(0, n), trim, &log);
      if (root) write(root.get());
    }
  }
  Tree full = parse(doc);
  ASSERT_NE(full, nullptr);
  EXPECT_STREQ(full->getTag(), "r");
  EXPECT_EQ(full->childCount(), 4);
}

TEST(XmlHostileTest, InputsThatInviteRescanning) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Big enough that rescanning would take minutes.
  const int n = 200000;
  auto repeat = [](const std::string& s, int times) {
    std::string out;
    out.reserve(s.size() * times);
    for (int i = 0; i < times; ++i) out += s;
    return out;
  };
  const Case cases[] = {
      // Each "<?" without "?>" would search to the end of the text.
      {"unterminated instructions", "<r>" + repeat("<?x", n)},
      // Each end tag stops at the next "<".
      {"broken end tags", "<r>" + repeat("</<", n)},
      // Each top-level element that closes is given the collected texts.
      {"big DOCTYPE then many roots", "<!DOCTYPE " + std::string(5000000, 'd') + ">" + repeat("<a/>", n)},
      {"many stylesheets", repeat("<?xml-stylesheet href='s'?>", n / 4) + "<r/>"},
      {"many declarations", repeat("<?xml version='1.0'?>", n / 4) + "<r/>"},
      {"mixed content with entities", "<r>" + repeat("&amp;amp;<c/>", n / 2) + "</r>"},
      {"wide element", "<r>" + repeat("<c>1</c>", n) + "</r>"},
      {"unclosed comment after much text", std::string(5000000, 'x') + "<r><!--" + repeat("-", n)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree root = parse(c.text);
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(write(root.get()).empty());
  }
}

TEST(XmlHostileTest, RandomMarkupParsesAndRewritesStably) {
  // After one round through the serializer the text is in the layout the
  // parser reads back exactly: a second round must give the same bytes.
  const char* const tokens[] = {"<",  ">",  "/",   "</", "<a", "<b", "</a>", "</b>", " ",     "\r\n", "=",
                                "'",  "\"", "x",   "&",  "amp;", "lt;", "<!--", "-->", "<![CDATA[", "]]>",
                                "<?", "?>", "<?xml ", "[", "]", "c=", "&#65;", "\xC3\xA9", "<!DOCTYPE x ["};
  std::mt19937 rng(4242);
  int checked = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int parts = 1 + rng() % 40;
    for (int p = 0; p < parts; ++p) text += tokens[rng() % (sizeof tokens / sizeof *tokens)];
    Tree root = parse(text);
    if (!root) continue;
    const std::string once = write(root.get());
    Tree again = parse(once);
    ASSERT_NE(again, nullptr) << text;
    ASSERT_EQ(write(again.get()), once) << text;
    ++checked;
  }
  // Most random texts must have reached the comparison.
  EXPECT_GT(checked, 5000);
}

}  // namespace
