// The tree sfxpack packs: every directory and regular file below a source
// directory, named relative to it with "\" separators, in byte order of
// their names (so a directory comes before its contents and the same tree
// always packs in the same order).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "log/log_base.h"

struct PackItem {
  std::string name;     // UTF-8, relative, "\" separated
  std::string path;     // UTF-8, for opening
  bool isDirectory = false;
  uint64_t size = 0;
  uint64_t written = 0;  // FILETIME, UTC
  uint32_t attributes = 0;
};

// Collects the tree below root. Anything that is neither a regular file nor
// a directory is named in skipped and left out. False when a directory
// cannot be read.
bool collectTree(const std::string& root, std::vector<PackItem>& items, std::vector<std::string>& skipped,
                 LogBase& log);
