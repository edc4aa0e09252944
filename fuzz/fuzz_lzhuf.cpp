// LZHUF: the decoder over any bytes, and the encoder's output decoded again.
//
// Properties: decoding never reads or writes outside its buffers, gives exactly the declared
// size (a stream that ends early reads as zero bits), reports progress in order and ends at the
// declared size, and stops when the sink refuses; encoding then decoding gives the input back.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "core/bytes.h"
#include "core/lzhuf.h"
#include "fuzz_support.h"

namespace {

// Decoding a large declared size is slow and tells nothing new: the sink takes this much and
// then refuses.
constexpr size_t kSinkLimit = 32 << 10;

class Progress : public kq::LzhufProgress {
 public:
  void SetMaximum(uint32_t maximum) override {
    FUZZ_CHECK(maximum_calls_++ == 0);
    maximum_ = maximum;
  }
  void SetPosition(uint32_t position) override {
    FUZZ_CHECK(maximum_calls_ == 1);
    FUZZ_CHECK(position >= last_ && position <= maximum_);
    last_ = position;
  }
  uint32_t last() const { return last_; }

 private:
  int maximum_calls_ = 0;
  uint32_t maximum_ = 0;
  uint32_t last_ = 0;
};

void Decode(std::span<const uint8_t> input) {
  if (input.size() < kq::kLzhufPrefixSize) {
    std::vector<uint8_t> out;
    FUZZ_CHECK(kq::LzhufDecodeToVector(input, out).error == kq::LzhufError::kShortInput);
    return;
  }
  const uint32_t declared = kq::GetU32(input.data() + kq::kLzhufHeaderSize);
  if (declared <= kSinkLimit) {
    std::vector<uint8_t> out;
    Progress progress;
    const kq::LzhufResult result = kq::LzhufDecodeToVector(input, out, &progress);
    FUZZ_CHECK(result.ok());
    FUZZ_CHECK(out.size() == declared);
    FUZZ_CHECK(progress.last() == declared);
    return;
  }
  size_t taken = 0;
  const kq::LzhufResult result = kq::LzhufDecode(input, [&taken](const uint8_t*, size_t n) {
    if (taken + n > kSinkLimit) return false;
    taken += n;
    return true;
  });
  if (declared > kq::kLzhufMaxSize) {
    FUZZ_CHECK(result.error == kq::LzhufError::kTooLarge && taken == 0);
  } else {
    FUZZ_CHECK(result.error == kq::LzhufError::kWriteFailed);
    FUZZ_CHECK(taken <= kSinkLimit);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  if (data[0] & 1) {
    Decode(rest);
  } else {
    const std::vector<uint8_t> packed = kq::LzhufEncode(rest);
    FUZZ_CHECK(packed.size() >= kq::kLzhufPrefixSize);
    FUZZ_CHECK(kq::GetU32(packed.data() + kq::kLzhufHeaderSize) == rest.size());
    std::vector<uint8_t> unpacked;
    FUZZ_CHECK(kq::LzhufDecodeToVector(packed, unpacked).ok());
    FUZZ_CHECK(std::equal(unpacked.begin(), unpacked.end(), rest.begin(), rest.end()));
  }
  return 0;
}
