// Keystrokes typed into whatever window has the keyboard focus.
#pragma once

#include <functional>

namespace kq {

enum class PasteOutcome {
  kDone,
  kUnsupported,  // this desktop takes no injected keys (Wayland, no display)
};

// Types Ctrl+V once: Ctrl down, V down and up, a 10 ms wait (`sleep`), Ctrl up. On Windows
// through SendInput, with the V key given by its virtual key and its scan code in one event; on
// Linux through the X11 test extension on the display named by $DISPLAY.
PasteOutcome InjectPasteKeystroke(const std::function<void(int)>& sleep);

}  // namespace kq
