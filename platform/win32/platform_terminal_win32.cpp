// The terminal services on Win32 (see platform/platform_terminal.h): the
// stub is a GUI program with dialogs of its own, so it has no terminal to
// ask, and no interrupt reaches it.
#include <cstdio>

#include "platform/platform_terminal.h"

namespace platform {

bool stdinAndStderrAreTerminals() { return false; }

void catchInterrupts() {}

bool interruptRequested() { return false; }

TerminalRead readTerminalLine(const std::string&, std::string& line, bool, size_t) {
  line.clear();
  return TerminalRead::kFailed;
}

void writeTerminal(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace platform
