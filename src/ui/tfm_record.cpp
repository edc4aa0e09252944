#include "ui/tfm_record.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "core/build_date.h"
#include "core/file_io.h"
#include "core/result_text.h"
#include "export/record_export.h"
#include "ui/clock.h"
#include "ui/dialogs.h"
#include "ui/gbk.h"
#include "ui/paths.h"
#include "ui/tfm_main.h"

namespace kq {
namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

namespace texts {
constexpr char kCaption[] = "测试记录";
constexpr char kCaptionWithFile[] = "测试记录 - ";
constexpr char kSaveQuestion[] = "测试记录文件已改变,是否保存？";
constexpr char kFilter[] = "KQ-732测试记录文件(*.TRF732)|*.TRF732|All Files(*.*)|*.*";
constexpr char kSuffix[] = "TRF732";
constexpr char kDefaultName[] = "Demo.TRF732";
constexpr char kMissing[] = "文件不存在";
constexpr char kFull[] = "测试记录文件已满，请保存后新建文件。";
constexpr char kNoRecords[] = "没有数据记录!";
constexpr char kExcelFilter[] = "Excel Files(*.xlsx)|*.xlsx|All Files(*.*)|*.*";
constexpr char kExcelDefault[] = "Demo.xlsx";
constexpr char kReplaceFile[] = "%1 已存在。\n要替换它吗？";
constexpr char kRecover[] = "上次运行时有未保存的测试记录，是否恢复？";
constexpr char kRecoverySetAside[] = "上次运行时未保存的测试记录无法读取，已移至：\n%1";
constexpr char kRecoveryTooLarge[] =
    "上次运行时未保存的测试记录与本次的记录合起来超出了测试记录文件的大小，上次的记录已保存为：\n%"
    "1";
constexpr char kIsRecoveryCopy[] =
    "这是本程序保存未保存测试记录的备份文件，不能在这里打开或保存，请选择别的文件：\n%1";
constexpr char kRecoveryCopyFailed[] = "未保存测试记录的备份写入失败：";
constexpr char kRecoveryStuck[] =
    "上次运行时未保存的测试记录无法读取，已原样保留，本次运行不再备份未保存的记录：\n%1";
}  // namespace texts

constexpr int kColumnWidths[kRecordColumnCount] = {
    40, 52, 102, 103, 55, 55, 101, 100, 63, 64, 85, 50, 43, 51, 51, 101, 109, 110, 59, 40, 40, 40};

const QColor kGreyText(128, 128, 128);
const QColor kExemptBack(224, 224, 224);
const QColor kSelectedBack(224, 255, 224);
const QColor kSelectedExemptBack(224, 240, 224);

double OleDateOf(const QDateTime& when) {
  LocalDateTime t;
  t.year = when.date().year();
  t.month = when.date().month();
  t.day = when.date().day();
  t.hour = when.time().hour();
  t.minute = when.time().minute();
  t.second = when.time().second();
  t.millisecond = when.time().msec();
  return ToOleDate(t);
}

// The record's time as the system shows dates and times.
QString TimeText(double ole) {
  const LocalDateTime t = FromOleDate(ole);
  const QDateTime when(QDate(t.year, t.month, t.day),
                       QTime(t.hour, t.minute, t.second, t.millisecond));
  const QLocale locale = QLocale::system();
  return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         when.time().toString(QStringLiteral("H:mm:ss"));
}

bool IsCaseInsensitiveFileSystem() {
#if defined(_WIN32) || defined(__APPLE__)
  return true;
#else
  return false;
#endif
}

}  // namespace

