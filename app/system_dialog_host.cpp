// The system's own dialogs: the four dialog resources of the stub (main
// 129, password 130, finished 139, progress 140) with their procedures,
// message boxes and the folder browser. What the buttons start belongs to
// SfxApp's dialog handlers; the procedures here show the texts, read the
// fields and pass the buttons on.
//
// A run (the extraction and the wait for the setup program) works inside a
// dialog's command handler, on the one GUI thread. Meanwhile the windows
// are kept painted and answering (keepResponsive, waitForProcess): paints,
// timers, sent and posted messages are handled, input is discarded, and
// the dialog that started the run ignores its commands until it is over,
// so that no second Unzip or Close can start inside the first.
#include <cstdint>
#include <string>
#include <vector>

#include "app/dialog_texts.h"
#include "app/sfx_app.h"
#include "encoding/x_string.h"
#include "platform/platform.h"
#include "platform/platform_dialogs.h"

namespace {

using platform::DialogEvent;
using platform::WindowHandle;

const int kMainResource = 129;
const int kPasswordResource = 130;
const int kFinishedResource = 139;
const int kProgressResource = 140;

const int kDirectoryField = 1003;
const int kPasswordField = 1007;
const int kUnzipButton = 1001;
const int kCloseButton = 2;
const int kBrowseButton = 1004;
const int kProgressBar = 1008;
const int kResultText = 1013;
const int kCaptionText = 1014;
const int kProgressCommand = 1002;
const unsigned kProgressTimer = 0;
const unsigned kProgressTimerMs = 200;

// How often a run lets the windows catch up, in milliseconds.
const uint32_t kDispatchInterval = 20;

struct SysString {
  explicit SysString(const std::string& utf8) { text.setFromUtf8(utf8.c_str()); }
  platform::SysText sys() { return {text.getUtf8(), text.getUtf16()}; }
  XString text;
};

class SystemDialogHost : public DialogHost {
 public:
  int runMainDialog(SfxApp& app) override { return run(app, SfxDialog::kMain, kMainResource, SfxDialog::kNone); }
  int runPasswordDialog(SfxApp& app, SfxDialog owner) override {
    return run(app, SfxDialog::kPassword, kPasswordResource, owner);
  }
  int runProgressDialog(SfxApp& app) override {
    return run(app, SfxDialog::kProgress, kProgressResource, SfxDialog::kNone);
  }
  int runFinishedDialog(SfxApp& app, SfxDialog owner) override {
    return run(app, SfxDialog::kFinished, kFinishedResource, owner);
  }

  void messageBox(SfxDialog owner, const std::string& text, const std::string& title) override {
    // Owned by the dialog on top, so that the box is never hidden under it.
    const WindowHandle ownerWindow = !open_.empty() ? open_.back() : windowOf(owner);
    SysString t(text);
    SysString caption(title);
    platform::messageBox(ownerWindow, t.sys(), caption.sys());
  }

  void endDialog(SfxDialog dialog, int code) override { platform::endDialog(windowOf(dialog), code); }

  void setProgressBar(SfxDialog dialog, int percent) override {
    if (dialog == SfxDialog::kMain || dialog == SfxDialog::kProgress) {
      platform::setProgressPosition(windowOf(dialog), kProgressBar, percent);
    }
  }

  void disableUnzipButton(SfxDialog dialog) override {
    if (dialog == SfxDialog::kMain) platform::enableDialogItem(windowOf(dialog), kUnzipButton, false);
  }

  void setResultText(SfxDialog dialog, const char* text) override {
    if (dialog == SfxDialog::kMain) {
      platform::setDialogItemTextAnsi(windowOf(dialog), kResultText, text);
    } else if (dialog == SfxDialog::kProgress) {
      // The progress dialog stays up while the setup program runs: its
      // caption tells that the files are there, unless the payload gave a
      // caption of its own (perhaps in another language).
      XString caption;
      app_->config.getText("ProgressCaption", caption);
      if (caption.getLength() == 0) platform::setDialogItemTextAnsi(windowOf(dialog), kCaptionText, text);
    }
  }

  void attach(SfxApp& app) override { app_ = &app; }

  void keepResponsive() override {
    if (busy_ == SfxDialog::kNone) return;
    const uint32_t now = platform::tickCount();
    if (now - lastDispatch_ < kDispatchInterval) return;
    lastDispatch_ = now;
    platform::dispatchPendingMessages();
  }

  bool waitForProcess(platform::ProcessHandle process, uint32_t& exitCode) override {
    if (busy_ == SfxDialog::kNone) return platform::waitForProcess(process, exitCode);
    return platform::waitForProcessDispatching(process, exitCode);
  }

