/*
 * Drives the result subcommand on saved test-result files and checks both its output and its
 * refusals. ResultToolTest adds two writers to the shared tool fixture: one saves raw bytes, and
 * the other encodes a TestResult first. A test can therefore start from a valid encoding and then
 * damage it byte by byte. Sample builds a failed result with only the D side present, and the show
 * tests read it back as the grid.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/test_result.h"
#include "tools/subcommand.h"
#include "tools/tests/tool_test_support.h"

namespace kq::tools {
namespace {

namespace fs = std::filesystem;

class ResultToolTest : public test_support::ToolTest {
 protected:
  std::string Save(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::string Save(const std::string& name, const TestResult& r) {
    const auto bytes = EncodeTestResult(r);
    return Save(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
};

// Passed is 0 and HasResult is 1, so the verdict line reads NG. The U side is absent, so its
// column stays empty.
TestResult Sample() {
  TestResult r;
  r.ResultSize = kTestResultTag;
  r.HasResult = 1;
  r.Passed = 0;
  r.TestFileIndex = 11;
  SetText(r.File.Name, "\xC6\xBB\xB9\xFB 1m");  // GBK "苹果 1m"
  r.File.ProductType = 4;
  r.File.MinOpenVoltage = 4750;
  r.File.MaxOpenVoltage = 5250;
  r.DSide.Present = 1;
  r.DSide.OpenVoltage = 4987;
  r.DSide.GndLineStatus = 16;
  r.USide.Present = 0;
  return r;
}

TEST_F(ResultToolTest, ShowsTheGridRows) {
  ASSERT_EQ(Run({"result", "show", Save("r.bin", Sample())}), kExitOk) << err_.str();
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 22u);
  // TestFileIndex 11 is shown as 12, so the shown number counts from one.
  EXPECT_EQ(lines[0], "测试文件:12  名称:苹果 1m  类型:苹果");
  EXPECT_EQ(lines[1], "判定: NG");
  EXPECT_EQ(lines[2], "测试项目 | 测试条件 | 下面(D面)测试结果 | 上面(U面)测试结果 | 参考值");
  // 4987 is shown as 4.99V and the limits 4750 and 5250 as 4.75 - 5.25V, which is thousandths of a
  // volt rounded to two places.
  EXPECT_EQ(lines[3], "空载电压 |  | 4.99V |  | 4.75 - 5.25V");
  EXPECT_EQ(lines[7], "GND线 |  | GND开路 |  | ");
  EXPECT_EQ(lines[21].substr(0, lines[21].find(' ')), "主控芯片方案");
}

TEST_F(ResultToolTest, VerdictLine) {
  TestResult r = Sample();
  r.InstrumentFault = 1;
  ASSERT_EQ(Run({"result", "show", Save("fault.bin", r)}), kExitOk);
  EXPECT_EQ(Lines()[1], "判定: 仪器故障");
  // With HasResult cleared the verdict is blank, even though InstrumentFault is still set.
  r.HasResult = 0;
  ASSERT_EQ(Run({"result", "show", Save("none.bin", r)}), kExitOk);
  EXPECT_EQ(Lines()[1], "判定: ");
  EXPECT_EQ(Lines()[3], "空载电压 |  |  |  | ");  // no result: empty data cells
}

TEST_F(ResultToolTest, RefusesWhatIsNotAResult) {
  const auto good = EncodeTestResult(Sample());
  std::vector<uint8_t> bytes(good.begin(), good.end());

  // One extra byte gives 2749, so a valid encoding is 2748 bytes. Any other length is refused, and
  // the message names the length it got.
  bytes.push_back(0);
  EXPECT_EQ(Run({"result", "show", Save("long.bin", bytes)}), kExitFailure);
  EXPECT_NE(err_.str().find("2749 bytes"), std::string::npos) << err_.str();
  bytes.resize(100);
  EXPECT_EQ(Run({"result", "show", Save("short.bin", bytes)}), kExitFailure);
  EXPECT_NE(err_.str().find("100 bytes"), std::string::npos) << err_.str();

  bytes.assign(good.begin(), good.end());
  // Changing only the first byte makes the reported tag 0x0ABD, so the first byte is the tag's low
  // byte. A refused file writes nothing to standard output.
  bytes[0] = 0xBD;
  EXPECT_EQ(Run({"result", "show", Save("tag.bin", bytes)}), kExitFailure);
  EXPECT_NE(err_.str().find("0x0ABD"), std::string::npos) << err_.str();
  EXPECT_TRUE(out_.str().empty());

  EXPECT_EQ(Run({"result", "show", (dir_ / "missing.bin").string()}), kExitFailure);
  EXPECT_FALSE(err_.str().empty());
  // An unknown action and a missing action are usage errors, not failures.
  EXPECT_EQ(Run({"result", "print", "x"}), kExitUsage);
  EXPECT_EQ(Run({"result"}), kExitUsage);
}

}  // namespace
}  // namespace kq::tools
