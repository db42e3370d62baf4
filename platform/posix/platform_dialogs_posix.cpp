// Dialogs without a windowing system (see platform/platform_dialogs.h):
// none can be shown, and there are no windows for the other operations to
// act on. The program answers its dialogs another way here.
#include "platform/platform_dialogs.h"

namespace platform {

DialogHandler::~DialogHandler() = default;

bool hasDialogs() { return false; }

bool loadCommonControls() { return false; }

int runModalDialog(int, WindowHandle, DialogHandler&) { return -1; }

void endDialog(WindowHandle, int) {}
void setWindowText(WindowHandle, const SysText&) {}
void setDialogItemText(WindowHandle, int, const SysText&) {}
void setDialogItemTextAnsi(WindowHandle, int, const char*) {}
std::string dialogItemText(WindowHandle, int, size_t) { return std::string(); }
std::string dialogItemTextAnsi(WindowHandle, int, size_t) { return std::string(); }
void enableDialogItem(WindowHandle, int, bool) {}
void moveDialogItem(WindowHandle, int, int, int, int, int) {}
WindowRect desktopRect() { return WindowRect(); }
WindowRect windowRect(WindowHandle) { return WindowRect(); }
void placeWindow(WindowHandle, int, int, int, int) {}
int windowDpi(WindowHandle) { return 96; }
void showInTaskbar(WindowHandle) {}
void setProgressPosition(WindowHandle, int, int) {}
void startTimer(WindowHandle, unsigned, unsigned) {}
void postCommand(WindowHandle, int) {}
bool browseForFolder(WindowHandle, const SysText&, std::string&) { return false; }
void dispatchPendingMessages() {}
void releaseHeldQuit() {}

// Nothing to dispatch: the plain wait.
bool waitForProcessDispatching(ProcessHandle process, uint32_t& exitCode) {
  return waitForProcess(process, exitCode);
}

}  // namespace platform