// The rows of the grid, painted by the delegate straight from the store.
class RecordModel : public QAbstractTableModel {
 public:
  explicit RecordModel(const RecordStore* store, QObject* parent)
      : QAbstractTableModel(parent), store_(store) {}

  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : int(store_->count());
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : kRecordColumnCount;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const size_t i = size_t(index.row());
    if (index.column() == 0) return index.row() + 1;
    if (index.column() == kRecordColumnCount - 1) return TimeText(store_->Record(i).Time);
    const TestRecord r = store_->Record(i);
    const RecordCellText cell = RecordCell(store_->RecordTestFile(i), r.DSide, r.USide,
                                           index.column(), RecordView::kGrid, &GbkToUtf8);
    return QString::fromStdString(cell.lower.empty() ? cell.upper : cell.upper + "\n" + cell.lower);
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
      return U(RecordColumnHeader(section));
    return {};
  }
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  void Appended() {
    const int last = int(store_->count()) - 1;
    beginInsertRows({}, last, last);
    endInsertRows();
  }
  void Replaced() {
    const int last = int(store_->count()) - 1;
    emit dataChanged(index(last, 0), index(last, kRecordColumnCount - 1));
  }

 private:
  const RecordStore* store_;
};

// dgRecordDrawCell: the upper (D side) and lower (U side) texts of a record in their colours.
class RecordDelegate : public QStyledItemDelegate {
 public:
  RecordDelegate(const RecordStore* store, QTableView* view)
      : QStyledItemDelegate(view), store_(store), view_(view) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const size_t i = size_t(index.row());
    if (i >= store_->count()) return;
    const QRect rect = option.rect;
    const bool selected = index.row() == TopSelectedRow();
    painter->save();
    painter->setClipRect(rect);
    if (index.column() == 0) {
      painter->fillRect(rect, selected ? option.palette.highlight() : option.palette.base());
      painter->setPen(store_->RecordPassed(i) == 0 ? QColor(255, 0, 0)
                                                   : option.palette.text().color());
      painter->drawText(rect.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                        QString::number(index.row() + 1));
      painter->restore();
      return;
    }
    const TestRecord& r = RecordAt(i);
    RecordCellText cell;
    if (index.column() == kRecordColumnCount - 1) {
      cell.upper = TimeText(r.Time).toStdString();
    } else {
      cell = RecordCell(TestFileAt(i, r), r.DSide, r.USide, index.column(), RecordView::kGrid,
                        &GbkToUtf8);
    }
    if (cell.lower.empty()) {
      DrawLine(painter, rect, cell.upper, cell.upper_status, selected);
    } else {
      const int middle = (rect.top() + rect.bottom()) / 2;
      DrawLine(painter, QRect(rect.left(), rect.top(), rect.width(), middle - rect.top()),
               cell.upper, cell.upper_status, selected);
      DrawLine(painter, QRect(rect.left(), middle, rect.width(), rect.bottom() - middle + 1),
               cell.lower, cell.lower_status, selected);
    }
    painter->restore();
  }

  // Forget the decoded record: the store changed.
  void Invalidate() { cached_row_ = size_t(-1); }
  // The selection (or the rows it refers to) changed: the top selected row is worked out anew.
  void SelectionChanged() { top_selected_known_ = false; }

 private:
  static void DrawLine(QPainter* painter, const QRect& rect, const std::string& text, int status,
                       bool selected) {
    const bool exempt = status == 1;
    painter->fillRect(rect, exempt ? (selected ? kSelectedExemptBack : kExemptBack)
                                   : (selected ? kSelectedBack : QColor(Qt::white)));
    QColor ink = exempt ? kGreyText : QColor(Qt::black);
    if (status == 2) ink = QColor(0, 0, 255);
    if (status >= 3) ink = QColor(255, 0, 0);
    painter->setPen(ink);
    painter->drawText(rect.adjusted(3, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      QString::fromStdString(text));
  }
  // The top row of the selection paints in the selected colours. Worked out once per change of
  // the selection, from its ranges: listing the selected rows for every painted cell made a
  // repaint with all of 100 000 rows selected take seconds.
  int TopSelectedRow() const {
    if (!top_selected_known_) {
      top_selected_ = -1;
      for (const QItemSelectionRange& range : view_->selectionModel()->selection()) {
        if (range.isValid() && (top_selected_ < 0 || range.top() < top_selected_)) {
          top_selected_ = range.top();
        }
      }
      top_selected_known_ = true;
    }
    return top_selected_;
  }
  const TestRecord& RecordAt(size_t i) const {
    if (cached_row_ != i) {
      cached_record_ = store_->Record(i);
      cached_file_ = store_->RecordTestFile(i);
      cached_row_ = i;
    }
    return cached_record_;
  }
  const TestFile& TestFileAt(size_t i, const TestRecord&) const {
    RecordAt(i);
    return cached_file_;
  }

  const RecordStore* store_;
  QTableView* view_;
  mutable size_t cached_row_ = size_t(-1);
  mutable bool top_selected_known_ = false;
  mutable int top_selected_ = -1;
  mutable TestRecord cached_record_;
  mutable TestFile cached_file_;
};

