// Ctrl+V through SendInput. The V key goes once, with its virtual key and its scan code in the
// same event: a second event with the scan code alone would be mapped back to V by Windows and
// paste the code twice.
#include <windows.h>

#include "platform/keyboard.h"

namespace kq {
namespace {

INPUT Key(WORD virtual_key, bool up) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtual_key;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(virtual_key, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

}  // namespace

PasteOutcome InjectPasteKeystroke(const std::function<void(int)>& sleep) {
  INPUT press[3] = {Key(VK_CONTROL, false), Key('V', false), Key('V', true)};
  const UINT sent = SendInput(3, press, sizeof(INPUT));
  if (sent == 0) return PasteOutcome::kUnsupported;  // blocked (a more privileged window has the focus)
  if (sleep) sleep(10);
  // Ctrl goes up even when only part of the press got through, so it is never left held.
  INPUT release = Key(VK_CONTROL, true);
  SendInput(1, &release, sizeof(INPUT));
  return PasteOutcome::kDone;
}

}  // namespace kq
