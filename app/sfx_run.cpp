// The extraction run: password, extraction directory, every entry of the
// payload, then the setup step and the clean-up of what the run created.
#include <string>

#include "app/sfx_app.h"
#include "fs/file_sys.h"
#include "fs/path_compose.h"
#include "fs/path_policy.h"
#include "log/logger.h"
#include "platform/platform_app.h"

namespace {

// Frees the records of an undo list that was not processed.
struct RecordList {
  ExtPtrArray list;
  // Records still held when runExtraction returns early (wrong password, directory failure) are
  // freed here, whichever list they are in.
  ~RecordList() { list.deleteAll(); }
};

// Where an expanded "UnzipDir" must stop: the longest path the system
// takes (32,767 UTF-16 units) at three UTF-8 bytes each.
const int kMaxExpandedDir = 32767 * 3;

platform::SysText sysText(XString& s) { return {s.getUtf8(), s.getUtf16()}; }

}  // namespace

std::string SfxApp::currentDirectoryForLog() {
  XString cwd;
  fsys::getCurrentDirectory(cwd);
  std::string out = cwd.getUtf8();
  // At most 1,000 characters, cut between two of them.
  size_t characters = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    // A byte whose top two bits are not 10 starts a character. The text is cut just before the
    // 1,001st such byte, so "é" (C3 A9) counts once and is never split.
    if ((static_cast<unsigned char>(out[i]) & 0xC0) != 0x80 && ++characters > 1000) {
      out.resize(i);
      break;
    }
  }
  return out;
}

