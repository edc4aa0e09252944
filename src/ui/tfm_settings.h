// The test file editor "测试文件": the 30 test files read from the instrument, one of them shown in
// the field panel, edited, reordered, saved to and loaded from files, and downloaded as a whole.
#pragma once

#include <QDialog>
#include <map>
#include <string>

#include "core/profile.h"
#include "core/test_file.h"
#include "core/test_file_form.h"

class QCheckBox;
class QKeyEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTreeWidget;

namespace kq {

class TfmDefaultSetup;

class TfmSettings : public QDialog {
  Q_OBJECT
 public:
  explicit TfmSettings(QWidget* parent = nullptr);

  void SetDefaultSetup(TfmDefaultSetup* chooser) { default_setup_ = chooser; }

  // The block as the instrument holds it. The main window copies reply 8 here and sends it back.
  TestFileBlock Block;
  TestFile EditRecord{};
  bool Modified = false;

  void ShowTestFileList();
  void SetEditMode(bool on);
  bool EditMode() const;
  void ShowTestFile(const TestFile& record);
  void ReadControls();
  bool CheckInput();
  int SelectedRow() const;

  // Handlers, named after their controls.
  void ListView3Click();
  void ListView3DblClick() { ListView3Click(); }
  void btnEditClick();
  void CancelEditClick();
  void btnMoveUpClick();
  void btnMoveDownClick();
  void btnInsertClick();
  void btnDeleteClick();
  void btnOkClick();
  void btnCancelClick();
  void RzBitBtn3Click();
  void btnSaveClick();
  void btnExportClick();
  void btnImportClick();
  void btnDefaultClick();
  // Any other way of closing (the caption's close button; Escape does not close the editor).
  void FormCloseQuery();

  // The controls showing the fields, by name.
  QLineEdit* edit(const std::string& name) const { return edits_.at(name); }
  QComboBox* list(const std::string& name) const { return lists_.at(name); }
  QCheckBox* check(const std::string& name) const { return checks_.at(name); }

  QTreeWidget* ListView3 = nullptr;
  QPushButton* btnMoveUp = nullptr;
  QPushButton* btnMoveDown = nullptr;
  QPushButton* btnInsert = nullptr;
  QPushButton* btnDelete = nullptr;
  QPushButton* btnExport = nullptr;
  QPushButton* btnImport = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnEdit = nullptr;
  QPushButton* CancelEdit = nullptr;
  QPushButton* btnOpen = nullptr;
  QPushButton* btnSave = nullptr;
  QPushButton* btnDefault = nullptr;
  QScrollArea* RzPanel1 = nullptr;
  QWidget* Panel1 = nullptr;
  QLineEdit* edName = nullptr;
  QPlainTextEdit* memoMemo = nullptr;
  QRadioButton* rbSingle = nullptr;
  QRadioButton* rbDouble = nullptr;

 protected:
  void reject() override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* BuildFieldPanel();
  QLineEdit* NewEdit(const char* name, QWidget* parent);
  QComboBox* NewList(const char* name, QWidget* parent);
  QCheckBox* NewCheck(const char* name, QWidget* parent);
  TestFileForm FormFromControls() const;
  // What "确定" stores for `form`: read into the selected record, unedited controls taken back.
  TestFile RecordFromControls(const TestFileForm& form) const;
  void SetControls(const TestFileForm& form);
  void WriteListRow(int row);
  void SelectRow(int row);
  void ChangeList(int new_index);
  void ShowMessage(const QString& text);
  // Profile files with their messages: false (after the message) when they cannot be used.
  bool LoadProfile(const QString& name, ProfileFile& file);
  bool LoadTestFileProfile(const QString& name, const char* type, ProfileFile& file);
  void SaveProfile(const QString& name, const ProfileFile& file);

  TfmDefaultSetup* default_setup_ = nullptr;
  std::map<std::string, QLineEdit*> edits_;
  std::map<std::string, QComboBox*> lists_;
  std::map<std::string, QCheckBox*> checks_;
  // What the name and remark showed, as text and as the bytes it came from: unedited texts go
  // back byte for byte, even bytes that do not decode cleanly.
  QString shown_name_;
  std::string shown_name_bytes_;
  QString shown_memo_;
  std::string shown_memo_bytes_;
  // The record last shown and the controls as they stood right after: what the operator did not
  // touch is taken back from it unchanged.
  TestFile shown_record_{};
  TestFileForm shown_form_;
  bool edit_mode_ = false;
  bool selecting_ = false;  // the window itself is changing the selection
};

}  // namespace kq
