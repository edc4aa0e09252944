// The laser marking program ("HAN'S LASER …") driven through its window: finding the window and
// four of its controls, then typing a code into it and pressing its buttons.
#pragma once

#include <functional>
#include <string>

#include "platform/window_automation.h"

namespace kq {

// The program's window and the four controls the sequence uses, found afresh for every code.
struct MarkerHandles {
  WindowHandle MarkerWindow = 0;
  WindowHandle MarkerTextEdit = 0;     // "Edit" at (9, 104) from its parent
  WindowHandle MarkerSendButton = 0;   // "Button" at (6, 347)
  WindowHandle MarkerPrintButton = 0;  // "Button" at (89, 375)
  WindowHandle MarkerObjectList = 0;   // "SysListView32" whose text is "List1"
};

// One step of the window enumeration: takes `window` as MarkerWindow when its title begins with
// "HAN'S LASER" (case-sensitive). Returns whether the enumeration goes on.
bool FindMarkerWindowProc(WindowAutomation& automation, WindowHandle window,
                          MarkerHandles& handles);
// One step of the enumeration of the marker window's descendants: a control of the right class
// at the right offset from its parent (screen rectangles, exact) becomes the handle it matches;
// a later match replaces an earlier one. A list view that matches is told to `log` as
// "Left:" + its left edge + "   Top:" + its top edge. Always goes on.
bool FindMarkerControlsProc(WindowAutomation& automation, WindowHandle window,
                            MarkerHandles& handles, const std::function<void(std::string)>& log);

enum class MarkerOutcome {
  kSent,
  kNoWindow,    // no window titled "HAN'S LASER…"
  kNoControls,  // the window lacks one of the four controls
};

// Finds the window and its controls and drives them: foreground, a click into the object list,
// the code into the edit, the send button; with `print_mode` 1 also a Ctrl+click on the list's
// second row and the print button. `sleep` waits the given milliseconds (a real sleep in the
// program; tests record it); `log` receives the engineering lines.
MarkerOutcome SendCodeToMarkerWindow(WindowAutomation& automation, const std::string& code,
                                     int print_mode, const std::function<void(int)>& sleep,
                                     const std::function<void(std::string)>& log);

}  // namespace kq
