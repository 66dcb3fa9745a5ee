// Fuzz target for the TIFF LZW decoder. The first three bytes choose the fill order and the
// row length; the rest is the strip, read row by row through the row procedure and whole
// through the decoder. Whatever decodes must compress and decode back to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/tiff/tiff_lzw.h"

namespace {

// Output looked at per input: enough for several table refills, small enough to stay fast.
constexpr size_t kMaxFuzzOutput = 1 << 16;
constexpr int32_t kMaxFuzzRows = 256;

volatile uint8_t sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int32_t fillOrder = (data[0] & 1) ? 2 : 1;
  const int32_t rowLength = 1 + (data[1] | data[2] << 8) % 4096;
  const std::span<const uint8_t> strip(data + 3, size - 3);

  TIELZWDecompState* state = nullptr;
  for (int32_t y = 0; y < kMaxFuzzRows; ++y) {
    const uint8_t* row = TIFFLZWDecompress(strip, rowLength, state, fillOrder);
    if (!row) break;
    sink = row[rowLength - 1];
  }
  TIFFLZWDecompress({}, rowLength, state, fillOrder);

  TIFFLZWDecoder decoder(strip, fillOrder);
  std::vector<uint8_t> out(kMaxFuzzOutput);
  out.resize(decoder.Decode(out));

  std::vector<uint8_t> coded;
  TIFFLZWEncodeStrip(out, coded);
  std::vector<uint8_t> back(out.size());
  if (!TIFFLZWDecodeStrip(coded, 1, back) || back != out) __builtin_trap();
  return 0;
}
