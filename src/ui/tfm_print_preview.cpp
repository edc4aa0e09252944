#include "ui/tfm_print_preview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "core/profile.h"
#include "label/font_substitutes.h"
#include "label/label_render.h"
#include "ui/dialogs.h"
#include "ui/gbk.h"
#include "ui/paths.h"
#include "ui/print_preview_texts.h"

namespace kq {
namespace {

namespace texts = print_preview_texts;

QString U(const char* text) { return QString::fromUtf8(text); }

// The paint box: it paints whatever its owner draws.
class PaintBox : public QWidget {
 public:
  PaintBox(std::function<void(QPainter&)> paint, QWidget* parent)
      : QWidget(parent), paint_(std::move(paint)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paint_(painter);
  }

 private:
  std::function<void(QPainter&)> paint_;
};

QFrame* Panel(const char* name, QWidget* parent) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(QLatin1String(name));
  panel->setFrameShape(QFrame::StyledPanel);
  return panel;
}

}  // namespace

TfmPrintPreview::TfmPrintPreview(QString options_path, QWidget* parent)
    : QDialog(parent), options_path_(std::move(options_path)) {
  setObjectName(QStringLiteral("TfmPrintPreview"));
  setWindowTitle(U(texts::kCaption));

  Panel1 = Panel("Panel1", this);
  Panel1->setFixedWidth(377);
  Panel2 = Panel("Panel2", this);

  auto combo = [this](QComboBox** target, const char* name) {
    *target = new QComboBox(Panel1);
    (*target)->setObjectName(QLatin1String(name));
  };
  auto edit = [this](QLineEdit** target, const char* name) {
    *target = new QLineEdit(Panel1);
    (*target)->setObjectName(QLatin1String(name));
  };
  auto check = [this](QCheckBox** target, const char* name, const char* caption) {
    *target = new QCheckBox(U(caption), Panel1);
    (*target)->setObjectName(QLatin1String(name));
  };
  auto button = [this](QPushButton** target, const char* name, const char* caption) {
    *target = new QPushButton(U(caption), Panel1);
    (*target)->setObjectName(QLatin1String(name));
    (*target)->setAutoDefault(false);
  };

  // Made in the order the operator goes through them, which is also the tab order.
  combo(&cbPrinter, "cbPrinter");
  spSkinLinkLabel1 = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(U(texts::kPrinterProperties)), Panel1);
  spSkinLinkLabel1->setObjectName(QStringLiteral("spSkinLinkLabel1"));
  spSkinLinkLabel1->setTextInteractionFlags(Qt::LinksAccessibleByMouse |
                                            Qt::LinksAccessibleByKeyboard);
  combo(&cbGetCodeMode, "cbGetCodeMode");
  for (const char* entry : texts::kGetCodeModes) cbGetCodeMode->addItem(U(entry));
  edit(&edText, "edText");
  combo(&cbRotate, "cbRotate");
  for (const char* entry : texts::kRotations) cbRotate->addItem(U(entry));
  check(&cbPrintBarcode, "cbPrintBarcode", texts::kPrintBarcode);
  edit(&edBarcodeLeftMargin, "edBarcodeLeftMargin");
  edit(&edBarcodeTopMargin, "edBarcodeTopMargin");
  edit(&edBarcodeHeight, "edBarcodeHeight");
  edit(&edBarcodeWidth, "edBarcodeWidth");
  check(&cbPrintText, "cbPrintText", texts::kPrintText);
  edit(&edTextLeftMargin, "edTextLeftMargin");
  edit(&edTextTopMargin, "edTextTopMargin");
  combo(&cbFontName, "cbFontName");
  edit(&edFontHeight, "edFontHeight");
  check(&cbBold, "cbBold", texts::kBold);
  check(&cbItalic, "cbItalic", texts::kItalic);
  check(&cbUnderline, "cbUnderline", texts::kUnderline);
  check(&cbPrintFixText, "cbPrintFixText", texts::kPrintFixText);
  edit(&edFixText, "edFixText");
  edit(&edFixTextLeftMargin, "edFixTextLeftMargin");
  edit(&edFixTextTopMargin, "edFixTextTopMargin");
  combo(&cbFixTextFontName, "cbFixTextFontName");
  edit(&edFixTextFontHeight, "edFixTextFontHeight");
  check(&cbFixTextBold, "cbFixTextBold", texts::kBold);
  check(&cbFixTextItalic, "cbFixTextItalic", texts::kItalic);
  check(&cbFixTextUnderline, "cbFixTextUnderline", texts::kUnderline);
  check(&cbPrintPass, "cbPrintPass", texts::kPrintPass);
  check(&cbPrintDifferent, "cbPrintDifferent", texts::kPrintDifferent);
  button(&spSkinButton2, "spSkinButton2", texts::kOpenTemplate);
  button(&spSkinButton1, "spSkinButton1", texts::kPrint);
  button(&spSkinButton3, "spSkinButton3", texts::kSaveTemplate);
  check(&cbHighQuality, "cbHighQuality", texts::kHighQuality);

  // Left panel: a caption column and a field column, twice where two lengths share a line.
  auto* grid = new QGridLayout(Panel1);
  grid->setVerticalSpacing(4);
  int row = 0;
  auto caption = [this](const char* text) { return new QLabel(U(text), Panel1); };
  auto wide = [&](const char* text, QWidget* field) {
    grid->addWidget(caption(text), row, 0);
    grid->addWidget(field, row++, 1, 1, 3);
  };
  auto pair = [&](const char* text1, QWidget* field1, const char* text2, QWidget* field2) {
    grid->addWidget(caption(text1), row, 0);
    grid->addWidget(field1, row, 1);
    grid->addWidget(caption(text2), row, 2);
    grid->addWidget(field2, row++, 3);
  };
  auto whole = [&](QWidget* widget) { grid->addWidget(widget, row++, 0, 1, 4); };
  auto styles = [&](QCheckBox* bold, QCheckBox* italic, QCheckBox* underline) {
    auto* line = new QHBoxLayout;
    line->addWidget(bold);
    line->addWidget(italic);
    line->addWidget(underline);
    line->addStretch(1);
    grid->addLayout(line, row++, 1, 1, 3);
  };
  wide(texts::kPrinterLabel, cbPrinter);
  grid->addWidget(spSkinLinkLabel1, row++, 1, 1, 3);
  wide(texts::kGetCodeModeLabel, cbGetCodeMode);
  wide(texts::kTextLabel, edText);
  wide(texts::kRotateLabel, cbRotate);
  whole(cbPrintBarcode);
  pair(texts::kLeftMarginLabel, edBarcodeLeftMargin, texts::kTopMarginLabel, edBarcodeTopMargin);
  pair(texts::kHeightLabel, edBarcodeHeight, texts::kWidthLabel, edBarcodeWidth);
  whole(cbPrintText);
  pair(texts::kLeftMarginLabel, edTextLeftMargin, texts::kTopMarginLabel, edTextTopMargin);
  wide(texts::kFontLabel, cbFontName);
  wide(texts::kHeightLabel, edFontHeight);
  styles(cbBold, cbItalic, cbUnderline);
  whole(cbPrintFixText);
  wide(texts::kFixTextLabel, edFixText);
  pair(texts::kLeftMarginLabel, edFixTextLeftMargin, texts::kTopMarginLabel, edFixTextTopMargin);
  wide(texts::kFontLabel, cbFixTextFontName);
  wide(texts::kHeightLabel, edFixTextFontHeight);
  styles(cbFixTextBold, cbFixTextItalic, cbFixTextUnderline);
  whole(cbPrintPass);
  whole(cbPrintDifferent);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(spSkinButton2);
  buttons->addWidget(spSkinButton1);
  buttons->addWidget(spSkinButton3);
  grid->addLayout(buttons, row++, 0, 1, 4);
  whole(cbHighQuality);
  grid->setRowStretch(row, 1);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);

  // Right panel: the preview fills it. Qt paints widgets double-buffered, so repaints per
  // keystroke do not flicker.
  pbPrintPreview = new PaintBox([this](QPainter& p) { pbPrintPreviewPaint(p); }, Panel2);
  pbPrintPreview->setObjectName(QStringLiteral("pbPrintPreview"));
  auto* right = new QVBoxLayout(Panel2);
  right->setContentsMargins(0, 0, 0, 0);
  right->addWidget(pbPrintPreview);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Panel1);
  layout->addWidget(Panel2, 1);
  resize(904, 701);

  for (QLineEdit* e : findChildren<QLineEdit*>()) {
    connect(e, &QLineEdit::textChanged, this, [this] { seTopChange(); });
  }
  for (QCheckBox* c : findChildren<QCheckBox*>()) {
    connect(c, &QCheckBox::toggled, this, [this] { seTopChange(); });
  }
  for (QComboBox* c : {cbGetCodeMode, cbRotate, cbFontName, cbFixTextFontName}) {
    connect(c, &QComboBox::currentIndexChanged, this, [this] { seTopChange(); });
  }
  connect(cbPrinter, &QComboBox::currentIndexChanged, this, [this] { cbPrinterClick(); });
  connect(spSkinLinkLabel1, &QLabel::linkActivated, this, [this] { spSkinLinkLabel1Click(); });
  // The operator is at the window: a box is the way to say that the label did not come out.
  connect(spSkinButton1, &QPushButton::clicked, this, [this] {
    if (spSkinButton1Click() != LabelPrintStatus::kOk) {
      Dialogs::Get().Information(this, U(texts::kPrintFailed) + LabelSerialForDisplay(SerialBytes()));
    }
  });
  connect(spSkinButton2, &QPushButton::clicked, this, [this] { spSkinButton2Click(); });
  connect(spSkinButton3, &QPushButton::clicked, this, [this] { spSkinButton3Click(); });

  FormCreate();
}

