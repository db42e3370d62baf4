/*
 * Tests for parseXml and parseXmlN. Most tests are tables of input text and an expected picture of
 * the tree built by dump, compared as strings, so one failing case names itself through
 * SCOPED_TRACE. Other tests read the document information (declaration, stylesheets, DOCTYPE and
 * instruction texts) and the log, and some write a tree with serialize and parse the result again
 * to check that it reads back the same. Each parsed tree is held in a Tree, which deletes it at
 * scope end, because the caller owns what the parser returns.
 */
#include "xml/xml_parser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/string_buffer.h"
#include "log/logger.h"
#include "xml/attribute_set.h"
#include "xml/tree_node.h"
#include "xml/xml_serializer.h"

namespace {

// unique_ptr's default deleter would do the same here; naming it keeps the ownership of the
// parser's result explicit in the Tree type.
struct TreeDeleter {
  void operator()(TreeNode* n) const { delete n; }
};
using Tree = std::unique_ptr<TreeNode, TreeDeleter>;

// A compact picture of a subtree: tag, attributes as name=[value], content
// as {text} ("!{...}" when marked CDATA, "{}" when present but empty), and
// children in brackets.
std::string dump(const TreeNode* n) {
  // A null root renders as text, so a case that expects no tree fails with a readable difference
  // instead of a crash.
  if (n == nullptr) return "<none>";
  std::string s = n->getTag();
  // attributes() can be null for a node without attributes. The cursor gives names and values with
  // their lengths, so each string is built from a pointer and a length.
  if (const AttributeSet* a = n->attributes()) {
    AttributeSet::Cursor c;
    const char* name;
    const char* value;
    int nl, vl;
    while (a->next(c, name, nl, value, vl)) {
      s += " " + std::string(name, nl) + "=[" + std::string(value, vl) + "]";
    }
  }
  // hasContent separates empty content, shown as "{}", from no content, which prints nothing; "!"
  // marks content flagged as CDATA.
  if (n->hasContent()) s += std::string(n->isCdata() ? "!" : "") + "{" + n->getContent() + "}";
  if (n->childCount() > 0) {
    s += "[";
    // Children recurse with single spaces between them, for example "r[c{1} d]" for r holding c
    // with text 1 and an empty d.
    for (int i = 0; i < n->childCount(); ++i) s += (i ? " " : "") + dump(n->childAt(i));
    s += "]";
  }
  return s;
}

// Trimming is on and no log is kept unless a test asks otherwise; the returned Tree is null when
// no element came out.
Tree parse(const std::string& text, bool trim = true, LogBase* log = nullptr) {
  return Tree(parseXml(text.c_str(), log, trim));
}

// "<absent>" tells a missing attribute apart from one whose value is empty.
std::string attr(const TreeNode* n, const char* name) {
  StringBuffer v;
  return n->getAttribute(name, v) ? std::string(v.getString()) : std::string("<absent>");
}

// ---- Structure ------------------------------------------------------------

TEST(XmlParserTest, ElementsTextAndClosingRules) {
  struct Case {
    const char* name;
    const char* text;
    const char* tree;
  } cases[] = {
      {"pieces around a child join with one space", "<r>a<c/>b</r>", "r{a b}[c]"},
      {"white space between tags is no content", "<r>\n  <c>1</c>\n  <d/>\n</r>", "r[c{1} d]"},
      {"end tag closes whatever is open", "<r><a>x</b>y</r>", "r{y}[a{x}]"},
      {"end tag at top level does nothing", "</x><r/>", "r"},
      {"second top-level element wins", "<a>1</a><b>2</b>", "b{2}"},
      {"text outside elements is ignored", "junk<r>t</r>more text", "r{t}"},
      {"open elements are closed at the end", "<a><b><c>text", "a[b[c{text}]]"},
      {"empty element tag", "<a/>", "a"},
      {"start tag straight followed by end tag", "<a></a>", "a"},
      {"self-closing slash after attributes", "<a x='1' / >tail", "a x=[1]"},
      {"slash right after the name", "<r><a/ x='1'><b/></r>", "r[a x=[1] b]"},
      {"tag keeps name characters only", "<my:tag-1.x_y$%/>", "my:tag-1.x_y"},
      {"a '<' inside the name is dropped", "<a<b/>", "ab"},
      {"white space after '<' is skipped", "< r >t</r>", "r{t}"},
      {"'<>' makes an element without tag", "<>x</>", "{x}"},
      {"a tag loses a leading '!'", "<r>< !x/><<!-- a/></r>", "r[x -- a=[]]"},
      {"completed root wins over open ones", "<a/><b><c>", "a"},
      {"comments disappear", "<r>a<!-- <x/> -->b</r>", "r{a b}"},
      {"'<!' other than comment or DOCTYPE is skipped", "<r><!ELEMENT r ANY>t</r>", "r{t}"},
      {"attribute quoting", "<r a='x\"y' b=\"p'q\"/>", "r a=[x\"y] b=[p'q]"},
      {"unquoted value runs to the next quote", "<r a=x b=\"y\">t</r>", "r a=[x b=] y=[]{t}"},
      {"attribute without value", "<r checked/>", "r checked=[]"},
      {"attribute names are cleaned", "<r 1st='a' b%c='d' \"q\"='e' -x='f' %9='g'/>",
       "r A1st=[a] bc=[d] q=[e] A-x=[f] A9=[g]"},
      {"duplicate attributes are both kept", "<r a='1' a='2'/>", "r a=[1] a=[2]"},
      {"entities in attribute values", "<r a='&lt;&amp;lt;&#65;'/>", "r a=[<&lt;&#65;]"},
      {"unterminated attribute value", "<r a='abc", "r a=[abc]"},
      {"CDATA is kept as it is", "<r><![CDATA[<a>&amp;]]></r>", "r!{<a>&amp;}"},
      {"text after a CDATA section is dropped", "<r><![CDATA[x]]>dropped<c/></r>", "r!{x}[c]"},
      {"consecutive sections are joined", "<r><![CDATA[a]]> <![CDATA[b]]></r>", "r!{ab}"},
      {"section after text", "<r>t<![CDATA[c]]></r>", "r!{tc}"},
      {"lone ']' inside a section", "<r><![CDATA[a]b]]]></r>", "r!{a]b]}"},
      {"unterminated section takes the rest", "<r><![CDATA[abc</r>", "r!{abc</r>}"},
      {"empty section gives empty content", "<r><![CDATA[]]></r>", "r!{}"},
      {"later text decodes a section again", "<r><![CDATA[&amp;]]><c/>t</r>", "r!{& t}[c]"},
      {"instruction without '?>' becomes text", "<r><?pi text</r>", "r{pi text}"},
  };
  // Worked example: in "<r><a>x</b>y</r>" the "</b>" closes a whatever its name, so y becomes r's
  // text and the tree is "r{y}[a{x}]".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case in this table parses with trimming on.
    Tree root = parse(c.text);
    EXPECT_EQ(dump(root.get()), c.tree) << c.text;
  }
}

