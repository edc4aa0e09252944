#include <gtest/gtest.h>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QItemSelection>
#include <QLabel>
#include <QTableView>
#include <functional>
#include <memory>

#include "core/file_io.h"
#include "core/record_file.h"
#include "core/result_text.h"
#include "ui/app_windows.h"
#include "ui/paths.h"
#include "ui/tests/ui_test_support.h"
#include "ui/pages/production_page.h"
#include "ui/tfm_main.h"
#include "ui/tfm_record.h"

namespace kq {
namespace {

using testing::ReadAll;
using testing::UiEnvironment;
using testing::WriteAll;

QString U(const char* s) { return QString::fromUtf8(s); }

TestResult Result(bool passed, const char* asn, uint8_t orientation = 1, int16_t voltage = 5000) {
  TestResult r;
  r.ResultSize = kTestResultTag;
  r.HasResult = 1;
  r.Passed = passed ? 1 : 0;
  r.File = DefaultTestFile();
  r.File.OutputVoltage = voltage;
  SetText(r.File.Name, "Cable");
  r.TestFileIndex = 6;
  for (SideResult* s : {&r.DSide, &r.USide}) {
    s->Present = 1;
    s->Orientation = orientation;
    s->AsnReply = kAsnReplyOk;
    SetText(s->AsnText, asn);
    s->MsnReply = kMsnReplyOk;
    SetText(s->MsnText, "MSN0001");
  }
  return r;
}

class RecordWindowTest : public ::testing::Test {
 protected:
  RecordWindowTest() { Start(); }
  void Start() {
    windows_.reset();
    StartOptions options;
    options.station_folder = env_.station();
    windows_ = CreateWindows(options, MakeHidEnvironment(false, env_.station()));
    main_ = windows_->main.get();
    record_ = windows_->record.get();
  }
  void Add(const TestResult& r) { main_->AddTestRecord(r); }
  QString File(const char* name) const { return env_.station() + "/" + name; }

