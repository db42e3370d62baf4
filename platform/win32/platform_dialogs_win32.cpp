// Modal dialogs on Win32 (see platform/platform_dialogs.h).
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "platform/platform_dialogs.h"

namespace platform {

DialogHandler::~DialogHandler() = default;

namespace {

const wchar_t* wide(const uint16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

HWND window(WindowHandle handle) { return reinterpret_cast<HWND>(handle); }

WindowHandle handleOf(HWND hwnd) { return reinterpret_cast<WindowHandle>(hwnd); }

std::string utf8Of(const wchar_t* text, int length) {
  if (length <= 0) return std::string();
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], bytes, nullptr, nullptr);
  return out;
}

INT_PTR CALLBACK dialogProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(hwnd, DWLP_USER, static_cast<LONG_PTR>(lParam));
  }
  DialogHandler* handler = reinterpret_cast<DialogHandler*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  if (handler == nullptr) return FALSE;
  switch (message) {
    case WM_INITDIALOG:
      handler->onDialogEvent(handleOf(hwnd), DialogEvent::kInit, 0);
      // The first control of the tab order gets the focus.
      return TRUE;
    case WM_COMMAND:
      // Buttons (and Enter/Escape, which the dialog manager turns into
      // the default button and command 2), and posted commands. An edit
      // field's notifications are no commands.
      if (HIWORD(wParam) != BN_CLICKED && HIWORD(wParam) != 1) return FALSE;
      return handler->onDialogEvent(handleOf(hwnd), DialogEvent::kCommand, LOWORD(wParam)) ? TRUE : FALSE;
    case WM_TIMER:
      return handler->onDialogEvent(handleOf(hwnd), DialogEvent::kTimer, static_cast<int>(wParam)) ? TRUE : FALSE;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) != SC_CLOSE) return FALSE;
      return handler->onDialogEvent(handleOf(hwnd), DialogEvent::kSystemClose, SC_CLOSE) ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

bool isInput(UINT message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
         (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK) || message == WM_NCMOUSEHOVER ||
         message == WM_NCMOUSELEAVE || message == WM_MOUSEHOVER || message == WM_MOUSELEAVE;
}

bool quitHeld = false;
WPARAM heldQuitCode = 0;

}  // namespace

bool hasDialogs() { return true; }

bool loadCommonControls() {
  static int loaded = -1;
  if (loaded >= 0) return loaded == 1;
  loaded = 0;
  // From the system folder only (or the side-by-side version 6 that the
  // manifest asks for): comctl32 is no KnownDLL, and a copy planted next
  // to a downloaded program must never be the one loaded.
  HMODULE comctl = LoadLibraryExW(L"comctl32.dll", nullptr, 0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
  if (comctl == nullptr) return false;
  using InitEx = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  InitEx init = reinterpret_cast<InitEx>(reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControlsEx")));
  if (init == nullptr) return false;
  INITCOMMONCONTROLSEX classes = {};
  classes.dwSize = sizeof(classes);
  classes.dwICC = ICC_PROGRESS_CLASS;
  if (!init(&classes)) return false;
  loaded = 1;
  return true;
}

int runModalDialog(int resource, WindowHandle owner, DialogHandler& handler) {
  const INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource), window(owner),
                                         dialogProcedure, reinterpret_cast<LPARAM>(&handler));
  return static_cast<int>(result);
}

void endDialog(WindowHandle dialog, int code) { EndDialog(window(dialog), code); }

void setWindowText(WindowHandle target, const SysText& text) { SetWindowTextW(window(target), wide(text.utf16)); }

void setDialogItemText(WindowHandle dialog, int item, const SysText& text) {
  SetDlgItemTextW(window(dialog), item, wide(text.utf16));
}

void setDialogItemTextAnsi(WindowHandle dialog, int item, const char* text) {
  SetDlgItemTextA(window(dialog), item, text);
}

std::string dialogItemText(WindowHandle dialog, int item, size_t maxChars) {
  std::vector<wchar_t> buffer(maxChars + 1, L'\0');
  const UINT length = GetDlgItemTextW(window(dialog), item, buffer.data(), static_cast<int>(maxChars));
  return utf8Of(buffer.data(), static_cast<int>(length));
}

std::string dialogItemTextAnsi(WindowHandle dialog, int item, size_t maxBytes) {
  std::vector<char> buffer(maxBytes + 1, '\0');
  const UINT length = GetDlgItemTextA(window(dialog), item, buffer.data(), static_cast<int>(maxBytes));
  return std::string(buffer.data(), length);
}