void TfmPrintPreview::FormCreate() {
  // "Arial" is offered where only its stand-in is installed, so that a template naming it keeps it.
  const QStringList fonts = FontListFamilies();
  for (QComboBox* list : {cbFontName, cbFixTextFontName}) {
    list->clear();
    list->addItems(fonts);
    list->setCurrentIndex(list->count() > 0 ? 0 : -1);
  }

  const QStringList printers = QPrinterInfo::availablePrinterNames();
  current_printer_ = QPrinterInfo::defaultPrinterName();
  // Without a default printer the first one stands in, so that a printer installed is a printer
  // shown.
  if (!printers.contains(current_printer_)) current_printer_ = printers.value(0);
  {
    const QSignalBlocker quiet(cbPrinter);
    cbPrinter->clear();
    cbPrinter->addItems(printers);
  }
  SelectPrinter({});

  // An unreadable options file leaves the defaults; the operator hears of it at the first close,
  // when the settings cannot be saved there either.
  if (!LoadPrintSettings(options_path_)) ApplySettings(PrintSettings{});
}

bool TfmPrintPreview::LoadPrintSettings(const QString& path, QString* error) {
  ProfileFile file;
  const ProfileFile::LoadResult loaded = file.Load(ToPath(path));
  if (!loaded.ok) {
    if (error != nullptr) *error = QString::fromStdString(loaded.error);
    return false;
  }
  ApplySettings(ReadPrintSettings(file));
  return true;
}

