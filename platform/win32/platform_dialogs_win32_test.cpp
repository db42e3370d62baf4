// Keeping windows answering during long work on the GUI thread, for real
// (run under Wine by the test suite).
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/platform_dialogs.h"

namespace {

const UINT kPing = WM_APP + 1;

struct Counts {
  int pings = 0;
  int keys = 0;
  int clicks = 0;
  int timers = 0;
};
Counts counts;

LRESULT CALLBACK countingProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kPing: ++counts.pings; return 0;
    case WM_KEYDOWN: ++counts.keys; return 0;
    case WM_LBUTTONDOWN: ++counts.clicks; return 0;
    case WM_TIMER: ++counts.timers; return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

HWND countingWindow() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = countingProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TavlinCountingWindow";
    registered = RegisterClassW(&windowClass) != 0;
  }
  counts = Counts();
  return CreateWindowExW(0, L"TavlinCountingWindow", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

void drain() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
}

TEST(DialogServicesWin32, DispatchHandlesPostedMessagesAndDropsInput) {
  drain();
  HWND window = countingWindow();
  ASSERT_NE(window, nullptr);
  PostMessageW(window, WM_KEYDOWN, 'A', 0);
  PostMessageW(window, kPing, 0, 0);
  PostMessageW(window, WM_LBUTTONDOWN, 0, 0);
  PostMessageW(window, kPing, 0, 0);
  platform::dispatchPendingMessages();
  EXPECT_EQ(counts.pings, 2);
  EXPECT_EQ(counts.keys, 0);
  EXPECT_EQ(counts.clicks, 0);
  // Dropped, not left for later: the queue is empty.
  MSG message;
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
  DestroyWindow(window);
}

TEST(DialogServicesWin32, QuitIsHeldUntilReleased) {
  drain();
  HWND window = countingWindow();
  ASSERT_NE(window, nullptr);
  PostQuitMessage(3);
  PostMessageW(window, kPing, 0, 0);
  platform::dispatchPendingMessages();
  EXPECT_EQ(counts.pings, 1);
  MSG message;
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  // Released, the quit message ends the next message loop with its code.
  platform::releaseHeldQuit();
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(message.wParam, 3u);
  // Nothing held twice.
  platform::releaseHeldQuit();
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(window);
}

TEST(DialogServicesWin32, WaitForProcessKeepsTimersRunning) {
  drain();
  HWND window = countingWindow();
  ASSERT_NE(window, nullptr);
  // A process that ends with 5 once a second thread lets it run, 600 ms on.
  wchar_t commandLine[] = L"cmd.exe /c exit 5";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup, &process));
  HANDLE thread = process.hThread;
  std::thread release([thread] {
    Sleep(600);
    ResumeThread(thread);
  });
  SetTimer(window, 1, 50, nullptr);
  PostMessageW(window, WM_KEYDOWN, 'A', 0);
  uint32_t code = 0;
  const bool waited =
      platform::waitForProcessDispatching(reinterpret_cast<platform::ProcessHandle>(process.hProcess), code);
  release.join();
  KillTimer(window, 1);
  EXPECT_TRUE(waited);
  EXPECT_EQ(code, 5u);
  // About a dozen timer messages came while it waited; the key never did.
  EXPECT_GE(counts.timers, 3);
  EXPECT_EQ(counts.keys, 0);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  DestroyWindow(window);
}

}  // namespace
