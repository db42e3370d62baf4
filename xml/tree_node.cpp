/*
 * Builds and maintains an XML element tree whose nodes all point at one TreeInfo owned by the
 * root. Nodes come from createRoot, createChild or createDetached. appendChild links a node under
 * a parent, deletes the child's own TreeInfo and gives the whole subtree the parent's instead.
 * Deletion and that re-homing walk the tree through parent, child-list and sibling links rather
 * than by recursion. Reference counts are kept twice: on each node and, as a sum, on the TreeInfo,
 * and appendChild merges the sums when two trees join.
 */
#include "xml/tree_node.h"

#include <cstring>
#include <new>

#include "core/ext_ptr_array.h"
#include "core/string_buffer.h"
#include "xml/attribute_set.h"

// ============================================================================
// TreeInfo
// ============================================================================

TreeInfo::TreeInfo()
    : marker_(kAlive),
      root_(nullptr),
      declaration_(nullptr),
      stylesheets_(nullptr),
      piText_(nullptr),
      doctypeText_(nullptr),
      refCount_(0) {}

// The marker is written before the owned objects are freed, so isAlive reports false from here on.
// The root is not deleted here; the root's own destructor is what deletes this object.
TreeInfo::~TreeInfo() {
  marker_ = kDestroyed;
  delete declaration_;
  if (stylesheets_ != nullptr) {
    // The stylesheet nodes were taken over by addStylesheet, so they are released together with
    // the array that holds them.
    stylesheets_->deleteAll();
    delete stylesheets_;
  }
  delete piText_;
  delete doctypeText_;
}

void TreeInfo::setDeclaration(TreeNode* node) {
  // Storing the current node again must not free it; without this check the pointer just stored
  // would already be deleted.
  if (node == declaration_) return;
  delete declaration_;
  declaration_ = node;
}

int TreeInfo::stylesheetCount() const { return stylesheets_ ? stylesheets_->count() : 0; }

TreeNode* TreeInfo::stylesheetAt(int i) const {
  return stylesheets_ ? static_cast<TreeNode*>(stylesheets_->get(i)) : nullptr;
}

// Ownership passes on every path: a node that cannot be stored is deleted rather than handed back,
// whether the array allocation or the append failed.
bool TreeInfo::addStylesheet(TreeNode* node) {
  if (node == nullptr) return false;
  if (stylesheets_ == nullptr) stylesheets_ = new (std::nothrow) ExtPtrArray();
  if (stylesheets_ == nullptr || !stylesheets_->append(node)) {
    delete node;
    return false;
  }
  return true;
}

namespace {

// Used by both text setters. The old buffer is freed first, so a null text, a length of 0 or less,
// or a failed allocation all leave the slot null; for example setDoctypeText("") computes n = 0
// and removes the DOCTYPE.
void replaceText(StringBuffer*& slot, const char* text, int n) {
  delete slot;
  slot = nullptr;
  if (text == nullptr || n <= 0) return;
  slot = new (std::nothrow) StringBuffer(text, n, 0);
}

}  // namespace

void TreeInfo::setDoctypeText(const char* text) {
  setDoctypeTextN(text, text ? static_cast<int>(std::strlen(text)) : 0);
}
void TreeInfo::setPiText(const char* text) {
  setPiTextN(text, text ? static_cast<int>(std::strlen(text)) : 0);
}
void TreeInfo::setDoctypeTextN(const char* text, int n) { replaceText(doctypeText_, text, n); }
void TreeInfo::setPiTextN(const char* text, int n) { replaceText(piText_, text, n); }

void TreeInfo::addRefs(int n) { refCount_ += n; }

void TreeInfo::releaseRef() {
  if (refCount_ > 0) --refCount_;
}

// ============================================================================
// TreeNode: creation and deletion
// ============================================================================

