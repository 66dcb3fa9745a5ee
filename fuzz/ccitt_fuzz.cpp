// Fuzz target for the CCITT fax decoder. The first four bytes choose the coding, fill order,
// EOL recognition, white bit, width and row count; the rest is the strip. Whatever decodes
// must encode and decode back to the same rows, so the encoder is checked along the way.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/tiff/ccitt_decode.h"
#include "io/tiff/ccitt_encode.h"

namespace {

// Widths up to this keep each run fast while still passing the longest make-up code twice.
constexpr int32_t kMaxFuzzWidth = 6000;
constexpr int32_t kMaxFuzzRows = 64;

volatile uint8_t sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t flags = data[0];
  CCITTDecodeOptions options;
  options.coding = CCITTCoding(flags & 3);
  options.fillOrder = (flags & 4) ? 2 : 1;
  options.group4Eol = (flags & 8) != 0;
  options.whiteBit = (flags & 16) ? CCITTWhiteBit::Zero : CCITTWhiteBit::One;
  options.width = 1 + (data[1] | data[2] << 8) % kMaxFuzzWidth;
  const int32_t rows = 1 + data[3] % kMaxFuzzRows;
  const std::span<const uint8_t> strip(data + 4, size - 4);
  const size_t stride = CCITTRowBytes(options.width);

  std::vector<uint8_t> pixels(stride * size_t(rows));
  CCITTDecodeStrip(strip, options, rows, pixels, stride);

  if (flags & 32) {  // the row-at-a-time entry points over the same bytes
    std::vector<uint8_t> row(stride), reference(stride, 0xFF);
    int64_t bit = 0;
    for (int32_t y = 0; y < rows; ++y) {
      if (options.coding == CCITTCoding::ModifiedHuffman)
        bit += 8 * CCITTDecodeMHRow(row, strip.subspan(std::min<size_t>(size_t(bit / 8), strip.size())),
                                    options.fillOrder, options.width);
      else if (options.coding == CCITTCoding::Group3_1D)
        bit = CCITTDecode1DRow(row, strip, options.fillOrder, bit, options.width);
      else
        bit = CCITTDecode2DRow(row, strip, options.coding == CCITTCoding::Group3_2D, options.fillOrder, bit,
                               reference, options.width);
      sink = row[0];
    }
  }

  std::vector<uint8_t> coded;
  if (!CCITTEncodeStrip(pixels, stride, rows, {options.coding, options.width, 1, options.whiteBit}, coded))
    __builtin_trap();
  std::vector<uint8_t> back(pixels.size());
  CCITTDecodeOptions plain = options;
  plain.fillOrder = 1;
  plain.group4Eol = false;
  if (CCITTDecodeStrip(coded, plain, rows, back, stride) != CCITTStatus::Ok || back != pixels) __builtin_trap();
  return 0;
}
