/*
 * Builds the two-tab marking-options dialog and moves a TSystemSettings in and out of its
 * controls. The caller runs Fill, shows the dialog, and calls ReadBack only after it was accepted;
 * ReadBack does no checks of its own, so the checks in spSkinButton1Click are what keep the stored
 * positions in range. Text fields pass through ToGbk and FromGbk because the settings hold GBK
 * bytes, and OK refuses input that GBK cannot carry. Cancel and closing the window reject without
 * any checks.
 */
#include "ui/tfm_options.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/dialogs.h"
#include "ui/gbk.h"
#include "ui/options_texts.h"

namespace kq {
namespace {

namespace texts = options_texts;

QString U(const char* text) { return QString::fromUtf8(text); }

// A whole decimal number, blanks around it allowed; `fallback` for anything else.
int ParseInteger(const QString& text, int fallback) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok, 10);
  return ok ? value : fallback;
}

QLabel* Label(const char* text, QWidget* parent) {
  auto* label = new QLabel(U(text), parent);
  return label;
}

}  // namespace

TfmOptions::TfmOptions(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TfmOptions"));
  setWindowTitle(U(texts::kCaption));

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));

  // Tab "打标": which characters of the ASN make the code, and what the marking program does.
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  cbPrinter = new QComboBox(TabSheet1);
  cbPrinter->setObjectName(QStringLiteral("cbPrinter"));
  cbPrinter->addItem(U(texts::kPrinterEntry));
  edStart = new QLineEdit(TabSheet1);
  edStart->setObjectName(QStringLiteral("edStart"));
  edEnd = new QLineEdit(TabSheet1);
  edEnd->setObjectName(QStringLiteral("edEnd"));
  edTail = new QLineEdit(TabSheet1);
  edTail->setObjectName(QStringLiteral("edTail"));
  // The two positions are short numbers and get narrow fields; the tail is free text and gets
  // twice the width.
  for (QLineEdit* position : {edStart, edEnd}) position->setFixedWidth(48);
  edTail->setFixedWidth(96);
  rbSendCodeOnly = new QRadioButton(U(texts::kSendCodeOnly), TabSheet1);
  rbSendCodeOnly->setObjectName(QStringLiteral("rbSendCodeOnly"));
  rbSendCodeAndPrint = new QRadioButton(U(texts::kSendCodeAndPrint), TabSheet1);
  rbSendCodeAndPrint->setObjectName(QStringLiteral("rbSendCodeAndPrint"));
  spSkinMemo1 = new QPlainTextEdit(TabSheet1);
  spSkinMemo1->setObjectName(QStringLiteral("spSkinMemo1"));
  spSkinMemo1->setReadOnly(true);
  // Fixed help text for the code tab; read-only so it cannot end up in the settings.
  spSkinMemo1->setPlainText(U(texts::kMemoLine1) + QLatin1Char('\n') + U(texts::kMemoLine2));
  spSkinMemo1->setMaximumHeight(64);

  auto* mark = new QGridLayout(TabSheet1);
  mark->addWidget(Label(texts::kPrinterLabel, TabSheet1), 0, 0);
  mark->addWidget(cbPrinter, 0, 1, Qt::AlignLeft);
  mark->addWidget(Label(texts::kCodeModeLabel, TabSheet1), 1, 0);
  auto* code = new QHBoxLayout;
  code->addWidget(Label(texts::kFromLabel, TabSheet1));
  code->addWidget(edStart);
  code->addWidget(Label(texts::kToLabel, TabSheet1));
  code->addWidget(edEnd);
  code->addWidget(Label(texts::kTailLabel, TabSheet1));
  code->addWidget(edTail);
  code->addStretch(1);
  mark->addLayout(code, 1, 1);
  mark->addWidget(rbSendCodeOnly, 2, 1);
  mark->addWidget(rbSendCodeAndPrint, 3, 1);
  mark->addWidget(spSkinMemo1, 4, 0, 1, 2);
  mark->setRowStretch(5, 1);
  mark->setColumnStretch(1, 1);
  PageControl1->addTab(TabSheet1, U(texts::kMarkTab));

  // Tab "输出序列号": the code handed to the operator's other software after every test.
  TabSheet2 = new QWidget;
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  cbOutputDestination = new QComboBox(TabSheet2);
  cbOutputDestination->setObjectName(QStringLiteral("cbOutputDestination"));
  for (const char* entry : texts::kDestinations) cbOutputDestination->addItem(U(entry));
  cbOutputGetCodeMode = new QComboBox(TabSheet2);
  cbOutputGetCodeMode->setObjectName(QStringLiteral("cbOutputGetCodeMode"));
  for (const char* entry : texts::kGetCodeModes) cbOutputGetCodeMode->addItem(U(entry));
  edOutputFileName = new QLineEdit(TabSheet2);
  edOutputFileName->setObjectName(QStringLiteral("edOutputFileName"));
  Button1 = new QPushButton(U(texts::kBrowse), TabSheet2);
  Button1->setObjectName(QStringLiteral("Button1"));
  // Without this, Enter in the file-name field would open the file chooser instead of pressing the
  // default OK button.
  Button1->setAutoDefault(false);

  auto* output = new QGridLayout(TabSheet2);
  output->addWidget(Label(texts::kDestinationLabel, TabSheet2), 0, 0);
  output->addWidget(cbOutputDestination, 0, 1, Qt::AlignLeft);
  output->addWidget(Label(texts::kGetCodeModeLabel, TabSheet2), 1, 0);
  output->addWidget(cbOutputGetCodeMode, 1, 1, Qt::AlignLeft);
  output->addWidget(Label(texts::kFileNameLabel, TabSheet2), 2, 0);
  output->addWidget(edOutputFileName, 2, 1);
  output->addWidget(Button1, 2, 2);
  output->setRowStretch(3, 1);
  output->setColumnStretch(1, 1);
  PageControl1->addTab(TabSheet2, U(texts::kOutputTab));

  spSkinButton1 = new QPushButton(U(texts::kOk), this);
  spSkinButton1->setObjectName(QStringLiteral("spSkinButton1"));
  // Enter anywhere in the dialog goes through the OK checks, not straight to accept.
  spSkinButton1->setDefault(true);
  spSkinButton2 = new QPushButton(U(texts::kCancel), this);
  spSkinButton2->setObjectName(QStringLiteral("spSkinButton2"));
  spSkinButton2->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(spSkinButton1);
  buttons->addWidget(spSkinButton2);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1, 1);
  layout->addLayout(buttons);
  resize(520, 300);

  connect(spSkinButton1, &QPushButton::clicked, this, [this] { spSkinButton1Click(); });
  // Cancel skips spSkinButton1Click entirely, so nothing is checked and the caller reads nothing
  // back.
  connect(spSkinButton2, &QPushButton::clicked, this, &QDialog::reject);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TfmOptions::Fill(const TSystemSettings& settings) {
  cbPrinter->setCurrentIndex(settings.Printer);
  // Only 1 selects send-and-print; 0 and any other stored value show send-code-only, so one radio
  // is always checked.
  if (settings.PrintMode == 1) {
    rbSendCodeAndPrint->setChecked(true);
  } else {
    rbSendCodeOnly->setChecked(true);
  }
  edStart->setText(QString::number(settings.Start));
  edEnd->setText(QString::number(settings.End));
  edTail->setText(FromGbk(settings.Tail));
  cbOutputDestination->setCurrentIndex(settings.OutputDestination);
  cbOutputGetCodeMode->setCurrentIndex(settings.OutputGetCodeMode);
  edOutputFileName->setText(FromGbk(settings.OutputFileName));
}

