#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTableView>
#include <gtest/gtest.h>

#include "core/record_file.h"
#include "ui/app_windows.h"
#include "ui/tests/ui_test_support.h"
#include "ui/tfm_main.h"
#include "ui/tfm_record.h"

namespace kq {
namespace {

using testing::UiEnvironment;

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
  EXPECT_EQ(main_->lbCableType->text(), U("测试文件:01  名称:Cable  类型:苹果"));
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

TEST_F(RecordWindowTest, ExportNeedsRecordsAndWritesTheWorkbook) {
  record_->Excel2Click();
  EXPECT_EQ(env_.dialogs().messages, QStringList{U("没有数据记录!")});
  Add(Result(true, "A1"));
  env_.dialogs().save_file_names << File("book.xls");
  record_->Excel2Click();
  EXPECT_EQ(env_.dialogs().file_filters.last(), U("Excel Files(*.xlsx)|*.xlsx|All Files(*.*)|*.*"));
  EXPECT_TRUE(QFileInfo::exists(File("book.xls.xlsx")));
  EXPECT_EQ(env_.dialogs().messages.size(), 1);
}

}  // namespace
}  // namespace kq
