/*
 * Drives the test-file editor dialog through its button handlers and checks three things: the
 * block of test files it holds, the list and controls it shows, and the messages the recording
 * dialogs capture. Each EditorTest builds the whole window set over a temporary station, loads a
 * block with Open and then calls handlers in the order an operator would. A first btnEditClick
 * enters edit mode; a second one checks the controls and stores them into Block, or stays in edit
 * mode with a message. SampleBlock gives every record reserved bytes of its own, so equality
 * checks reveal a lost byte or a record copied from the wrong place. EditorWithInstrument waits
 * for the simulated instrument's link and opens the editor from the main window, where on_exec
 * acts inside the modal dialog.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include "core/profile.h"
#include "core/test_file_format.h"
#include "sim/sim_instrument.h"
#include "ui/app_windows.h"
#include "ui/gbk.h"
#include "ui/paths.h"
#include "ui/tests/ui_test_support.h"
#include "ui/tfm_default_setup.h"
#include "ui/tfm_main.h"
#include "ui/tfm_settings.h"

namespace kq {
namespace {

using testing::UiEnvironment;
using testing::WaitUntil;

// Turns UTF-8 literals into QString so the Chinese captions compare directly with widget texts.
QString U(const char* s) { return QString::fromUtf8(s); }

// Names run "File 1", "File 2" and on by record, and the reserved bytes follow the index. For
// example, record 4 gets Reserved67 4 and Reserved180[5] 0xA4, so two records never share these
// bytes.
TestFileBlock SampleBlock() {
  TestFileBlock block;
  for (size_t n = 0; n < kTestFileCount; ++n) {
    TestFile f = DefaultTestFile();
    SetText(f.Name, "File " + std::to_string(n + 1));
    f.Reserved67 = uint8_t(n);
    f.Reserved180[5] = uint8_t(0xA0 + n);
    f.Reserved313[2] = 0x7F;
    block.TestFiles[n] = f;
  }
  // Record 7's type 7 is what row 8 of the list shows as 普通, while the default type of the other
  // records shows as 苹果. Current index 3 makes row 4 the one selected after Open.
  block.TestFiles[7].ProductType = 7;
  block.CurrentIndex = 3;
  return block;
}

// Shared set-up: real windows over a temporary station, with editor_ as the dialog under test and
// main_ as the window that opens it.
class EditorTest : public ::testing::Test {
 protected:
  EditorTest() {
    StartOptions options;
    options.station_folder = env_.station();
    // The same HID environment serves EditorWithInstrument below, which waits for main_'s link to
    // connect before each test.
    HidEnvironment hid = MakeHidEnvironment(true, env_.station());
    windows_ = CreateWindows(options, std::move(hid));
    // main_ and editor_ point into windows_ and are valid only while windows_ lives.
    main_ = windows_->main.get();
    editor_ = windows_->settings.get();
  }
  // Puts a block straight into the editor, bypassing files and the instrument, and clears Modified
  // so each check starts from an unchanged state. The rebuilt list selects the record of
  // Block.CurrentIndex, or row 01 when that index cannot be shown.
  void Open(const TestFileBlock& block) {
    editor_->Block = block;
    editor_->Modified = false;
    editor_->ShowTestFileList();
  }
  // Selecting a row makes its record the current one and shows it in the controls, as the first
  // test checks.
  void Select(int row) {
    editor_->ListView3->setCurrentItem(editor_->ListView3->topLevelItem(row));
  }
  // Column 0 holds the two-digit row number, column 1 the name and column 2 the kind of product.
  QString Row(int row, int column) const {
    return editor_->ListView3->topLevelItem(row)->text(column);
  }
  // Reads the stored name bytes from Block rather than from the list, so it shows what a confirm
  // actually wrote.
  std::string Name(int n) const { return GetText(editor_->Block.TestFiles[size_t(n)].Name); }
  // Files put here live inside the temporary station and go away with env_.
  QString TempFile(const char* name) const { return env_.station() + "/" + name; }

  UiEnvironment env_;
  std::unique_ptr<AppWindows> windows_;
  TfmMain* main_ = nullptr;
  TfmSettings* editor_ = nullptr;
};

TEST_F(EditorTest, ListShowsTheBlockAndTheCurrentTestFile) {
  TestFileBlock block = SampleBlock();
  // Thousandths shown with two decimals: 5120 appears as "5.12" in edChargeVoltage.
  block.TestFiles[3].OutputVoltage = 5120;
  Open(block);
  EXPECT_EQ(Row(0, 0), QStringLiteral("01"));
  EXPECT_EQ(Row(29, 0), QStringLiteral("30"));
  EXPECT_EQ(Row(4, 1), QStringLiteral("File 5"));
  EXPECT_EQ(Row(4, 2), U("苹果"));
  EXPECT_EQ(Row(7, 2), U("普通"));
  EXPECT_EQ(editor_->SelectedRow(), 3);
  EXPECT_EQ(editor_->edit("edChargeVoltage")->text(), QStringLiteral("5.12"));
  // Outside edit mode the edit button reads 更改, OK is shown, Save is hidden and the field panel is
  // disabled.
  EXPECT_FALSE(editor_->EditMode());
  EXPECT_EQ(editor_->btnEdit->text(), U("更改"));
  EXPECT_TRUE(editor_->btnOk->isVisibleTo(editor_));
  EXPECT_FALSE(editor_->btnSave->isVisibleTo(editor_));
  EXPECT_FALSE(editor_->Panel1->isEnabled());

  // A current index the editor cannot show selects row 01.
  block.CurrentIndex = 40;
  // 40 lies beyond the last row, so the editor falls back to row 01 and also writes 0 back as the
  // current index.
  Open(block);
  EXPECT_EQ(editor_->SelectedRow(), 0);
  EXPECT_EQ(editor_->Block.CurrentIndex, 0);

  // Selecting another row shows it and makes it the current one.
  Select(9);
  EXPECT_EQ(editor_->Block.CurrentIndex, 9);
  EXPECT_EQ(editor_->edName->text(), QStringLiteral("File 10"));
}

TEST_F(EditorTest, ConfirmingAnUnchangedTestFileKeepsEveryByte) {
  TestFileBlock block = SampleBlock();
  TestFile& f = block.TestFiles[3];
  // 50 bytes of name ending in bytes that are not clean GBK, a remark with CR LF, values whose
  // display rounds (15 mV shows 0.02).
  std::string name(48, 'N');
  name += "\xFF\x80";
  SetText(f.Name, name);
  SetText(f.Memo, "line 1\r\nline 2 \xB2\xE2\xCA\xD4");
  f.MaxDQLowLevel = 15;
  f.OutputVoltage = 4995;  // shown as 5.00
  f.AdjustResult = 2;
  f.Interface = 3;
  f.DpType = 40;
  block.TestFiles[3].ProductType = 7;
  Open(block);
  // Entering and leaving edit mode without typing. The test expects the rounded display (4995
  // shown as 5.00) and the name's stray bytes not to be written back, so untouched controls must
  // leave their fields as they were.
  editor_->btnEditClick();
  ASSERT_TRUE(editor_->EditMode());
  editor_->btnEditClick();
  EXPECT_TRUE(env_.dialogs().messages.isEmpty()) << env_.dialogs().messages.join("|").toStdString();
  EXPECT_FALSE(editor_->EditMode());
  EXPECT_FALSE(editor_->Modified);
  EXPECT_EQ(editor_->Block, block);

  // A real change sets Modified.
  editor_->btnEditClick();
  // 5.45 is stored as 5450 thousandths; the edited record's reserved bytes must still survive the
  // confirm.
  editor_->edit("edMaxOpenVoltage")->setText(QStringLiteral("5.45"));
  editor_->btnEditClick();
  EXPECT_TRUE(editor_->Modified);
  EXPECT_EQ(editor_->Block.TestFiles[3].MaxOpenVoltage, 5450);
  EXPECT_EQ(editor_->Block.TestFiles[3].Reserved180, block.TestFiles[3].Reserved180);
}

TEST_F(EditorTest, FailedCheckStaysInEditModeWithTheTypedValues) {
  Open(SampleBlock());
  editor_->btnEditClick();
  // Equal limits are refused as well, so the upper open-voltage limit must be strictly above the
  // lower one.
  editor_->edit("edMinOpenVoltage")->setText(QStringLiteral("5.00"));
  editor_->edit("edMaxOpenVoltage")->setText(QStringLiteral("5.00"));
  editor_->btnEditClick();
  EXPECT_EQ(env_.dialogs().messages, QStringList{U("空载电压上限比下限小,请重新输入。")});
  EXPECT_TRUE(editor_->EditMode());
  EXPECT_EQ(editor_->edit("edMaxOpenVoltage")->text(), QStringLiteral("5.00"));
  // A refused confirm leaves the block as it was, although the typed text stays in the control.
  EXPECT_EQ(editor_->Block, SampleBlock());

  // Cancelling the edit shows the record again.
  editor_->CancelEditClick();
  EXPECT_FALSE(editor_->EditMode());
  EXPECT_EQ(editor_->edit("edMaxOpenVoltage")->text(), QStringLiteral("5.50"));
}

TEST_F(EditorTest, ListButtonsAtTheEndsAndInTheMiddle) {
  const TestFileBlock block = SampleBlock();
  Open(block);
  Select(0);
  // Moving row 01 up and row 30 down are no-ops and leave Modified false. Selecting row 30 does
  // make it current, which is why the expected block differs only in CurrentIndex.
  editor_->btnMoveUpClick();
  EXPECT_FALSE(editor_->Modified);
  Select(29);
  editor_->btnMoveDownClick();
  EXPECT_FALSE(editor_->Modified);
  EXPECT_EQ(editor_->Block, [&] {
    TestFileBlock b = block;
    b.CurrentIndex = 29;
    return b;
  }());

  // Insert and delete on row 30 only empty its name.
  editor_->btnInsertClick();
  EXPECT_TRUE(editor_->Modified);
  EXPECT_EQ(Name(29), "");
  // Inserting at the last row empties only its name; record 28, the row above, stays as it was.
  EXPECT_EQ(Name(28), "File 29");
  Open(block);
  Select(29);
  editor_->btnDeleteClick();
  EXPECT_EQ(Name(29), "");
  // Deleting the last row likewise keeps every field of that record except the name.
  EXPECT_EQ(editor_->Block.TestFiles[29].OutputVoltage, block.TestFiles[29].OutputVoltage);

  // In the middle, while editing: the edit is dropped and the list moves.
  Open(block);
  Select(5);
  editor_->btnEditClick();
  editor_->edName->setText(QStringLiteral("typed"));
  // The typed "typed" is dropped, edit mode ends, and a blank record is inserted at row 6 with the
  // rest shifted down.
  editor_->btnInsertClick();
  EXPECT_FALSE(editor_->EditMode());
  EXPECT_EQ(Name(5), "");
  EXPECT_EQ(Name(6), "File 6");
  EXPECT_EQ(Name(29), "File 29");  // the old last record is gone
  EXPECT_EQ(editor_->Block.CurrentIndex, 5);
  // Trace after the insert: row 6 is blank and row 7 holds "File 6". The delete brings "File 6"
  // back to index 5, the move down swaps it to 6 with the selection following, and the move up
  // returns it. The list text at row 6 is refreshed as well.
  editor_->btnDeleteClick();
  EXPECT_EQ(Name(5), "File 6");
  editor_->btnMoveDownClick();
  EXPECT_EQ(Name(6), "File 6");
  EXPECT_EQ(editor_->SelectedRow(), 6);
  editor_->btnMoveUpClick();
  EXPECT_EQ(Name(5), "File 6");
  EXPECT_EQ(Row(5, 1), QStringLiteral("File 6"));
}

TEST_F(EditorTest, ClosingAsksOnlyAfterChanges) {
  Open(SampleBlock());
  // An unmodified editor closes without asking and with a Rejected result.
  editor_->FormCloseQuery();
  EXPECT_TRUE(env_.dialogs().messages.isEmpty());
  EXPECT_EQ(editor_->result(), QDialog::Rejected);

  Select(2);
  editor_->btnMoveDownClick();  // Modified, row 3 selected
  // Answering Yes accepts the dialog, which is the download path. The moved record stays current
  // at index 3.
  env_.dialogs().answer = QMessageBox::Yes;
  editor_->FormCloseQuery();
  EXPECT_EQ(env_.dialogs().messages, QStringList{U("测试文件内容已更改,是否下载到设备？")});
  EXPECT_EQ(editor_->result(), QDialog::Accepted);
  EXPECT_EQ(editor_->Block.CurrentIndex, 3);

  editor_->btnMoveDownClick();
  // Answering No rejects, so nothing is downloaded.
  env_.dialogs().answer = QMessageBox::No;
  editor_->FormCloseQuery();
  EXPECT_EQ(editor_->result(), QDialog::Rejected);

  // After "放弃" nothing is asked any more.
  editor_->btnMoveDownClick();
  // btnCancelClick rejects at once and leaves nothing for a later close query to ask about.
  editor_->btnCancelClick();
  EXPECT_EQ(editor_->result(), QDialog::Rejected);
  env_.dialogs().messages.clear();
  editor_->FormCloseQuery();
  EXPECT_TRUE(env_.dialogs().messages.isEmpty());
}

TEST_F(EditorTest, SingleFileSaveAndOpen) {
  TestFileBlock block = SampleBlock();
  block.TestFiles[3].OverCurrentVoltage = 4321;
  SetText(block.TestFiles[3].Name, "\xB2\xE2\xCA\xD4 cable");  // GBK "测试 cable"
  Open(block);
  // Saving works from edit mode and leaves both the mode and the stored block untouched.
  editor_->btnEditClick();
  const QString path = TempFile("one.CHT742");
  env_.dialogs().save_file_names << path;
  editor_->btnSaveClick();
  ASSERT_TRUE(env_.dialogs().messages.isEmpty());
  EXPECT_EQ(env_.dialogs().file_filters.last(),
            U("KQ-742测试文件(*.CHT742)|*.CHT742|All Files(*.*)|*.*"));
  EXPECT_TRUE(editor_->EditMode());
  EXPECT_EQ(editor_->Block, block);
  ProfileFile saved;
  ASSERT_TRUE(saved.Load(ToPath(path)).ok);
  // The header's FileType is what a later open checks, as the batch-file case at the end of this
  // test shows.
  EXPECT_EQ(saved.ReadString("HEADER", "FileType", ""), "KQ-732SingleTestFile");
  EXPECT_EQ(saved.ReadInteger("TestFile", "OverCurrentVoltage", 0), 4321);

  // Opening it into another test file shows its values; confirming stores them there.
  Open(block);
  Select(0);
  editor_->btnEditClick();
  env_.dialogs().open_file_names << path;
  // Opening a file fills only the controls; the block changes when the next btnEditClick confirms
  // them.
  editor_->RzBitBtn3Click();
  EXPECT_EQ(editor_->edName->text(), U("测试 cable"));
  EXPECT_EQ(editor_->Block.TestFiles[0], block.TestFiles[0]);  // only the controls changed
  editor_->btnEditClick();
  EXPECT_EQ(editor_->Block.TestFiles[0].OverCurrentVoltage, 4321);
  // The name bytes arrive unchanged from record 3's saved file into record 0.
  EXPECT_EQ(Name(0), Name(3));
  EXPECT_EQ(editor_->Block.TestFiles[0].Reserved67, 0);  // its own reserved bytes

  // A batch file opened as a single file is refused with its type.
  const QString batch = TempFile("all.BTF742");
  env_.dialogs().save_file_names << batch;
  // Exports the whole block as a batch file. The btnEditClick that follows enters edit mode again,
  // since the earlier confirm left it.
  editor_->btnExportClick();
  editor_->btnEditClick();
  env_.dialogs().open_file_names << batch;
  env_.dialogs().messages.clear();
  editor_->RzBitBtn3Click();
  // The refusal names the type read from the file's header.
  EXPECT_EQ(env_.dialogs().messages, QStringList{U("文件格式错误,这是KQ-732BatchTestFile")});
}

TEST_F(EditorTest, BatchExportImportAndItsRules) {
  const TestFileBlock block = SampleBlock();
  Open(block);
  const QString path = TempFile("all.BTF742");
  env_.dialogs().save_file_names << path;
  // With nothing written to messages, the export succeeded.
  editor_->btnExportClick();
  ASSERT_TRUE(env_.dialogs().messages.isEmpty()) << env_.dialogs().messages.join("|").toStdString();

  TestFileBlock other = SampleBlock();
  for (TestFile& f : other.TestFiles) SetText(f.Name, "other");
  Open(other);
  env_.dialogs().open_file_names << path;
  // The import replaces all the "other" names with the exported ones and marks the block modified.
  editor_->btnImportClick();
  EXPECT_TRUE(editor_->Modified);
  for (size_t n = 0; n < kTestFileCount; ++n)
    EXPECT_EQ(Name(int(n)), "File " + std::to_string(n + 1));

  // A count of 5 replaces records 0 to 4; a newer version warns and loads.
  ProfileFile file;
  ASSERT_TRUE(file.Load(ToPath(path)).ok);
  file.WriteInteger("HEADER", "TestFileCount", 5);
  // Version 201 is treated as newer: the import warns but still loads.
  file.WriteInteger("header", "version", 201);
  ASSERT_TRUE(file.Save(ToPath(path)).ok);
  Open(other);
  env_.dialogs().open_file_names << path;
  editor_->btnImportClick();
  EXPECT_EQ(env_.dialogs().messages,
            QStringList{U("这个文件是新版本软件生成的，正尝试打开，如果有问题请下载最新版软件。")});
  // With a count of 5, records 0 to 4 come from the file and record 5 keeps "other".
  EXPECT_EQ(Name(4), "File 5");
  EXPECT_EQ(Name(5), "other");

  // A file without HEADER, and an unknown version, change nothing.
  QFile plain(TempFile("plain.BTF742"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  // The file has a test-file section but no HEADER, so the message ends with an empty type.
  plain.write("[TestFile0]\r\nName=x\r\n");
  plain.close();
  env_.dialogs().messages.clear();
  Open(other);
  env_.dialogs().open_file_names << plain.fileName();
  editor_->btnImportClick();
  EXPECT_EQ(env_.dialogs().messages, QStringList{U("文件格式错误,这是")});
  EXPECT_FALSE(editor_->Modified);
  // An unreadable version is refused with its own message, and no record changes.
  file.WriteString("HEADER", "Version", "-1");
  ASSERT_TRUE(file.Save(ToPath(path)).ok);
  env_.dialogs().open_file_names << path;
  editor_->btnImportClick();
  EXPECT_EQ(env_.dialogs().messages.last(), U("文件版本未知。"));
  EXPECT_EQ(Name(0), "other");

  // A save that cannot be written names the file and leaves nothing behind.
  const QString bad = env_.station() + "/missing-folder/x.BTF742";
  env_.dialogs().save_file_names << bad;
  editor_->btnExportClick();
  EXPECT_TRUE(env_.dialogs().messages.last().contains(QStringLiteral("missing-folder/x.BTF742")));
  // The failed save leaves no partial file behind.
  EXPECT_FALSE(QFile::exists(bad));
}

TEST_F(EditorTest, DefaultsFillTheControlsForTheChosenKind) {
  Open(SampleBlock());
  editor_->btnEditClick();
  editor_->edit("edLimitCurrent")->setText(QStringLiteral("2.50"));
  // A cancelled chooser changes no control.
  env_.dialogs().exec_result = QDialog::Rejected;
  editor_->btnDefaultClick();
  EXPECT_EQ(editor_->edit("edMinOpenVoltage")->text(), QStringLiteral("4.50"));  // untouched

  // Runs inside the modal chooser: picks the fifth kind and accepts it.
  env_.dialogs().on_exec = [](QDialog& d) {
    auto& chooser = static_cast<TfmDefaultSetup&>(d);
    chooser.RadioButton5->setChecked(true);
    chooser.accept();
  };
  editor_->btnDefaultClick();
  EXPECT_EQ(env_.dialogs().dialogs.last(), QStringLiteral("TfmDefaultSetup"));
  // The chosen kind fills name and mode. edLimitCurrent keeps the typed 2.50 because these
  // defaults leave it alone.
  EXPECT_EQ(editor_->edName->text(), U("普通USB线"));
  EXPECT_TRUE(editor_->rbSingle->isChecked());
  EXPECT_EQ(editor_->edit("edLimitCurrent")->text(), QStringLiteral("2.50"));
  editor_->btnEditClick();
  ASSERT_FALSE(editor_->EditMode()) << env_.dialogs().messages.join("|").toStdString();
  const TestFile& f = editor_->Block.TestFiles[3];
  // Confirming stores type 5, interface 0 and 2.50 as 2500. Type 5, like type 7, is listed as 普通.
  EXPECT_EQ(f.ProductType, 5);
  EXPECT_EQ(f.Interface, 0);
  EXPECT_EQ(f.LimitCurrent, 2500);
  EXPECT_EQ(Row(3, 2), U("普通"));
  // The chooser keeps its choice.
  EXPECT_EQ(windows_->default_setup->Kind(), DefaultKind::kUsbCable);
}

// After "默认值", confirming stores the defaults themselves, also where a default's text is what
// the control showed before; after "打开" it stores the file's values. Controls the defaults leave
// alone keep what they showed.
TEST_F(EditorTest, DefaultsAndOpenedFilesAreWhatIsConfirmed) {
  TestFileBlock block = SampleBlock();
  TestFile& f = block.TestFiles[3];
  f.MinOpenVoltage = 4804;  // shows 4.80, the default's text
  f.OutputVoltage = 4996;   // shows 5.00
  f.SampleTime = 14;        // shows 0.01
  f.LimitCurrent = 2004;    // shows 2.00; not one of the defaults
  Open(block);
  editor_->btnEditClick();
  env_.dialogs().on_exec = [](QDialog& d) {
    auto& chooser = static_cast<TfmDefaultSetup&>(d);
    chooser.RadioButton1->setChecked(true);  // 苹果数据线
    chooser.accept();
  };
  editor_->btnDefaultClick();
  // Confirming right after the defaults stores the exact default numbers, not values reparsed from
  // equal-looking text: 4804 becomes 4800 even though both show 4.80.
  editor_->btnEditClick();
  ASSERT_FALSE(editor_->EditMode()) << env_.dialogs().messages.join("|").toStdString();
  EXPECT_EQ(editor_->Block.TestFiles[3].MinOpenVoltage, 4800);
  EXPECT_EQ(editor_->Block.TestFiles[3].OutputVoltage, 5000);
  EXPECT_EQ(editor_->Block.TestFiles[3].SampleTime, 10);
  EXPECT_EQ(editor_->Block.TestFiles[3].LimitCurrent, 2004);

  // A one-record file holding 4800, while record 3 still holds 4804. Both show "4.80", yet the
  // confirm must store the file's 4800.
  TestFile in_file = DefaultTestFile();
  in_file.MinOpenVoltage = 4800;
  ProfileFile file;
  WriteSingleTestFileHeader(file);
  WriteTestFile(file, kSingleTestFileSection, in_file);
  const QString path = TempFile("open.CHT742");
  ASSERT_TRUE(file.Save(ToPath(path)).ok);
  Open(block);
  editor_->btnEditClick();
  env_.dialogs().open_file_names << path;
  editor_->RzBitBtn3Click();
  editor_->btnEditClick();
  EXPECT_EQ(editor_->Block.TestFiles[3].MinOpenVoltage, 4800);
}

TEST_F(EditorTest, ConfirmStoresOnlyWhatTheChecksAccept) {
  TestFileBlock block = SampleBlock();
  block.TestFiles[3].MaxOpenVoltage = 12004;  // shows 12.00, which passes; 12004 does not
  Open(block);
  editor_->btnEditClick();
  // Confirm without typing: unlike the unchanged case above, the stored value fails the check, so
  // the shown 12.00 is stored as 12000 and Modified is set.
  editor_->btnEditClick();
  ASSERT_FALSE(editor_->EditMode()) << env_.dialogs().messages.join("|").toStdString();
  EXPECT_EQ(editor_->Block.TestFiles[3].MaxOpenVoltage, 12000);
  EXPECT_TRUE(editor_->Modified);

  // A DQ level beyond its 16-bit field is refused and changes nothing.
  editor_->Modified = false;
  editor_->btnEditClick();
  // The message quotes the typed text. The record keeps its 300, and Modified stays false because
  // nothing was stored.
  editor_->edit("edMaxDQLowLevel")->setText(QStringLiteral("40"));
  editor_->btnEditClick();
  EXPECT_EQ(env_.dialogs().messages, QStringList{U("\"40\"超出范围。")});
  EXPECT_TRUE(editor_->EditMode());
  EXPECT_EQ(editor_->Block.TestFiles[3].MaxDQLowLevel, 300);
  EXPECT_FALSE(editor_->Modified);
}

// The name and the remark hold as many GBK bytes as their fields: typing beyond is refused and a
// paste is cut after the last whole character that fits, so what is shown is what is stored.
TEST_F(EditorTest, NameAndRemarkTakeNoMoreThanTheirFieldsHold) {
  Open(SampleBlock());
  editor_->btnEditClick();
  editor_->show();
  // Typed one character at a time, as a keyboard (or an input method) delivers them.
  const auto type = [](QWidget* widget, const QString& text) {
    for (const QChar c : text) {
      for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        // Key code 0 with only text, so the limit is tested on the characters an input method
        // would deliver, not on key codes.
        QKeyEvent event(type, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &event);
      }
    }
  };
  const QString apple = U("苹");  // two bytes
  editor_->edName->clear();
  type(editor_->edName, apple.repeated(24) + QStringLiteral("a"));  // 49 bytes
  type(editor_->edName, apple);                                     // would be 51
  EXPECT_EQ(editor_->edName->text(), apple.repeated(24) + QStringLiteral("a"));
  // "b" brings the name to 50 bytes, the field's size, and "c" is refused.
  type(editor_->edName, QStringLiteral("bc"));
  EXPECT_EQ(editor_->edName->text(), apple.repeated(24) + QStringLiteral("ab"));
  // A paste in the middle keeps the text around it.
  editor_->edName->setText(QStringLiteral("[]"));
  editor_->edName->setCursorPosition(1);
  // The brackets take 2 of the 50 bytes, so 48 remain: 24 two-byte characters of the 30 pasted.
  // The cursor ends after them, at 1 + 24 = 25.
  editor_->edName->insert(apple.repeated(30));
  EXPECT_EQ(editor_->edName->text(),
            QStringLiteral("[") + apple.repeated(24) + QStringLiteral("]"));
  EXPECT_EQ(editor_->edName->cursorPosition(), 25);

  editor_->memoMemo->clear();
  // "x" plus CR LF is 3 bytes, and 48 characters bring it to 99 of the memo's 100. Of the later
  // "a\n", "a" fills byte 100 and the line break, 2 bytes as CR LF, is cut.
  editor_->memoMemo->insertPlainText(QStringLiteral("x\n") +
                                     apple.repeated(60));  // line break: CR LF
  EXPECT_EQ(editor_->memoMemo->toPlainText(), QStringLiteral("x\n") + apple.repeated(48));
  editor_->memoMemo->insertPlainText(QStringLiteral("a\n"));  // CR LF: 2 bytes, 1 too many
  EXPECT_EQ(editor_->memoMemo->toPlainText(), QStringLiteral("x\n") + apple.repeated(48) + "a");

  editor_->btnEditClick();
  ASSERT_FALSE(editor_->EditMode()) << env_.dialogs().messages.join("|").toStdString();
  // The stored bytes match the shown text, with the memo's line break stored as CR LF.
  EXPECT_EQ(FromGbk(Name(3)), QStringLiteral("[") + apple.repeated(24) + QStringLiteral("]"));
  EXPECT_EQ(GetText(editor_->Block.TestFiles[3].Memo).size(), 100u);
  EXPECT_EQ(FromGbk(GetText(editor_->Block.TestFiles[3].Memo)),
            QStringLiteral("x\r\n") + apple.repeated(48) + "a");
}

TEST_F(EditorTest, EscapeDoesNotCloseTheEditor) {
  Open(SampleBlock());
  editor_->show();
  editor_->btnEditClick();
  QLineEdit* voltage = editor_->edit("edChargeVoltage");
  voltage->setFocus();
  voltage->setText(QStringLiteral("6.50"));
  // Escape, both in the field and on the dialog, neither closes the editor, nor ends edit mode,
  // nor reverts the typed text.
  QTest::keyClick(voltage, Qt::Key_Escape);
  QTest::keyClick(editor_, Qt::Key_Escape);
  EXPECT_TRUE(editor_->isVisible());
  EXPECT_TRUE(editor_->EditMode());
  EXPECT_EQ(voltage->text(), QStringLiteral("6.50"));
  EXPECT_TRUE(env_.dialogs().messages.isEmpty());
  editor_->hide();
}

class EditorWithInstrument : public EditorTest {
 protected:
  // A failed ASSERT here ends the test before its body runs, so the body never meets a
  // disconnected link.
  void SetUp() override {
    ASSERT_TRUE(WaitUntil([&] { return main_->link().connected(); }));
  }
};

TEST_F(EditorWithInstrument, ReadEditDownloadAndReadAgain) {
  SimInstrument& instrument = *main_->sim_instrument();
  // spSkinButton1Click reads the settings and runs the editor modally. Everything the operator
  // does happens in this callback while the dialog is executing.
  env_.dialogs().on_exec = [&](QDialog& d) {
    ASSERT_EQ(&d, editor_);
    // The editor opens on the instrument's current record, 0 here.
    EXPECT_EQ(editor_->SelectedRow(), 0);
    editor_->ListView3->setCurrentItem(editor_->ListView3->topLevelItem(3));
    editor_->btnEditClick();
    editor_->edit("edChargeVoltage")->setText(QStringLiteral("6.00"));
    editor_->edit("edSampleTime")->setText(QStringLiteral("0.01"));
    // Parsed as in the checks below: 6.00 becomes 6000, 0.01 becomes 10, and 4.6 becomes 46 in
    // tenths.
    editor_->edit("edMinIDRes")->setText(QStringLiteral("4.6"));
    editor_->btnEditClick();
    // OK downloads the block; afterwards the instrument must hold exactly the editor's block.
    editor_->btnOkClick();
  };
  main_->spSkinButton1Click();
  ASSERT_TRUE(env_.dialogs().messages.isEmpty()) << env_.dialogs().messages.join("|").toStdString();
  const TestFileBlock stored = instrument.Settings();
  EXPECT_EQ(stored.CurrentIndex, 3);
  EXPECT_EQ(stored.TestFiles[3].OutputVoltage, 6000);
  EXPECT_EQ(stored.TestFiles[3].SampleTime, 10);
  EXPECT_EQ(stored.TestFiles[3].MinIDRes, 46);
  EXPECT_EQ(stored, editor_->Block);

  // Reading again shows exactly what was downloaded; leaving with "放弃" sends nothing.
  instrument.ClearReceivedCommands();
  env_.dialogs().on_exec = [&](QDialog&) {
    EXPECT_EQ(editor_->SelectedRow(), 3);
    EXPECT_EQ(editor_->edit("edChargeVoltage")->text(), QStringLiteral("6.00"));
    EXPECT_EQ(editor_->edit("edSampleTime")->text(), QStringLiteral("0.01"));
    EXPECT_EQ(editor_->edit("edMinIDRes")->text(), QStringLiteral("4.6"));
    // The move marks the block modified, but 放弃 still sends nothing: the only command received is
    // the read.
    editor_->btnMoveUpClick();
    editor_->btnCancelClick();
  };
  main_->spSkinButton1Click();
  const auto commands = instrument.ReceivedCommands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].command, cmdReadSettings);
  EXPECT_EQ(instrument.Settings(), stored);
}

TEST_F(EditorWithInstrument, FailedReadAndFailedDownloadAreReported) {
  SimInstrument& instrument = *main_->sim_instrument();
  // The instrument drops off during the next frame, so reading the settings fails and no editor is
  // shown.
  instrument.UnplugDuringNextFrame(10);
  main_->spSkinButton1Click();
  EXPECT_EQ(env_.dialogs().messages, QStringList{U("读取仪器设置失败!")});
  EXPECT_TRUE(env_.dialogs().dialogs.isEmpty());
  ASSERT_TRUE(WaitUntil([&] { return !main_->link().connected(); }));
  // Once the link reports disconnected, the button refuses at once.
  main_->spSkinButton1Click();
  EXPECT_EQ(env_.dialogs().messages.last(), U("仪器未连接!"));

  main_->SimPlugIn();
  ASSERT_TRUE(WaitUntil([&] { return main_->link().connected(); }));
  env_.dialogs().messages.clear();
  env_.dialogs().on_exec = [&](QDialog&) {
    // The link goes down with the editor open, so OK reports the lost connection instead of
    // downloading.
    main_->SimPullOut();  // the instrument goes away while the editor is open
    editor_->btnOkClick();
  };
  main_->spSkinButton1Click();
  EXPECT_EQ(env_.dialogs().messages, QStringList{U("仪器未连接!")});
}

}  // namespace
}  // namespace kq
