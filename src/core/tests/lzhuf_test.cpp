#include "core/lzhuf.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/bytes.h"

namespace kq {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A container with an arbitrary header, the given declared size and bit stream.
Bytes Container(uint32_t size, const Bytes& stream) {
  Bytes out = ToBytes("0123456789");
  out.resize(kLzhufPrefixSize);
  PutU32(out.data() + kLzhufHeaderSize, size);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

Bytes Decode(const Bytes& packed) {
  Bytes out;
  LzhufResult result = LzhufDecodeToVector(packed, out);
  EXPECT_TRUE(result.ok()) << result.message;
  return out;
}

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

// Streams worked out by hand from the initial tree (symbols 0..115 have 9-bit codes, 116..313
// 8-bit codes, in order) and the position code, independent of the encoder:
//   'A' (65)           111001101
//   length 3 (256)     10001100     (the tree after one 'A' still gives it this code)
//   position 0         000 000000
//   position 1925      1100110 000101  (high bits 30, low bits 5)
//   'B' (66)           111001110    (after 'A' and length 3, still its initial code)
// All-zero bits decode to symbol 116 ('t'), the leftmost leaf.
struct Golden {
  const char* name;
  uint32_t size;
  Bytes stream;
  std::string expected;
};

TEST(LzhufDecode, HandWorkedStreams) {
  const Golden cases[] = {
      {"literal then match over itself", 4, {0xE6, 0xC6, 0x00, 0x00}, "AAAA"},
      {"stops inside a match", 2, {0xE6, 0xC6, 0x00, 0x00}, "AA"},
      {"far match into the initial blanks", 5, {0xE6, 0xC6, 0x66, 0x17, 0x9C}, "A   B"},
      {"match at the start copies blanks", 3, {0x8C}, "   "},
      {"missing stream reads as zero bits", 1, {}, "t"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(Container(c.size, c.stream)), ToBytes(c.expected)) << c.name;
  }
}

TEST(LzhufCodec, RoundTrips) {
  Bytes runs;
  for (int i = 0; i < 40; ++i) runs.insert(runs.end(), 1000 + i * 37, static_cast<uint8_t>(i * 7));
  std::string text;
  for (int i = 0; text.size() < 50001; ++i) {
    text += "USB HID line " + std::to_string(i % 97) + ";\n";
  }
  Bytes mixed = RandomBytes(30000, 7);
  for (size_t i = 0; i < mixed.size(); i += 3) mixed[i] = ' ';
  Bytes all_values;
  for (int i = 0; i < 3 * 4097; ++i) all_values.push_back(static_cast<uint8_t>(i));

  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"one blank", {' '}},
      {"short text", ToBytes("hello, hello, hello")},
      {"all blanks", Bytes(10000, ' ')},
      {"zeros", Bytes(70000, 0)},
      {"runs", runs},
      {"text", ToBytes(text)},
      {"mixed", mixed},
      {"every byte value", all_values},
      // Mostly literals: far more than 0x8000 symbols, so the tree is rebuilt several times.
      {"random", RandomBytes(150001, 1)},
  };
  for (const auto& c : cases) {
    Bytes packed = LzhufEncode(c.data);
    ASSERT_GE(packed.size(), kLzhufPrefixSize) << c.name;
    EXPECT_TRUE(std::equal(std::begin(kLzhufMagic), std::end(kLzhufMagic), packed.begin()));
    EXPECT_EQ(GetU32(packed.data() + kLzhufHeaderSize), c.data.size()) << c.name;
    EXPECT_EQ(Decode(packed), c.data) << c.name;
  }
}

TEST(LzhufEncode, FindsMatches) {
  // A literal-only encoder would still round-trip; make sure matches are used. Literals alone
  // cost at least a bit per byte (12500 bytes here); 60-byte matches cost about 11 bits each.
  EXPECT_LT(LzhufEncode(Bytes(100000, ' ')).size(), 3000u);
  Bytes repeated = RandomBytes(3000, 3);
  Bytes twice = repeated;
  twice.insert(twice.end(), repeated.begin(), repeated.end());
  EXPECT_LT(LzhufEncode(twice).size(), LzhufEncode(repeated).size() + 300);
}

TEST(LzhufDecode, StopsAtDeclaredSizeAndIgnoresTrailingBytes) {
  Bytes data = ToBytes("abcabcabcabcabcabcabcabcabcabcabc-and-some-tail");
  Bytes packed = LzhufEncode(data);
  Bytes with_tail = packed;
  with_tail.insert(with_tail.end(), 100, 0xFF);
  EXPECT_EQ(Decode(with_tail), data);

  for (uint32_t size : {1u, 5u, 10u, 20u}) {
    Bytes shorter = packed;
    PutU32(shorter.data() + kLzhufHeaderSize, size);
    EXPECT_EQ(Decode(shorter), Bytes(data.begin(), data.begin() + size)) << size;
  }
}

