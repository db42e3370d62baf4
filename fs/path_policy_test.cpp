// Path text rules: repairs, long-path forms, roots and combinations, and
// the choice between the narrow and the wide call.
#include "fs/path_policy.h"

#include <gtest/gtest.h>

#include "fs/fs_test_support.h"
#include "fs/path_compose.h"

namespace {

using fstest::logText;
using fstest::utf8;
using fstest::x;

// Each case uses a fresh Logger, so a repair line belongs to its own input. A drive colon is kept,
// also after the long-path prefix, and so is a colon at the very start. Every later colon becomes
// "_". "?" is not among the repaired characters, so "why?" comes back unchanged.
TEST(RepairFileName, ReplacesWhatWindowsRefuses) {
  struct Case {
    const char* in;
    const char* out;
    const char* info;  // the line the repair leaves, or null
  };
  const Case cases[] = {
      {"C:\\a\\b:c\\d", "C:\\a\\b_c\\d", "The : character is not allowed in Windows filenames.."},
      {"\\\\?\\C:\\x:y", "\\\\?\\C:\\x_y", "The : character is not allowed in Windows filenames.."},
      {"folder\\name:x:y", "folder\\name_x_y", "The : character is not allowed in Windows filenames."},
      {":only\\at\\start", ":only\\at\\start", nullptr},
      {"C:\\clean\\path.txt", "C:\\clean\\path.txt", nullptr},
      {"a|b", "a_b", "The | character is not allowed in Windows filenames."},
      {"a*b", "a_b", "The asterisk character is not allowed in Windows filenames."},
      {"<a>", "_a_", "The close-angle-bracket character is not allowed in Windows filenames."},
      {"say \"hi\"", "say _hi_", "The double-quote character is not allowed in Windows filenames."},
      {"why?", "why?", nullptr},
  };
  for (const Case& c : cases) {
    Logger log;
    XString p = x(c.in);
    fsys::repairFileName(p, log);
    EXPECT_EQ(utf8(p), c.out) << c.in;
    const std::string text = logText(log);
    // A repaired path must leave its explanation and its original text in the log. A path needing
    // no repair must leave no "not allowed" line.
    if (c.info != nullptr) {
      EXPECT_NE(text.find(c.info), std::string::npos) << c.in << "\n" << text;
      EXPECT_NE(text.find(c.in), std::string::npos) << "the path before is logged";
    } else {
      EXPECT_EQ(text.find("not allowed"), std::string::npos) << c.in << "\n" << text;
    }
  }
}

// A colon repair also logs the path before as "filename" and the path after as "modifiedFilename".
// The multi-byte UTF-8 text around the repair must come back byte for byte.
TEST(RepairFileName, ColonRepairLogsBothNamesAndKeepsNonAsciiText) {
  Logger log;
  XString p = x("C:\\\xD0\x96\xD1\x83\xD0\xBA\\a:b");  // Жук
  fsys::repairFileName(p, log);
  EXPECT_EQ(utf8(p), "C:\\\xD0\x96\xD1\x83\xD0\xBA\\a_b");
  const std::string text = logText(log);
  EXPECT_NE(text.find("filename"), std::string::npos);
  EXPECT_NE(text.find("modifiedFilename"), std::string::npos);
}

// Full paths come from the fake tree, which takes a path as already full,
// so that drive and server forms can be checked on any system.
class PathText : public ::testing::Test {
 protected:
  // tree_ is declared before use_, so it is built before use_ and destroyed after it.
  fstest::FakeTree tree_{{}};
  platform::ScopedFileSystem use_{tree_};
};

// A server path "\\srv\sh\f" keeps one of its two leading separators after "\\?\UNC". A drive path
// just gains "\\?\". Either long-path form given as input comes back unchanged.
TEST_F(PathText, LongPathForms) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"\\\\srv\\sh\\f", "\\\\?\\UNC\\srv\\sh\\f"},
      {"C:\\x", "\\\\?\\C:\\x"},
      {"\\\\?\\C:\\already", "\\\\?\\C:\\already"},
      {"\\\\?\\UNC\\srv\\sh", "\\\\?\\UNC\\srv\\sh"},
  };
  for (const auto& c : cases) {
    XString out;
    fsys::toLongPathForm(x(c.in), out);
    EXPECT_EQ(utf8(out), c.out) << c.in;
  }
}

// stripRoot removes a drive (including "D:" with no separator), a server and share, either
// long-path prefix, and leading separators, and it turns "/" into "\". A server alone, or a bare
// run of separators, leaves nothing. A doubled separator after the root goes too, so
// "\\?\UNC\srv\share\\sub" gives "sub".
TEST_F(PathText, StripRootAndCombineRelative) {
  const struct {
    const char* in;
    const char* stripped;
  } cases[] = {
      {"\\\\srv\\share\\sub\\f.txt", "sub\\f.txt"},
      {"\\\\srv\\share", ""},
      {"\\\\srv", ""},
      {"\\\\?\\UNC\\srv\\share\\\\sub", "sub"},
      {"\\\\?\\C:\\x\\y", "x\\y"},
      {"D:\\x\\y.txt", "x\\y.txt"},
      {"D:x", "x"},
      {"/lead/slash", "lead\\slash"},
      {"\\\\\\", ""},
      {"rel\\path", "rel\\path"},
  };
  for (const auto& c : cases) {
    XString p = x(c.in);
    fsys::stripRoot(p);
    EXPECT_EQ(utf8(p), c.stripped) << c.in;
  }

  // The base and the stripped path are joined by one "\". The base "  C:/out/  " loses its spaces
  // and its trailing separator to become "C:\out". An empty base gives the normalised stripped
  // path alone.
  XString out;
  fsys::combineRelative(x("C:\\out"), x("\\\\srv\\share\\sub\\f.txt"), out);
  EXPECT_EQ(utf8(out), "C:\\out\\sub\\f.txt");
  fsys::combineRelative(x("  C:/out/  "), x("D:\\x\\y.txt"), out);
  EXPECT_EQ(utf8(out), "C:\\out\\x\\y.txt");
  fsys::combineRelative(x(""), x("a/b"), out);
  EXPECT_EQ(utf8(out), "a\\b");
}

