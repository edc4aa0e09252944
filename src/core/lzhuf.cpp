#include "core/lzhuf.h"

#include <algorithm>
#include <array>
#include <memory>

#include "core/bytes.h"

namespace kq {
namespace {

// Ring and match parameters. The packed data of the instrument's firmware was made with these,
// so none of them can change.
constexpr int kRingSize = 4096;
constexpr int kRingMask = kRingSize - 1;
constexpr int kLookAhead = 60;  // longest match
constexpr int kThreshold = 2;   // a match must be longer than this to pay off
constexpr int kRingStart = kRingSize - kLookAhead;
constexpr uint8_t kRingFill = 0x20;

// Adaptive Huffman tree: 256 literals and one symbol per match length 3..60.
constexpr int kSymbols = 256 - kThreshold + kLookAhead;  // 314
constexpr int kNodes = kSymbols * 2 - 1;                 // 627; leaves are marked by son >= kNodes
constexpr int kRoot = kNodes - 1;
constexpr uint32_t kMaxFreq = 0x8000;

// Match positions: the high 6 bits go through a fixed prefix code (short codes for near
// positions), the low 6 bits are sent as they are. The code is the canonical one for these
// lengths, so both tables are derived here rather than typed in.
struct PositionTables {
  std::array<uint8_t, 64> length{};  // code length of each high-bits value
  std::array<uint8_t, 64> code{};    // its code, left-aligned in 8 bits
  std::array<uint8_t, 256> value{};  // decoding: high-bits value whose code starts this byte
  std::array<uint8_t, 256> span{};   // decoding: that value's code length
};

constexpr PositionTables MakePositionTables() {
  // How many high-bits values get a code of 3, 4, ... 8 bits, in order.
  constexpr int kCountPerLength[] = {1, 3, 8, 12, 24, 16};
  PositionTables t;
  int index = 0;
  unsigned code = 0;
  for (int len = 3; len <= 8; ++len) {
    for (int n = 0; n < kCountPerLength[len - 3]; ++n, ++index, ++code) {
      t.length[index] = static_cast<uint8_t>(len);
      t.code[index] = static_cast<uint8_t>(code << (8 - len));
      for (unsigned b = 0; b < (1u << (8 - len)); ++b) {
        t.value[t.code[index] + b] = static_cast<uint8_t>(index);
        t.span[t.code[index] + b] = static_cast<uint8_t>(len);
      }
    }
    code <<= 1;
  }
  return t;
}

constexpr PositionTables kPosition = MakePositionTables();
// Spot checks against the published tables.
static_assert(kPosition.code[0] == 0x00 && kPosition.code[1] == 0x20 && kPosition.code[4] == 0x50);
static_assert(kPosition.code[12] == 0x90 && kPosition.code[24] == 0xC0 &&
              kPosition.code[47] == 0xEE);
static_assert(kPosition.code[48] == 0xF0 && kPosition.code[63] == 0xFF);
static_assert(kPosition.value[0x1F] == 0 && kPosition.value[0x20] == 1 &&
              kPosition.span[0xEF] == 7);

// The frequency-ordered tree shared by both directions. Nodes are kept sorted by frequency
// (the sibling property), so an update only ever swaps a node with the last one of equal
// frequency. Children of a node are son[n] (bit 0) and son[n] + 1 (bit 1).
class AdaptiveHuffman {
 public:
  AdaptiveHuffman() {
    for (int i = 0; i < kSymbols; ++i) {
      freq_[i] = 1;
      son_[i] = i + kNodes;
      parent_[i + kNodes] = i;
    }
    for (int i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
      freq_[j] = freq_[i] + freq_[i + 1];
      son_[j] = i;
      parent_[i] = parent_[i + 1] = j;
    }
    freq_[kNodes] = 0xFFFF;  // sentinel: stops the search for a swap partner at the root
    parent_[kRoot] = 0;
  }

  int son(int node) const { return son_[node]; }
  int parent(int node) const { return parent_[node]; }
  int leaf(int symbol) const { return parent_[symbol + kNodes]; }

  // Counts one more occurrence of `symbol` and restores the ordering.
  void Update(int symbol) {
    if (freq_[kRoot] == kMaxFreq) Rebuild();
    int c = parent_[symbol + kNodes];
    do {
      uint32_t k = ++freq_[c];
      int l = c + 1;
      if (k > freq_[l]) {
        while (k > freq_[++l]) {
        }
        --l;
        freq_[c] = freq_[l];
        freq_[l] = k;

        int i = son_[c];
        parent_[i] = l;
        if (i < kNodes) parent_[i + 1] = l;
        int j = son_[l];
        son_[l] = i;
        parent_[j] = c;
        if (j < kNodes) parent_[j + 1] = c;
        son_[c] = j;
        c = l;
      }
      c = parent_[c];
    } while (c != 0);
  }