TfmRecord::TfmRecord(const QString& station_folder, QWidget* parent)
    : QWidget(parent, Qt::Window),
      station_folder_(station_folder),
      recovery_(ToPath(station_folder + QStringLiteral("/UnsavedRecords.TRF732"))) {
  setObjectName(QStringLiteral("TfmRecord"));
  resize(1284, 517 + 24);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  menu_bar = new QMenuBar(this);
  menu_bar->setObjectName(QStringLiteral("MainMenu1"));
  QMenu* file = menu_bar->addMenu(U("文件(&F)"));
  file->setObjectName(QStringLiteral("menuFile"));
  auto action = [this](QMenu* menu, const char* name, const char* caption, auto slot) {
    QAction* a = menu->addAction(U(caption));
    a->setObjectName(QLatin1String(name));
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  action(file, "menuNew", "新建(&N)", [this] { NewClick(); });
  action(file, "menuOpen", "打开(&O)", [this] { OpenClick(); });
  file->addSeparator();
  action(file, "menuSave", "保存(&S)", [this] { SaveRecordFile(); });
  action(file, "menuSaveAs", "另存为...", [this] { SaveRecordFileAs(); });
  action(file, "Excel2", "导出为 Excel文件", [this] { Excel2Click(); });
  file->addSeparator();
  recent_menu = file->addMenu(U("最近使用过的文件"));
  recent_menu->setObjectName(QStringLiteral("menuRecent"));
  file->addSeparator();
  QAction* print = file->addAction(U("打印"));
  print->setObjectName(QStringLiteral("menuPrint"));
  print->setEnabled(false);  // records are printed from the spreadsheet
  QMenu* edit = menu_bar->addMenu(U("编辑(&E)"));
  QAction* remove = edit->addAction(U("删除(&D)"));
  remove->setObjectName(QStringLiteral("menuDelete"));
  remove->setEnabled(false);
  connect(file, &QMenu::aboutToShow, this, [this] { RebuildRecentMenu(); });
  layout->setMenuBar(menu_bar);

  model_ = new RecordModel(&store_, this);
  dgRecord = new QTableView(this);
  dgRecord->setObjectName(QStringLiteral("dgRecord"));
  dgRecord->setModel(model_);
  auto* delegate = new RecordDelegate(&store_, dgRecord);
  dgRecord->setItemDelegate(delegate);
  dgRecord->setSelectionBehavior(QAbstractItemView::SelectRows);
  dgRecord->setSelectionMode(QAbstractItemView::ContiguousSelection);
  dgRecord->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dgRecord->verticalHeader()->hide();
  dgRecord->verticalHeader()->setDefaultSectionSize(30);
  dgRecord->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  dgRecord->horizontalHeader()->setFixedHeight(20);
  dgRecord->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  dgRecord->horizontalHeader()->setHighlightSections(false);
  for (int c = 0; c < kRecordColumnCount; ++c) dgRecord->setColumnWidth(c, kColumnWidths[c]);
  layout->addWidget(dgRecord, 1);
  connect(dgRecord->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            dgRecord->viewport()->update();
            if (current.isValid()) dgRecordSelectCell(current.row() + 1);
          });
  connect(dgRecord->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this, delegate] {
            delegate->SelectionChanged();
            dgRecord->viewport()->update();
          });
  // A reset clears the selection without a signal; inserted rows may move it.
  connect(model_, &QAbstractItemModel::modelReset, this,
          [delegate] { delegate->SelectionChanged(); });
  connect(model_, &QAbstractItemModel::rowsInserted, this,
          [delegate] { delegate->SelectionChanged(); });

  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  auto* bottom = new QHBoxLayout(panel);
  cbEnableRecord = new QCheckBox(U("开启记录"), panel);
  cbEnableRecord->setObjectName(QStringLiteral("cbEnableRecord"));
  cbEnableRecord->setChecked(true);
  cbRecordType = new QCheckBox(U("只记录序列号不同和接线位置不同"), panel);
  cbRecordType->setObjectName(QStringLiteral("cbRecordType"));
  bottom->addWidget(cbEnableRecord);
  bottom->addWidget(cbRecordType);
  bottom->addSpacing(24);
  auto label = [panel, bottom](const char* name, const char* text) {
    auto* l = new QLabel(U(text), panel);
    l->setObjectName(QLatin1String(name));
    l->setMinimumWidth(130);
    bottom->addWidget(l);
    return l;
  };
  lbTotal = label("lbTotal", "总数量：");
  lbGood = label("lbGood", "良品数量：");
  lbBad = label("lbBad", "坏品数量：");
  lbPass = label("lbPass", "良品率：");
  Label5 = label("Label5", "测试速度：");
  bottom->addStretch(1);
  layout->addWidget(panel);

  recent_.Load(ToPath(station_folder_ + QStringLiteral("/Reopen.txt")));
  NewRecordFile();
  PrepareRecovery();
}