 private:
  // A dialog's procedure, passed on to the host.
  class Procedure : public platform::DialogHandler {
   public:
    Procedure(SystemDialogHost& host, SfxDialog dialog) : host_(host), dialog_(dialog) {}
    bool onDialogEvent(WindowHandle window, DialogEvent event, int id) override {
      return host_.procedure(dialog_, window, event, id);
    }

   private:
    SystemDialogHost& host_;
    SfxDialog dialog_;
  };

  static size_t index(SfxDialog d) { return static_cast<size_t>(d); }

  WindowHandle windowOf(SfxDialog dialog) const {
    if (dialog == SfxDialog::kNone) return app_ != nullptr ? app_->hiddenWindow : 0;
    return windows_[index(dialog)];
  }

  int run(SfxApp& app, SfxDialog dialog, int resource, SfxDialog owner) {
    app_ = &app;
    Procedure procedure(*this, dialog);
    const size_t depth = open_.size();
    const int code = platform::runModalDialog(resource, windowOf(owner), procedure);
    open_.resize(depth);
    if (code == -1) app.dialogNotShown(dialog);
    return code;
  }

  bool procedure(SfxDialog dialog, WindowHandle window, DialogEvent event, int id) {
    if (event == DialogEvent::kInit) {
      windows_[index(dialog)] = window;
      // A dialog over no other (its owner is the hidden window) is the
      // program's window on the taskbar, where the user finds it again.
      if (open_.empty()) platform::showInTaskbar(window);
      open_.push_back(window);
    } else if (busy_ == dialog && event != DialogEvent::kTimer) {
      // The run this dialog started is still working.
      return true;
    }
    switch (dialog) {
      case SfxDialog::kMain: return mainDialogProc(window, event, id);
      case SfxDialog::kPassword: return passwordDialogProc(window, event, id);
      case SfxDialog::kFinished: return finishedDialogProc(window, event, id);
      case SfxDialog::kProgress: return progressDialogProc(window, event, id);
      case SfxDialog::kNone: break;
    }
    return false;
  }

  bool mainDialogProc(WindowHandle dialog, DialogEvent event, int id) {
    switch (event) {
      case DialogEvent::kInit: {
        std::string field;
        app_->mainDialogInit(field);
        showDirectory(dialog, field);
        applyOverrides(dialog, SfxDialog::kMain);
        int width = 0;
        int height = 0;
        if (placeDialog(dialog, SfxDialog::kMain, width, height)) {
          const int dpi = platform::windowDpi(dialog);
          auto px = [dpi](int at96) { return scaled(at96, dpi); };
          platform::moveDialogItem(dialog, kUnzipButton, width - px(86), px(11), px(75), px(25));
          platform::moveDialogItem(dialog, kCloseButton, width - px(86), px(41), px(75), px(25));
        }
        return true;
      }
      case DialogEvent::kCommand:
        if (id == kCloseButton) {
          app_->mainDialogClose(dialog_code::kCancel);
        } else if (id == kBrowseButton) {
          SysString title("Please select a folder.");
          std::string folder;
          if (platform::browseForFolder(dialog, title.sys(), folder)) showDirectory(dialog, folder);
        } else if (id == kUnzipButton) {
          const std::string field = platform::dialogItemText(dialog, kDirectoryField, 512);
          runBusy(SfxDialog::kMain, [this, &field] { app_->mainDialogUnzip(field); });
        } else {
          return false;
        }
        return true;
      case DialogEvent::kSystemClose:
        app_->mainDialogClose(dialog_code::kSystemClose);
        return true;
      case DialogEvent::kTimer: break;
    }
    return false;
  }

  bool passwordDialogProc(WindowHandle dialog, DialogEvent event, int id) {
    switch (event) {
      case DialogEvent::kInit: {
        applyOverrides(dialog, SfxDialog::kPassword);
        int width = 0;
        int height = 0;
        placeDialog(dialog, SfxDialog::kPassword, width, height);
        return true;
      }
      case DialogEvent::kCommand:
        if (id == dialog_code::kOk) {
          // The password is the field's bytes in the ANSI code page, at
          // most 499 and the terminator.
          app_->passwordOk(platform::dialogItemTextAnsi(dialog, kPasswordField, 500));
        } else if (id == dialog_code::kCancel) {
          app_->passwordCancel();
        } else {
          return false;
        }
        return true;
      case DialogEvent::kSystemClose:
        // Neither password nor cancel: the run asks again.
        platform::endDialog(dialog, dialog_code::kSystemClose);
        return true;
      case DialogEvent::kTimer: break;
    }
    return false;
  }

