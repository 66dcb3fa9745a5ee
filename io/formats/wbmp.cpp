// The WBMP reader and writer. See wbmp.h.
#include "io/formats/wbmp.h"

#include <cstdint>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/format_rows.h"
#include "io/formats/row_progress.h"
#include "io/ioparams.h"
#include "platform/tstream.h"

namespace {

// Bytes of one multi-byte integer at most: 28 bits, more than any image side.
constexpr int kMaxIntegerBytes = 4;

// The next multi-byte integer; -1 when the stream ends inside it or it runs longer than
// kMaxIntegerBytes.
int64_t ReadInteger(TStream& stream) {
  int64_t value = 0;
  for (int i = 0; i < kMaxIntegerBytes; ++i) {
    uint8_t b = 0;
    if (stream.Read(&b, 1) != 1) return -1;
    // Each byte moves the earlier ones up seven bits: 0x82 0x2C gives 2, then 2 << 7 | 0x2C = 300.
    // Four bytes reach at most 2^28 - 1, so a result always fits an int32_t.
    value = value << 7 | (b & 0x7F);
    if ((b & 0x80) == 0) return value;
  }
  return -1;
}

// Appends value in the form ReadInteger takes. The loop yields the lowest seven bits first, so the
// groups are kept in bytes and sent out backwards: 300 gives 0x2C, then 2, and is written as 0x82
// 0x2C. Five groups hold any 32-bit value.
void PutInteger(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t bytes[5];
  int n = 0;
  // Tested at the end so that 0 still yields one byte.
  do {
    bytes[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 0) {
    --n;
    out.push_back(static_cast<uint8_t>(bytes[n] | (n > 0 ? 0x80 : 0)));
  }
}

}  // namespace

void ReadWbmp(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress, bool paramsOnly) {
  if (progress.IsAborting()) return;
  const int64_t type = ReadInteger(stream);
  const int64_t fixedHeader = ReadInteger(stream);
  const int64_t width = ReadInteger(stream);
  const int64_t height = ReadInteger(stream);
  // The -1 of a failed read is caught here too, whichever of the four integers it came from.
  if (type != 0 || fixedHeader != 0 || width <= 0 || height <= 0) {
    progress.SetAborting();
    return;
  }
  params.FreeColorMap();
  params.BitsPerSample = 1;
  params.SamplesPerPixel = 1;
  params.Width = params.StoredWidth = static_cast<int32_t>(width);
  params.Height = params.StoredHeight = static_cast<int32_t>(height);
  params.SetDpiX(IEDefaultDpiX);
  params.SetDpiY(IEDefaultDpiY);
  params.SetPageCount(1);
  if (paramsOnly || !IEAllocateReadImage(image, width, height, ie1g, progress)) return;
  // Bytes of a row in the stream, rounded up: a width of 10 takes 2.
  const int64_t rowBytes = (width + 7) / 8;
  TIERowProgress rows(progress, static_cast<int32_t>(height));
  for (int32_t y = 0; y < height && !progress.IsAborting(); ++y) {
    if (stream.Read(image.GetScanline(y), rowBytes) != rowBytes) {
      progress.SetAborting();
      return;
    }
    rows.Advance();
  }
}

void WriteWbmp(TStream& stream, TIEBitmap& image, TIEProgressInfo& progress) {
  if (progress.IsAborting()) return;
  const TIEBilevelImage bits = IEMakeBilevel(image);
  if (image.IsEmpty() || bits.Image == nullptr) {
    progress.SetAborting();
    return;
  }
  // The type and the fixed header, both 0, each a complete one-byte integer.
  std::vector<uint8_t> header = {0, 0};
  PutInteger(header, static_cast<uint32_t>(image.GetWidth()));
  PutInteger(header, static_cast<uint32_t>(image.GetHeight()));
  // Shared by the header and row writes: a failure ends the loop and is passed to progress once,
  // at the end.
  bool failed = false;
  IEStreamWriteChecked(stream, failed, header.data(), static_cast<int64_t>(header.size()));
  // Widened before adding 7 so that the sum cannot overflow an int32_t.
  const int64_t rowBytes = (int64_t{image.GetWidth()} + 7) / 8;
  TIERowProgress rows(progress, image.GetHeight());
  for (int32_t y = 0; y < image.GetHeight() && !failed && !progress.IsAborting(); ++y) {
    IEStreamWriteChecked(stream, failed, bits.Image->GetScanline(y), rowBytes);
    rows.Advance();
  }
  if (failed) progress.SetAborting();
}
