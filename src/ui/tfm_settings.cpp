/*
 * A dialog for editing the block of test files held in `Block`, one row per test file in the list
 * on the left and the selected row's fields in the scrolled panel. Every field control is
 * registered by name in `edits_`, `lists_` or `checks_`, so `FormFromControls` and `SetControls`
 * move values between the widgets and a `TestFileForm` by the same keys; `shown_*` keep what was
 * last put into the controls as the baseline for unchanged fields. "编辑" switches into edit mode;
 * its second press checks the input, builds `EditRecord` from the controls and writes it into the
 * selected row of `Block`. Moving, inserting, deleting and importing rewrite `Block` directly and
 * redraw the whole list. Single and batch files are read and written as `ProfileFile`s. Closing
 * asks whether to download only while `Modified` is set.
 */
#include "ui/tfm_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTextCursor>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "core/profile.h"
#include "core/test_file_format.h"
#include "ui/dialogs.h"
#include "ui/gbk.h"
#include "ui/paths.h"
#include "ui/tfm_default_setup.h"

namespace kq {
namespace {

// Turns the UTF-8 literals of this file, the Chinese captions included, into QStrings.
QString U(const char* text) { return QString::fromUtf8(text); }

namespace texts {
constexpr char kCaption[] = "测试文件";
constexpr char kDownloadQuestion[] = "测试文件内容已更改,是否下载到设备？";
constexpr char kSingleFilter[] = "KQ-742测试文件(*.CHT742)|*.CHT742|All Files(*.*)|*.*";
constexpr char kSingleSuffix[] = "CHT742";
constexpr char kBatchFilter[] = "KQ-742批量测试文件(*.BTF742)|*.BTF742|All Files(*.*)|*.*";
constexpr char kBatchSuffix[] = "BTF742";
constexpr char kEditView[] = "更改";
constexpr char kEditConfirm[] = "确定";
constexpr char kApple[] = "苹果";
constexpr char kOrdinary[] = "普通";
}  // namespace texts

// Qt's plain text uses "\n"; the remark is stored with CR LF.
QString MemoText(const std::string& bytes) {
  // The stored remark bytes are decoded with `FromGbk`; only CR LF pairs become "\n", so a lone CR
  // stays in the text.
  QString text = FromGbk(bytes);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}
std::string MemoBytes(const QString& text) {
  QString crlf = text;
  // Existing CR LF pairs are collapsed first, so that a "\r\n" already in the text does not become
  // "\r\r\n". For example "a\nb" is stored as "a\r\nb", four bytes, each break counting two.
  crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return ToGbk(crlf);
}

// The range of what was just typed or pasted (the part of `now` that is not in `before`) that
// does not fit: what the edit holds must stay within `max_bytes` bytes as its field stores them,
// so what the operator sees is what is stored. The insertion is cut after its last whole
// character that fits; the rest of the text is never touched. Empty when everything fits.
template <typename StoredSize>
std::pair<int, int> ExcessOfInsertion(const QString& before, const QString& now, size_t max_bytes,
                                      StoredSize stored_size) {
  // When the whole new text fits, nothing is cut, whatever changed.
  if (stored_size(now) <= max_bytes) return {0, 0};
  // `prefix` counts the leading characters `before` and `now` share, `suffix` the trailing ones;
  // `suffix` is bounded by `shorter - prefix` so the two never overlap. Example: before "abc", now
  // "abXYc" gives prefix 2, suffix 1, and the insertion "XY" occupies [2, 4).
  int prefix = 0;
  const int shorter = int(std::min(before.size(), now.size()));
  while (prefix < shorter && before[prefix] == now[prefix]) ++prefix;
  int suffix = 0;
  while (suffix < shorter - prefix &&
         before[before.size() - 1 - suffix] == now[now.size() - 1 - suffix]) {
    ++suffix;
  }
  // Never start or end inside a surrogate pair.
  if (prefix > 0 && now[prefix - 1].isHighSurrogate()) --prefix;
  if (suffix > 0 && now[now.size() - suffix].isLowSurrogate()) --suffix;
  const int inserted_end = int(now.size()) - suffix;
  // The text without the insertion; the loop measures it with a growing piece of the insertion
  // appended, not placed in its middle.
  const QString around = now.left(prefix) + now.right(suffix);
  int keep = prefix;
  // Advances one character at a time, two units for a surrogate pair, as long as the measured text
  // still fits.
  while (keep < inserted_end) {
    const int width =
        now[keep].isHighSurrogate() && keep + 1 < inserted_end && now[keep + 1].isLowSurrogate()
            ? 2
            : 1;
    if (stored_size(around + now.mid(prefix, keep + width - prefix)) > max_bytes) break;
    keep += width;
  }
  // The part of the insertion to remove. Example with GBK, max 4 bytes: before "ab", "中文字" typed
  // at the end; prefix 2, suffix 0; "中" fits (4 bytes) so keep becomes 3, "文" would make 6, so {3,
  // 5} is returned and "文字" is cut. If even the text around does not fit, keep stays at prefix and
  // the whole insertion goes.
  return {keep, inserted_end};
}

// Keeps the name edit within the bytes of its field.
void LimitStoredBytes(QLineEdit* edit, size_t max_bytes) {
  // Shared pointers because the lambda captures by value and must carry state from one change to
  // the next: `before` is the text after the last handled change.
  auto before = std::make_shared<QString>(edit->text());
  // Removing the excess changes the text again and re-enters this handler; `cutting` makes that
  // nested call return at once.
  auto cutting = std::make_shared<bool>(false);
  QObject::connect(edit, &QLineEdit::textChanged, edit, [=](const QString& now) {
    if (*cutting) return;
    const auto [from, to] = ExcessOfInsertion(
        *before, now, max_bytes, [](const QString& text) { return ToGbk(text).size(); });
    if (from < to) {
      *cutting = true;
      // Selecting the excess and deleting it leaves the cursor where the cut was.
      edit->setSelection(from, to - from);
      edit->del();
      *cutting = false;
    }
    *before = edit->text();
  });
}

// Keeps the remark within the bytes of its field, each line break stored as CR LF.
void LimitStoredBytes(QPlainTextEdit* edit, size_t max_bytes) {
  auto before = std::make_shared<QString>(edit->toPlainText());
  auto cutting = std::make_shared<bool>(false);
  QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [=] {
    if (*cutting) return;
    const QString now = edit->toPlainText();
    const auto [from, to] = ExcessOfInsertion(
        *before, now, max_bytes, [](const QString& text) { return MemoBytes(text).size(); });
    if (from < to) {
      *cutting = true;
      // The excess is removed through the document, and the edit's cursor is set to the cut point.
      QTextCursor cursor(edit->document());
      cursor.setPosition(from);
      cursor.setPosition(to, QTextCursor::KeepAnchor);
      cursor.removeSelectedText();
      edit->setTextCursor(cursor);
      *cutting = false;
    }
    *before = edit->toPlainText();
  });
}

// A sunken horizontal line separating two groups of the field panel.
QFrame* Rule(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

QLabel* Bold(const char* text, QWidget* parent) {
  auto* label = new QLabel(U(text), parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

}  // namespace

// Builds three columns: the list with its buttons on the left, the scrolled field panel in the
// middle and the file buttons on the right.
TfmSettings::TfmSettings(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TfmSettings"));
  setWindowTitle(U(texts::kCaption));
  resize(1111, 656);

  auto* layout = new QHBoxLayout(this);

  // Left column: list buttons, the list, the batch and closing buttons.
  auto* left = new QVBoxLayout;
  // Buttons are not auto-default, so none of them becomes the dialog's default and Enter in a
  // field does not press "下载到设备" or another button.
  auto button = [this](const char* name, const char* caption) {
    auto* b = new QPushButton(U(caption), this);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
  };
  auto* list_buttons = new QHBoxLayout;
  btnMoveUp = button("btnMoveUp", "上移");
  btnMoveDown = button("btnMoveDown", "下移");
  btnInsert = button("btnInsert", "插入");
  btnDelete = button("btnDelete", "删除");
  for (QPushButton* b : {btnMoveUp, btnMoveDown, btnInsert, btnDelete}) list_buttons->addWidget(b);
  left->addLayout(list_buttons);
  ListView3 = new QTreeWidget(this);
  ListView3->setObjectName(QStringLiteral("ListView3"));
  ListView3->setColumnCount(3);
  ListView3->setHeaderLabels({U("序号"), U("名称"), U("类型")});
  ListView3->setRootIsDecorated(false);
  ListView3->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView3->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView3->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView3->setAllColumnsShowFocus(true);
  ListView3->setColumnWidth(0, 45);
  ListView3->setColumnWidth(1, 200);
  ListView3->setFixedWidth(320);
  // Grid lines between the cells, as a report-style list shows them.
  ListView3->setStyleSheet(QStringLiteral(
      "QTreeWidget::item { border-right: 1px solid #d0d0d0; border-bottom: 1px solid #d0d0d0; }"
      "QTreeWidget::item:selected { background: palette(highlight);"
      " color: palette(highlighted-text); }"));
  ListView3->header()->setStretchLastSection(true);
  ListView3->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // All rows exist from the start and stay; `WriteListRow` only rewrites their texts.
  for (int n = 0; n < int(kTestFileCount); ++n) ListView3->addTopLevelItem(new QTreeWidgetItem);
  left->addWidget(ListView3, 1);
  auto* batch = new QHBoxLayout;
  btnExport = button("btnExport", "批量导出");
  btnImport = button("btnImport", "批量导入");
  batch->addWidget(btnExport);
  batch->addWidget(btnImport);
  left->addLayout(batch);
  auto* closing = new QHBoxLayout;
  btnOk = button("btnOk", "下载到设备");
  btnCancel = button("btnCancel", "放弃");
  closing->addWidget(btnOk);
  closing->addWidget(btnCancel);
  left->addLayout(closing);
  layout->addLayout(left);

  // Middle: the scrolled field panel.
  RzPanel1 = new QScrollArea(this);
  RzPanel1->setObjectName(QStringLiteral("RzPanel1"));
  RzPanel1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The panel keeps its own fixed size; the minimum width leaves room for it plus the vertical
  // scroll bar.
  RzPanel1->setWidgetResizable(false);
  Panel1 = BuildFieldPanel();
  RzPanel1->setWidget(Panel1);
  RzPanel1->setMinimumWidth(Panel1->width() + 24);
  layout->addWidget(RzPanel1, 1);

  // Right column.
  auto* right = new QVBoxLayout;
  btnEdit = button("btnEdit", "编辑");
  CancelEdit = button("CancelEdit", "取消更改");
  btnOpen = button("btnOpen", "打开");
  btnSave = button("btnSave", "另存为");
  btnDefault = button("btnDefault", "默认值");
  for (QPushButton* b : {btnEdit, CancelEdit, btnOpen, btnSave, btnDefault}) right->addWidget(b);
  right->addStretch(1);
  layout->addLayout(right);

  // Every change of the selection, by mouse or keyboard, shows the selected test file: the
  // fields must always belong to the selected row, which is the row "确定" writes to.
  connect(ListView3, &QTreeWidget::itemSelectionChanged, this, [this] {
    // `SelectRow` changes the selection itself and raises `selecting_` meanwhile, so its
    // intermediate states (nothing selected after `clearSelection`) do not reach `ListView3Click`.
    if (!selecting_) ListView3Click();
  });
  connect(ListView3, &QTreeWidget::itemDoubleClicked, this, [this] { ListView3DblClick(); });
  connect(btnMoveUp, &QPushButton::clicked, this, [this] { btnMoveUpClick(); });
  connect(btnMoveDown, &QPushButton::clicked, this, [this] { btnMoveDownClick(); });
  connect(btnInsert, &QPushButton::clicked, this, [this] { btnInsertClick(); });
  connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
  connect(btnExport, &QPushButton::clicked, this, [this] { btnExportClick(); });
  connect(btnImport, &QPushButton::clicked, this, [this] { btnImportClick(); });
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  connect(btnEdit, &QPushButton::clicked, this, [this] { btnEditClick(); });
  connect(CancelEdit, &QPushButton::clicked, this, [this] { CancelEditClick(); });
  // "打开" loads a single test file into the controls.
  connect(btnOpen, &QPushButton::clicked, this, [this] { RzBitBtn3Click(); });
  connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
  connect(btnDefault, &QPushButton::clicked, this, [this] { btnDefaultClick(); });
}

// The edit is found again under `name` in `edits_`, the same key the form's `texts` use.
QLineEdit* TfmSettings::NewEdit(const char* name, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->setFixedWidth(72);
  edits_[name] = e;
  return e;
}

// Items come from the `ListControls` entry whose `control` equals `name`; with no such entry the
// combo box stays empty.
QComboBox* TfmSettings::NewList(const char* name, QWidget* parent) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QLatin1String(name));
  for (const ListControl& l : ListControls()) {
    if (std::strcmp(l.control, name) != 0) continue;
    for (const char* caption : l.captions()) c->addItem(U(caption));
  }
  c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  lists_[name] = c;
  return c;
}

// Captions by control name; a name missing from the table gets an empty caption.
QCheckBox* TfmSettings::NewCheck(const char* name, QWidget* parent) {
  const char* caption = "";
  static const std::map<std::string, const char*> kCaptions = {
      {"cbOpenVoltage", "空载电压"},
      {"cbQuiescentCurrent", "静态电流"},
      {"cbLowLoadVoltage", "轻负载电压"},
      {"cbHighLoadVoltage", "重负载电压"},
      {"cbCheckOverVoltage", "过压保护"},
      {"cbOverCurrent", "最大电流(过流保护、负载曲线图)"},
      {"cbDp", "D+"},
      {"cbDm", "D-"},
      {"cbHostShield", "主端铁壳"},
      {"cbClientShield", "从端铁壳"},
      {"cbCheckSolution", "识别芯片方案"},
      {"cbStandbyVoltage", "待机电压"},
      {"cbCheckNcPin", "检测空脚"},
      {"cbCheckIDRes", "检测Type-C识别电阻Rd"},
      {"cbAdjustResult", "修正结果"},
  };
  if (auto it = kCaptions.find(name); it != kCaptions.end()) caption = it->second;
  auto* c = new QCheckBox(U(caption), parent);
  c->setObjectName(QLatin1String(name));
  checks_[name] = c;
  return c;
}

// Each group is a separate grid with its own row counter; groups are stacked vertically with a
// rule between them.
QWidget* TfmSettings::BuildFieldPanel() {
  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("Panel1"));
  auto* v = new QVBoxLayout(panel);
  v->setContentsMargins(10, 8, 10, 8);
  v->setSpacing(4);