TfmRecord::~TfmRecord() { recent_.Save(ToPath(station_folder_ + QStringLiteral("/Reopen.txt"))); }

QString TfmRecord::RecoveryPath() const { return FromPath(recovery_.path()); }

void TfmRecord::ShowMessage(const QString& text) {
  QWidget* owner = main_ != nullptr ? static_cast<QWidget*>(main_) : this;
  Dialogs::Get().Information(owner, text);
}

void TfmRecord::SetCaption() {
  setWindowTitle(RecordFileName.isEmpty()
                     ? U(texts::kCaption)
                     : U(texts::kCaptionWithFile) + QFileInfo(RecordFileName).fileName());
}

void TfmRecord::UpdateRecordStatistics() {
  lbTotal->setText(U("总数量：") + QString::number(store_.count()));
  lbBad->setText(U("坏品数量：") + QString::number(store_.bad()));
  lbGood->setText(U("良品数量：") + QString::number(store_.good()));
  lbPass->setText(U("良品率：") + QString::fromStdString(store_.YieldText()));
  FitNumberColumn();
  dgRecord->viewport()->update();
}

// The record number column grows with the number of digits of the last record, so no number is
// cut; it never gets narrower than its usual width.
void TfmRecord::FitNumberColumn() {
  const int digits = int(QString::number(store_.count()).size());
  if (digits == number_digits_) return;
  number_digits_ = digits;
  const QFontMetrics metrics(dgRecord->viewport()->font());
  int widest = 0;
  for (char digit = '0'; digit <= '9'; ++digit) {
    widest = std::max(widest, metrics.horizontalAdvance(QString(digits, QLatin1Char(digit))));
  }
  // 3 pixels before the number (where it is drawn), a little air and the grid line after it.
  dgRecord->setColumnWidth(0, std::max(kColumnWidths[0], 3 + widest + 4));
}

void TfmRecord::AddTestRecord(const TestResult& result) {
  if (!cbEnableRecord->isChecked()) return;
  const double time = OleDateOf(Clock::Get().CurrentDateTime());
  const bool replace = cbRecordType->isChecked();
  const RecordStore::AddResult added = store_.Add(result, time, replace);
  if (added.full) {
    // Recording stops here; the operator must hear of it, but once is enough for this file.
    if (!full_reported_) {
      full_reported_ = true;
      ShowMessage(U(texts::kFull));
    }
    return;
  }
  if (!added.added) return;
  static_cast<RecordDelegate*>(dgRecord->itemDelegate())->Invalidate();
  if (added.replaced) {
    model_->Replaced();
  } else {
    model_->Appended();
  }
  RecordsModified = true;
  if (pending_recovery_) {
    // Until the operator answers, the copy keeps the earlier run's records and gains this one.
    PendingRecovery& pending = *pending_recovery_;
    const RecordStore::AddResult joined = pending.records.Add(result, time, replace);
    if (joined.added) {
      UpdateRecovery(pending.records, joined.changed_offset,
                     QString::fromStdString(pending.file_name));
    } else {
      pending.incomplete = true;
    }
  } else {
    UpdateRecovery(store_, added.changed_offset, RecordFileName);
  }
  UpdateRecordStatistics();
  dgRecord->scrollToBottom();
}

