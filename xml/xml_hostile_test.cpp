// Hostile and oversized documents: deep nesting, huge attribute lists,
// truncation at every byte, and inputs built to make a careless parser
// rescan its text. Each must parse without a crash, in time proportional
// to its size, and write back out.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/string_buffer.h"
#include "log/logger.h"
#include "xml/growth_test_support.h"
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

std::string repeat(const std::string& s, int times) {
  std::string out;
  out.reserve(s.size() * times);
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// A job to time: parse each text and write its tree. The output buffers
// live as long as the job, so that from its second run on writing reuses
// their room instead of asking the system for fresh memory every time.
growth::Job parseAndWrite(std::vector<std::string> texts) {
  auto outs = std::make_shared<std::vector<StringBuffer>>(texts.size());
  return [texts = std::move(texts), outs] {
    for (size_t k = 0; k < texts.size(); ++k) {
      Tree root = parse(texts[k]);
      ASSERT_NE(root, nullptr);
      StringBuffer& out = (*outs)[k];
      out.clear();
      ASSERT_TRUE(serialize(root.get(), out, 0, 0, false));
    }
  };
}

// The document nested levels deep, closed or left open.
std::string nested(int levels, bool closed) {
  return repeat("<e>", levels) + "x" + (closed ? repeat("</e>", levels) : std::string());
}

TEST(XmlHostileTest, HundredThousandNestedElements) {
  const int levels = 100000;
  for (bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "left open");
    Tree root = parse(nested(levels, closed));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(depthOf(root.get()), levels - 1);
    const std::string out = write(root.get());
    Tree again = parse(out);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(depthOf(again.get()), levels - 1);
    EXPECT_EQ(write(again.get()), out);
  }
  // Parsing, writing and freeing: no level may cost more the deeper it is.
  growth::expectLinearTime("nesting", 3000, [](int size) {
    return parseAndWrite({nested(size, true), nested(size, false)});
  });
}

// One element with count attributes a0="v&amp;w", a1=... .
std::string manyAttributes(int count) {
  std::string text = "<r";
  for (int i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"v&amp;w\"";
  return text + "/>";
}

TEST(XmlHostileTest, TenMegabytesOfAttributes) {
  // Half a million attributes on one element, ten megabytes.
  const int count = 500000;
  const std::string text = manyAttributes(count);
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
  growth::expectLinearTime("attributes", 1200, [](int size) { return parseAndWrite({manyAttributes(size)}); });

  // One value of ten megabytes, and one that never ends.
  const int length = 10 * 1000 * 1000;
  auto values = [](int size) {
    const std::string big(size, 'v');
    return std::vector<std::string>{"<r a='" + big + "'/>", "<r a='" + big};
  };
  for (const std::string& t : values(length)) {
    Tree one = parse(t);
    ASSERT_NE(one, nullptr);
    ASSERT_TRUE(one->getAttribute("a", v));
    EXPECT_EQ(v.getSize(), length);
  }
  growth::expectLinearTime("long values", 25000, [&values](int size) { return parseAndWrite(values(size)); });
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
  // A cut that has the root's start tag and a byte after its name holds
  // the root: the parser closes what the text leaves open.
  const size_t rootFrom = doc.find("<r ") + 3;
  for (size_t n = 0; n <= doc.size(); ++n) {
    for (bool trim : {true, false}) {
      const std::string cut = doc.substr(0, n);
      Logger log;
      Tree root = parse(cut, trim, &log);
      if (n >= rootFrom) {
        ASSERT_NE(root, nullptr) << cut;
        EXPECT_STREQ(root->getTag(), "r");
      }
      if (!root) continue;
      SCOPED_TRACE("cut at " + std::to_string(n) + (trim ? "" : ", untrimmed") + ":\n" + cut);
      // Whatever tree came out writes a text that reads back (trimmed, as
      // the written layout is meant to be read) as the same tree: writing
      // it again gives the same bytes. Read untrimmed, the layout's own
      // line breaks and indentation would become content, so an untrimmed
      // tree is held to this from its first trimmed reading on.
      std::string once = write(root.get());
      if (!trim) {
        Tree trimmed = parse(once);
        ASSERT_NE(trimmed, nullptr) << once;
        once = write(trimmed.get());
      }
      Tree again = parse(once);
      ASSERT_NE(again, nullptr) << once;
      ASSERT_EQ(write(again.get()), once);
    }
  }
  Tree full = parse(doc);
  ASSERT_NE(full, nullptr);
  EXPECT_STREQ(full->getTag(), "r");
  EXPECT_EQ(full->childCount(), 4);
}

TEST(XmlHostileTest, InputsThatInviteRescanning) {
  // Each text grows with size in all its parts, so that work done once per
  // item over the text seen so far (or still to come) grows with the
  // square of the size: at full size (a few megabytes) such work would
  // take minutes. The timing runs on texts of some 25 and 100 kilobytes.
  struct Case {
    const char* name;
    std::function<std::string(int size)> make;
    int size;
    int timed;
  };
  const Case cases[] = {
      // Each "<?" without "?>" would search to the end of the text.
      {"unterminated instructions", [](int size) { return "<r>" + repeat("<?x", size); }, 200000, 8000},
      // Each end tag stops at the next "<".
      {"broken end tags", [](int size) { return "<r>" + repeat("</<", size); }, 200000, 8000},
      // Each top-level element that closes is given the collected texts.
      {"big DOCTYPE then many roots",
       [](int size) { return "<!DOCTYPE " + std::string(25 * size, 'd') + ">" + repeat("<a/>", size); },
       200000, 800},
      {"many stylesheets", [](int size) { return repeat("<?xml-stylesheet href='s'?>", size) + "<r/>"; },
       50000, 900},
      {"many declarations", [](int size) { return repeat("<?xml version='1.0'?>", size) + "<r/>"; }, 50000,
       1200},
      {"mixed content with entities",
       [](int size) { return "<r>" + repeat("&amp;amp;<c/>", size) + "</r>"; }, 100000, 2000},
      {"wide element", [](int size) { return "<r>" + repeat("<c>1</c>", size) + "</r>"; }, 200000, 3000},
      {"unclosed comment after much text",
       [](int size) { return std::string(25 * size, 'x') + "<r><!--" + repeat("-", size); }, 200000, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree root = parse(c.make(c.size));
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(write(root.get()).empty());
    growth::expectLinearTime(c.name, c.timed, [&c](int size) { return parseAndWrite({c.make(size)}); });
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
