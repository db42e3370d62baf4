// sfx_dialog_driver: drives a Windows program's dialogs from outside, the way
// a user would, for the stub's dialog tests under Wine.
//
//   sfx_dialog_driver run [--exit-timeout SECONDS] PROGRAM [ARGS...] < STEPS
//       starts PROGRAM (a Windows path) with ARGS, carries out the steps read
//       from standard input, one per line, and ends with "exit CODE" once the
//       program has ended. Only windows of that process are looked at, so
//       other programs under the same wineserver (other suites, their message
//       boxes) never get in the way. A step that fails prints "error: ...",
//       the program's windows and ends the program; the driver then exits 1.
//   sfx_dialog_driver sleep SECONDS [EXIT_CODE]
//       a stand-in setup program: sleeps, then exits with EXIT_CODE (0).
//   sfx_dialog_driver demo
//       shows a dialog of its own ("Driver check") whose controls, busy button
//       and closing codes are known, so that the driver's readings can be
//       checked before they are trusted on the stub.
//
// Steps (a "#" line is a comment; a token in double quotes may hold spaces;
// SECONDS are optional and default to 30; the window a step works on is the
// last one found by wait or wait-owned):
//
//   wait TITLE [SECONDS]      a visible top-level window of the program with
//                             exactly that title
//   wait-owned [SECONDS]      a visible window of the program owned by the
//                             current one (a browser, a message box)
//   show [px]                 the window (title, owner, client size) and its
//                             controls in z-order, which for a dialog is the
//                             resource order: class, id, text, position and
//                             size (dialog units of "MS Sans Serif" 8, or
//                             pixels with px; a pixel value that no dialog
//                             unit maps to is printed as ~Npx), style
//                             (push/default button, password, autohscroll,
//                             left/center/right text), disabled, hidden
//   where                     position and size in pixels, and the desktop's
//   rect ID                   a control's position and size in pixels of the
//                             window's client area
//   msgbox                    a message box: title, owner, text, buttons
//   text ID                   a control's text (0: the window's title)
//   set ID TEXT               WM_SETTEXT to a control
//   click ID                  BM_CLICK posted to a button
//   command ID                WM_COMMAND (ID, BN_CLICKED) posted to the window
//   close                     WM_SYSCOMMAND SC_CLOSE posted (the title bar's X)
//   key escape|enter          the key posted to the focused control, through
//                             the dialog manager of the program's modal loop
//   bar ID                    a progress bar's position and range
//   wait-text ID TEXT [SECONDS]
//   wait-bar ID POSITION [SECONDS]
//                             a progress bar has reached POSITION
//   gone [SECONDS]            the current window has been destroyed
//   pick PATH                 selects PATH in the folder browser's tree
//   watch SECONDS [gone | text ID TEXT]
//                             every 100 ms asks the window for WM_NULL
//                             (SendMessageTimeout, abort if hung, 5 s) and
//                             reads progress bar 1008 if there is one, until
//                             the condition holds or SECONDS pass; prints the
//                             worst answer time and what the bar showed
//   pause MILLISECONDS
//   exit [SECONDS]            waits for the program to end (default: the
//                             --exit-timeout, 60 s) and prints its exit code;
//                             implied after the last step
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Text

std::string utf8(const std::wstring& w) {
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& s) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(n > 0 ? n : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &out[0], n);
  return out;
}

// A text in double quotes on one line: line ends, tabs and quotes escaped,
// backslashes (paths) left as they are.
std::string quoted(const std::wstring& w) {
  std::string out = "\"";
  for (char c : utf8(w)) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      default: out += c;
    }
  }
  return out + "\"";
}

void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

bool parseInt(const std::string& s, long long lo, long long hi, long long& out) {
  if (s.empty() || s.size() > 18) return false;
  size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  if (s[0] == '-') v = -v;
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

// Splits a step into tokens: spaces separate, a double-quoted token may hold
// spaces (no escapes inside). False on an unterminated quote.
bool tokenize(const std::string& line, std::vector<std::string>& tokens) {
  tokens.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n')) ++i;
    if (i >= line.size()) break;
    std::string token;
    if (line[i] == '"') {
      size_t end = line.find('"', i + 1);
      if (end == std::string::npos) return false;
      token = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n')
        token += line[i++];
    }
    tokens.push_back(token);
  }
  return true;
}

double nowSeconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// ---------------------------------------------------------------------------
// Dialog templates in memory: the driver's own dialogs (the one that
// measures the dialog base units, and the demo dialog).

