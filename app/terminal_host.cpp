// The terminal host: the four dialogs as a person at a terminal expects
// them, on standard error with answers from standard input.
//
//   main dialog      its texts, then "Unzip to dir: [PROPOSAL] ": Enter
//                    unzips to the proposal, a typed directory replaces it,
//                    end of input (Ctrl-D) is Close
//   password dialog  its caption as the prompt, read with the echo off;
//                    end of input is Cancel
//   progress dialog  asks nothing: it runs as its first timer message would
//   finished dialog  its texts; answered OK at once
//   progress bars    one line redrawn in place: percent, bytes, rate
//   message boxes    "TITLE: TEXT"
//
// Every text shown passes terminalSafeText first. Ctrl-C at a question
// ends the program with exit code 1 (Close, or Cancel, which fails the
// run); during an extraction the payload reader stops at its next check
// (SaProgress::cancelled) and the run fails as any other, deleting its
// partial file.
#include "app/terminal_host.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog_host.h"
#include "app/dialog_texts.h"
#include "app/sfx_app.h"
#include "crypto/secure_zero.h"
#include "platform/platform.h"
#include "platform/platform_terminal.h"

namespace {

// The longest answer kept: a terminal's own line limit is about as long.
const size_t kMaxAnswerBytes = 4096;

const int kUnzipButton = 1001;
const int kCloseButton = 2;
const int kOkButton = 1;
const int kCancelButton = 2;
const int kCaptionText = 1014;
const int kUnzipLabel = 1017;

// True, with its length and code point, when text[at] starts a
// well-formed UTF-8 sequence of more than one byte (no overlong forms,
// surrogates or values above U+10FFFF).
bool utf8Sequence(const std::string& text, size_t at, size_t& length, uint32_t& codePoint) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return false;
  }
  if (at + length > text.size()) return false;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[at + k]);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return false;
    codePoint = codePoint << 6 | (c & 0x3F);
  }
  return true;
}

// Characters that, printable in themselves, change how a terminal shows
// the text around them.
bool reordersOrBreaks(uint32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

std::string byteCount(uint64_t bytes) {
  char text[32];
  const double kib = 1024.0;
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%u B", static_cast<unsigned>(bytes));
  } else if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KiB", bytes / kib);
  } else if (bytes < 1024ull * 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f MiB", bytes / (kib * kib));
  } else {
    std::snprintf(text, sizeof text, "%.2f GiB", bytes / (kib * kib * kib));
  }
  return text;
}

std::string textOf(const std::vector<DialogText>& texts, int control) {
  for (const DialogText& t : texts) {
    if (t.control == control) return t.text;
  }
  return std::string();
}

// An answer that would have to be changed to be shown (a control
// character, bytes that are not UTF-8) names no directory anyone meant:
// arrow keys at a prompt that does not know them type ESC sequences.
bool showsAsTyped(const std::string& answer) { return terminalSafeText(answer) == answer; }

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

class TerminalHost : public DialogHost {
 public:
  int runMainDialog(SfxApp& app) override {
    open(SfxDialog::kMain);
    std::string field;
    app.mainDialogInit(field);
    const std::vector<DialogText> texts = dialogTexts(app.config, SfxDialog::kMain);
    showHeading(texts);
    say(keysLine(texts, kUnzipButton, kCloseButton));
    const std::string label = terminalSafeText(textOf(texts, kUnzipLabel));
    while (!ended(SfxDialog::kMain) && !app.quitPosted) {
      // After its run the dialog has nothing more to offer: Unzip is
      // disabled for good.
      if (unzipDisabled_) {
        app.mainDialogClose(dialog_code::kCancel);
        break;
      }
      const std::string prompt = field.empty() ? label + " " : label + " [" + terminalSafeText(field) + "] ";
      std::string answer;
      switch (platform::readTerminalLine(prompt, answer, false, kMaxAnswerBytes)) {
        case platform::TerminalRead::kLine: {
          const std::string typed = trimmed(answer);
          if (!typed.empty() && !showsAsTyped(typed)) {
            say("A directory cannot hold control characters or bytes that are not UTF-8.\n");
            break;
          }
          if (!typed.empty()) field = typed;
          app.mainDialogUnzip(field);
          break;
        }
        case platform::TerminalRead::kTooLong:
          say("That is too long for a directory.\n");
          break;
        case platform::TerminalRead::kEndOfInput:
          say("\n");
          app.mainDialogClose(dialog_code::kCancel);
          break;
        case platform::TerminalRead::kInterrupted:
        case platform::TerminalRead::kFailed:
          // Ctrl-C, or a terminal that can no longer be read (hung up):
          // nobody answers, and nothing was extracted.
          say("\n");
          interrupted(app);
          app.mainDialogClose(dialog_code::kSystemClose);
          break;
      }
    }
    endProgressLine();
    return code(SfxDialog::kMain);
  }

