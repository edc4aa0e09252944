// Printing labels without a printer: the label window's "打印" and the label printed after each
// test result, with a recorder standing in for the printer. The real queue is in
// print_preview_queue_test.cpp.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/test_result.h"
#include "ui/app_windows.h"
#include "ui/gbk.h"
#include "ui/label_print.h"
#include "ui/tests/ui_test_support.h"
#include "ui/pages/production_page.h"
#include "ui/tfm_main.h"
#include "ui/tfm_print_preview.h"

namespace kq {
namespace {

using testing::UiEnvironment;
using testing::WriteAll;

QString U(const char* s) { return QString::fromUtf8(s); }

constexpr char kDefaultSerial[] = "ABCDEF01234567890";

// One cable's result as the instrument reports it: verdict and the D side's ASN. The MSN is never
// read and the ASN's status never set: neither keeps a serial off the label.
struct Cable {
  const char* asn;
  bool passed = true;
  uint8_t asn_reply = kAsnReplyOk;
};

TestResult ResultOf(const Cable& cable) {
  TestResult r;
  r.ResultSize = kTestResultTag;
  r.HasResult = 1;
  r.Passed = cable.passed ? 1 : 0;
  r.TestFileIndex = 1;
  r.File = DefaultTestFile();
  r.DSide.Present = 1;
  r.DSide.AsnReply = cable.asn_reply;
  SetText(r.DSide.AsnText, cable.asn);
  return r;
}

class LabelPrintingTest : public ::testing::Test {
 protected:
  LabelPrintingTest() {
    StartOptions options;
    options.station_folder = env_.station();
    windows_ = CreateWindows(options, MakeHidEnvironment(true, env_.station()));
    main_ = windows_->main.get();
    label_ = windows_->print_preview.get();
    label_->SetLabelPrinter([this](const PrintSettings& settings, const QString& printer,
                                   const std::optional<LabelPage>& page) {
      printed_.push_back(settings.edText);
      printers_.push_back(printer);
      has_page_.push_back(page.has_value());
      return answer_;
    });
  }
  // Through the frame path, as the instrument's result arrives.
  void Test(const Cable& cable) {
    const auto bytes = EncodeTestResult(ResultOf(cable));
    main_->HandleFrame(rspTestResult, bytes.data(), uint32_t(bytes.size()));
  }
  QLabel* Panel() const { return main_->statusMessagePanel; }
  bool PanelShowsInRed(const QString& text) const {
    return !Panel()->isHidden() && Panel()->text() == text &&
           Panel()->styleSheet().contains(QLatin1String("rgb(255,0,0)"));
  }

