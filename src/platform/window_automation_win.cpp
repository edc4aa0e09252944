// The system's windows through Win32. Handles are HWNDs; texts are ANSI bytes, as the marking
// program's controls are found by comparing them with ASCII names.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/window_automation.h"

namespace kq {
namespace {

HWND Hwnd(WindowHandle window) { return reinterpret_cast<HWND>(window); }
WindowHandle Handle(HWND hwnd) { return reinterpret_cast<WindowHandle>(hwnd); }

BOOL CALLBACK Collect(HWND hwnd, LPARAM out) {
  reinterpret_cast<std::vector<WindowHandle>*>(out)->push_back(Handle(hwnd));
  return TRUE;
}

// A program that stops answering must not hold the caller's thread for ever: its messages are
// given up after this long.
constexpr UINT kMessageTimeoutMs = 2000;

class Win32WindowAutomation : public WindowAutomation {
 public:
  std::vector<WindowHandle> TopLevelWindows() override {
    std::vector<WindowHandle> windows;
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&windows));
    return windows;
  }

  // EnumChildWindows already goes through every level, a child before its own children.
  std::vector<WindowHandle> Descendants(WindowHandle window) override {
    std::vector<WindowHandle> windows;
    EnumChildWindows(Hwnd(window), Collect, reinterpret_cast<LPARAM>(&windows));
    return windows;
  }

  // The caption the system keeps for the window: no message reaches the other program, so a
  // hung program cannot block the search.
  std::string WindowTitle(WindowHandle window, int max_chars) override {
    if (max_chars <= 0) return {};
    std::string text(static_cast<size_t>(max_chars) + 1, '\0');
    const int n = GetWindowTextA(Hwnd(window), text.data(), max_chars + 1);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
  }

  std::string ClassName(WindowHandle window, int max_chars) override {
    if (max_chars <= 0) return {};
    std::string text(static_cast<size_t>(max_chars) + 1, '\0');
    const int n = GetClassNameA(Hwnd(window), text.data(), max_chars + 1);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
  }

  // GetWindowText does not ask a control of another process for its text; the message does (the
  // system carries the buffer across).
  std::string ControlText(WindowHandle window, int max_chars) override {
    if (max_chars <= 0) return {};
    std::string text(static_cast<size_t>(max_chars) + 1, '\0');
    DWORD_PTR copied = 0;
    if (SendMessageTimeoutA(Hwnd(window), WM_GETTEXT, static_cast<WPARAM>(max_chars) + 1,
                            reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                            kMessageTimeoutMs, &copied) == 0) {
      return {};
    }
    // The count is the control's word; the terminator is ours to trust.
    text.resize(std::min(static_cast<size_t>(copied), static_cast<size_t>(max_chars)));
    if (const size_t end = text.find('\0'); end != std::string::npos) text.resize(end);
    return text;
  }

  std::optional<ScreenRect> WindowRect(WindowHandle window) override {
    RECT rect;
    if (!GetWindowRect(Hwnd(window), &rect)) return std::nullopt;
    return ScreenRect{rect.left, rect.top, rect.right, rect.bottom};
  }

  // The window that holds it in the window tree. GetParent would give the owner of an owned
  // top-level window, which holds nothing.
  WindowHandle Parent(WindowHandle window) override {
    return Handle(GetAncestor(Hwnd(window), GA_PARENT));
  }

  void BringToForeground(WindowHandle window) override { SetForegroundWindow(Hwnd(window)); }

  void ClickAt(int x, int y) override {
    SetCursorPos(x, y);
    INPUT inputs[2] = {};
    inputs[0].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].type = INPUT_MOUSE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, inputs, sizeof(INPUT));
  }

  void SetCtrlKey(bool down) override {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = VK_CONTROL;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(VK_CONTROL, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof(INPUT));
  }

  void SendSetText(WindowHandle control, const std::string& text) override {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(Hwnd(control), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                        SMTO_ABORTIFHUNG, kMessageTimeoutMs, &result);
  }

  void PostButtonClick(WindowHandle button) override {
    PostMessageA(Hwnd(button), BM_CLICK, 0, 0);
  }
};

}  // namespace

std::unique_ptr<WindowAutomation> MakeSystemWindowAutomation() {
  return std::make_unique<Win32WindowAutomation>();
}

}  // namespace kq
