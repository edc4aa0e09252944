/*
 * Tests of how the main window handles instrument frames: text and traffic lines, calibration
 * readings and test results, each fed straight into HandleFrame by a fixture that builds the
 * windows over the UiEnvironment's station folder. Results start from GoodResult, are encoded with
 * EncodeTestResult and arrive as rspTestResult frames, and a hand-off trace records the order of
 * the window's steps for each one. SerialLogWindowTest delays Start, so a test can break the
 * records folder or day file before the windows open. ProductionWithInstrument instead waits for
 * the simulated instrument's link and runs real tests by clicking the start button, counting
 * results through the trace.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeView>
#include <QWindow>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "core/bytes.h"
#include "core/result_text.h"
#include "core/test_result.h"
#include "sim/sim_instrument.h"
#include "ui/app_windows.h"
#include "ui/tests/ui_test_support.h"
#include "ui/tfm_data.h"
#include "ui/pages/production_page.h"
#include "ui/pages/manual_page.h"
#include "ui/pages/engineering_page.h"
#include "ui/pages/self_test_page.h"
#include "ui/pages/id_bus_page.h"
#include "ui/tfm_main.h"

namespace kq {
namespace {

using testing::UiEnvironment;
using testing::WaitUntil;

// Decodes a UTF-8 literal, so the Chinese interface texts can be compared as they are written
// here.
QString U(const char* s) { return QString::fromUtf8(s); }

// A passing two-sided result in which both sides report `asn` with an OK reply; each test changes
// only the fields it is about.
TestResult GoodResult(const char* asn = "C4H73920A1BHJ7LAQ") {
  TestResult r;
  r.ResultSize = kTestResultTag;
  r.HasResult = 1;
  r.Passed = 1;
  // The window shows this index one-based with two digits: 4 appears as "测试文件:05" in lbCableType.
  r.TestFileIndex = 4;
  r.File = DefaultTestFile();
  SetText(r.File.Name, "Cable \xB2\xE2\xCA\xD4");  // GBK "测试"
  // Both sides get the same values, so the D and U columns agree unless a test changes one side.
  for (SideResult* s : {&r.DSide, &r.USide}) {
    s->Present = 1;
    s->OpenVoltage = 5012;
    s->LowLoadVoltage = 4987;
    s->LowLoadResistance = -1;
    s->HighLoadVoltage = 4800;
    s->HighLoadResistance = -1;
    s->OverVoltageStatus = kStatusExempt;
    s->MaxCurrentStatus = kStatusExempt;
    s->DpConnection = 10;
    s->DpResistance = 123;
    s->DmConnection = 10;
    s->DmResistance = 118;
    // The serial log depends on both this reply and non-blank text: a zero reply or an empty ASN
    // keeps the serial out of the day's file.
    s->AsnReply = kAsnReplyOk;
    SetText(s->AsnText, asn);
  }
  return r;
}

class ProductionTest : public ::testing::Test {
 protected:
  ProductionTest() { Start(); }
  // For fixtures that prepare the station folder first.
  explicit ProductionTest(bool start) {
    if (start) Start();
  }
  // main_ is a raw pointer into windows_, so it is valid only after Start and only while windows_
  // lives; a fixture that skips Start leaves it null.
  void Start() {
    StartOptions options;
    options.station_folder = env_.station();
    windows_ = CreateWindows(options, MakeHidEnvironment(true, env_.station()));
    main_ = windows_->main.get();
  }
  // Takes the same path as a frame from the instrument; an empty payload passes size 0, with a
  // data pointer that may be null.
  void Frame(uint32_t code, const std::vector<uint8_t>& payload) {
    main_->HandleFrame(code, payload.data(), uint32_t(payload.size()));
  }
  void Result(const TestResult& r) {
    const auto bytes = EncodeTestResult(r);
    Frame(rspTestResult, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  // Reads the file as raw bytes, so the CRLF endings are compared exactly; a file that cannot be
  // opened reads as an empty string.
  std::string LogFile() const {
    std::ifstream in(main_->serial_log().path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // An empty memo gives a single empty line, not an empty list.
  QStringList Lines(QPlainTextEdit* memo) const {
    return memo->toPlainText().split(QLatin1Char('\n'));
  }

  UiEnvironment env_;
  std::unique_ptr<AppWindows> windows_;
  TfmMain* main_ = nullptr;
};

TEST_F(ProductionTest, TextAndTrafficFrames) {
  // The text stops at the zero byte: the 'x' after it never reaches the memo.
  Frame(rspEngineeringText, {'h', 'i', 0, 'x'});
  Frame(rspIdBusSent, {0x74, 0x0A});
  Frame(rspIdBusReceived, {0x75});
  EXPECT_EQ(Lines(main_->engineering_page->memoEngneer), (QStringList{"hi", U("发送:74 0A "), U("收到:75 ")}));
  // After 600 lines the memo holds 501 blocks, so the earliest lines have been dropped.
  for (int i = 0; i < 600; ++i) Frame(rspSelfTestLine, {uint8_t('a' + i % 26)});
  EXPECT_EQ(main_->self_test_page->memoSelfTest->blockCount(), 501);
  EXPECT_EQ(Lines(main_->self_test_page->memoSelfTest).last(), QStringLiteral("b"));  // 599 % 26 = 1

  // A 22-byte reply is shown byte by byte in hex, 0x75, 'O', 'K' and 19 zeros, and then the "(OK)"
  // decoding; at 23 bytes the decoding is gone.
  std::vector<uint8_t> reply(22, 0);
  reply[0] = 0x75;
  reply[1] = 'O';
  reply[2] = 'K';
  Frame(rspIdBusReply, reply);
  EXPECT_EQ(Lines(main_->id_bus_page->Memo1).last(),
            U("收到: 75 4F 4B ") + QStringLiteral("00 ").repeated(19) + QStringLiteral("(OK)"));
  reply.push_back(0);
  Frame(rspIdBusReply, reply);
  EXPECT_FALSE(Lines(main_->id_bus_page->Memo1).last().contains(QLatin1Char('(')));
}

TEST_F(ProductionTest, CalibrationFrames) {
  std::vector<uint8_t> reading(8);
  // Point 1 with the value 1999 is shown in lb20A as 1999 / 1000 = 1.999.
  PutU32(reading.data(), 1);
  PutU32(reading.data() + 4, 1999);
  Frame(rspCalLoadReading, reading);
  EXPECT_EQ(main_->manual_page->lb20A->text(), QStringLiteral("1.999"));
  PutU32(reading.data(), 2);
  PutU32(reading.data() + 4, 5);
  Frame(rspCalLoadReading, reading);          // another point: ignored
  Frame(rspCalLoadReading, {0, 0, 0, 0, 1});  // too short: ignored
  // lb02A still shows 0.000, so neither ignored frame reached it.
  EXPECT_EQ(main_->manual_page->lb02A->text(), QStringLiteral("0.000"));

  // Seven signed 32-bit values map in order to ed02A, lb02A, ed20A, lb20A, edMachineRes, an
  // unchecked sixth value and edUVoltage; the thousandths become -0.005 for -5.
  std::vector<uint8_t> values(28);
  const int32_t v[] = {201, 198, 2003, -5, 116, 5012, 4998};
  for (int i = 0; i < 7; ++i) PutI32(values.data() + 4 * i, v[i]);
  Frame(rspCalibration, values);
  EXPECT_EQ(main_->manual_page->ed02A->text(), QStringLiteral("0.201"));
  EXPECT_EQ(main_->manual_page->lb02A->text(), QStringLiteral("0.198"));
  EXPECT_EQ(main_->manual_page->ed20A->text(), QStringLiteral("2.003"));
  EXPECT_EQ(main_->manual_page->lb20A->text(), QStringLiteral("-0.005"));
  EXPECT_EQ(main_->manual_page->edMachineRes->text(), QStringLiteral("116"));
  EXPECT_EQ(main_->manual_page->edUVoltage->text(), QStringLiteral("4998"));
}

TEST_F(ProductionTest, ResultHandOffsInOrderAndTheVerdict) {
  QStringList steps;
  main_->SetHandOffTrace([&](const char* step) { steps << QLatin1String(step); });
  // A complete passing result makes all six hand-offs, in this order.
  Result(GoodResult());
  EXPECT_EQ(steps, (QStringList{"ShowTestResult", "AddTestRecord", "AddToSerialLog",
                                "PrintLabelAfterTest", "SendCodeToMarker", "OutputSerialCode"}));
  EXPECT_EQ(main_->production_page->lbResult->text(), QStringLiteral("OK"));
  EXPECT_TRUE(main_->production_page->lbResult->styleSheet().contains(QLatin1String("rgb(0,255,0)")));
  EXPECT_EQ(main_->production_page->lbResult->font().pointSize(), 50);
  EXPECT_EQ(main_->production_page->lbCableType->text(), U("测试文件:05  名称:Cable 测试  类型:苹果"));

  // A result without a finished test is shown and logged but not recorded.
  steps.clear();
  // With HasResult 0 the record step is skipped and the verdict label is left empty.
  TestResult unfinished = GoodResult();
  unfinished.HasResult = 0;
  Result(unfinished);
  EXPECT_FALSE(steps.contains(QStringLiteral("AddTestRecord")));
  EXPECT_TRUE(main_->production_page->lbResult->text().isEmpty());

  // The fault text is longer than "OK", so its font may shrink below 30 pt until it fits the
  // label's width.
  TestResult fault = GoodResult();
  fault.InstrumentFault = 1;
  Result(fault);
  EXPECT_EQ(main_->production_page->lbResult->text(), U("仪器故障"));
  EXPECT_LE(main_->production_page->lbResult->font().pointSize(), 30);  // 30, or smaller where it would not fit
  EXPECT_LE(QFontMetrics(main_->production_page->lbResult->font()).horizontalAdvance(main_->production_page->lbResult->text()),
            main_->production_page->lbResult->width());
  EXPECT_TRUE(main_->production_page->lbResult->styleSheet().contains(QLatin1String("rgb(255,0,0)")));

  // The start of a test clears the kept result and shows "测试中" until the next result.
  Frame(rspTestStarted, {});
  EXPECT_EQ(main_->production_page->lbResult->text(), U("测试中"));
  EXPECT_EQ(main_->current_result(), TestResult{});
}

// The operator looks at the verdict: it and the grid are on the screen before the hand-offs that
// wait for the disk (serial log, record copy) begin.
TEST_F(ProductionTest, VerdictAndGridArePaintedBeforeTheHandOffs) {
  main_->show();
  ASSERT_TRUE(WaitUntil([&] { return main_->isVisible() && main_->windowHandle()->isExposed(); }));
  // Flushes the paints of showing the window before the counter is installed, so only the result's
  // paints are counted.
  QCoreApplication::processEvents();

  // Records every object that receives a paint event; returning false lets the paint go on as
  // usual.
  struct PaintCounter : QObject {
    bool eventFilter(QObject* watched, QEvent* e) override {
      if (e->type() == QEvent::Paint) painted.insert(watched);
      return false;
    }
    std::set<QObject*> painted;
  } counter;
  main_->production_page->lbResult->installEventFilter(&counter);
  main_->production_page->dgResult->viewport()->installEventFilter(&counter);
  std::set<QObject*> painted_at_first_hand_off;
  bool first = true;
  // The snapshot is taken at the first step after ShowTestResult, so both widgets must already
  // have painted by the time that step returns.
  main_->SetHandOffTrace([&](const char* step) {
    if (std::string(step) != "ShowTestResult" && first) {
      painted_at_first_hand_off = counter.painted;
      first = false;
    }
  });
  Result(GoodResult());
  EXPECT_EQ(painted_at_first_hand_off,
            (std::set<QObject*>{main_->production_page->lbResult, main_->production_page->dgResult->viewport()}));
}

// A row the operator clicked keeps the grid's colours: a cell without a fill of its own is white,
// not the selection's highlight.
TEST_F(ProductionTest, ASelectedRowKeepsTheGridsColours) {
  main_->show();
  ASSERT_TRUE(WaitUntil([&] { return main_->windowHandle()->isExposed(); }));
  Result(GoodResult());
  main_->production_page->dgResult->selectRow(1);
  // Samples three pixels in from the right edge of the clicked row's cell, where the selection
  // colour would show if the highlight were painted.
  const QModelIndex cell = main_->production_page->dgResult->model()->index(1, 2);  // 空载电压, D side: white
  const QRect rect = main_->production_page->dgResult->visualRect(cell);
  const QImage image = main_->production_page->dgResult->viewport()->grab().toImage();
  EXPECT_EQ(QColor(image.pixel(rect.right() - 3, rect.center().y())), QColor(Qt::white));
}

TEST_F(ProductionTest, ResultsTheFirmwareCannotDescribeGoNowhere) {
  QStringList steps;
  main_->SetHandOffTrace([&](const char* step) { steps << QLatin1String(step); });
  auto bytes = EncodeTestResult(GoodResult());
  // A ResultSize other than kTestResultTag and a frame cut to 100 bytes each bring the
  // firmware-update message and stop the result before any hand-off or serial.
  bytes[0] = 0xBD;  // ResultSize 0x0ABD
  Frame(rspTestResult, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  Frame(rspTestResult, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100));
  EXPECT_EQ(env_.dialogs().messages,
            QStringList(2, U("无法显示结果,请更新固件,更新方法：重启软件,选择更新固件！")));
  EXPECT_TRUE(steps.isEmpty());
  EXPECT_TRUE(main_->serial_log().lines().empty());
}

TEST_F(ProductionTest, EverySerialWithAnAsnReachesTheDaysFile) {
  // A failed result and an instrument fault are still logged; only a blank ASN or a missing chip
  // reply keeps a serial out.
  Result(GoodResult("AAAAAAAAAAAAAAAA1"));
  EXPECT_EQ(LogFile(), "AAAAAAAAAAAAAAAA1\r\n");
  TestResult ng = GoodResult("BBBBBBBBBBBBBBBB2");
  ng.Passed = 0;
  ng.DSide.AsnStatus = kStatusOutOfLimits;
  Result(ng);
  TestResult fault = GoodResult("CCCCCCCCCCCCCCCC3");
  fault.InstrumentFault = 1;
  Result(fault);
  Result(GoodResult(""));  // a blank ASN is not logged
  TestResult unread = GoodResult("DDDDDDDDDDDDDDDD4");
  unread.DSide.AsnReply = 0;  // no reply from the chip
  Result(unread);
  // Past midnight the serials still go to the file of the day the program started.
  env_.clock().date_time = QDateTime(QDate(2019, 1, 24), QTime(0, 0, 1));
  // The clock now reads the next day, yet the serial joins the first day's file, and a serial seen
  // before is appended once more.
  Result(GoodResult("AAAAAAAAAAAAAAAA1"));  // tested again, logged again
  EXPECT_EQ(LogFile(),
            "AAAAAAAAAAAAAAAA1\r\nBBBBBBBBBBBBBBBB2\r\nCCCCCCCCCCCCCCCC3\r\nAAAAAAAAAAAAAAAA1\r\n");
  EXPECT_EQ(main_->serial_log().path(), std::filesystem::path(env_.station().toStdString()) /
                                            "KQ-742 Records" / "2019-01-23.TXT");
}

// The day's serial log when its file or folder cannot be used: the operator is told in the
// status bar at once, no box stops the line, and closing asks only when serials would be lost.
class SerialLogWindowTest : public ProductionTest {
 protected:
  // Every test here calls Start itself, after breaking the folder or the day file.
  SerialLogWindowTest() : ProductionTest(false) {}
  std::filesystem::path Folder() const {
    return std::filesystem::path(env_.station().toStdString()) / "KQ-742 Records";
  }
  std::filesystem::path DayFile() const { return Folder() / "2019-01-23.TXT"; }
  QLabel* Panel() const { return main_->statusMessagePanel; }
  // Holds only when the panel is visible, shows exactly `text` and is styled red.
  bool PanelShows(const QString& text) const {
    return !Panel()->isHidden() && Panel()->text() == text &&
           Panel()->styleSheet().contains(QLatin1String("rgb(255,0,0)"));
  }
  // A result that is logged but not recorded, so that closing asks nothing about records.
  void Serial(const char* asn) {
    TestResult r = GoodResult(asn);
    r.HasResult = 0;
    Result(r);
  }
  // Shows the window first so that close() goes through its close handling; returns whether the
  // window actually closed.
  bool Close() {
    main_->show();
    return main_->close();
  }
};

TEST_F(SerialLogWindowTest, AFailedWriteIsShownAtOnceAndGoneWithTheNextGoodOne) {
  Start();
  EXPECT_TRUE(Panel()->isHidden());
  // The folder goes and a file takes its name: the serial cannot be written.
  std::filesystem::remove_all(Folder());
  std::ofstream(Folder()) << "x";
  Serial("AAAAAAAAAAAAAAAA1");
  EXPECT_TRUE(PanelShows(U("序列号文件写入失败：") +
                         QDir::toNativeSeparators(QString::fromStdString(DayFile().string()))))
      << Panel()->text().toStdString();
  EXPECT_TRUE(env_.dialogs().messages.isEmpty());

  // Once the folder is back, the next write also brings the held serial: the file gets both lines,
  // in order, and the panel is hidden and cleared.
  std::filesystem::remove(Folder());
  std::filesystem::create_directory(Folder());
  Serial("BBBBBBBBBBBBBBBB2");
  EXPECT_TRUE(Panel()->isHidden());
  EXPECT_TRUE(Panel()->text().isEmpty());
  EXPECT_EQ(LogFile(), "AAAAAAAAAAAAAAAA1\r\nBBBBBBBBBBBBBBBB2\r\n");
  EXPECT_TRUE(Close());
  EXPECT_TRUE(env_.dialogs().messages.isEmpty());
}

TEST_F(SerialLogWindowTest, AnUnreadableDayFileHoldsTheSerialsUntilItCanBeRead) {
  // A folder at the day file's path cannot be read: Start reports it both in a box and in the
  // panel.
  std::filesystem::create_directories(DayFile());  // a folder where the day's file should be
  Start();
  const QString unreadable = U("无法读取序列号文件 ") + QString::fromStdString(DayFile().string());
  EXPECT_EQ(env_.dialogs().messages, QStringList{unreadable});
  EXPECT_TRUE(PanelShows(unreadable)) << Panel()->text().toStdString();
  Serial("AAAAAAAAAAAAAAAA1");
  EXPECT_TRUE(Panel()->text().startsWith(U("序列号文件写入失败：")));

  // The operator stays to try again, puts the file right, and the next close writes it.
  env_.dialogs().answer = QMessageBox::No;
  EXPECT_FALSE(Close());
  ASSERT_EQ(env_.dialogs().messages.size(), 2);
  EXPECT_TRUE(env_.dialogs().messages[1].endsWith(U("是否仍然退出？")));
  std::filesystem::remove(DayFile());
  // The serial held since the failed read is appended after the file's existing content, and this
  // close asks nothing further.
  std::ofstream(DayFile(), std::ios::binary) << "OLD\r\n";
  EXPECT_TRUE(Close());
  EXPECT_EQ(env_.dialogs().messages.size(), 2);
  EXPECT_EQ(LogFile(), "OLD\r\nAAAAAAAAAAAAAAAA1\r\n");
}

TEST_F(SerialLogWindowTest, NothingToSaveClosesWithoutAQuestion) {
  // The parent exists, but a plain file sits at the records folder's path, so the folder cannot be
  // created.
  std::filesystem::create_directories(Folder().parent_path());
  std::ofstream(Folder()) << "x";  // the folder cannot be made
  Start();
  // Said at the start, so the operator knows before the first serial; closing asks nothing.
  ASSERT_EQ(env_.dialogs().messages.size(), 1);
  EXPECT_TRUE(env_.dialogs().messages[0].startsWith(U("无法创建文件夹 ")));
  EXPECT_TRUE(Close());
  EXPECT_EQ(env_.dialogs().messages.size(), 1);
}

TEST_F(ProductionTest, GridPaintsStatusColours) {
  main_->show();
  TestResult r = GoodResult();
  r.Passed = 0;
  // A failed side item is drawn in red text on the usual white background, while a missing side
  // greys out its whole column.
  r.DSide.HighLoadStatus = kStatusOutOfLimits;  // row 4 (item 3), D column: red text
  r.USide.Present = 0;                          // single-sided: U column exempt
  Result(r);
  QCoreApplication::processEvents();
  const QImage image = main_->production_page->dgResult->viewport()->grab().toImage();
  auto cell = [&](int row, int column) {
    return main_->production_page->dgResult->visualRect(main_->production_page->dgResult->model()->index(row, column));
  };
  auto has_colour = [&](const QRect& rect, QRgb colour) {
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x)
        if (image.pixel(x, y) == colour) return true;
    return false;
  };
  // Each rectangle is shrunk by two pixels so the sample misses the grid lines between the cells.
  const QRect u_cell = cell(1, 3).adjusted(2, 2, -2, -2);
  EXPECT_EQ(image.pixel(u_cell.center()), qRgb(224, 224, 224));
  EXPECT_TRUE(has_colour(cell(4, 2), qRgb(255, 0, 0)));
  EXPECT_FALSE(has_colour(cell(3, 2), qRgb(255, 0, 0)));
  EXPECT_EQ(image.pixel(cell(3, 2).adjusted(2, 2, -2, -2).topLeft()), qRgb(255, 255, 255));
  // Item 4 is exempt here: its D cell has the exempt background.
  EXPECT_EQ(image.pixel(cell(5, 2).adjusted(2, 2, -2, -2).topRight()), qRgb(224, 224, 224));
  EXPECT_EQ(main_->production_page->lbResult->text(), QStringLiteral("NG"));
}

// Row 10 shows the curve's entry at index 100: 1000 and 4500 divided by 1000 give 1.00A, 4.50V and
// 4.50W.
TEST_F(ProductionTest, LoadCurveWindowIsFilledFromEveryResult) {
  TestResult r = GoodResult();
  r.File.MinScanCurrent = 0;
  r.File.MaxScanCurrent = 5000;
  r.File.ScanStep = 3;
  r.CurveCurrent[100] = 1000;
  r.CurveVoltage[100] = 4500;
  Result(r);
  TfmData& data = *windows_->data;
  const QAbstractItemModel& rows = *data.lvData->model();
  ASSERT_EQ(rows.rowCount(), 51);
  EXPECT_EQ(rows.headerData(0, Qt::Horizontal).toString(), U("设置负载电流"));
  EXPECT_EQ(rows.index(10, 0).data().toString(), QStringLiteral("1.00A"));
  EXPECT_EQ(rows.index(10, 1).data().toString(), QStringLiteral("1.00A"));
  EXPECT_EQ(rows.index(10, 2).data().toString(), QStringLiteral("4.50V"));
  EXPECT_EQ(rows.index(10, 3).data().toString(), QStringLiteral("4.50W"));
  EXPECT_EQ(data.series_voltage->count(), 51);
  // The power is computed in float, so the expected point uses the same float product to compare
  // exactly.
  EXPECT_EQ(data.series_power->at(10), QPointF(1.0, double(4.5f * 1.0f)));
  EXPECT_EQ(data.series_current->color(), QColor(0, 0, 160));
  // A minimum above the maximum leaves the table and the series empty instead of keeping the old
  // curve.
  r.File.MinScanCurrent = 1000;
  r.File.MaxScanCurrent = 500;
  Result(r);
  EXPECT_EQ(rows.rowCount(), 0);
  EXPECT_EQ(data.series_voltage->count(), 0);
}

class ProductionWithInstrument : public ProductionTest {
 protected:
  // Runs after the constructor has already started the windows; the time scale of 0.001 speeds up
  // the simulated test runs, and only ShowTestResult steps are counted as results.
  void SetUp() override {
    ASSERT_TRUE(WaitUntil([&] { return main_->link().connected(); }));
    main_->sim_instrument()->SetTimeScale(0.001);
    main_->SetHandOffTrace([&](const char* step) {
      if (std::string(step) == "ShowTestResult") ++results_;
    });
  }
  // Puts a cable in, presses "启动测试" and waits for the result.
  void Test(const char* cable) {
    main_->SimInsertCable(cable);
    const int before = results_;
    main_->production_page->spSkinButton2->click();
    ASSERT_TRUE(WaitUntil([&] { return results_ > before; })) << cable;
  }
  // Reads the grid cell's text, ink and fill from the kept result rather than from pixels.
  GridCell Cell(int row, int column) {
    return ResultGridCell(main_->current_result(), row, column);
  }
  int results_ = 0;
};

TEST_F(ProductionWithInstrument, CablesFromGoodToFaulty) {
  Test("apple-data");
  EXPECT_EQ(main_->production_page->lbResult->text(), QStringLiteral("OK"));
  EXPECT_TRUE(main_->production_page->lbResult->styleSheet().contains(QLatin1String("rgb(0,255,0)")));
  const std::string asn = GetText(main_->current_result().DSide.AsnText);
  // The simulated Apple cable reports a 17-character ASN, which becomes the first line of the log.
  EXPECT_EQ(asn.size(), 17u);
  EXPECT_EQ(main_->serial_log().lines(), std::vector<std::string>{asn});
  EXPECT_TRUE(main_->production_page->lbCableType->text().startsWith(U("测试文件:01  名称:苹果数据线 01")));
  EXPECT_EQ(Cell(1, 2).text.back(), 'V') << Cell(1, 2).text;
  EXPECT_EQ(Cell(1, 2).ink, GridCell::Ink::kBlack);

  Test("weak-power");
  EXPECT_EQ(main_->production_page->lbResult->text(), QStringLiteral("NG"));
  EXPECT_EQ(main_->current_result().DSide.HighLoadStatus, kStatusOutOfLimits);
  EXPECT_EQ(Cell(4, 2).ink, GridCell::Ink::kRed);  // item 3, the heavy load

  Test("usb-data");  // no upper side: the U column is grey and empty
  EXPECT_EQ(Cell(1, 3).fill, GridCell::Fill::kExempt);
  EXPECT_TRUE(Cell(1, 3).text.empty());

  Test("instrument-fault");
  EXPECT_EQ(main_->production_page->lbResult->text(), U("仪器故障"));
  // The two Apple cables' serials; the USB cable has no chip, the faulty instrument read none.
  EXPECT_EQ(main_->serial_log().lines().size(), 2u);
  EXPECT_FALSE(main_->engineering_page->memoEngneer->toPlainText().isEmpty());  // the chip traffic
}

TEST_F(ProductionWithInstrument, ContinuousTestingRunsUntilStopped) {
  main_->SimInsertCable("apple-data");
  // N7Click starts continuous testing and N8Click stops it; at least three results prove it
  // repeats.
  main_->N7Click();
  ASSERT_TRUE(WaitUntil([&] { return results_ >= 3; }));
  main_->N8Click();
  SimInstrument& instrument = *main_->sim_instrument();
  // Waits until the instrument is idle with no reports pending and every test it ran has arrived
  // as a result; after that, 300 ms must pass without another result.
  ASSERT_TRUE(WaitUntil([&] {
    return !instrument.TestRunning() && instrument.PendingInputReports() == 0 &&
           results_ == int(instrument.TestCount());
  }));
  const int stopped_at = results_;
  EXPECT_FALSE(WaitUntil([&] { return results_ > stopped_at; }, 300));
  EXPECT_EQ(main_->serial_log().lines().size(), size_t(results_));
}

}  // namespace
}  // namespace kq
