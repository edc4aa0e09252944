#include "platform/marker_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_window_automation.h"

namespace kq {
namespace {

// The marking program's window as the sequence expects it, with its controls nested one level
// below the main window inside a panel, like the real program. Offsets are what matters, so the
// window sits at an arbitrary place on the screen.
struct MarkerTree {
  FakeWindowAutomation fake;
  WindowHandle window = 0, panel = 0, edit = 0, send = 0, print = 0, list = 0;

  static ScreenRect At(const ScreenRect& parent, int dx, int dy, int w = 60, int h = 20) {
    return {parent.left + dx, parent.top + dy, parent.left + dx + w, parent.top + dy + h};
  }

  explicit MarkerTree(const std::string& title = "HAN'S LASER Marking Software V5.3.5") {
    fake.Add(0, "Shell_TrayWnd", "", {0, 0, 1600, 40});
    const ScreenRect main{200, 100, 1000, 700};
    window = fake.Add(0, "Afx:400000:8", title, main);
    const ScreenRect panel_rect = At(main, 4, 30, 300, 500);
    panel = fake.Add(window, "AfxFrameOrView", "", panel_rect);
    edit = fake.Add(panel, "Edit", "", At(panel_rect, 9, 104));
    send = fake.Add(panel, "Button", "Send", At(panel_rect, 6, 347));
    print = fake.Add(panel, "Button", "Mark", At(panel_rect, 89, 375));
    list = fake.Add(window, "SysListView32", "List1", At(main, 320, 60, 400, 300));
  }

