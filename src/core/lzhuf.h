// LZHUF: LZSS over a 4096-byte ring plus adaptive Huffman coding, the compression of the
// program's built-in picture and of the entries of its data store.
//
// Container: 10 header bytes the decoder skips, the uncompressed size as a 32-bit little-endian
// number, then the bit stream (most significant bit first). Our encoder writes the header as
// the magic "KQLZH" followed by five zero bytes; containers made by other tools carry other
// bytes there, which is why the decoder never looks at them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kq {

inline constexpr size_t kLzhufHeaderSize = 10;
inline constexpr size_t kLzhufPrefixSize = kLzhufHeaderSize + 4;  // header and size word
inline constexpr uint8_t kLzhufMagic[5] = {'K', 'Q', 'L', 'Z', 'H'};

// Largest uncompressed size the decoder accepts. Everything the program packs is far smaller
// (the picture is under 1 MiB, firmware images a few hundred KiB); the bound keeps a corrupt
// size word from making us allocate gigabytes.
inline constexpr uint32_t kLzhufMaxSize = 64u << 20;

enum class LzhufError {
  kNone,
  kShortInput,   // fewer than kLzhufPrefixSize bytes: no size word to read
  kTooLarge,     // declared size above kLzhufMaxSize
  kWriteFailed,  // the output sink refused bytes
};

struct LzhufResult {
  LzhufError error = LzhufError::kNone;
  std::string message;  // empty on success

  bool ok() const { return error == LzhufError::kNone; }
};

// Receives the decoded bytes in order, in chunks. Returns false when it could not take them;
// decoding then stops and fails.
using LzhufSink = std::function<bool(const uint8_t* data, size_t size)>;

// Progress of a decoding, in output bytes: SetMaximum once with the declared size, then
// SetPosition each time the output passes a further multiple of 1024 bytes and once at the end
// (with the declared size).
class LzhufProgress {
 public:
  virtual ~LzhufProgress() = default;
  virtual void SetMaximum(uint32_t maximum) = 0;
  virtual void SetPosition(uint32_t position) = 0;
};

// Decodes `input` into `output`. A declared size of 0 succeeds at once without output or
// progress calls. A bit stream that ends early reads as zero bits, so a truncated input still
// produces exactly the declared number of bytes; bytes after the stream are ignored.
LzhufResult LzhufDecode(std::span<const uint8_t> input, const LzhufSink& output,
                        LzhufProgress* progress = nullptr);

// Convenience: decodes into `output` (replacing its content). On failure `output` is empty.
LzhufResult LzhufDecodeToVector(std::span<const uint8_t> input, std::vector<uint8_t>& output,
                                LzhufProgress* progress = nullptr);

// Packs `input` into the container above. The decoder refuses sizes above kLzhufMaxSize, so
// callers must not pass more (the size word would also overflow past 4 GiB).
std::vector<uint8_t> LzhufEncode(std::span<const uint8_t> input);

}  // namespace kq