void enableDialogItem(WindowHandle dialog, int item, bool enable) {
  HWND control = GetDlgItem(window(dialog), item);
  if (control != nullptr) EnableWindow(control, enable ? TRUE : FALSE);
}

void moveDialogItem(WindowHandle dialog, int item, int x, int y, int width, int height) {
  HWND control = GetDlgItem(window(dialog), item);
  if (control != nullptr) MoveWindow(control, x, y, width, height, TRUE);
}

WindowRect desktopRect() { return windowRect(handleOf(GetDesktopWindow())); }

WindowRect windowRect(WindowHandle target) {
  RECT r = {};
  GetWindowRect(window(target), &r);
  WindowRect out;
  out.left = r.left;
  out.top = r.top;
  out.right = r.right;
  out.bottom = r.bottom;
  return out;
}

void placeWindow(WindowHandle target, int x, int y, int width, int height) {
  const bool resize = width != 0 && height != 0;
  SetWindowPos(window(target), HWND_TOP, x, y, width, height, resize ? 0 : SWP_NOSIZE);
}

int windowDpi(WindowHandle target) {
  HDC dc = GetDC(window(target));
  if (dc == nullptr) return 96;
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(window(target), dc);
  return dpi > 0 ? dpi : 96;
}

void showInTaskbar(WindowHandle target) {
  const LONG_PTR style = GetWindowLongPtrW(window(target), GWL_EXSTYLE);
  SetWindowLongPtrW(window(target), GWL_EXSTYLE, style | WS_EX_APPWINDOW);
}

void setProgressPosition(WindowHandle dialog, int item, int percent) {
  HWND bar = GetDlgItem(window(dialog), item);
  if (bar != nullptr) SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

void startTimer(WindowHandle target, unsigned id, unsigned milliseconds) {
  SetTimer(window(target), id, milliseconds, nullptr);
}

void postCommand(WindowHandle target, int id) { PostMessageA(window(target), WM_COMMAND, static_cast<WPARAM>(id), 0); }

bool browseForFolder(WindowHandle owner, const SysText& title, std::string& folder) {
  wchar_t displayName[MAX_PATH] = {};
  BROWSEINFOW info = {};
  info.hwndOwner = window(owner);
  info.pidlRoot = nullptr;
  info.pszDisplayName = displayName;
  info.lpszTitle = wide(title.utf16);
  info.ulFlags = 0;
  LPITEMIDLIST item = SHBrowseForFolderW(&info);
  if (item == nullptr) return false;
  wchar_t path[MAX_PATH] = {};
  const bool converted = SHGetPathFromIDListW(item, path) != FALSE;
  IMalloc* shellAllocator = nullptr;
  if (SUCCEEDED(SHGetMalloc(&shellAllocator)) && shellAllocator != nullptr) {
    shellAllocator->Free(item);
    shellAllocator->Release();
  }
  if (!converted) return false;
  folder = utf8Of(path, lstrlenW(path));
  return true;
}

void dispatchPendingMessages() {
  MSG message;
  // Bounded, so that a flood of posted messages cannot keep the work from
  // going on; what is left waits for the next call.
  for (int i = 0; i < 200 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
    if (message.message == WM_QUIT) {
      quitHeld = true;
      heldQuitCode = message.wParam;
      continue;
    }
    if (isInput(message.message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void releaseHeldQuit() {
  if (!quitHeld) return;
  quitHeld = false;
  PostQuitMessage(static_cast<int>(heldQuitCode));
}

bool waitForProcessDispatching(ProcessHandle process, uint32_t& exitCode) {
  HANDLE handle = reinterpret_cast<HANDLE>(process);
  if (handle == nullptr) return false;
  for (;;) {
    // Woken by any message waiting, not only by new ones: a flood that
    // one round left behind is taken in the next.
    const DWORD woke = MsgWaitForMultipleObjectsEx(1, &handle, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke == WAIT_OBJECT_0) break;
    if (woke != WAIT_OBJECT_0 + 1) {
      // The wait itself failed: wait as the plain call does.
      if (WaitForSingleObject(handle, INFINITE) != WAIT_OBJECT_0) return false;
      break;
    }
    dispatchPendingMessages();
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(handle, &code)) return false;
  exitCode = code;
  return true;
}

}  // namespace platform