TreeNode::TreeNode()
    : marker_(kAlive),
      isCdata_(0),
      refCount_(0),
      info_(nullptr),
      tag_(nullptr),
      attributes_(nullptr),
      content_(nullptr),
      children_(nullptr),
      parent_(nullptr),
      next_(nullptr),
      previous_(nullptr) {}

// The result has no TreeInfo and no parent; it joins a document only through appendChild or by
// becoming a root in createRoot.
TreeNode* TreeNode::createDetached(const char* tag) {
  TreeNode* node = new (std::nothrow) TreeNode();
  if (node != nullptr) node->setTag(tag);
  return node;
}

TreeNode* TreeNode::createRoot(const char* tag) {
  TreeNode* node = createDetached(tag);
  if (node == nullptr) return nullptr;
  // When the TreeInfo cannot be allocated, the half-built node is deleted, so a caller never
  // receives a root without document information.
  node->info_ = new (std::nothrow) TreeInfo();
  if (node->info_ == nullptr) {
    delete node;
    return nullptr;
  }
  node->info_->setRoot(node);
  return node;
}

TreeNode* TreeNode::createChild(TreeNode* parent, const char* tag) {
  if (parent == nullptr || !parent->isAlive()) return createRoot(tag);
  TreeNode* node = createDetached(tag);
  if (node == nullptr) return nullptr;
  // A refused or failed append leaves the new node unattached, so it is deleted here and null is
  // returned.
  if (!parent->appendChild(node)) {
    delete node;
    return nullptr;
  }
  return node;
}

TreeNode::~TreeNode() {
  // Runs while children_ is still allocated, because the walk reads and pops this node's child
  // list.
  deleteDescendants();
  marker_ = kDestroyed;
  delete tag_;
  delete content_;
  delete attributes_;
  delete children_;
  // Only the node that the TreeInfo names as its root deletes it; every other node just points at
  // it, and a TreeInfo already marked destroyed is left alone.
  if (info_ != nullptr && info_->isAlive() && info_->root() == this) delete info_;
  info_ = nullptr;
}

void TreeNode::deleteDescendants() {
  TreeNode* cur = this;
  for (;;) {
    TreeNode* child = nullptr;
    // pop takes entries from the end, so siblings are deleted last to first; an entry that is not
    // alive is dropped from the list without being followed or deleted.
    while (child == nullptr && cur->children_ != nullptr && cur->children_->count() > 0) {
      child = static_cast<TreeNode*>(cur->children_->pop());
      if (child != nullptr && !child->isAlive()) child = nullptr;
    }
    if (child != nullptr) {
      // Descend before deleting anything, so the deepest node is reached first.
      cur = child;
      continue;
    }
    // The walk ends once this node's list is empty; this node itself is left to the destructor
    // that called the walk.
    if (cur == this) return;
    // cur has no children left, so its own destructor finds nothing to do
    // here and the deletion does not nest.
    TreeNode* parent = cur->parent_;
    // cur was already popped from its parent's list. For r > a > b: pop a and descend, pop b and
    // descend, b is empty so delete b and climb to a, a is now empty so delete a and climb to r, r
    // is empty and is this, so return.
    delete cur;
    cur = parent;
  }
}

// ============================================================================
// Structure
// ============================================================================

