// The installed file system, shared by both backends.
#include "platform/platform_fs.h"

namespace platform {

namespace {
FileSystem* g_installed = nullptr;  // null: the system's
}  // namespace

FileSystem::~FileSystem() = default;

FileSystem& fileSystem() { return g_installed != nullptr ? *g_installed : systemFileSystem(); }

FileSystem* installFileSystem(FileSystem* fs) {
  FileSystem* previous = g_installed;
  g_installed = fs;
  return previous;
}

}  // namespace platform