  QGridLayout* grid = nullptr;
  int row = 0;
  // A rule is added before every group but the first, the only time `grid` is still null.
  auto group = [&]() {
    if (grid != nullptr) v->addWidget(Rule(panel));
    auto* w = new QWidget(panel);
    grid = new QGridLayout(w);
    grid->setContentsMargins(0, 2, 0, 2);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    // Column 0 holds the switches and headings; its minimum width keeps the columns of the
    // separate grids aligned, and the stretch in column 6 keeps the fields to the left.
    grid->setColumnMinimumWidth(0, 150);
    grid->setColumnStretch(6, 1);
    v->addWidget(w);
    row = 0;
    return w;
  };
  auto label = [&](QWidget* parent, const char* text) { return new QLabel(U(text), parent); };
  // A limit pair: "label  [min] - [max]".
  auto range = [&](QWidget* w, const char* text, const char* min, const char* max) {
    grid->addWidget(label(w, text), row, 1, Qt::AlignRight);
    grid->addWidget(NewEdit(min, w), row, 2);
    grid->addWidget(label(w, "-"), row, 3);
    grid->addWidget(NewEdit(max, w), row, 4);
    ++row;
  };
  auto single = [&](QWidget* w, const char* text, const char* name) {
    grid->addWidget(label(w, text), row, 1, Qt::AlignRight);
    grid->addWidget(NewEdit(name, w), row, 2);
    ++row;
  };
  auto choice = [&](QWidget* w, const char* text, const char* name) {
    grid->addWidget(label(w, text), row, 1, Qt::AlignRight);
    grid->addWidget(NewList(name, w), row, 2, 1, 4, Qt::AlignLeft);
    ++row;
  };
  // A switch does not advance `row`: it shares its row with the next label and field in columns 1
  // and up. Where a group needs the switch alone, `++row` follows it.
  auto switch_at = [&](QWidget* w, const char* name) {
    grid->addWidget(NewCheck(name, w), row, 0, Qt::AlignLeft);
  };

