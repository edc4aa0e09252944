// .TRF732 record files as "打开" loads them, and the save after a record was added.
//
// Properties: a loaded image loads again to the same records; after one record is added (with
// the damage the load found rewritten), the saved image loads to every record that was readable
// before, unchanged and in order, followed by the new one, with no damage left to report.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/record_file.h"
#include "core/test_file.h"
#include "core/test_result.h"
#include "fuzz_support.h"

namespace {

struct Readable {
  kq::TestRecord record;
  kq::TestFile file;
};

std::vector<Readable> RecordsOf(const kq::RecordStore& store) {
  std::vector<Readable> records;
  for (size_t i = 0; i < store.count(); ++i) {
    records.push_back({store.Record(i), store.RecordTestFile(i)});
    FUZZ_CHECK(store.positions()[i] + kq::kTestRecordSize <= store.image().size());
  }
  FUZZ_CHECK(store.good() + store.bad() == store.count());
  return records;
}

// Records are compared as bytes: their floats may be NaN.
std::array<uint8_t, kq::kTestRecordSize> Bytes(const kq::TestRecord& record) {
  std::array<uint8_t, kq::kTestRecordSize> bytes;
  kq::EncodeTestRecord(record, bytes);
  return bytes;
}

void CheckSame(const std::vector<Readable>& a, const std::vector<Readable>& b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    FUZZ_CHECK(Bytes(a[i].record) == Bytes(b[i].record));
    FUZZ_CHECK(a[i].file == b[i].file);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kq::RecordStore store;
  const kq::RecordStore::LoadResult loaded = store.Load(std::vector<uint8_t>(data, data + size));
  if (loaded.status != kq::RecordStore::LoadStatus::kLoaded) {
    FUZZ_CHECK(store.count() == 0);
    return 0;
  }
  const std::vector<Readable> before = RecordsOf(store);
  for (size_t i = 0; i < store.count(); ++i) (void)store.Rebuild(i);
  (void)store.YieldText();

  // Saved as loaded: the image is the file.
  {
    kq::RecordStore again;
    FUZZ_CHECK(again.Load(store.image()).status == kq::RecordStore::LoadStatus::kLoaded);
    FUZZ_CHECK(again.count() == before.size());
    CheckSame(RecordsOf(again), before, before.size());
  }

  // A result added, then saved and opened again; twice, since the first add rewrites the damage
  // the load found and the second must find the file as whole as the first left it.
  std::vector<Readable> records = before;
  for (int round = 0; round < 2; ++round) {
    kq::TestResult result;
    if (!records.empty()) {
      result = store.Rebuild(records.size() - 1);
      result.DSide.OpenVoltage ^= 0x55;  // another cable, tested with the same test file
    } else {
      result = kq::RebuildTestResult(1, 0, kq::DefaultTestFile(), {}, {});
    }
    const bool replace_same_cable = (size + round) % 2 == 1;
    const double time = 45000.25 + round;
    const kq::RecordStore::AddResult added = store.Add(result, time, replace_same_cable);
    FUZZ_CHECK(added.added && !added.full);
    const size_t expected = records.size() + (added.replaced ? 0 : 1);
    FUZZ_CHECK(store.count() == expected);

    // Records are found again where they were: no byte is inserted or removed. The reload may
    // find more than the load did (a record whose header was hit in the middle of a damaged
    // stretch is only recognised once the add has rewritten the stretch as one chunk), never fewer.
    kq::RecordStore saved;
    const kq::RecordStore::LoadResult reloaded = saved.Load(store.image());
    FUZZ_CHECK(reloaded.status == kq::RecordStore::LoadStatus::kLoaded);
    FUZZ_CHECK(saved.count() >= expected);
    const std::vector<Readable> after = RecordsOf(saved);
    const std::vector<size_t>& at = saved.positions();
    for (size_t i = 0; i < store.count(); ++i) {
      const auto found = std::find(at.begin(), at.end(), store.positions()[i]);
      FUZZ_CHECK(found != at.end());
      const size_t k = static_cast<size_t>(found - at.begin());
      const Readable& old = i < records.size() ? records[i] : after[k];
      const bool is_new = (added.replaced && i + 1 == records.size()) || i == records.size();
      if (!is_new) CheckSame({after[k]}, {old}, 1);
    }
    const auto last_at = std::find(at.begin(), at.end(), store.positions().back());
    const Readable& last = after[static_cast<size_t>(last_at - at.begin())];
    FUZZ_CHECK(last.file == result.File);
    kq::TestRecord made = last.record;
    made.DSide = result.DSide;
    made.USide = result.USide;
    made.Passed = result.Passed;
    made.Time = time;
    FUZZ_CHECK(Bytes(last.record) == Bytes(made));
    records = after;
    store = std::move(saved);
  }
  return 0;
}
