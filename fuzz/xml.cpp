// Fuzz target: the XML parser and serializer, by round trip.
//
// The input is an XML document. The document object loads it twice, with
// trimming as the configuration is loaded: as text (LoadXml) and as a file
// (LoadXmlFile, which brings byte-order marks and declared encodings to
// UTF-8). Each tree that comes out is written; the written text, loaded
// again as text, must give the same tree (tags, attributes in order,
// content, CDATA marks, children, declaration, stylesheets, DOCTYPE and
// processing-instruction texts), and writing that tree must give the same
// text. A document the parser finds no element in is fine.
//
// Writing changes a tree only where the layout says so, and the comparison
// allows exactly that: an empty tag is written as "nothing"; a CDATA content
// loses the section terminators it holds (see contentAfterWriting); an
// empty content and an absent one are both written as an empty-element tag
// (so a CDATA mark on empty content is lost); and a stylesheet instruction
// without attributes is not written.
//
// Without trimming, the white space around a child element becomes content
// on every reading, so that road is only loaded and written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/string_buffer.h"
#include "encoding/x_string.h"
#include "fuzz/scratch_folder.h"
#include "xml/attribute_set.h"
#include "xml/cls_xml.h"
#include "xml/tree_node.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& first, const std::string& second) {
  std::fprintf(stderr, "fuzz_xml: %s\n--- first ---\n%.4000s\n--- second ---\n%.4000s\n", what,
               first.c_str(), second.c_str());
  std::abort();
}

std::string text(const StringBuffer* b) {
  return b != nullptr ? std::string(b->getString(), b->getSize()) : std::string();
}

std::string tagOf(const TreeNode& n) {
  const char* tag = n.getTag();
  return *tag != 0 ? tag : "nothing";
}

std::string contentOf(const TreeNode& n) { return std::string(n.getContent(), n.contentLength()); }

// The content a node has after a round trip. A CDATA section cannot hold its
// own terminator: from a content that holds one, every "<![CDATA[" is
// removed once, then every "]]>" until none is left.
std::string contentAfterWriting(const TreeNode& n) {
  std::string content = contentOf(n);
  if (!n.isCdata() || content.find("]]>") == std::string::npos) return content;
  std::string out;
  size_t from = 0;
  for (size_t hit; (hit = content.find("<![CDATA[", from)) != std::string::npos; from = hit + 9) {
    out.append(content, from, hit - from);
  }
  out.append(content, from, std::string::npos);
  size_t at = 0;
  while ((at = out.find("]]>", at)) != std::string::npos) {
    out.erase(at, 3);
    at = at >= 2 ? at - 2 : 0;
  }
  return out;
}

// name=value pairs in order, one per line.
std::string attributesOf(const TreeNode* n) {
  std::string out;
  const AttributeSet* set = n != nullptr ? n->attributes() : nullptr;
  if (set == nullptr) return out;
  AttributeSet::Cursor cursor;
  const char* name;
  const char* value;
  int nameLength;
  int valueLength;
  while (set->next(cursor, name, nameLength, value, valueLength)) {
    out.append(name, nameLength).append("=").append(value, valueLength).append("\n");
  }
  return out;
}

std::string documentHead(const TreeNode& root) {
  const TreeInfo* info = root.info();
  if (info == nullptr) return "(no document information)";
  std::string out;
  if (info->declaration() != nullptr) out += "declaration:\n" + attributesOf(info->declaration());
  for (int i = 0; i < info->stylesheetCount(); ++i) {
    const TreeNode* s = info->stylesheetAt(i);
    if (s != nullptr && s->attributeCount() > 0) out += "stylesheet:\n" + attributesOf(s);
  }
  out += "doctype:\n" + text(info->doctypeText()) + "\npi:\n" + text(info->piText());
  return out;
}

// Walks both trees side by side (with a work list: documents nest deeply).
void compareTrees(const TreeNode& a, const TreeNode& b) {
  const std::string headA = documentHead(a);
  const std::string headB = documentHead(b);
  if (headA != headB) fail("document information differs after a round trip", headA, headB);
  std::vector<std::pair<const TreeNode*, const TreeNode*>> work{{&a, &b}};
  while (!work.empty()) {
    const TreeNode* x = work.back().first;
    const TreeNode* y = work.back().second;
    work.pop_back();
    if (tagOf(*x) != tagOf(*y)) fail("tags differ", tagOf(*x), tagOf(*y));
    const std::string attrX = attributesOf(x);
    const std::string attrY = attributesOf(y);
    if (attrX != attrY) fail("attributes differ", attrX, attrY);
    const std::string content = contentAfterWriting(*x);
    if (content != contentOf(*y)) fail("contents differ", contentOf(*x), contentOf(*y));
    if (!content.empty() && x->isCdata() != y->isCdata()) fail("CDATA marks differ", content, content);
    if (x->childCount() != y->childCount()) fail("child counts differ", tagOf(*x), tagOf(*y));
    for (int i = x->childCount() - 1; i >= 0; --i) {
      const TreeNode* cx = x->childAt(i);
      const TreeNode* cy = y->childAt(i);
      if (cx == nullptr || cy == nullptr) fail("a child is missing", tagOf(*x), tagOf(*y));
      work.emplace_back(cx, cy);
    }
  }
}

std::string written(ClsXml& xml) {
  StringBuffer out;
  if (!xml.WriteXml(out)) fail("a loaded document cannot be written", "", "");
  return std::string(out.getString(), out.getSize());
}

// The document in xml is written, loaded again and written again.
void roundTrip(ClsXml& xml) {
  const std::string first = written(xml);
  XString again;
  again.setFromUtf8N(first.data(), static_cast<int>(first.size()));
  ClsXml second;
  if (!second.LoadXml(again, true)) fail("the written text does not load", first, "");
  compareTrees(*xml.node(), *second.node());
  const std::string secondText = written(second);
  if (secondText != first) fail("the second writing differs", first, secondText);
}

// The file the file road reads, in a folder of this process's own.
const fuzzing::fs::path& documentPath() {
  static const fuzzing::ScratchFolder folder("fuzz-xml");
  static const fuzzing::fs::path path = folder.path() / "document.xml";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;

  // As text.
  XString document;
  document.setFromUtf8N(data, static_cast<int>(size));
  {
    ClsXml xml;
    if (xml.LoadXml(document, true)) roundTrip(xml);
  }
  {
    ClsXml xml;
    if (xml.LoadXml(document, false)) written(xml);
  }

  // As a file.
  const fuzzing::fs::path& path = documentPath();
  if (!fuzzing::writeWholeFile(path, data, size)) {
    fail("cannot write the document file", fuzzing::utf8Of(path), "");
  }
  XString pathText;
  pathText.setFromUtf8(fuzzing::utf8Of(path).c_str());
  ClsXml xml;
  if (xml.LoadXmlFile(pathText, true)) roundTrip(xml);
  return 0;
}
