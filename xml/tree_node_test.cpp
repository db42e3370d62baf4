/*
 * Tests TreeNode and TreeInfo: tag and attribute-name cleaning, content, child lookup, the cases
 * appendChild refuses, how an appended root hands over its references, the declaration and
 * document texts, deletion and re-homing of very deep trees, and behaviour when allocations fail.
 * Each test builds its own roots and deletes them at the end, which also frees every child created
 * under them.
 */
#include "xml/tree_node.h"

#include <gtest/gtest.h>

#include <string>

#include "core/string_buffer.h"
#include "core/tavlin_alloc.h"

namespace {

// Gives "<absent>" when getAttribute reports no such name, so an empty value and a missing
// attribute compare differently.
std::string value(const TreeNode& n, const char* name) {
  StringBuffer v;
  return n.getAttribute(name, v) ? std::string(v.getString()) : std::string("<absent>");
}

TEST(TreeNodeTest, TagKeepsNameCharactersOnly) {
  struct Case {
    const char* in;
    const char* tag;
  } cases[] = {
      {"plain", "plain"},       {"ns:a-b.c_d!", "ns:a-b.c_d!"}, {"a b\tc", "abc"},
      {"<x>/=\"'", "x"},        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"", ""},                 {nullptr, ""},
      // A leading "!" would make the written tag a comment or declaration.
      {"!--", "--"},            {" !!a!b", "a!b"},             {"!", ""},
  };
  // One node is retagged for every case, so each setTag must fully replace the previous tag.
  TreeNode* n = TreeNode::createRoot("x");
  for (const Case& c : cases) {
    n->setTag(c.in);
    EXPECT_STREQ(n->getTag(), c.tag);
  }
  delete n;
}

TEST(TreeNodeTest, AttributeNamesAreCleanedAndMayNotStartWithDigitDashOrDot) {
  TreeNode* n = TreeNode::createRoot("r");
  n->addAttribute("1st", "a");
  n->addAttribute("-x", "b");
  n->addAttribute(".y", "c");
  n->addAttribute("we ird%", "d");
  n->addAttribute("", "ignored");
  n->addAttribute(nullptr, "ignored");
  n->addAttribute("nullValue", nullptr);
  n->addAttribute("dup", "1");
  n->addAttribute("dup", "2");
  // The cleaned name decides: written as "1" it would read back as "A1".
  n->addAttribute("%1", "e");
  n->addAttribute("\"-z", "f");
  EXPECT_EQ(value(*n, "A1"), "e");
  EXPECT_EQ(value(*n, "A-z"), "f");
  n->removeAttribute("A1");
  n->removeAttribute("A-z");
  // Nine names were stored ("" and null are ignored); removing A1 and A-z leaves 7.
  EXPECT_EQ(n->attributeCount(), 7);
  EXPECT_EQ(value(*n, "A1st"), "a");
  EXPECT_EQ(value(*n, "A-x"), "b");
  EXPECT_EQ(value(*n, "A.y"), "c");
  EXPECT_EQ(value(*n, "weird"), "d");
  EXPECT_EQ(value(*n, "nullValue"), "");
  // Both dup values were stored and the lookup returns the first; removeAttribute below drops
  // both, which leaves 5.
  EXPECT_EQ(value(*n, "dup"), "1");
  n->removeAttribute("dup");
  EXPECT_EQ(value(*n, "dup"), "<absent>");
  EXPECT_EQ(n->attributeCount(), 5);
  delete n;
}

TEST(TreeNodeTest, ContentNullEmptiesButDoesNotCreate) {
  TreeNode* n = TreeNode::createRoot("r");
  n->setContent(nullptr);
  EXPECT_FALSE(n->hasContent());
  n->setContent("text");
  EXPECT_STREQ(n->getContent(), "text");
  n->setContent(nullptr);
  EXPECT_TRUE(n->hasContent());
  EXPECT_STREQ(n->getContent(), "");
  delete n;
}