bool SfxApp::runExtraction(SfxDialog owner) {
  // Entries' file records go in undoList and the directories made for this run go in createdDirs.
  // Both are locals, so every early return frees them.
  RecordList undoList;
  RecordList createdDirs;
  host.disableUnzipButton(owner);

  // The payload's own header is asked too: a payload marked encrypted
  // whose configuration says otherwise could never be extracted.
  if (config.isEncrypted() || archive.encrypted()) {
    // askPassword loops until the password verifies or the dialog is cancelled, so false here
    // means cancelled.
    if (!askPassword(owner)) {
      logFile.write("Password is incorrect.\r\n");
      endAndQuit(owner, dialog_code::kFailed);
      return false;
    }
    logFile.write("Password verified...\r\n");
  } else {
    logFile.write("Not encrypted.\r\n");
  }
  logFile.writef("Current working directory: %s\r\n", currentDirectoryForLog().c_str());

  const bool debug = config.getFlag("Debug");
  XString dir;
  XString configured;
  config.getUnzipDir(configured);
  if (configured.getLength() != 0) {
    StringBuffer d(configured.getUtf8());
    // When expansion changed the text and the original had no doubled backslash, the doubles that
    // expansion produced are collapsed. Example: a variable ending in "\" in "%V%\x" gives
    // "C:\T\\x", which becomes "C:\T\x". Then '/' becomes '\', and any remaining doubles are
    // collapsed in up to 1,001 passes.
    const bool hadDouble = d.contains("\\\\");
    StringBuffer before(d);
    if (!d.expandEnvironmentVariables(kMaxExpandedDir)) {
      // Left unexpanded, the text names no directory anyone meant.
      dir.setFromUtf8(d.getString());
      return dirFailed(owner, dir);
    }
    if (!d.equalsSb(before) && !hadDouble) d.replaceAll("\\\\", "\\");
    d.replaceChar('/', '\\');
    for (int pass = 0; pass < 1001 && d.contains("\\\\"); ++pass) d.replaceAll("\\\\", "\\");
    dir.setFromUtf8(d.getString());
    logFile.writef("unzipDir = [%s]\r\n", dir.getUtf8());
    if (!debug) {
      logFile.writef("Check/create extract dir: [%s]\r\n", dir.getUtf8());
      // ensureDirectory's own log is discarded; a failure is reported by dirFailed instead.
      LogNull quiet;
      // The proposal counts only while "UnzipDir" still equals it byte for byte. A field the user
      // edited goes through ensureDirectory, which accepts an existing directory.
      if (!autoTempProposal.empty() && autoTempProposal == configured.getUtf8()) {
        if (!createProposedTempDir(owner, createdDirs.list, dir)) return false;
      } else if (!fsys::ensureDirectory(dir, &createdDirs.list, quiet)) {
        return dirFailed(owner, dir);
      }
      // The first record is logged; ensureDirectory may record several directories.
      if (createdDirs.list.count() != 0) {
        logFile.writef("created unzip dir: [%s]\r\n",
                       static_cast<StringBuffer*>(createdDirs.list.get(0))->getString());
      }
    }
  } else {
    logFile.write("Selecting temp dir for unzipping...\r\n");
    if (!prepareTempUnzipDir(owner, createdDirs.list, dir)) return false;
    if (createdDirs.list.count() != 0) {
      logFile.writef("created unzip dir: [%s]\r\n",
                     static_cast<StringBuffer*>(createdDirs.list.get(0))->getString());
    }
  }
  // Removes a leading "\\?\" prefix before the path is logged and made current; for example,
  // "\\?\C:\x" becomes "C:\x".
  if (dir.beginsWithUtf8("\\\\?\\")) {
    StringBuffer d(dir.getUtf8());
    d.removeRange(0, 4);
    dir.setFromUtf8(d.getString());
  }
  logFile.writef("Final unzip dir: [%s]...\r\n", dir.getUtf8());

  XString remembered;
  fsys::getCurrentDirectory(remembered);
  if (dir.getLength() != 0) {
    logFile.writef("Setting CWD [%s]\r\n", dir.getUtf8());
    // Debug logs the directory but does not change to it.
    if (!debug && !fsys::setCurrentDirectory(dir)) {
      logFile.writef("failed to set current dir: [%s]\r\n", dir.getUtf8());
      message(owner, std::string("Failed to set current dir: ") + dir.getUtf8());
      endAndQuit(owner, dialog_code::kFailed);
      return false;
    }
  }

  // File records are made only when Cleanup is set, WaitForSetup is true, AutoExit is 0 and Debug
  // is off.
  bool cleanup = config.getFlag("Cleanup");
  if (cleanup) logFile.write("cleanup is requested...\r\n");
  if (!config.isWaitForSetup()) {
    logFile.write("WaitForSetup if false, therefore cannot cleanup files.\r\n");
    cleanup = false;
  }
  if (config.getInt("AutoExit") != 0) {
    logFile.write("AutoExit if true, therefore cannot cleanup files.\r\n");
    cleanup = false;
  }
  // Debug extracts nothing and stays where it was started: records of the
  // entries' names would resolve against that directory and delete the
  // user's own files of the same names.
  if (debug) {
    logFile.write("Debug is set, therefore cannot cleanup files.\r\n");
    cleanup = false;
  }

  StringBuffer errText;
  const bool ok = UnzipToFile(owner, errText, undoList.list, cleanup);
  if (ok && progressDialogOpen) {
    host.setProgressBar(SfxDialog::kProgress, 100);
    host.setResultText(SfxDialog::kProgress, "Finished unzipping.");
  }
  if (ok) {
    logFile.write("Unzip complete...\r\n");
    runSetup(owner, dir, undoList.list);
  } else {
    // Entries are recorded by name relative to the extraction directory, so their undo list is
    // processed before the old current directory is restored.
    processUndoList(undoList.list);
    message(owner, errText.getString());
  }
  if (remembered.getLength() != 0) fsys::setCurrentDirectory(remembered);
  // Runs on success and on failure, after the current directory has moved away from dir, so the
  // directories made can be removed. The records are removed last first.
  processUndoList(createdDirs.list);
  return ok;
}

bool SfxApp::UnzipToFile(SfxDialog owner, StringBuffer& errText, ExtPtrArray& undoList, bool cleanup) {
  errText.clear();
  // Resets the owner dialog's bar; kNone has no bar.
  if (owner != SfxDialog::kNone) host.setProgressBar(owner, 0);
  Logger log;
  bool ok = true;
  bool refused = false;
  StringBuffer name;
  {
    LogContextExit context(log, "UnzipToFile");
    const bool verbose = config.getFlag("Verbose");
    const bool testOnly = config.getFlag("Debug");
    while (true) {
      bool atEnd = false;
      bool isDirectory = false;
      bool skipped = false;
      name.clear();
      // The undo list is handed to extractNext only under cleanup, and Debug makes it a test
      // without writing files.
      ok = archive.extractNext(testOnly, atEnd, &progressSink, name, isDirectory, cleanup ? &undoList : nullptr,
                               skipped, log);
      if (verbose && name.getSize() != 0) {
        if (skipped) logFile.write("(skipped)");
        // "(skipped)" is written as a prefix of the same line.
        logFile.writef(isDirectory ? "(dir) %s\r\n" : "(file) %s\r\n", name.getString());
      }
      if (!ok || atEnd) break;
      // A refused entry created nothing, a damaged file was deleted; the
      // others still come, and the run fails at the end with every
      // refusal and mismatch in the log.
      if (archive.lastEntryRefused() || archive.lastEntryDamaged()) {
        refused = true;
        continue;
      }
      // Only extracted files get an "F" record here. Directories and skipped entries get none,
      // though extractNext may add its own records to the list it was given.
      if (!isDirectory && !skipped && name.getSize() != 0 && cleanup) {
        StringBuffer* record = new StringBuffer(name.getString());
        record->append("F");
        undoList.append(record);
      }
    }
  }
  // Refused or damaged entries make a run that reached the end a failure.
  if (ok && refused) ok = false;
  if (!ok) {
    log.toText(errText);
    // A sharing failure is replaced by a shorter message naming the last entry read.
    if (errText.contains("used by another process")) {
      errText.setString("Cannot overwrite ");
      errText.append(name.getString());
      errText.append(" because it is currently in use");
    }
  }
  return ok;
}

