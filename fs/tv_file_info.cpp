/*
 * Fills a tvFileInfo record from the filesystem. load clears the record, reads the attributes,
 * then opens the path to get its three times and, for a file only, its size. A failure after the
 * attributes are read leaves path, attributes and isDirectory set on the record.
 */
#include "fs/tv_file_info.h"

#include "fs/file_sys.h"
#include "fs/tavlin_handle.h"
#include "platform/platform_fs.h"

tvFileInfo::tvFileInfo() { reset(); }

tvFileInfo::~tvFileInfo() = default;

void tvFileInfo::reset() {
  notFound = 0;
  accessDenied = 0;
  path.clear();
  isDirectory = 0;
  attributes = 0;
  created = accessed = written = 0;
  size = 0;
}

bool tvFileInfo::load(const XString& filePath, LogBase& log) {
  reset();
  uint32_t attrs = 0;
  uint32_t osError = 0;
  LogNull quiet;
  if (!fsys::getAttributes(filePath, attrs, osError, quiet)) {
    // The attribute lookup failed, yet the path exists: this fails without setting notFound or
    // logging an error.
    if (fsys::fileExists(filePath, quiet)) return false;
    notFound = 1;
    log.addError("File does not exist.");
    return false;
  }
  attributes = attrs;
  isDirectory = (attrs & platform::kAttributeDirectory) != 0 ? 1 : 0;
  XString copy(filePath);
  path.setString(copy.getUtf8());

  TavlinHandle h;
  int errorClass = 0;
  // A directory is opened through the directory variant.
  const bool opened = isDirectory ? h.openDirectoryForRead(filePath, errorClass, log)
                                  : h.openForRead(filePath, errorClass, log);
  if (!opened) {
    if (errorClass == TavlinHandle::kAccessDenied) accessDenied = 1;
    return false;
  }
  h.getTimes(created, accessed, written);
  if (!isDirectory) {
    const int64_t n = h.size64(log);
    // A negative size means failure; the times are already filled in.
    if (n < 0) return false;
    size = static_cast<uint64_t>(n);
  }
  return true;
}

bool tvFileInfo::loadUtf8(const char* filePath, LogBase& log) {
  if (filePath == nullptr) {
    // Clears the record, as load would, so a null path leaves no earlier data behind.
    reset();
    return false;
  }
  XString p;
  p.setFromUtf8(filePath);
  return load(p, log);
}
