// What the terminal host (terminal_host.cpp, made by makeTerminalHost in
// dialog_host.h) shows, in the form its tests can reach.
#pragma once

#include <cstdint>
#include <string>

// text (UTF-8) as it may be written to a terminal. Titles, captions,
// directories and error texts come from the payload and the command line;
// written as they stand they could move the cursor, retitle the window,
// change the terminal's settings or fake a prompt. So every C0 control
// character and DEL becomes its caret form ("^[" for ESC, "^G", "^?"), and
// the C1 controls, the bidirectional formatting characters, the line and
// paragraph separators and every byte that is not part of well-formed
// UTF-8 become "?". With keepLineBreaks a line feed (or CR LF) stays a
// line break: the application's own messages come in lines.
std::string terminalSafeText(const std::string& text, bool keepLineBreaks = false);

// The progress line, without its carriage return: percent, the bytes done
// and, once time has passed, the rate.
std::string progressLineText(int percent, uint64_t bytesDone, uint64_t bytesSinceStart, uint32_t elapsedMs);