  // Name and product type.
  QWidget* w = group();
  grid->addWidget(label(w, "名称："), row, 0);
  edName = new QLineEdit(w);
  edName->setObjectName(QStringLiteral("edName"));
  // The name may take one byte less than its field's size, counted as GBK bytes.
  LimitStoredBytes(edName, kTestFileNameSize - 1);
  grid->addWidget(edName, row, 1, 1, 5);
  ++row;
  grid->addWidget(label(w, "产品类型:"), row, 0);
  grid->addWidget(NewList("cbProductType", w), row, 1, 1, 4, Qt::AlignLeft);

  w = group();
  grid->addWidget(Bold("测试接口", w), row, 0);
  // Both buttons share the parent `w`, which makes them exclusive to each other.
  rbSingle = new QRadioButton(U("单面测式"), w);
  rbSingle->setObjectName(QStringLiteral("rbSingle"));
  rbDouble = new QRadioButton(U("双面测试"), w);
  rbDouble->setObjectName(QStringLiteral("rbDouble"));
  grid->addWidget(rbSingle, row, 1);
  grid->addWidget(rbDouble, row, 2, 1, 2);

  w = group();
  single(w, "仪器输出电压(V)：", "edChargeVoltage");
  single(w, "限流(A)：", "edLimitCurrent");
  choice(w, "输出方式：", "cbOutputMode");

