// What the four dialogs do when they start and when their buttons are
// pressed; a DialogHost shows them and calls these.
#include <string>

#include "app/sfx_app.h"
#include "fs/path_policy.h"

// Tries the sources in order: "UnzipDir", then an "AutoTemp" proposal (only when "UnzipDir" is
// empty), then "DefaultDir", then the current directory. A proposal is written into "UnzipDir" and
// kept in autoTempProposal, so runExtraction can recognise it unchanged and create it fresh. When
// no temporary name can be had, the search falls through to "DefaultDir".
void SfxApp::mainDialogInit(std::string& field) {
  XString dir;
  config.getUnzipDir(dir);
  if (dir.getLength() == 0 && config.isAutoTemp()) {
    if (makeTempDirName(dir)) {
      config.setUnzipDir(dir);
      autoTempProposal = dir.getUtf8();
    }
  }
  if (dir.getLength() == 0) config.getDefaultDir(dir);
  if (dir.getLength() == 0) {
    fsys::getCurrentDirectory(dir);
    std::string text = dir.getUtf8();
    // Only the current-directory fallback is limited, to its first 1,024 bytes.
    if (text.size() > 1024) text.resize(1024);
    field = text;
  } else {
    field = dir.getUtf8();
  }
  if (field == "null") field.clear();
  mainDialogOpen = true;
}

void SfxApp::mainDialogUnzip(const std::string& field) {
  if (field.empty()) {
    message(SfxDialog::kMain, "Please enter an unzip directory.", "Warning");
    return;
  }
  XString dir;
  dir.setFromUtf8(field.c_str());
  config.setUnzipDir(dir);
  const bool ok = runExtraction(SfxDialog::kMain);
  // A failed run ends the process with 1, however the dialog is closed,
  // and is never followed by the finished dialog.
  if (!ok) exitCode = 1;
  host.setResultText(SfxDialog::kMain, ok ? "Finished!" : "Error!");
  host.setProgressBar(SfxDialog::kMain, 100);
  if (ok && config.isShowFin()) host.runFinishedDialog(*this, SfxDialog::kMain);
  // A setup that was started without being awaited ends the main dialog with the Unzip code and
  // posts the quit, so the program does not stay open after it.
  if (setupNotAwaited) endAndQuit(SfxDialog::kMain, dialog_code::kUnzip);
}

void SfxApp::mainDialogClose(int code) { endAndQuit(SfxDialog::kMain, code); }

void SfxApp::passwordOk(const std::string& text) {
  // The field holds at most 499 bytes and the terminator.
  password.setString(text.substr(0, 499).c_str());
  passwordCancelled = false;
  host.endDialog(SfxDialog::kPassword, dialog_code::kOk);
}

void SfxApp::passwordCancel() {
  password.clear();
  passwordCancelled = true;
  host.endDialog(SfxDialog::kPassword, dialog_code::kCancel);
}

void SfxApp::progressDialogInit() {
  logFile.write("Progress dialog initialization...\r\n");
  // Each reopen puts the preceding lines on disk before the next step, and its number shows up in
  // the log as the point it was reopened at.
  logFile.reopen(6);
  progressDialogOpen = true;
  logFile.write("Displayed progress dialog and set timer...\r\n");
  logFile.reopen(7);
}

void SfxApp::progressDialogTimer() {
  logFile.write("Received timer event...\r\n");
  logFile.reopen(5);
}

void SfxApp::progressDialogRun() {
  // The run command may arrive more than once; only the first one extracts.
  if (progressStarted) return;
  progressStarted = true;
  logFile.write("Unzipping from progress dialog...\r\n");
  const bool ok = runExtraction(SfxDialog::kProgress);
  if (!ok) exitCode = 1;
  // The progress dialog is ended before the finished dialog is shown with it as owner. A failure,
  // or a configuration without ShowFin, posts the quit directly.
  host.endDialog(SfxDialog::kProgress, dialog_code::kProgressDone);
  if (ok && config.isShowFin()) {
    host.runFinishedDialog(*this, SfxDialog::kProgress);
  } else {
    postQuit();
  }
}

void SfxApp::progressDialogClose() {
  logFile.write("Progress Dialog - Close...\r\n");
  endAndQuit(SfxDialog::kProgress, dialog_code::kSystemClose);
}

void SfxApp::finishedDialogEnd(int code) { endAndQuit(SfxDialog::kFinished, code); }

void SfxApp::dialogNotShown(SfxDialog dialog) {
  logFile.write("Failed to show a dialog.\r\n");
  message(SfxDialog::kNone, "Failed to show a dialog.");
  exitCode = 1;
  // A password dialog that cannot be shown sets passwordCancelled, so askPassword's loop returns
  // false instead of asking again. Any other dialog ends the program through the quit.
  if (dialog == SfxDialog::kPassword) {
    passwordCancelled = true;
  } else {
    postQuit();
  }
}
