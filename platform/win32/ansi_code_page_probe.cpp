// Prints the ANSI and OEM code pages a program started here really gets,
// so that a test that forces a code page (under Wine, through the locale)
// can prove it did.
#include <windows.h>

#include <cstdio>

int main() {
  std::printf("%u %u\n", static_cast<unsigned>(GetACP()), static_cast<unsigned>(GetOEMCP()));
  return 0;
}
