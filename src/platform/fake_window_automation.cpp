#include "platform/fake_window_automation.h"

#include <algorithm>

namespace kq {

namespace {
std::string Cut(const std::string& text, int max_chars) {
  return text.substr(0, static_cast<size_t>(std::max(max_chars, 0)));
}
}  // namespace

WindowHandle FakeWindowAutomation::Add(WindowHandle parent, std::string class_name,
                                       std::string text, ScreenRect rect) {
  const WindowHandle handle = next_++;
  windows_[handle] = Window{parent, std::move(class_name), std::move(text), rect, {}, true};
  if (parent == 0) {
    top_level_.push_back(handle);
  } else {
    windows_.at(parent).children.push_back(handle);
  }
  return handle;
}

void FakeWindowAutomation::Remove(WindowHandle window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  it->second.alive = false;
  for (WindowHandle child : it->second.children) Remove(child);
}

const FakeWindowAutomation::Window* FakeWindowAutomation::Find(WindowHandle window) const {
  auto it = windows_.find(window);
  return it == windows_.end() || !it->second.alive ? nullptr : &it->second;
}

void FakeWindowAutomation::Collect(WindowHandle window, std::vector<WindowHandle>& out) const {
  const Window* w = Find(window);
  if (w == nullptr) return;
  for (WindowHandle child : w->children) {
    if (Find(child) == nullptr) continue;
    out.push_back(child);
    Collect(child, out);
  }
}

std::vector<WindowHandle> FakeWindowAutomation::TopLevelWindows() {
  std::vector<WindowHandle> out;
  for (WindowHandle w : top_level_) {
    if (Find(w) != nullptr) out.push_back(w);
  }
  return out;
}

std::vector<WindowHandle> FakeWindowAutomation::Descendants(WindowHandle window) {
  std::vector<WindowHandle> out;
  Collect(window, out);
  return out;
}

std::string FakeWindowAutomation::WindowTitle(WindowHandle window, int max_chars) {
  const Window* w = Find(window);
  return w == nullptr ? std::string() : Cut(w->text, max_chars);
}

std::string FakeWindowAutomation::ClassName(WindowHandle window, int max_chars) {
  const Window* w = Find(window);
  return w == nullptr ? std::string() : Cut(w->class_name, max_chars);
}

std::string FakeWindowAutomation::ControlText(WindowHandle window, int max_chars) {
  return WindowTitle(window, max_chars);
}

std::optional<ScreenRect> FakeWindowAutomation::WindowRect(WindowHandle window) {
  const Window* w = Find(window);
  if (w == nullptr) return std::nullopt;
  return w->rect;
}

WindowHandle FakeWindowAutomation::Parent(WindowHandle window) {
  const Window* w = Find(window);
  return w == nullptr ? 0 : w->parent;
}

void FakeWindowAutomation::BringToForeground(WindowHandle window) {
  actions.push_back("foreground " + std::to_string(window));
}

void FakeWindowAutomation::ClickAt(int x, int y) {
  actions.push_back("click " + std::to_string(x) + "," + std::to_string(y));
}

void FakeWindowAutomation::SetCtrlKey(bool down) {
  actions.push_back(down ? "ctrl down" : "ctrl up");
}

void FakeWindowAutomation::SendSetText(WindowHandle control, const std::string& text) {
  actions.push_back("settext " + std::to_string(control) + " " + text);
}

void FakeWindowAutomation::PostButtonClick(WindowHandle button) {
  actions.push_back("buttonclick " + std::to_string(button));
}

}  // namespace kq