  w = group();
  switch_at(w, "cbOpenVoltage");
  range(w, "参考值(V)：", "edMinOpenVoltage", "edMaxOpenVoltage");

  w = group();
  switch_at(w, "cbQuiescentCurrent");
  range(w, "参考值(mA)：", "edMinQuiescentCurrent", "edMaxQuiescentCurrent");

  w = group();
  switch_at(w, "cbLowLoadVoltage");
  single(w, "负载电流(A)：", "edLowLoadCurrent");
  range(w, "参考值(V)：", "edMinLowLoadVoltage", "edMaxLowLoadVoltage");
  switch_at(w, "cbHighLoadVoltage");
  single(w, "负载电流(A)：", "edHighLoadCurrent");
  range(w, "参考值(V)：", "edMinHighLoadVoltage", "edMaxHighLoadVoltage");
  single(w, "采样时间(秒)：", "edSampleTime");
  choice(w, "采样方式：", "cbSampleMode");

  w = group();
  switch_at(w, "cbCheckOverVoltage");
  range(w, "参考值(V)：", "edMinOverVoltage", "edMaxOverVoltage");
  single(w, "扫描范围上限：", "edHighOverVoltage");

  w = group();
  switch_at(w, "cbOverCurrent");
  ++row;
  range(w, "参考值(A)：", "edMinOverCurrent", "edMaxOverCurrent");
  range(w, "扫描范围(A)：", "edMinScanCurrent", "edMaxScanCurrent");
  choice(w, "扫描步进：", "cbScanStep");
  choice(w, "取值方式：", "cbOverCurrentMode");
  single(w, "指定电压(V)：", "edOverCurrentVoltage");

