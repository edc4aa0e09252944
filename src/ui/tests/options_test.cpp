// The options dialog, the options file as the main window reads and writes it, and the two
// after-test outputs that use the options: the serial code and the laser marking program.
#include <gtest/gtest.h>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <functional>

#include "core/test_result.h"
#include "platform/fake_window_automation.h"
#include "ui/app_windows.h"
#include "ui/paste.h"
#include "ui/skins.h"
#include "ui/tests/ui_test_support.h"
#include "ui/pages/production_page.h"
#include "ui/pages/engineering_page.h"
#include "ui/tfm_main.h"
#include "ui/tfm_options.h"

namespace kq {
namespace {

using testing::ReadAll;
using testing::UiEnvironment;
using testing::WriteAll;

QString U(const char* s) { return QString::fromUtf8(s); }

// A result whose plug gave its MSN and `asn`.
TestResult ResultWithAsn(const std::string& asn) {
  TestResult r;
  r.ResultSize = kTestResultTag;
  r.HasResult = 1;
  r.Passed = 1;
  r.File = DefaultTestFile();
  r.DSide.Present = 1;
  r.DSide.MsnReply = kMsnReplyOk;
  SetText(r.DSide.MsnText, "FC2733312PQ1234AB");
  r.DSide.AsnReply = kAsnReplyOk;
  SetText(r.DSide.AsnText, asn);
  return r;
}

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQ";

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(QDir().mkpath(env_.station())); }
  void TearDown() override {
    windows_.reset();
    QFile(OptionsFile()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  }
  void Start() {
    windows_.reset();
    StartOptions options;
    options.station_folder = env_.station();
    windows_ = CreateWindows(options, MakeHidEnvironment(false, env_.station()));
    main_ = windows_->main.get();
    dialog_ = windows_->options.get();
  }
  // The program ends as the operator ends it; its options are written on the way.
  void Exit() {
    windows_.reset();
    main_ = nullptr;
  }
  QString OptionsFile() const { return env_.station() + "/Options.ini"; }
  void Result(const TestResult& r) {
    const auto bytes = EncodeTestResult(r);
    main_->HandleFrame(rspTestResult, bytes.data(), uint32_t(bytes.size()));
  }
  // Opens the options dialog from the menu; `work` fills in the controls and closes it.
  void EditOptions(const std::function<void(TfmOptions&)>& work) {
    env_.dialogs().on_exec = [&](QDialog& d) { work(static_cast<TfmOptions&>(d)); };
    main_->menuPrrintLaser->trigger();
    env_.dialogs().on_exec = nullptr;
  }

  UiEnvironment env_;
  std::unique_ptr<AppWindows> windows_;
  TfmMain* main_ = nullptr;
  TfmOptions* dialog_ = nullptr;
};

TEST_F(OptionsTest, DialogTabsControlsAndTexts) {
  Start();
  EXPECT_EQ(dialog_->windowTitle(), U("激光打标设置"));
  ASSERT_EQ(dialog_->PageControl1->count(), 2);
  EXPECT_EQ(dialog_->PageControl1->widget(0)->objectName(), QStringLiteral("TabSheet1"));
  EXPECT_EQ(dialog_->PageControl1->tabText(0), U("打标"));
  EXPECT_EQ(dialog_->PageControl1->widget(1)->objectName(), QStringLiteral("TabSheet2"));
  EXPECT_EQ(dialog_->PageControl1->tabText(1), U("输出序列号"));

  auto labels = [](QWidget* tab) {
    QStringList texts;
    for (QLabel* l : tab->findChildren<QLabel*>()) texts << l->text();
    return texts;
  };
  EXPECT_EQ(labels(dialog_->TabSheet1), (QStringList{U("打标机软件："), U("取码方式："),
                                                     U("取ASN第"), U("到"), U("字符,再加上字符")}));
  EXPECT_EQ(labels(dialog_->TabSheet2),
            (QStringList{U("输出目标："), U("取码方式："), U("输出到文件：")}));
  auto entries = [](QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    return texts;
  };
  EXPECT_EQ(entries(dialog_->cbPrinter), QStringList{QStringLiteral("Hans Laser Marking")});
  EXPECT_EQ(entries(dialog_->cbOutputDestination),
            (QStringList{U("复制到剪贴板"), U("复制到剪贴板并粘贴"), U("输出到TXT文件")}));
  EXPECT_EQ(entries(dialog_->cbOutputGetCodeMode),
            (QStringList{U("取ASN前11位加上倒数第2位"), U("取ASN全部17位码")}));
  EXPECT_EQ(dialog_->rbSendCodeOnly->text(), U("只送到打标机,不打印"));
  EXPECT_EQ(dialog_->rbSendCodeAndPrint->text(), U("送到打标机并打印 "));
  EXPECT_TRUE(dialog_->spSkinMemo1->isReadOnly());
  EXPECT_EQ(
      dialog_->spSkinMemo1->toPlainText(),
      U("目前支持大族激光打标机：UV-3S，UV-3C\n软件版本：HAN'S Laser Marking Software V5.3.5"));
  EXPECT_EQ(dialog_->Button1->text(), U("浏览"));
  EXPECT_EQ(dialog_->spSkinButton1->text(), U("确定(&O)"));
  EXPECT_TRUE(dialog_->spSkinButton1->isDefault());
  EXPECT_EQ(dialog_->spSkinButton2->text(), U("取消(&C)"));
  for (QWidget* w :
       std::initializer_list<QWidget*>{dialog_->cbPrinter, dialog_->edStart, dialog_->edEnd,
                                       dialog_->edTail, dialog_->edOutputFileName}) {
    EXPECT_EQ(dialog_->findChild<QWidget*>(w->objectName()), w);
  }

  // The menu item opens it. The after-test switches start off.
  EXPECT_TRUE(main_->menuPrrintLaser->isEnabled());
  for (QCheckBox* on : {main_->production_page->cbPrintBarcode, main_->production_page->cbPrintAsn, main_->production_page->cbOutputMsnAsn}) {
    EXPECT_TRUE(on->isEnabled());
    EXPECT_FALSE(on->isChecked());
  }
}

TEST_F(OptionsTest, DialogRefusesBadPositionsAndStaysOpen) {
  Start();
  const QString start_message = U("取码起始字符数值错误，请设定为1-17");
  struct Case {
    const char* start;
    const char* end;
    QString message;  // empty: accepted
    QString tail = QStringLiteral("A");
    QString file_name;
  };
  const Case cases[] = {
      {"0", "11", start_message, QStringLiteral("A"), {}},
      {"18", "18", start_message, QStringLiteral("A"), {}},
      {"x", "11", start_message, QStringLiteral("A"), {}},
      {"", "11", start_message, QStringLiteral("A"), {}},
      {"3", "2", U("取码结束字符数值错误，请设定为3-17"), QStringLiteral("A"), {}},
      {"12", "18", U("取码结束字符数值错误，请设定为12-17"), QStringLiteral("A"), {}},
      {"3", "end", U("取码结束字符数值错误，请设定为3-17"), QStringLiteral("A"), {}},
      {"17", "17", {}, QStringLiteral("A"), {}},
      {"1", "11", {}, QStringLiteral("A"), {}},
      // Texts the options file cannot hold are refused instead of being saved as '?'.
      {"1", "11", U("附加字符中有无法保存的字符，请修改"), U("ä"), {}},
      {"1", "11", U("输出文件名中有无法保存的字符，请改用别的文件名"), U("中"),
       U("/tmp/한/sn.txt")},
      {"1", "11", {}, U("中"), U("/tmp/序列号.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + ".." + c.end + " " + c.tail.toStdString() + " " +
                 c.file_name.toStdString());
    env_.dialogs().messages.clear();
    env_.dialogs().on_exec = [&](QDialog& d) {
      auto& options = static_cast<TfmOptions&>(d);
      options.edStart->setText(QLatin1String(c.start));
      options.edEnd->setText(QLatin1String(c.end));
      options.edTail->setText(c.tail);
      options.edOutputFileName->setText(c.file_name);
      options.spSkinButton1->click();
      // Still open with the operator's input.
      EXPECT_EQ(options.edStart->text(), QLatin1String(c.start));
      EXPECT_EQ(options.edTail->text(), c.tail);
    };
    const int result = Dialogs::Get().Exec(*dialog_);
    if (c.message.isEmpty()) {
      EXPECT_EQ(result, QDialog::Accepted);
      EXPECT_TRUE(env_.dialogs().messages.isEmpty());
    } else {
      EXPECT_EQ(result, QDialog::Rejected);
      EXPECT_EQ(env_.dialogs().messages, QStringList{c.message});
    }
  }
}

// Written as soon as OK is pressed, not only at a normal exit: a crash or a power cut must not
// take the operator's settings with it.
TEST_F(OptionsTest, OkStoresAndWritesTheOptionsCancelKeepsThem) {
  WriteAll(OptionsFile(),
           "; factory settings\r\n[Print]\r\nedText=LABEL\r\n[Options]\r\nEnd=9\r\n"
           "[Station]\r\nLine=3\r\n");
  Start();
  EXPECT_EQ(main_->settings().End, 9);
  const TSystemSettings before = main_->settings();
  const QByteArray file_before = ReadAll(OptionsFile());

  // Cancel: whatever was typed, nothing changes, in memory or on disk.
  EditOptions([](TfmOptions& d) {
    d.edStart->setText(QStringLiteral("5"));
    d.rbSendCodeAndPrint->setChecked(true);
    d.spSkinButton2->click();
  });
  EXPECT_EQ(main_->settings(), before);
  EXPECT_EQ(ReadAll(OptionsFile()), file_before);

  EditOptions([](TfmOptions& d) {
    EXPECT_EQ(d.edEnd->text(), QStringLiteral("9"));  // filled from the options
    EXPECT_TRUE(d.rbSendCodeOnly->isChecked());
    d.edStart->setText(QStringLiteral("12"));
    d.edEnd->setText(QStringLiteral("17"));
    d.edTail->setText(U("标"));
    d.rbSendCodeAndPrint->setChecked(true);
    d.cbOutputDestination->setCurrentIndex(2);
    d.cbOutputGetCodeMode->setCurrentIndex(1);
    d.edOutputFileName->setText(QStringLiteral("/tmp/serial.TXT"));
    d.spSkinButton1->click();
  });
  const TSystemSettings& s = main_->settings();
  EXPECT_EQ(s.Start, 12);
  EXPECT_EQ(s.End, 17);
  EXPECT_EQ(s.Tail, "\xB1\xEA");  // GBK
  EXPECT_EQ(s.PrintMode, 1);
  EXPECT_EQ(s.OutputDestination, 2);
  EXPECT_EQ(s.OutputGetCodeMode, 1);
  EXPECT_EQ(s.OutputFileName, "/tmp/serial.TXT");
  // Written at once, into the file as it was: the other sections and the comment stay.
  EXPECT_EQ(ReadAll(OptionsFile()),
            QByteArray("; factory settings\r\n[Print]\r\nedText=LABEL\r\n[Options]\r\n"
                       "End=17\r\nPrinter=0\r\nCreateCodeMode=0\r\nPrintMode=1\r\nStart=12\r\n"
                       "Tail=\xB1\xEA\r\nOutputDestination=2\r\nOutputGetCodeMode=1\r\n"
                       "OutputFileName=/tmp/serial.TXT\r\nSkinIndex=7\r\n[Station]\r\nLine=3\r\n"));

  // Opened again, the dialog shows what was stored.
  EditOptions([](TfmOptions& d) {
    EXPECT_EQ(d.edTail->text(), U("标"));
    EXPECT_TRUE(d.rbSendCodeAndPrint->isChecked());
    EXPECT_EQ(d.cbOutputDestination->currentIndex(), 2);
    d.reject();
  });
}

TEST_F(OptionsTest, BrowseOffersTheTypedNameAndTakesTheChosenOne) {
  Start();
  dialog_->edOutputFileName->setText(QStringLiteral("/data/serial.TXT"));
  env_.dialogs().save_file_names << QStringLiteral("/data/other.TXT");
  dialog_->Button1->click();
  EXPECT_EQ(dialog_->edOutputFileName->text(), QStringLiteral("/data/other.TXT"));
  dialog_->Button1->click();  // cancelled
  EXPECT_EQ(dialog_->edOutputFileName->text(), QStringLiteral("/data/other.TXT"));
  EXPECT_EQ(env_.dialogs().file_filters,
            QStringList(2, QStringLiteral("Text Files(*.TXT)|*.TXT|All Files(*.*)|*.*")));
  EXPECT_EQ(env_.dialogs().save_suffixes, QStringList(2, QStringLiteral("TXT")));
  EXPECT_EQ(env_.dialogs().save_presets,
            (QStringList{QStringLiteral("/data/serial.TXT"), QStringLiteral("/data/other.TXT")}));
}

// Our looks are fewer than the index a file may hold: the index survives, only the look shown
// falls back.
TEST_F(OptionsTest, FirstStartGivesTheDefaultsAndTheLooksIndexSurvivesRestarts) {
  Start();
  EXPECT_EQ(main_->settings(), TSystemSettings{});
  EXPECT_EQ(main_->settings().SkinIndex, 7);
  Exit();
  EXPECT_TRUE(ReadAll(OptionsFile()).contains("SkinIndex=7\r\n"));
  Start();
  EXPECT_EQ(main_->settings().SkinIndex, 7);

  // A look chosen is written at once.
  env_.dialogs().exec_result = QDialog::Accepted;
  env_.dialogs().on_exec = [](QDialog& d) { static_cast<TfmSkinChooser&>(d).SetSelectedIndex(2); };
  main_->N5Click();
  EXPECT_TRUE(ReadAll(OptionsFile()).contains("SkinIndex=2\r\n"));
  EXPECT_TRUE(env_.dialogs().messages.isEmpty());
}

TEST_F(OptionsTest, AFileThatCannotBeWrittenIsSaidAndTheOptionsWaitForTheNextWrite) {
  struct Case {
    const char* name;
    std::function<void(const QString&)> spoil;
    std::function<void(const QString&)> mend;
  };
  const QByteArray original = "[Options]\r\nSkinIndex=4\r\n";
  const Case cases[] = {
      // A file that cannot be read must not be replaced by our section alone.
      {"unreadable",
       [](const QString& path) { ASSERT_TRUE(QFile::remove(path) && QDir().mkpath(path)); },
       [original](const QString& path) {
         ASSERT_TRUE(QDir(path).removeRecursively());
         WriteAll(path, original);
       }},
      {"read-only",
       [](const QString& path) { ASSERT_TRUE(QFile(path).setPermissions(QFile::ReadOwner)); },
       [](const QString& path) {
         ASSERT_TRUE(QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(OptionsFile(), original);
    Start();
    env_.dialogs().messages.clear();
    c.spoil(OptionsFile());
    const QByteArray spoiled = ReadAll(OptionsFile());
    EditOptions([](TfmOptions& d) {
      d.edTail->setText(QStringLiteral("Z"));
      d.spSkinButton1->click();
    });
    ASSERT_EQ(env_.dialogs().messages.size(), 1);
    EXPECT_TRUE(env_.dialogs().messages[0].startsWith(U("设置未能保存：")));
    EXPECT_TRUE(env_.dialogs().messages[0].contains(OptionsFile()))
        << qPrintable(env_.dialogs().messages[0]);
    EXPECT_EQ(ReadAll(OptionsFile()), spoiled);
    EXPECT_EQ(main_->settings().Tail, "Z");  // kept for the next write

    c.mend(OptionsFile());
    Exit();
    const QByteArray written = ReadAll(OptionsFile());
    EXPECT_TRUE(written.contains("Tail=Z\r\n")) << written.constData();
    EXPECT_TRUE(written.contains("SkinIndex=4\r\n"));
  }
}

// The serial output: the switch, the code, and its three destinations.
class SerialOutputTest : public OptionsTest {
 protected:
  void SetUp() override {
    OptionsTest::SetUp();
    Start();
    main_->SetPasteKeystroke([this] {
      ++pastes_;
      return PasteOutcome::kDone;
    });
    main_->production_page->cbOutputMsnAsn->setChecked(true);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  }
  void Destination(int destination, int get_code_mode = 0, const QString& file = {}) {
    main_->settings().OutputDestination = destination;
    main_->settings().OutputGetCodeMode = get_code_mode;
    main_->settings().OutputFileName = file.toStdString();
  }
  QString File() const { return env_.station() + "/serial.TXT"; }
  QString Clipboard() const { return QGuiApplication::clipboard()->text(); }

  int pastes_ = 0;
};

TEST_F(SerialOutputTest, ClipboardPasteAndFileGetTheCode) {
  Destination(0);
  Result(ResultWithAsn(kLetters));
  EXPECT_EQ(Clipboard(), QStringLiteral("ABCDEFGHIJKP"));

  Destination(1, 1);
  Result(ResultWithAsn(kLetters));
  EXPECT_EQ(Clipboard(), QLatin1String(kLetters));
  EXPECT_EQ(pastes_, 1);
  EXPECT_FALSE(main_->statusMessagePanel->isVisibleTo(main_));

  Destination(2, 0, File());
  WriteAll(File(), "an older and longer code\r\n");
  Result(ResultWithAsn(kLetters));
  EXPECT_EQ(ReadAll(File()), QByteArray("ABCDEFGHIJKP"));
  EXPECT_TRUE(env_.dialogs().messages.isEmpty());

  // Destinations the program does not know do nothing.
  Destination(3);
  Result(ResultWithAsn("ZZZZZZZZZZZZZZZZZ"));
  EXPECT_EQ(Clipboard(), QLatin1String(kLetters));

  // Switched off: nothing at all.
  main_->production_page->cbOutputMsnAsn->setChecked(false);
  Destination(0);
  Result(ResultWithAsn("ZZZZZZZZZZZZZZZZZ"));
  EXPECT_EQ(Clipboard(), QLatin1String(kLetters));
  EXPECT_EQ(pastes_, 1);
}

// A result without a code (here the MSN was not read): the clipboard is emptied, nothing is
// pasted, and the file is left empty.
TEST_F(SerialOutputTest, AnEmptyCodeEmptiesTheClipboardAndTheFileAndPastesNothing) {
  TestResult no_msn = ResultWithAsn(kLetters);
  no_msn.DSide.MsnReply = 0;
  Destination(1);
  Result(no_msn);
  EXPECT_EQ(Clipboard(), QStringLiteral("before"));
  EXPECT_EQ(pastes_, 0);
  Destination(0);
  Result(no_msn);
  EXPECT_EQ(Clipboard(), QString());
  Destination(2, 0, File());
  WriteAll(File(), "ABCDEFGHIJKP");
  Result(no_msn);
  EXPECT_TRUE(QFile::exists(File()));
  EXPECT_EQ(ReadAll(File()), QByteArray());
  EXPECT_TRUE(env_.dialogs().messages.isEmpty());
}

TEST_F(SerialOutputTest, AFileThatCannotBeWrittenIsSaidAfterEveryTest) {
  const QString failed = U("输出序列号到文件失败！");
  Destination(2, 0, QString());
  Result(ResultWithAsn(kLetters));
  Result(ResultWithAsn(kLetters));
  EXPECT_EQ(env_.dialogs().messages, QStringList(2, failed));

  env_.dialogs().messages.clear();
  Destination(2, 0, File());
  WriteAll(File(), "kept");
  ASSERT_TRUE(QFile(File()).setPermissions(QFile::ReadOwner));
  Result(ResultWithAsn(kLetters));
  EXPECT_EQ(env_.dialogs().messages, QStringList{failed});
  EXPECT_EQ(ReadAll(File()), QByteArray("kept"));

  env_.dialogs().messages.clear();
  Destination(2, 0, env_.station() + "/no such folder/serial.TXT");
  Result(ResultWithAsn(kLetters));
  EXPECT_EQ(env_.dialogs().messages, QStringList{failed});
}

// The ASN comes from the cable: a control byte in it must not reach another program as a key
// or a line break, whichever way the code leaves.
TEST_F(SerialOutputTest, ControlBytesOfTheAsnNeverLeaveTheProgram) {
  const std::string asn = "AB\tDEFGHIJ\nLMNO\x7FQ";
  const QString masked = QStringLiteral("AB?DEFGHIJ?LMNO?Q");
  Destination(0, 1);
  Result(ResultWithAsn(asn));
  EXPECT_EQ(Clipboard(), masked);
  QGuiApplication::clipboard()->clear();
  Destination(1, 1);
  Result(ResultWithAsn(asn));
  EXPECT_EQ(Clipboard(), masked);
  EXPECT_EQ(pastes_, 1);
  Destination(2, 1, File());
  Result(ResultWithAsn(asn));
  EXPECT_EQ(ReadAll(File()), masked.toLatin1());
}

// Where no key can be typed into another program (here: no desktop at all), the code stays on
// the clipboard and the operator hears of it once, without a box that stops the line.
TEST_F(SerialOutputTest, WithoutKeystrokesTheCodeStaysOnTheClipboardAndTheOperatorIsToldOnce) {
  main_->SetPasteKeystroke(&PasteIntoFocusedWindow);
  Destination(1);
  Result(ResultWithAsn(kLetters));
  EXPECT_EQ(Clipboard(), QStringLiteral("ABCDEFGHIJKP"));
  const QString told = U("当前桌面不支持模拟按键，序列号只复制到剪贴板");
  EXPECT_EQ(main_->statusMessagePanel->text(), told);
  EXPECT_TRUE(env_.dialogs().messages.isEmpty());
  main_->ClearStatusMessage();
  Result(ResultWithAsn(kLetters));
  EXPECT_TRUE(main_->statusMessagePanel->text().isEmpty());
}

// The marking program, played by a window tree held in memory.
class MarkerTest : public OptionsTest {
 protected:
  void SetUp() override {
    OptionsTest::SetUp();
    Start();
    auto fake = std::make_unique<FakeWindowAutomation>();
    fake_ = fake.get();
    main_->SetWindowAutomation(std::move(fake));
    main_->production_page->cbPrintAsn->setChecked(true);
  }
  // The marking program's window with its four controls at their places; `list_text` is the
  // list view's text.
  void AddMarkerWindow(const char* list_text = "List1") {
    window_ =
        fake_->Add(0, "TMainForm", "HAN'S LASER Marking Software V5.3.5", {100, 50, 1100, 750});
    const WindowHandle panel = fake_->Add(window_, "TPanel", "", {110, 60, 400, 700});
    edit_ = fake_->Add(panel, "Edit", "", {119, 164, 300, 184});
    send_ = fake_->Add(panel, "Button", "Send", {116, 407, 190, 430});
    print_ = fake_->Add(panel, "Button", "Mark", {199, 435, 270, 460});
    fake_->Add(window_, "SysListView32", list_text, {420, 80, 1080, 700});
  }
  std::string H(WindowHandle h) const { return std::to_string(h); }
  QString LastEngineeringLine() const {
    return main_->engineering_page->memoEngneer->toPlainText().split(QLatin1Char('\n')).last();
  }

  FakeWindowAutomation* fake_ = nullptr;
  WindowHandle window_ = 0, edit_ = 0, send_ = 0, print_ = 0;
};

TEST_F(MarkerTest, CodeTypedIntoTheMarkingProgramAndMarkingStarted) {
  AddMarkerWindow();
  main_->settings().Start = 12;
  main_->settings().End = 17;
  main_->settings().Tail = "-X";
  main_->settings().PrintMode = 1;
  env_.clock().slept = 0;
  Result(ResultWithAsn("ABCDEFGHIJKLMN"));  // 14 characters: 12 to 14 are there
  EXPECT_EQ(fake_->actions,
            (std::vector<std::string>{"foreground " + H(window_), "click 450,105",
                                      "settext " + H(edit_) + " LMN-X", "buttonclick " + H(send_),
                                      "ctrl down", "click 450,125", "ctrl up",
                                      "buttonclick " + H(print_)}));
  // Every wait is a blocking one: no frame is handled in the middle of the sequence.
  EXPECT_EQ(env_.clock().slept, 700u);
  EXPECT_EQ(LastEngineeringLine(), QStringLiteral("Left:420   Top:80"));
  EXPECT_TRUE(env_.dialogs().messages.isEmpty());
}

TEST_F(MarkerTest, AMissingProgramOrControlIsSaidAfterEveryResult) {
  Result(ResultWithAsn(kLetters));
  EXPECT_EQ(env_.dialogs().messages, QStringList{U("未找到HAN'S LASER，请运行HAN'S LASER")});

  env_.dialogs().messages.clear();
  AddMarkerWindow("List2");
  Result(ResultWithAsn(kLetters));
  Result(ResultWithAsn(kLetters));
  EXPECT_EQ(env_.dialogs().messages, QStringList(2, U("在HAN'S LASER中没有找到控件")));
  EXPECT_TRUE(fake_->actions.empty());

  // No code, or switched off: nothing is looked for and nothing said.
  env_.dialogs().messages.clear();
  TestResult no_asn = ResultWithAsn(kLetters);
  no_asn.DSide.AsnStatus = kStatusExempt;
  Result(no_asn);
  main_->production_page->cbPrintAsn->setChecked(false);
  Result(ResultWithAsn(kLetters));
  EXPECT_TRUE(env_.dialogs().messages.isEmpty());
}

// After every result: label, then the marking program, then the serial output, each by its own
// switch.
TEST_F(MarkerTest, HandOffsRunInTheirOrderAndOnlyWhenSwitchedOn) {
  AddMarkerWindow();
  main_->production_page->cbOutputMsnAsn->setChecked(true);
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  QStringList seen;
  main_->SetHandOffTrace([&](const char* step) {
    seen << QStringLiteral("%1 marked:%2 clipboard:%3")
                .arg(QLatin1String(step))
                .arg(fake_->actions.size())
                .arg(QGuiApplication::clipboard()->text());
  });
  Result(ResultWithAsn(kLetters));
  EXPECT_EQ(seen.mid(seen.size() - 3), (QStringList{"PrintLabelAfterTest marked:0 clipboard:before",
                                                    "SendCodeToMarker marked:0 clipboard:before",
                                                    "OutputSerialCode marked:4 clipboard:before"}));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ABCDEFGHIJKP"));
  EXPECT_EQ(fake_->actions.size(), 4u);
}

}  // namespace
}  // namespace kq
