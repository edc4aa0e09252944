// Driving another program through its windows: enumeration of windows and their controls, the
// mouse, the Ctrl key and the messages that set a text or click a button. The marking program
// is a Windows program, so the Windows implementation is the real one; elsewhere there are no
// windows to find.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kq {

// A window of the system; 0 is no window.
using WindowHandle = std::uintptr_t;

struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const ScreenRect&) const = default;
};

class WindowAutomation {
 public:
  virtual ~WindowAutomation() = default;

  // Top-level windows, in the system's enumeration order.
  virtual std::vector<WindowHandle> TopLevelWindows() = 0;
  // Every descendant of `window`, every level, in the system's enumeration order (a child is
  // followed by its own descendants).
  virtual std::vector<WindowHandle> Descendants(WindowHandle window) = 0;
  // Texts are bytes in the system's ANSI code page, at most `max_chars` of them.
  virtual std::string WindowTitle(WindowHandle window, int max_chars) = 0;
  virtual std::string ClassName(WindowHandle window, int max_chars) = 0;
  // The text a control gives to the get-text message (a list view answers with its caption).
  virtual std::string ControlText(WindowHandle window, int max_chars) = 0;
  // Nothing when the window is gone.
  virtual std::optional<ScreenRect> WindowRect(WindowHandle window) = 0;
  virtual WindowHandle Parent(WindowHandle window) = 0;

  virtual void BringToForeground(WindowHandle window) = 0;
  // Moves the cursor to the screen point and presses and releases the left button there.
  virtual void ClickAt(int x, int y) = 0;
  virtual void SetCtrlKey(bool down) = 0;
  // The set-text message, sent (the call returns once the control has the text).
  virtual void SendSetText(WindowHandle control, const std::string& text) = 0;
  // The button-click message, posted.
  virtual void PostButtonClick(WindowHandle button) = 0;
};

// The system's windows: Win32 on Windows; elsewhere an automation that finds no window and does
// nothing.
std::unique_ptr<WindowAutomation> MakeSystemWindowAutomation();

}  // namespace kq