void TfmRecord::UpdateRecovery(const RecordStore& store, size_t changed_offset,
                               const QString& file_name) {
  if (!recovery_enabled_) return;
  const std::string error = recovery_.Update(store, changed_offset, file_name.toStdString());
  ReportRecovery(error);
}

// The records themselves are in memory, but without their copy a crash would take them: the
// operator sees it at once in the status bar (no box that stops the line), until a copy is
// written again.
void TfmRecord::ReportRecovery(const std::string& error) {
  if (main_ == nullptr) return;
  if (error.empty()) {
    if (!recovery_message_.isEmpty()) main_->ClearStatusMessage(recovery_message_);
    recovery_message_.clear();
    return;
  }
  recovery_message_ = U(texts::kRecoveryCopyFailed) + QString::fromStdString(error);
  main_->ShowStatusMessage(recovery_message_, QColor(255, 0, 0));
}

void TfmRecord::DiscardRecovery() {
  // While an earlier run's copy waits for the operator's answer it holds those records too.
  if (pending_recovery_ || !recovery_enabled_) return;
  recovery_.Remove();
}

void TfmRecord::dgRecordSelectCell(int row) {
  if (row < 1 || row > int(store_.count()) || main_ == nullptr) return;
  main_->ShowTestResult(store_.Rebuild(size_t(row - 1)));
}

