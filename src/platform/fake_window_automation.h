// A window tree held in memory, for tests: windows are added with their class, text and screen
// rectangle, and everything done to them is recorded as one line per action.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/window_automation.h"

namespace kq {

class FakeWindowAutomation : public WindowAutomation {
 public:
  // Adds a window under `parent` (0: a top-level window) and gives its handle. `text` is its
  // title and the text it gives to the get-text message.
  WindowHandle Add(WindowHandle parent, std::string class_name, std::string text,
                   ScreenRect rect);
  // Takes a window and its descendants away; the handles stay known and give nothing.
  void Remove(WindowHandle window);

  // What was done, in order: "foreground H", "click X,Y", "ctrl down", "ctrl up",
  // "settext H TEXT", "buttonclick H".
  std::vector<std::string> actions;

  std::vector<WindowHandle> TopLevelWindows() override;
  std::vector<WindowHandle> Descendants(WindowHandle window) override;
  std::string WindowTitle(WindowHandle window, int max_chars) override;
  std::string ClassName(WindowHandle window, int max_chars) override;
  std::string ControlText(WindowHandle window, int max_chars) override;
  std::optional<ScreenRect> WindowRect(WindowHandle window) override;
  WindowHandle Parent(WindowHandle window) override;
  void BringToForeground(WindowHandle window) override;
  void ClickAt(int x, int y) override;
  void SetCtrlKey(bool down) override;
  void SendSetText(WindowHandle control, const std::string& text) override;
  void PostButtonClick(WindowHandle button) override;

 private:
  struct Window {
    WindowHandle parent = 0;
    std::string class_name;
    std::string text;
    ScreenRect rect;
    std::vector<WindowHandle> children;
    bool alive = true;
  };
  const Window* Find(WindowHandle window) const;
  void Collect(WindowHandle window, std::vector<WindowHandle>& out) const;

  std::map<WindowHandle, Window> windows_;
  std::vector<WindowHandle> top_level_;
  WindowHandle next_ = 0x100;
};

}  // namespace kq