  MarkerOutcome Run(int print_mode, std::vector<int>* sleeps = nullptr,
                    std::vector<std::string>* log = nullptr) {
    return SendCodeToMarkerWindow(
        fake, "ABCDEFGHIJKA", print_mode,
        [sleeps](int ms) {
          if (sleeps) sleeps->push_back(ms);
        },
        [log](std::string line) {
          if (log) log->push_back(std::move(line));
        });
  }
  std::string H(WindowHandle h) const { return std::to_string(h); }
};

TEST(MarkerLinkTest, SendOnlyAndSendAndPrintSequences) {
  {
    MarkerTree t;
    std::vector<int> sleeps;
    std::vector<std::string> log;
    ASSERT_EQ(t.Run(0, &sleeps, &log), MarkerOutcome::kSent);
    // The list lies at (520, 160): clicks 30 right and 25 below its corner.
    EXPECT_EQ(t.fake.actions,
              (std::vector<std::string>{"foreground " + t.H(t.window), "click 550,185",
                                        "settext " + t.H(t.edit) + " ABCDEFGHIJKA",
                                        "buttonclick " + t.H(t.send)}));
    EXPECT_EQ(sleeps, (std::vector<int>{100, 100, 100}));
    EXPECT_EQ(log, (std::vector<std::string>{"Left:520   Top:160"}));
  }
  {
    MarkerTree t;
    std::vector<int> sleeps;
    ASSERT_EQ(t.Run(1, &sleeps), MarkerOutcome::kSent);
    EXPECT_EQ(t.fake.actions,
              (std::vector<std::string>{"foreground " + t.H(t.window), "click 550,185",
                                        "settext " + t.H(t.edit) + " ABCDEFGHIJKA",
                                        "buttonclick " + t.H(t.send), "ctrl down",
                                        "click 550,205", "ctrl up",
                                        "buttonclick " + t.H(t.print)}));
    EXPECT_EQ(sleeps, std::vector<int>(7, 100));
  }
}

TEST(MarkerLinkTest, TheWindowIsFoundByItsTitlePrefixOnly) {
  struct Case {
    const char* title;
    MarkerOutcome outcome;
  };
  const Case cases[] = {
      {"HAN'S LASER", MarkerOutcome::kSent},
      {"HAN'S LASERX", MarkerOutcome::kSent},
      {"Han's Laser Marking", MarkerOutcome::kNoWindow},
      {"HAN'S LASE", MarkerOutcome::kNoWindow},
      {" HAN'S LASER", MarkerOutcome::kNoWindow},
      {"", MarkerOutcome::kNoWindow},
  };
  for (const Case& c : cases) {
    MarkerTree t(c.title);
    EXPECT_EQ(t.Run(0), c.outcome) << c.title;
    if (c.outcome != MarkerOutcome::kSent) {
      EXPECT_TRUE(t.fake.actions.empty()) << c.title;
    }
  }
}

TEST(MarkerLinkTest, TheFirstMatchingWindowIsTaken) {
  MarkerTree t;
  // A second marker window after the first: its controls are never looked at.
  const WindowHandle second = t.fake.Add(0, "X", "HAN'S LASER second", {0, 0, 10, 10});
  t.fake.Add(second, "Edit", "", {9, 104, 20, 120});
  ASSERT_EQ(t.Run(0), MarkerOutcome::kSent);
  EXPECT_EQ(t.fake.actions.front(), "foreground " + t.H(t.window));
}

TEST(MarkerLinkTest, ControlsMustMatchExactly) {
  // Each case breaks one control; the outcome says the controls were not found and nothing was
  // done to the program.
  struct Case {
    const char* name;
    void (*Break)(MarkerTree&);
  };
  const Case cases[] = {
      {"edit one pixel right",
       [](MarkerTree& t) {
         t.fake.Remove(t.edit);
         t.fake.Add(t.panel, "Edit", "", {200 + 4 + 10, 100 + 30 + 104, 300, 160});
       }},
      {"send button one pixel up",
       [](MarkerTree& t) {
         t.fake.Remove(t.send);
         t.fake.Add(t.panel, "Button", "", {200 + 4 + 6, 100 + 30 + 346, 300, 500});
       }},
      {"print button missing", [](MarkerTree& t) { t.fake.Remove(t.print); }},
      {"list view with another text",
       [](MarkerTree& t) {
         t.fake.Remove(t.list);
         t.fake.Add(t.window, "SysListView32", "List2", {0, 0, 10, 10});
       }},
      {"list1 of another class",
       [](MarkerTree& t) {
         t.fake.Remove(t.list);
         t.fake.Add(t.window, "ListBox", "List1", {0, 0, 10, 10});
       }},
      {"class names are exact",
       [](MarkerTree& t) {
         t.fake.Remove(t.edit);
         t.fake.Add(t.panel, "edit", "", {200 + 4 + 9, 100 + 30 + 104, 300, 160});
       }},
  };
  for (const Case& c : cases) {
    MarkerTree t;
    c.Break(t);
    EXPECT_EQ(t.Run(1), MarkerOutcome::kNoControls) << c.name;
    EXPECT_TRUE(t.fake.actions.empty()) << c.name;
  }
}

TEST(MarkerLinkTest, OffsetsCountFromTheDirectParentAtAnyDepth) {
  MarkerTree t;
  // The edit moves two levels deeper, at the right offset from its new parent only.
  t.fake.Remove(t.edit);
  const WindowHandle group = t.fake.Add(t.panel, "Static", "", {600, 400, 700, 500});
  const WindowHandle inner = t.fake.Add(group, "Static", "", {610, 410, 700, 500});
  const WindowHandle edit = t.fake.Add(inner, "Edit", "", {619, 514, 700, 530});
  ASSERT_EQ(t.Run(0), MarkerOutcome::kSent);
  EXPECT_EQ(t.fake.actions[2], "settext " + t.H(edit) + " ABCDEFGHIJKA");
}

TEST(MarkerLinkTest, ALaterMatchReplacesAnEarlierOne) {
  MarkerTree t;
  const WindowHandle other_panel = t.fake.Add(t.window, "AfxFrameOrView", "", {0, 0, 400, 500});
  const WindowHandle later_edit = t.fake.Add(other_panel, "Edit", "", {9, 104, 50, 120});
  const WindowHandle later_send = t.fake.Add(other_panel, "Button", "", {6, 347, 50, 370});
  t.fake.Add(other_panel, "SysListView32", "List1", {30, 40, 300, 400});
  std::vector<std::string> log;
  ASSERT_EQ(t.Run(0, nullptr, &log), MarkerOutcome::kSent);
  EXPECT_EQ(t.fake.actions,
            (std::vector<std::string>{"foreground " + t.H(t.window), "click 60,65",
                                      "settext " + t.H(later_edit) + " ABCDEFGHIJKA",
                                      "buttonclick " + t.H(later_send)}));
  // Every list that matched left its line, the later one last.
  EXPECT_EQ(log, (std::vector<std::string>{"Left:520   Top:160", "Left:30   Top:40"}));
}

TEST(MarkerLinkTest, AListThatClosesBeforeTheClickGetsNoClick) {
  // The fake takes the list away when the window is brought forward.
  class ClosingList : public FakeWindowAutomation {
   public:
    WindowHandle list = 0;
    void BringToForeground(WindowHandle window) override {
      FakeWindowAutomation::BringToForeground(window);
      Remove(list);
    }
  };
  ClosingList fake;
  const WindowHandle window = fake.Add(0, "X", "HAN'S LASER", {0, 0, 800, 600});
  fake.Add(window, "Edit", "", {9, 104, 60, 120});
  fake.Add(window, "Button", "", {6, 347, 60, 370});
  fake.Add(window, "Button", "", {89, 375, 160, 400});
  fake.list = fake.Add(window, "SysListView32", "List1", {300, 40, 700, 400});
  EXPECT_EQ(SendCodeToMarkerWindow(fake, "X", 1, nullptr, nullptr), MarkerOutcome::kNoControls);
  EXPECT_EQ(fake.actions, (std::vector<std::string>{"foreground " + std::to_string(window)}));
}

}  // namespace
}  // namespace kq
