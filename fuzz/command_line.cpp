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
//   - the password handed on is the value read, in the ANSI code page: the
//     same bytes where that is UTF-8 (POSIX); on Windows the same
//     characters, ASCII ones (and in Windows-1252 Latin-1 ones)
//     unchanged, a character the code page lacks as "?" and every
//     occurrence of one character treated alike.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/dialog_host.h"
#include "app/sfx_app.h"
#include "encoding/x_string.h"
#include "fuzz/scratch_folder.h"
#include "platform/platform.h"

namespace {

void check(bool ok, const char* what, const std::string& line) {
  if (ok) return;
  std::fprintf(stderr, "broken invariant: %s\nline: [%s]\n", what, line.c_str());
  std::abort();
}

std::string readFile(const std::filesystem::path& path) {
  std::string out;
  return fuzzing::readWholeFile(path, out) ? out : "(cannot be read)";
}

// The code points of well-formed UTF-8 (shortest forms, no surrogates,
// nothing above U+10FFFF); false for anything else.
bool codePoints(const std::string& s, std::vector<uint32_t>& out) {
  out.clear();
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    const size_t n = b < 0x80                ? 1
                     : b >= 0xC2 && b <= 0xDF ? 2
                     : b >= 0xE0 && b <= 0xEF ? 3
                     : b >= 0xF0 && b <= 0xF4 ? 4
                                              : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t c = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out.push_back(c);
    i += n;
  }
  return true;
}

// kept: the bytes the application keeps as the password read.
void checkPasswordHandedOn(const std::string& read, const std::string& kept, const std::string& line) {
  bool ascii = true;
  for (char c : read) ascii &= static_cast<unsigned char>(c) < 0x80;
  const uint32_t kUtf8CodePage = 65001;
  if (ascii || platform::ansiCodePage() == kUtf8CodePage) {
    check(kept == read, "the password is handed on as read", line);
    return;
  }
  XString fromAnsi;
  fromAnsi.setFromAnsi(kept.c_str());
  std::vector<uint32_t> keptChars, readChars;
  check(codePoints(fromAnsi.getUtf8(), keptChars), "the password handed on reads back from the ANSI code page", line);
  if (!codePoints(read, readChars)) {
    // What bytes that are no UTF-8 become is the converter's choice; the
    // ASCII characters around them stay, in order.
    size_t at = 0;
    for (char c : read) {
      if (static_cast<unsigned char>(c) >= 0x80) continue;
      while (at < keptChars.size() && keptChars[at] != static_cast<unsigned char>(c)) ++at;
      check(at < keptChars.size(), "the ASCII characters of a password that is no UTF-8 stay", line);
      ++at;
    }
    return;
  }
  check(keptChars.size() == readChars.size(), "the password keeps its characters in the ANSI code page", line);
  // Windows-1252, the Western code page, holds Latin-1's letters and signs
  // (U+00A0-U+00FF) at their own byte values.
  const bool western = platform::ansiCodePage() == 1252;
  std::vector<uint32_t> lacked, kept1;
  for (size_t i = 0; i < readChars.size(); ++i) {
    const uint32_t c = readChars[i];
    if (western && c >= 0xA0 && c <= 0xFF) {
      check(keptChars[i] == c, "a Latin-1 character stays in Windows-1252", line);
    }
    if (keptChars[i] == c) {
      kept1.push_back(c);
      continue;
    }
    check(c >= 0x80 && keptChars[i] == '?', "a character the ANSI code page lacks becomes \"?\"", line);
    lacked.push_back(c);
  }
  for (uint32_t c : lacked) {
    check(std::find(kept1.begin(), kept1.end(), c) == kept1.end(), "one character is kept once and lost once", line);
  }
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
  static const fuzzing::ScratchFolder logDirectory("fuzz-command-line");
  const std::filesystem::path logPath = logDirectory.path() / "log.txt";
  std::error_code removed;
  std::filesystem::remove(logPath, removed);
  check(!removed, "the last log can be removed", line);
  for (std::string& path : options.logPaths) path = fuzzing::utf8Of(logPath);
  std::unique_ptr<DialogHost> host = makeScriptedHost({}, "");
  {
    SfxApp app(*host);
    app.applyCommandLine(line.c_str(), options);
    if (options.hasPassword) checkPasswordHandedOn(options.password, app.password.getString(), line);
    app.logFile.close();
  }
  if (!options.logPaths.empty()) {
    check(readFile(logPath) == "command line: " + masked + "\r\n" + options.echo, "log content", line);
  } else {
    std::error_code ignored;
    check(!std::filesystem::exists(logPath, ignored), "no log without -log", line);
  }
  return 0;
}
