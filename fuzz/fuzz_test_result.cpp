// The test result of frame 4 as the instrument sends it, and every text the program makes of it:
// the result grid, the header line and verdict, the record views' cells and the load curve.
//
// Properties: the 2748 bytes decode and encode back to the same bytes (so does a test record
// made of the result); with the program's GBK conversion every text is valid UTF-8; the load
// curve stays inside 0..5000 mA with at most one point per set current.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/load_curve.h"
#include "core/record_file.h"
#include "core/result_text.h"
#include "core/test_result.h"
#include "fuzz_support.h"
#include "tools/gbk.h"

namespace {

std::string Decode(std::string_view bytes) { return kq::tools::GbkToUtf8(bytes); }

void CheckText(const std::string& text) { FUZZ_CHECK(kq::fuzz::IsValidUtf8(text)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::array<uint8_t, kq::kTestResultSize> bytes{};
  std::memcpy(bytes.data(), data, std::min(size, bytes.size()));
  const kq::TestResult result = kq::DecodeTestResult(bytes);
  FUZZ_CHECK(kq::EncodeTestResult(result) == bytes);
  (void)kq::IsAcceptableResultPayload(std::span<const uint8_t>(data, size));

  for (int row = -1; row <= kq::kResultGridRowCount; ++row) {
    for (int column = -1; column <= kq::kResultGridColumnCount; ++column) {
      CheckText(kq::ResultGridCell(result, row, column, &Decode).text);
    }
  }
  for (int item = 0; item <= kq::kTestItemCount + 1; ++item) {
    CheckText(kq::TestConditionText(result, item));
    CheckText(kq::ReferenceText(result, item));
    for (const kq::ResultView view : {kq::ResultView::kResultGrid, kq::ResultView::kRecordGrid,
                                      kq::ResultView::kSpreadsheet}) {
      CheckText(kq::ItemSideText(result.File, result.DSide, kq::PlugSide::kD, item, view, &Decode));
      CheckText(kq::ItemSideText(result.File, result.USide, kq::PlugSide::kU, item, view, &Decode));
    }
  }
  CheckText(kq::ResultHeaderLine(result, &Decode));
  CheckText(kq::ResultVerdict(result).text);
  for (int column = 0; column < kq::kRecordColumnCount; ++column) {
    for (const kq::RecordView view : {kq::RecordView::kGrid, kq::RecordView::kSpreadsheet}) {
      const kq::RecordCellText cell =
          kq::RecordCell(result.File, result.DSide, result.USide, column, view, &Decode);
      CheckText(cell.upper);
      CheckText(cell.lower);
    }
  }
  for (const kq::SideResult* side : {&result.DSide, &result.USide}) {
    CheckText(kq::ChipModelName(side->ChipMaker, side->ChipModel, side->ChipVariant));
  }

  const std::vector<kq::LoadCurvePoint> curve = kq::LoadCurve(result);
  FUZZ_CHECK(curve.size() <= kq::kCurvePoints);
  int last_set = -1;
  for (const kq::LoadCurvePoint& point : curve) {
    FUZZ_CHECK(point.set_ma >= 0 && point.set_ma <= 5000 && point.set_ma > last_set);
    last_set = point.set_ma;
  }

  // The test record the record window keeps of this result.
  kq::TestRecord record;
  record.Passed = result.Passed;
  record.Word18 = result.Word2;
  record.DSide = result.DSide;
  record.USide = result.USide;
  std::memcpy(&record.Time, data, std::min(size, sizeof record.Time));
  std::array<uint8_t, kq::kTestRecordSize> record_bytes;
  kq::EncodeTestRecord(record, record_bytes);
  // Compared as bytes: the floats may be NaN.
  std::array<uint8_t, kq::kTestRecordSize> again;
  kq::EncodeTestRecord(kq::DecodeTestRecord(record_bytes), again);
  FUZZ_CHECK(again == record_bytes);
  return 0;
}