bool SfxApp::askPassword(SfxDialog owner) {
  DataBuffer verifyBlock;
  while (true) {
    // The dialog is shown only when no password is held, so a "-pwd" password is tried first
    // without one. A wrong password is cleared below, so the next pass asks again, and an empty OK
    // also asks again.
    if (password.getSize() == 0) host.runPasswordDialog(*this, owner);
    if (passwordCancelled) return false;
    if (password.getSize() == 0) continue;
    archive.setPassword(password.getString());
    LogNull quiet;
    if (archive.verifyPassword(quiet, verifyBlock)) return true;
    XString caption;
    XString title;
    config.getText("ErrPwdCaption", caption);
    config.getText("ErrPwdTitle", title);
    message(owner, caption.getLength() != 0 ? caption.getUtf8() : "Incorrect password.",
            title.getLength() != 0 ? title.getUtf8() : "Error");
    password.clear();
  }
}

bool SfxApp::prepareTempUnzipDir(SfxDialog owner, ExtPtrArray& createdDirs, XString& dir) {
  // The directory must be made by this run: a name that exists by the time
  // it is created (another process was quicker) is replaced by another.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!makeTempDirName(dir)) break;
    logFile.writef("temp unzipDir = [%s]\r\n", dir.getUtf8());
    if (config.getFlag("Debug")) return true;
    logFile.writef("Check/create unzip dir: [%s]\r\n", dir.getUtf8());
    const platform::CreateDirResult made = createPrivateDir(createdDirs, dir);
    if (made == platform::CreateDirResult::kCreated) return true;
    if (made == platform::CreateDirResult::kFailed) break;
  }
  return dirFailed(owner, dir);
}

bool SfxApp::createProposedTempDir(SfxDialog owner, ExtPtrArray& createdDirs, XString& dir) {
  const platform::CreateDirResult made = createPrivateDir(createdDirs, dir);
  if (made == platform::CreateDirResult::kCreated) return true;
  // A proposal that has come to exist is abandoned; prepareTempUnzipDir overwrites dir with a
  // fresh name.
  if (made == platform::CreateDirResult::kExists) return prepareTempUnzipDir(owner, createdDirs, dir);
  return dirFailed(owner, dir);
}

platform::CreateDirResult SfxApp::createPrivateDir(ExtPtrArray& createdDirs, XString& dir) {
  const platform::CreateDirResult made = platform::createPrivateDirectory(sysText(dir));
  if (made == platform::CreateDirResult::kCreated) {
    StringBuffer* record = new StringBuffer(dir.getUtf8());
    // A "D" suffix marks directory records and an "F" suffix marks file records.
    record->append("D");
    createdDirs.append(record);
  }
  return made;
}

bool SfxApp::dirFailed(SfxDialog owner, XString& dir) {
  logFile.writef("failed to ensure dir exists: [%s]\r\n", dir.getUtf8());
  message(owner, std::string("Failed to ensure dir exists: ") + dir.getUtf8());
  endAndQuit(owner, dialog_code::kFailed);
  return false;
}

bool SfxApp::makeTempDirName(XString& out) {
  LogNull quiet;
  if (!fsys::makeTempNameInTemp("tvz", out, quiet)) return false;
  StringBuffer name(out.getUtf8());
  // Cuts the text back to just before its last '.', trimming at most 1,001 characters first; for
  // example, "...tvz_ab12.x" becomes "...tvz_ab12".
  if (name.containsChar('.')) {
    for (int i = 0; i < 1001 && name.lastChar() != '.'; ++i) name.shortenBy(1);
    name.shortenBy(1);
  }
  out.setFromUtf8(name.getString());
  return true;
}