bool TfmPrintPreview::SavePrintSettings(const QString& path, QString* error) {
  const PrintSettingsSaveResult saved = SavePrintSettingsFile(ToPath(path), CurrentSettings());
  if (!saved.ok && error != nullptr) *error = QString::fromStdString(saved.error);
  return saved.ok;
}

PrintSettings TfmPrintPreview::CurrentSettings() const {
  PrintSettings s;
  s.cbPrinter = ToGbk(cbPrinter->currentText());
  s.cbGetCodeMode = cbGetCodeMode->currentIndex();
  s.edText = SerialBytes();
  s.cbRotate = cbRotate->currentIndex();
  s.cbPrintBarcode = cbPrintBarcode->isChecked();
  s.edBarcodeLeftMargin = ToGbk(edBarcodeLeftMargin->text());
  s.edBarcodeTopMargin = ToGbk(edBarcodeTopMargin->text());
  s.edBarcodeHeight = ToGbk(edBarcodeHeight->text());
  s.edBarcodeWidth = ToGbk(edBarcodeWidth->text());
  s.cbPrintText = cbPrintText->isChecked();
  s.edTextLeftMargin = ToGbk(edTextLeftMargin->text());
  s.edTextTopMargin = ToGbk(edTextTopMargin->text());
  s.cbFontName = ToGbk(cbFontName->currentText());
  s.edFontHeight = ToGbk(edFontHeight->text());
  s.cbBold = cbBold->isChecked();
  s.cbItalic = cbItalic->isChecked();
  s.cbUnderline = cbUnderline->isChecked();
  s.cbPrintFixText = cbPrintFixText->isChecked();
  s.edFixText = ToGbk(edFixText->text());
  s.edFixTextLeftMargin = ToGbk(edFixTextLeftMargin->text());
  s.edFixTextTopMargin = ToGbk(edFixTextTopMargin->text());
  s.cbFixTextFontName = ToGbk(cbFixTextFontName->currentText());
  s.edFixTextFontHeight = ToGbk(edFixTextFontHeight->text());
  s.cbFixTextBold = cbFixTextBold->isChecked();
  s.cbFixTextItalic = cbFixTextItalic->isChecked();
  s.cbFixTextUnderline = cbFixTextUnderline->isChecked();
  s.cbPrintPass = cbPrintPass->isChecked();
  s.cbPrintDifferent = cbPrintDifferent->isChecked();
  return s;
}