 private:
  // Halves every leaf frequency and builds the tree again, so frequencies stay below 0x8000
  // and old statistics fade.
  void Rebuild() {
    int j = 0;
    for (int i = 0; i < kNodes; ++i) {
      if (son_[i] >= kNodes) {
        freq_[j] = (freq_[i] + 1) / 2;
        son_[j] = son_[i];
        ++j;
      }
    }
    for (int i = 0, n = kSymbols; n < kNodes; i += 2, ++n) {
      uint32_t f = freq_[i] + freq_[i + 1];
      int k = n - 1;
      while (f < freq_[k]) --k;
      ++k;
      // Insert the new node at k, keeping frequencies in order.
      std::copy_backward(freq_.begin() + k, freq_.begin() + n, freq_.begin() + n + 1);
      freq_[k] = f;
      std::copy_backward(son_.begin() + k, son_.begin() + n, son_.begin() + n + 1);
      son_[k] = i;
    }
    for (int i = 0; i < kNodes; ++i) {
      int k = son_[i];
      if (k >= kNodes) {
        parent_[k] = i;
      } else {
        parent_[k] = parent_[k + 1] = i;
      }
    }
  }

  std::array<uint32_t, kNodes + 1> freq_{};
  std::array<int, kNodes + kSymbols> parent_{};  // parents of nodes, then leaf node of symbols
  std::array<int, kNodes> son_{};
};

// Reads bits most significant first; past the end of the data every bit is 0.
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> data) : data_(data) {}

  unsigned Bit() {
    if (left_ == 0) {
      current_ = next_ < data_.size() ? data_[next_++] : 0;
      left_ = 8;
    }
    --left_;
    return (current_ >> left_) & 1u;
  }

  unsigned Bits(int count) {
    unsigned v = 0;
    while (count-- > 0) v = (v << 1) | Bit();
    return v;
  }

 private:
  std::span<const uint8_t> data_;
  size_t next_ = 0;
  unsigned current_ = 0;
  int left_ = 0;
};

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}

  // Appends the low `count` bits of `value`, most significant first.
  void Put(unsigned value, int count) {
    while (count-- > 0) {
      current_ = static_cast<uint8_t>((current_ << 1) | ((value >> count) & 1u));
      if (++used_ == 8) {
        out_.push_back(current_);
        current_ = 0;
        used_ = 0;
      }
    }
  }

  // Pads the last byte with zero bits.
  void Finish() {
    if (used_ > 0) out_.push_back(static_cast<uint8_t>(current_ << (8 - used_)));
    current_ = 0;
    used_ = 0;
  }

 private:
  std::vector<uint8_t>& out_;
  uint8_t current_ = 0;
  int used_ = 0;
};

int DecodeSymbol(AdaptiveHuffman& tree, BitReader& in) {
  int c = tree.son(kRoot);
  while (c < kNodes) c = tree.son(c + static_cast<int>(in.Bit()));
  c -= kNodes;
  tree.Update(c);
  return c;
}

unsigned DecodePosition(BitReader& in) {
  unsigned first = in.Bits(8);
  unsigned high = kPosition.value[first];
  // The first byte holds the code and the start of the low bits; read the rest of them.
  unsigned low = (first << (kPosition.span[first] - 2)) | in.Bits(kPosition.span[first] - 2);
  return (high << 6) | (low & 0x3Fu);
}

// Collects decoded bytes and hands them to the sink in chunks.
class ChunkedOutput {
 public:
  explicit ChunkedOutput(const LzhufSink& sink) : sink_(sink) {}

  bool Put(uint8_t b) {
    buffer_[used_++] = b;
    return used_ < buffer_.size() || Flush();
  }

  bool Flush() {
    if (used_ == 0) return true;
    bool ok = sink_ && sink_(buffer_.data(), used_);
    used_ = 0;
    return ok;
  }

 private:
  const LzhufSink& sink_;
  std::array<uint8_t, 8192> buffer_;
  size_t used_ = 0;
};

// The LZSS match finder: one binary search tree per first byte over the strings starting at
// every ring position in the window, which finds the longest (and then the nearest) match in
// logarithmic time.
class MatchFinder {
 public:
  static constexpr int kNil = kRingSize;

