/*
 * Tests the label subcommand through Dispatch, with a command list holding only kLabelSubcommand
 * and a fresh scratch folder for each test that is removed afterwards. The cases cover usage
 * errors, page sizes in pixels, the resolution stored in the PNG, the PDF header, and template
 * settings overridden by --text and --rotate. They also cover serials the barcode cannot carry
 * and, when zbarimg is installed, scanning the built tool's labels back to their serials.
 */
#include "tools/label/label_command.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/code128.h"

namespace kq::tools {
namespace {

namespace fs = std::filesystem;

class LabelCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name carries a random number so that each test gets a folder of its own.
    dir_ = fs::temp_directory_path() / ("kq742-label-test-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Clears both streams first so each check sees only this run's output, and prepends "label"
  // because Dispatch matches on the subcommand name.
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    args.insert(args.begin(), "label");
    const std::array commands = {kLabelSubcommand};
    return Dispatch(commands, args, out_, err_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(LabelCommandTest, UsageErrors) {
  // Each case must fail as a usage error before anything is drawn. The last case asks for 1000 mm
  // at 600 dpi, which is 23622 pixels and beyond the 20000-pixel limit.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--dpi", "203", "a.png"},
      {"--size", "50x25", "a.png"},
      {"--dpi", "203", "--size", "50x25"},
      {"--dpi", "0", "--size", "50x25", "a.png"},
      {"--dpi", "2o3", "--size", "50x25", "a.png"},
      {"--dpi", "203", "--size", "50", "a.png"},
      {"--dpi", "203", "--size", "50x-25", "a.png"},
      {"--dpi", "203", "--size", "50x25", "a.bmp"},
      {"--dpi", "203", "--size", "50x25", "--rotate", "4", "a.png"},
      {"--dpi", "203", "--size", "50x25", "--color", "red", "a.png"},
      {"--dpi", "203", "--size", "50x25", "a.png", "b.png"},
      {"--dpi", "203", "--size", "50x25", "a.png", "--text"},
      {"--dpi", "600", "--size", "1000x25", "a.png"},
  };
  for (const auto& args : cases) {
    std::string line;
    for (const auto& a : args) line += a + ' ';
    EXPECT_EQ(Run(args), kExitUsage) << line;
    EXPECT_NE(err_.str().find("usage: kq742-tool label"), std::string::npos) << line;
  }
  // No case may leave a file in the scratch folder.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(LabelCommandTest, ThePageIsTheSizeInPixelsAtTheResolution) {
  const struct {
    const char* size;
    int dpi;
    QSize px;
  } cases[] = {{"50x25", 203, {400, 200}}, {"50x25", 300, {591, 295}},
               {"50.8X25.4", 300, {600, 300}}, {"41x5.2", 203, {328, 42}}};
  // For example, 41 mm at 203 dpi is 327.68, rounded to 328, and 5.2 mm is 41.56, rounded to 42;
  // 50.8 x 25.4 mm at 300 dpi is exactly 600 x 300.
  for (const auto& c : cases) {
    ASSERT_EQ(Run({"--dpi", std::to_string(c.dpi), "--size", c.size, Path("l.png")}), kExitOk)
        << err_.str();
    const QImage image(QString::fromStdString(Path("l.png")));
    EXPECT_EQ(image.size(), c.px) << c.size;
    // 203 dpi is stored as 7992 dots per metre, which reads back as 202.997 dpi, inside the 0.5
    // tolerance.
    EXPECT_NEAR(image.dotsPerMeterX() * 0.0254, c.dpi, 0.5);
  }
  // The default 1.7 mm margin at 203 dpi: the first bar in column 13.
  ASSERT_EQ(Run({"--dpi", "203", "--size", "50x25", Path("l.png")}), kExitOk);
  const QImage image(QString::fromStdString(Path("l.png")));
  const int row = 15 + 20;  // inside the bars (2 mm top margin, 5.2 mm bars)
  // Column 12 being light and column 13 being black pins the start of the first bar to exactly
  // that column.
  EXPECT_NE(image.pixel(12, row), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(13, row), qRgb(0, 0, 0));

  ASSERT_EQ(Run({"--dpi", "203", "--size", "50x25", Path("l.pdf")}), kExitOk) << err_.str();
  std::ifstream pdf(Path("l.pdf"), std::ios::binary);
  std::string head(5, '\0');
  pdf.read(head.data(), 5);
  // Only the "%PDF-" header is checked, not the drawn content.
  EXPECT_EQ(head, "%PDF-");
}

TEST_F(LabelCommandTest, TemplateTextAndRotation) {
  // The template's settings, with --text and --rotate over its own.
  std::ofstream(Path("t.PNT"), std::ios::binary)
      << "[Print]\r\nedText=FROMTEMPLATE\r\ncbRotate=1\r\ncbPrintText=0\r\n"
         "edBarcodeLeftMargin=5\r\n";
  // Returns the leftmost column that holds any pixel darker than mid grey, or -1 for a blank page.
  const auto first_dark_column = [&](const std::string& file) {
    const QImage image(QString::fromStdString(Path(file)));
    for (int x = 0; x < image.width(); ++x) {
      for (int y = 0; y < image.height(); ++y) {
        if (qGray(image.pixel(x, y)) < 128) return x;
      }
    }
    return -1;
  };
  // No --rotate or --text is given here, so the template's cbRotate=1 and its own text are used.
  ASSERT_EQ(Run({"--template", Path("t.PNT"), "--dpi", "203", "--size", "50x25",
                 Path("t1.png")}),
            kExitOk);
  EXPECT_EQ(first_dark_column("t1.png"), 15) << "90°: the top margin from the left edge";
  ASSERT_EQ(Run({"--template", Path("t.PNT"), "--rotate", "0", "--text", "123456", "--dpi",
                 "203", "--size", "50x25", Path("t0.png")}),
            kExitOk);
  // 5 mm at 203 dpi is 39.96 pixels, and the first dark column is 39.
  EXPECT_EQ(first_dark_column("t0.png"), 39) << "0°: the template's 5 mm left margin";

  // A missing template fails with kExitFailure, names the file in its message and leaves no
  // output.
  EXPECT_EQ(Run({"--template", Path("none.PNT"), "--dpi", "203", "--size", "50x25",
                 Path("x.png")}),
            kExitFailure);
  EXPECT_NE(err_.str().find("none.PNT"), std::string::npos);
  EXPECT_FALSE(fs::exists(Path("x.png")));
}

TEST_F(LabelCommandTest, ASerialTheBarcodeCannotCarryWritesNothing) {
  // AB中 in UTF-8, a tab; and what GBK cannot hold must not print as '?': bytes that are not
  // UTF-8, an emoji.
  for (const char* text : {"AB\xE4\xB8\xAD", "A\tB", "\xFF\xFE", "A\x80" "B", "\xF0\x9F\x98\x80"}) {
    SCOPED_TRACE(text);
    // Every case must end with the barcode error alone on stderr and no output file.
    EXPECT_EQ(Run({"--text", text, "--dpi", "203", "--size", "50x25", Path("x.png")}),
              kExitFailure);
    EXPECT_EQ(err_.str(), std::string(kCode128Error) + "\n");
    EXPECT_FALSE(fs::exists(Path("x.png")));
  }
}

// The labels of the built kq742-tool, read back by a barcode scanner program.
std::string Capture(const std::string& command) {
  // Runs the command through popen, collects all of its standard output and drops trailing line
  // ends, so a single decoded line compares equal to the serial. The result is an empty string if
  // the pipe cannot be opened.
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  std::array<char, 256> buffer;
  while (fgets(buffer.data(), int(buffer.size()), pipe)) output += buffer.data();
  pclose(pipe);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output;
}

TEST_F(LabelCommandTest, LabelsScanBackToTheSerial) {
  // The test is skipped, not failed, on machines without zbarimg.
  if (std::system("command -v zbarimg >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "zbarimg (zbar-tools) is not installed: labels not scanned";
  }
  // At 203 dpi the default 41 mm barcode gives 327 pixels for 189 (ABCDEF01234567890) or 222
  // (the ASN) modules: under 2 pixels a module, which zbar cannot read. A label that must scan
  // at 203 dpi needs about 2 pixels a module, so that one is checked with a 56 mm barcode on
  // a 60 mm label; at 300 dpi the defaults scan.
  std::ofstream(Path("wide.PNT"), std::ios::binary) << "[Print]\r\nedBarcodeWidth=56\r\n";
  const struct {
    const char* dpi;
    std::string template_args;
    const char* landscape;
    const char* portrait;  // turned by 90° or 270° the label is fed the other way
  } setups[] = {{"203", " --template " + Path("wide.PNT"), "60x25", "25x60"},
                {"300", "", "50x25", "25x50"}};
  const char* serials[] = {"ABCDEF01234567890", "12345678901234567", "C8K58378F2PMQ2V7C"};
  for (const auto& setup : setups) {
    for (const char* serial : serials) {
      for (int rotate = 0; rotate < 4; ++rotate) {
        const std::string png = Path("scan.png");
        // Runs the built tool as a separate process with its stderr discarded; odd rotations (90°
        // and 270°) take the setup's portrait size.
        const std::string draw = std::string(KQ742_TOOL_PATH) + " label" + setup.template_args +
                                 " --text " + serial + " --rotate " + std::to_string(rotate) +
                                 " --dpi " + setup.dpi + " --size " +
                                 (rotate % 2 ? setup.portrait : setup.landscape) + " " + png +
                                 " 2>/dev/null";
        ASSERT_EQ(std::system(draw.c_str()), 0) << draw;
        // zbarimg -q --raw prints only the decoded data, so the output must equal the serial
        // exactly.
        EXPECT_EQ(Capture("zbarimg -q --raw " + png + " 2>/dev/null"), serial)
            << setup.dpi << " dpi, rotation " << rotate;
      }
    }
  }
}

}  // namespace
}  // namespace kq::tools
