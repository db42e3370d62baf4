// The non-interactive and scripted dialog hosts.
#include "app/dialog_host.h"

#include <cstdio>
#include <utility>

#include "app/dialog_texts.h"
#include "app/sfx_app.h"
#include "platform/platform.h"
#include "platform/platform_app.h"

DialogHost::~DialogHost() = default;

bool DialogHost::waitForProcess(platform::ProcessHandle process, uint32_t& exitCode) {
  return platform::waitForProcess(process, exitCode);
}

namespace {

// Each script line answers the next dialog or message box:
//   main unzip [DIR]   main close   main browse DIR
//   password TEXT      password cancel      password close
//   progress run       progress close
//   finished ok        finished close
//   message ok
// A line that does not answer the dialog now shown is left for a later one
// (with a note on stderr); without a line the answer is the unattended one.
class ScriptedHost : public DialogHost {
 public:
  // lines are consumed front to back through next_; an empty transcript path disables the
  // transcript.
  ScriptedHost(std::vector<std::string> lines, std::string transcriptPath)
      : lines_(std::move(lines)), transcript_(std::move(transcriptPath)) {}

  int runMainDialog(SfxApp& app) override {
    // open resets this dialog's ended flag and code, so a second run of the same dialog starts
    // fresh.
    open(SfxDialog::kMain);
    std::string field;
    app.mainDialogInit(field);
    record(app, SfxDialog::kMain, "main", field);
    bool pressed = false;
    // Loops until a handler ends the dialog through endDialog or posts quit. A browse answer or an
    // unknown verb only changes the field or prints a note, and the loop goes on.
    while (!ended_[index(SfxDialog::kMain)] && !app.quitPosted) {
      std::string answer;
      if (take("main", answer)) {
        // The verb is the text before the first space and arg everything after it; "unzip" alone
        // keeps the field that mainDialogInit filled.
        const std::string verb = answer.substr(0, answer.find(' '));
        const std::string arg = answer.size() > verb.size() ? answer.substr(verb.size() + 1) : std::string();
        if (verb == "unzip") {
          if (!arg.empty()) field = arg;
          pressUnzip(app, field);
          pressed = true;
        } else if (verb == "close") {
          app.mainDialogClose(dialog_code::kCancel);
        } else if (verb == "browse") {
          appendTranscript("browse | Please select a folder.");
          if (!arg.empty()) field = arg;
        } else {
          std::fprintf(stderr, "script: main dialog cannot \"%s\"\n", answer.c_str());
        }
      } else if (!pressed) {
        pressUnzip(app, field);
        pressed = true;
      } else {
        app.mainDialogClose(dialog_code::kCancel);
      }
    }
    return codes_[index(SfxDialog::kMain)];
  }

  int runPasswordDialog(SfxApp& app, SfxDialog) override {
    open(SfxDialog::kPassword);
    record(app, SfxDialog::kPassword, "password", nullptr);
    std::string answer;
    // A missing or non-matching line means Cancel. Exactly "cancel" or "close" are taken as
    // buttons, so neither word can be given as a password; any other text goes to passwordOk as
    // typed.
    if (!take("password", answer) || answer == "cancel") {
      app.passwordCancel();
    } else if (answer == "close") {
      // Close ends the dialog directly with the system-close code, without calling any application
      // handler.
      endDialog(SfxDialog::kPassword, dialog_code::kSystemClose);
    } else {
      app.passwordOk(answer);
    }
    return codes_[index(SfxDialog::kPassword)];
  }

  int runProgressDialog(SfxApp& app) override {
    open(SfxDialog::kProgress);
    app.progressDialogInit();
    record(app, SfxDialog::kProgress, "progress", nullptr);
    std::string answer;
    // Only an explicit "close" skips the run; otherwise progressDialogTimer and then
    // progressDialogRun start the extraction as the first timer message would.
    if (take("progress", answer) && answer == "close") {
      app.progressDialogClose();
    } else {
      app.progressDialogTimer();
      app.progressDialogRun();
    }
    return codes_[index(SfxDialog::kProgress)];
  }

  int runFinishedDialog(SfxApp& app, SfxDialog) override {
    open(SfxDialog::kFinished);
    record(app, SfxDialog::kFinished, "finished", nullptr);
    std::string answer;
    // A finished line other than "close" is consumed and still counts as OK.
    const bool closed = take("finished", answer) && answer == "close";
    app.finishedDialogEnd(closed ? dialog_code::kSystemClose : dialog_code::kFinishedOk);
    return codes_[index(SfxDialog::kFinished)];
  }

  void messageBox(SfxDialog, const std::string& text, const std::string& title) override {
    appendTranscript("message | " + oneLine(title) + " | " + oneLine(text));
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::string answer;
    // The answer text is not used; a matching "message" line is only consumed so that later lines
    // stay aligned with later dialogs.
    take("message", answer);
  }

