// Systems without the marking program: there are no windows of it to find.
#include "platform/window_automation.h"

namespace kq {
namespace {

// Every query answers as if the system had no windows: empty lists and texts, no rectangle, and
// parent 0, which stands for no window. A search built on these calls therefore comes back empty.
class NoWindowAutomation : public WindowAutomation {
 public:
  std::vector<WindowHandle> TopLevelWindows() override { return {}; }
  std::vector<WindowHandle> Descendants(WindowHandle) override { return {}; }
  std::string WindowTitle(WindowHandle, int) override { return {}; }
  std::string ClassName(WindowHandle, int) override { return {}; }
  std::string ControlText(WindowHandle, int) override { return {}; }
  std::optional<ScreenRect> WindowRect(WindowHandle) override { return std::nullopt; }
  WindowHandle Parent(WindowHandle) override { return 0; }
  // The actions do nothing, so a caller that goes on to act anyway changes nothing on the system.
  void BringToForeground(WindowHandle) override {}
  void ClickAt(int, int) override {}
  void SetCtrlKey(bool) override {}
  void SendSetText(WindowHandle, const std::string&) override {}
  void PostButtonClick(WindowHandle) override {}
};

}  // namespace

// Each call gives a fresh automation that finds no window and acts on none.
std::unique_ptr<WindowAutomation> MakeSystemWindowAutomation() {
  return std::make_unique<NoWindowAutomation>();
}

}  // namespace kq