  for (const char* side : {"Dp", "Dm"}) {
    w = group();
    const std::string s(side);
    switch_at(w, s == "Dp" ? "cbDp" : "cbDm");
    // Fills the side into a pattern, e.g. "edMin#Voltage" with "Dm" gives "edMinDmVoltage". The
    // static map keeps each built name alive after the call, so the returned pointer stays valid
    // for the program's life; a second dialog finds the names already present.
    const auto name = [&](const char* pattern) {
      static std::map<std::string, std::string> names;
      std::string n = pattern;
      n.replace(n.find('#'), 1, s);
      return names.emplace(n, n).first->second.c_str();
    };
    choice(w, "连接类型：", name("cb#Type"));
    range(w, "分压参考值(V)：", name("edMin#Voltage"), name("edMax#Voltage"));
    single(w, "漏电阻不小于(KΩ)：", name("edMin#LeakRes"));
    range(w, "直通电阻参考值(Ω)：", name("edMin#Res"), name("edMax#Res"));
  }

  w = group();
  switch_at(w, "cbCheckNcPin");
  grid->addWidget(label(w, "(检测苹果头里没有连线的D+、D-、DQ脚有没有悬空)"), row, 1, 1, 6);

  w = group();
  switch_at(w, "cbHostShield");
  grid->addWidget(NewList("cbHostShieldType", w), row, 1, 1, 4, Qt::AlignLeft);
  ++row;
  switch_at(w, "cbClientShield");
  grid->addWidget(NewList("cbClientShieldType", w), row, 1, 1, 4, Qt::AlignLeft);

  w = group();
  grid->addWidget(Bold("苹果认证芯片", w), row, 0);
  choice(w, "协议：", "cbChipVersion");
  choice(w, "芯片ID：", "cbChipID");
  choice(w, "MSN：", "cbMsn");
  choice(w, "ASN：", "cbAsn");
  switch_at(w, "cbCheckSolution");
  ++row;
  single(w, "DQ脚低电平最大值(V)：", "edMaxDQLowLevel");

  w = group();
  switch_at(w, "cbStandbyVoltage");
  range(w, "空载(V)：", "edMinStandbyVoltage", "edMaxStandbyVoltage");
  range(w, "带载(V)：", "edMinStandbyLoadVoltage", "edMaxStandbyLoadVoltage");

  w = group();
  switch_at(w, "cbCheckIDRes");
  ++row;
  range(w, "参考值(KΩ)：", "edMinIDRes", "edMaxIDRes");

  w = group();
  switch_at(w, "cbAdjustResult");
  grid->addWidget(label(w, "(排除仪器线路和延长线内阻，修正负载电压)"), row, 1, 1, 6);
  ++row;
  single(w, "下面内阻(mΩ)：", "edDSideRes");
  single(w, "上面内阻(mΩ)：", "edUSideRes");

  w = group();
  choice(w, "特殊选项：", "cbSpecialOption");
  grid->addWidget(label(w, "备注："), row, 1, Qt::AlignRight | Qt::AlignTop);
  memoMemo = new QPlainTextEdit(w);
  memoMemo->setObjectName(QStringLiteral("memoMemo"));
  memoMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memoMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memoMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memoMemo->setFixedHeight(70);
  LimitStoredBytes(memoMemo, kTestFileMemoSize - 1);
  grid->addWidget(memoMemo, row, 2, 1, 5);
  ++row;
  choice(w, "自动启动测试：", "cbAutoStart");
  choice(w, "启动时间：", "cbStartTime");

  v->addStretch(1);
  panel->setFixedWidth(631);
  panel->adjustSize();
  // The panel is at least 961 high, taller when its contents need it.
  panel->setFixedHeight(std::max(961, panel->sizeHint().height()));
  return panel;
}

TestFileForm TfmSettings::FormFromControls() const {
  TestFileForm form;
  // An unchanged name keeps the bytes it was read from instead of being re-encoded, so bytes that
  // do not survive decoding and encoding are kept as they were; the remark is handled the same
  // way.
  form.name = edName->text() == shown_name_ ? shown_name_bytes_ : ToGbk(edName->text());
  const QString memo = memoMemo->toPlainText();
  form.memo = memo == shown_memo_ ? shown_memo_bytes_ : MemoBytes(memo);
  // Anything but "单面测式" checked, including neither, counts as double-sided.
  form.double_sided = !rbSingle->isChecked();
  // Every registered control is written into the form, whether `SetControls` ever set it or not.
  for (const auto& [name, e] : edits_) form.texts[name] = e->text().toStdString();
  for (const auto& [name, c] : lists_) form.lists[name] = c->currentIndex();
  for (const auto& [name, c] : checks_) form.checks[name] = c->isChecked();
  return form;
}

