/*
 * Walks a source directory through the platform file system and sorts what it finds into items to
 * pack and skipped entries with a reason. walk lists one directory, gives each entry a relative
 * name joined with "\" and an opening path joined with "/", leaves out entries of other kinds,
 * names that did not convert exactly, and names the stub's rules refuse, then recurses into each
 * kept directory. A refused directory is never entered, so its contents appear in neither list.
 * collectTree clears both lists, starts walk at the root with an empty prefix, and sorts both
 * lists by name bytes.
 */
#include "pack/pack_tree.h"

#include <algorithm>

#include "encoding/x_string.h"
#include "platform/platform_fs.h"

namespace {

// Converts a platform UTF-16 name to UTF-8 by way of XString.
std::string utf8Of(const platform::WideText& w) {
  XString x;
  x.setFromUtf16(w.data());
  return x.getUtf8();
}

// Stops at the first directory that cannot be listed and returns false; the items and skipped
// entries gathered up to then stay in the lists.
bool walk(const std::string& dirPath, const std::string& prefix, payload::NameRules rules,
          std::vector<PackItem>& items, std::vector<SkippedItem>& skipped, LogBase& log) {
  XString dir;
  dir.setFromUtf8(dirPath.c_str());
  std::vector<platform::DirectoryEntry> entries;
  if (!platform::fileSystem().listDirectoryW(dir.getUtf16(), entries)) {
    log.addError("Cannot read the directory.");
    log.addData("path", dirPath.c_str());
    return false;
  }
  for (const platform::DirectoryEntry& e : entries) {
    const std::string leaf = utf8Of(e.name);
    const std::string name = prefix.empty() ? leaf : prefix + "\\" + leaf;
    const std::string path = dirPath + "/" + leaf;
    if (e.kind == platform::DirectoryEntry::kOther) {
      skipped.push_back({name, "not a regular file or directory"});
      continue;
    }
    if (!e.nameExact) {
      skipped.push_back({name, "the name is not valid UTF-8"});
      continue;
    }
    // The stub refuses what it cannot create exactly where the name says.
    if (!payload::isSafeEntryName(name.data(), name.size(), rules)) {
      skipped.push_back({name, rules == payload::NameRules::kWindows ? "a Windows stub would refuse the name"
                                                                     : "the stub would refuse the name"});
      continue;
    }
    PackItem item;
    item.name = name;
    item.path = path;
    item.isDirectory = e.kind == platform::DirectoryEntry::kDirectory;
    item.size = e.size;
    item.written = e.written;
    item.attributes = e.attributes;
    items.push_back(item);
    // Recursion depth follows the depth of the tree, and a failure below unwinds every level at
    // once.
    if (item.isDirectory && !walk(path, name, rules, items, skipped, log)) return false;
  }
  return true;
}

}  // namespace

bool collectTree(const std::string& root, payload::NameRules rules, std::vector<PackItem>& items,
                 std::vector<SkippedItem>& skipped, LogBase& log) {
  items.clear();
  skipped.clear();
  if (!walk(root, "", rules, items, skipped, log)) return false;
  // std::string compares as unsigned char, so "a" sorts before "a\b" and a directory always
  // precedes its contents, though a sibling such as "a!" (0x21 is below "\" at 0x5C) can sort
  // between them.
  std::sort(items.begin(), items.end(),
            [](const PackItem& a, const PackItem& b) { return a.name < b.name; });
  std::sort(skipped.begin(), skipped.end(),
            [](const SkippedItem& a, const SkippedItem& b) { return a.name < b.name; });
  return true;
}
