// The tree sfxpack packs: every directory and regular file below a source
// directory, named relative to it with "\" separators, in byte order of
// their names (so a directory comes before its contents and the same tree
// always packs in the same order).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "log/log_base.h"
#include "payload/entry_name.h"

struct PackItem {
  std::string name;     // UTF-8, relative, "\" separated
  std::string path;     // UTF-8, for opening
  bool isDirectory = false;
  uint64_t size = 0;
  uint64_t written = 0;  // FILETIME, UTC
  uint32_t attributes = 0;
};

// What was left out, and why.
struct SkippedItem {
  std::string name;  // UTF-8, relative, "\" separated (as near as it goes)
  const char* why;
};

// Collects the tree below root, in the order above. Left out, and named in
// skipped with the reason: anything that is neither a regular file nor a
// directory, and whatever has a name that is no valid text on this system
// or that a stub following `rules` would refuse (a directory with its
// contents). False when a directory cannot be read.
bool collectTree(const std::string& root, payload::NameRules rules, std::vector<PackItem>& items,
                 std::vector<SkippedItem>& skipped, LogBase& log);
