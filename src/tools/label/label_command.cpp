/*
 * Implements the label subcommand. It parses the options and works out the page in whole pixels at
 * the given resolution. The print settings come from a .PNT template's Print section or from the
 * defaults, with --text and --rotate applied over them, and RenderLabel draws one label into a PDF
 * or PNG held in memory. The output goes through WriteFileReplacing only after the serial has been
 * checked as encodable and rendering has reported kOk, so a failure leaves no file. When no Qt
 * application is running, a GUI one is started on the offscreen platform.
 */
#include "tools/label/label_command.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStringEncoder>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/code128.h"
#include "core/print_settings.h"
#include "core/profile.h"
#include "label/font_substitutes.h"
#include "label/label_render.h"
#include "tools/file_io.h"

namespace kq::tools {
namespace {

constexpr std::string_view kUsage =
    "usage: kq742-tool label [--template FILE.PNT] [--text SERIAL] [--rotate 0..3]\n"
    "                        --dpi N --size WxH OUT.png|OUT.pdf\n"
    "  Draws one label as a printer of N dots per inch with a page of W x H millimetres\n"
    "  (decimals allowed, e.g. 50x25) would print it: the page is W x N / 25.4 pixels across,\n"
    "  rounded. The settings are those of the template's section Print, or the label window's\n"
    "  defaults without one; --text and --rotate (0, 90, 180, 270 degrees counter-clockwise)\n"
    "  override them. A serial the barcode cannot carry writes nothing and exits with 1.\n";

constexpr std::string_view kPrefix = "kq742-tool label: ";

// Larger pages are refused: a PNG of them would need gigabytes.
constexpr int kMaxPagePixels = 20000;

int Usage(std::ostream& err, std::string_view problem) {
  if (!problem.empty()) err << kPrefix << problem << "\n\n";
  err << kUsage;
  return kExitUsage;
}

// Parses decimal with no leading whitespace or plus, and the whole text must be the number, so
// "2o3" is refused.
std::optional<int> ParseInt(std::string_view text) {
  int value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// The fixed format takes decimals such as "50.8" but no exponent, so "5e1" stops after the "5" and
// is refused; zero and negatives fail the value > 0 test.
std::optional<double> ParsePositive(std::string_view text) {
  double value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value,
                                 std::chars_format::fixed);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !(value > 0)) {
    return std::nullopt;
  }
  return value;
}

// The name is taken by value and lower-cased, so "L.PNG" matches ".png"; it must also be longer
// than the suffix, so a bare ".png" is refused.
bool HasSuffix(std::string name, std::string_view suffix) {
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  return name.size() > suffix.size() && name.ends_with(suffix);
}

// Fonts need a QGuiApplication. The tool never shows anything, so it needs no display either.
std::unique_ptr<QGuiApplication> StartGui() {
  // When an application already exists, nothing is started and nullptr is returned; the caller
  // then checks that the existing application is a GUI one.
  if (QCoreApplication::instance() != nullptr) return nullptr;
  // An existing QT_QPA_PLATFORM value is kept, so a caller can choose another platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Static because QGuiApplication keeps references to argc and argv for as long as it lives.
  static int argc = 1;
  static char name[] = "kq742-tool";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace

int RunLabel(Args args, std::ostream& /*out*/, std::ostream& err) {
  std::optional<std::string> template_path, text;
  std::optional<int> rotate, dpi;
  std::optional<double> width_mm, height_mm;
  std::optional<std::string> out_path;
  // Every option takes the next argument as its value, and a repeated option overrides the earlier
  // one; the one argument without "--" is the output path.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool option = a.starts_with("--");
    if (!option) {
      if (out_path) return Usage(err, "more than one output file");
      out_path = a;
      continue;
    }
    if (i + 1 >= args.size()) return Usage(err, "'" + a + "' needs a value");
    const std::string& value = args[++i];
    if (a == "--template") {
      template_path = value;
    } else if (a == "--text") {
      text = value;
    } else if (a == "--rotate") {
      rotate = ParseInt(value);
      if (!rotate || *rotate < 0 || *rotate > 3) return Usage(err, "--rotate takes 0, 1, 2 or 3");
    } else if (a == "--dpi") {
      dpi = ParseInt(value);
      if (!dpi || *dpi <= 0) return Usage(err, "--dpi takes a positive whole number");
    } else if (a == "--size") {
      // The first x or X splits the text: "50.8X25.4" gives 50.8 and 25.4, while "50x25x3" fails
      // because "25x3" is not a number.
      const size_t x = value.find_first_of("xX");
      if (x != std::string::npos) {
        width_mm = ParsePositive(std::string_view(value).substr(0, x));
        height_mm = ParsePositive(std::string_view(value).substr(x + 1));
      }
      if (x == std::string::npos || !width_mm || !height_mm) {
        return Usage(err, "--size takes WxH in millimetres, e.g. 50x25");
      }
    } else {
      return Usage(err, "unknown option '" + a + "'");
    }
  }
  // height_mm needs no check of its own, because --size either sets both values or returns a usage
  // error.
  if (!dpi || !width_mm || !out_path) return Usage(err, "--dpi, --size and OUT are needed");
  const bool pdf = HasSuffix(*out_path, ".pdf");
  if (!pdf && !HasSuffix(*out_path, ".png")) return Usage(err, "OUT must end in .png or .pdf");

  // As a printer's driver gives the page: whole pixels, and millimetres made back from them.
  const long page_w_px = std::lround(*width_mm * *dpi / 25.4);
  // For 50x25 at 203 dpi, 50 × 203 / 25.4 = 399.6 rounds to 400 pixels, and 25 mm gives 199.8, so
  // 200 pixels. 1000 mm at 600 dpi is 23622 pixels and is refused below.
  const long page_h_px = std::lround(*height_mm * *dpi / 25.4);
  if (page_w_px < 1 || page_h_px < 1 || page_w_px > kMaxPagePixels ||
      page_h_px > kMaxPagePixels) {
    return Usage(err, "the page must be 1 to " + std::to_string(kMaxPagePixels) +
                          " pixels each way at this resolution");
  }
  const int pw = int(page_w_px), ph = int(page_h_px);
  // The page handed to RenderLabel is measured back from the whole pixels: 400 pixels at 203 dpi
  // is 50.05 mm, not 50.
  const float page_w_mm = static_cast<float>(double(pw) / *dpi * 25.4);
  const float page_h_mm = static_cast<float>(double(ph) / *dpi * 25.4);

  PrintSettings settings;
  if (template_path) {
    std::error_code ec;
    if (!std::filesystem::exists(*template_path, ec)) {
      // The profile functions would read a missing file as defaults; here it is a typo.
      err << kPrefix << "cannot read '" << *template_path << "': no such file\n";
      return kExitFailure;
    }
    ProfileFile file;
    const ProfileFile::LoadResult loaded = file.Load(*template_path);
    if (!loaded.ok) {
      err << kPrefix << loaded.error << '\n';
      return kExitFailure;
    }
    settings = ReadPrintSettings(file);
  }
  const std::unique_ptr<QGuiApplication> app = StartGui();
  // This also fails when a non-GUI QCoreApplication is already running, since StartGui then starts
  // nothing.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    err << kPrefix << "needs a Qt GUI application\n";
    return kExitFailure;
  }
  InstallFontSubstitutes();
  // Strictly: a character GBK cannot hold, or bytes that are not UTF-8, must not become a '?'
  // that the barcode would carry.
  if (text) settings.edText = LabelSerialToGbk(QString::fromStdString(*text));
  if (rotate) settings.cbRotate = *rotate;
  // Checked first, as printing does, so that an unencodable serial leaves no file.
  if (!LabelEncodable(settings, settings.edText)) {
    err << kCode128Error << '\n';
    return kExitFailure;
  }

  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  LabelStatus status = LabelStatus::kOk;
  if (pdf) {
    QPdfWriter writer(&buffer);
    writer.setResolution(*dpi);
    // The PDF page uses the millimetres as given, not the ones rounded to whole pixels, while
    // RenderLabel draws with the rounded ones.
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(*width_mm, *height_mm), QPageSize::Millimeter),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    writer.setCreator("kq742-tool");
    QPainter painter(&writer);
    if (!painter.isActive()) {
      err << kPrefix << "the PDF could not be started\n";
      return kExitFailure;
    }
    status = RenderLabel(settings, settings.edText, settings.edFixText, page_h_mm, page_w_mm, ph,
                         pw, painter);
    // Ending the painter finishes the PDF in the buffer before the buffer is closed and written
    // out.
    painter.end();
  } else {
    QImage image(pw, ph, QImage::Format_RGB32);
    if (image.isNull()) {
      err << kPrefix << "no memory for a page of " << pw << " x " << ph << " pixels\n";
      return kExitFailure;
    }
    // The resolution goes with the picture, so it prints at the label's size.
    image.setDotsPerMeterX(int(std::lround(*dpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(*dpi / 0.0254)));
    {
      QPainter painter(&image);
      status = RenderLabel(settings, settings.edText, settings.edFixText, page_h_mm, page_w_mm,
                           ph, pw, painter);
    }
    if (!image.save(&buffer, "PNG")) {
      err << kPrefix << "the PNG could not be made\n";
      return kExitFailure;
    }
  }
  buffer.close();
  // A status other than kOk from rendering gets the same barcode message as the earlier
  // encodability check.
  if (status != LabelStatus::kOk) {
    err << kCode128Error << '\n';
    return kExitFailure;
  }
  const FileResult written = WriteFileReplacing(
      *out_path, std::span(reinterpret_cast<const uint8_t*>(bytes.constData()),
                           size_t(bytes.size())));
  if (!written.ok) {
    err << kPrefix << written.message << '\n';
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace kq::tools
