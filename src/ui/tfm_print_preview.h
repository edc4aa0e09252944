// Window "打印条码": the label's layout with a live preview of the label as the current printer
// will print it, and label templates (.PNT). Made once at start-up and shown modally from the
// main menu; it keeps its controls while hidden, since they are the label's settings. Section
// "Print" of the options file is read when the window is made and written at every close.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>

#include "core/print_settings.h"
#include "ui/label_page.h"
#include "ui/label_print.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QWidget;

namespace kq {

class TfmPrintPreview : public QDialog {
  Q_OBJECT
 public:
  // `options_path`: the options file whose section "Print" holds the settings.
  explicit TfmPrintPreview(QString options_path, QWidget* parent = nullptr);

  // Fills the font and printer lists, then loads the settings from the options file.
  void FormCreate();
  // Section "Print" of `path` into the controls; missing keys give the defaults. False, with
  // the reason in `error` (naming the file), when the file exists but cannot be read: the
  // controls are left as they were.
  bool LoadPrintSettings(const QString& path, QString* error = nullptr);
  // The controls into section "Print" of `path`, keeping everything else in the file. False, with
  // the reason, when the file was not written.
  bool SavePrintSettings(const QString& path, QString* error = nullptr);

  // The settings the controls hold (texts as GBK bytes), and the controls set from them.
  PrintSettings CurrentSettings() const;
  void ApplySettings(const PrintSettings& settings);

  // The name of the printer the label is laid out for; empty when none is installed.
  const QString& current_printer() const { return current_printer_; }
  // The page the preview shows: that of the current printer, taken again whenever the printer
  // changes. Tests set one to see a page without a printer; none shows that there is no printer.
  const std::optional<LabelPage>& preview_page() const { return page_; }
  void SetPreviewPage(std::optional<LabelPage> page);

  // The serial (edText) as GBK bytes. Bytes that are not whole GBK (an ASN with a stray byte)
  // are kept as they are while the edit is not changed, so that the barcode refuses them and the
  // settings file gets them back unchanged.
  void SetSerial(const std::string& serial_gbk);
  std::string SerialBytes() const;

  // Every close, however it comes (buttons, Esc, the title bar), saves to the options file.
  void done(int result) override;

  // "打印": one label of the current settings on the current printer, on the page the preview
  // shows. Tells how it went and reports nothing itself: the button tells the operator in a box,
  // the after-test print in the main window's status bar.
  LabelPrintStatus spSkinButton1Click();
  // Where labels go instead of the printer (tests); an empty one restores the printer.
  void SetLabelPrinter(LabelPrinter printer);

  // "打开模板" and "模板另存为".
  void spSkinButton2Click();
  void spSkinButton3Click();
  // The selected printer becomes the current one.
  void cbPrinterClick();
  // "打印机属性": the platform's print dialog on the current printer. Once confirmed, the printer
  // chosen there is the current one, its page taken again.
  void spSkinLinkLabel1Click();
  // Repaints the preview (every control's change).
  void seTopChange();
  // Draws the preview: the page of the current printer, scaled into the box and centred, with a
  // frame and a shadow.
  void pbPrintPreviewPaint(QPainter& painter);

  QFrame* Panel1 = nullptr;
  QFrame* Panel2 = nullptr;
  QWidget* pbPrintPreview = nullptr;
  QComboBox* cbPrinter = nullptr;
  QLabel* spSkinLinkLabel1 = nullptr;
  QComboBox* cbGetCodeMode = nullptr;
  QLineEdit* edText = nullptr;
  QComboBox* cbRotate = nullptr;
  QCheckBox* cbPrintBarcode = nullptr;
  QLineEdit* edBarcodeLeftMargin = nullptr;
  QLineEdit* edBarcodeTopMargin = nullptr;
  QLineEdit* edBarcodeHeight = nullptr;
  QLineEdit* edBarcodeWidth = nullptr;
  QCheckBox* cbPrintText = nullptr;
  QLineEdit* edTextLeftMargin = nullptr;
  QLineEdit* edTextTopMargin = nullptr;
  QComboBox* cbFontName = nullptr;
  QLineEdit* edFontHeight = nullptr;
  QCheckBox* cbBold = nullptr;
  QCheckBox* cbItalic = nullptr;
  QCheckBox* cbUnderline = nullptr;
  QCheckBox* cbPrintFixText = nullptr;
  QLineEdit* edFixText = nullptr;
  QLineEdit* edFixTextLeftMargin = nullptr;
  QLineEdit* edFixTextTopMargin = nullptr;
  QComboBox* cbFixTextFontName = nullptr;
  QLineEdit* edFixTextFontHeight = nullptr;
  QCheckBox* cbFixTextBold = nullptr;
  QCheckBox* cbFixTextItalic = nullptr;
  QCheckBox* cbFixTextUnderline = nullptr;
  QCheckBox* cbPrintPass = nullptr;
  QCheckBox* cbPrintDifferent = nullptr;
  QPushButton* spSkinButton2 = nullptr;
  QPushButton* spSkinButton1 = nullptr;
  QPushButton* spSkinButton3 = nullptr;
  QCheckBox* cbHighQuality = nullptr;

 private:
  void SelectPrinter(const std::string& stored_gbk);
  void SelectFont(QComboBox* list, const std::string& stored_gbk);

  QString options_path_;
  LabelPrinter label_printer_;
  QString current_printer_;
  std::string serial_bytes_;
  QString serial_shown_;
  // The page of the current printer, asked of the driver once per choice of printer rather than
  // per repaint; none without a printer.
  std::optional<LabelPage> page_;
};

}  // namespace kq