class DialogTemplate {
 public:
  DialogTemplate(DWORD style, short cx, short cy, const wchar_t* title, short points, const wchar_t* face) {
    align(4);
    DLGTEMPLATE t = {};
    t.style = style | DS_SETFONT;
    t.cx = cx;
    t.cy = cy;
    countAt_ = bytes_.size() + offsetof(DLGTEMPLATE, cdit);
    raw(&t, sizeof t);
    word(0);  // no menu
    word(0);  // the dialog class
    text(title);
    word(static_cast<WORD>(points));
    text(face);
  }

  // cls: a class name (the predefined ones work by name too).
  void control(const wchar_t* cls, WORD id, const wchar_t* title, DWORD style, short x, short y, short cx,
               short cy) {
    align(4);
    DLGITEMTEMPLATE item = {};
    item.style = style | WS_CHILD | WS_VISIBLE;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    item.id = id;
    raw(&item, sizeof item);
    text(cls);
    text(title);
    word(0);  // no creation data
    WORD count;
    std::memcpy(&count, &bytes_[countAt_], sizeof count);
    ++count;
    std::memcpy(&bytes_[countAt_], &count, sizeof count);
  }

  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

 private:
  void raw(const void* p, size_t n) {
    const BYTE* b = static_cast<const BYTE*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  void word(WORD w) { raw(&w, sizeof w); }
  void text(const wchar_t* s) { raw(s, (wcslen(s) + 1) * sizeof(wchar_t)); }
  void align(size_t n) {
    while (bytes_.size() % n) bytes_.push_back(0);
  }

  std::vector<BYTE> bytes_;
  size_t countAt_ = 0;
};

const DWORD kDialogStyle = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;

// The dialog base units of "MS Sans Serif" 8, the stub's font, from a dialog
// of the driver's own: MapDialogRect works only in the dialog's own process.
struct BaseUnits {
  int x = 0;
  int y = 0;
};

INT_PTR CALLBACK quietProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

BaseUnits measureBaseUnits() {
  DialogTemplate t(kDialogStyle, 100, 50, L"units", 8, L"MS Sans Serif");
  BaseUnits units;
  HWND dlg = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), t.get(), nullptr, quietProc, 0);
  if (dlg != nullptr) {
    RECT r = {0, 0, 4, 8};
    if (MapDialogRect(dlg, &r)) {
      units.x = r.right;
      units.y = r.bottom;
    }
    DestroyWindow(dlg);
  }
  return units;
}

// The dialog unit that the dialog manager maps to px (MulDiv(d, base, div)),
// as text; "~Npx" when there is none.
std::string toDialogUnits(int px, int base, int div) {
  if (base > 0) {
    int guess = MulDiv(px, div, base);
    for (int d = guess - 2; d <= guess + 2; ++d)
      if (MulDiv(d, base, div) == px) return std::to_string(d);
  }
  return "~" + std::to_string(px) + "px";
}

// ---------------------------------------------------------------------------
// Windows of another process

std::wstring windowTitle(HWND w) {
  wchar_t buf[1024];
  int n = GetWindowTextW(w, buf, 1024);
  return std::wstring(buf, n > 0 ? n : 0);
}

std::wstring className(HWND w) {
  wchar_t buf[256];
  int n = GetClassNameW(w, buf, 256);
  std::wstring name(buf, n > 0 ? n : 0);
  // Versioned classes (Common Controls 6) carry their version before a "!".
  size_t bang = name.rfind(L'!');
  if (bang != std::wstring::npos) name = name.substr(bang + 1);
  return name;
}

bool sendTimeout(HWND w, UINT msg, WPARAM wp, LPARAM lp, DWORD_PTR& result, UINT ms = 5000) {
  return SendMessageTimeoutW(w, msg, wp, lp, SMTO_ABORTIFHUNG, ms, &result) != 0;
}

// A control's text through WM_GETTEXT (an edit field's text lives only in
// the control); false when the window does not answer.
bool controlText(HWND w, std::wstring& out) {
  DWORD_PTR length = 0;
  if (!sendTimeout(w, WM_GETTEXTLENGTH, 0, 0, length)) return false;
  if (length > 65536) length = 65536;
  std::vector<wchar_t> buf(length + 2, L'\0');
  DWORD_PTR got = 0;
  if (!sendTimeout(w, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()), got)) return false;
  out.assign(buf.data(), got < buf.size() ? got : buf.size() - 1);
  return true;
}

std::vector<HWND> childrenInZOrder(HWND parent) {
  std::vector<HWND> out;
  for (HWND c = GetWindow(parent, GW_CHILD); c != nullptr && out.size() < 1000; c = GetWindow(c, GW_HWNDNEXT))
    out.push_back(c);
  return out;
}

struct Found {
  DWORD pid;
  std::vector<HWND> windows;
};

