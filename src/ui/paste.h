// Ctrl+V into whatever window has the keyboard focus, as far as this desktop lets a program type
// into another one.
#pragma once

#include "platform/keyboard.h"

namespace kq {

// Windows: always. Linux: only on an X11 desktop (Qt's "xcb" platform); under Wayland, or with
// no desktop at all, keys typed through X would reach no window or the wrong one, so nothing is
// typed and the answer is kUnsupported. The wait between the keys goes through Clock.
PasteOutcome PasteIntoFocusedWindow();

}  // namespace kq
