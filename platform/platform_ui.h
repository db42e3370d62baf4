// The window services the self-extractor needs before and around its
// dialogs: the program's string table, the hidden window that owns the
// start-up message boxes, the message loop, and message boxes themselves.
//
// Win32 reaches the real services (LoadStringW, RegisterClassExW,
// CreateWindowExW, GetMessage/TranslateMessage/DispatchMessage,
// PostQuitMessage, MessageBoxW). The POSIX stand-in has no windowing
// system: its string table is the one the program registers, its hidden
// window is a token that nothing can send messages to, its message loop
// returns at once, and a message box is a line on standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform_app.h"

namespace platform {

// A window; 0 is none.
using WindowHandle = uintptr_t;

struct StringResource {
  unsigned id;
  const char* utf8;
};

// The stand-in's string table: where loadString looks on POSIX. A Win32
// program has its table among its resources and this call changes nothing.
// The entries must outlive the program's use of loadString.
void registerStringTable(const StringResource* entries, size_t count);

// Entry id of the program's string table, at most maxChars UTF-16 units of
// it, as UTF-8. False (out empty) when there is no such entry.
bool loadString(unsigned id, size_t maxChars, std::string& out);

// Registers the class of the hidden window under className: redraw on
// horizontal and vertical resizing, the arrow cursor, the window colour,
// menu name "SELFEXTRACT" (there is no such menu), no extra bytes. Its
// procedure posts the quit message when the window is destroyed, paints
// nothing, and destroys the window on command 105. False when the class
// cannot be registered; the window then cannot be created either.
bool registerHiddenWindowClass(const SysText& className);

// Creates the hidden window (pop-up style, default place and size, never
// shown). 0 when it cannot be created.
WindowHandle createHiddenWindow(const SysText& className, const SysText& title);

// Sends command id to window as its menu would (WM_COMMAND); what happens
// is the window procedure's business.
void sendCommand(WindowHandle window, int id);

// Posts the quit message: the message loop ends once it reaches it.
void postQuitMessage(int code);

// Gets, translates and dispatches messages until the quit message. The
// stand-in has nothing to wait for and returns at once.
void runMessageLoop();

// A message box with an OK button, owned by owner (0: none); returns when
// it is dismissed. The stand-in writes "TITLE: TEXT" and a line end to
// standard error.
void messageBox(WindowHandle owner, const SysText& text, const SysText& title);

}  // namespace platform