  UiEnvironment env_;
  std::unique_ptr<AppWindows> windows_;
  TfmMain* main_ = nullptr;
  TfmRecord* record_ = nullptr;
};

TEST_F(RecordWindowTest, RecordsStatisticsAndTheReplacementRule) {
  EXPECT_EQ(record_->windowTitle(), U("测试记录"));
  EXPECT_EQ(record_->lbPass->text(), U("良品率：0.0%"));
  Add(Result(true, "AAAAAAAAAAAAAAAA1"));
  Add(Result(true, "AAAAAAAAAAAAAAAA2"));
  Add(Result(false, "AAAAAAAAAAAAAAAA3"));
  Add(Result(true, "AAAAAAAAAAAAAAAA4"));
  EXPECT_EQ(record_->dgRecord->model()->rowCount(), 4);
  EXPECT_EQ(record_->lbTotal->text(), U("总数量：4"));
  EXPECT_EQ(record_->lbGood->text(), U("良品数量：3"));
  EXPECT_EQ(record_->lbBad->text(), U("坏品数量：1"));
  EXPECT_EQ(record_->lbPass->text(), U("良品率：75.0%"));
  EXPECT_TRUE(record_->RecordsModified);

  // The same cable in the same position replaces its row; turned over, it is a new row.
  record_->cbRecordType->setChecked(true);
  Add(Result(false, "AAAAAAAAAAAAAAAA4"));
  EXPECT_EQ(record_->store().count(), 4u);
  EXPECT_EQ(record_->lbBad->text(), U("坏品数量：2"));
  Add(Result(false, "AAAAAAAAAAAAAAAA4", 2));
  EXPECT_EQ(record_->store().count(), 5u);
  // Another test file always makes a new row.
  Add(Result(false, "AAAAAAAAAAAAAAAA4", 2, 5100));
  EXPECT_EQ(record_->store().count(), 6u);

  record_->cbEnableRecord->setChecked(false);
  Add(Result(true, "AAAAAAAAAAAAAAAA5"));
  EXPECT_EQ(record_->store().count(), 6u);

  // Selecting a row shows it again in the main window.
  record_->dgRecordSelectCell(2);
  EXPECT_EQ(main_->production_page->lbCableType->text(), U("测试文件:01  名称:Cable  类型:苹果"));
  EXPECT_EQ(GetText(main_->current_result().DSide.AsnText), "AAAAAAAAAAAAAAAA2");
}

TEST_F(RecordWindowTest, SaveOpenRecentAndTheFileLayout) {
  for (const char* asn : {"A1", "A2", "A3"}) Add(Result(true, asn));
  const QString path = File("three.TRF732");
  env_.dialogs().save_file_names << path;
  ASSERT_TRUE(record_->SaveRecordFileAs());
  EXPECT_EQ(QFileInfo(path).size(), 1800);
  EXPECT_EQ(record_->windowTitle(), U("测试记录 - three.TRF732"));
  EXPECT_FALSE(record_->RecordsModified);
  EXPECT_EQ(record_->recent_files().entries().front(), path.toStdString());

  // Not a record file: refused, records kept, the path still goes to the recent list.
  QFile other(File("other.TRF732"));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write(QByteArray(60, 'x'));
  other.close();
  record_->LoadRecordFile(other.fileName());
  EXPECT_EQ(env_.dialogs().messages, QStringList{U("文件格式错误！")});
  EXPECT_EQ(record_->store().count(), 3u);
  EXPECT_EQ(record_->recent_files().entries().front(), other.fileName().toStdString());

  record_->NewRecordFile();
  EXPECT_EQ(record_->store().count(), 0u);
  record_->LoadRecordFile(path);
  EXPECT_EQ(record_->store().count(), 3u);
  EXPECT_EQ(record_->windowTitle(), U("测试记录 - three.TRF732"));
  record_->LoadRecordFile(File("missing.TRF732"));
  EXPECT_EQ(env_.dialogs().messages.last(), U("文件不存在"));

  // A new file saved at once is 48 bytes.
  record_->NewRecordFile();
  env_.dialogs().save_file_names << File("empty.TRF732");
  ASSERT_TRUE(record_->SaveRecordFileAs());
  EXPECT_EQ(QFileInfo(File("empty.TRF732")).size(), 48);

  // The recent list survives the window.
  Start();
  EXPECT_EQ(record_->recent_files().entries().front(), File("empty.TRF732").toStdString());
}

// One damaged chunk header costs only its own bytes: the operator is told once, the records
// behind it load, and saving after a new record never makes the file shorter.
TEST_F(RecordWindowTest, ADamagedFileKeepsTheRecordsBehindTheDamage) {
  for (const char* asn : {"A1", "A2", "A3", "A4"}) Add(Result(true, asn));
  const QString path = File("damaged.TRF732");
  env_.dialogs().save_file_names << path;
  ASSERT_TRUE(record_->SaveRecordFileAs());
  QByteArray bytes = ReadAll(path);
  // The length of the second record's chunk: 48 header + 321 test file + 477 first record.
  const int second = 48 + 321 + 477;
  bytes[second + 3] = char(0x80);  // negative
  bytes[second + 8] = char(0x80);  // and the record's test file: it cannot come back
  WriteAll(path, bytes);

  record_->NewRecordFile();
  env_.dialogs().messages.clear();
  record_->LoadRecordFile(path);
  EXPECT_EQ(env_.dialogs().messages, QStringList{U("文件已损坏，有477字节无法读取，已跳过。")});
  EXPECT_EQ(record_->store().count(), 3u);

  Add(Result(true, "A5"));
  ASSERT_TRUE(record_->SaveRecordFile());
  EXPECT_EQ(QFileInfo(path).size(), bytes.size() + 477);
  record_->LoadRecordFile(path);
  EXPECT_EQ(record_->store().count(), 4u);
  EXPECT_EQ(GetText(record_->store().Record(3).DSide.AsnText), "A5");
}

TEST_F(RecordWindowTest, ClosingAsksAndAFailedSaveKeepsTheProgramOpen) {
  EXPECT_TRUE(record_->CanCloseRecords());  // nothing to save
  Add(Result(true, "A1"));
  env_.dialogs().answer = QMessageBox::Cancel;
  EXPECT_FALSE(main_->FormCloseQuery());
  EXPECT_EQ(env_.dialogs().messages, QStringList{U("测试记录文件已改变,是否保存？")});

  // Yes, then the save dialog is cancelled: nothing closes.
  env_.dialogs().answer = QMessageBox::Yes;
  EXPECT_FALSE(record_->CanCloseRecords());
  // Yes, and the save fails: the message names the file and nothing closes.
  env_.dialogs().save_file_names << env_.station() + "/no-such-folder/r.TRF732";
  EXPECT_FALSE(record_->CanCloseRecords());
  EXPECT_TRUE(env_.dialogs().messages.last().contains(QStringLiteral("no-such-folder")));
  EXPECT_TRUE(record_->RecordsModified);

  // "新建(&N)" with Cancel keeps everything.
  env_.dialogs().answer = QMessageBox::Cancel;
  record_->NewClick();
  EXPECT_EQ(record_->store().count(), 1u);

  env_.dialogs().answer = QMessageBox::No;
  EXPECT_TRUE(record_->CanCloseRecords());
}

TEST_F(RecordWindowTest, UnsavedRecordsComeBackAfterACrash) {
  Add(Result(true, "A1"));
  Add(Result(false, "A2"));
  ASSERT_TRUE(QFileInfo::exists(record_->RecoveryPath()));
  // The program dies: the next start offers the copy and it comes back unsaved.
  const QString recovery = record_->RecoveryPath();
  const QString copy = recovery + ".keep";
  ASSERT_TRUE(QFile::copy(recovery, copy));
  windows_.reset();  // ends without a save or a No, as a crash would
  ASSERT_TRUE(QFileInfo::exists(recovery));
  Start();
  env_.dialogs().answer = QMessageBox::Yes;
  record_->OfferRecovery();
  EXPECT_EQ(record_->store().count(), 2u);
  EXPECT_TRUE(record_->RecordsModified);
  EXPECT_EQ(record_->lbBad->text(), U("坏品数量：1"));

  // Saving ends the copy's life.
  env_.dialogs().save_file_names << File("saved.TRF732");
  ASSERT_TRUE(record_->SaveRecordFile());
  EXPECT_FALSE(QFileInfo::exists(record_->RecoveryPath()));

  // Answering No to the offer gives the copy up.
  ASSERT_TRUE(QFile::copy(copy, record_->RecoveryPath()));
  Start();
  env_.dialogs().answer = QMessageBox::No;
  record_->OfferRecovery();
  EXPECT_EQ(record_->store().count(), 0u);
  EXPECT_FALSE(QFileInfo::exists(record_->RecoveryPath()));
}

// The session ends (logout, shutdown, a signal): no question is asked, and the records not saved
// stay in their copy, also the earlier run's while the offer to bring them back is still open.
TEST_F(RecordWindowTest, AnEndingSessionLeavesEveryUnsavedRecordInTheCrashCopy) {
  Add(Result(true, "A1"));
  const QString recovery = record_->RecoveryPath();
  main_->show();
  main_->EndSession();
  EXPECT_TRUE(env_.dialogs().messages.isEmpty());
  EXPECT_FALSE(main_->isVisible());
  const QByteArray earlier = ReadAll(recovery);
  ASSERT_FALSE(earlier.isEmpty());

  Start();
  // The offer's box is closed by the end of the session, unanswered.
  env_.dialogs().answer = QMessageBox::NoButton;
  env_.dialogs().on_question = [&] { main_->EndSession(); };
  record_->OfferRecovery();
  env_.dialogs().on_question = nullptr;
  EXPECT_EQ(ReadAll(recovery), earlier);
  windows_.reset();
  EXPECT_EQ(ReadAll(recovery), earlier);
}

// The workbook is always an .xlsx file. When that is not the name the save dialog returned (and
// asked about), the overwrite question is asked here for the name really written.
TEST_F(RecordWindowTest, ExportAsksAboutTheNameItReallyWrites) {
  record_->Excel2Click();
  EXPECT_EQ(env_.dialogs().messages, QStringList{U("没有数据记录!")});
  Add(Result(true, "A1"));

  struct Case {
    const char* what;
    const char* chosen;
    const char* written;
    bool exists;
    QMessageBox::StandardButton answer;
    bool asked;
    bool replaced;
  };
  const Case cases[] = {
      {"old suffix becomes xlsx", "a.xls", "a.xlsx", false, QMessageBox::Yes, false, true},
      {"existing xlsx kept on No", "b.XLS", "b.xlsx", true, QMessageBox::No, true, false},
      {"existing xlsx replaced on Yes", "c.xls", "c.xlsx", true, QMessageBox::Yes, true, true},
      {"another suffix stays in the name", "d.txt", "d.txt.xlsx", true, QMessageBox::No, true,
       false},
      {"the dialog already asked", "e.xlsx", "e.xlsx", true, QMessageBox::No, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString written = File(c.written);
    if (c.exists) {
      QFile old(written);
      ASSERT_TRUE(old.open(QIODevice::WriteOnly));
      old.write("old");
    }
    env_.dialogs().messages.clear();
    env_.dialogs().answer = c.answer;
    env_.dialogs().save_file_names << File(c.chosen);
    record_->Excel2Click();
    EXPECT_EQ(env_.dialogs().file_filters.last(),
              U("Excel Files(*.xlsx)|*.xlsx|All Files(*.*)|*.*"));
    const QStringList asked{U("%1 已存在。\n要替换它吗？").arg(QDir::toNativeSeparators(written))};
    EXPECT_EQ(env_.dialogs().messages, c.asked ? asked : QStringList{});
    EXPECT_EQ(QFileInfo(written).size() > 3, c.replaced);
    if (QString(c.chosen) != c.written) {
      EXPECT_FALSE(QFileInfo::exists(File(c.chosen)));
    }
  }
}

TEST_F(RecordWindowTest, RecordTimesComeFromTheClock) {
  env_.clock().date_time = QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 250));
  Add(Result(true, "A1"));
  LocalDateTime expected;
  expected.year = 2024;
  expected.month = 2;
  expected.day = 29;
  expected.hour = 23;
  expected.minute = 59;
  expected.second = 58;
  expected.millisecond = 250;
  EXPECT_EQ(FromOleDate(record_->store().Record(0).Time), expected);
  QAbstractItemModel* model = record_->dgRecord->model();
  EXPECT_TRUE(model->data(model->index(0, kRecordColumnCount - 1)).toString().endsWith("23:59:58"));
}

// Numbers from 10000 on did not fit the column's usual 40 pixels.
TEST_F(RecordWindowTest, NumberColumnFitsTheLargestNumber) {
  QTableView* grid = record_->dgRecord;
  EXPECT_EQ(grid->columnWidth(0), 40);
  RecordStore store;
  for (int i = 0; i < 10000; ++i) store.Add(Result(true, "A1"), 45000.0, false);
  const QString path = File("many.TRF732");
  ASSERT_EQ(WriteFileReplacing(ToPath(path), store.image()), "");
  record_->LoadRecordFile(path);
  ASSERT_EQ(record_->store().count(), 10000u);
  const QFontMetrics metrics(grid->viewport()->font());
  // Drawn 3 pixels in, and the grid line takes the last pixel.
  EXPECT_GE(grid->columnWidth(0) - 3 - 1, metrics.horizontalAdvance(QStringLiteral("10000")));
  EXPECT_GE(grid->columnWidth(0) - 3 - 1, metrics.horizontalAdvance(QStringLiteral("88888")));
  // The next digit widens it again; a new file gives the usual width back.
  const int five_digits = grid->columnWidth(0);
  record_->NewRecordFile();
  EXPECT_EQ(grid->columnWidth(0), 40);
  record_->LoadRecordFile(path);
  EXPECT_EQ(grid->columnWidth(0), five_digits);
}

// The top row of the selection paints in the selected colours, the other selected rows do not;
// a selection that goes (a new file) takes its colour with it.
TEST_F(RecordWindowTest, OnlyTheTopSelectedRowTakesTheSelectedColours) {
  for (const char* asn : {"A1", "A2", "A3", "A4", "A5"}) Add(Result(true, asn));
  QTableView* grid = record_->dgRecord;
  record_->show();
  QAbstractItemModel* model = grid->model();
  // The background of the lower half of a two-line cell, away from its text.
  auto background = [&](int row) {
    const QImage image = grid->viewport()->grab().toImage();
    const QRect cell = grid->visualRect(model->index(row, 1));
    return QColor(image.pixel(cell.right() - 4, cell.bottom() - 4));
  };
  const QColor selected(224, 255, 224);
  const QColor white(Qt::white);

  grid->selectionModel()->select(QItemSelection(model->index(1, 0), model->index(3, 0)),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(background(0), white);
  EXPECT_EQ(background(1), selected);
  EXPECT_EQ(background(2), white);

  grid->selectAll();
  EXPECT_EQ(background(0), selected);
  EXPECT_EQ(background(1), white);

  record_->NewRecordFile();
  for (const char* asn : {"B1", "B2"}) Add(Result(true, asn));
  EXPECT_EQ(background(0), white);
}

// Records tested while the start-up question about an earlier run's records is shown (the
// instrument goes on testing behind the box) are kept whatever the answer, and until the answer
// the copy on disk holds both, so a crash meanwhile loses neither.
TEST_F(RecordWindowTest, RecordsTestedWhileRecoveryIsAskedSurviveEitherAnswer) {
  // Answers like the recording dialogs, and lets the test act while a question is shown.
  class AskingDialogs : public RecordingDialogs {
   public:
    QMessageBox::StandardButton Question(QWidget* parent, const QString& text,
                                         QMessageBox::StandardButtons buttons) override {
      if (while_asking) while_asking();
      return RecordingDialogs::Question(parent, text, buttons);
    }
    std::function<void()> while_asking;
  };
  auto owned = std::make_unique<AskingDialogs>();
  AskingDialogs& dialogs = *owned;
  std::shared_ptr<Dialogs> previous(Dialogs::Set(std::move(owned)).release(),
                                    [](Dialogs* d) { Dialogs::Set(std::unique_ptr<Dialogs>(d)); });

  Add(Result(true, "A1"));
  Add(Result(false, "A2"));
  const QString copy = record_->RecoveryPath();
  const QByteArray earlier = ReadAll(copy);
  auto copy_on_disk = [&] {
    RecordStore store;
    const QByteArray bytes = ReadAll(copy);
    EXPECT_EQ(store.Load(std::vector<uint8_t>(bytes.begin(), bytes.end())).status,
              RecordStore::LoadStatus::kLoaded);
    return store;
  };
  auto asns = [](const RecordStore& store) {
    QStringList list;
    for (size_t i = 0; i < store.count(); ++i) {
      list << QString::fromStdString(GetText(store.Record(i).DSide.AsnText));
    }
    return list;
  };

  for (const QMessageBox::StandardButton answer : {QMessageBox::Yes, QMessageBox::No}) {
    SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
    windows_.reset();  // ends without a save or a No, as a crash would
    WriteAll(copy, earlier);
    Start();
    Add(Result(true, "B1"));  // before the question comes up
    dialogs.while_asking = [&] {
      Add(Result(true, "B2"));
      EXPECT_EQ(asns(copy_on_disk()), (QStringList{"A1", "A2", "B1", "B2"}));
    };
    dialogs.answer = answer;
    record_->OfferRecovery();
    dialogs.while_asking = nullptr;

    const QStringList kept =
        answer == QMessageBox::Yes ? QStringList{"A1", "A2", "B1", "B2"} : QStringList{"B1", "B2"};
    EXPECT_EQ(asns(record_->store()), kept);
    EXPECT_EQ(record_->dgRecord->model()->rowCount(), kept.size());
    EXPECT_TRUE(record_->RecordsModified);
    EXPECT_EQ(copy_on_disk().image(), record_->store().image());
    // Later records follow into the copy as usual.
    Add(Result(true, "C1"));
    EXPECT_EQ(copy_on_disk().image(), record_->store().image());
  }
}

// A record tested during the question that does not fit behind the earlier records (the file is
// full): "Yes" then keeps both, the earlier records as a file of their own.
TEST_F(RecordWindowTest, RecordsThatDoNotFitBehindTheRecoveredOnesAreKeptApart) {
  Add(Result(true, "A1"));
  Add(Result(false, "A2"));
  const QString copy = record_->RecoveryPath();
  const qint64 earlier_size = QFileInfo(copy).size();
  windows_.reset();  // ends without a save, as a crash would
  Start();
  {
    std::shared_ptr<void> restore(
        nullptr, [previous = RecordStore::SetMaxImageSize(size_t(earlier_size) + 100)](void*) {
          RecordStore::SetMaxImageSize(previous);
        });
    Add(Result(true, "B1"));  // fits a new file, not behind A1 and A2
    env_.dialogs().answer = QMessageBox::Yes;
    record_->OfferRecovery();
  }

  ASSERT_EQ(record_->store().count(), 1u);
  EXPECT_EQ(GetText(record_->store().Record(0).DSide.AsnText), "B1");
  const QString aside = env_.station() + "/UnsavedRecords-1.TRF732";
  EXPECT_EQ(env_.dialogs().messages.last(), U("上次运行时未保存的测试记录与本次的记录合起来超出了测"
                                              "试记录文件的大小，上次的记录已保存为：\n") +
                                                QDir::toNativeSeparators(aside));
  RecordStore earlier;
  const QByteArray bytes = ReadAll(aside);
  ASSERT_EQ(earlier.Load(std::vector<uint8_t>(bytes.begin(), bytes.end())).status,
            RecordStore::LoadStatus::kLoaded);
  EXPECT_EQ(earlier.count(), 2u);
  const QByteArray now = ReadAll(copy);
  EXPECT_EQ(std::vector<uint8_t>(now.begin(), now.end()), record_->store().image());
}

// Answering No to the save question lets the action go on; the copy of the unsaved records goes
// only once they are really replaced or the program really ends.
TEST_F(RecordWindowTest, TheCrashCopyGoesOnlyWhenTheRecordsAreGivenUp) {
  Add(Result(true, "A1"));
  const QString copy = record_->RecoveryPath();
  ASSERT_TRUE(QFileInfo::exists(copy));
  env_.dialogs().answer = QMessageBox::No;

  record_->OpenClick();  // the open dialog is cancelled
  EXPECT_TRUE(QFileInfo::exists(copy));

  // Refused files: missing, not a record file, written by a newer version.
  WriteAll(File("other.TRF732"), QByteArray(60, 'x'));
  std::vector<uint8_t> newer = RecordStore().image();
  newer[24] = 201;
  WriteAll(File("newer.TRF732"),
           QByteArray(reinterpret_cast<const char*>(newer.data()), qsizetype(newer.size())));
  for (const char* name : {"missing.TRF732", "other.TRF732", "newer.TRF732"}) {
    record_->RecentClick(File(name));
    EXPECT_TRUE(QFileInfo::exists(copy)) << name;
    EXPECT_EQ(record_->store().count(), 1u) << name;
  }

  record_->NewClick();
  EXPECT_EQ(record_->store().count(), 0u);
  EXPECT_FALSE(QFileInfo::exists(copy));

  // At closing, the copy goes with the program.
  Add(Result(true, "A2"));
  ASSERT_TRUE(QFileInfo::exists(copy));
  main_->show();
  EXPECT_TRUE(main_->close());
  EXPECT_FALSE(QFileInfo::exists(copy));
}

// The copy of unsaved records is the program's own: opened as a record file it would be removed
// once its records count as saved, and a save over it would be replaced by the next copy.
TEST_F(RecordWindowTest, TheCrashCopyIsNeitherOpenedNorSavedOver) {
  Add(Result(true, "A1"));
  const QString copy = record_->RecoveryPath();
  const QByteArray before = ReadAll(copy);
  const QString refused =
      U("这是本程序保存未保存测试记录的备份文件，不能在这里打开或保存，请选择别的文件：\n") +
      QDir::toNativeSeparators(copy);
  record_->LoadRecordFile(copy);
  env_.dialogs().save_file_names << copy;
  EXPECT_FALSE(record_->SaveRecordFileAs());
  EXPECT_EQ(env_.dialogs().messages, (QStringList{refused, refused}));
  EXPECT_TRUE(record_->RecordsModified);
  EXPECT_EQ(ReadAll(copy), before);
  main_->show();
  env_.dialogs().answer = QMessageBox::Cancel;
  EXPECT_FALSE(main_->close());
  EXPECT_TRUE(QFileInfo::exists(copy));
}

// Without its copy a crash would take the unsaved records: a copy that cannot be written shows at
// once in the status bar, and goes with the next copy that is written.
TEST_F(RecordWindowTest, AFailedCrashCopyIsShownAtOnce) {
  const QString copy = record_->RecoveryPath();
  ASSERT_TRUE(QDir().mkpath(copy));  // a folder where the copy goes
  Add(Result(true, "A1"));
  EXPECT_TRUE(main_->statusMessagePanel->isVisibleTo(main_));
  EXPECT_TRUE(main_->statusMessagePanel->text().startsWith(U("未保存测试记录的备份写入失败：")));
  EXPECT_TRUE(env_.dialogs().messages.isEmpty());  // no box that stops the line
  ASSERT_TRUE(QDir(copy).removeRecursively());
  Add(Result(true, "A2"));
  EXPECT_FALSE(main_->statusMessagePanel->isVisibleTo(main_));
  RecordStore store;
  const QByteArray bytes = ReadAll(copy);
  ASSERT_EQ(store.Load(std::vector<uint8_t>(bytes.begin(), bytes.end())).status,
            RecordStore::LoadStatus::kLoaded);
  EXPECT_EQ(store.count(), 2u);
}

// When the record image cannot grow any more, recording stops and the operator is told, once per
// file.
TEST_F(RecordWindowTest, AFullFileIsReportedOnce) {
  const size_t two_records = kRecordHeaderSize + 5 + 316 + 2 * (5 + kTestRecordSize);
  std::shared_ptr<void> restore(nullptr, [previous = RecordStore::SetMaxImageSize(two_records)](
                                             void*) { RecordStore::SetMaxImageSize(previous); });
  const QStringList full{U("测试记录文件已满，请保存后新建文件。")};
  for (int file = 0; file < 2; ++file) {
    env_.dialogs().messages.clear();
    for (const char* asn : {"A1", "A2", "A3", "A4"}) Add(Result(true, asn));
    EXPECT_EQ(record_->store().count(), 2u);
    EXPECT_EQ(env_.dialogs().messages, full);
    record_->NewRecordFile();
  }
}

// A crash copy that cannot be read is moved to a free name and the operator told where; it is
// never overwritten by the next run's records.
TEST_F(RecordWindowTest, AnUnreadableCrashCopyIsSetAside) {
  const QString copy = record_->RecoveryPath();
  struct Case {
    const char* what;
    const char* set_aside;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"larger than any record image", "UnsavedRecords-1.TRF732",
       [&] {
         WriteAll(copy, "x");
         ASSERT_TRUE(QFile::resize(copy, (qint64(1) << 31) + 1));  // sparse: costs no disk
       }},
      {"not a record file", "UnsavedRecords-2.TRF732", [&] { WriteAll(copy, "garbage"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    windows_.reset();
    c.make();
    const qint64 size = QFileInfo(copy).size();
    Start();
    env_.dialogs().messages.clear();
    record_->OfferRecovery();
    const QString moved = File(c.set_aside);
    EXPECT_EQ(env_.dialogs().messages,
              QStringList{U("上次运行时未保存的测试记录无法读取，已移至：\n") +
                          QDir::toNativeSeparators(moved)});
    Add(Result(true, "B1"));
    EXPECT_EQ(QFileInfo(moved).size(), size);
    RecordStore store;
    const QByteArray bytes = ReadAll(copy);
    ASSERT_EQ(store.Load(std::vector<uint8_t>(bytes.begin(), bytes.end())).status,
              RecordStore::LoadStatus::kLoaded);
    EXPECT_EQ(store.count(), 1u);
  }
}

}  // namespace
}  // namespace kq