bool TreeNode::appendChild(TreeNode* child) {
  if (!isAlive() || child == nullptr || !child->isAlive()) return false;
  // A child still linked under another parent would end up in two child lists.
  if (child->parent_ != nullptr && child->parent_ != this) return false;
  // A shared non-null TreeInfo means the child is already somewhere in this tree (this node, an
  // ancestor or any other node), so linking it would create a cycle or a second parent.
  if (child->info_ != nullptr && child->info_ == info_) return false;
  if (info_ == nullptr) {
    // Without a document to compare, look for the child among this node's
    // ancestors (only detached trees come here; documents never do).
    for (const TreeNode* a = this; a != nullptr; a = a->parent_) {
      if (a == child) return false;
    }
  }

  int carriedRefs = 0;
  if (child->info_ != nullptr) {
    if (child->info_->isAlive()) {
      // The child's document references are saved before its TreeInfo is deleted. In the test,
      // sub's count is 2 and doc's is 1, so doc ends at 3.
      carriedRefs = child->info_->refCount();
      delete child->info_;
    }
    child->info_ = nullptr;
  }

  if (children_ == nullptr) {
    int initial = 5;
    // The new list starts with room for as many children as the previous sibling has, or 5 when it
    // has none; a previous sibling with 12 children gives 12.
    if (previous_ != nullptr && previous_->isAlive() && previous_->childCount() > 0) {
      initial = previous_->childCount();
    }
    children_ = new (std::nothrow) ExtPtrArray(initial, 5);
    if (children_ == nullptr) return false;
  }
  // The current last child is read before the append so that it can be linked forward to the new
  // one.
  TreeNode* last = static_cast<TreeNode*>(children_->last());
  if (!children_->append(child)) return false;
  if (last != nullptr) last->next_ = child;
  child->previous_ = last;
  child->next_ = nullptr;
  child->parent_ = this;

  // Give the subtree this document, walking it through the child lists
  // with a cursor rather than recursion: down the first child, across to
  // the next sibling, back up through the parents.
  TreeNode* n = child;
  for (;;) {
    n->info_ = info_;
    TreeNode* first = n->children_ ? static_cast<TreeNode*>(n->children_->get(0)) : nullptr;
    if (first != nullptr) {
      n = first;
      continue;
    }
    while (n != child && n->next_ == nullptr) n = n->parent_;
    if (n == child) break;
    n = n->next_;
  }
  // Only a parent that has a TreeInfo receives the carried count.
  if (info_ != nullptr) info_->addRefs(carriedRefs);
  return true;
}

int TreeNode::childCount() const { return children_ ? children_->count() : 0; }

TreeNode* TreeNode::childAt(int i) const {
  if (children_ == nullptr) return nullptr;
  TreeNode* c = static_cast<TreeNode*>(children_->get(i));
  // A node that is not alive is reported as absent, just like an index out of range.
  return (c != nullptr && c->isAlive()) ? c : nullptr;
}

TreeNode* TreeNode::findChildN(int n, const char* tag) const {
  if (n < 0) return nullptr;
  const int count = childCount();
  for (int i = 0; i < count; ++i) {
    TreeNode* c = childAt(i);
    // n counts down on each match, and the match seen at 0 is returned. With n = 1 and children a,
    // A, a, the first a turns n into 0 and the second a is returned; A never matches because the
    // comparison is exact.
    if (c != nullptr && c->tagEquals(tag) && n-- == 0) return c;
  }
  return nullptr;
}

TreeNode* TreeNode::findChild(const char* tag) const { return findChildN(0, tag); }

TreeInfo* TreeNode::info() const {
  return (info_ != nullptr && info_->isAlive()) ? info_ : nullptr;
}

bool TreeNode::isDocumentRoot() const {
  const TreeInfo* i = info();
  return i != nullptr && i->root() == this;
}

// ============================================================================
// Tag, content, attributes
// ============================================================================

void TreeNode::setTag(const char* text) {
  if (tag_ == nullptr) {
    tag_ = new (std::nothrow) StringBuffer(StringBuffer::WithCapacity{16});
    if (tag_ == nullptr) return;
  }
  // Null becomes empty before cleaning. " !!a!b" cleans to "!!a!b", the loop counts 2 leading
  // bangs and the tag becomes "a!b"; "!" alone becomes empty.
  tag_->setString(text ? text : "");
  tag_->keepNameChars();
  // "<!" opens a comment or a declaration, so a tag written with a leading
  // "!" would not read back as an element.
  int bangs = 0;
  while (tag_->getString()[bangs] == '!') ++bangs;
  if (bangs > 0) tag_->removeRange(0, bangs);
}

const char* TreeNode::getTag() const { return tag_ ? tag_->getString() : ""; }

