// A stand-in of the laser marking program for the tests: a window titled like the real one
// with the controls the marker sequence looks for, at their offsets, and a real list view. It
// writes one line per thing it receives to the report file, at once, so the test can read what
// arrived and in which order:
//   "list click X,Y ctrl=C"  a left press on the list view, X,Y from the list's top-left corner
//   "settext TEXT"           the edit's text set
//   "button send" / "button print"
//   "key ctrl down" / "key ctrl up"  Ctrl pressed or let go (whichever window has the focus)
//   marker_standin --report FILE [--moved]
// --moved puts the edit one pixel to the right, so the window no longer has the controls.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

namespace {

constexpr char kTitle[] = "HAN'S LASER Marking Software V5.3.5 (test stand-in)";
constexpr int kSendId = 1;
constexpr int kPrintId = 2;

std::string g_report;
WNDPROC g_edit_proc = nullptr;
WNDPROC g_list_proc = nullptr;

void Report(const std::string& line) {
  if (FILE* f = std::fopen(g_report.c_str(), "ab")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_SETTEXT && lparam != 0) {
    Report(std::string("settext ") + reinterpret_cast<const char*>(lparam));
  }
  return CallWindowProcA(g_edit_proc, hwnd, msg, wparam, lparam);
}

// Ctrl is read from the mouse message itself: the list view's own click notification says
// nothing of it under Wine.
LRESULT CALLBACK ListProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_LBUTTONDOWN) {
    POINT point = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
    ClientToScreen(hwnd, &point);
    RECT rect;
    GetWindowRect(hwnd, &rect);
    Report("list click " + std::to_string(point.x - rect.left) + "," +
           std::to_string(point.y - rect.top) +
           " ctrl=" + ((wparam & MK_CONTROL) != 0 ? "1" : "0"));
  }
  return CallWindowProcA(g_list_proc, hwnd, msg, wparam, lparam);
}

LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_COMMAND && HIWORD(wparam) == BN_CLICKED) {
    if (LOWORD(wparam) == kSendId) Report("button send");
    if (LOWORD(wparam) == kPrintId) Report("button print");
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

HWND Child(HWND parent, const char* cls, const char* text, DWORD style, int x, int y, int w,
           int h, int id = 0) {
  return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  bool moved = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--report" && i + 1 < argc) g_report = argv[++i];
    if (arg == "--moved") moved = true;
  }
  if (g_report.empty()) {
    std::fprintf(stderr, "usage: marker_standin --report FILE [--moved]\n");
    return 2;
  }
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);

  const HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA main_class = {};
  main_class.lpfnWndProc = MainProc;
  main_class.hInstance = instance;
  main_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  main_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
  main_class.lpszClassName = "KqMarkerStandIn";
  RegisterClassA(&main_class);
  WNDCLASSA panel_class = main_class;
  panel_class.lpfnWndProc = PanelProc;
  panel_class.lpszClassName = "KqMarkerStandInPanel";
  RegisterClassA(&panel_class);

  const HWND main = CreateWindowExA(0, main_class.lpszClassName, kTitle, WS_OVERLAPPEDWINDOW,
                                    60, 60, 760, 520, nullptr, nullptr, instance, nullptr);
  // The edit and the buttons sit on a panel one level down, as in the real program; their
  // offsets are from the panel, which has no frame of its own.
  const HWND panel = Child(main, panel_class.lpszClassName, "", 0, 0, 0, 420, 460);
  // Look-alikes at other offsets, which the search must pass over.
  Child(panel, "Edit", "", WS_BORDER, 9, 60, 150, 22);
  Child(panel, "Button", "Other", BS_PUSHBUTTON, 6, 300, 70, 24, 3);
  const HWND edit = Child(panel, "Edit", "", WS_BORDER, moved ? 10 : 9, 104, 150, 22);
  Child(panel, "Button", "Send", BS_PUSHBUTTON, 6, 347, 70, 24, kSendId);
  Child(panel, "Button", "Print", BS_PUSHBUTTON, 89, 375, 70, 24, kPrintId);

  const HWND list = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "List1",
                                    WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, 440,
                                    10, 280, 220, main, nullptr, instance, nullptr);
  LVCOLUMNA column = {};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.cx = 200;
  column.pszText = const_cast<char*>("Object");
  SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
  const char* rows[] = {"Text1", "Barcode1", "Logo1", "Text2"};
  for (int i = 0; i < 4; ++i) {
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = const_cast<char*>(rows[i]);
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  }

  g_edit_proc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditProc)));
  g_list_proc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ListProc)));

  ShowWindow(main, SW_SHOW);
  UpdateWindow(main);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    // Ctrl's own messages are the witness of its being let go: under Wine the key state
    // (GetKeyState, GetAsyncKeyState) reads up at the print click even when Ctrl was pressed and
    // never released.
    if (msg.wParam == VK_CONTROL) {
      if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) &&
          (msg.lParam & (1 << 30)) == 0) {  // not a repeat of a key already down
        Report("key ctrl down");
      }
      if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) Report("key ctrl up");
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
