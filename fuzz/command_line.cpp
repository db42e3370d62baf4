// Fuzz target: the self-extractor's command line.
//
// The input is a command line (up to its first NUL, which no command line
// holds). It goes through the tokenizer, the option reader, the masking of
// the password and the application of the options to a fresh SfxApp,
// whose log goes to a file in a private temporary directory whatever
// "-log" asked for. Broken invariants abort:
//
//   - the tokens and their offsets describe the input exactly: each token
//     is the bytes at its offset, one space or tab lies between two
//     tokens, and together they cover the whole line;
//   - the masked line splits into the same tokens, the secret ones
//     "********" (or empty, as they were) and every other one unchanged;
//     the password's own token is among those masked;
//   - the echo text does not depend on the secret tokens, and the log
//     holds exactly the masked command line and the echo text;
//   - the password handed on is the value read (UTF-8 is this system's
//     ANSI code page).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/dialog_host.h"
#include "app/sfx_app.h"

namespace {

void check(bool ok, const char* what, const std::string& line) {
  if (ok) return;
  std::fprintf(stderr, "broken invariant: %s\nline: [%s]\n", what, line.c_str());
  std::abort();
}

// One private directory per process, removed when the process ends
// normally.
class LogDirectory {
 public:
  LogDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavlin_fuzz_command_line.XXXXXX").string();
    if (mkdtemp(&pattern[0]) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = pattern;
  }
  ~LogDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t countValue(const std::vector<CommandToken>& tokens, const std::string& value) {
  size_t n = 0;
  for (const CommandToken& t : tokens) n += unquotedValue(t.text) == value ? 1 : 0;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  line.resize(line.find('\0') == std::string::npos ? line.size() : line.find('\0'));

  CommandLineOptions options = parseCommandOptions(line.c_str());
  const std::vector<CommandToken>& tokens = options.tokens;

  // Tokens and offsets are the input.
  check(line.empty() == tokens.empty(), "an empty line and only it gives no tokens", line);
  size_t at = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    check(tokens[i].offset == at, "token offset", line);
    check(line.compare(at, tokens[i].text.size(), tokens[i].text) == 0, "token text", line);
    at += tokens[i].text.size();
    if (i + 1 < tokens.size()) {
      check(at < line.size() && (line[at] == ' ' || line[at] == '\t'), "one separator between tokens", line);
      ++at;
    }
  }
  check(at == line.size(), "tokens cover the line", line);

  // The masked line.
  std::vector<bool> secret(tokens.size(), false);
  for (size_t index : options.secretTokens) {
    check(index < tokens.size(), "secret token index", line);
    secret[index] = true;
  }
  const std::string masked = maskedCommandLine(line.c_str(), options);
  const std::vector<CommandToken> after = tokenizeCommandLine(masked.c_str());
  check(after.size() == tokens.size(), "masking keeps the tokens", line);
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (secret[i] && !tokens[i].text.empty()) {
      check(after[i].text == "********", "a secret token is masked", line);
    } else {
      check(after[i].text == tokens[i].text, "other tokens stay", line);
    }
  }
  if (options.hasPassword && !options.password.empty() && options.password != "********") {
    check(countValue(after, options.password) < countValue(tokens, options.password), "the password's token is masked",
          line);
  }

  // The echo never shows a password: it does not depend on the secret
  // tokens at all. (When a secret token is itself an option, the word
  // typed after "-pwd  ", masking it changes what the line asks for, so
  // the two lines cannot be compared.)
  bool secretOption = false;
  for (size_t index : options.secretTokens) secretOption |= optionOf(tokens[index].text) != CommandOption::kNone;
  if (!secretOption) {
    check(parseCommandOptions(masked.c_str()).echo == options.echo, "the echo does not depend on the password",
          line);
  }

  // Applied to the application, its log redirected.
  static const LogDirectory logDirectory;
  const std::filesystem::path logPath = logDirectory.path() / "log.txt";
  std::filesystem::remove(logPath);
  for (std::string& path : options.logPaths) path = logPath.string();
  std::unique_ptr<DialogHost> host = makeScriptedHost({}, "");
  {
    SfxApp app(*host);
    app.applyCommandLine(line.c_str(), options);
    if (options.hasPassword) check(options.password == app.password.getString(), "password handed on", line);
    app.logFile.close();
  }
  if (!options.logPaths.empty()) {
    check(readFile(logPath) == "command line: " + masked + "\r\n" + options.echo, "log content", line);
  } else {
    check(!std::filesystem::exists(logPath), "no log without -log", line);
  }
  return 0;
}
