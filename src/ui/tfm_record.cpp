#include "ui/tfm_record.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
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

#include "core/build_date.h"
#include "core/result_text.h"
#include "export/record_export.h"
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
constexpr char kSkipped[] = "文件中有%1个记录无法读取，已跳过。";
constexpr char kNoRecords[] = "没有数据记录!";
constexpr char kExcelFilter[] = "Excel Files(*.xlsx)|*.xlsx|All Files(*.*)|*.*";
constexpr char kExcelDefault[] = "Demo.xlsx";
constexpr char kRecover[] = "上次运行时有未保存的测试记录，是否恢复？";
}  // namespace texts

constexpr int kColumnWidths[kRecordColumnCount] = {
    40, 52, 102, 103, 55, 55, 101, 100, 63, 64, 85, 50, 43, 51, 51, 101, 109, 110, 59, 40, 40, 40};

const QColor kGreyText(128, 128, 128);
const QColor kExemptBack(224, 224, 224);
const QColor kSelectedBack(224, 255, 224);
const QColor kSelectedExemptBack(224, 240, 224);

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
  int TopSelectedRow() const {
    const QModelIndexList rows = view_->selectionModel()->selectedRows();
    int top = -1;
    for (const QModelIndex& index : rows) {
      if (top < 0 || index.row() < top) top = index.row();
    }
    return top;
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
  dgRecord->setItemDelegate(new RecordDelegate(&store_, dgRecord));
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
          [this] { dgRecord->viewport()->update(); });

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
}

TfmRecord::~TfmRecord() { recent_.Save(ToPath(station_folder_ + QStringLiteral("/Reopen.txt"))); }

QString TfmRecord::RecoveryPath() const {
  const std::u8string u8 = recovery_.path().u8string();
  return QString::fromUtf8(reinterpret_cast<const char*>(u8.data()), qsizetype(u8.size()));
}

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
  dgRecord->viewport()->update();
}

void TfmRecord::AddTestRecord(const TestResult& result) {
  if (!cbEnableRecord->isChecked()) return;
  const QDateTime now = QDateTime::currentDateTime();
  LocalDateTime t;
  t.year = now.date().year();
  t.month = now.date().month();
  t.day = now.date().day();
  t.hour = now.time().hour();
  t.minute = now.time().minute();
  t.second = now.time().second();
  t.millisecond = now.time().msec();
  const RecordStore::AddResult added = store_.Add(result, ToOleDate(t), cbRecordType->isChecked());
  if (!added.added) return;
  static_cast<RecordDelegate*>(dgRecord->itemDelegate())->Invalidate();
  if (added.replaced) {
    model_->Replaced();
  } else {
    model_->Appended();
  }
  RecordsModified = true;
  UpdateRecovery(added.changed_offset);
  UpdateRecordStatistics();
  dgRecord->scrollToBottom();
}

void TfmRecord::UpdateRecovery(size_t changed_offset) {
  const std::string error = recovery_.Update(store_, changed_offset, RecordFileName.toStdString());
  (void)error;  // the copy is a safety net; the records themselves are in memory
}

void TfmRecord::DiscardRecovery() { recovery_.Remove(); }

void TfmRecord::dgRecordSelectCell(int row) {
  if (row < 1 || row > int(store_.count()) || main_ == nullptr) return;
  main_->ShowTestResult(store_.Rebuild(size_t(row - 1)));
}

bool TfmRecord::AskToSave() {
  if (!RecordsModified) return true;
  switch (Dialogs::Get().Question(main_ != nullptr ? static_cast<QWidget*>(main_) : this,
                                  U(texts::kSaveQuestion),
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes:
      return SaveRecordFile();
    case QMessageBox::No:
      DiscardRecovery();  // the operator gives these records up
      return true;
    default:
      return false;
  }
}

bool TfmRecord::CanCloseRecords() { return AskToSave(); }

void TfmRecord::NewRecordFile() {
  store_.New(BuildDateText(__DATE__));
  static_cast<RecordDelegate*>(dgRecord->itemDelegate())->Invalidate();
  model_->Reset();
  RecordsModified = false;
  RecordFileName.clear();
  SetCaption();
  UpdateRecordStatistics();
}

void TfmRecord::NewClick() {
  if (AskToSave()) NewRecordFile();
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

void TfmRecord::LoadRecordFile(const QString& path) {
  if (!QFileInfo::exists(path)) {
    if (!path.isEmpty()) ShowMessage(U(texts::kMissing));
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
  if (result.other_version_date) {
    ShowMessage(U(OtherVersionText(GbkToUtf8(*result.other_version_date)).c_str()));
  }
  if (result.skipped_chunks > 0) {
    ShowMessage(U(texts::kSkipped).arg(result.skipped_chunks));
  }
  store_ = std::move(loaded);
  static_cast<RecordDelegate*>(dgRecord->itemDelegate())->Invalidate();
  model_->Reset();
  UpdateRecordStatistics();
  RecordFileName = path;
  SetCaption();
  RecordsModified = false;
  DiscardRecovery();
}

bool TfmRecord::SaveRecordFile() {
  if (RecordFileName.isEmpty()) return SaveRecordFileAs();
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
  QString path = Dialogs::Get().SaveFileName(this, U(texts::kExcelFilter), QStringLiteral("xlsx"),
                                             U(texts::kExcelDefault));
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) != 0) {
    path += QStringLiteral(".xlsx");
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

void TfmRecord::OfferRecovery() {
  std::optional<RecoveryCopy::Found> found = recovery_.Read();
  if (!found) return;
  if (Dialogs::Get().Question(main_ != nullptr ? static_cast<QWidget*>(main_) : this,
                              U(texts::kRecover),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
    DiscardRecovery();
    return;
  }
  RecordStore loaded;
  if (loaded.Load(std::move(found->image)).status != RecordStore::LoadStatus::kLoaded) {
    DiscardRecovery();
    return;
  }
  store_ = std::move(loaded);
  static_cast<RecordDelegate*>(dgRecord->itemDelegate())->Invalidate();
  model_->Reset();
  UpdateRecordStatistics();
  // The records come back unsaved, under the name of the file they belong to.
  RecordFileName = QString::fromStdString(found->file_name);
  RecordsModified = true;
  SetCaption();
  UpdateRecovery(0);
  show();
}

}  // namespace kq