// No only lets the action go on: the copy of the records stays until they are really replaced
// or the program really ends, since the next step (a file dialog, a refused file, another
// question at closing) may still keep them.
bool TfmRecord::AskToSave() {
  if (!RecordsModified) return true;
  switch (Dialogs::Get().Question(main_ != nullptr ? static_cast<QWidget*>(main_) : this,
                                  U(texts::kSaveQuestion),
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes:
      return SaveRecordFile();
    case QMessageBox::No:
      return true;
    default:
      return false;
  }
}

bool TfmRecord::CanCloseRecords() { return AskToSave(); }

void TfmRecord::ProgramEnds() { DiscardRecovery(); }

void TfmRecord::StoreReplaced() {
  static_cast<RecordDelegate*>(dgRecord->itemDelegate())->Invalidate();
  model_->Reset();
  full_reported_ = false;
  UpdateRecordStatistics();
}

void TfmRecord::NewRecordFile() {
  store_.New(BuildDateText(__DATE__));
  StoreReplaced();
  RecordsModified = false;
  RecordFileName.clear();
  SetCaption();
}

void TfmRecord::NewClick() {
  if (!AskToSave()) return;
  NewRecordFile();
  DiscardRecovery();  // the records it kept are saved or given up
}

void TfmRecord::OpenClick() {
  if (!AskToSave()) return;
  const QString path =
      Dialogs::Get().OpenFileName(this, U(texts::kFilter), QLatin1String(texts::kSuffix));
  if (!path.isEmpty()) LoadRecordFile(path);
}

void TfmRecord::RecentClick(const QString& path) {
  if (AskToSave()) LoadRecordFile(path);
}

void TfmRecord::ShowLoadNotes(const RecordStore::LoadResult& result) {
  if (result.other_version_date) {
    ShowMessage(U(OtherVersionText(GbkToUtf8(*result.other_version_date)).c_str()));
  }
  if (result.damaged_bytes > 0) {
    ShowMessage(QString::fromStdString(DamagedBytesText(result.damaged_bytes)));
  }
  if (result.skipped_chunks > 0) {
    ShowMessage(QString::fromStdString(SkippedChunksText(result.skipped_chunks)));
  }
}

// The copy of unsaved records (and its name file) belongs to the program: opened as a record
// file it would be removed as soon as its records count as saved, and saved over it would be
// replaced by the next record's copy.
bool TfmRecord::IsRecoveryCopy(const QString& path) const {
  const std::filesystem::path chosen = ToPath(path);
  for (const std::filesystem::path& own : {recovery_.path(), recovery_.name_path()}) {
    std::error_code ec;
    if (std::filesystem::exists(chosen, ec) && std::filesystem::exists(own, ec)) {
      if (std::filesystem::equivalent(chosen, own, ec) && !ec) return true;
      continue;
    }
    const std::filesystem::path a = std::filesystem::weakly_canonical(chosen, ec);
    if (ec) continue;
    const std::filesystem::path b = std::filesystem::weakly_canonical(own, ec);
    if (!ec && a == b) return true;
  }
  return false;
}

void TfmRecord::LoadRecordFile(const QString& path) {
  if (!QFileInfo::exists(path)) {
    if (!path.isEmpty()) ShowMessage(U(texts::kMissing));
    return;
  }
  if (IsRecoveryCopy(path)) {
    ShowMessage(U(texts::kIsRecoveryCopy).arg(QDir::toNativeSeparators(path)));
    return;
  }
  AddRecentFile(path);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(ToPath(path), uintmax_t(1) << 31);
  if (!bytes) {
    QApplication::restoreOverrideCursor();
    ShowMessage(U("无法读取文件 ") + QDir::toNativeSeparators(path));
    return;
  }
  RecordStore loaded;
  const RecordStore::LoadResult result = loaded.Load(std::move(*bytes));
  QApplication::restoreOverrideCursor();
  if (result.status != RecordStore::LoadStatus::kLoaded) {
    ShowMessage(U(LoadRefusalText(result.status)));  // the records in memory stay
    return;
  }
  ShowLoadNotes(result);
  store_ = std::move(loaded);
  StoreReplaced();
  RecordFileName = path;
  SetCaption();
  RecordsModified = false;
  DiscardRecovery();
}

bool TfmRecord::SaveRecordFile() {
  if (RecordFileName.isEmpty()) return SaveRecordFileAs();
  if (IsRecoveryCopy(RecordFileName)) {
    ShowMessage(U(texts::kIsRecoveryCopy).arg(QDir::toNativeSeparators(RecordFileName)));
    return false;
  }
  const std::string error = WriteFileReplacing(ToPath(RecordFileName), store_.image());
  if (!error.empty()) {
    ShowMessage(QString::fromStdString(error));
    return false;
  }
  RecordsModified = false;
  SetCaption();
  DiscardRecovery();
  return true;
}

bool TfmRecord::SaveRecordFileAs() {
  const QString suggested = RecordFileName.isEmpty() ? U(texts::kDefaultName) : RecordFileName;
  const QString path = Dialogs::Get().SaveFileName(this, U(texts::kFilter),
                                                   QLatin1String(texts::kSuffix), suggested);
  if (path.isEmpty()) return false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const QString previous = RecordFileName;
  RecordFileName = path;
  const bool saved = SaveRecordFile();
  QApplication::restoreOverrideCursor();
  if (!saved) {
    RecordFileName = previous;
    SetCaption();
    return false;
  }
  AddRecentFile(RecordFileName);
  return true;
}

void TfmRecord::AddRecentFile(const QString& path) {
  recent_.Add(path.toStdString(), IsCaseInsensitiveFileSystem());
  // Kept on disk at once as well as when the window goes, so a crash does not lose it.
  recent_.Save(ToPath(station_folder_ + QStringLiteral("/Reopen.txt")));
}

void TfmRecord::RebuildRecentMenu() {
  recent_menu->clear();
  recent_menu->setEnabled(!recent_.entries().empty());
  for (const std::string& entry : recent_.entries()) {
    const QString path = QString::fromStdString(entry);
    QAction* a = recent_menu->addAction(QDir::toNativeSeparators(path));
    connect(a, &QAction::triggered, this, [this, path] { RecentClick(path); });
  }
}

void TfmRecord::Excel2Click() {
  if (store_.count() == 0) {
    ShowMessage(U(texts::kNoRecords));
    return;
  }
  const QString chosen = Dialogs::Get().SaveFileName(
      this, U(texts::kExcelFilter), QStringLiteral("xlsx"), U(texts::kExcelDefault));
  if (chosen.isEmpty()) return;
  // The dialog asked about the name it returned; a different name is asked about here.
  const QString path = FromPath(WorkbookPath(ToPath(chosen)));
  if (path != chosen && QFileInfo::exists(path) &&
      Dialogs::Get().Question(this, U(texts::kReplaceFile).arg(QDir::toNativeSeparators(path)),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
    return;
  }
  progress_bar = new QProgressBar(this);
  progress_bar->setObjectName(QStringLiteral("ExcelProgress"));
  progress_bar->setGeometry(width() / 3, height() / 2, width() / 3, 20);
  progress_bar->setRange(0, int(store_.count()));
  progress_bar->show();
  progress_bar->repaint();
  // Only the bar is repainted while the export runs: no other event may touch the records.
  const std::string error = ExportRecordsXlsx(
      store_, ToPath(path), &GbkToUtf8, [](double ole) { return TimeText(ole).toStdString(); },
      [this](size_t done) {
        if (done % 256 == 0 || done == store_.count()) {
          progress_bar->setValue(int(done));
          progress_bar->repaint();
        }
      });
  delete progress_bar;
  progress_bar = nullptr;
  if (!error.empty()) ShowMessage(QString::fromStdString(error));
}

void TfmRecord::PrepareRecovery() {
  RecoveryCopy::Found found = recovery_.Read();
  if (found.status == RecoveryCopy::FoundStatus::kNone) return;
  if (found.status == RecoveryCopy::FoundStatus::kRead) {
    recovery_.Adopt(found);
    PendingRecovery pending;
    pending.file_name = std::move(found.file_name);
    pending.load = pending.records.Load(std::move(found.image));
    if (pending.load.status == RecordStore::LoadStatus::kLoaded) {
      pending_recovery_ = std::move(pending);
      return;
    }
  }
  // Unreadable, or not a record file at all: kept under another name for someone to look at.
  const RecoveryCopy::SetAsideResult moved = recovery_.SetAside();
  if (moved.error.empty()) {
    set_aside_message_ =
        U(texts::kRecoverySetAside).arg(QDir::toNativeSeparators(FromPath(moved.path)));
  } else {
    recovery_enabled_ = false;
    set_aside_message_ = U(texts::kRecoveryStuck).arg(QString::fromStdString(moved.error));
  }
}

void TfmRecord::OfferRecovery() {
  if (!set_aside_message_.isEmpty()) {
    ShowMessage(set_aside_message_);
    set_aside_message_.clear();
  }
  if (!pending_recovery_) return;
  const bool recover =
      Dialogs::Get().Question(main_ != nullptr ? static_cast<QWidget*>(main_) : this,
                              U(texts::kRecover),
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  // The session ended while the question was open: it was not answered, and the copy keeps
  // both runs' records for the next start.
  if (main_ != nullptr && main_->session_ending()) return;
  PendingRecovery pending = std::move(*pending_recovery_);
  pending_recovery_.reset();
  if (!recover) {
    // The earlier records are given up; the copy keeps only what this run recorded.
    if (!recovery_enabled_) return;
    if (RecordsModified) {
      ReportRecovery(recovery_.Replace(store_, RecordFileName.toStdString()));
    } else {
      recovery_.Remove();
    }
    return;
  }
  if (pending.incomplete) {
    // The earlier records and this run's do not fit in one file: the earlier ones stay a file of
    // their own beside the station's, and this run's stay in the window.
    const RecoveryCopy::SetAsideResult moved = recovery_.SetAside();
    if (!moved.error.empty()) {
      recovery_enabled_ = false;
      ShowMessage(U(texts::kRecoveryStuck).arg(QString::fromStdString(moved.error)));
      return;
    }
    ShowMessage(U(texts::kRecoveryTooLarge).arg(QDir::toNativeSeparators(FromPath(moved.path))));
    if (recovery_enabled_) ReportRecovery(recovery_.Replace(store_, RecordFileName.toStdString()));
    return;
  }
  // The copy on disk already holds exactly these records.
  ShowLoadNotes(pending.load);
  store_ = std::move(pending.records);
  StoreReplaced();
  // The records come back unsaved, under the name of the file they belong to.
  RecordFileName = QString::fromStdString(pending.file_name);
  RecordsModified = true;
  SetCaption();
  show();
}

}  // namespace kq
