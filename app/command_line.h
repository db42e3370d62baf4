// The self-extractor's command line: one narrow text without the
// program's own name, split into tokens and applied to the configuration.
#pragma once

#include <string>
#include <vector>

struct CommandToken {
  std::string text;
  size_t offset;  // where it starts in the command line
};

// Separators are single spaces and tabs: two in a row give an empty token,
// a leading or trailing one an empty first or last token. A double quote
// toggles a quoted section in which separators are ordinary; a backslash
// makes the next character ordinary (this rule comes first, so an escaped
// quote neither opens nor closes a section). Quotes and backslashes stay in
// the tokens. An empty line gives no tokens.
std::vector<CommandToken> tokenizeCommandLine(const char* line);

enum class CommandOption { kNone, kUnzipDir, kPassword, kSetupArgs, kCleanup, kVerbose, kDebug, kLog };

// The option a token names (trimmed, whole token, any case); kNone for
// anything else.
CommandOption optionOf(const std::string& token);
// "-unzipDir", "-pwd", "-ap" and "-log" take the very next token.
bool takesValue(CommandOption option);

// The option value rules: "-unzipDir" and "-pwd" trimmed with every double
// and single quote removed; "-ap" trimmed, each backslash-quote pair kept
// as a plain quote and every other double quote removed.
std::string unquotedValue(const std::string& token);
std::string setupArgsValue(const std::string& token);

// line with the token after each "-pwd" replaced by "********", for
// anything that is written down.
std::string maskedCommandLine(const char* line);
