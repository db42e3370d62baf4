// SfxApp: the self-extractor's process-wide state and everything it does,
// from start-up to the exit code.
//
//   start-up (sfx_app.cpp)    payload, configuration, command line, log
//                             file, flow choice, exit code
//   extraction (sfx_run.cpp)  password, extraction directory, entries
//   setup (sfx_setup.cpp)     the setup program, the command interpreter,
//                             undo lists
//   dialogs (sfx_dialogs.cpp) what the dialogs do; a DialogHost shows them
//
// One instance per process. The payload's source stays open for its
// lifetime.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/dialog_host.h"
#include "app/sfx_config.h"
#include "app/sfx_log_file.h"
#include "core/ext_ptr_array.h"
#include "core/string_buffer.h"
#include "encoding/x_string.h"
#include "payload/simple_archive.h"
#include "platform/platform_ui.h"

class FileDataSource;
class SfxApp;

// A password typed as UTF-8 in the bytes of the ANSI code page, from which
// the payload key has always been made (the password dialog reads those
// bytes): a character the code page lacks becomes "?". On a UTF-8 system
// the bytes stay as they are.
std::string passwordInAnsiCodePage(const std::string& utf8);

// Moves the progress bars of the main and progress dialogs as the payload
// is read. 64-bit throughout, so payloads above 4 GiB show true progress.
class SfxProgress : public SaProgress {
 public:
  explicit SfxProgress(SfxApp& app) : app_(app) {}
  void progress(uint64_t consumed, uint64_t produced) override;
  // The process has been interrupted (a Ctrl-C that the terminal host
  // caught); never in a process that does not catch interrupts.
  bool cancelled() override;

 private:
  SfxApp& app_;
};

class SfxApp {
 public:
  explicit SfxApp(DialogHost& host);
  ~SfxApp();
  SfxApp(const SfxApp&) = delete;
  SfxApp& operator=(const SfxApp&) = delete;

  // The whole run: start-up, the flow, the exit code. commandLine is the
  // program's command line without its name, in UTF-8.
  int winMain(const char* commandLine);

  // ---- Start-up ----
  // finished: the flow has already run (no message loop).
  bool initInstance(const char* commandLine, bool& finished);
  bool openPayload();
  // parseCommandOptions, then applyCommandLine.
  void parseCommandLine(const char* commandLine);
  // Puts the options of commandLine into the configuration and the
  // password (in the ANSI code page), opens the log for each "-log" (each
  // time with the masked command line) and writes the echo text.
  void applyCommandLine(const char* commandLine, const CommandLineOptions& options);

  // ---- Extraction run ----
  bool runExtraction(SfxDialog owner);
  bool UnzipToFile(SfxDialog owner, StringBuffer& errText, ExtPtrArray& undoList, bool cleanup);
  bool askPassword(SfxDialog owner);
  bool prepareTempUnzipDir(SfxDialog owner, ExtPtrArray& createdDirs, XString& dir);
  // A fresh name in the system's temporary directory: its directory, "tvz_",
  // four random characters; not created. False when no name can be had.
  bool makeTempDirName(XString& out);

  // ---- Setup and clean-up ----
  void runSetup(SfxDialog owner, XString& dir, ExtPtrArray& undoList);
  bool runShellCommand(bool wait, const char* arguments);
  // Deletes what the records name, last first, and empties the list.
  void processUndoList(ExtPtrArray& list);

  // ---- What the dialogs do (the host calls these) ----
  // Main dialog initialisation: the directory its field starts with
  // ("null" shows as empty).
  void mainDialogInit(std::string& fieldUtf8);
  // The Unzip button with the field's text (UTF-8).
  void mainDialogUnzip(const std::string& fieldUtf8);
  void mainDialogClose(int code);
  // Password dialog.
  void passwordOk(const std::string& textAnsi);
  void passwordCancel();
  // Progress dialog: initialisation, a timer message, the command that
  // runs the extraction (once), the system close command.
  void progressDialogInit();
  void progressDialogTimer();
  void progressDialogRun();
  void progressDialogClose();
  // Finished dialog: OK or the system close command.
  void finishedDialogEnd(int code);
  // The system could not show dialog: a message, exit code 1, and the
  // steps that waited for it end (a password dialog counts as cancelled).
  void dialogNotShown(SfxDialog dialog);

  // ---- State ----
  DialogHost& host;
  SfxConfig config;
  SimpleArchive archive;
  SfxProgress progressSink;
  StringBuffer password;
  SfxLogFile logFile;
  int exitCode = 0;
  bool passwordCancelled = false;
  bool setupNotAwaited = false;
  bool progressStarted = false;
  bool mainDialogOpen = false;      // set when those dialogs initialise
  bool progressDialogOpen = false;
  // The quit message was posted: the dialogs still open end, and with
  // them the program.
  bool quitPosted = false;
  // The hidden window that owns start-up's message boxes, and its title
  // and class from the string table.
  platform::WindowHandle hiddenWindow = 0;
  XString windowTitle;
  XString windowClass;
  // The temporary directory the main dialog proposed ("AutoTemp"): if it
  // is unzipped to, it is created as a fresh, private directory.
  std::string autoTempProposal;
  int64_t payloadSize = 0;
  // Set by openPayload when the file ends before the payload does: what
  // the user is told, and start-up then refuses to go on.
  std::string incompleteArchive;
  uint64_t bytesDone = 0;
  uint32_t shownPercent = 0;

 private:
  void message(SfxDialog owner, const std::string& text, const char* title = "Error");
  void endAndQuit(SfxDialog owner, int code);
  void postQuit();
  // Start-up's texts and the hidden window's class.
  void loadWindowTexts();
  // Creates dir as a fresh private directory, or another fresh temporary
  // directory when dir has come to exist since it was proposed.
  bool createProposedTempDir(SfxDialog owner, ExtPtrArray& createdDirs, XString& dir);
  // One private directory (see platform::createPrivateDirectory); one made
  // is recorded in createdDirs.
  platform::CreateDirResult createPrivateDir(ExtPtrArray& createdDirs, XString& dir);
  // What the user is told of a payload cut short: held bytes after the
  // stub, recorded (0: not known) those the payload's length names.
  static std::string incompleteText(uint64_t recorded, uint64_t held);
  // How many of the marker's first bytes (1 to 7) end the file; 0 when none.
  static size_t markerCutAtEnd(XString& path);
  // "Failed to ensure dir exists": the log line, the box, the dialog ended.
  bool dirFailed(SfxDialog owner, XString& dir);
  // "Failed to run ..." with its log line.
  void reportSetupNotStarted(const XString& exe, const XString& dir);
  // The current directory for the log: UTF-8, at most 1,000 characters.
  static std::string currentDirectoryForLog();

  std::unique_ptr<FileDataSource> source_;
};
