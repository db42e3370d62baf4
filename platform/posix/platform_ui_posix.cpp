// The window services without a windowing system (see platform_ui.h).
#include <cstdio>

#include "platform/platform_ui.h"

namespace platform {

namespace {
const StringResource* g_strings = nullptr;
size_t g_stringCount = 0;
bool g_classRegistered = false;
bool g_windowAlive = false;
}  // namespace

void registerStringTable(const StringResource* entries, size_t count) {
  g_strings = entries;
  g_stringCount = count;
}

bool loadString(unsigned id, size_t maxChars, std::string& out) {
  out.clear();
  for (size_t i = 0; i < g_stringCount; ++i) {
    if (g_strings[i].id != id) continue;
    // maxChars counts UTF-16 units: a character of four UTF-8 bytes is two.
    size_t units = 0;
    for (const char* p = g_strings[i].utf8; *p != '\0';) {
      const unsigned char lead = static_cast<unsigned char>(*p);
      const size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      const size_t need = bytes == 4 ? 2 : 1;
      if (units + need > maxChars) break;
      units += need;
      for (size_t k = 0; k < bytes && *p != '\0'; ++k) out += *p++;
    }
    return true;
  }
  return false;
}

bool registerHiddenWindowClass(const SysText& className) {
  g_classRegistered = className.utf8[0] != '\0';
  return g_classRegistered;
}

WindowHandle createHiddenWindow(const SysText&, const SysText&) {
  if (!g_classRegistered) return 0;
  g_windowAlive = true;
  return 1;
}

void sendCommand(WindowHandle window, int id) {
  // As the Win32 procedure: command 105 destroys the window, which posts
  // the quit message.
  if (window != 0 && g_windowAlive && id == 105) g_windowAlive = false;
}

void postQuitMessage(int) {}

void runMessageLoop() {}

void messageBox(WindowHandle, const SysText& text, const SysText& title) {
  std::fprintf(stderr, "%s: %s\n", title.utf8, text.utf8);
  std::fflush(stderr);
}

}  // namespace platform
