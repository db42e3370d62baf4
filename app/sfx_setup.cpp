// After a successful extraction: the setup program (or the command
// interpreter), its exit code, and the undo lists.
#include <string>

#include "app/sfx_app.h"
#include "fs/file_sys.h"
#include "fs/path_compose.h"
#include "fs/path_policy.h"
#include "platform/platform_app.h"

void SfxApp::reportSetupNotStarted(const XString& exe, const XString& dir) {
  XString e(exe);
  XString d(dir);
  logFile.writef("failed to run: [%s]\r\n", e.getUtf8());
  message(SfxDialog::kNone, std::string("Failed to run ") + e.getUtf8() + ", working dir = " + d.getUtf8() +
                                " (check to see if this file is in the EXE)");
}

void SfxApp::runSetup(SfxDialog owner, XString& dir, ExtPtrArray& undoList) {
  XString exe;
  config.getSetupExe(exe);
  if (exe.getLength() != 0) logFile.writef("setup filename: [%s]\r\n", exe.getUtf8());
  if (config.getFlag("Debug") || exe.getLength() == 0) {
    processUndoList(undoList);
    return;
  }
  XString args;
  config.getSetupExeArgs(args);
  if (args.getLength() != 0) logFile.writef("setup args: [%s]\r\n", args.getUtf8());

  StringBuffer e(exe.getUtf8());
  e.replaceChar('\\', '/');
  e.replaceAll("//", "/");
  e.replaceChar('/', '\\');
  exe.setFromUtf8(e.getString());

  logFile.writef("working dir: [%s]\r\n", dir.getUtf8());
  logFile.writef("running exe: [%s]\r\n", exe.getUtf8());
  if (owner == SfxDialog::kMain || owner == SfxDialog::kProgress) host.setProgressBar(owner, 100);

  XString autoExit;
  config.getText("AutoExit", autoExit);
  const bool exitAtOnce = autoExit.equalsAnsi("1");
  const bool wait = config.isWaitForSetup();

  if (e.equalsNoCase("shell")) {
    const bool started = runShellCommand(wait, args.getLength() != 0 ? args.getAnsi() : nullptr);
    if (exitAtOnce) platform::exitProcessNow(0);
    processUndoList(undoList);
    if (!started) reportSetupNotStarted(exe, dir);
    return;
  }

  XString path;
  fsys::combineRelative(dir, exe, path);
  logFile.writef("Current working directory: %s\r\n", currentDirectoryForLog().c_str());
  logFile.writef("full path to auto-run EXE: [%s]\r\n", path.getUtf8());
  logFile.writef("unzipDir: [%s]\r\n", dir.getUtf8());

  // The arguments travel in the system's wide form, so that they arrive as
  // they were given, whatever the ANSI code page.
  platform::ProcessHandle process = 0;
  const bool started = platform::shellExecute({path.getUtf8(), path.getUtf16()}, {args.getUtf8(), args.getUtf16()},
                                              {dir.getUtf8(), dir.getUtf16()}, process);
  if (!started) {
    processUndoList(undoList);
    reportSetupNotStarted(exe, dir);
    return;
  }
  if (exitAtOnce) platform::exitProcessNow(0);
  if (wait) {
    logFile.write("waiting for setup EXE to complete...\r\n");
    uint32_t code = 0;
    if (host.waitForProcess(process, code)) {
      logFile.writef("GetExitCodeProcess: exitCode = %d\r\n", static_cast<int>(code));
      exitCode = static_cast<int>(code);
    }
    platform::closeProcess(process);
    processUndoList(undoList);
  } else {
    logFile.write("NOT waiting for setup EXE to complete...\r\n");
    platform::closeProcess(process);
    setupNotAwaited = true;
  }
}

bool SfxApp::runShellCommand(bool wait, const char* arguments) {
  return platform::runCommandInterpreter(arguments != nullptr ? arguments : "", wait);
}

void SfxApp::processUndoList(ExtPtrArray& list) {
  const bool verbose = config.getFlag("Verbose");
  logFile.write("processing undo list...\r\n");
  // Debug deletes nothing, whatever a list holds: a run under Debug makes
  // no records, so any record here would not be this run's own.
  if (config.getFlag("Debug")) {
    if (list.count() != 0) logFile.write("Debug is set, therefore nothing is deleted.\r\n");
    while (list.count() != 0) delete static_cast<StringBuffer*>(list.pop());
    return;
  }
  LogNull quiet;
  // A directory may still be in use for a moment after the setup program
  // ended (a process it started letting go of it as its current
  // directory): the list waits for such directories 2 seconds in all.
  uint32_t patienceMs = 2000;
  while (list.count() != 0) {
    StringBuffer* record = static_cast<StringBuffer*>(list.pop());
    if (record == nullptr) continue;
    const char type = record->lastChar();
    record->shortenBy(1);
    if (type == 'F') {
      if (verbose) logFile.writef("(deleteFile) %s\r\n", record->getString());
      if (!fsys::deleteFileUtf8(record->getString(), quiet) && verbose) {
        logFile.writef("(failedToDelete) %s\r\n", record->getString());
      }
    } else {
      XString path;
      path.setFromUtf8(record->getString());
      if (verbose) {
        StringBuffer shown(*record);
        shown.replaceChar('\\', '/');
        logFile.writef("(deleteDir) %s\r\n", shown.getString());
      }
      if (!fsys::removeDirectoryWhenFree(path, patienceMs, quiet) && verbose) {
        logFile.writef("(failedToDelete) %s\r\n", record->getString());
      }
    }
    delete record;
  }
}