TEST(LzhufDecode, DamagedStreamsStillYieldDeclaredSize) {
  Bytes data = RandomBytes(20000, 5);
  Bytes packed = LzhufEncode(data);
  for (size_t keep : {size_t{0}, size_t{1}, size_t{100}, packed.size() / 2}) {
    Bytes cut(packed.begin(), packed.begin() + kLzhufPrefixSize + keep);
    Bytes out = Decode(cut);
    ASSERT_EQ(out.size(), data.size()) << keep;
    // Random bytes are literals of 8 to 10 bits or so: the first keep*8/12 bytes survive.
    size_t intact = keep * 8 / 12;
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + intact, out.begin())) << keep;
  }
  // Garbage is decoded as whatever it says, without reading outside the input.
  for (uint32_t seed = 0; seed < 20; ++seed) {
    EXPECT_EQ(Decode(Container(30000 + seed, RandomBytes(seed * 50, seed))).size(), 30000 + seed);
  }
}

TEST(LzhufDecode, RefusesBadContainers) {
  int sink_calls = 0;
  LzhufSink sink = [&](const uint8_t*, size_t) {
    ++sink_calls;
    return true;
  };

  LzhufResult r = LzhufDecode(Bytes(13, 0), sink);
  EXPECT_EQ(r.error, LzhufError::kShortInput);
  EXPECT_NE(r.message.find("14-byte"), std::string::npos) << r.message;
  EXPECT_EQ(LzhufDecode({}, sink).error, LzhufError::kShortInput);

  r = LzhufDecode(Container(kLzhufMaxSize + 1, {}), sink);
  EXPECT_EQ(r.error, LzhufError::kTooLarge);
  EXPECT_FALSE(r.message.empty());
  EXPECT_EQ(LzhufDecode(Container(0xFFFFFFFFu, {}), sink).error, LzhufError::kTooLarge);

  EXPECT_EQ(sink_calls, 0);
  Bytes out{1, 2, 3};
  EXPECT_FALSE(LzhufDecodeToVector(Container(kLzhufMaxSize + 1, {}), out).ok());
  EXPECT_TRUE(out.empty());
}

TEST(LzhufDecode, FailingSinkFailsTheDecoding) {
  Bytes packed = LzhufEncode(RandomBytes(40000, 9));
  for (int fail_at : {1, 2}) {
    int calls = 0;
    LzhufResult r = LzhufDecode(packed, [&](const uint8_t*, size_t) { return ++calls < fail_at; });
    EXPECT_EQ(r.error, LzhufError::kWriteFailed) << fail_at;
    EXPECT_EQ(calls, fail_at) << "decoding must stop at the first refused write";
  }
  // Small output goes out in one final write, which must be checked too.
  EXPECT_EQ(
      LzhufDecode(LzhufEncode(ToBytes("abc")), [](const uint8_t*, size_t) { return false; }).error,
      LzhufError::kWriteFailed);
  EXPECT_EQ(LzhufDecode(LzhufEncode(ToBytes("abc")), LzhufSink{}).error, LzhufError::kWriteFailed);
}

class RecordingProgress : public LzhufProgress {
 public:
  void SetMaximum(uint32_t maximum) override { maxima.push_back(maximum); }
  void SetPosition(uint32_t position) override { positions.push_back(position); }
  std::vector<uint32_t> maxima;
  std::vector<uint32_t> positions;
};

TEST(LzhufDecode, ReportsProgressPerKibibyte) {
  Bytes data = RandomBytes(5000, 11);
  for (size_t i = 0; i < 2000; ++i) data[i] = ' ';  // some long matches
  RecordingProgress progress;
  Bytes out;
  ASSERT_TRUE(LzhufDecodeToVector(LzhufEncode(data), out, &progress).ok());
  EXPECT_EQ(progress.maxima, std::vector<uint32_t>{5000});
  // One step per multiple of 1024 passed (at most one match, 60 bytes, beyond it), then the end.
  ASSERT_EQ(progress.positions.size(), 5u);
  for (uint32_t k = 1; k <= 4; ++k) {
    EXPECT_GE(progress.positions[k - 1], 1024 * k);
    EXPECT_LT(progress.positions[k - 1], 1024 * k + 60);
  }
  EXPECT_EQ(progress.positions.back(), 5000u);

  RecordingProgress empty;
  ASSERT_TRUE(LzhufDecodeToVector(LzhufEncode({}), out, &empty).ok());
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(empty.maxima.empty());
  EXPECT_TRUE(empty.positions.empty());
}

}  // namespace
}  // namespace kq