void TfmPrintPreview::ApplySettings(const PrintSettings& s) {
  // A stored index that is not one of a fixed list's entries gives the list's default: what a
  // template shows never depends on what was shown before it.
  auto index = [](QComboBox* list, int value, int fallback) {
    list->setCurrentIndex(value >= 0 && value < list->count() ? value : fallback);
  };
  const PrintSettings defaults;
  SelectPrinter(s.cbPrinter);
  index(cbGetCodeMode, s.cbGetCodeMode, defaults.cbGetCodeMode);
  SetSerial(s.edText);
  index(cbRotate, s.cbRotate, defaults.cbRotate);
  cbPrintBarcode->setChecked(s.cbPrintBarcode);
  edBarcodeLeftMargin->setText(FromGbk(s.edBarcodeLeftMargin));
  edBarcodeTopMargin->setText(FromGbk(s.edBarcodeTopMargin));
  edBarcodeHeight->setText(FromGbk(s.edBarcodeHeight));
  edBarcodeWidth->setText(FromGbk(s.edBarcodeWidth));
  cbPrintText->setChecked(s.cbPrintText);
  edTextLeftMargin->setText(FromGbk(s.edTextLeftMargin));
  edTextTopMargin->setText(FromGbk(s.edTextTopMargin));
  SelectFont(cbFontName, s.cbFontName);
  edFontHeight->setText(FromGbk(s.edFontHeight));
  cbBold->setChecked(s.cbBold);
  cbItalic->setChecked(s.cbItalic);
  cbUnderline->setChecked(s.cbUnderline);
  cbPrintFixText->setChecked(s.cbPrintFixText);
  edFixText->setText(FromGbk(s.edFixText));
  edFixTextLeftMargin->setText(FromGbk(s.edFixTextLeftMargin));
  edFixTextTopMargin->setText(FromGbk(s.edFixTextTopMargin));
  SelectFont(cbFixTextFontName, s.cbFixTextFontName);
  edFixTextFontHeight->setText(FromGbk(s.edFixTextFontHeight));
  cbFixTextBold->setChecked(s.cbFixTextBold);
  cbFixTextItalic->setChecked(s.cbFixTextItalic);
  cbFixTextUnderline->setChecked(s.cbFixTextUnderline);
  cbPrintPass->setChecked(s.cbPrintPass);
  cbPrintDifferent->setChecked(s.cbPrintDifferent);
}