BOOL CALLBACK collectWindow(HWND w, LPARAM lp) {
  Found* f = reinterpret_cast<Found*>(lp);
  DWORD owner = 0;
  GetWindowThreadProcessId(w, &owner);
  if (owner == f->pid) f->windows.push_back(w);
  return TRUE;
}

// Top-level windows of process pid, topmost first.
std::vector<HWND> topLevelWindows(DWORD pid) {
  Found found{pid, {}};
  EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&found));
  return found.windows;
}

std::string ownerText(HWND w) {
  HWND owner = GetWindow(w, GW_OWNER);
  return owner != nullptr ? quoted(windowTitle(owner)) : std::string("none");
}

// ---------------------------------------------------------------------------
// The folder browser: tree items read through memory in the program's own
// address space (a tree view's messages carry pointers).

class RemoteBuffer {
 public:
  RemoteBuffer(HANDLE process, size_t size) : process_(process) {
    base_ = static_cast<BYTE*>(VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  }
  ~RemoteBuffer() {
    if (base_ != nullptr) VirtualFreeEx(process_, base_, 0, MEM_RELEASE);
  }
  RemoteBuffer(const RemoteBuffer&) = delete;
  RemoteBuffer& operator=(const RemoteBuffer&) = delete;

  BYTE* at(size_t offset) const { return base_ + offset; }
  bool ok() const { return base_ != nullptr; }
  bool write(size_t offset, const void* p, size_t n) {
    SIZE_T done = 0;
    return WriteProcessMemory(process_, base_ + offset, p, n, &done) && done == n;
  }
  bool read(size_t offset, void* p, size_t n) {
    SIZE_T done = 0;
    return ReadProcessMemory(process_, base_ + offset, p, n, &done) && done == n;
  }

 private:
  HANDLE process_;
  BYTE* base_ = nullptr;
};

// The names the browser shows for each folder from the desktop down to path
// (the shell's normal display names, as the browser asks its parent folder).
bool displayChain(const std::wstring& path, std::vector<std::wstring>& names, std::string& why) {
  IShellFolder* desktop = nullptr;
  if (FAILED(SHGetDesktopFolder(&desktop))) {
    why = "no desktop folder";
    return false;
  }
  PIDLIST_RELATIVE pidl = nullptr;
  std::wstring copy = path;
  if (FAILED(desktop->ParseDisplayName(nullptr, nullptr, &copy[0], nullptr, &pidl, nullptr))) {
    desktop->Release();
    why = "the shell does not know " + utf8(path);
    return false;
  }
  IShellFolder* folder = desktop;
  bool ok = true;
  for (PCUIDLIST_RELATIVE id = pidl; ok && id->mkid.cb != 0; id = ILNext(id)) {
    PITEMID_CHILD one = ILCloneFirst(id);
    STRRET name;
    wchar_t buf[MAX_PATH];
    if (one == nullptr || FAILED(folder->GetDisplayNameOf(one, SHGDN_NORMAL, &name)) ||
        FAILED(StrRetToBufW(&name, one, buf, MAX_PATH))) {
      why = "no display name";
      ok = false;
    } else {
      names.push_back(buf);
      IShellFolder* child = nullptr;
      if (ILNext(id)->mkid.cb != 0) {
        if (FAILED(folder->BindToObject(one, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&child)))) {
          why = "cannot open " + utf8(buf);
          ok = false;
        } else {
          folder->Release();
          folder = child;
        }
      }
    }
    ILFree(one);
  }
  folder->Release();
  ILFree(pidl);
  return ok;
}

// ---------------------------------------------------------------------------
// The run

struct Failure {
  std::string message;
};