  int runPasswordDialog(SfxApp& app, SfxDialog) override {
    open(SfxDialog::kPassword);
    const std::vector<DialogText> texts = dialogTexts(app.config, SfxDialog::kPassword);
    endProgressLine();
    say(terminalSafeText(textOf(texts, 0)) + "\n");
    say(keysLine(texts, kOkButton, kCancelButton));
    std::string answer;
    const platform::TerminalRead read =
        platform::readTerminalLine(terminalSafeText(textOf(texts, kCaptionText)) + " ", answer, true, kMaxAnswerBytes);
    // Nothing typed was echoed, the line end neither.
    say("\n");
    switch (read) {
      case platform::TerminalRead::kLine: {
        std::string ansi = passwordInAnsiCodePage(answer);
        app.passwordOk(ansi);
        secureZero(&ansi[0], ansi.size());
        break;
      }
      case platform::TerminalRead::kTooLong:
        // As the title bar's close button: the question comes again.
        say("That is too long for a password.\n");
        endDialog(SfxDialog::kPassword, dialog_code::kSystemClose);
        break;
      case platform::TerminalRead::kEndOfInput:
      case platform::TerminalRead::kFailed:
        app.passwordCancel();
        break;
      case platform::TerminalRead::kInterrupted:
        interrupted(app);
        app.passwordCancel();
        break;
    }
    secureZero(&answer[0], answer.size());
    return code(SfxDialog::kPassword);
  }

  int runProgressDialog(SfxApp& app) override {
    open(SfxDialog::kProgress);
    app.progressDialogInit();
    showHeading(dialogTexts(app.config, SfxDialog::kProgress));
    app.progressDialogTimer();
    app.progressDialogRun();
    endProgressLine();
    return code(SfxDialog::kProgress);
  }

  int runFinishedDialog(SfxApp& app, SfxDialog) override {
    open(SfxDialog::kFinished);
    endProgressLine();
    showHeading(dialogTexts(app.config, SfxDialog::kFinished));
    app.finishedDialogEnd(dialog_code::kFinishedOk);
    return code(SfxDialog::kFinished);
  }

  // The progress line shows the application's byte counts.
  void attach(SfxApp& app) override { app_ = &app; }

  void messageBox(SfxDialog, const std::string& text, const std::string& title) override {
    endProgressLine();
    say(terminalSafeText(title) + ": " + terminalSafeText(text, true) + "\n");
  }

  void endDialog(SfxDialog dialog, int code) override {
    ended_[index(dialog)] = true;
    codes_[index(dialog)] = code;
  }

  void disableUnzipButton(SfxDialog dialog) override {
    if (dialog == SfxDialog::kMain) unzipDisabled_ = true;
  }

  // Percent 0 starts a run's line. The line ends at 100 % or when anything
  // else is written; a run whose line was ended early (its error box) does
  // not draw a full bar after it.
  void setProgressBar(SfxDialog, int percent) override {
    if (app_ == nullptr || platform::interruptRequested()) return;
    if (percent >= 100 && !lineOpen_) return;
    if (!lineOpen_) {
      lineOpen_ = true;
      lineWidth_ = 0;
      lineStartTick_ = platform::tickCount();
      lineStartBytes_ = app_->bytesDone;
    }
    const uint64_t since = app_->bytesDone >= lineStartBytes_ ? app_->bytesDone - lineStartBytes_ : 0;
    std::string line = progressLineText(percent, app_->bytesDone, since, platform::tickCount() - lineStartTick_);
    const size_t width = line.size();
    if (width < lineWidth_) line.append(lineWidth_ - width, ' ');
    lineWidth_ = width;
    platform::writeTerminal("\r" + line);
    if (percent >= 100) {
      lineOpen_ = false;
      platform::writeTerminal("\n");
      if (!pendingResult_.empty()) say(pendingResult_ + "\n");
      pendingResult_.clear();
    }
  }

