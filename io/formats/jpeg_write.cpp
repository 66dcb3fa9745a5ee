// The JPEG writer: library settings from the parameter record, the record's markers, and the
// image rows handed to libjpeg as blue, green, red (or as CMYK). See jpeg.h.
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/iebitmap.h"
#include "core/iecolorrow.h"
#include "core/ieprogress.h"
#include "io/formats/jpeg.h"
#include "io/formats/row_progress.h"
#include "io/ioparams.h"
#include "io/jpeg_codec.h"

namespace {

// The JFIF density fields are 16-bit.
constexpr int32_t kMaxDensity = 65535;
// libjpeg's smoothing factor runs from 0 (off) to 100.
constexpr int32_t kMaxSmoothing = 100;
constexpr int32_t kCMYKBytesPerPixel = 4;

// The default values are what SetupFor returns for an unlisted colour space: blue, green, red rows
// stored as RGB. The component count must match the input space, since libjpeg takes the length of
// a row from it.
struct ColorSetup {
  J_COLOR_SPACE input = JCS_EXT_BGR;
  int32_t inputComponents = 3;
  J_COLOR_SPACE jpeg = JCS_RGB;
};

// The grey and YCbCr cases still take blue, green, red rows, and YCCK takes the same CMYK rows as
// plain CMYK; libjpeg converts from the input space to the stored one.
ColorSetup SetupFor(TIOJPEGColorSpace space) {
  switch (space) {
    case ioJPEG_GRAYSCALE:
      return {JCS_EXT_BGR, 3, JCS_GRAYSCALE};
    case ioJPEG_YCBCR:
      return {JCS_EXT_BGR, 3, JCS_YCbCr};
    case ioJPEG_CMYK:
      return {JCS_CMYK, kCMYKBytesPerPixel, JCS_CMYK};
    case ioJPEG_YCBCRK:
      return {JCS_CMYK, kCMYKBytesPerPixel, JCS_YCCK};
    default:
      return {};
  }
}

// A resolution of 0 counts as unset and takes the fallback; the result is then held to 1..65535,
// so -5 gives 1 and 70000 gives 65535.
UINT16 Density(int32_t dpi, int32_t fallback) {
  return static_cast<UINT16>(std::clamp(dpi != 0 ? dpi : fallback, 1, kMaxDensity));
}

// Sampling of the luminance against the two chroma components.
void SetChromaSubsampling(jpeg_compress_struct& info, uint8_t subsampling) {
  // The component table is filled when the colour space is set, so this must run after that, and
  // only with at least three components.
  jpeg_component_info* c = info.comp_info;
  switch (subsampling) {
    case 0:  // 4:2:2
      c[0].h_samp_factor = 2;
      c[0].v_samp_factor = 1;
      break;
    case 1:  // 4:2:0
      // Two by two luminance samples to one of each chroma: a 16 x 16 pixel unit holds four
      // luminance blocks, one Cb and one Cr.
      c[0].h_samp_factor = 2;
      c[0].v_samp_factor = 2;
      break;
    case 2:  // 4:4:4
      c[0].h_samp_factor = 1;
      c[0].v_samp_factor = 1;
      break;
    // Other values leave the luminance factors as they were; the chroma factors are still set to 1
    // below.
    default:
      break;
  }
  for (int i = 1; i <= 2; ++i) c[i].h_samp_factor = c[i].v_samp_factor = 1;
}

// The markers a file may carry besides the library's own: APPn other than APP14 (the Adobe
// marker the library writes itself) and comments.
bool IsWritableMarker(uint8_t code) {
  return (code >= JPEG_APP0 && code <= JPEG_APP0 + 15 && code != JPEG_APP0 + 14) ||
         code == JPEG_COM;
}

// Sorts the caller's own list in place. Markers that may not be written are passed over silently,
// while the first failed write ends the loop.
bool WriteMarkers(TIEJpegCompressor& jpeg, TIEMarkerList& markers) {
  markers.Sort();
  for (int32_t i = 0; i < markers.Count(); ++i)
    if (IsWritableMarker(markers.GetMarkerType(i)) &&
        !jpeg.WriteMarker(markers.GetMarkerType(i), markers.GetMarkerData(i)))
      return false;
  return true;
}

bool SetUp(TIEJpegCompressor& jpeg, TIEBitmap& image, TIOParamsVals& params,
           const ColorSetup& color) {
  jpeg_compress_struct& info = jpeg.Info();
  info.image_width = static_cast<JDIMENSION>(image.GetWidth());
  info.image_height = static_cast<JDIMENSION>(image.GetHeight());
  info.input_components = color.inputComponents;
  info.in_color_space = color.input;
  // The defaults depend on the input colour space set above and overwrite the other settings, so
  // everything below has to follow this call.
  if (!jpeg.SetDefaults() || !jpeg.SetColorSpace(color.jpeg)) return false;
  info.density_unit = 1;
  info.X_density = Density(params.DpiX, IEDefaultDpiX);
  info.Y_density = Density(params.DpiY, IEDefaultDpiY);
  jpeg.SetDctMethod(params.JPEG_DCTMethod);
  info.optimize_coding = params.JPEG_OptimalHuffman ? TRUE : FALSE;
  info.smoothing_factor = std::clamp(params.JPEG_Smooth, 0, kMaxSmoothing);
  if (!jpeg.SetQuality(params.JPEG_Quality, true)) return false;
  if (color.jpeg == JCS_YCbCr) SetChromaSubsampling(info, params.JPEG_ChromaSubsampling);
  // libjpeg turns the JFIF header on by itself for grey and YCbCr but not for CMYK, and the
  // density set above is stored only in that header.
  if (color.jpeg == JCS_CMYK) info.write_JFIF_header = TRUE;
  // Comes last because the scan script depends on the components and colour space chosen above.
  return !params.JPEG_Progressive || jpeg.SimpleProgression();
}

// Converts CMYK rows one at a time into a single buffer (4000 bytes for a width of 1000). The
// abort flag is taken by reference, so a change made during the loop is seen after the next row.
bool WriteRows(TIEJpegCompressor& jpeg, TIEBitmap& image, const ColorSetup& color,
               TIEProgressInfo& progress, const bool& aborting) {
  const int32_t width = image.GetWidth();
  const int32_t height = image.GetHeight();
  std::vector<uint8_t> cmyk;
  if (color.input == JCS_CMYK) cmyk.resize(static_cast<size_t>(width) * kCMYKBytesPerPixel);
  TIERowProgress rowProgress(progress, height);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = image.GetScanline(y);
    if (!cmyk.empty()) {
      IEColorRowConverter(row, crfBGR, cmyk.data(), crfCMYK, width, nullptr);
      row = cmyk.data();
    }
    if (jpeg.WriteScanline(row) != 1) return false;
    rowProgress.Advance();
    if (aborting) return false;
  }
  return true;
}

}  // namespace