class Driver {
 public:
  explicit Driver(DWORD exitTimeoutMs) : exitTimeoutMs_(exitTimeoutMs) {}
  ~Driver() {
    if (process_.hProcess != nullptr) {
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
  }

  bool start(const std::vector<std::wstring>& argv) {
    std::wstring line;
    for (const std::wstring& a : argv) {
      if (!line.empty()) line += L' ';
      // The stub's tokenizer keeps quotes and backslashes as they are, so
      // only what holds a separator is quoted.
      if (a.empty() || a.find_first_of(L" \t") != std::wstring::npos)
        line += L'"' + a + L'"';
      else
        line += a;
    }
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    std::vector<wchar_t> buf(line.begin(), line.end());
    buf.push_back(L'\0');
    if (!CreateProcessW(nullptr, buf.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &process_)) {
      say("error: cannot start " + utf8(line) + " (error " + std::to_string(GetLastError()) + ")");
      return false;
    }
    return true;
  }

  // Carries out one step; throws Failure.
  void step(const std::vector<std::string>& t) {
    const std::string& op = t[0];
    if (op == "wait") {
      need(t, 2, 3);
      current_ = waitForWindow(wide(t[1]), nullptr, seconds(t, 2));
    } else if (op == "wait-owned") {
      need(t, 1, 2);
      HWND owner = window();
      current_ = waitForWindow(std::wstring(), owner, seconds(t, 1));
    } else if (op == "show") {
      need(t, 1, 2);
      if (t.size() == 2 && t[1] != "px") fail("show takes px or nothing");
      show(t.size() == 2);
    } else if (op == "where") {
      need(t, 1, 1);
      RECT w, d;
      GetWindowRect(window(), &w);
      GetWindowRect(GetDesktopWindow(), &d);
      say("where at " + std::to_string(w.left) + "," + std::to_string(w.top) + " size " +
          std::to_string(w.right - w.left) + "x" + std::to_string(w.bottom - w.top) + " desktop " +
          std::to_string(d.left) + "," + std::to_string(d.top) + " " + std::to_string(d.right - d.left) + "x" +
          std::to_string(d.bottom - d.top));
    } else if (op == "rect") {
      need(t, 2, 2);
      RECT r;
      GetWindowRect(control(number(t[1])), &r);
      MapWindowPoints(nullptr, window(), reinterpret_cast<POINT*>(&r), 2);
      say("rect " + t[1] + " " + std::to_string(r.left) + "," + std::to_string(r.top) + " " +
          std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top));
    } else if (op == "msgbox") {
      need(t, 1, 1);
      msgbox();
    } else if (op == "text") {
      need(t, 2, 2);
      int id = number(t[1]);
      std::wstring text;
      if (id == 0) {
        text = windowTitle(window());
      } else if (!controlText(control(id), text)) {
        fail("control " + t[1] + " does not answer");
      }
      say("text " + t[1] + " " + quoted(text));
    } else if (op == "set") {
      need(t, 3, 3);
      std::wstring text = wide(t[2]);
      DWORD_PTR r = 0;
      if (!sendTimeout(control(number(t[1])), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), r) || !r)
        fail("control " + t[1] + " did not take the text");
    } else if (op == "click") {
      need(t, 2, 2);
      post(control(number(t[1])), BM_CLICK, 0, 0);
    } else if (op == "command") {
      need(t, 2, 2);
      int id = number(t[1]);
      HWND c = GetDlgItem(window(), id);
      post(window(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(c));
    } else if (op == "close") {
      need(t, 1, 1);
      post(window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    } else if (op == "key") {
      need(t, 2, 2);
      key(t[1]);
    } else if (op == "bar") {
      need(t, 2, 2);
      int pos, lo, hi;
      if (!readBar(control(number(t[1])), pos, lo, hi)) fail("progress bar " + t[1] + " does not answer");
      say("bar " + t[1] + " pos " + std::to_string(pos) + " range " + std::to_string(lo) + "-" + std::to_string(hi));
    } else if (op == "wait-text") {
      need(t, 3, 4);
      waitText(number(t[1]), wide(t[2]), seconds(t, 3));
    } else if (op == "wait-bar") {
      need(t, 3, 4);
      HWND bar = control(number(t[1]));
      const int wanted = number(t[2]);
      double limit = nowSeconds() + seconds(t, 3) / 1000.0;
      int pos = -1, lo, hi;
      while (!readBar(bar, pos, lo, hi) || pos < wanted) {
        if (nowSeconds() > limit) fail("progress bar " + t[1] + " stands at " + std::to_string(pos));
        Sleep(10);
      }
    } else if (op == "gone") {
      need(t, 1, 2);
      // The window may have gone already, before this step: that is what
      // is waited for, not a fault.
      if (current_ == nullptr) fail("no current window");
      HWND w = current_;
      double limit = nowSeconds() + seconds(t, 1) / 1000.0;
      while (IsWindow(w)) {
        if (nowSeconds() > limit) fail("the window " + quoted(windowTitle(w)) + " is still there");
        Sleep(10);
      }
      current_ = nullptr;
    } else if (op == "pick") {
      need(t, 2, 2);
      pick(wide(t[1]));
    } else if (op == "watch") {
      watch(t);
    } else if (op == "pause") {
      need(t, 2, 2);
      long long ms = 0;
      if (!parseInt(t[1], 0, 600000, ms)) fail("not a number of milliseconds: " + t[1]);
      Sleep(static_cast<DWORD>(ms));
    } else if (op == "exit") {
      need(t, 1, 2);
      finish(t.size() == 2 ? seconds(t, 1) : exitTimeoutMs_);
    } else {
      fail("unknown step " + op);
    }
  }

  // Waits for the program to end and prints its exit code; once only.
  void finish(DWORD ms) {
    if (finished_) return;
    finished_ = true;
    if (WaitForSingleObject(process_.hProcess, ms) != WAIT_OBJECT_0) {
      throw Failure{"the program did not end within " + std::to_string(ms / 1000) + " s"};
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    say("exit " + std::to_string(code));
  }

  // After a failure: what the program shows, then it is ended.
  void abandon() {
    std::string list;
    for (HWND w : topLevelWindows(process_.dwProcessId)) {
      list += " " + quoted(windowTitle(w)) + (IsWindowVisible(w) ? "" : "(hidden)");
    }
    say("windows:" + list);
    if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) {
      TerminateProcess(process_.hProcess, 99);
      WaitForSingleObject(process_.hProcess, 5000);
    }
  }

 private:
  [[noreturn]] void fail(const std::string& message) { throw Failure{message}; }

  void need(const std::vector<std::string>& t, size_t lo, size_t hi) {
    if (t.size() < lo || t.size() > hi) fail(t[0] + ": wrong number of arguments");
  }

  int number(const std::string& s) {
    long long v = 0;
    if (!parseInt(s, -1, 0x7fffffff, v)) fail("not a number: " + s);
    return static_cast<int>(v);
  }

  // Optional SECONDS at index i, in milliseconds (default 30 s).
  DWORD seconds(const std::vector<std::string>& t, size_t i) {
    if (i >= t.size()) return 30000;
    long long v = 0;
    if (!parseInt(t[i], 0, 3600, v)) fail("not a number of seconds: " + t[i]);
    return static_cast<DWORD>(v * 1000);
  }

  HWND window() {
    if (current_ == nullptr || !IsWindow(current_)) fail("no current window");
    return current_;
  }

  HWND control(int id) {
    HWND c = GetDlgItem(window(), id);
    if (c == nullptr) fail("no control " + std::to_string(id) + " in " + quoted(windowTitle(current_)));
    return c;
  }

  void post(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (!PostMessageW(w, msg, wp, lp)) fail("cannot post to the window");
  }

  // A visible top-level window of the program, by title or by owner.
  HWND waitForWindow(const std::wstring& title, HWND owner, DWORD ms) {
    double limit = nowSeconds() + ms / 1000.0;
    for (;;) {
      for (HWND w : topLevelWindows(process_.dwProcessId)) {
        if (!IsWindowVisible(w)) continue;
        if (owner != nullptr ? GetWindow(w, GW_OWNER) == owner : windowTitle(w) == title) return w;
      }
      if (nowSeconds() > limit) {
        fail(owner != nullptr ? "no window owned by " + quoted(windowTitle(owner)) : "no window " + quoted(title));
      }
      if (WaitForSingleObject(process_.hProcess, 5) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        fail("the program ended (exit " + std::to_string(code) + ") before showing " +
             (owner != nullptr ? "a window owned by " + quoted(windowTitle(owner)) : quoted(title)));
      }
    }
  }

  void show(bool pixels) {
    HWND w = window();
    if (!pixels && units_.x == 0) {
      units_ = measureBaseUnits();
      if (units_.x == 0) fail("cannot measure the dialog base units");
    }
    auto x = [&](int px) { return pixels ? std::to_string(px) : toDialogUnits(px, units_.x, 4); };
    auto y = [&](int px) { return pixels ? std::to_string(px) : toDialogUnits(px, units_.y, 8); };
    RECT client;
    GetClientRect(w, &client);
    say("window " + quoted(windowTitle(w)) + " owner " + ownerText(w) + " client " + x(client.right) + "x" +
        y(client.bottom) + (IsWindowEnabled(w) ? "" : " disabled"));
    for (HWND c : childrenInZOrder(w)) {
      std::wstring cls = className(c);
      std::wstring text;
      if (!controlText(c, text)) fail("control " + std::to_string(GetDlgCtrlID(c)) + " does not answer");
      RECT r;
      GetWindowRect(c, &r);
      MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&r), 2);
      std::string line = "  " + utf8(cls) + " " + std::to_string(GetDlgCtrlID(c)) + " " + quoted(text) + " " +
                         x(r.left) + "," + y(r.top) + " " + x(r.right - r.left) + "x" + y(r.bottom - r.top);
      LONG style = GetWindowLongW(c, GWL_STYLE);
      if (lstrcmpiW(cls.c_str(), L"Button") == 0) {
        LONG type = style & BS_TYPEMASK;
        line += type == BS_PUSHBUTTON      ? " push"
                : type == BS_DEFPUSHBUTTON ? " default"
                                           : " type" + std::to_string(type);
      } else if (lstrcmpiW(cls.c_str(), L"Edit") == 0) {
        if (style & ES_PASSWORD) line += " password";
        if (style & ES_AUTOHSCROLL) line += " autohscroll";
      } else if (lstrcmpiW(cls.c_str(), L"Static") == 0) {
        LONG type = style & SS_TYPEMASK;
        line += type == SS_LEFT     ? " left"
                : type == SS_CENTER ? " center"
                : type == SS_RIGHT  ? " right"
                                    : " type" + std::to_string(type);
      }
      if (!IsWindowEnabled(c)) line += " disabled";
      if (!IsWindowVisible(c)) line += " hidden";
      say(line);
    }
  }

  void msgbox() {
    HWND w = window();
    std::wstring body;
    std::string buttons;
    for (HWND c : childrenInZOrder(w)) {
      if (!IsWindowVisible(c)) continue;
      std::wstring cls = className(c), text;
      if (!controlText(c, text)) fail("the message box does not answer");
      LONG style = GetWindowLongW(c, GWL_STYLE);
      if (lstrcmpiW(cls.c_str(), L"Button") == 0) {
        buttons += " " + quoted(text);
      } else if (lstrcmpiW(cls.c_str(), L"Static") == 0 && (style & SS_TYPEMASK) != SS_ICON && !text.empty()) {
        body = text;
      }
    }
    say("msgbox " + quoted(windowTitle(w)) + " owner " + ownerText(w) + " text " + quoted(body) + " buttons" +
        buttons);
  }

  void key(const std::string& name) {
    WPARAM vk;
    UINT scan;
    if (name == "escape") {
      vk = VK_ESCAPE;
      scan = 0x01;
    } else if (name == "enter") {
      vk = VK_RETURN;
      scan = 0x1c;
    } else {
      fail("key escape or key enter");
    }
    HWND w = window();
    // The dialog manager of the program's modal loop takes the key from the
    // focused control (or the dialog itself).
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    HWND target = w;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &info) && info.hwndFocus != nullptr &&
        (info.hwndFocus == w || IsChild(w, info.hwndFocus)))
      target = info.hwndFocus;
    post(target, WM_KEYDOWN, vk, static_cast<LPARAM>(1 | (scan << 16)));
    // The key-down may already have ended the dialog (Enter presses the
    // default button); a key-up with no window left to take it is no fault.
    if (!PostMessageW(target, WM_KEYUP, vk, static_cast<LPARAM>(1 | (scan << 16) | (1u << 30) | (1u << 31))) &&
        IsWindow(target))
      fail("cannot post to the window");
  }

  bool readBar(HWND bar, int& pos, int& lo, int& hi) {
    DWORD_PTR p = 0, l = 0, h = 0;
    if (!sendTimeout(bar, PBM_GETPOS, 0, 0, p) || !sendTimeout(bar, PBM_GETRANGE, TRUE, 0, l) ||
        !sendTimeout(bar, PBM_GETRANGE, FALSE, 0, h))
      return false;
    pos = static_cast<int>(p);
    lo = static_cast<int>(l);
    hi = static_cast<int>(h);
    return true;
  }

  void waitText(int id, const std::wstring& wanted, DWORD ms) {
    HWND c = control(id);
    double limit = nowSeconds() + ms / 1000.0;
    std::wstring text;
    for (;;) {
      if (controlText(c, text) && text == wanted) return;
      if (nowSeconds() > limit)
        fail("control " + std::to_string(id) + " shows " + quoted(text) + ", not " + quoted(wanted));
      Sleep(20);
    }
  }

  // watch SECONDS [gone | text ID TEXT]
  void watch(const std::vector<std::string>& t) {
    if (t.size() < 2) fail("watch SECONDS [gone | text ID TEXT]");
    DWORD ms = seconds(t, 1);
    enum { kTime, kGone, kText } until = kTime;
    int textId = 0;
    std::wstring wanted;
    if (t.size() == 3 && t[2] == "gone") {
      until = kGone;
    } else if (t.size() == 5 && t[2] == "text") {
      until = kText;
      textId = number(t[3]);
      wanted = wide(t[4]);
    } else if (t.size() != 2) {
      fail("watch SECONDS [gone | text ID TEXT]");
    }
    HWND w = window();
    HWND textControl = until == kText ? control(textId) : nullptr;
    HWND bar = GetDlgItem(w, 1008);
    if (bar != nullptr && lstrcmpiW(className(bar).c_str(), PROGRESS_CLASSW) != 0) bar = nullptr;
    const double start = nowSeconds();
    double worst = 0, at100 = -1;
    int samples = 0, timeouts = 0, firstBar = -1, maxBar = -1;
    const char* end = "time";
    for (;;) {
      const double tick = nowSeconds();
      if (tick - start > ms / 1000.0) break;
      if (!IsWindow(w)) {
        end = "gone";
        break;
      }
      DWORD_PTR r = 0;
      bool answered = sendTimeout(w, WM_NULL, 0, 0, r);
      if (answered && bar != nullptr) {
        int pos, lo, hi;
        answered = readBar(bar, pos, lo, hi);
        if (answered) {
          if (firstBar < 0) firstBar = pos;
          if (pos > maxBar) maxBar = pos;
          if (pos >= 100 && at100 < 0) at100 = nowSeconds() - start;
        }
      }
      if (answered && until == kText) {
        std::wstring text;
        answered = controlText(textControl, text);
        if (answered && text == wanted) end = "text";
      }
      const double took = nowSeconds() - tick;
      if (!answered) {
        if (!IsWindow(w)) {
          end = "gone";
          break;
        }
        if (bar != nullptr && !IsWindow(bar)) {
          // The dialog is being destroyed, its controls first: the bar
          // went between the question and the reading, which says
          // nothing about how fast the dialog answers.
          bar = nullptr;
          continue;
        }
        ++timeouts;
      }
      ++samples;
      if (took > worst) worst = took;
      if (std::strcmp(end, "text") == 0) break;
      const double next = tick + 0.1 - nowSeconds();
      if (next > 0) Sleep(static_cast<DWORD>(next * 1000));
    }
    char line[300];
    std::snprintf(line, sizeof line,
                  "watch end=%s seconds=%.1f samples=%d worst_ms=%d timeouts=%d bar_first=%d bar_max=%d "
                  "bar100_at=%.1f",
                  end, nowSeconds() - start, samples, static_cast<int>(worst * 1000), timeouts, firstBar, maxBar,
                  at100);
    say(line);
    if (until == kGone && std::strcmp(end, "gone") != 0) fail("the window was still there after the watch");
    if (until == kText && std::strcmp(end, "text") != 0) fail("control " + t[3] + " never showed " + t[4]);
  }

  // Selects path in the folder browser's tree, walking down from its root
  // item and expanding each level, as a user would click through it.
  void pick(const std::wstring& path) {
    HWND w = window();
    HWND tree = nullptr;
    for (HWND c : childrenInZOrder(w))
      if (lstrcmpiW(className(c).c_str(), WC_TREEVIEWW) == 0) tree = c;
    if (tree == nullptr) fail("no tree in " + quoted(windowTitle(w)));
    std::vector<std::wstring> names;
    std::string why;
    if (!displayChain(path, names, why)) fail(why);
    if (names.empty()) fail("the desktop itself is no folder to pick");
    RemoteBuffer remote(process_.hProcess, 8192);
    if (!remote.ok()) fail("cannot reach the program's memory");
    auto itemText = [&](HTREEITEM item, std::wstring& text) {
      TVITEMW tv = {};
      tv.mask = TVIF_TEXT;
      tv.hItem = item;
      tv.pszText = reinterpret_cast<LPWSTR>(remote.at(512));
      tv.cchTextMax = 1024;
      wchar_t buf[1024] = {};
      DWORD_PTR r = 0;
      if (!remote.write(0, &tv, sizeof tv) || !remote.write(512, buf, sizeof buf) ||
          !sendTimeout(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote.at(0)), r) || !r ||
          !remote.read(512, buf, sizeof buf))
        return false;
      buf[1023] = L'\0';
      text = buf;
      return true;
    };
    auto next = [&](HTREEITEM item, WPARAM how) {
      DWORD_PTR r = 0;
      sendTimeout(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item), r);
      return reinterpret_cast<HTREEITEM>(r);
    };
    HTREEITEM item = next(nullptr, TVGN_ROOT);
    if (item == nullptr) fail("the tree is empty");
    for (const std::wstring& name : names) {
      DWORD_PTR r = 0;
      sendTimeout(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item), r);
      HTREEITEM found = nullptr;
      std::string seen;
      for (HTREEITEM c = next(item, TVGN_CHILD); c != nullptr && found == nullptr; c = next(c, TVGN_NEXT)) {
        std::wstring text;
        if (!itemText(c, text)) fail("a tree item does not answer");
        if (text == name) found = c;
        seen += " " + quoted(text);
      }
      if (found == nullptr) fail("no " + quoted(name) + " in the tree; there are:" + seen);
      item = found;
    }
    DWORD_PTR r = 0;
    if (!sendTimeout(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item), r) || !r)
      fail("the tree did not select " + utf8(path));
    say("picked " + quoted(names.back()));
  }

  DWORD exitTimeoutMs_;
  PROCESS_INFORMATION process_ = {};
  HWND current_ = nullptr;
  BaseUnits units_;
  bool finished_ = false;
};

