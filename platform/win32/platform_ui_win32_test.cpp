// The Win32 window services for real (run under Wine by the test suite).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/platform_ui.h"

namespace {

platform::SysText sys(const char* utf8, const wchar_t* utf16) {
  return platform::SysText{utf8, reinterpret_cast<const uint16_t*>(utf16)};
}

TEST(WindowServicesWin32, HiddenWindowEndsTheMessageLoopOnCommand105) {
  ASSERT_TRUE(platform::registerHiddenWindowClass(sys("TavlinHiddenTest", L"TavlinHiddenTest")));
  const platform::WindowHandle window =
      platform::createHiddenWindow(sys("TavlinHiddenTest", L"TavlinHiddenTest"), sys("OMBREL", L"OMBREL"));
  ASSERT_NE(window, 0u);
  HWND hwnd = reinterpret_cast<HWND>(window);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  wchar_t title[32] = {};
  GetWindowTextW(hwnd, title, 32);
  EXPECT_STREQ(title, L"OMBREL");

  // The destroyed window posts the quit message, so the loop returns.
  platform::sendCommand(window, 105);
  EXPECT_FALSE(IsWindow(hwnd));
  platform::runMessageLoop();
}

TEST(WindowServicesWin32, MessageBoxReturnsWhenDismissed) {
  // A second thread presses OK on the box once it shows.
  std::atomic<bool> pressed{false};
  std::thread presser([&pressed] {
    for (int i = 0; i < 500 && !pressed; ++i) {
      HWND box = FindWindowW(L"#32770", L"Tavlin box title");
      if (box != nullptr) {
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        pressed = true;
      } else {
        Sleep(20);
      }
    }
  });
  platform::messageBox(0, sys("Text", L"Text"), sys("Tavlin box title", L"Tavlin box title"));
  presser.join();
  EXPECT_TRUE(pressed);
}

TEST(WindowServicesWin32, StringTableComesFromTheResources) {
  // This test program has no string table: the registered one is not used.
  static const platform::StringResource table[] = {{103, "OMBREL"}};
  platform::registerStringTable(table, 1);
  std::string text;
  EXPECT_FALSE(platform::loadString(103, 100, text));
  EXPECT_TRUE(text.empty());
}

}  // namespace
