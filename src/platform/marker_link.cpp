#include "platform/marker_link.h"

#include <cstring>

namespace kq {
namespace {

constexpr char kTitlePrefix[] = "HAN'S LASER";
constexpr int kTitleChars = 109;
constexpr int kClassChars = 254;
constexpr int kListTextChars = 999;

// Where a control lies relative to its direct parent; nothing when either rectangle is gone.
std::optional<std::pair<int, int>> OffsetFromParent(WindowAutomation& automation,
                                                    WindowHandle window) {
  const std::optional<ScreenRect> own = automation.WindowRect(window);
  const WindowHandle parent = automation.Parent(window);
  if (!own || parent == 0) return std::nullopt;
  const std::optional<ScreenRect> outer = automation.WindowRect(parent);
  if (!outer) return std::nullopt;
  return std::make_pair(own->left - outer->left, own->top - outer->top);
}

}  // namespace

bool FindMarkerWindowProc(WindowAutomation& automation, WindowHandle window,
                          MarkerHandles& handles) {
  const std::string title = automation.WindowTitle(window, kTitleChars);
  if (title.compare(0, std::strlen(kTitlePrefix), kTitlePrefix) == 0) {
    handles.MarkerWindow = window;
    return false;
  }
  return true;
}

bool FindMarkerControlsProc(WindowAutomation& automation, WindowHandle window,
                            MarkerHandles& handles, const std::function<void(std::string)>& log) {
  const std::string class_name = automation.ClassName(window, kClassChars);
  if (class_name == "Edit") {
    if (OffsetFromParent(automation, window) == std::make_pair(9, 104)) {
      handles.MarkerTextEdit = window;
    }
  } else if (class_name == "Button") {
    const auto offset = OffsetFromParent(automation, window);
    if (offset == std::make_pair(6, 347)) handles.MarkerSendButton = window;
    if (offset == std::make_pair(89, 375)) handles.MarkerPrintButton = window;
  } else if (class_name == "SysListView32") {
    if (automation.ControlText(window, kListTextChars) == "List1") {
      handles.MarkerObjectList = window;
      if (const std::optional<ScreenRect> rect = automation.WindowRect(window); rect && log) {
        log("Left:" + std::to_string(rect->left) + "   Top:" + std::to_string(rect->top));
      }
    }
  }
  return true;
}

MarkerOutcome SendCodeToMarkerWindow(WindowAutomation& automation, const std::string& code,
                                     int print_mode, const std::function<void(int)>& sleep,
                                     const std::function<void(std::string)>& log) {
  MarkerHandles handles;
  for (WindowHandle window : automation.TopLevelWindows()) {
    if (!FindMarkerWindowProc(automation, window, handles)) break;
  }
  if (handles.MarkerWindow == 0) return MarkerOutcome::kNoWindow;
  for (WindowHandle window : automation.Descendants(handles.MarkerWindow)) {
    FindMarkerControlsProc(automation, window, handles, log);
  }
  if (handles.MarkerTextEdit == 0 || handles.MarkerSendButton == 0 ||
      handles.MarkerPrintButton == 0 || handles.MarkerObjectList == 0) {
    return MarkerOutcome::kNoControls;
  }
  const auto wait = [&sleep](int ms) {
    if (sleep) sleep(ms);
  };
  automation.BringToForeground(handles.MarkerWindow);
  wait(100);
  // Read after the wait: bringing the window forward may move it. A list that closed in the
  // meantime gets no click at a made-up point.
  const std::optional<ScreenRect> found = automation.WindowRect(handles.MarkerObjectList);
  if (!found) return MarkerOutcome::kNoControls;
  const ScreenRect list = *found;
  automation.ClickAt(list.left + 30, list.top + 25);
  wait(100);
  automation.SendSetText(handles.MarkerTextEdit, code);
  wait(100);
  automation.PostButtonClick(handles.MarkerSendButton);
  if (print_mode == 1) {
    wait(100);
    automation.SetCtrlKey(true);
    wait(100);
    automation.ClickAt(list.left + 30, list.top + 45);
    wait(100);
    automation.SetCtrlKey(false);
    wait(100);
    automation.PostButtonClick(handles.MarkerPrintButton);
  }
  return MarkerOutcome::kSent;
}

}  // namespace kq
