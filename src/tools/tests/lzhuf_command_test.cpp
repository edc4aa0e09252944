/*
 * Tests the "lzhuf" subcommand's pack and unpack through Dispatch. Each test gets its own fixture
 * with a randomly named temporary folder, removed in TearDown. Run clears both output streams and
 * captures them. The tests check a round trip against LzhufDecodeToVector, the handling of an
 * empty file, the usage errors, and that failures name the file and leave the target and the
 * folder's file count untouched.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/lzhuf.h"
#include "tools/subcommand.h"

namespace kq::tools {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix gives each run its own folder, so runs that happen at the same time do not
    // share files.
    dir_ =
        fs::temp_directory_path() / ("kq742-tools-test-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  static void WriteBytes(const std::string& path, const Bytes& data) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
  }
  static Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Clearing both streams first means each check sees only the latest command's output.
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    return Dispatch(args, out_, err_);
  }

  // Files in the test folder: a failed write must not leave temporary files behind.
  size_t FileCount() const {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(ToolTest, PackThenUnpackRestoresTheFile) {
  Bytes data(30000);
  std::mt19937 gen(1);
  // Every fourth byte is random and the rest are spaces, so the data compresses and the EXPECT_LT
  // below can hold.
  for (size_t i = 0; i < data.size(); ++i) data[i] = i % 4 ? ' ' : static_cast<uint8_t>(gen());
  WriteBytes(Path("in.bin"), data);
  // A target that already exists shows that pack replaces it.
  WriteBytes(Path("packed.lzh"), Bytes{1, 2, 3});  // replaced

  ASSERT_EQ(Run({"lzhuf", "pack", Path("in.bin"), Path("packed.lzh")}), kExitOk) << err_.str();
  Bytes packed = ReadBytes(Path("packed.lzh"));
  EXPECT_LT(packed.size(), data.size());
  Bytes decoded;
  ASSERT_TRUE(LzhufDecodeToVector(packed, decoded).ok());
  EXPECT_EQ(decoded, data);

  ASSERT_EQ(Run({"lzhuf", "unpack", Path("packed.lzh"), Path("out.bin")}), kExitOk) << err_.str();
  EXPECT_EQ(ReadBytes(Path("out.bin")), data);
  EXPECT_NE(out_.str().find("out.bin"), std::string::npos);
  // The three files are in.bin, packed.lzh and out.bin.
  EXPECT_EQ(FileCount(), 3u);

  // An empty file is a valid input too.
  WriteBytes(Path("empty"), {});
  ASSERT_EQ(Run({"lzhuf", "pack", Path("empty"), Path("empty.lzh")}), kExitOk);
  ASSERT_EQ(Run({"lzhuf", "unpack", Path("empty.lzh"), Path("empty.out")}), kExitOk);
  EXPECT_TRUE(ReadBytes(Path("empty.out")).empty());
}

TEST_F(ToolTest, BadCommandLinesPrintUsage) {
  // The empty line and "nosuch" fail in Dispatch. The rest reach lzhuf's own argument check.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"nosuch"},
      {"lzhuf"},
      {"lzhuf", "pack"},
      {"lzhuf", "pack", "a"},
      {"lzhuf", "pack", "a", "b", "c"},
      {"lzhuf", "squash", "a", "b"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(Run(args), kExitUsage) << testing::PrintToString(args);
    EXPECT_NE(err_.str().find("usage:"), std::string::npos) << testing::PrintToString(args);
  }
  EXPECT_EQ(Run({"--help"}), kExitOk);
  EXPECT_NE(out_.str().find("lzhuf"), std::string::npos);
  // No usage error or help output created a file.
  EXPECT_EQ(FileCount(), 0u);
}

TEST_F(ToolTest, FailuresNameTheFileAndLeaveNoPartialOutput) {
  WriteBytes(Path("in.bin"), Bytes(100, 'x'));
  // 13 zero bytes that unpack must reject.
  WriteBytes(Path("short.lzh"), Bytes(13, 0));
  WriteBytes(Path("keep.bin"), Bytes{9, 9, 9});
  fs::create_directory(dir_ / "folder");
  // The baseline is four entries: in.bin, short.lzh, keep.bin and folder.
  const size_t files = FileCount();

  const struct {
    std::vector<std::string> args;
    std::string named;  // the file the message must name
  } cases[] = {
      {{"lzhuf", "pack", Path("missing.bin"), Path("keep.bin")}, "missing.bin"},
      {{"lzhuf", "pack", Path("folder"), Path("keep.bin")}, "folder"},
      {{"lzhuf", "unpack", Path("short.lzh"), Path("keep.bin")}, "short.lzh"},
      {{"lzhuf", "pack", Path("in.bin"), Path("folder")}, "folder"},
      {{"lzhuf", "pack", Path("in.bin"), Path("no/such/dir/out.lzh")}, "out.lzh"},
  };
  // Each failing run must name the file, keep keep.bin's bytes, leave the file count as it was,
  // and leave folder in place.
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.args), kExitFailure) << c.named;
    EXPECT_NE(err_.str().find(c.named), std::string::npos) << err_.str();
    EXPECT_EQ(ReadBytes(Path("keep.bin")), (Bytes{9, 9, 9})) << c.named;
    EXPECT_EQ(FileCount(), files) << c.named;
    EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  }
}

}  // namespace
}  // namespace kq::tools