bool TreeNode::tagEquals(const char* tag) const {
  return std::strcmp(getTag(), tag ? tag : "") == 0;
}

void TreeNode::setContent(const char* text) {
  // Null empties only a buffer that already exists, so hasContent still tells a node that once had
  // content from one that never had any.
  if (text == nullptr) {
    if (content_ != nullptr) content_->clear();
    return;
  }
  if (content_ == nullptr) {
    // A failed allocation leaves content_ null, which getContent reads as empty.
    content_ = new (std::nothrow) StringBuffer(text);
    return;
  }
  content_->setString(text);
}

const char* TreeNode::getContent() const { return content_ ? content_->getString() : ""; }

int TreeNode::contentLength() const { return content_ ? content_->getSize() : 0; }

StringBuffer* TreeNode::contentBuffer() {
  if (content_ == nullptr) content_ = new (std::nothrow) StringBuffer(StringBuffer::WithCapacity{120});
  return content_;
}

void TreeNode::addAttribute(const char* name, const char* value) {
  if (name == nullptr || *name == 0) return;
  StringBuffer cleaned(name);
  cleaned.keepNameChars();
  // Attribute names may not start with a digit, "-" or ".": such a name
  // gets a letter in front. The cleaned name decides ("%1" cleans to "1"),
  // so that a name read back from its written form stays the same.
  const char first = cleaned.getString()[0];
  if ((first >= '0' && first <= '9') || first == '-' || first == '.') cleaned.prepend("A");
  if (attributes_ == nullptr) {
    attributes_ = new (std::nothrow) AttributeSet();
    if (attributes_ == nullptr) return;
  }
  attributes_->add(cleaned.getString(), value);
}

bool TreeNode::getAttribute(const char* name, StringBuffer& out) const {
  // out is cleared even here, so a caller never reads stale text after a false return.
  if (attributes_ == nullptr) {
    out.clear();
    return false;
  }
  return attributes_->get(name, out);
}

void TreeNode::removeAttribute(const char* name) {
  if (attributes_ != nullptr) attributes_->removeAll(name);
}

int TreeNode::attributeCount() const { return attributes_ ? attributes_->count() : 0; }

// ============================================================================
// Document information
// ============================================================================

void TreeNode::setEncoding(const char* value) {
  TreeInfo* doc = info();
  if (doc == nullptr) return;
  TreeNode* decl = doc->declaration();
  if (decl == nullptr) {
    // The declaration is a detached node owned by the TreeInfo. It is created, with version 1.0,
    // only the first time an encoding is set.
    decl = createDetached("xml");
    if (decl == nullptr) return;
    decl->addAttribute("version", "1.0");
    doc->setDeclaration(decl);
  }
  // Removing before adding leaves a single encoding: setting utf-8 and then windows-1252 leaves 2
  // attributes, version and encoding.
  decl->removeAttribute("encoding");
  decl->addAttribute("encoding", value);
}

bool TreeNode::getEncoding(StringBuffer& out) const {
  // Cleared first, so out is empty on every false return.
  out.clear();
  const TreeInfo* doc = info();
  if (doc == nullptr || doc->declaration() == nullptr) return false;
  return doc->declaration()->getAttribute("encoding", out);
}

void TreeNode::setDoctype(const char* text) {
  if (TreeInfo* doc = info()) doc->setDoctypeText(text);
}

void TreeNode::setPiText(const char* text) {
  if (TreeInfo* doc = info()) doc->setPiText(text);
}

// ============================================================================
// References
// ============================================================================

void TreeNode::addRef() {
  // The node's count and the document's total move together; a node without a live TreeInfo counts
  // only on itself.
  ++refCount_;
  if (TreeInfo* doc = info()) doc->addRefs(1);
}

void TreeNode::release() {
  // A release without a matching addRef changes nothing: it must not take
  // away a reference that another document object holds on the tree.
  if (refCount_ <= 0) return;
  --refCount_;
  if (TreeInfo* doc = info()) doc->releaseRef();
}
