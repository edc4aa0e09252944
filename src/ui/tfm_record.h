// Window "测试记录": every accepted result as one row, the statistics, the record file (.TRF732),
// the recently used files and the spreadsheet export. A top-level window of its own so it can stay
// open beside the main window.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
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
  // After a run that ended without saving its records: offers to bring them back, together with
  // whatever was recorded before the answer. An unusable copy was set aside: says where.
  void OfferRecovery();
  // The program really ends: records the operator chose not to save are given up, and so is
  // their crash copy.
  void ProgramEnds();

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
  // Takes over the copy an earlier run left, before any record of this run can reach it.
  void PrepareRecovery();
  void DiscardRecovery();
  void UpdateRecovery(const RecordStore& store, size_t changed_offset, const QString& file_name);
  void ReportRecovery(const std::string& error);
  bool IsRecoveryCopy(const QString& path) const;
  // The grid shows `store_` anew (new file, load, recovery).
  void StoreReplaced();
  void FitNumberColumn();
  void ShowLoadNotes(const RecordStore::LoadResult& result);
  void SetCaption();
  void RebuildRecentMenu();
  void ShowMessage(const QString& text);

  QString station_folder_;
  RecordStore store_;
  RecentFiles recent_;
  RecoveryCopy recovery_;
  // An earlier run's copy while the operator has not yet answered whether to bring it back: its
  // records with every record of this run appended, which is what the copy on disk holds too,
  // so a crash before the answer loses neither.
  struct PendingRecovery {
    RecordStore records;
    std::string file_name;
    RecordStore::LoadResult load;
    // A record tested during the question did not fit behind the earlier ones (the file is full).
    bool incomplete = false;
  };
  std::optional<PendingRecovery> pending_recovery_;
  // Where an unusable copy was moved at start-up (or why it could not be), for the operator.
  QString set_aside_message_;
  // False when an unusable copy could not be moved: it is left alone, not overwritten.
  bool recovery_enabled_ = true;
  bool full_reported_ = false;  // the operator knows the file cannot take more records
  QString recovery_message_;    // what a failed copy put in the main window's message panel
  int number_digits_ = 0;       // digits the record number column is sized for
  RecordModel* model_ = nullptr;
  TfmMain* main_ = nullptr;
};

}  // namespace kq