void TfmPrintPreview::SetSerial(const std::string& serial_gbk) {
  serial_bytes_ = serial_gbk;
  serial_shown_ = FromGbk(serial_gbk);
  edText->setText(serial_shown_);
}

std::string TfmPrintPreview::SerialBytes() const {
  // The serial's own bytes while the edit shows them unchanged: bytes that are not whole GBK
  // would otherwise be lost on their way through the edit's text.
  if (edText->text() == serial_shown_) return serial_bytes_;
  return LabelSerialToGbk(edText->text());
}

void TfmPrintPreview::SelectPrinter(const std::string& stored_gbk) {
  int found = stored_gbk.empty() ? -1 : cbPrinter->findText(FromGbk(stored_gbk));
  // A printer no longer installed leaves the current one.
  if (found < 0) found = cbPrinter->findText(current_printer_);
  cbPrinter->setCurrentIndex(found);
  cbPrinterClick();
}

void TfmPrintPreview::SelectFont(QComboBox* list, const std::string& stored_gbk) {
  const int found = list->findText(FromGbk(stored_gbk));
  list->setCurrentIndex(found >= 0 ? found : (list->count() > 0 ? 0 : -1));
}

void TfmPrintPreview::cbPrinterClick() {
  const QString chosen = cbPrinter->currentText();
  if (!chosen.isEmpty()) current_printer_ = chosen;
  page_.reset();
  if (!current_printer_.isEmpty()) {
    const QPrinterInfo info = QPrinterInfo::printerInfo(current_printer_);
    if (!info.isNull()) page_ = PrinterLabelPage(info);
  }
  seTopChange();
}

void TfmPrintPreview::spSkinLinkLabel1Click() {
  QPrinter printer(QPrinter::HighResolution);
  if (!current_printer_.isEmpty()) printer.setPrinterName(current_printer_);
  // The dialog opens on the label page shown, so that what it gives back is that page as the
  // operator left it.
  if (page_) {
    printer.setPageSize(page_->page_size);
    printer.setResolution(page_->dpi);
  }
  const QString before = current_printer_;
  QPrintDialog dialog(&printer, this);
  dialog.setObjectName(QStringLiteral("PrintDialog"));
  // The dialog is here to choose a printer and set it up: a file is not a label printer, and a
  // label has no pages to choose from.
  dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
  if (Dialogs::Get().Exec(dialog) != QDialog::Accepted) return;

  const QString chosen = printer.printerName();
  if (!chosen.isEmpty() && cbPrinter->findText(chosen) < 0) {
    // A printer installed since the list was made.
    const QSignalBlocker quiet(cbPrinter);
    cbPrinter->clear();
    cbPrinter->addItems(QPrinterInfo::availablePrinterNames());
  }
  if (!chosen.isEmpty() && cbPrinter->findText(chosen) >= 0) current_printer_ = chosen;
  SelectPrinter({});
  // The same printer keeps the page and resolution set up in the dialog; another printer starts
  // on its driver's label page.
  if (current_printer_ == before && page_ && printer.resolution() > 0) {
    page_ = LabelPageOf(printer.pageLayout().pageSize(), printer.resolution());
    seTopChange();
  }
}

void TfmPrintPreview::SetPreviewPage(std::optional<LabelPage> page) {
  page_ = std::move(page);
  seTopChange();
}

void TfmPrintPreview::seTopChange() { pbPrintPreview->update(); }