  MatchFinder() {
    std::fill(right_.begin() + kRingSize + 1, right_.end(), kNil);
    std::fill(dad_.begin(), dad_.end(), kNil);
  }

  // text[0 .. kRingSize + kLookAhead - 1): the ring, its first kLookAhead - 1 bytes repeated
  // after its end so that a string never has to wrap.
  std::array<uint8_t, kRingSize + kLookAhead - 1> text{};
  int match_length = 0;
  int match_position = 0;

  void Insert(int r) {
    int cmp = 1;
    const uint8_t* key = &text[r];
    int p = kRingSize + 1 + key[0];
    right_[r] = left_[r] = kNil;
    match_length = 0;
    for (;;) {
      if (cmp >= 0) {
        if (right_[p] == kNil) {
          right_[p] = r;
          dad_[r] = p;
          return;
        }
        p = right_[p];
      } else {
        if (left_[p] == kNil) {
          left_[p] = r;
          dad_[r] = p;
          return;
        }
        p = left_[p];
      }
      int i = 1;
      for (; i < kLookAhead; ++i) {
        cmp = key[i] - text[p + i];
        if (cmp != 0) break;
      }
      if (i > kThreshold) {
        int position = ((r - p) & kRingMask) - 1;
        if (i > match_length) {
          match_position = position;
          match_length = i;
          if (match_length >= kLookAhead) break;
        } else if (i == match_length && position < match_position) {
          match_position = position;
        }
      }
    }
    // Full-length match: r takes p's place in the tree, p leaves it.
    dad_[r] = dad_[p];
    left_[r] = left_[p];
    right_[r] = right_[p];
    dad_[left_[p]] = r;
    dad_[right_[p]] = r;
    if (right_[dad_[p]] == p) {
      right_[dad_[p]] = r;
    } else {
      left_[dad_[p]] = r;
    }
    dad_[p] = kNil;
  }

  void Delete(int p) {
    if (dad_[p] == kNil) return;
    int q;
    if (right_[p] == kNil) {
      q = left_[p];
    } else if (left_[p] == kNil) {
      q = right_[p];
    } else {
      q = left_[p];
      if (right_[q] != kNil) {
        do {
          q = right_[q];
        } while (right_[q] != kNil);
        right_[dad_[q]] = left_[q];
        dad_[left_[q]] = dad_[q];
        left_[q] = left_[p];
        dad_[left_[p]] = q;
      }
      right_[q] = right_[p];
      dad_[right_[p]] = q;
    }
    dad_[q] = dad_[p];
    if (right_[dad_[p]] == p) {
      right_[dad_[p]] = q;
    } else {
      left_[dad_[p]] = q;
    }
    dad_[p] = kNil;
  }

 private:
  // Nodes 0..kRingSize-1 are ring positions, kRingSize is nil, and kRingSize + 1 + b is the
  // root of the tree of strings starting with byte b (only its right link is used).
  std::array<int, kRingSize + 1> left_{};
  std::array<int, kRingSize + 257> right_{};
  std::array<int, kRingSize + 1> dad_{};
};

class Encoder {
 public:
  explicit Encoder(std::vector<uint8_t>& out) : bits_(out) {}

  void Run(std::span<const uint8_t> input) {
    size_t next = 0;
    auto& text = finder_.text;
    std::fill(text.begin(), text.begin() + kRingStart, kRingFill);
    int s = 0;
    int r = kRingStart;
    int len = 0;
    while (len < kLookAhead && next < input.size()) text[r + len++] = input[next++];
    // The blanks before the start are valid history: the decoder's ring starts with them.
    for (int i = 1; i <= kLookAhead; ++i) finder_.Insert(r - i);
    finder_.Insert(r);
    do {
      if (finder_.match_length > len) finder_.match_length = len;
      if (finder_.match_length <= kThreshold) {
        finder_.match_length = 1;
        PutSymbol(text[r]);
      } else {
        PutSymbol(255 - kThreshold + finder_.match_length);
        PutPosition(static_cast<unsigned>(finder_.match_position));
      }
      int advance = finder_.match_length;
      int i = 0;
      for (; i < advance && next < input.size(); ++i) {
        uint8_t c = input[next++];
        finder_.Delete(s);
        text[s] = c;
        if (s < kLookAhead - 1) text[s + kRingSize] = c;
        s = (s + 1) & kRingMask;
        r = (r + 1) & kRingMask;
        finder_.Insert(r);
      }
      for (; i < advance; ++i) {  // input exhausted: the look-ahead drains
        finder_.Delete(s);
        s = (s + 1) & kRingMask;
        r = (r + 1) & kRingMask;
        if (--len > 0) finder_.Insert(r);
      }
    } while (len > 0);
    bits_.Finish();
  }