int runSteps(int argc, wchar_t** argv) {
  int i = 2;
  DWORD exitTimeoutMs = 60000;
  if (i + 1 < argc && std::wstring(argv[i]) == L"--exit-timeout") {
    long long v = 0;
    if (!parseInt(utf8(argv[i + 1]), 1, 3600, v)) {
      say("error: --exit-timeout takes seconds");
      return 2;
    }
    exitTimeoutMs = static_cast<DWORD>(v * 1000);
    i += 2;
  }
  if (i >= argc) {
    say("error: run needs a program");
    return 2;
  }
  std::vector<std::wstring> program(argv + i, argv + argc);
  // Steps first, so that a bad script never starts the program.
  std::vector<std::vector<std::string>> steps;
  char line[4096];
  int number = 0;
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    ++number;
    if (std::strchr(line, '\n') == nullptr && !std::feof(stdin)) {
      say("error: step " + std::to_string(number) + " is too long");
      return 2;
    }
    std::vector<std::string> tokens;
    if (!tokenize(line, tokens)) {
      say("error: step " + std::to_string(number) + ": unterminated quote");
      return 2;
    }
    if (tokens.empty() || tokens[0][0] == '#') continue;
    steps.push_back(tokens);
  }
  Driver driver(exitTimeoutMs);
  if (!driver.start(program)) return 1;
  try {
    for (const auto& s : steps) driver.step(s);
    driver.finish(exitTimeoutMs);
  } catch (const Failure& f) {
    say("error: " + f.message);
    driver.abandon();
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The demo dialog: a dialog of the driver's own, to check the driver.

INT_PTR CALLBACK demoProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      SendDlgItemMessageW(dlg, 1008, PBM_SETPOS, 42, 0);
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wp) != BN_CLICKED) break;  // the fields' notifications
      if (LOWORD(wp) == 1004) {
        // The shell's folder browser, as the stub opens it.
        BROWSEINFOW bi = {};
        bi.hwndOwner = dlg;
        bi.lpszTitle = L"Pick one.";
        PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&bi);
        wchar_t path[MAX_PATH];
        if (item != nullptr && SHGetPathFromIDListW(item, path)) SetDlgItemTextW(dlg, 1003, path);
        CoTaskMemFree(item);
      } else if (LOWORD(wp) == 1002) {
        // Busy without pumping messages: what an unresponsive dialog is.
        Sleep(3000);
        SetDlgItemTextW(dlg, 1013, L"rested");
      } else {
        EndDialog(dlg, LOWORD(wp));
      }
      return TRUE;
    case WM_SYSCOMMAND:
      if ((wp & 0xFFF0) == SC_CLOSE) {
        EndDialog(dlg, SC_CLOSE);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

int runDemo() {
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);
  DialogTemplate t(kDialogStyle, 203, 61, L"Driver check", 8, L"MS Sans Serif");
  t.control(L"Edit", 1003, L"start", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 9, 30, 121, 13);
  t.control(L"Button", 1001, L"Go", BS_DEFPUSHBUTTON | WS_TABSTOP, 141, 7, 55, 14);
  t.control(L"Button", 2, L"Stop", BS_PUSHBUTTON | WS_TABSTOP, 141, 25, 55, 14);
  t.control(L"Button", 1002, L"Busy", BS_PUSHBUTTON | WS_TABSTOP, 141, 43, 55, 14);
  t.control(L"Button", 1004, L"Browse", BS_PUSHBUTTON | WS_TABSTOP, 74, 15, 55, 14);
  t.control(L"Static", 1013, L"ready", SS_CENTER, 9, 7, 121, 9);
  t.control(L"Edit", 1007, L"", ES_PASSWORD | WS_BORDER, 9, 17, 61, 11);
  t.control(PROGRESS_CLASSW, 1008, L"", 0, 9, 47, 121, 9);
  return static_cast<int>(DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.get(), nullptr, demoProc, 0));
}

int runSleep(int argc, wchar_t** argv) {
  long long secondsToSleep = 0, code = 0;
  if (argc < 3 || argc > 4 || !parseInt(utf8(argv[2]), 0, 3600, secondsToSleep) ||
      (argc == 4 && !parseInt(utf8(argv[3]), 0, 255, code))) {
    say("error: sleep SECONDS [EXIT_CODE]");
    return 2;
  }
  Sleep(static_cast<DWORD>(secondsToSleep * 1000));
  return static_cast<int>(code);
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 2) {
    say("usage: sfx_dialog_driver run [--exit-timeout SECONDS] PROGRAM [ARGS...] < STEPS");
    say("       sfx_dialog_driver sleep SECONDS [EXIT_CODE]");
    say("       sfx_dialog_driver demo");
    return 2;
  }
  const std::wstring mode = argv[1];
  if (mode == L"sleep") return runSleep(argc, argv);
  CoInitialize(nullptr);
  if (mode == L"run") return runSteps(argc, argv);
  if (mode == L"demo") return runDemo();
  say("error: unknown mode " + utf8(mode));
  return 2;
}
