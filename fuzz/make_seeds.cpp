// Writes the seed corpora of the fuzz targets (fuzz/corpus/TARGET/*) from the program's own
// writers, so each target starts from inputs of the real formats. Run by hand when a format
// changes:  build/fuzz/make_fuzz_seeds fuzz/corpus
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/firmware.h"
#include "core/frame.h"
#include "core/lzhuf.h"
#include "core/options.h"
#include "core/print_settings.h"
#include "core/profile.h"
#include "core/record_file.h"
#include "core/test_file_format.h"
#include "core/test_result.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

fs::path out_root;

void Write(const std::string& target, const std::string& name, const std::string& bytes) {
  const fs::path dir = out_root / target;
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}
void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
  Write(target, name, std::string(bytes.begin(), bytes.end()));
}
std::string Str(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Bytes FuzzedDataProvider takes its numbers from (the end of the input).
const std::string kTail = std::string("\x03\x01\x02\x05\x00\x07\x01\x04", 8);

kq::TestResult Result(uint8_t passed, const std::string& asn, const std::string& file_name) {
  kq::TestResult r;
  r.ResultSize = kq::kTestResultTag;
  r.HasResult = 1;
  r.Passed = passed;
  r.File = kq::DefaultTestFile();
  kq::SetText(r.File.Name, file_name);
  kq::SetText(r.File.Memo, "\xB1\xB8\xD7\xA2");  // 备注
  for (kq::SideResult* side : {&r.DSide, &r.USide}) {
    side->Present = 1;
    side->Orientation = side == &r.DSide ? 1 : 2;
    side->OpenVoltage = 5012;
    side->LowLoadVoltage = 4950;
    side->LowLoadResistance = 0.123f;
    side->DpStatus = passed ? kq::kStatusOk : kq::kStatusOpen;
    side->DpConnection = 3;
    side->DpResistance = 470;
    side->MsnReply = kq::kMsnReplyOk;
    side->AsnReply = kq::kAsnReplyOk;
    side->ChipIdReply = kq::kChipIdReplyOk;
    side->ChipMaker = 1;
    side->ChipModel = 2;
    kq::SetText(side->MsnText, "C4H1234567");
    kq::SetText(side->AsnText, asn);
  }
  for (size_t i = 0; i < kq::kCurvePoints; ++i) {
    r.CurveCurrent[i] = static_cast<int16_t>(10 * i);
    r.CurveVoltage[i] = static_cast<int16_t>(5000 - i);
  }
  return r;
}

std::string HexText(const Bytes& data, uint32_t address) {
  std::string text;
  char line[600];
  const auto record = [&](uint8_t type, uint16_t at, const uint8_t* bytes, size_t n) {
    uint8_t sum = static_cast<uint8_t>(n + (at >> 8) + at + type);
    std::string digits;
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(line, sizeof line, "%02X", bytes[i]);
      digits += line;
      sum = static_cast<uint8_t>(sum + bytes[i]);
    }
    std::snprintf(line, sizeof line, ":%02X%04X%02X%s%02X\r\n", unsigned(n), at, type,
                  digits.c_str(), uint8_t(0x100 - sum));
    text += line;
  };
  const uint8_t upper[2] = {uint8_t(address >> 24), uint8_t(address >> 16)};
  record(4, 0, upper, 2);
  for (size_t i = 0; i < data.size(); i += 16) {
    record(0, uint16_t(address + i), data.data() + i, std::min<size_t>(16, data.size() - i));
  }
  record(1, 0, nullptr, 0);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  out_root = argv[1];

  // Inbound frames: operations are chosen by the input's last bytes, so whole frames of the
  // instrument in front give the reports something real to carry.
  {
    std::string ops;
    for (const kq::Report& r : kq::BuildInboundReports(kq::rspTestStarted, Bytes{1, 2, 3})) {
      ops += std::string(r.begin() + 1, r.end());
    }
    Write("fuzz_inbound_frames", "started_frame", ops + kTail);
    const Bytes payload(200, 7);
    std::string big;
    for (const kq::Report& r : kq::BuildInboundReports(kq::rspTestResult, payload)) {
      big += std::string(r.begin() + 1, r.end());
    }
    Write("fuzz_inbound_frames", "result_frame", big + kTail + kTail);
  }

  // Report descriptor: the instrument's (vendor page, 64-byte input and output reports), and one
  // with report IDs, Push and Pop.
  Write("fuzz_report_descriptor", "instrument",
        Bytes{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
              0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0});
  Write("fuzz_report_descriptor", "report_ids",
        Bytes{0x05, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x03, 0x81, 0x02, 0xA4,
              0x85, 0x02, 0x95, 0x10, 0x81, 0x02, 0xB4, 0x95, 0x02, 0x81, 0x02, 0xFE, 0x02,
              0x00, 0xAA, 0xBB, 0xC0});

  // Test files, single and batch.
  {
    kq::ProfileFile single;
    kq::WriteSingleTestFileHeader(single);
    kq::TestFile record = kq::DefaultTestFile();
    kq::SetText(record.Name, "\xB2\xE2\xCA\xD4 C48");  // 测试 C48
    kq::SetText(record.Memo, "line one  two");
    kq::WriteTestFile(single, kq::kSingleTestFileSection, record);
    Write("fuzz_test_file", "single.CHT742", single.Serialize());

    kq::ProfileFile batch;
    kq::WriteBatchTestFileHeader(batch);
    for (int i = 0; i < 3; ++i) {
      kq::SetText(record.Name, "F" + std::to_string(i));
      record.OutputVoltage = static_cast<int16_t>(5000 + 1000 * i);
      kq::WriteTestFile(batch, kq::BatchSectionName(i), record);
    }
    std::string text = batch.Serialize();
    const size_t count = text.find("TestFileCount=30");
    text.replace(count, 16, "TestFileCount=3");
    Write("fuzz_test_file", "batch.BTF742", text);
  }

  // Profiles: Options.ini with both sections and a comment; a label template.
  {
    kq::ProfileFile options = kq::ProfileFile::Parse("; station options\r\n[Other]\r\nA=1\r\n");
    kq::TSystemSettings s;
    s.Tail = " B ";
    s.OutputFileName = "D:\\codes.txt";
    kq::WriteOptions(s, options);
    kq::WritePrintSettings(kq::PrintSettings{}, options);
    Write("fuzz_profile", "options.ini", "value\\n" + options.Serialize() + kTail);
    Write("fuzz_profile", "duplicates.ini",
          "'q'\\n[a]\nk = 1\nK=2\n;c\n[A]\nk=3\n[\xC4" "A]\nx=\"y\"\n" + kTail);
  }

  // Record files: three records of two test files, and the same cut inside its last record.
  {
    kq::RecordStore store;
    store.New("2024.05.17");
    store.Add(Result(1, "ASN-0001", "F1"), 45430.5, false);
    store.Add(Result(0, "ASN-0002", "F1"), 45430.6, false);
    store.Add(Result(1, "ASN-0003", "F2"), 45430.7, false);
    Write("fuzz_record_file", "three.TRF732", store.image());
    Bytes cut = store.image();
    cut.resize(cut.size() - 100);
    Write("fuzz_record_file", "cut.TRF732", cut);
    Bytes damaged = store.image();
    kq::PutU32(&damaged[kq::kRecordHeaderSize + kq::kChunkHeaderSize + kq::kTestFileSize], 9999);
    Write("fuzz_record_file", "damaged.TRF732", damaged);
  }

  // LZHUF: first byte odd decodes the rest, even packs it.
  {
    const std::string text = HexText(Bytes(64, 0x5A), 0x08000000);
    Write("fuzz_lzhuf", "packed", "\x01" + Str(kq::LzhufEncode(Bytes(text.begin(), text.end()))));
    Write("fuzz_lzhuf", "plain", std::string(1, '\0') + text);
  }

  // Test results.
  {
    const auto bytes = kq::EncodeTestResult(Result(1, "ASN-0001", "\xB2\xE2\xCA\xD4"));
    Write("fuzz_test_result", "passed", Bytes(bytes.begin(), bytes.end()));
    kq::TestResult failed = Result(0, "\xFF\x81", "F2");
    failed.File.ProductType = 4;
    const auto failed_bytes = kq::EncodeTestResult(failed);
    Write("fuzz_test_result", "peripheral", Bytes(failed_bytes.begin(), failed_bytes.end()));
  }

  // Decimals: the text comes first, the numbers from the end.
  int n = 0;
  for (const char* text : {"4.6", " -0.0009 ", "1000000000000000", "+.5", "12.00"}) {
    Write("fuzz_decimal", "text" + std::to_string(n++), text + kTail);
  }

  // Intel HEX: the text first, the choices from the end (the last byte's low bit picks the mode).
  {
    Bytes image(300);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
    Write("fuzz_intel_hex", "main", HexText(image, 0x08000000) + std::string("\x10\x01\x01\x01", 4));
    Write("fuzz_intel_hex", "bytes", Str(image) + std::string("\x10\x01\x00\x00", 4));
  }

  // Firmware store: two packed HEX texts, as the program carries them.
  {
    const std::string aux = HexText(Bytes(32, 0x11), 0);
    const std::string main = HexText(Bytes(64, 0x22), 0x08004000);
    std::vector<Bytes> entries(5);
    entries[kq::kStoreMainEntry] = kq::LzhufEncode(Bytes(main.begin(), main.end()));
    entries[kq::kStoreAuxEntry] = kq::LzhufEncode(Bytes(aux.begin(), aux.end()));
    Write("fuzz_firmware_store", "store", kq::BuildStore(entries));
  }

  // Serial logs: ours, and one an editor saved with LF and no last line end.
  Write("fuzz_serial_log", "ours", "SN1\\nSN2\\nASN-0001\r\nASN-0002\r\n" + kTail);
  Write("fuzz_serial_log", "edited", "X\\nASN-0001\nASN-0002\n\nASN-0003" + kTail);

  // UTF-8 cleaning: valid text, GBK bytes, an overlong form and a surrogate.
  Write("fuzz_valid_utf8", "mixed",
        std::string("\xE6\xB5\x8B\xE8\xAF\x95 OK \xB2\xE2\xCA\xD4 \xC0\xAF \xED\xA0\x80 \xF4\x90"));
  return 0;
}