void TfmOptions::ReadBack(TSystemSettings& settings) const {
  // A default-constructed settings object supplies the fallback positions for text that does not
  // parse.
  const TSystemSettings defaults;
  settings.Printer = cbPrinter->currentIndex();
  // Both radios share TabSheet1 and are auto-exclusive, so exactly one is checked after Fill; only
  // send-code-only reads as 0.
  settings.PrintMode = rbSendCodeOnly->isChecked() ? 0 : 1;
  settings.Start = ParseInteger(edStart->text(), defaults.Start);
  settings.End = ParseInteger(edEnd->text(), defaults.End);
  settings.Tail = ToGbk(edTail->text());
  settings.OutputDestination = cbOutputDestination->currentIndex();
  settings.OutputGetCodeMode = cbOutputGetCodeMode->currentIndex();
  settings.OutputFileName = ToGbk(edOutputFileName->text());
}

void TfmOptions::spSkinButton1Click() {
  // A fallback of -1 lies outside 1..17, so text that is not a number fails the range check here
  // instead of passing as a default.
  const int start = ParseInteger(edStart->text(), -1);
  if (start < 1 || start > 17) {
    Dialogs::Get().Information(this, U(texts::kBadStart));
    return;
  }
  // End is checked against the already accepted start: with start 5, an end of 3 fails and the
  // message is built around "5", while an end of 5 passes and gives a one-character code.
  const int end = ParseInteger(edEnd->text(), -1);
  if (end < start || end > 17) {
    Dialogs::Get().Information(
        this, U(texts::kBadEndPrefix) + QString::number(start) + U(texts::kBadEndSuffix));
    return;
  }
  // Saved as '?', a tail would mark the wrong text and a file name would name another file.
  if (!FitsGbk(edTail->text())) {
    Dialogs::Get().Information(this, U(texts::kTailNotGbk));
    return;
  }
  // The file name gets the same check as the tail, one message per field, the tail checked first.
  if (!FitsGbk(edOutputFileName->text())) {
    Dialogs::Get().Information(this, U(texts::kFileNameNotGbk));
    return;
  }
  // Reached only when every check passed; an earlier return leaves the dialog open with the
  // operator's input unchanged.
  accept();
}

void TfmOptions::Button1Click() {
  // The field's current text is the chooser's starting name, so the operator starts from the file
  // already set.
  const QString name = Dialogs::Get().SaveFileName(this, U(texts::kFileFilter),
                                                   U(texts::kFileSuffix), edOutputFileName->text());
  // An empty result means the chooser was cancelled, and the field keeps its previous name.
  if (!name.isEmpty()) edOutputFileName->setText(name);
}

}  // namespace kq
