// Modal dialogs from the program's resources and what their procedures do
// with them: item texts, enabling, moving and centring, progress bars, the
// one timer, the folder browser, and keeping windows painted while a long
// piece of work runs on the GUI thread.
//
// Win32 reaches the real services (DialogBoxParamW, EndDialog,
// Get/SetDlgItemText, SetWindowPos, SendMessage to "msctls_progress32",
// SetTimer, SHBrowseForFolderW, PeekMessage, MsgWaitForMultipleObjects).
// The POSIX stand-in has no windowing system: hasDialogs() says so, a
// dialog cannot be run, and the operations on windows do nothing; programs
// there answer their dialogs another way (a terminal, a script).
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform_app.h"
#include "platform/platform_ui.h"

namespace platform {

// True where dialogs can be shown.
bool hasDialogs();

// Loads the common controls (the progress bar's window class) from the
// system folder. Idempotent; false when they cannot be loaded, after which
// a dialog with a progress bar cannot be created.
bool loadCommonControls();

enum class DialogEvent {
  kInit,         // the dialog is about to be shown
  kCommand,      // a button, Enter/Escape, or a posted command; id
  kTimer,        // timer id
  kSystemClose,  // the title bar's close button or the system menu
};

// A dialog's procedure.
class DialogHandler {
 public:
  virtual ~DialogHandler();
  // True when the event was handled (a command or system close that is not
  // handled goes to the system's default processing).
  virtual bool onDialogEvent(WindowHandle dialog, DialogEvent event, int id) = 0;
};

// Runs dialog resource id modally, owned by owner (0: none); returns the
// code the dialog was ended with, or -1 when it cannot be shown.
int runModalDialog(int resource, WindowHandle owner, DialogHandler& handler);

// Ends dialog with code once its procedure returns.
void endDialog(WindowHandle dialog, int code);

void setWindowText(WindowHandle window, const SysText& text);
void setDialogItemText(WindowHandle dialog, int item, const SysText& text);
// Narrow form: the text as the system's ANSI code page has it.
void setDialogItemTextAnsi(WindowHandle dialog, int item, const char* text);
// The item's text, at most maxChars - 1 UTF-16 units of it, as UTF-8.
std::string dialogItemText(WindowHandle dialog, int item, size_t maxChars);
// The item's text in the ANSI code page, at most maxBytes - 1 bytes.
std::string dialogItemTextAnsi(WindowHandle dialog, int item, size_t maxBytes);
void enableDialogItem(WindowHandle dialog, int item, bool enable);
// Moves and sizes a control, in pixels of the dialog's client area.
void moveDialogItem(WindowHandle dialog, int item, int x, int y, int width, int height);

struct WindowRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};
WindowRect desktopRect();
WindowRect windowRect(WindowHandle window);
// Moves window to (x, y) in screen coordinates and to the top of the
// z-order; with width and height both non-zero also sizes it.
void placeWindow(WindowHandle window, int x, int y, int width, int height);

// The pixels per logical inch of window's display: 96 at 100 %, 144 at
// 150 %. The stand-in has 96.
int windowDpi(WindowHandle window);

// Gives a dialog that is about to be shown a taskbar button of its own
// (an owned window has none, and the owner may be a hidden window).
void showInTaskbar(WindowHandle window);

// Sets a progress bar item (range 0 to 100) at once, with a direct message.
void setProgressPosition(WindowHandle dialog, int item, int percent);

// Timer id of window: a timer message every interval milliseconds, no
// timer procedure.
void startTimer(WindowHandle window, unsigned id, unsigned milliseconds);

// Posts command id to window, as a button of its own would.
void postCommand(WindowHandle window, int id);

// The shell's folder browser owned by owner, rooted at the desktop, with
// title over its tree. True with the chosen folder (UTF-8) unless the user
// cancelled or the choice has no file-system path.
bool browseForFolder(WindowHandle owner, const SysText& title, std::string& folder);

// While the GUI thread works for a long time: paints, timer messages, sent
// and posted messages of this thread's windows are handled, so that they
// repaint and the system does not take the program for hung. Keyboard and
// mouse input is discarded: the windows take none until the work is done.
// A quit message met here is held back until releaseHeldQuit().
void dispatchPendingMessages();
void releaseHeldQuit();

// waitForProcess (platform_app.h) that dispatches pending messages as
// above while it waits.
bool waitForProcessDispatching(ProcessHandle process, uint32_t& exitCode);

}  // namespace platform