// An empty image or a failed conversion sets the abort flag; a libjpeg error is thrown as an
// exception, except for JERR_TOO_LITTLE_DATA.
void WriteJpeg(TStream& stream, TIEBitmap& image, TIOParamsVals& params,
               TIEProgressInfo& progress) {
  bool localAborting = false;
  // Stands in for a missing flag, so the code below needs no null test. The compressor keeps its
  // address, so the flag is declared before it.
  bool& aborting = progress.Aborting != nullptr ? *progress.Aborting : localAborting;
  if (image.GetWidth() == 0 || image.GetHeight() == 0) {
    aborting = true;
    return;
  }
  TIEBitmap* source = &image;
  std::unique_ptr<TIEBitmap> converted;
  if (image.GetPixelFormat() != ie24RGB) {
    converted = std::make_unique<TIEBitmap>();
    if (!converted->Allocate(image.GetWidth(), image.GetHeight(), ie24RGB) ||
        !converted->CopyAndConvertFormat(image)) {
      aborting = true;
      return;
    }
    source = converted.get();
  }

  TIEJpegCompressor jpeg(&aborting);
  jpeg.AttachDestination(stream);
  if (aborting) return;
  const ColorSetup color = SetupFor(params.JPEG_ColorSpace);
  // The order is libjpeg's: settings before the start, markers between the start and the first
  // row. Any failure or abort skips Finish.
  if (SetUp(jpeg, *source, params, color) && jpeg.Start(true) &&
      WriteMarkers(jpeg, params.JPEG_MarkerList) &&
      WriteRows(jpeg, *source, color, progress, aborting) && !aborting)
    jpeg.Finish();
  if (jpeg.Failed() && jpeg.ErrorCode() != JERR_TOO_LITTLE_DATA)
    throw EIEJpegException(jpeg.ErrorMessage());
}
