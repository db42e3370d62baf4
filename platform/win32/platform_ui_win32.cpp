// The window services on Win32 (see platform/platform_ui.h).
#include <windows.h>

#include <string>

#include "platform/platform_ui.h"

namespace platform {

namespace {

// Reinterprets the UTF-16 units as wchar_t without converting them, since wchar_t is 16 bits on
// Win32.
const wchar_t* wide(const uint16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

HWND window(WindowHandle handle) { return reinterpret_cast<HWND>(handle); }

// WM_DESTROY posts the quit message that makes runMessageLoop return. The empty
// BeginPaint/EndPaint pair validates the window, so WM_PAINT does not keep arriving. Command 105
// destroys the window, which then leads to the quit.
LRESULT CALLBACK hiddenWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(hwnd, &paint);
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == 105) {
        DestroyWindow(hwnd);
        return 0;
      }
      break;
    default:
      break;
  }
  // The class is registered with the wide call, so its messages carry wide
  // texts: the narrow default procedure would read the title "OMBREL" as
  // "O".
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

// Takes no action: loadString reads only the executable's own string resources, so a registered
// table is never consulted.
void registerStringTable(const StringResource*, size_t) {}

// The buffer holds maxChars units plus a terminator; for maxChars 100 it is 101 units, and
// LoadStringW cuts longer strings. The text is converted to UTF-8 in two passes, first to size the
// output and then to fill it.
bool loadString(unsigned id, size_t maxChars, std::string& out) {
  out.clear();
  std::wstring buffer(maxChars + 1, L'\0');
  const int length = LoadStringW(GetModuleHandleW(nullptr), id, &buffer[0], static_cast<int>(buffer.size()));
  if (length <= 0) return false;
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return false;
  out.resize(static_cast<size_t>(bytes));
  WideCharToMultiByte(CP_UTF8, 0, buffer.data(), length, &out[0], bytes, nullptr, nullptr);
  return true;
}

// Returns false when RegisterClassExW fails, for example when a class of that name is already
// registered.
bool registerHiddenWindowClass(const SysText& className) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = hiddenWindowProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512) /* IDC_ARROW */);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszMenuName = L"SELFEXTRACT";
  windowClass.lpszClassName = wide(className.utf16);
  return RegisterClassExW(&windowClass) != 0;
}

// WS_POPUP without WS_VISIBLE keeps the window hidden. The handle is 0 when creation fails.
WindowHandle createHiddenWindow(const SysText& className, const SysText& title) {
  HWND hwnd = CreateWindowExW(0, wide(className.utf16), wide(title.utf16), WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  return reinterpret_cast<WindowHandle>(hwnd);
}

// SendMessageW runs the window procedure before it returns, so command 105 has destroyed the
// window when this call ends.
void sendCommand(WindowHandle target, int id) {
  SendMessageW(window(target), WM_COMMAND, static_cast<WPARAM>(id), 0);
}

void postQuitMessage(int code) { PostQuitMessage(code); }

// Ends when GetMessageA returns 0 for WM_QUIT, or -1 for an error.
void runMessageLoop() {
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// Blocks until the OK box is dismissed; an owner of 0 leaves the box without an owner.
void messageBox(WindowHandle owner, const SysText& text, const SysText& title) {
  MessageBoxW(window(owner), wide(text.utf16), wide(title.utf16), MB_OK);
}

}  // namespace platform