LabelPrintStatus TfmPrintPreview::spSkinButton1Click() {
  const PrintSettings settings = CurrentSettings();
  // Checked before anything reaches the printer (or a test's recorder): an unencodable serial
  // starts no job at all.
  if (!LabelEncodable(settings, settings.edText)) return LabelPrintStatus::kUnencodable;
  return label_printer_ ? label_printer_(settings, current_printer_, page_)
                        : PrintLabel(settings, current_printer_, page_);
}

void TfmPrintPreview::SetLabelPrinter(LabelPrinter printer) {
  label_printer_ = std::move(printer);
}

void TfmPrintPreview::done(int result) {
  QString error;
  if (!SavePrintSettings(options_path_, &error)) {
    Dialogs::Get().Information(this, U(texts::kSaveFailed) + error);
  }
  QDialog::done(result);
}

void TfmPrintPreview::spSkinButton2Click() {
  const QString name =
      Dialogs::Get().OpenFileName(this, U(texts::kTemplateFilter), U(texts::kTemplateSuffix));
  if (name.isEmpty()) return;
  QString error;
  if (!LoadPrintSettings(name, &error)) {
    Dialogs::Get().Information(this, U(texts::kOpenFailed) + error);
  }
}

void TfmPrintPreview::spSkinButton3Click() {
  // Templates are saved over one another freely: the operator keeps one per label and updates it.
  const QString name = Dialogs::Get().SaveFileName(this, U(texts::kTemplateFilter),
                                                   U(texts::kTemplateSuffix), QString(),
                                                   Dialogs::Overwrite::kDontAsk);
  if (name.isEmpty()) return;
  QString error;
  if (!SavePrintSettings(name, &error)) {
    Dialogs::Get().Information(this, U(texts::kSaveFailed) + error);
  }
}

void TfmPrintPreview::pbPrintPreviewPaint(QPainter& painter) {
  const int box_w = pbPrintPreview->width();
  const int box_h = pbPrintPreview->height();
  if (!page_ || page_->width_px <= 0 || page_->height_px <= 0) {
    const QRect area(5, 5, box_w - 10, box_h - 10);
    painter.fillRect(area, Qt::white);
    painter.setPen(Qt::black);
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    painter.drawText(area, Qt::AlignCenter, U(texts::kNoPrinter));
    return;
  }
  const int page_w = page_->width_px;
  const int page_h = page_->height_px;
  const float scale = std::min(static_cast<float>(box_w - 10) / static_cast<float>(page_w),
                               static_cast<float>(box_h - 10) / static_cast<float>(page_h));
  const int w = static_cast<int>(static_cast<float>(page_w) * scale);
  const int h = static_cast<int>(static_cast<float>(page_h) * scale);
  if (w <= 0 || h <= 0) return;
  const int left = (box_w - w) / 2;
  const int top = (box_h - h) / 2;

  // The label is drawn at the printer's geometry through a painter scaled to the size shown,
  // never as a page-sized bitmap: an office printer's A4 at 600 dpi would be 139 MB per keystroke.
  const bool smooth = cbHighQuality->isChecked();
  painter.save();
  painter.setClipRect(QRect(left, top, w, h));
  painter.setRenderHint(QPainter::Antialiasing, smooth);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
  painter.setRenderHint(QPainter::TextAntialiasing, smooth);
  painter.translate(left, top);
  painter.scale(double(w) / page_w, double(h) / page_h);
  const PrintSettings s = CurrentSettings();
  // An unencodable serial draws its own error page; a box from a paint would only bring another
  // paint and another box.
  (void)RenderLabel(s, s.edText, s.edFixText, page_->height_mm, page_->width_mm, page_h, page_w,
                    painter);
  painter.restore();

  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::black, 1));
  painter.drawRect(left, top, w - 1, h - 1);
  const int right = left + w;
  const int bottom = top + h;
  painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  const QPoint shadow[] = {{left + 2, bottom + 1}, {right + 1, bottom + 1}, {right + 1, top + 2}};
  painter.drawPolyline(shadow, 3);
}

}  // namespace kq