void TfmSettings::SetControls(const TestFileForm& form) {
  shown_name_bytes_ = form.name;
  shown_name_ = FromGbk(form.name);
  edName->setText(shown_name_);
  // Compared later with `edName->text()`; taking the edit's own version keeps an unchanged name
  // from looking edited.
  shown_name_ = edName->text();  // as the edit holds it
  shown_memo_bytes_ = form.memo;
  memoMemo->setPlainText(MemoText(form.memo));
  shown_memo_ = memoMemo->toPlainText();
  (form.double_sided ? rbDouble : rbSingle)->setChecked(true);
  for (const auto& [name, text] : form.texts) {
    if (auto it = edits_.find(name); it != edits_.end())
      it->second->setText(QString::fromStdString(text));
  }
  for (const auto& [name, index] : form.lists) {
    auto it = lists_.find(name);
    if (it == lists_.end()) continue;
    // An index the combo box does not have clears its selection instead of keeping the previous
    // one.
    it->second->setCurrentIndex(index >= 0 && index < it->second->count() ? index : -1);
  }
  // Form entries without a control are skipped; controls without an entry keep their previous
  // state.
  for (const auto& [name, on] : form.checks) {
    if (auto it = checks_.find(name); it != checks_.end()) it->second->setChecked(on);
  }
}

// The baselines are taken after the controls are set, so `shown_form_` is what the controls really
// hold; `CheckInput` and `KeepUnedited` compare against it.
void TfmSettings::ShowTestFile(const TestFile& record) {
  SetControls(FormFromTestFile(record));
  shown_record_ = record;
  shown_form_ = FormFromControls();
}

TestFile TfmSettings::RecordFromControls(const TestFileForm& form) const {
  const int row = SelectedRow();
  // The selected row of `Block` is the record the form is applied to; with no row selected
  // `EditRecord` is used.
  TestFile record = TestFileFromForm(form, row >= 0 ? Block.TestFiles[size_t(row)] : EditRecord);
  KeepUnedited(record, form, shown_form_, shown_record_);
  return record;
}

void TfmSettings::ReadControls() { EditRecord = RecordFromControls(FormFromControls()); }

bool TfmSettings::CheckInput() {
  // Qualified to reach the free function, which this member of the same name hides.
  if (auto failure = kq::CheckInput(FormFromControls(), shown_form_)) {
    ShowMessage(QString::fromStdString(*failure));
    return false;
  }
  return true;
}

void TfmSettings::ShowMessage(const QString& text) { Dialogs::Get().Information(this, text); }

// -1 when nothing is selected; with single selection the first selected item is the only one.
int TfmSettings::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = ListView3->selectedItems();
  if (selected.isEmpty()) return -1;
  return ListView3->indexOfTopLevelItem(selected.first());
}

void TfmSettings::SelectRow(int row) {
  // The previous value is restored rather than false, so a call nested in another selection update
  // does not lower the guard early.
  const bool was_selecting = selecting_;
  selecting_ = true;
  ListView3->clearSelection();
  // An out-of-range row leaves the list with nothing selected.
  if (row < 0 || row >= int(kTestFileCount)) {
    selecting_ = was_selecting;
    return;
  }
  QTreeWidgetItem* item = ListView3->topLevelItem(row);
  ListView3->setCurrentItem(item);
  item->setSelected(true);
  ListView3->scrollToItem(item);
  selecting_ = was_selecting;
}

void TfmSettings::WriteListRow(int row) {
  const TestFile& f = Block.TestFiles[size_t(row)];
  QTreeWidgetItem* item = ListView3->topLevelItem(row);
  char number[16];
  // Numbers count from 1 with two digits: row 0 shows "01".
  std::snprintf(number, sizeof number, "%02d", row + 1);
  item->setText(0, QLatin1String(number));
  item->setText(1, FromGbk(GetText(f.Name)));
  item->setText(2, U(IsAppleProduct(f.ProductType) ? texts::kApple : texts::kOrdinary));
}

void TfmSettings::ShowTestFileList() {
  // An invalid current index falls back to the first row before it is used to index
  // `Block.TestFiles`.
  if (Block.CurrentIndex < 0 || Block.CurrentIndex >= int(kTestFileCount)) Block.CurrentIndex = 0;
  for (int n = 0; n < int(kTestFileCount); ++n) WriteListRow(n);
  SelectRow(Block.CurrentIndex);
  ShowTestFile(Block.TestFiles[size_t(Block.CurrentIndex)]);
  SetEditMode(false);
}

