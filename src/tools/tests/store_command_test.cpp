/*
 * Packs two Intel HEX texts into a firmware store through the store subcommand, then lists and
 * unpacks it. It checks what the program's own readers (StoreEntryCount, ReadStoreText,
 * LocateStoreEntry) find in the result. MainText and kAuxText produce the inputs, and HexRecord
 * and the fixture come from the shared tool test support. Each test starts from main.hex and
 * aux.hex written in SetUp, so FileCount checks count those two plus whatever a command left
 * behind. Failure tests compare the folder and any existing store before and after, to show that a
 * refused command writes nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/firmware.h"
#include "tools/subcommand.h"
#include "tools/tests/tool_test_support.h"

namespace kq::tools {
namespace {

using test_support::HexRecord;
using test_support::kHexEnd;
using Bytes = std::vector<uint8_t>;

// A main image from 0x08004000 to `end` (exclusive), 32 bytes a record.
std::string MainText(uint32_t end) {
  // A type 4 record sets the upper address half to 0x0800, so the data records that follow land at
  // 0x08004000 and up.
  std::string text = HexRecord(4, 0, {0x08, 0x00}) + "\r\n";
  for (uint32_t at = 0x4000; at < end; at += 32) {
    // Each record's bytes all equal its address shifted right five and truncated to a byte: 0x4000
    // fills with 0x00 and 0x4020 with 0x01. The last record is cut to end - at, so an end of
    // 0x4207 ends with a 7-byte record at 0x4200.
    text += HexRecord(0, static_cast<uint16_t>(at),
                      Bytes(std::min(32u, end - at), static_cast<uint8_t>(at >> 5))) +
            "\r\n";
  }
  return text + kHexEnd + "\r\n";
}
// Four bytes sit at the start and four end at 0x07FF, so the auxiliary data reaches exactly 2048
// bytes.
const std::string kAuxText =
    HexRecord(0, 0, {1, 2, 3, 4}) + "\r\n" + HexRecord(0, 0x07FC, {5, 6, 7, 8}) + "\r\n" + kHexEnd;

class StoreToolTest : public test_support::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    WriteText("main.hex", MainText(0x4800));
    WriteText("aux.hex", kAuxText);
  }

  // Writes KQ-742.fw in the test folder from the two named texts.
  int Pack(const std::string& main = "main.hex", const std::string& aux = "aux.hex") {
    return Run({"store", "pack", Path("KQ-742.fw"), "--main", Path(main), "--aux", Path(aux)});
  }

  Bytes StoreBytes() const {
    const std::string s = ReadText("KQ-742.fw");
    return Bytes(s.begin(), s.end());
  }
};

TEST_F(StoreToolTest, PackListAndUnpack) {
  ASSERT_EQ(Pack(), kExitOk) << err_.str();
  // 18432 is 0x4800, the end offset of the main data, and 2048 is the auxiliary span.
  EXPECT_NE(out_.str().find("main image 18432 bytes, auxiliary image 2048 bytes"),
            std::string::npos)
      << out_.str();

  // What the program reads from it.
  const Bytes store = StoreBytes();
  // There are five entries: 0 to 2 hold nothing, 3 holds the main text and 4 the auxiliary text,
  // each read back byte for byte.
  EXPECT_EQ(StoreEntryCount(store), 5u);
  EXPECT_EQ(ReadStoreText(store, kStoreMainEntry), MainText(0x4800));
  EXPECT_EQ(ReadStoreText(store, kStoreAuxEntry), kAuxText);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(ReadStoreEntry(store, i), Bytes{}) << i;

  ASSERT_EQ(Run({"store", "list", Path("KQ-742.fw")}), kExitOk) << err_.str();
  const uint32_t main_length = LocateStoreEntry(store, 3)->length;
  const uint32_t aux_length = LocateStoreEntry(store, 4)->length;
  // Each line is index, offset, stored length, text size and name. The auxiliary entry starts
  // where the main one ends, and the stored lengths are taken from the store rather than
  // predicted.
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "0 0 0 empty",
                         "1 0 0 empty",
                         "2 0 0 empty",
                         "3 0 " + std::to_string(main_length) + " " +
                             std::to_string(MainText(0x4800).size()) + " main image",
                         "4 " + std::to_string(main_length) + " " + std::to_string(aux_length) +
                             " " + std::to_string(kAuxText.size()) + " auxiliary image",
                     }));

  ASSERT_EQ(Run({"store", "unpack", Path("KQ-742.fw"), "3", Path("main.out")}), kExitOk);
  EXPECT_EQ(ReadText("main.out"), MainText(0x4800));
  ASSERT_EQ(Run({"store", "unpack", Path("KQ-742.fw"), "4", Path("aux.out")}), kExitOk);
  EXPECT_EQ(ReadText("aux.out"), kAuxText);

  // Failed unpacks create no output file, so the five files are main.hex, aux.hex, the store,
  // main.out and aux.out.
  EXPECT_EQ(Run({"store", "unpack", Path("KQ-742.fw"), "0", Path("x")}), kExitFailure);
  EXPECT_NE(err_.str().find("entry 0 is empty"), std::string::npos) << err_.str();
  EXPECT_EQ(Run({"store", "unpack", Path("KQ-742.fw"), "5", Path("x")}), kExitFailure);
  EXPECT_NE(err_.str().find("no entry 5 (5 entries)"), std::string::npos) << err_.str();
  EXPECT_EQ(FileCount(), 5u);
}

// Each case must fail, name the trouble, leave the earlier store untouched and add no file.
TEST_F(StoreToolTest, PackRefusesTextsTheProgramWouldNotLoad) {
  WriteText("KQ-742.fw", "the delivery before");
  WriteText("cut.hex", MainText(0x4800).substr(0, 400));
  // Lower-case hex digits are refused, and the message names the file and line.
  WriteText("lower.hex", ":0100000001fe\r\n" + kHexEnd);
  WriteText("short.hex", MainText(0x4207));  // ends inside the checksum word
  WriteText("outside.hex", HexRecord(0, 0x0800, {1}) + "\n" + kHexEnd);
  const size_t files = FileCount();

  const struct {
    const char* name;
    std::string main, aux;
    std::string said;
  } cases[] = {
      {"main cut short", "cut.hex", "aux.hex", "without an end record"},
      {"aux in lower case", "main.hex", "lower.hex", "lower.hex' line 1"},
      {"main too short for its header", "short.hex", "aux.hex", "0x4200-0x4207"},
      {"aux beyond 2048 bytes", "main.hex", "outside.hex", "no data byte"},
      {"main missing", "missing.hex", "aux.hex", "missing.hex"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Pack(c.main, c.aux), kExitFailure) << c.name;
    EXPECT_NE(err_.str().find(c.said), std::string::npos) << c.name << ": " << err_.str();
    EXPECT_EQ(ReadText("KQ-742.fw"), "the delivery before") << c.name;
    EXPECT_EQ(FileCount(), files) << c.name;
  }
  // One byte more and the header words fit.
  WriteText("short.hex", MainText(0x4208));
  EXPECT_EQ(Pack("short.hex"), kExitOk) << err_.str();
}

// The simulated instrument's store is marked, so that no program hands it to a real instrument.
TEST_F(StoreToolTest, ASimulatedOnlyStoreIsMarked) {
  // Packing without the flag leaves the store unmarked. The marked store still yields its main
  // text.
  ASSERT_EQ(Pack(), kExitOk);
  EXPECT_FALSE(StoreIsSimulatedOnly(StoreBytes()));
  ASSERT_EQ(Run({"store", "pack", Path("KQ-742.fw"), "--main", Path("main.hex"), "--aux",
                 Path("aux.hex"), "--simulated-only"}),
            kExitOk)
      << err_.str();
  EXPECT_TRUE(StoreIsSimulatedOnly(StoreBytes()));
  EXPECT_TRUE(ReadStoreText(StoreBytes(), kStoreMainEntry).has_value());
}

TEST_F(StoreToolTest, DamagedStoresAreToldNotRead) {
  ASSERT_EQ(Pack(), kExitOk);
  const Bytes good = StoreBytes();
  // The directory is the five entries just before an 8-byte tail at the end of the file.
  const size_t directory = good.size() - 8 - 5 * kStoreEntrySize;
  // Writes a directory field the way the store holds it. Each byte is XORed with the key byte at
  // its position counted from the directory start, so the reader decodes the field as value.
  auto put_field = [&](Bytes& store, size_t at, uint32_t value) {
    uint8_t plain[4];
    PutU32(plain, value);
    for (size_t i = 0; i < 4; ++i) {
      store[directory + at + i] = plain[i] ^ kStoreKey[(at + i) % kStoreKey.size()];
    }
  };

  // Entry 3 reaching past the end of the file; entry 4 declaring a huge unpacked size.
  Bytes damaged = good;
  // Offset 56 within entry 3 holds the length that list prints; it is set one past the file size.
  put_field(damaged, 3 * kStoreEntrySize + 56, static_cast<uint32_t>(good.size() + 1));
  const uint32_t aux_offset = LocateStoreEntry(good, 4)->offset;
  // The unpacked size sits 10 bytes into the auxiliary data and is not keyed, so it is written
  // plain.
  PutU32(damaged.data() + aux_offset + 10, kStoreTextMaxSize + 1);
  WriteText("damaged.fw", std::string(damaged.begin(), damaged.end()));

  // list still succeeds on a damaged store and marks the bad entries. Only unpack refuses them.
  ASSERT_EQ(Run({"store", "list", Path("damaged.fw")}), kExitOk);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], "3 0 " + std::to_string(good.size() + 1) + " damaged main image");
  EXPECT_TRUE(lines[4].ends_with(" damaged auxiliary image")) << lines[4];
  EXPECT_EQ(Run({"store", "unpack", Path("damaged.fw"), "3", Path("x")}), kExitFailure);
  EXPECT_NE(err_.str().find("outside the file"), std::string::npos) << err_.str();
  EXPECT_EQ(Run({"store", "unpack", Path("damaged.fw"), "4", Path("x")}), kExitFailure);
  EXPECT_NE(err_.str().find("more than the limit"), std::string::npos) << err_.str();

  WriteText("not-a-store", "abc");
  // A three-byte file is refused by both actions with the same message.
  for (const std::string action : {"list", "unpack"}) {
    std::vector<std::string> args = {"store", action, Path("not-a-store")};
    if (action == "unpack") args.insert(args.end(), {"3", Path("x")});
    EXPECT_EQ(Run(args), kExitFailure) << action;
    EXPECT_NE(err_.str().find("holds no firmware store"), std::string::npos) << err_.str();
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
}

TEST_F(StoreToolTest, BadCommandLinesPrintUsage) {
  const std::string fw = Path("KQ-742.fw");
  // Each line misses an argument, repeats an option or the store name, names an unknown option or
  // action, or gives an index that is not a non-negative number.
  const std::vector<std::vector<std::string>> cases = {
      {"store"},
      {"store", "squash", fw},
      {"store", "pack", fw, "--main", Path("main.hex")},
      {"store", "pack", "--main", Path("main.hex"), "--aux", Path("aux.hex")},
      {"store", "pack", fw, fw, "--main", Path("main.hex"), "--aux", Path("aux.hex")},
      {"store", "pack", fw, "--main", Path("main.hex"), "--aux"},
      {"store", "pack", fw, "--main", "a", "--main", "b", "--aux", "c"},
      {"store", "pack", fw, "--main", "a", "--aux", "c", "--misc", "d"},
      {"store", "list"},
      {"store", "list", fw, fw},
      {"store", "unpack", fw, "3"},
      {"store", "unpack", fw, "three", Path("x")},
      {"store", "unpack", fw, "-1", Path("x")},
      {"store", "unpack", fw, "", Path("x")},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(Run(args), kExitUsage) << testing::PrintToString(args);
    EXPECT_NE(err_.str().find("usage: kq742-tool store"), std::string::npos)
        << testing::PrintToString(args);
  }
  // None of the refused command lines wrote a store.
  EXPECT_EQ(FileCount(), 2u);  // main.hex and aux.hex
}

}  // namespace
}  // namespace kq::tools
