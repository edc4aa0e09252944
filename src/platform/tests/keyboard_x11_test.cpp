// The paste keystroke as an X11 window with the focus receives it. Needs a display (the test
// command runs the tests under Xvfb); skipped without one.
// GoogleTest before Xlib: Xlib's macros (None, Bool, …) clash with GoogleTest's names.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
// clang-format on

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/keyboard.h"

namespace kq {
namespace {

TEST(PasteKeystrokeTest, TheFocusedWindowGetsOneCtrlV) {
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) GTEST_SKIP() << "no X display";
  Display* d = display.get();
  const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0);
  XSelectInput(d, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
  XMapWindow(d, window);
  for (XEvent e;;) {
    XNextEvent(d, &e);
    if (e.type == MapNotify) break;
  }
  XSetInputFocus(d, window, RevertToParent, CurrentTime);
  XSync(d, False);

  std::vector<int> slept;
  ASSERT_EQ(InjectPasteKeystroke([&slept](int ms) { slept.push_back(ms); }), PasteOutcome::kDone);
  EXPECT_EQ(slept, std::vector<int>{10});

  // What arrives, as "+key" / "-key" with "^" when Ctrl was held.
  std::vector<std::string> keys;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (keys.size() < 4 && std::chrono::steady_clock::now() < deadline) {
    if (XPending(d) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != KeyPress && e.type != KeyRelease) continue;
    const KeySym sym = XkbKeycodeToKeysym(d, static_cast<KeyCode>(e.xkey.keycode), 0, 0);
    std::string key = sym == XK_Control_L ? "ctrl" : sym == XK_v ? "v" : "other";
    if (e.xkey.state & ControlMask) key = "^" + key;
    keys.push_back((e.type == KeyPress ? "+" : "-") + key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"+ctrl", "+^v", "-^v", "-^ctrl"}));
  XDestroyWindow(d, window);
}

}  // namespace
}  // namespace kq