bool TfmSettings::EditMode() const { return edit_mode_; }

// While editing, the list is disabled so the selection cannot move away from the row the
// confirmation writes to; the list and closing buttons hide and the file buttons show.
void TfmSettings::SetEditMode(bool on) {
  edit_mode_ = on;
  btnEdit->setText(U(on ? texts::kEditConfirm : texts::kEditView));
  Panel1->setEnabled(on);
  ListView3->setEnabled(!on);
  for (QPushButton* b : {CancelEdit, btnOpen, btnSave, btnDefault}) b->setVisible(on);
  for (QPushButton* b : {btnOk, btnCancel, btnExport, btnImport}) b->setVisible(!on);
}

void TfmSettings::ListView3Click() {
  const int row = SelectedRow();
  if (row >= 0 && row < int(kTestFileCount)) {
    Block.CurrentIndex = row;
    ShowTestFile(Block.TestFiles[size_t(row)]);
  } else {
    SelectRow(Block.CurrentIndex);
  }
}

void TfmSettings::btnEditClick() {
  if (!edit_mode_) {
    SetEditMode(true);
    return;
  }
  // Second press: confirm. Input that fails the check keeps edit mode.
  if (!CheckInput()) return;
  const int row = SelectedRow();
  if (row < 0) return;
  ReadControls();
  // The encoded bytes are compared, so a confirmation that changes nothing stored does not set
  // `Modified` and later trigger the download question.
  std::array<uint8_t, kTestFileSize> before{}, after{};
  EncodeTestFile(Block.TestFiles[size_t(row)], before);
  EncodeTestFile(EditRecord, after);
  if (before != after) Modified = true;
  Block.TestFiles[size_t(row)] = EditRecord;
  WriteListRow(row);
  ShowTestFile(Block.TestFiles[size_t(row)]);
  SetEditMode(false);
}

// The stored row is shown again, dropping what was typed; `Block` is unchanged.
void TfmSettings::CancelEditClick() {
  const int row = SelectedRow();
  if (row >= 0) ShowTestFile(Block.TestFiles[size_t(row)]);
  SetEditMode(false);
}

// Any list change sets `Modified`, redraws every row and selects `new_index`, leaving edit mode.
void TfmSettings::ChangeList(int new_index) {
  Block.CurrentIndex = new_index;
  Modified = true;
  ShowTestFileList();
}

void TfmSettings::btnMoveUpClick() {
  const int r = SelectedRow();
  // Only rows 1 to 29 can move up; row 0 has nothing above it.
  if (r < 1 || r > 29) return;
  std::swap(Block.TestFiles[size_t(r - 1)], Block.TestFiles[size_t(r)]);
  ChangeList(r - 1);
}

void TfmSettings::btnMoveDownClick() {
  const int r = SelectedRow();
  if (r < 0 || r > 28) return;
  std::swap(Block.TestFiles[size_t(r)], Block.TestFiles[size_t(r + 1)]);
  ChangeList(r + 1);
}

void TfmSettings::btnInsertClick() {
  const int r = SelectedRow();
  if (r < 0 || r > 29) return;
  // Rows from r to 28 each move down one; the row that was at 29 is lost. Row r keeps its old
  // content with only the name emptied: inserting at 5 leaves rows 5 and 6 alike but for 5's empty
  // name.
  for (int n = 29; n > r; --n) Block.TestFiles[size_t(n)] = Block.TestFiles[size_t(n - 1)];
  Block.TestFiles[size_t(r)].Name[0] = 0;
  ChangeList(r);
}

void TfmSettings::btnDeleteClick() {
  const int r = SelectedRow();
  if (r < 0 || r > 29) return;
  // Rows after r move up one; row 29 keeps its former content, now also in row 28, with its name
  // emptied.
  for (int n = r; n < 29; ++n) Block.TestFiles[size_t(n)] = Block.TestFiles[size_t(n + 1)];
  Block.TestFiles[29].Name[0] = 0;
  ChangeList(r);
}

void TfmSettings::btnOkClick() {
  // Cleared so that nothing asks again; the selected row, if any, becomes the current one.
  Modified = false;
  Block.CurrentIndex = SelectedRow() >= 0 ? SelectedRow() : Block.CurrentIndex;
  done(QDialog::Accepted);
}

void TfmSettings::btnCancelClick() {
  Modified = false;
  done(QDialog::Rejected);
}

// Closing through the caption ends in `reject`, so it goes through the download question too.
void TfmSettings::reject() { FormCloseQuery(); }

