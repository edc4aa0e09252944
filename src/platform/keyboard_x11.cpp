// Ctrl+V through the X11 test extension, on the display named by $DISPLAY.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>

#include "platform/keyboard.h"

namespace kq {

PasteOutcome InjectPasteKeystroke(const std::function<void(int)>& sleep) {
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) return PasteOutcome::kUnsupported;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor)) {
    return PasteOutcome::kUnsupported;
  }
  const KeyCode ctrl = XKeysymToKeycode(display.get(), XK_Control_L);
  const KeyCode v = XKeysymToKeycode(display.get(), XK_v);
  if (ctrl == 0 || v == 0) return PasteOutcome::kUnsupported;
  XTestFakeKeyEvent(display.get(), ctrl, True, CurrentTime);
  XTestFakeKeyEvent(display.get(), v, True, CurrentTime);
  XTestFakeKeyEvent(display.get(), v, False, CurrentTime);
  XFlush(display.get());
  if (sleep) sleep(10);
  XTestFakeKeyEvent(display.get(), ctrl, False, CurrentTime);
  // The events must reach the server before the connection closes.
  XSync(display.get(), False);
  return PasteOutcome::kDone;
}

}  // namespace kq