TEST(XmlParserTest, NoElementGivesNoRoot) {
  for (const char* text : {"", "   ", "just text", "<!-- only a comment -->", "</end>",
                           "<?xml version='1.0'?>", "<!DOCTYPE r>", "<",
                           // An unquoted declaration value runs to white space
                           // or a quote, here through the only element.
                           "<?xml encoding=utf-8?><r/>"}) {
    SCOPED_TRACE(text);
    // EXPECT_EQ compares the Tree with nullptr, so a tree that came out anyway fails the case.
    EXPECT_EQ(parse(text), nullptr);
  }
}

TEST(XmlParserTest, WhiteSpaceKeptWithoutTrimming) {
  struct Case {
    const char* text;
    const char* trimmed;
    const char* kept;
  } cases[] = {
      {"<r>  a  </r>", "r{a}", "r{  a  }"},
      {"<r>  a  <c/>  b  </r>", "r{a b}[c]", "r{  a     b  }[c]"},
      {"<r>\r\n\t<c/>\r\n</r>", "r[c]", "r[c]"},
      {"<r>a\nb</r>", "r{a\nb}", "r{a\nb}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Worked example: without trimming, "  a  <c/>  b  " keeps both pieces whole and joins them
    // with one space, giving five spaces between a and b; "\r\n\t" alone is no content either way.
    EXPECT_EQ(dump(parse(c.text, true).get()), c.trimmed);
    EXPECT_EQ(dump(parse(c.text, false).get()), c.kept);
  }
}

// ---- Entities ----------------------------------------------------------------

TEST(XmlParserTest, ContentEntitiesDecodeOncePerPiece) {
  struct Case {
    const char* text;
    const char* tree;
  } cases[] = {
      {"<r>&lt;&gt;&quot;&apos;&amp;</r>", "r{<>\"'&}"},
      // An escaped reference decodes once when it is the only piece...
      {"<r>&amp;amp;</r>", "r{&amp;}"},
      {"<r>&amp;lt;</r>", "r{&lt;}"},
      // ...and again with every piece added after it.
      {"<r>&amp;lt;<c/>x</r>", "r{< x}[c]"},
      {"<r>&amp;amp;amp;<c/>x<c/>y</r>", "r{& x y}[c c]"},
      {"<r>&#65;&#x42;&unknown;&</r>", "r{&#65;&#x42;&unknown;&}"},
      // A CDATA section can complete an entity begun in text; the next
      // piece decodes it.
      {"<r>a&am<![CDATA[p;]]><c/>b</r>", "r!{a& b}[c]"},
      {"<r>a&am<![CDATA[p;]]></r>", "r!{a&amp;}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Trimming is on; the cases differ only in how many pieces follow an escaped reference.
    EXPECT_EQ(dump(parse(c.text).get()), c.tree);
  }
}

// ---- Declaration, stylesheets, DOCTYPE, instructions -------------------------

TEST(XmlParserTest, DeclarationAttributes) {
  struct Case {
    const char* text;
    const char* declaration;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding='utf-8' standalone=\"yes\"?><r/>",
       "xml version=[1.0] encoding=[utf-8] standalone=[yes]"},
      // A value ends at the first quote of either kind, or at a line end.
      {"<?xml version=\"1.0' encoding=\"x\"?><r/>", "xml version=[1.0] encoding=[x]"},
      {"<?xml version=\"1.0\nencoding=\"x\"?><r/>", "xml version=[1.0] encoding=[x]"},
      {"<?xml version=1.0 ?>\n<r/>", "xml version=[1.0]"},
      {"<?XML version='1.0'?><r/>", "XML version=[1.0]"},
      {"<?xml version='1.0'?><?xml version='2.0'?><r/>", "xml version=[2.0]"},
      {"<?xml a='&lt;'?><r/>", "xml a=[<]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Tree root = parse(c.text);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->info(), nullptr);
    // The declaration is a detached node, so dump shows it like an element: its tag is the
    // instruction name as written ("XML" stays upper case) and its attributes follow. When two
    // declarations come before the root, the later one replaces the earlier.
    EXPECT_EQ(dump(root->info()->declaration()), c.declaration);
  }
}

TEST(XmlParserTest, DocumentInformationGoesToTheResult) {
  Tree root = parse(
      "<?xml version='1.0'?>\n"
      "<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?>\n"
      "<!DOCTYPE r [<!ENTITY e \"v\"><!ELEMENT r ANY>]>\n"
      "<?php echo 1 ?>\n"
      "<r/>");
  ASSERT_NE(root, nullptr);
  const TreeInfo* info = root->info();
  ASSERT_NE(info, nullptr);
  // The result's information points back at the result itself.
  EXPECT_EQ(info->root(), root.get());
  EXPECT_EQ(dump(info->declaration()), "xml version=[1.0]");
  ASSERT_EQ(info->stylesheetCount(), 1);
  EXPECT_EQ(dump(info->stylesheetAt(0)), "xml-stylesheet type=[text/xsl] href=[a.xsl]");
  ASSERT_NE(info->doctypeText(), nullptr);
  // The DOCTYPE text keeps the internal subset verbatim, and the parser adds a newline after it.
  EXPECT_STREQ(info->doctypeText()->getString(), "<!DOCTYPE r [<!ENTITY e \"v\"><!ELEMENT r ANY>]>\n");
  ASSERT_NE(info->piText(), nullptr);
  // An unknown instruction is copied through its "?>", and the parser adds a newline after it.
  EXPECT_STREQ(info->piText()->getString(), "<?php echo 1 ?>\n");
}

TEST(XmlParserTest, FirstOfTwoTopLevelElementsTakesTheDeclarationWithIt) {
  // The declaration and stylesheets attach to the first element that
  // closes; it is then replaced by the second, which has neither. The
  // collected texts are never cleared, so the second still gets those.
  Tree root = parse("<?xml version='1.0'?><?xml-stylesheet href='s'?><?a?><a/><?b?><b/>");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->getTag(), std::string("b"));
  EXPECT_EQ(root->info()->declaration(), nullptr);
  EXPECT_EQ(root->info()->stylesheetCount(), 0);
  ASSERT_NE(root->info()->piText(), nullptr);
  // Both instructions stay, in document order, each followed by a newline.
  EXPECT_STREQ(root->info()->piText()->getString(), "<?a?>\n<?b?>\n");
}

TEST(XmlParserTest, InstructionWithoutEndLeavesNoText) {
  // Kept as "<?", it would run to the "?>" in the CDATA section when the
  // written document is read again.
  Tree root = parse("<?a?><r><![CDATA[?>]]><?pi</r>");
  ASSERT_NE(root, nullptr);
  ASSERT_NE(root->info()->piText(), nullptr);
  EXPECT_STREQ(root->info()->piText()->getString(), "<?a?>\n");
  StringBuffer written;
  ASSERT_TRUE(serialize(root.get(), written, 0, 0, false));
  Tree again = parse(written.getString());
  ASSERT_NE(again, nullptr);
  // The reparsed tree must match the first one, so the dropped "<?pi" cannot swallow anything when
  // the text is read again.
  EXPECT_EQ(dump(again.get()), dump(root.get()));
  ASSERT_NE(again->info()->piText(), nullptr);
  EXPECT_STREQ(again->info()->piText()->getString(), "<?a?>\n");
}

TEST(XmlParserTest, TextsCollectedAfterTheRootClosedAreNotItsOwn) {
  Tree root = parse("<r/><?late?><!DOCTYPE late>");
  ASSERT_NE(root, nullptr);
  // Texts seen after the only top-level element closed are left out: the result's information gets
  // only the lengths recorded when it closed, here none, and reports null.
  EXPECT_EQ(root->info()->piText(), nullptr);
  EXPECT_EQ(root->info()->doctypeText(), nullptr);
}

// ---- Trouble reported to the log ---------------------------------------------

TEST(XmlParserTest, LogsItsThreeKindsOfTrouble) {
  struct Case {
    const char* text;
    const char* tree;
    const char* logged;  // in the log's text rendering
  } cases[] = {
      {"<r>t<!-- not closed <c/>", "r{t}", "Unclosed comment"},
      {"<r><!DOCTYPE x [<!ENTITY", "r", "Failed to parse DTD"},
      {"<r><a></a</r>", "r[a]", "error_tag: a"},
      {"</<r/>", "r", "Error in closing tag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Logger log;
    // Each case passes a real Logger, so the logged errors can be read back as text.
    Tree root = parse(c.text, true, &log);
    EXPECT_EQ(dump(root.get()), c.tree);
    StringBuffer text;
    log.toText(text);
    // Only a substring is searched for, so neither the order nor the format of other log lines
    // matters. In "<r><a></a</r>", "</a" reaches a "<" before any ">", so the error names the
    // element being closed, a.
    EXPECT_NE(std::string(text.getString()).find(c.logged), std::string::npos) << text.getString();
  }
}

TEST(XmlParserTest, IncompleteDoctypeStaysInTheDocumentClosed) {
  // Kept as it was, a DOCTYPE text that never closes would take in the
  // root when the document is written and read again.
  struct Case {
    const char* text;
    const char* doctype;
  } cases[] = {
      {"<r><!DOCTYPE x [<!ENTITY", "<!DOCTYPE x [<!ENTITY>>\n"},
      {"<r>t<!DOCTYPE x [<!ELEMENT r>\n", "<!DOCTYPE x [<!ELEMENT r>\n>\n"},
      {"<!DOCTYPE a><r><!doctype b <<>", "<!DOCTYPE a>\n<!doctype b <<>>>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Tree root = parse(c.text);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->info()->doctypeText(), nullptr);
    // Worked example: "<!DOCTYPE x [<!ENTITY" leaves two "<" open, so two ">" are added, then the
    // newline. In the third case only the second DOCTYPE is counted, from its own start: three "<"
    // against one ">" gives ">>". The first DOCTYPE stays as it was.
    EXPECT_STREQ(root->info()->doctypeText()->getString(), c.doctype);
    StringBuffer written;
    ASSERT_TRUE(serialize(root.get(), written, 0, 0, false));
    // Parsing the written text again must give the same tree and the same DOCTYPE text, which
    // shows that the added ">"s keep the root outside the DOCTYPE.
    Tree again(parseXml(written.getString(), nullptr, true));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(dump(again.get()), dump(root.get()));
    ASSERT_NE(again->info()->doctypeText(), nullptr);
    EXPECT_STREQ(again->info()->doctypeText()->getString(), c.doctype);
  }
}

TEST(XmlParserTest, CleanDocumentLogsNothing) {
  Logger log;
  Tree root = parse("<?xml version='1.0'?><r a='1'><!-- c --><c>x</c></r>", true, &log);
  ASSERT_NE(root, nullptr);
  StringBuffer text;
  log.toText(text);
  // "rror" matches both "Error" and "error", so any error line fails the test.
  EXPECT_EQ(std::string(text.getString()).find("rror"), std::string::npos) << text.getString();
}

TEST(XmlParserTest, StopsAtAnEmbeddedNul) {
  const char bytes[] = "<r>a</r>\0<s/>";
  // sizeof minus one drops the array's closing NUL but keeps the embedded one. The parser stops
  // there, so "<s/>" is never read; read, it would close second and replace r as the result.
  Tree root(parseXmlN(bytes, sizeof bytes - 1, nullptr, true));
  EXPECT_EQ(dump(root.get()), "r{a}");
}

// Children are linked both ways in the order they were read, and each one shares the root's
// document information.
TEST(XmlParserTest, SiblingLinksFollowDocumentOrder) {
  Tree root = parse("<r><a/><b/><c/></r>");
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->childCount(), 3);
  const TreeNode* a = root->childAt(0);
  const TreeNode* b = root->childAt(1);
  const TreeNode* c = root->childAt(2);
  EXPECT_EQ(a->previousSibling(), nullptr);
  EXPECT_EQ(a->nextSibling(), b);
  EXPECT_EQ(b->previousSibling(), a);
  EXPECT_EQ(b->nextSibling(), c);
  EXPECT_EQ(c->nextSibling(), nullptr);
  for (const TreeNode* n : {a, b, c}) {
    EXPECT_EQ(n->getParent(), root.get());
    EXPECT_EQ(n->info(), root->info());
  }
  // A name that was never set makes getAttribute report false.
  EXPECT_EQ(attr(root.get(), "none"), "<absent>");
}

}  // namespace