void TfmSettings::FormCloseQuery() {
  // Answering yes accepts the dialog with the selected row as current; answering no, or nothing
  // modified, rejects it.
  if (Modified && Dialogs::Get().Question(this, U(texts::kDownloadQuestion),
                                          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
    Block.CurrentIndex = SelectedRow() >= 0 ? SelectedRow() : Block.CurrentIndex;
    done(QDialog::Accepted);
    return;
  }
  done(QDialog::Rejected);
}

bool TfmSettings::LoadProfile(const QString& name, ProfileFile& file) {
  const ProfileFile::LoadResult loaded = file.Load(ToPath(name));
  if (!loaded.ok) ShowMessage(QString::fromStdString(loaded.error));
  return loaded.ok;
}

// A header that is not ok is reported but may still be accepted, and then the file is read.
bool TfmSettings::LoadTestFileProfile(const QString& name, const char* type, ProfileFile& file) {
  if (!LoadProfile(name, file)) return false;
  const HeaderCheck header = CheckTestFileHeader(file, type);
  if (header.status != HeaderStatus::kOk) {
    ShowMessage(
        QString::fromStdString(HeaderMessage(header, FromGbk(header.found_type).toStdString())));
  }
  return header.accepted();
}

void TfmSettings::SaveProfile(const QString& name, const ProfileFile& file) {
  const ProfileFile::SaveResult saved = file.Save(ToPath(name));
  if (!saved.ok) ShowMessage(QString::fromStdString(saved.error));
}

void TfmSettings::btnSaveClick() {
  if (!CheckInput()) return;
  ReadControls();
  const QString name = Dialogs::Get().SaveFileName(this, U(texts::kSingleFilter),
                                                   QLatin1String(texts::kSingleSuffix));
  if (name.isEmpty()) return;
  ProfileFile file;
  // Saving over a file keeps what the write does not touch.
  if (!LoadProfile(name, file)) return;
  WriteSingleTestFileHeader(file);
  WriteTestFile(file, kSingleTestFileSection, EditRecord);
  SaveProfile(name, file);
}

void TfmSettings::RzBitBtn3Click() {
  const QString name = Dialogs::Get().OpenFileName(this, U(texts::kSingleFilter),
                                                   QLatin1String(texts::kSingleSuffix));
  if (name.isEmpty()) return;
  ProfileFile file;
  if (!LoadTestFileProfile(name, kSingleTestFileType, file)) return;
  // An opened file goes only into `EditRecord` and the controls; `Block` changes when the edit is
  // confirmed.
  ReadTestFile(file, kSingleTestFileSection, EditRecord);
  ShowTestFile(EditRecord);
}

void TfmSettings::btnExportClick() {
  const QString name =
      Dialogs::Get().SaveFileName(this, U(texts::kBatchFilter), QLatin1String(texts::kBatchSuffix));
  if (name.isEmpty()) return;
  ProfileFile file;
  if (!LoadProfile(name, file)) return;
  WriteBatchTestFileHeader(file);
  for (int n = 0; n < int(kTestFileCount); ++n) {
    // `EditRecord` serves as scratch here and afterwards holds the last row.
    EditRecord = Block.TestFiles[size_t(n)];
    WriteTestFile(file, BatchSectionName(n), EditRecord);
  }
  SaveProfile(name, file);
}

void TfmSettings::btnImportClick() {
  const QString name =
      Dialogs::Get().OpenFileName(this, U(texts::kBatchFilter), QLatin1String(texts::kBatchSuffix));
  if (name.isEmpty()) return;
  ProfileFile file;
  if (!LoadTestFileProfile(name, kBatchTestFileType, file)) return;
  const int count = BatchTestFileCount(file);
  // Only as many rows as the file holds are replaced; the rest of `Block` stays.
  for (int n = 0; n < count; ++n) {
    ReadTestFile(file, BatchSectionName(n), EditRecord);
    Block.TestFiles[size_t(n)] = EditRecord;
  }
  Modified = true;
  ShowTestFileList();
}

void TfmSettings::btnDefaultClick() {
  // Without a default setup dialog the button does nothing.
  if (default_setup_ == nullptr) return;
  if (Dialogs::Get().Exec(*default_setup_) != QDialog::Accepted) return;
  const DefaultKind kind = default_setup_->Kind();
  TestFileForm form = FormFromControls();
  // The record is built from the controls before the defaults, then the same defaults go into both
  // the form and the record.
  TestFile record = RecordFromControls(form);
  ApplyDefaults(kind, form);
  ApplyDefaults(kind, record);
  // From now on the controls show the defaults: what the operator leaves as it is must store
  // the default's value, even where its text is what the control showed before.
  SetControls(form);
  shown_record_ = record;
  shown_form_ = FormFromControls();
}

// Escape is swallowed; everything else gets the dialog's usual handling.
void TfmSettings::keyPressEvent(QKeyEvent* event) {
  // Escape would close the window and drop what was typed without a question; the editor is
  // left only through its buttons and the caption's close button.
  if (event->matches(QKeySequence::Cancel)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace kq