  // The result comes after the run's line: at once when it has ended,
  // else when the bar reaches 100 % (which the application sets next).
  void setResultText(SfxDialog, const char* text) override {
    const std::string shown = terminalSafeText(text);
    if (lineOpen_) {
      pendingResult_ = shown;
    } else {
      say(shown + "\n");
    }
  }

 private:
  static size_t index(SfxDialog d) { return static_cast<size_t>(d); }

  void open(SfxDialog d) {
    ended_[index(d)] = false;
    codes_[index(d)] = 0;
  }
  bool ended(SfxDialog d) const { return ended_[index(d)]; }
  int code(SfxDialog d) const { return codes_[index(d)]; }

  // Anything written ends the progress line first.
  void say(const std::string& text) {
    endProgressLine();
    platform::writeTerminal(text);
  }

  void endProgressLine() {
    if (!lineOpen_) return;
    lineOpen_ = false;
    platform::writeTerminal("\n");
    if (!pendingResult_.empty()) platform::writeTerminal(pendingResult_ + "\n");
    pendingResult_.clear();
  }

  // The title, then the caption unless it says the same.
  void showHeading(const std::vector<DialogText>& texts) {
    const std::string title = terminalSafeText(textOf(texts, 0));
    const std::string caption = terminalSafeText(textOf(texts, kCaptionText));
    say(title + "\n");
    if (!caption.empty() && caption != title) say(caption + "\n");
  }

  // Which key presses which button.
  static std::string keysLine(const std::vector<DialogText>& texts, int enterButton, int endButton) {
    return "(Enter: " + terminalSafeText(textOf(texts, enterButton)) +
           ", Ctrl-D: " + terminalSafeText(textOf(texts, endButton)) + ")\n";
  }

  // Ctrl-C at a question ends the program with exit code 1, whatever the
  // button it stands for would leave.
  static void interrupted(SfxApp& app) { app.exitCode = 1; }

  SfxApp* app_ = nullptr;
  bool ended_[5] = {};
  int codes_[5] = {};
  bool unzipDisabled_ = false;
  bool lineOpen_ = false;
  size_t lineWidth_ = 0;
  uint32_t lineStartTick_ = 0;
  uint64_t lineStartBytes_ = 0;
  std::string pendingResult_;
};

}  // namespace

std::string terminalSafeText(const std::string& text, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (keepLineBreaks && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
      } else if (keepLineBreaks && c == '\n') {
        out += '\n';
        ++i;
      } else if (c < 0x20 || c == 0x7F) {
        out += '^';
        out += c == 0x7F ? '?' : static_cast<char>(c + 0x40);
        ++i;
      } else {
        out += static_cast<char>(c);
        ++i;
      }
      continue;
    }
    size_t length = 0;
    uint32_t codePoint = 0;
    if (!utf8Sequence(text, i, length, codePoint)) {
      out += '?';
      ++i;
      continue;
    }
    if (reordersOrBreaks(codePoint)) {
      out += '?';
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

std::string progressLineText(int percent, uint64_t bytesDone, uint64_t bytesSinceStart, uint32_t elapsedMs) {
  char head[16];
  std::snprintf(head, sizeof head, "%3d %%", percent < 0 ? 0 : percent > 100 ? 100 : percent);
  std::string line = std::string(head) + "  " + byteCount(bytesDone);
  if (elapsedMs > 0) {
    line += "  " + byteCount(bytesSinceStart * 1000 / elapsedMs) + "/s";
  }
  return line;
}

std::unique_ptr<DialogHost> makeTerminalHost() {
  if (!platform::stdinAndStderrAreTerminals()) return nullptr;
  platform::catchInterrupts();
  return std::unique_ptr<DialogHost>(new TerminalHost());
}
