// The Windows layer against real windows and processes (run under Wine here): the marker
// sequence driving the stand-in of the marking program, the paste into a focused edit, and a
// named lock held by another process.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/keyboard.h"
#include "platform/marker_link.h"
#include "platform/named_lock.h"
#include "platform/window_automation.h"

namespace kq {
namespace {

namespace fs = std::filesystem;

constexpr char kStandInTitle[] = "HAN'S LASER Marking Software V5.3.5 (test stand-in)";

fs::path OwnFolder() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path();
}

void RealSleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Handles the messages of this thread's windows for `ms` milliseconds.
void Pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  }
}

std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs a helper program of the tests (next to this one) and kills it at the end.
class Child {
 public:
  explicit Child(const std::wstring& arguments) {
    const fs::path exe = OwnFolder() / arguments.substr(0, arguments.find(L' '));
    std::wstring command = L"\"" + exe.wstring() + L"\"" + arguments.substr(arguments.find(L' '));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    started_ = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &startup, &info_) != 0;
  }
  ~Child() {
    if (!started_) return;
    TerminateProcess(info_.hProcess, 1);
    WaitForSingleObject(info_.hProcess, 5000);
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
  bool started() const { return started_; }
  HANDLE process() const { return info_.hProcess; }

 private:
  bool started_ = false;
  PROCESS_INFORMATION info_ = {};
};

// The stand-in of the marking program, running with its window shown.
class StandIn {
 public:
  explicit StandIn(bool moved)
      : report_(FreshReport()),
        child_(L"marker_standin.exe --report \"" + report_.wstring() + L"\"" +
               (moved ? L" --moved" : L"")) {
    // The first window of a new Wine prefix can take many seconds (fonts, the desktop).
    for (int i = 0; i < 600 && window_ == nullptr && child_.started(); ++i) {
      window_ = FindWindowA(nullptr, kStandInTitle);
      if (window_ == nullptr) Sleep(50);
    }
    Pump(200);  // let it draw and settle before anything is clicked
  }
  ~StandIn() {
    if (window_ != nullptr) PostMessageA(window_, WM_CLOSE, 0, 0);
    WaitForSingleObject(child_.process(), 5000);
    std::error_code ec;
    fs::remove(report_, ec);
  }
  HWND window() const { return window_; }
  std::vector<std::string> Report() const { return ReadLines(report_); }
  // What it reported, once `last` has arrived (or a few seconds have passed).
  std::vector<std::string> ReportUpTo(const std::string& last) const {
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) {
      lines = ReadLines(report_);
      if (!lines.empty() && lines.back() == last) break;
      Sleep(50);
    }
    return lines;
  }

 private:
  static fs::path FreshReport() {
    const fs::path path = fs::temp_directory_path() /
                          ("kq742-standin-" + std::to_string(GetCurrentProcessId()) + ".txt");
    fs::remove(path);
    return path;
  }

  fs::path report_;
  Child child_;
  HWND window_ = nullptr;
};

TEST(MarkerWindowTest, BothPrintModesDriveTheProgramInOrder) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    StandIn stand_in(false);
    ASSERT_NE(stand_in.window(), nullptr);
    const HWND list = FindWindowExA(stand_in.window(), nullptr, "SysListView32", "List1");
    ASSERT_NE(list, nullptr);
    RECT rect;
    ASSERT_TRUE(GetWindowRect(list, &rect));

    const auto automation = MakeSystemWindowAutomation();
    std::vector<std::string> log;
    const MarkerOutcome outcome = SendCodeToMarkerWindow(
        *automation, "C4H73920A1BA", mode, RealSleep, [&](std::string line) { log.push_back(line); });
    EXPECT_EQ(outcome, MarkerOutcome::kSent);
    EXPECT_EQ(log, std::vector<std::string>{"Left:" + std::to_string(rect.left) +
                                            "   Top:" + std::to_string(rect.top)});

    std::vector<std::string> expected = {"list click 30,25 ctrl=0", "settext C4H73920A1BA",
                                         "button send"};
    if (mode == 1) {
      // Ctrl is held for the second click only, and let go before the print button is pressed.
      expected.insert(expected.end(), {"key ctrl down", "list click 30,45 ctrl=1", "key ctrl up",
                                       "button print"});
    }
    EXPECT_EQ(stand_in.ReportUpTo(expected.back()), expected);
    // Not left held. Wine reads it up in any case; the stand-in's key messages above tell.
    EXPECT_EQ(GetAsyncKeyState(VK_CONTROL) & 0x8000, 0);
  }
}

TEST(MarkerWindowTest, AWindowWithoutTheControlsOrNoWindowGetsNothing) {
  int sleeps = 0;
  const auto count_sleep = [&](int) { ++sleeps; };
  const auto automation = MakeSystemWindowAutomation();
  {
    StandIn moved(true);
    ASSERT_NE(moved.window(), nullptr);
    EXPECT_EQ(SendCodeToMarkerWindow(*automation, "CODE", 1, count_sleep, nullptr),
              MarkerOutcome::kNoControls);
    Sleep(300);
    EXPECT_EQ(moved.Report(), std::vector<std::string>{});
  }
  EXPECT_EQ(SendCodeToMarkerWindow(*automation, "CODE", 1, count_sleep, nullptr),
            MarkerOutcome::kNoWindow);
  EXPECT_EQ(sleeps, 0);
}

void PutOnClipboard(HWND owner, const std::string& text) {
  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  std::memcpy(GlobalLock(memory), text.c_str(), text.size() + 1);
  GlobalUnlock(memory);
  SetClipboardData(CF_TEXT, memory);
  CloseClipboard();
}

TEST(PasteTest, TheFocusedEditGetsTheCodeOnce) {
  const HWND window = CreateWindowExA(0, "STATIC", "kq742 paste target", WS_OVERLAPPEDWINDOW,
                                      100, 100, 400, 120, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  const HWND edit = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 300,
                                    24, window, nullptr, nullptr, nullptr);
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  SetFocus(edit);
  Pump(300);
  ASSERT_EQ(GetFocus(), edit);
  PutOnClipboard(window, "C4H73920A1BA");

  EXPECT_EQ(InjectPasteKeystroke(RealSleep), PasteOutcome::kDone);
  Pump(500);
  char text[64] = {};
  GetWindowTextA(edit, text, sizeof text);
  EXPECT_STREQ(text, "C4H73920A1BA");
  EXPECT_EQ(GetAsyncKeyState(VK_CONTROL) & 0x8000, 0);
  DestroyWindow(window);
}

TEST(NamedLockProcessTest, ReleasedWhenTheHolderIsKilled) {
  const std::string event_name = "kq742-lock-taken-" + std::to_string(GetCurrentProcessId());
  const HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, event_name.c_str());
  ASSERT_NE(taken, nullptr);
  {
    Child holder(L"lock_holder.exe KQ-742-test " + fs::path(event_name).wstring());
    ASSERT_TRUE(holder.started());
    const HANDLE waits[] = {taken, holder.process()};
    ASSERT_EQ(WaitForMultipleObjects(2, waits, FALSE, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(AcquireNamedLock("KQ-742-test").error, LockError::kHeld);
  }  // killed here
  EXPECT_NE(TryAcquireNamedLock("KQ-742-test"), nullptr);
  CloseHandle(taken);
}

}  // namespace
}  // namespace kq