TEST(TreeNodeTest, FindChildIsExactAndCounts) {
  TreeNode* r = TreeNode::createRoot("r");
  TreeNode* a1 = TreeNode::createChild(r, "a");
  // Tags compare exactly, so "A" is skipped and the second "a", at index 2, is match 1.
  TreeNode::createChild(r, "A");
  TreeNode* a2 = TreeNode::createChild(r, "a");
  EXPECT_EQ(r->findChild("a"), a1);
  EXPECT_EQ(r->findChildN(1, "a"), a2);
  EXPECT_EQ(r->findChildN(2, "a"), nullptr);
  EXPECT_EQ(r->findChildN(-1, "a"), nullptr);
  EXPECT_EQ(r->findChild("b"), nullptr);
  // There are three children, so index 3 is out of range, just like -1.
  EXPECT_EQ(r->childAt(3), nullptr);
  EXPECT_EQ(r->childAt(-1), nullptr);
  delete r;
}

TEST(TreeNodeTest, AppendChildRefusesOwnDocumentAndOtherParents) {
  TreeNode* doc = TreeNode::createRoot("doc");
  TreeNode* child = TreeNode::createChild(doc, "child");
  TreeNode* grandChild = TreeNode::createChild(child, "grand");
  TreeNode* other = TreeNode::createRoot("other");
  TreeNode* otherChild = TreeNode::createChild(other, "x");

  // The root shares its own TreeInfo, so the same-document check refuses it.
  EXPECT_FALSE(doc->appendChild(doc));
  EXPECT_FALSE(grandChild->appendChild(doc));    // an ancestor
  EXPECT_FALSE(doc->appendChild(grandChild));    // same document
  EXPECT_FALSE(doc->appendChild(child));         // already a child here
  EXPECT_FALSE(doc->appendChild(otherChild));    // another parent
  EXPECT_FALSE(doc->appendChild(nullptr));
  EXPECT_EQ(doc->childCount(), 1);
  // A refused append must leave the other tree untouched.
  EXPECT_EQ(otherChild->getParent(), other);
  EXPECT_EQ(otherChild->info(), other->info());

  // Detached trees have no document to compare: the ancestor walk refuses
  // the cycle instead.
  TreeNode* loose = TreeNode::createDetached("loose");
  TreeNode* looseChild = TreeNode::createDetached("lc");
  ASSERT_TRUE(loose->appendChild(looseChild));
  // Both nodes are detached, so the refusal comes from walking up from looseChild and finding
  // loose.
  EXPECT_FALSE(looseChild->appendChild(loose));
  // Deleting loose also frees looseChild; other and doc likewise free their own children.
  delete loose;
  delete other;
  delete doc;
}

TEST(TreeNodeTest, AppendedRootJoinsTheDocumentWithItsReferences) {
  TreeNode* doc = TreeNode::createRoot("doc");
  doc->addRef();
  TreeNode* sub = TreeNode::createRoot("sub");
  sub->setEncoding("latin1");  // its own document information goes away
  TreeNode* deep = TreeNode::createChild(TreeNode::createChild(sub, "a"), "b");
  TreeNode::createChild(sub, "c");
  deep->addRef();
  deep->addRef();
  // The two references taken through deep were counted on sub's TreeInfo; doc's own count is 1.
  ASSERT_EQ(sub->info()->refCount(), 2);

  ASSERT_TRUE(doc->appendChild(sub));
  EXPECT_EQ(sub->getParent(), doc);
  EXPECT_FALSE(sub->isDocumentRoot());
  // 1 from doc plus the 2 carried over from sub's deleted TreeInfo.
  EXPECT_EQ(doc->info()->refCount(), 3);
  for (const TreeNode* n : {sub, sub->childAt(0), deep, sub->childAt(1)}) {
    EXPECT_EQ(n->info(), doc->info());
  }
  StringBuffer encoding;
  // The declaration made by setEncoding was deleted with sub's TreeInfo, and doc never had one.
  EXPECT_FALSE(doc->getEncoding(encoding));

  deep->release();
  deep->release();
  deep->release();  // never below 0
  EXPECT_EQ(deep->refCount(), 0);
  // deep's two matched releases took 2 from the total of 3.
  EXPECT_EQ(doc->info()->refCount(), 1);
  doc->release();
  // The second release on doc has no matching addRef and does nothing, so the count stays at 0.
  doc->release();
  EXPECT_EQ(doc->info()->refCount(), 0);
  delete doc;
}