// Only the last component of the second path is kept, whatever its drive or directories. An empty
// directory yields that component by itself.
TEST_F(PathText, CombineWithFilePart) {
  XString out;
  fsys::combineWithFilePart(x("C:\\dir"), x("D:\\other\\name.txt"), out);
  EXPECT_EQ(utf8(out), "C:\\dir\\name.txt");
  fsys::combineWithFilePart(x("C:/dir/"), x("name.txt"), out);
  EXPECT_EQ(utf8(out), "C:\\dir\\name.txt");
  fsys::combineWithFilePart(x(""), x("D:\\other\\name.txt"), out);
  EXPECT_EQ(utf8(out), "name.txt");
}

// The length test counts characters. "C:\" plus 256 letters is 259, below kMaxNarrowPath, so it is
// narrow; 257 letters make 260, so it goes wide.
TEST(NarrowOrWide, ChosenByLengthAnsiFitAndVersion) {
  fstest::ScopedAnsiCodePage cp1252(1252);
  EXPECT_TRUE(fsys::useNarrowCall(x("C:\\plain\\caf\xC3\xA9.txt")));       // é is in 1252
  EXPECT_FALSE(fsys::useNarrowCall(x("C:\\\xD0\x96\xD1\x83\xD0\xBA.txt")));  // Жук is not
  EXPECT_TRUE(fsys::useNarrowCall(x("C:\\" + std::string(256, 'a'))));  // 259 characters
  EXPECT_FALSE(fsys::useNarrowCall(x("C:\\" + std::string(257, 'a'))));  // 260
  {
    // On version 4 the ANSI fit stops mattering, but the length limit still applies, so 303
    // characters stay wide.
    fstest::ScopedWindowsVersion nt4(4);
    EXPECT_TRUE(fsys::useNarrowCall(x("C:\\\xD0\x96\xD1\x83\xD0\xBA.txt")));
    EXPECT_FALSE(fsys::useNarrowCall(x("C:\\" + std::string(300, 'a'))));
  }
}

// The current directory is the scratch directory, as the extraction
// directory is while a payload is read.
class InsideDirectory : public fstest::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(saved_);
    ScratchDir::TearDown();
  }
  std::filesystem::path saved_;
};

TEST_F(InsideDirectory, JudgesThePathTheSystemWouldBeHanded) {
  XString here;
  fsys::getCurrentDirectory(here);
  // This path starts with the same text as the directory but names a sibling, so a plain
  // text-prefix test would accept it.
  const std::string sibling = dir_.u8string() + "x";  // shares the text, not the folder
  const struct {
    std::string path;
    bool inside;
  } cases[] = {
      {"a", true},
      {"a\\b/c.txt", true},
      {"a\\\\b\\", true},
      {".", true},
      {"a\\..", true},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80.txt", true},
      {path("sub/file"), true},
      {"..", false},
      {"../x", false},
      {"a\\..\\..\\x", false},
      {"\\x", false},
      {"/x", false},
      {sibling, false},
      {sibling + "/y", false},
      {(dir_.parent_path() / "y").u8string(), false},
  };
  // Each case must give the same answer under both code page settings. "a\.." resolves to the
  // directory itself and counts as inside. "..", "a\..\..\x", the drive-rooted "\x" and the
  // parent's child all resolve outside it.
  for (uint32_t codePage : {0u, 1252u}) {
    fstest::ScopedAnsiCodePage ansi(codePage);
    for (const auto& c : cases) {
      EXPECT_EQ(fsys::isInsideDirectory(here, x(c.path)), c.inside) << c.path << " (code page " << codePage << ")";
    }
  }
  EXPECT_FALSE(fsys::isInsideDirectory(x(""), x("a")));
  EXPECT_FALSE(fsys::isInsideDirectory(here, x("")));
}

// Reads the real system's locations. The temporary directory must end in a separator, the module
// path must name the test program, and the current directory must match what the standard library
// reports.
TEST(SystemLocations, TempModuleAndCurrentDirectory) {
  XString temp;
  ASSERT_TRUE(fsys::getTempDirectory(temp));
  const std::string t = utf8(temp);
  ASSERT_FALSE(t.empty());
  EXPECT_TRUE(t.back() == '\\' || t.back() == '/') << t;

  XString module;
  ASSERT_TRUE(fsys::getModulePath(module));
  EXPECT_NE(utf8(module).find("fs_tests"), std::string::npos) << utf8(module);

  XString cwd;
  fsys::getCurrentDirectory(cwd);
  EXPECT_EQ(std::filesystem::path(std::filesystem::u8path(utf8(cwd))),
            std::filesystem::current_path());
  {
    // The old systems' narrow calls give the same answers here.
    fstest::ScopedWindowsVersion nt4(4);
    XString again;
    fsys::getCurrentDirectory(again);
    EXPECT_EQ(utf8(again), utf8(cwd));
  }

  // A path ending in a separator has no last component, so its file part is empty.
  XString part;
  fsys::getFilePart(x("some/dir/file.bin"), part);
  EXPECT_EQ(utf8(part), "file.bin");
  fsys::getFilePart(x("some/dir/"), part);
  EXPECT_EQ(utf8(part), "");
}

}  // namespace