  bool finishedDialogProc(WindowHandle dialog, DialogEvent event, int id) {
    switch (event) {
      case DialogEvent::kInit: {
        applyOverrides(dialog, SfxDialog::kFinished);
        int width = 0;
        int height = 0;
        placeDialog(dialog, SfxDialog::kFinished, width, height);
        return true;
      }
      case DialogEvent::kCommand:
        if (id != dialog_code::kFinishedOk) return false;
        app_->finishedDialogEnd(dialog_code::kFinishedOk);
        return true;
      case DialogEvent::kSystemClose:
        app_->finishedDialogEnd(dialog_code::kSystemClose);
        return true;
      case DialogEvent::kTimer: break;
    }
    return false;
  }

  bool progressDialogProc(WindowHandle dialog, DialogEvent event, int id) {
    switch (event) {
      case DialogEvent::kInit: {
        app_->progressDialogInit();
        applyOverrides(dialog, SfxDialog::kProgress);
        int width = 0;
        int height = 0;
        placeDialog(dialog, SfxDialog::kProgress, width, height);
        platform::startTimer(dialog, kProgressTimer, kProgressTimerMs);
        return true;
      }
      case DialogEvent::kTimer:
        // During the run the timer has nothing to start.
        if (busy_ == SfxDialog::kProgress) return true;
        app_->progressDialogTimer();
        platform::postCommand(dialog, kProgressCommand);
        return true;
      case DialogEvent::kCommand:
        if (id != kProgressCommand) return false;
        if (!app_->progressStarted) runBusy(SfxDialog::kProgress, [this] { app_->progressDialogRun(); });
        return true;
      case DialogEvent::kSystemClose:
        app_->progressDialogClose();
        return true;
    }
    return false;
  }

  template <typename Work>
  void runBusy(SfxDialog dialog, Work work) {
    const SfxDialog outer = busy_;
    busy_ = dialog;
    lastDispatch_ = platform::tickCount();
    work();
    busy_ = outer;
    // A quit message posted during the run ends the dialogs now.
    if (busy_ == SfxDialog::kNone) platform::releaseHeldQuit();
  }

  // Title and control texts with the configuration's overrides.
  void applyOverrides(WindowHandle dialog, SfxDialog which) {
    for (const DialogText& t : dialogTexts(app_->config, which)) {
      SysString text(t.text);
      if (t.control == 0) {
        platform::setWindowText(dialog, text.sys());
      } else {
        platform::setDialogItemText(dialog, t.control, text.sys());
      }
    }
  }

  // Puts a directory into the main dialog's field; "null" shows as empty.
  static void showDirectory(WindowHandle dialog, const std::string& text) {
    SysString shown(text == "null" ? std::string() : text);
    platform::setDialogItemText(dialog, kDirectoryField, shown.sys());
  }

  // The configured size of a dialog (dialogSize), centred. The sizes are
  // pixels at 96 DPI, the size the dialogs' controls have there; on a
  // display of more pixels per inch they grow as the controls do, which
  // are laid out in dialog units, so that none falls outside the window.
  // True, with the size in pixels, when a size was configured.
  bool placeDialog(WindowHandle dialog, SfxDialog which, int& width, int& height) {
    dialogSize(app_->config, which, width, height);
    const int dpi = platform::windowDpi(dialog);
    width = scaled(width, dpi);
    height = scaled(height, dpi);
    centerWindow(dialog, width, height);
    return width != 0 && height != 0;
  }

  static int scaled(int at96, int dpi) {
    return static_cast<int>((static_cast<int64_t>(at96) * dpi + 48) / 96);
  }

  // Centres window on the desktop at its present size and brings it to
  // the top; with width and height both non-zero also sizes it.
  static void centerWindow(WindowHandle window, int width, int height) {
    const platform::WindowRect desktop = platform::desktopRect();
    const platform::WindowRect r = platform::windowRect(window);
    const int x = desktop.left + ((desktop.right - desktop.left) - (r.right - r.left)) / 2;
    const int y = desktop.top + ((desktop.bottom - desktop.top) - (r.bottom - r.top)) / 2;
    platform::placeWindow(window, x, y, width, height);
  }

  SfxApp* app_ = nullptr;
  WindowHandle windows_[5] = {};
  // The dialogs shown now, the one on top last.
  std::vector<WindowHandle> open_;
  SfxDialog busy_ = SfxDialog::kNone;
  uint32_t lastDispatch_ = 0;
};

}  // namespace

std::unique_ptr<DialogHost> makeSystemDialogHost() {
  if (!platform::hasDialogs()) return nullptr;
  // The progress bars' class must exist before a dialog that has one.
  platform::loadCommonControls();
  return std::unique_ptr<DialogHost>(new SystemDialogHost());
}