TEST(TreeNodeTest, EncodingCreatesTheDeclarationOnce) {
  TreeNode* r = TreeNode::createRoot("r");
  StringBuffer out;
  EXPECT_FALSE(r->getEncoding(out));
  r->setEncoding("utf-8");
  r->setEncoding("windows-1252");
  ASSERT_TRUE(r->getEncoding(out));
  EXPECT_STREQ(out.getString(), "windows-1252");
  TreeNode* decl = r->info()->declaration();
  ASSERT_NE(decl, nullptr);
  EXPECT_STREQ(decl->getTag(), "xml");
  // version plus a single encoding: the second setEncoding replaced the first instead of adding
  // another.
  EXPECT_EQ(decl->attributeCount(), 2);
  EXPECT_EQ(value(*decl, "version"), "1.0");

  r->setDoctype("<!DOCTYPE r>");
  r->setPiText("<?p?>");
  EXPECT_STREQ(r->info()->doctypeText()->getString(), "<!DOCTYPE r>");
  // An empty string removes the DOCTYPE, just as null removes the instruction text.
  r->setDoctype("");
  r->setPiText(nullptr);
  EXPECT_EQ(r->info()->doctypeText(), nullptr);
  EXPECT_EQ(r->info()->piText(), nullptr);

  TreeNode* loose = TreeNode::createDetached("loose");
  loose->setEncoding("utf-8");  // no document: nothing happens
  EXPECT_FALSE(loose->getEncoding(out));
  delete loose;
  delete r;
}

TEST(TreeNodeTest, DeepAndWideTreesAreDeletedWithoutRecursion) {
  // 200,000 levels overflow an 8 MiB stack (and Windows' 1 MiB one many
  // times over) if deletion recursed.
  TreeNode* root = TreeNode::createRoot("r");
  TreeNode* n = root;
  // Each new node is appended under the previous one, giving a chain 200,000 deep below root.
  for (int i = 0; i < 200000; ++i) n = TreeNode::createChild(n, "d");
  for (int i = 0; i < 100000; ++i) TreeNode::createChild(root, "w");
  // The first node of the chain plus the 100,000 wide children.
  EXPECT_EQ(root->childCount(), 100001);
  delete root;
}

TEST(TreeNodeTest, AppendingADeepSubtreeWalksItWithoutRecursion) {
  TreeNode* doc = TreeNode::createRoot("doc");
  TreeNode* sub = TreeNode::createRoot("sub");
  TreeNode* n = sub;
  for (int i = 0; i < 200000; ++i) n = TreeNode::createChild(n, "d");
  // sub is a root with its own TreeInfo, so every node below it must be re-pointed at doc's.
  ASSERT_TRUE(doc->appendChild(sub));
  // The deepest node carries doc's TreeInfo only if the walk reached the bottom of the chain.
  EXPECT_EQ(n->info(), doc->info());
  delete doc;
}

TEST(TreeNodeTest, FailedAllocationsLeaveNodesAbsent) {
  TreeNode* r = TreeNode::createRoot("r");
  // Whichever allocation fails, a returned child must already be attached to r; a null result
  // needs no check because createChild deletes whatever it built.
  for (int skip = 0; skip < 6; ++skip) {
    tavlinFailAllocations(1, skip);
    TreeNode* c = TreeNode::createChild(r, "child");
    tavlinFailAllocations(0);
    if (c != nullptr) {
      EXPECT_EQ(c->getParent(), r);
    }
  }
  // No half-built node may remain in r's list without its parent link.
  for (int i = 0; i < r->childCount(); ++i) EXPECT_EQ(r->childAt(i)->getParent(), r);
  tavlinFailAllocations(1);
  r->addAttribute("a", "1");
  tavlinFailAllocations(0);
  // A failed allocation may drop the attribute, but the value lookup and the count must agree on
  // whether it exists.
  EXPECT_EQ(value(*r, "a") == "1", r->attributeCount() == 1);
  delete r;
}

}  // namespace
