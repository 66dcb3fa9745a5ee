// Page data of the document writers (see page_coding.h).
#include "io/formats/page_coding.h"

#include <cstring>

#include "core/iebitmap.h"
#include "core/iecolors.h"
#include "io/formats/jpeg.h"
#include "io/formats/row_progress.h"
#include "io/ioparams.h"
#include "io/tiff/ccitt_encode.h"

namespace {

// CCITT code is written most significant bit first (TIFF fill order 1).
constexpr int32_t kFillOrder = 1;

}  // namespace

bool IETakeDocumentPage(TIEBitmap& image, int32_t paperWidth, int32_t paperHeight, TIOParamsVals& params,
                        TIEProgressInfo& progress) {
  const TIEPixelFormat format = image.GetPixelFormat();
  if (progress.IsAborting() || (format != ie1g && format != ie24RGB) || image.GetWidth() <= 0 ||
      image.GetHeight() <= 0 || paperWidth < 1 || paperHeight < 1) {
    // A refused page leaves params as they were; only the abort flag changes.
    progress.SetAborting();
    return false;
  }
  const bool bilevel = format == ie1g;
  params.BitsPerSample = bilevel ? 1 : 8;
  params.SamplesPerPixel = bilevel ? 1 : 3;
  return true;
}

// Adding the remainder separately, rather than computing width + 7, cannot overflow near the
// largest int32_t. A width of 17 gives 2 + 1 = 3 bytes.
int32_t IEBilevelRowBytes(int32_t width) { return width / 8 + (width % 8 != 0 ? 1 : 0); }

std::vector<uint8_t> IECollectBilevelRows(TIEBitmap& image, TIEProgressInfo& progress) {
  const auto rowBytes = static_cast<size_t>(IEBilevelRowBytes(image.GetWidth()));
  const int32_t height = image.GetHeight();
  std::vector<uint8_t> rows(rowBytes * static_cast<size_t>(height));
  TIERowProgress report(progress, height);
  for (int32_t y = 0; y < height; ++y) {
    // Rows are packed one after another at rowBytes each, so row y starts at rowBytes x y and any
    // bytes a scanline holds beyond that are left out.
    std::memcpy(rows.data() + rowBytes * static_cast<size_t>(y), image.GetScanline(y), rowBytes);
    report.Advance();
  }
  return rows;
}

void IEEncodeBilevelCcitt(TIEBitmap& image, TStream& stream, bool group4, TIEProgressInfo& progress) {
  const auto encode = group4 ? IEEncodeCCITTG4Line : IEEncodeCCITTG3Line;
  const int32_t width = image.GetWidth();
  bool failed = false;
  // One coder state serves the whole page, because two-dimensional code describes a row by its
  // differences from the row above.
  TIECCITTCoderState state;
  for (int32_t y = 0; y < image.GetHeight(); ++y) encode(image.GetScanline(y), width, stream, kFillOrder, &failed, state);
  // The null row ends the code; it must follow the last real row and use the same state.
  encode(nullptr, width, stream, kFillOrder, &failed, state);
  if (failed) progress.SetAborting();
}

void IECopyRowAsRGB(TIEBitmap& image, int32_t y, uint8_t* dest) {
  // Scanlines hold blue, green, red, hence the swap; dest needs room for 3 x width bytes.
  IECopyRGBSwapped(dest, image.GetScanline(y), image.GetWidth());
}

int32_t IEWriteDocumentJpeg(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  if (params.JPEG_ColorSpace == ioJPEG_CMYK || params.JPEG_ColorSpace == ioJPEG_YCBCRK) {
    // The colour space is changed on a copy, so the caller's JPEG_ColorSpace stays as it was.
    TIOParamsVals ycbcr;
    ycbcr.Assign(params);
    ycbcr.JPEG_ColorSpace = ioJPEG_YCBCR;
    WriteJpeg(stream, image, ycbcr, progress);
    return 3;
  }
  WriteJpeg(stream, image, params, progress);
  return params.JPEG_ColorSpace == ioJPEG_GRAYSCALE ? 1 : 3;
}
