// The command line, the undo lists and the dialog texts of the
// self-extractor (the flows themselves are driven end to end by
// sfxstub_test.sh).
#include "app/sfx_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/dialog_texts.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// A path of the library ("\" separators) as std::filesystem takes it on
// every system.
std::string portable(XString& path) {
  std::string p = path.getUtf8();
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
}

std::vector<std::string> tokens(const char* line) {
  std::vector<std::string> out;
  for (const CommandToken& t : tokenizeCommandLine(line)) out.push_back(t.text);
  return out;
}

TEST(CommandLine, Tokens) {
  using V = std::vector<std::string>;
  struct Case {
    const char* line;
    V expected;
  } cases[] = {
      {"", V{}},
      {"-cleanup", V{"-cleanup"}},
      {"-pwd  word", V{"-pwd", "", "word"}},
      {" a\tb ", V{"", "a", "b", ""}},
      {"-unzipDir \"C:\\my dir\" -cleanup", V{"-unzipDir", "\"C:\\my dir\"", "-cleanup"}},
      // A backslash before the closing quote escapes it: the section stays
      // open to the end.
      {"-unzipDir \"C:\\my dir\\\" -cleanup", V{"-unzipDir", "\"C:\\my dir\\\" -cleanup"}},
      {"-ap \"say \\\"hi\\\" now\" x", V{"-ap", "\"say \\\"hi\\\" now\"", "x"}},
      {"a\\ b", V{"a\\ b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.line), c.expected) << c.line;
}

TEST(CommandLine, ValuesAndMasking) {
  EXPECT_EQ(unquotedValue(" \"C:\\my dir\" "), "C:\\my dir");
  EXPECT_EQ(unquotedValue("'it''s'"), "its");
  EXPECT_EQ(setupArgsValue("\"say \\\"hi\\\" 'now'\""), "say \"hi\" 'now'");
  EXPECT_EQ(optionOf(" -UnZipDir\r"), CommandOption::kUnzipDir);
  EXPECT_EQ(optionOf("-unzipDirs"), CommandOption::kNone);

}

TEST(CommandLine, WhatWasMeantAsThePasswordIsMasked) {
  struct Case {
    const char* line;
    const char* masked;
  } cases[] = {
      {"-PWD \"s e\" -log x", "-PWD ******** -log x"},
      // Two separators: the value is the empty token, but the word after
      // them is what was typed as the password.
      {"-pwd  word -log x", "-pwd  ******** -log x"},
      {"-pwd \t \tword", "-pwd \t \t********"},
      {"-pwd \r word", "-pwd \r ********"},
      {"-pwd  -cleanup", "-pwd  ********"},
      {"-pwd  a  -pwd  b", "-pwd  ********  -pwd  ********"},
      // An explicitly empty password: nothing after it was meant.
      {"-pwd \"\" word", "-pwd ******** word"},
      {"-pwd  ", "-pwd  "},
      {"-pwd", "-pwd"},
      // A value is never an option: "-pwd" as the value of "-ap" hides
      // nothing.
      {"-ap -pwd word", "-ap -pwd word"},
      {"-ap -pwd -pwd secret", "-ap -pwd -pwd ********"},
      {"-ap -pwd -pwd  meant", "-ap -pwd -pwd  ********"},
      // An open quote takes the rest of the line into the value.
      {"-pwd \"a b -log x", "-pwd ********"},
      {"-pwd a\\ b -cleanup", "-pwd ******** -cleanup"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(maskedCommandLine(c.line), c.masked) << c.line;
    // The masked line splits into the same tokens, only the secret ones
    // changed.
    const CommandLineOptions o = parseCommandOptions(c.line);
    EXPECT_EQ(tokenizeCommandLine(maskedCommandLine(c.line).c_str()).size(), o.tokens.size()) << c.line;
  }
  // The meant word stays an ordinary token: "-cleanup" still counts.
  EXPECT_TRUE(parseCommandOptions("-pwd  -cleanup").cleanup);
  EXPECT_EQ(parseCommandOptions("-pwd  word").password, "");
}

class App : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / "tavlin_sfx_app";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    host_ = makeScriptedHost({}, "");
    app_.reset(new SfxApp(*host_));
  }
  void TearDown() override {
    app_.reset();
    fs::remove_all(dir_);
  }
  std::string logText() {
    app_->logFile.close();
    std::ifstream in(dir_ / "log.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string configText(const char* key) {
    XString out;
    app_->config.getText(key, out);
    return out.getUtf8();
  }
  // "-log" keeps quotes: the path must not need them.
  std::string logArg() { return "-log " + (dir_ / "log.txt").string(); }

  fs::path dir_;
  std::unique_ptr<DialogHost> host_;
  std::unique_ptr<SfxApp> app_;
};

TEST_F(App, OptionsSetTheConfigurationAndTheEchoReachesALaterLog) {
  const std::string line = "-PWD \"top secret\" -unzipDir \"C:\\my dir\" -ap \"-q \\\"x\\\"\" -CLEANUP -verbose -debug "
                           "-other x " + logArg();
  app_->parseCommandLine(line.c_str());
  EXPECT_STREQ(app_->password.getString(), "top secret");
  EXPECT_EQ(configText("UnzipDir"), "C:\\my dir");
  EXPECT_EQ(configText("DefaultDir"), "C:\\my dir");
  EXPECT_EQ(configText("SetupExeArgs"), "-q \"x\"");
  EXPECT_EQ(configText("Cleanup"), "1");
  EXPECT_EQ(configText("Verbose"), "1");
  EXPECT_EQ(configText("Debug"), "1");

  const std::string log = logText();
  EXPECT_EQ(log.find("top secret"), std::string::npos) << log;
  EXPECT_EQ(log.find("command line: -PWD ******** -unzipDir"), 0u) << log;
  EXPECT_NE(log.find("\r\n-pwd ********\n-unzipDir \"C:\\my dir\"\nquoted-printable: \"C:\\my dir\"\n"
                     "-ap \"-q \\\"x\\\"\"\n"),
            std::string::npos)
      << log;
}

TEST_F(App, MissingAndEmptyValues) {
  const std::string line = logArg() + " -pwd  w0rd -unzipDir";
  app_->parseCommandLine(line.c_str());
  EXPECT_STREQ(app_->password.getString(), "");
  EXPECT_EQ(configText("UnzipDir"), "");
  const std::string log = logText();
  EXPECT_NE(log.find("-pwd ********\nMissing argument for -unzipDir\n"), std::string::npos);
  EXPECT_EQ(log.find("w0rd"), std::string::npos) << log;

  App::TearDown();
  App::SetUp();
  app_->parseCommandLine((logArg() + " -ap").c_str());
  EXPECT_NE(logText().find("Missing argument for -ap\n"), std::string::npos);
}

// The command line comes as UTF-8 and its values stay UTF-8 whatever the
// ANSI code page; only the password is handed on in the ANSI code page,
// whose bytes make the key.
TEST_F(App, ValuesAreUtf8AndThePasswordIsInTheAnsiCodePage) {
  const std::string greek = "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1";  // Athena
  const std::string cjk = "\xe6\x97\xa5\xe6\x9c\xac";
  struct Case {
    uint32_t codePage;
    const char* password;
    std::string ansi;
  } cases[] = {
      {65001, "\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1", std::string("\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1")},
      {65001, "\xff\xc0\x80", std::string("\xff\xc0\x80")},  // not UTF-8: the bytes as they came
      {1253, "\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1", std::string("\xd9\xec\xdd\xe3\xe1")},
      {1252, "caf\xc3\xa9", std::string("caf\xe9")},
      // What the code page lacks shows as "?", as the system shows it.
      {1252, "\xce\xa9x\xf0\x9f\x98\x80y\xe2\x82\xac", std::string("?x?y\x80")},
      {1252, "\"open sesame\"", std::string("open sesame")},
  };
  for (const Case& c : cases) {
    App::TearDown();
    App::SetUp();
    platform::testing::overrideAnsiCodePage(c.codePage);
    const std::string line = "-unzipDir \"C:\\" + greek + " dir\" -ap \"" + cjk + " \\\"x\\\"\" -pwd " + c.password + " " +
                             logArg();
    app_->parseCommandLine(line.c_str());
    platform::testing::overrideAnsiCodePage(0);
    EXPECT_EQ(configText("UnzipDir"), "C:\\" + greek + " dir");
    EXPECT_EQ(configText("SetupExeArgs"), cjk + " \"x\"");
    EXPECT_EQ(std::string(app_->password.getString()), c.ansi) << c.codePage;
    // The log is UTF-8 throughout.
    const std::string log = logText();
    EXPECT_NE(log.find("-unzipDir \"C:\\" + greek + " dir\"\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(c.password), std::string::npos) << log;
    EXPECT_EQ(log.find("sesame"), std::string::npos) << log;
  }
}

// "UnzipDir" names in the log stay whole even where the ANSI code page
// cannot show them.
TEST_F(App, ExtractionLogLinesAreUtf8) {
  const std::string greek = "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1";
  const std::string target = (dir_ / greek).string();
  app_->parseCommandLine(("-unzipDir " + target + " " + logArg()).c_str());
  platform::testing::overrideAnsiCodePage(1252);
  EXPECT_FALSE(app_->runExtraction(SfxDialog::kNone));  // no payload
  platform::testing::overrideAnsiCodePage(0);
  std::string backslashed = target;
  for (char& ch : backslashed) {
    if (ch == '/') ch = '\\';
  }
  const std::string log = logText();
  EXPECT_NE(log.find("unzipDir = [" + backslashed + "]\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Setting CWD [" + backslashed + "]\r\n"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(dir_ / greek));  // the failed run took it back
}

// Debug makes no undo records and processes none: a list handed over
// under Debug is dropped with every file it names left in place.
TEST_F(App, DebugDeletesNothing) {
  std::ofstream(dir_ / "readme.txt") << "mine";
  fs::create_directories(dir_ / "sub");
  ExtPtrArray list;
  for (const char* r : {"sub\\D", "readme.txtF"}) list.append(new StringBuffer((dir_.string() + "/" + r).c_str()));
  app_->parseCommandLine(("-debug -cleanup -verbose " + logArg()).c_str());
  app_->processUndoList(list);
  EXPECT_EQ(list.count(), 0);
  EXPECT_TRUE(fs::exists(dir_ / "readme.txt"));
  EXPECT_TRUE(fs::is_directory(dir_ / "sub"));
  const std::string log = logText();
  EXPECT_NE(log.find("Debug is set, therefore nothing is deleted.\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("(deleteFile)"), std::string::npos) << log;
}

TEST_F(App, UndoListDeletesFilesThenDirectoriesAndKeepsWhatIsNotEmpty) {
  fs::create_directories(dir_ / "made" / "inner");
  std::ofstream(dir_ / "made" / "inner" / "a.txt") << "a";
  std::ofstream(dir_ / "made" / "b.txt") << "b";
  std::ofstream(dir_ / "made" / "foreign.txt") << "not ours";
  ExtPtrArray list;
  for (const char* r : {"made\\D", "made\\inner\\D", "made\\inner\\a.txtF", "made\\b.txtF", "made\\gone.txtF"}) {
    list.append(new StringBuffer((dir_.string() + "/" + r).c_str()));
  }
  app_->processUndoList(list);
  EXPECT_EQ(list.count(), 0);
  EXPECT_FALSE(fs::exists(dir_ / "made" / "inner"));
  EXPECT_FALSE(fs::exists(dir_ / "made" / "b.txt"));
  EXPECT_TRUE(fs::exists(dir_ / "made" / "foreign.txt"));
}

TEST_F(App, TempDirectoryNamesAreFreshAndPrivateDirectoriesAreCreated) {
  XString a, b;
  ASSERT_TRUE(app_->makeTempDirName(a));
  ASSERT_TRUE(app_->makeTempDirName(b));
  const std::string name = fs::path(portable(a)).filename().string();
  EXPECT_EQ(name.size(), 8u) << name;
  EXPECT_EQ(name.rfind("tvz_", 0), 0u) << name;
  EXPECT_NE(std::string(a.getUtf8()), std::string(b.getUtf8()));

  ExtPtrArray created;
  XString dir;
  ASSERT_TRUE(app_->prepareTempUnzipDir(SfxDialog::kNone, created, dir));
  EXPECT_TRUE(fs::is_directory(portable(dir)));
  ASSERT_EQ(created.count(), 1);
  EXPECT_EQ(std::string(static_cast<StringBuffer*>(created.get(0))->getString()), std::string(dir.getUtf8()) + "D");
  app_->processUndoList(created);
  EXPECT_FALSE(fs::exists(portable(dir)));
}

// The main dialog proposes a temporary directory for "AutoTemp"; unzipping
// to it creates it fresh, and a directory that has meanwhile appeared under
// that name (someone else's) is left alone for another fresh one.
TEST_F(App, AutoTempProposalFromTheMainDialogIsCreatedFresh) {
  for (const bool squatted : {false, true}) {
    App::TearDown();
    App::SetUp();
    app_->config.setText("AutoTemp", "1");
    app_->parseCommandLine(logArg().c_str());
    std::string field;
    app_->mainDialogInit(field);
    ASSERT_FALSE(field.empty());
    XString proposal;
    proposal.setFromUtf8(field.c_str());
    const fs::path proposed = portable(proposal);
    if (squatted) {
      fs::create_directories(proposed);
      std::ofstream(proposed / "theirs.txt") << "not ours";
    }
    app_->mainDialogUnzip(field);  // there is no payload: the extraction fails after the directory
    const std::string log = logText();
    const size_t at = log.find("created unzip dir: [");
    ASSERT_NE(at, std::string::npos) << log;
    // The first created-items record: the directory and its letter D.
    std::string created = log.substr(at + 20, log.find(']', at) - at - 20);
    ASSERT_EQ(created.back(), 'D') << created;
    created.pop_back();
    const std::string leaf = proposed.filename().string();
    if (squatted) {
      EXPECT_EQ(created.find(leaf), std::string::npos) << created;
      EXPECT_TRUE(fs::exists(proposed / "theirs.txt"));
      fs::remove_all(proposed);
    } else {
      EXPECT_EQ(created.size() - created.rfind(leaf), leaf.size()) << created;
    }
    // The failed run takes back the directory it made.
    XString made;
    made.setFromUtf8(created.c_str());
    EXPECT_FALSE(fs::exists(portable(made))) << created;
  }
}

TEST_F(App, DialogTextsTakeTheConfiguredOverrides) {
  auto textOf = [&](SfxDialog d, int control) {
    for (const DialogText& t : dialogTexts(app_->config, d)) {
      if (t.control == control) return t.text;
    }
    return std::string("(none)");
  };
  app_->config.setText("MainUnzipBtn", "Go");
  app_->config.setText("PwTitle", "Key");
  EXPECT_EQ(textOf(SfxDialog::kMain, 1001), "Unzip");  // only with "MainUnzipLabel"
  EXPECT_EQ(textOf(SfxDialog::kPassword, 0), "Key");
  EXPECT_EQ(textOf(SfxDialog::kPassword, 2), "Cancel");
  app_->config.setText("MainUnzipLabel", "Folder:");
  EXPECT_EQ(textOf(SfxDialog::kMain, 1001), "Go");
  EXPECT_EQ(textOf(SfxDialog::kMain, 1017), "Folder:");

  int w = 0, h = 0;
  app_->config.setInt("MainWidth", 500);
  dialogSize(app_->config, SfxDialog::kMain, w, h);
  EXPECT_EQ(w, 0);  // without a height the resource size stays
  app_->config.setInt("MainHeight", 300);
  dialogSize(app_->config, SfxDialog::kMain, w, h);
  EXPECT_EQ(w, 500);
  EXPECT_EQ(h, 300);
}

}  // namespace
