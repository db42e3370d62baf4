/*
 * Builds paths from a directory and a second path, and picks unused temporary file names. Both
 * combiners trim the directory, turn its "/" into "\" and join with one "\": combineWithFilePart
 * keeps only the last component reported by the system's full-path call, while combineRelative
 * keeps the whole second path once stripRoot has removed its root. makeTempName probes candidates
 * with fileExists, and the two wrappers below reuse it.
 */
#include "fs/path_compose.h"

#include <string>

#include "crypto/tavlin_rand.h"
#include "fs/file_sys.h"
#include "fs/path_policy.h"
#include "fs/path_text.h"

namespace fsys {

namespace {

// dir trimmed and normalised, as the combiners start.
std::string trimmedDir(const XString& dir) {
  XString trimmed(dir);
  trimmed.trim();
  XString normalized;
  normalize(trimmed, normalized);
  return utf8Of(normalized);
}

constexpr int kTempCandidates = 201;

std::string randomChars() {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    // Each draw maps 0-25 to A-Z and 26-35 to 0-9, so v = 30 gives '4'.
    const uint32_t v = TavlinRand::randomInRange(0, 35);
    s += static_cast<char>(v < 26 ? 'A' + v : '0' + (v - 26));
  }
  return s;
}

}  // namespace

void combineWithFilePart(const XString& dir, const XString& path, XString& out) {
  std::string d = trimmedDir(dir);
  XString part;
  getFilePart(path, part);
  if (!d.empty() && d.back() != '\\') d += '\\';
  setUtf8(out, d + utf8Of(part));
}

void stripRoot(XString& path) {
  XString normalized;
  normalize(path, normalized);
  std::string p = utf8Of(normalized);
  if (p.compare(0, 8, "\\\\?\\UNC\\") == 0) {
    p = "\\\\" + p.substr(8);
  } else if (p.compare(0, 4, "\\\\?\\") == 0) {
    p.erase(0, 4);
  }
  size_t keep = 0;
  if (p.compare(0, 2, "\\\\") == 0) {
    const size_t endServer = p.find('\\', 2);
    const size_t endShare = endServer == std::string::npos ? endServer : p.find('\\', endServer + 1);
    if (endShare == std::string::npos) {
      // "\\srv" or "\\srv\share" with nothing after the share is all root, so the result is empty.
      keep = p.size();
    } else {
      keep = p.find_first_not_of('\\', endShare);
    }
  } else if (p.size() >= 2 && p[1] == ':') {
    keep = p.find_first_not_of('\\', 2);
  } else if (!p.empty() && p[0] == '\\') {
    keep = p.find_first_not_of('\\');
  }
  if (keep == std::string::npos) keep = p.size();
  setUtf8(path, p.substr(keep));
}

void combineRelative(const XString& dir, const XString& relPath, XString& out) {
  std::string d = trimmedDir(dir);
  // With no directory nothing is stripped, so an absolute relPath stays absolute.
  if (d.empty()) {
    normalize(relPath, out);
    return;
  }
  if (d.back() != '\\') d += '\\';
  XString rest(relPath);
  stripRoot(rest);
  setUtf8(out, d + utf8Of(rest));
}

bool makeTempName(const char* baseName, const XString& directory, XString& out, LogBase& log) {
  std::string dirText = utf8Of(directory);
  if (dirText.empty() || (dirText.back() != '/' && dirText.back() != '\\')) dirText += '/';

  std::string name = baseName != nullptr && *baseName != '\0' ? baseName : "x";
  if (name.find('.') == std::string::npos) name += ".tmp";
  // The split is at the last dot: "report.tar.gz" gives stem "report.tar" and extension ".gz".
  const size_t dot = name.rfind('.');
  const std::string stem = name.substr(0, dot);
  const std::string ext = name.substr(dot);

  XString candidate;
  XString dirX, fileX;
  setUtf8(dirX, dirText);
  setUtf8(fileX, stem + "_" + randomChars() + ext);
  combineWithFilePart(dirX, fileX, candidate);

  // Probe failures go to a discarded log, so only the final error reaches the caller's log.
  LogNull quiet;
  // tried counts candidates checked, and the call fails only when the 201st candidate also exists.
  for (int tried = 1; fileExists(candidate, quiet); ++tried) {
    if (tried == kTempCandidates) {
      out.clear();
      log.addError("Failed to find an unused temporary file name");
      return false;
    }
    // Later candidates use dirText as given, "/" included, instead of going through
    // combineWithFilePart.
    setUtf8(candidate, dirText + stem + "_" + randomChars() + ext);
  }
  out.copyFrom(candidate);
  return true;
}

bool makeTempNameInTemp(const char* baseName, XString& out, LogBase& log) {
  XString temp;
  getTempDirectory(temp);
  return makeTempName(baseName, temp, out, log);
}

bool makeTempNameSb(const char* baseName, const XString& directory, StringBuffer& out,
                    LogBase& log) {
  XString name;
  // Cleared first so that a failure leaves out empty.
  out.clear();
  if (!makeTempName(baseName, directory, name, log)) return false;
  out.setString(name.getUtf8());
  // Catches the "/" that a retried candidate still carries from dirText.
  out.replaceByte('/', '\\');
  return true;
}

}  // namespace fsys
