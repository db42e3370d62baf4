// The Win32 command line and environment as the self-extractor receives
// them (run under Wine by the test suite).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/platform_app.h"

namespace {

TEST(EnvironmentWin32, Utf8LookupReadsTheWideEnvironment) {
  // Greek, CJK and a character outside the Basic Multilingual Plane: no
  // ANSI code page holds them all.
  const wchar_t* value = L"C:\\\u0391\u03b8\u03ae\u03bd\u03b1\\\u65e5\u672c\\\U0001F600";
  ASSERT_TRUE(SetEnvironmentVariableW(L"TAVLIN_WIDE_PROBE", value));
  std::string got;
  EXPECT_TRUE(platform::getEnvironmentVariableUtf8("tavlin_wide_probe", got));
  EXPECT_EQ(got, "C:\\\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1\\\xe6\x97\xa5\xe6\x9c\xac\\\xf0\x9f\x98\x80");

  // Longer than the first buffer; a non-ASCII name.
  const std::wstring longValue(5000, L'\u03a9');
  ASSERT_TRUE(SetEnvironmentVariableW(L"TAVLIN_\u03a9", longValue.c_str()));
  EXPECT_TRUE(platform::getEnvironmentVariableUtf8("TAVLIN_\xce\xa9", got));
  std::string expected;
  for (int i = 0; i < 5000; ++i) expected += "\xce\xa9";
  EXPECT_EQ(got, expected);

  ASSERT_TRUE(SetEnvironmentVariableW(L"TAVLIN_WIDE_PROBE", L""));
  EXPECT_TRUE(platform::getEnvironmentVariableUtf8("TAVLIN_WIDE_PROBE", got));
  EXPECT_EQ(got, "");
  SetEnvironmentVariableW(L"TAVLIN_WIDE_PROBE", nullptr);
  SetEnvironmentVariableW(L"TAVLIN_\u03a9", nullptr);
  EXPECT_FALSE(platform::getEnvironmentVariableUtf8("TAVLIN_WIDE_PROBE", got));
  EXPECT_FALSE(platform::getEnvironmentVariableUtf8("", got));
}

TEST(LogFileWin32, OpensANameOutsideTheAnsiCodePage) {
  wchar_t temp[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring path = std::wstring(temp) + L"tavlin_\u65e5\u672c.log";
  const std::string utf8 = "(unused on Win32)";
  platform::SysText sys{utf8.c_str(), reinterpret_cast<const uint16_t*>(path.c_str())};
  for (const bool append : {false, true}) {
    std::FILE* f = platform::openLogFile(sys, append);
    ASSERT_NE(f, nullptr);
    std::fputs("line\r\n", f);
    std::fclose(f);
  }
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buf[64];
  DWORD got = 0;
  ReadFile(h, buf, sizeof buf, &got, nullptr);
  CloseHandle(h);
  EXPECT_EQ(std::string(buf, got), "line\r\nline\r\n");
  DeleteFileW(path.c_str());
}

}  // namespace
