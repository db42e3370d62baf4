/*
 * Turns the self-extractor's command-line text into tokens with byte offsets, reads the options
 * out of those tokens, and rebuilds the line with password tokens masked. parseCommandOptions
 * drives the flow: tokenizeCommandLine, then optionOf and takesValue for each token, then the
 * value rule of each option. The token list and secret indexes it returns are what
 * maskedCommandLine needs, so both must come from the same line.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cstring>

#include "core/string_buffer.h"
#include "encoding/content_coding.h"

namespace {

// Strips spaces, tabs, CR and LF at both ends; a string of only those gives an empty result, e.g.
// "  a b\t" gives "a b".
std::string trimmed(const std::string& s) {
  const char* ws = " \t\r\n";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// Case folding is ASCII only: just A-Z are lowered, so any other byte, UTF-8 included, must match
// exactly. The length check comes first so b[i] stays within b.
bool equalsNoCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

void replaceAll(std::string& s, const std::string& find, const std::string& repl) {
  // Each search resumes just past the inserted text, so text that was just inserted is never
  // searched again.
  for (size_t at = s.find(find); at != std::string::npos; at = s.find(find, at + repl.size())) {
    s.replace(at, find.size(), repl);
  }
}

}  // namespace

std::vector<CommandToken> tokenizeCommandLine(const char* line) {
  std::vector<CommandToken> tokens;
  if (line == nullptr || *line == 0) return tokens;
  // The first token starts at offset 0; each later one starts at the byte after the separator that
  // closed the previous token.
  CommandToken current{std::string(), 0};
  bool quoted = false;
  for (size_t i = 0; line[i] != 0; ++i) {
    const char c = line[i];
    // A backslash copies itself and the next character together, so the escaped character can
    // neither toggle quoting nor split the token; a backslash at the very end falls through and is
    // kept as an ordinary character.
    if (c == '\\' && line[i + 1] != 0) {
      current.text += c;
      current.text += line[++i];
    } else if (c == '"') {
      quoted = !quoted;
      current.text += c;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      // Every separator closes the current token even when it is empty: "a  b" gives "a" at 0, ""
      // at 2 and "b" at 3.
      tokens.push_back(current);
      current = CommandToken{std::string(), i + 1};
    } else {
      current.text += c;
    }
  }
  // The last token is pushed unconditionally, so a trailing separator leaves an empty last token
  // and an empty line never reaches here.
  tokens.push_back(current);
  return tokens;
}

// A token such as C:\My Dir wrapped in double quotes becomes C:\My Dir; quotes inside the value
// are removed as well.
std::string unquotedValue(const std::string& token) {
  std::string v = trimmed(token);
  std::string out;
  for (char c : v) {
    if (c != '"' && c != '\'') out += c;
  }
  return out;
}

std::string setupArgsValue(const std::string& token) {
  // Escaped quotes are parked under this placeholder while bare quotes are stripped, then restored
  // as plain quotes; x \"y\" wrapped in quotes becomes x "y", the backslashes going away with the
  // placeholder.
  static const char kPlaceholder[] = "_ESCAPED_QUOTE_";
  std::string v = trimmed(token);
  replaceAll(v, "\\\"", kPlaceholder);
  std::string out;
  for (char c : v) {
    if (c != '"') out += c;
  }
  replaceAll(out, kPlaceholder, "\"");
  return out;
}

CommandOption optionOf(const std::string& token) {
  const std::string t = trimmed(token);
  // Anything that does not start with '-' after trimming is rejected before the table is scanned.
  if (t.empty() || t[0] != '-') return CommandOption::kNone;
  static const struct {
    const char* name;
    CommandOption option;
  } kOptions[] = {
      {"-unzipDir", CommandOption::kUnzipDir}, {"-pwd", CommandOption::kPassword},
      {"-ap", CommandOption::kSetupArgs},      {"-cleanup", CommandOption::kCleanup},
      {"-verbose", CommandOption::kVerbose},   {"-debug", CommandOption::kDebug},
      {"-log", CommandOption::kLog},
  };
  for (const auto& o : kOptions) {
    if (equalsNoCase(t, o.name)) return o.option;
  }
  return CommandOption::kNone;
}

bool takesValue(CommandOption option) {
  return option == CommandOption::kUnzipDir || option == CommandOption::kPassword ||
         option == CommandOption::kSetupArgs || option == CommandOption::kLog;
}

CommandLineOptions parseCommandOptions(const char* line) {
  CommandLineOptions o;
  o.tokens = tokenizeCommandLine(line);
  const std::vector<CommandToken>& tokens = o.tokens;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const CommandOption option = optionOf(tokens[i].text);
    if (option == CommandOption::kNone) continue;
    // A value-taking option as the last token consumes nothing; -unzipDir, -pwd and -ap note this
    // in echo, while a trailing -log is dropped without a note.
    if (takesValue(option) && i + 1 >= tokens.size()) {
      switch (option) {
        case CommandOption::kUnzipDir: o.echo += "Missing argument for -unzipDir\n"; break;
        case CommandOption::kPassword: o.echo += "Missing argument for -pwd\n"; break;
        case CommandOption::kSetupArgs: o.echo += "Missing argument for -ap\n"; break;
        default: break;
      }
      continue;
    }
    // ++i consumes the value token so it is never read as an option itself: "-pwd -verbose" sets
    // the password to "-verbose" and leaves verbose off.
    const std::string value = takesValue(option) ? tokens[++i].text : std::string();
    switch (option) {
      case CommandOption::kUnzipDir: {
        o.hasUnzipDir = true;
        // The stored directory is unquoted, but the echo shows the raw token and the
        // quoted-printable form of that raw token.
        o.unzipDir = unquotedValue(value);
        StringBuffer qp;
        ContentCoding coding;
        coding.encodeQuotedPrintable(value.data(), static_cast<uint32_t>(value.size()), qp);
        o.echo += "-unzipDir " + value + "\n";
        o.echo += std::string("quoted-printable: ") + qp.getString() + "\n";
        break;
      }
      case CommandOption::kPassword: {
        o.hasPassword = true;
        o.password = unquotedValue(value);
        o.echo += "-pwd ********\n";
        // "-pwd  word": by the separator rule the value is the empty token
        // between the two separators, but the word is what the user typed
        // as the password. It stays an ordinary token for the options.
        size_t meant = i;
        while (meant < tokens.size() && trimmed(tokens[meant].text).empty()) ++meant;
        if (meant < tokens.size()) o.secretTokens.push_back(meant);
        break;
      }
      case CommandOption::kSetupArgs:
        o.hasSetupArgs = true;
        o.setupArgs = setupArgsValue(value);
        o.echo += "-ap " + value + "\n";
        break;
      case CommandOption::kCleanup: o.cleanup = true; break;
      case CommandOption::kVerbose: o.verbose = true; break;
      case CommandOption::kDebug: o.debug = true; break;
      case CommandOption::kLog: o.logPaths.push_back(trimmed(value)); break;
      case CommandOption::kNone: break;
    }
  }
  return o;
}

std::string maskedCommandLine(const char* line, const CommandLineOptions& options) {
  std::string out = line != nullptr ? line : "";
  // Copied, sorted and deduplicated so that no token is replaced twice and the reverse walk below
  // meets offsets in descending order.
  std::vector<size_t> secrets = options.secretTokens;
  std::sort(secrets.begin(), secrets.end());
  secrets.erase(std::unique(secrets.begin(), secrets.end()), secrets.end());
  // From the end, so that earlier offsets stay valid.
  for (size_t k = secrets.size(); k-- > 0;) {
    const CommandToken& t = options.tokens[secrets[k]];
    // Offsets index the original line; an empty token has nothing to mask and is skipped. The
    // mask's length can differ from the token's, which is what would shift any later offset.
    if (!t.text.empty()) out.replace(t.offset, t.text.size(), "********");
  }
  return out;
}

// Parses line again only to find its secret tokens.
std::string maskedCommandLine(const char* line) { return maskedCommandLine(line, parseCommandOptions(line)); }
