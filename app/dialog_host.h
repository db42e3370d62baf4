// DialogHost: the one way the application reaches its dialogs, message
// boxes and the folder browser.
//
// What the dialogs do (what their buttons start, what they log, when they
// end) belongs to the application (SfxApp's dialog handlers); a host only
// shows them and brings the user's answers. Two hosts come with the
// application itself:
//
//   - the non-interactive host answers as an unattended run would: the main
//     dialog presses Unzip once with the directory it shows and then closes,
//     the password dialog answers Cancel, the progress dialog runs the
//     extraction as its first timer message would, the finished dialog
//     answers OK, and a message box writes "TITLE: TEXT" to stderr;
//   - the scripted host (TAVLIN_SFX_SCRIPT) takes each answer from the next
//     line of a script and, when the lines run out, answers as the
//     non-interactive host; with TAVLIN_SFX_TRANSCRIPT every dialog and
//     message box shown is appended to that file as one line.
//
// The system's own dialogs (system_dialog_host.cpp: Win32 dialogs from the
// program's resources) are a host of their own.
// So is the terminal host (terminal_host.cpp), which asks a person at a
// terminal where the system has no dialogs (the POSIX stub).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_app.h"

class SfxApp;

// The dialogs; kNone is the hidden window (or no owner), which the
// application creates itself (platform/platform_ui.h).
enum class SfxDialog { kNone, kMain, kPassword, kProgress, kFinished };

// Return values a dialog ends with.
namespace dialog_code {
constexpr int kFailed = 0;
constexpr int kOk = 1;
constexpr int kCancel = 2;
constexpr int kUnzip = 1001;
constexpr int kProgressDone = 1002;
constexpr int kFinishedOk = 1015;
constexpr int kSystemClose = 61536;
}  // namespace dialog_code

class DialogHost {
 public:
  virtual ~DialogHost();

  // Modal runs; each returns the code its dialog ended with.
  virtual int runMainDialog(SfxApp& app) = 0;
  virtual int runPasswordDialog(SfxApp& app, SfxDialog owner) = 0;
  virtual int runProgressDialog(SfxApp& app) = 0;
  virtual int runFinishedDialog(SfxApp& app, SfxDialog owner) = 0;

  // text and title are UTF-8; an OK button.
  virtual void messageBox(SfxDialog owner, const std::string& text, const std::string& title) = 0;

  // Called from a handler while dialog runs: it ends with code once the
  // handler returns.
  virtual void endDialog(SfxDialog dialog, int code) = 0;

  // Controls the application touches while a dialog runs. A host without
  // such controls ignores them.
  virtual void setProgressBar(SfxDialog dialog, int percent) {}
  virtual void disableUnzipButton(SfxDialog dialog) {}
  virtual void setResultText(SfxDialog dialog, const char* text) {}

  // The application, once it exists (its constructor calls this).
  virtual void attach(SfxApp& app) {}

  // Called often while a run works inside a dialog's handler (after each
  // chunk of the payload): a host with windows keeps them painted here.
  virtual void keepResponsive() {}

  // Waits for the setup program (platform::waitForProcess); a host with
  // windows keeps them painted meanwhile.
  virtual bool waitForProcess(platform::ProcessHandle process, uint32_t& exitCode);
};

// The host of an unattended or scripted run. lines: the script's answers
// in order (none for the non-interactive host); transcriptPath: empty for
// no transcript.
std::unique_ptr<DialogHost> makeScriptedHost(std::vector<std::string> lines, std::string transcriptPath);

// The system's own dialogs; null where the system has none.
std::unique_ptr<DialogHost> makeSystemDialogHost();

// The dialogs as questions at a terminal (terminal_host.cpp), for a person
// who started the stub there; null unless standard input and standard
// error are both terminals. From its creation on, Ctrl-C no longer ends the
// process: it ends the question being asked, or stops the extraction.
std::unique_ptr<DialogHost> makeTerminalHost();

// The host a run gets: with TAVLIN_SFX_SCRIPT set, the scripted host when
// it names a readable file, else (empty, or unreadable) the non-interactive
// host, and TAVLIN_SFX_TRANSCRIPT is honoured by both; without it the
// system's own dialogs where there are any, else the terminal host when
// standard input and standard error are terminals, else the
// non-interactive host.
std::unique_ptr<DialogHost> makeHostFromEnvironment();