  UiEnvironment env_;
  std::unique_ptr<AppWindows> windows_;
  TfmMain* main_ = nullptr;
  TfmPrintPreview* label_ = nullptr;
  LabelPrintStatus answer_ = LabelPrintStatus::kOk;
  std::vector<std::string> printed_;
  QStringList printers_;
  std::vector<bool> has_page_;
};

TEST_F(LabelPrintingTest, ThePrintButtonPrintsTheWindowsLabelAndNeverAnUnencodableSerial) {
  EXPECT_TRUE(label_->spSkinButton1->isEnabled());
  label_->SetPreviewPage(LabelPageOf(QPageSize(QSizeF(50, 25), QPageSize::Millimeter), 203));
  label_->edText->setText(QStringLiteral("C8K58378F2PMQ2V7C"));
  label_->spSkinButton1->click();
  ASSERT_EQ(printed_, std::vector<std::string>{"C8K58378F2PMQ2V7C"});
  EXPECT_EQ(printers_.value(0), label_->current_printer());
  EXPECT_TRUE(has_page_[0]) << "the page the preview shows goes to the printer";
  EXPECT_TRUE(env_.dialogs().messages.isEmpty());

  // Not even the recorder hears of a serial the barcode cannot carry.
  label_->edText->setText(U("AB中"));
  EXPECT_EQ(label_->spSkinButton1Click(), LabelPrintStatus::kUnencodable);
  EXPECT_EQ(printed_.size(), 1u);
  // The operator at the window is told in a box.
  label_->edText->setText(U("AB中"));
  label_->spSkinButton1->click();
  ASSERT_EQ(env_.dialogs().messages.size(), 1);
  EXPECT_TRUE(env_.dialogs().messages[0].contains(U("条码打印失败：AB中")))
      << env_.dialogs().messages[0].toStdString();
  EXPECT_EQ(printed_.size(), 1u);
}

TEST(PrintLabel, WithoutAPrinterNothingIsStarted) {
  const PrintSettings settings;
  const LabelPage page = LabelPageOf(QPageSize(QSizeF(50, 25), QPageSize::Millimeter), 203);
  EXPECT_EQ(PrintLabel(settings, QString(), page), LabelPrintStatus::kNoPrinter);
  EXPECT_EQ(PrintLabel(settings, QStringLiteral("NoSuchPrinter-kq742"), page),
            LabelPrintStatus::kNoPrinter);
  EXPECT_EQ(PrintLabel(settings, QStringLiteral("NoSuchPrinter-kq742"), std::nullopt),
            LabelPrintStatus::kNoPrinter);
}

TEST_F(LabelPrintingTest, TheAfterTestRules) {
  const struct Case {
    const char* name;
    bool print_barcode;  // the main window's "打印条码"
    bool pass_only;      // "测试结果OK才打印"
    bool different_only; // "序列号不同才打印"
    int get_code_mode;
    std::vector<Cable> cables;
    const char* shown;  // edText afterwards
    std::vector<std::string> printed;
  } cases[] = {
      {"every result with an ASN prints", true, false, false, 0,
       {{"C8K58378F2PMQ2V7C"}, {"C8K58378F2PMQ2V7C", false}, {"C4H73920A1BHJ7LAQ"}},
       "C4H73920A1BHJ7LAQ",
       {"C8K58378F2PMQ2V7C", "C8K58378F2PMQ2V7C", "C4H73920A1BHJ7LAQ"}},
      {"NG with OK-only: the serial is shown, not printed", true, true, false, 0,
       {{"C8K58378F2PMQ2V7C", false}, {"C4H73920A1BHJ7LAQ", true}, {"DYG9213J1YLGQ2V7C", false}},
       "DYG9213J1YLGQ2V7C",
       {"C4H73920A1BHJ7LAQ"}},
      {"the same cable twice with different-only; the first compares with the loaded text", true,
       false, true, 0,
       {{kDefaultSerial}, {"C8K58378F2PMQ2V7C"}, {"C8K58378F2PMQ2V7C"}, {"c8k58378f2pmq2v7c"},
        {"C8K58378F2PMQ2V7C"}},
       "C8K58378F2PMQ2V7C",
       {"C8K58378F2PMQ2V7C", "c8k58378f2pmq2v7c", "C8K58378F2PMQ2V7C"}},
      {"results without an ASN leave the window alone", true, false, false, 0,
       {{"C8K58378F2PMQ2V7C", true, 0}, {"", true}, {"C8K58378F2PMQ2V7C", true, 0x7A}},
       kDefaultSerial,
       {}},
      {"first eleven and the last but one", true, false, false, 1,
       {{"ABCDEFGHIJKLMNOPQ"}},
       "ABCDEFGHIJKP",
       {"ABCDEFGHIJKP"}},
      {"print switch off: the serial is shown only", false, false, false, 0,
       {{"C8K58378F2PMQ2V7C"}, {"C4H73920A1BHJ7LAQ"}},
       "C4H73920A1BHJ7LAQ",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    printed_.clear();
    label_->edText->setText(QString::fromLatin1(kDefaultSerial));
    main_->production_page->cbPrintBarcode->setChecked(c.print_barcode);
    label_->cbPrintPass->setChecked(c.pass_only);
    label_->cbPrintDifferent->setChecked(c.different_only);
    label_->cbGetCodeMode->setCurrentIndex(c.get_code_mode);
    for (const Cable& cable : c.cables) Test(cable);
    EXPECT_EQ(label_->edText->text(), QString::fromLatin1(c.shown));
    EXPECT_EQ(printed_, c.printed);
  }
  EXPECT_TRUE(env_.dialogs().messages.isEmpty());
  EXPECT_TRUE(Panel()->isHidden());
}

TEST_F(LabelPrintingTest, TheFirstResultComparesWithTheSerialLoadedFromTheSettings) {
  // A station whose stored serial is the cable tested first.
  windows_.reset();
  WriteAll(env_.station() + QStringLiteral("/Options.ini"),
           "[Print]\r\nedText=C8K58378F2PMQ2V7C\r\ncbPrintDifferent=1\r\n");
  StartOptions options;
  options.station_folder = env_.station();
  windows_ = CreateWindows(options, MakeHidEnvironment(true, env_.station()));
  main_ = windows_->main.get();
  label_ = windows_->print_preview.get();
  ASSERT_EQ(label_->edText->text(), QStringLiteral("C8K58378F2PMQ2V7C"));
  ASSERT_TRUE(label_->cbPrintDifferent->isChecked());
  EXPECT_FALSE(main_->production_page->cbPrintBarcode->isChecked()) << "never stored: off at every start";
  std::vector<std::string> printed;
  label_->SetLabelPrinter([&](const PrintSettings& s, const QString&,
                              const std::optional<LabelPage>&) {
    printed.push_back(s.edText);
    return LabelPrintStatus::kOk;
  });
  main_->production_page->cbPrintBarcode->setChecked(true);
  Test({"C8K58378F2PMQ2V7C"});
  Test({"C4H73920A1BHJ7LAQ"});
  EXPECT_EQ(printed, std::vector<std::string>{"C4H73920A1BHJ7LAQ"});
}

// Mended on purpose: a label that does not print after a test is not passed over in silence: the
// panel says so, in red and without a box that would stop the line, until a label prints again.
TEST_F(LabelPrintingTest, ALabelThatDoesNotPrintIsToldInThePanelUntilOneDoes) {
  main_->production_page->cbPrintBarcode->setChecked(true);
  // The driver refuses the job, then takes the next one.
  answer_ = LabelPrintStatus::kRefused;
  Test({"C8K58378F2PMQ2V7C"});
  EXPECT_TRUE(PanelShowsInRed(U("条码打印失败：C8K58378F2PMQ2V7C"))) << Panel()->text().toStdString();
  answer_ = LabelPrintStatus::kOk;
  Test({"C4H73920A1BHJ7LAQ"});
  EXPECT_TRUE(Panel()->isHidden());

  // A serial the barcode cannot carry (a GBK character in the ASN) starts no job.
  printed_.clear();
  Test({"AB\xB2\xE2" "CD"});  // GBK 测
  EXPECT_TRUE(printed_.empty());
  EXPECT_TRUE(PanelShowsInRed(U("条码打印失败：AB测CD"))) << Panel()->text().toStdString();

  // An ASN byte that is not whole GBK is not dropped on its way through the edit: the serial
  // stays unencodable (instead of printing one character short) and the panel shows the byte.
  Test({"C8K58378F2PMQ2V7\xB0"});
  EXPECT_TRUE(printed_.empty());
  EXPECT_TRUE(PanelShowsInRed(U("条码打印失败：C8K58378F2PMQ2V7\\xB0"))) << Panel()->text().toStdString();
  EXPECT_EQ(label_->CurrentSettings().edText, "C8K58378F2PMQ2V7\xB0") << "saved as it came";
  label_->cbGetCodeMode->setCurrentIndex(1);  // characters 1-11 and 16
  Test({"ABCDEFGHIJKLMNO\xB0\xA1Q"});
  EXPECT_TRUE(printed_.empty());
  EXPECT_TRUE(PanelShowsInRed(U("条码打印失败：ABCDEFGHIJK\\xB0"))) << Panel()->text().toStdString();
  label_->cbGetCodeMode->setCurrentIndex(0);
  // "序列号不同才打印" compares the bytes: the stray byte makes the next cable different.
  label_->cbPrintDifferent->setChecked(true);
  Test({"C8K58378F2PMQ2V7\xB0"});
  Test({"C8K58378F2PMQ2V7"});
  EXPECT_EQ(printed_, std::vector<std::string>{"C8K58378F2PMQ2V7"});
  label_->cbPrintDifferent->setChecked(false);
  // Typed or pasted: a character GBK cannot hold does not become a '?' the barcode would carry.
  printed_.clear();
  label_->edText->setText(QStringLiteral("AB\U0001F600"));
  EXPECT_EQ(label_->spSkinButton1Click(), LabelPrintStatus::kUnencodable);
  EXPECT_TRUE(printed_.empty());

  // No printer: the real printing with no page to print on.
  label_->SetLabelPrinter({});
  label_->SetPreviewPage(std::nullopt);
  Test({"DYG9213J1YLGQ2V7C"});
  EXPECT_TRUE(PanelShowsInRed(U("条码打印失败：DYG9213J1YLGQ2V7C")));

  // A printed label clears only its own message, never a later one of someone else's.
  label_->SetLabelPrinter([](const PrintSettings&, const QString&,
                             const std::optional<LabelPage>&) { return LabelPrintStatus::kOk; });
  main_->ShowStatusMessage(QStringLiteral("other"), Qt::red);
  Test({"F0D12345678901234"});
  EXPECT_EQ(Panel()->text(), QStringLiteral("other"));
  EXPECT_TRUE(env_.dialogs().messages.isEmpty()) << "no box stops the line";
}

}  // namespace
}  // namespace kq