 private:
  void PutSymbol(int symbol) {
    // Walk from the leaf to the root, then send the bits root first.
    std::array<uint8_t, kNodes> path;
    int depth = 0;
    for (int k = tree_.leaf(symbol); k != kRoot; k = tree_.parent(k)) {
      path[depth++] = static_cast<uint8_t>(k & 1);
    }
    while (depth > 0) bits_.Put(path[--depth], 1);
    tree_.Update(symbol);
  }

  void PutPosition(unsigned position) {
    unsigned high = position >> 6;
    bits_.Put(kPosition.code[high] >> (8 - kPosition.length[high]), kPosition.length[high]);
    bits_.Put(position & 0x3Fu, 6);
  }

  BitWriter bits_;
  AdaptiveHuffman tree_;
  MatchFinder finder_;
};

}  // namespace

LzhufResult LzhufDecode(std::span<const uint8_t> input, const LzhufSink& output,
                        LzhufProgress* progress) {
  if (input.size() < kLzhufPrefixSize) {
    return {LzhufError::kShortInput, "compressed data of " + std::to_string(input.size()) +
                                         " bytes is shorter than its 14-byte header"};
  }
  const uint32_t size = GetU32(input.data() + kLzhufHeaderSize);
  if (size == 0) return {};
  if (size > kLzhufMaxSize) {
    return {LzhufError::kTooLarge, "declared size of " + std::to_string(size) +
                                       " bytes exceeds the limit of " +
                                       std::to_string(kLzhufMaxSize) + " bytes"};
  }
  if (progress) progress->SetMaximum(size);

  BitReader in(input.subspan(kLzhufPrefixSize));
  auto tree = std::make_unique<AdaptiveHuffman>();
  std::array<uint8_t, kRingSize> ring{};
  std::fill(ring.begin(), ring.begin() + kRingStart, kRingFill);
  int r = kRingStart;
  ChunkedOutput out(output);
  uint32_t count = 0;
  uint32_t reported = 0;  // multiples of 1024 the progress has been told about

  auto emit = [&](uint8_t b) {
    ring[r] = b;
    r = (r + 1) & kRingMask;
    ++count;
    return out.Put(b);
  };
  auto write_failed = [&] {
    return LzhufResult{LzhufError::kWriteFailed,
                       "writing the decoded data failed near byte " + std::to_string(count)};
  };

  while (count < size) {
    int c = DecodeSymbol(*tree, in);
    if (c < 256) {
      if (!emit(static_cast<uint8_t>(c))) return write_failed();
    } else {
      int from = (r - static_cast<int>(DecodePosition(in)) - 1) & kRingMask;
      int length = c - 255 + kThreshold;
      for (int k = 0; k < length && count < size; ++k) {
        if (!emit(ring[(from + k) & kRingMask])) return write_failed();
      }
    }
    if (progress && count / 1024 > reported) {
      reported = count / 1024;
      progress->SetPosition(count);
    }
  }
  if (!out.Flush()) return write_failed();
  if (progress) progress->SetPosition(size);
  return {};
}

LzhufResult LzhufDecodeToVector(std::span<const uint8_t> input, std::vector<uint8_t>& output,
                                LzhufProgress* progress) {
  output.clear();
  if (input.size() >= kLzhufPrefixSize) {
    uint32_t size = GetU32(input.data() + kLzhufHeaderSize);
    if (size <= kLzhufMaxSize) output.reserve(size);
  }
  LzhufResult result = LzhufDecode(
      input,
      [&output](const uint8_t* data, size_t n) {
        output.insert(output.end(), data, data + n);
        return true;
      },
      progress);
  if (!result.ok()) output.clear();
  return result;
}

std::vector<uint8_t> LzhufEncode(std::span<const uint8_t> input) {
  std::vector<uint8_t> out(kLzhufPrefixSize, 0);
  std::copy(std::begin(kLzhufMagic), std::end(kLzhufMagic), out.begin());
  PutU32(out.data() + kLzhufHeaderSize, static_cast<uint32_t>(input.size()));
  if (input.empty()) return out;
  auto encoder = std::make_unique<Encoder>(out);
  encoder->Run(input);
  return out;
}

}  // namespace kq
