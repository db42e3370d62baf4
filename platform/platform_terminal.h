// The terminal services of the self-extractor's terminal host: whether a
// person sits at a terminal, reading an answer from it (with the echo off
// for a password), writing to it, and Ctrl-C.
//
// POSIX reaches the real services (isatty, termios, poll and SIGINT). The
// Win32 stub is a GUI program with dialogs of its own: there it has no
// terminal, nothing can be read from one and an interrupt never arrives.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Standard input and standard error are both terminals: someone can be
// asked, and sees the question.
bool stdinAndStderrAreTerminals();

// From this call on, an interrupt (Ctrl-C) no longer ends the process: it
// is recorded for interruptRequested, and a readTerminalLine that waits
// returns kInterrupted. Calls that the interrupt breaks off are not
// restarted by the system, so a waiting read returns at once. Idempotent.
void catchInterrupts();

// An interrupt has arrived since catchInterrupts. It stays recorded: the
// work it asked to stop is not resumed.
bool interruptRequested();

enum class TerminalRead {
  kLine,         // line holds the answer, without its line end
  kEndOfInput,   // end of input (Ctrl-D) before anything was typed
  kInterrupted,  // an interrupt arrived (also one that came before the call)
  kTooLong,      // the line had more than maxBytes bytes; it was read to
                 // its end and dropped
  kFailed,       // standard input cannot be read
};

// Writes prompt to standard error, then reads one line from standard
// input: at most maxBytes bytes of it are kept, so memory stays bounded
// whatever arrives. With hideInput the terminal stops echoing (a password)
// before the prompt appears, so nothing typed after it shows, and what was
// typed ahead is discarded; the previous mode is restored before the call
// returns, whatever ends the read, and also when a signal ends or stops the
// process during the read (the echo goes off again when it continues).
// End of input after some text gives that text as the line.
TerminalRead readTerminalLine(const std::string& prompt, std::string& line, bool hideInput, size_t maxBytes);

// Writes text to standard error as it is, whole (a write that an interrupt
// breaks off goes on). The caller has made it safe to show.
void writeTerminal(const std::string& text);

}  // namespace platform
