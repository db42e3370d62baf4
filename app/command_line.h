// The self-extractor's command line: one UTF-8 text without the program's
// own name (platform::programCommandLine), split into tokens and read into
// the options it asks for; SfxApp applies them.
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

// What a command line asks for. Values follow the option rules above and
// stay UTF-8; a later option overrides an earlier one of the same name.
struct CommandLineOptions {
  std::vector<CommandToken> tokens;
  bool hasUnzipDir = false;
  std::string unzipDir;
  bool hasPassword = false;
  std::string password;
  bool hasSetupArgs = false;
  std::string setupArgs;
  bool cleanup = false;
  bool verbose = false;
  bool debug = false;
  // Every "-log" value (trimmed), in order: each one opens the log anew.
  std::vector<std::string> logPaths;
  // The echo text: what the options with values were given, and the
  // values that are missing. Never holds a password.
  std::string echo;
  // Indexes of the tokens to mask wherever the command line is written
  // down: each "-pwd" value and, when that value is empty because two
  // separators followed "-pwd", the first non-empty token after it, which
  // is the password the user meant.
  std::vector<size_t> secretTokens;
};

// Tokenizes line and reads its options in order; no side effects.
CommandLineOptions parseCommandOptions(const char* line);

// line with every non-empty secret token of options (parsed from line)
// replaced by "********"; the other tokens stay as they were, byte for
// byte, and the result splits into the same tokens.
std::string maskedCommandLine(const char* line, const CommandLineOptions& options);
std::string maskedCommandLine(const char* line);
