// Window "测试记录": every accepted result as one row, the statistics, the record file (.TRF732),
// the recently used files and the spreadsheet export. A top-level window of its own so it can stay
// open beside the main window.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "core/record_file.h"

class QCheckBox;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QTableView;

namespace kq {

class RecordModel;
class TfmMain;

class TfmRecord : public QWidget {
  Q_OBJECT
 public:
  // `station_folder` holds "Reopen.txt" and the copy of unsaved records.
  explicit TfmRecord(const QString& station_folder, QWidget* parent = nullptr);
  ~TfmRecord() override;

  void SetMainWindow(TfmMain* main) { main_ = main; }

  // Handlers and operations, named as the operator's documentation names them.
  void AddTestRecord(const TestResult& result);
  void UpdateRecordStatistics();
  bool CanCloseRecords();
  void dgRecordSelectCell(int row);  // grid row: 1 is the first record
  void NewRecordFile();
  void LoadRecordFile(const QString& path);
  bool SaveRecordFile();
  bool SaveRecordFileAs();
  void AddRecentFile(const QString& path);
  void Excel2Click();
  // "新建(&N)", "打开(&O)" and a recent entry: the save question first.
  void NewClick();
  void OpenClick();
  void RecentClick(const QString& path);
  // After a run that ended without saving its records: offers to bring them back.
  void OfferRecovery();

  const RecordStore& store() const { return store_; }
  bool RecordsModified = false;
  QString RecordFileName;
  const RecentFiles& recent_files() const { return recent_; }
  QString RecoveryPath() const;

  QMenuBar* menu_bar = nullptr;
  QMenu* recent_menu = nullptr;
  QTableView* dgRecord = nullptr;
  QCheckBox* cbEnableRecord = nullptr;
  QCheckBox* cbRecordType = nullptr;
  QLabel* lbTotal = nullptr;
  QLabel* lbGood = nullptr;
  QLabel* lbBad = nullptr;
  QLabel* lbPass = nullptr;
  QLabel* Label5 = nullptr;
  QProgressBar* progress_bar = nullptr;

 private:
  // The save question; false when the action must stop.
  bool AskToSave();
  void DiscardRecovery();
  void UpdateRecovery(size_t changed_offset);
  void SetCaption();
  void RebuildRecentMenu();
  void ShowMessage(const QString& text);

  QString station_folder_;
  RecordStore store_;
  RecentFiles recent_;
  RecoveryCopy recovery_;
  RecordModel* model_ = nullptr;
  TfmMain* main_ = nullptr;
};

}  // namespace kq