  void endDialog(SfxDialog dialog, int code) override {
    ended_[index(dialog)] = true;
    codes_[index(dialog)] = code;
  }

  void disableUnzipButton(SfxDialog dialog) override {
    // Only the main dialog's Unzip button is tracked; once disabled, further presses print a note
    // and call nothing.
    if (dialog == SfxDialog::kMain) unzipDisabled_ = true;
  }

 private:
  // ended_ and codes_ hold one slot per SfxDialog value, five in all, indexed by the enum's value.
  static size_t index(SfxDialog d) { return static_cast<size_t>(d); }

  void open(SfxDialog d) {
    ended_[index(d)] = false;
    codes_[index(d)] = 0;
  }

  void pressUnzip(SfxApp& app, const std::string& field) {
    if (unzipDisabled_) {
      std::fprintf(stderr, "script: the Unzip button is disabled\n");
      return;
    }
    app.mainDialogUnzip(field);
  }

  // The next line's answer when its first word is kind.
  bool take(const char* kind, std::string& answer) {
    // A mismatched line is not consumed: next_ stays put, so the line waits for a later dialog of
    // its kind and every dialog in between gets the unattended answer.
    if (next_ >= lines_.size()) return false;
    const std::string& line = lines_[next_];
    const std::string word = line.substr(0, line.find(' '));
    if (word != kind) {
      std::fprintf(stderr, "script: line \"%s\" does not answer the %s %s\n", line.c_str(), kind,
                   std::string(kind) == "message" ? "box" : "dialog");
      return false;
    }
    ++next_;
    // The answer is everything after the first space; a one-word line gives an empty answer.
    answer = line.size() > word.size() ? line.substr(word.size() + 1) : std::string();
    return true;
  }

  // Line breaks (the error texts have them) as the two characters \n.
  static std::string oneLine(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      // CR is dropped and LF written as backslash-n, so a multi-line text stays on one transcript
      // line.
      if (text[i] == '\r') continue;
      if (text[i] == '\n') {
        out += "\\n";
      } else {
        out += text[i];
      }
    }
    return out;
  }

  void record(SfxApp& app, SfxDialog dialog, const char* kind, const std::string* extra) {
    std::string line = kind;
    // The transcript line is kind, then each of the dialog's texts with the title first, then the
    // extra field, all joined by " | ".
    for (const DialogText& t : dialogTexts(app.config, dialog)) line += " | " + oneLine(t.text);
    if (extra != nullptr) line += " | " + oneLine(*extra);
    appendTranscript(line);
  }
  // Passing nullptr picks the pointer overload with no extra field; passing a string picks this
  // one and adds it as the last field.
  void record(SfxApp& app, SfxDialog dialog, const char* kind, const std::string& extra) {
    record(app, dialog, kind, &extra);
  }

  void appendTranscript(const std::string& line) {
    if (transcript_.empty()) return;
    // Opened for each line, so that a process that ends at once loses none.
    std::FILE* f = std::fopen(transcript_.c_str(), "ab");
    if (f == nullptr) return;
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }

  std::vector<std::string> lines_;
  size_t next_ = 0;
  std::string transcript_;
  bool ended_[5] = {};
  int codes_[5] = {};
  bool unzipDisabled_ = false;
};

}  // namespace

std::unique_ptr<DialogHost> makeScriptedHost(std::vector<std::string> lines, std::string transcriptPath) {
  return std::unique_ptr<DialogHost>(new ScriptedHost(std::move(lines), std::move(transcriptPath)));
}

std::unique_ptr<DialogHost> makeHostFromEnvironment() {
  std::vector<std::string> lines;
  std::string scriptPath;
  // Set at all, even empty, the variable asks for an unattended run.
  const bool scripted = platform::getEnvironmentVariable("TAVLIN_SFX_SCRIPT", scriptPath);
  if (!scripted) {
    // The system host comes first, then the terminal host; when neither exists the code falls
    // through with an empty script path to the non-interactive host.
    if (std::unique_ptr<DialogHost> system = makeSystemDialogHost()) return system;
    if (std::unique_ptr<DialogHost> terminal = makeTerminalHost()) return terminal;
  }
  if (!scriptPath.empty()) {
    std::string text;
    // A read failure only writes a note; the host is still made and answers from whatever lines
    // text yields.
    if (!platform::readWholeFileAnsi(scriptPath.c_str(), text)) {
      std::fprintf(stderr, "script: cannot read %s; answering without it\n", scriptPath.c_str());
    }
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      // start moves past the LF; a final line without an LF ends at the end of the text.
      start = end + 1;
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
      if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
  }
  std::string transcript;
  // Read however the host was reached, so the non-interactive fall-through writes a transcript
  // too.
  platform::getEnvironmentVariable("TAVLIN_SFX_TRANSCRIPT", transcript);
  return makeScriptedHost(std::move(lines), transcript);
}
