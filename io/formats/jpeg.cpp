// The JPEG reader: settings from the parameter record, rows from libjpeg into the image, and the
// parameters, markers and metadata the file brings. See jpeg.h.
#include "io/formats/jpeg.h"

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/iebitmap.h"
#include "core/iecolorrow.h"
#include "core/ieicc.h"
#include "core/iepagebudget.h"
#include "core/ieprogress.h"
#include "core/iexmp.h"
#include "io/formats/row_progress.h"
#include "io/ioparams.h"
#include "io/jpeg_codec.h"
#include "platform/tstream.h"
#include "processing/ieorientation.h"

namespace {

// JFIF density units.
constexpr uint8_t kDensityPerInch = 1;
constexpr uint8_t kDensityPerCentimetre = 2;
// EXIF ResolutionUnit value for centimetres.
constexpr int32_t kExifUnitCentimetre = 3;
constexpr double kCentimetresPerInch = 2.54;
// Bytes per pixel of the widest row libjpeg hands back (CMYK).
constexpr int64_t kMaxOutputBytesPerPixel = 4;

// How one decoded row reaches the image.
enum class RowPath {
  Direct,       // straight into the image row
  GrayToBGR,    // grey samples spread to three equal bytes
  ProfileBGR,   // blue, green, red through the input profile
  CMYKToBGR,    // CMYK through the row converter (inverted first when asked)
  Unsupported,  // a colour space the program does not decode
};

struct OutputPlan {
  RowPath path = RowPath::Unsupported;
  TIEPixelFormat format = ie24RGB;
};

// Step 6 and the choice of the output: records the file's colour space in the parameters and
// sets the library's output colour space (blue, green, red for every three-component image
// that is converted).
OutputPlan PlanOutput(jpeg_decompress_struct& info, TIOParamsVals& params,
                      const TIEJpegReadOptions& options, bool profileActive) {
  if (options.ComponentsAreRGB && info.num_components == 3) info.jpeg_color_space = JCS_RGB;
  OutputPlan plan;
  switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
      params.JPEG_ColorSpace = ioJPEG_GRAYSCALE;
      params.SamplesPerPixel = 1;
      info.out_color_space = JCS_GRAYSCALE;
      plan.format = options.NativePixelFormat ? ie8g : ie24RGB;
      plan.path = plan.format == ie8g ? RowPath::Direct : RowPath::GrayToBGR;
      return plan;
    case JCS_RGB:
    case JCS_YCbCr:
      params.JPEG_ColorSpace = info.jpeg_color_space == JCS_RGB ? ioJPEG_RGB : ioJPEG_YCBCR;
      params.SamplesPerPixel = 3;
      if (options.KeepYCbCr && info.jpeg_color_space == JCS_YCbCr) {
        info.out_color_space = JCS_YCbCr;
        plan.path = RowPath::Direct;
      } else {
        info.out_color_space = JCS_EXT_BGR;
        plan.path = profileActive ? RowPath::ProfileBGR : RowPath::Direct;
      }
      return plan;
    case JCS_CMYK:
    case JCS_YCCK:
      params.JPEG_ColorSpace = info.jpeg_color_space == JCS_CMYK ? ioJPEG_CMYK : ioJPEG_YCBCRK;
      params.SamplesPerPixel = 4;
      info.out_color_space = JCS_CMYK;
      plan.format = options.NativePixelFormat ? ieCMYK : ie24RGB;
      plan.path = plan.format == ieCMYK ? RowPath::Direct : RowPath::CMYKToBGR;
      return plan;
    default:
      return plan;
  }
}

// Step 8: the resolution of the JFIF header. A header without a unit (or no JFIF header, which
// libjpeg reports as unit 0) gives no resolution, so the program's default stands.
void ReadDensity(const jpeg_decompress_struct& info, TIOParamsVals& params) {
  switch (info.density_unit) {
    case 0:
      params.SetDpiX(IEDefaultDpiX);
      params.SetDpiY(IEDefaultDpiY);
      break;
    case kDensityPerInch:
      params.SetDpiX(info.X_density);
      params.SetDpiY(info.Y_density);
      break;
    case kDensityPerCentimetre:
      params.SetDpiX(static_cast<int32_t>(std::trunc(info.X_density * kCentimetresPerInch)));
      params.SetDpiY(static_cast<int32_t>(std::trunc(info.Y_density * kCentimetresPerInch)));
      break;
    default:
      break;
  }
}

// Step 9: the scale denominator.
int32_t ScaleDenominator(const jpeg_decompress_struct& info, const TIOParamsVals& params) {
  switch (params.JPEG_Scale) {
    case 0: {
      if (params.Width <= 0 || params.Height <= 0) return 1;
      for (int32_t n = 3; n >= 0; --n) {
        if (static_cast<int64_t>(info.image_width >> n) >= params.Width &&
            static_cast<int64_t>(info.image_height >> n) >= params.Height)
          return 1 << n;
      }
      return 1;
    }
    case 2:
      return 2;
    case 3:
      return 4;
    case 4:
      return 8;
    default:
      return 1;
  }
}

// Decodes rows into the image until the end, maxRows or the abort flag; returns the rows done.
// profileParams is the parameter record when rows go through its input profile, else nullptr.
int32_t DecodeRows(TIEJpegDecompressor& jpeg, TIEBitmap& dest, const OutputPlan& plan,
                   int32_t maxRows, TIOParamsVals* profileParams, TIEProgressInfo& progress,
                   const bool& aborting, bool invertCMYK) {
  const int32_t width = jpeg.OutputWidth();
  const int32_t height = jpeg.OutputHeight();
  std::vector<uint8_t> buffer(static_cast<size_t>(width) * kMaxOutputBytesPerPixel);
  TIERowProgress rowProgress(progress, height);
  int32_t rows = 0;
  while (jpeg.OutputScanline() < height && rows < maxRows) {
    uint8_t* line = dest.GetScanline(rows);
    const bool direct = plan.path == RowPath::Direct;
    if (jpeg.ReadScanline(direct ? line : buffer.data()) != 1) break;
    switch (plan.path) {
      case RowPath::GrayToBGR:
        for (int32_t x = 0; x < width; ++x) std::memset(line + 3 * x, buffer[x], 3);
        break;
      case RowPath::ProfileBGR:
        IEColorRowConverter(buffer.data(), crfBGR, line, crfBGR, width, profileParams);
        break;
      case RowPath::CMYKToBGR:
        if (invertCMYK)
          for (uint8_t& sample : buffer) sample = static_cast<uint8_t>(255 - sample);
        IEColorRowConverter(buffer.data(), crfCMYK, line, crfBGR, width, profileParams);
        break;
      case RowPath::Direct:
      case RowPath::Unsupported:
        break;
    }
    ++rows;
    rowProgress.Advance();
    if (aborting) break;
  }
  return rows;
}

// Rows that were not decoded are cleared rather than left as allocated.
void ClearRowsFrom(TIEBitmap& dest, int32_t first) {
  for (int32_t y = std::max(first, 0); y < dest.GetHeight(); ++y)
    std::memset(dest.GetScanline(y), 0, static_cast<size_t>(dest.GetRowLen()));
}

// Step 14: the saved markers in file order, without the first APP0 (the JFIF header, which the
// writer makes anew).
void CollectMarkers(const jpeg_decompress_struct& info, TIEMarkerList& markers) {
  markers.Clear();
  bool firstApp0 = true;
  for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
    if (m->marker == JPEG_APP0 && firstApp0) {
      firstApp0 = false;
      continue;
    }
    markers.AddMarker(m->marker, {m->data, m->data_length});
  }
}

void RemoveMarkers(TIEMarkerList& markers, uint8_t code) {
  for (int32_t i = markers.Count() - 1; i >= 0; --i)
    if (markers.GetMarkerType(i) == code) markers.DeleteMarker(i);
}

// Step 16: IPTC, EXIF and XMP from the markers.
void ReadMetadata(TIOParamsVals& params, TIEBitmap& dest, bool decoded, bool fileHasDensity) {
  const TIEMarkerList& markers = params.JPEG_MarkerList;
  for (int32_t i = 0; i < markers.Count(); ++i)
    if (markers.GetMarkerType(i) == kJpegMarkerAPP13 &&
        params.IPTC_Info.LoadFromBuffer(markers.GetMarkerData(i)))
      break;
  for (int32_t i = 0; IEJpegExifLoader != nullptr && i < markers.Count(); ++i) {
    if (markers.GetMarkerType(i) != kJpegMarkerAPP1 ||
        !IEJpegExifLoader(markers.GetMarkerData(i), params))
      continue;
    const bool noDensity = !fileHasDensity || (params.DpiX == 1 && params.DpiY == 1);
    const double x = params.EXIF_XResolution;
    const double y = params.EXIF_YResolution;
    if (noDensity && x > 0 && y > 0) {
      const double f = params.EXIF_ResolutionUnit == kExifUnitCentimetre ? kCentimetresPerInch : 1;
      params.SetDpiX(static_cast<int32_t>(std::min(std::trunc(x * f), 65535.0)));
      params.SetDpiY(static_cast<int32_t>(std::min(std::trunc(y * f), 65535.0)));
      // The EXIF fields keep the values and unit the file stores.
      params.EXIF_XResolution = x;
      params.EXIF_YResolution = y;
    }
    if (params.JPEG_ApplyOrientation && decoded) {
      // Orientations 5 to 8 turn the picture by a quarter: its columns become rows.
      if (params.EXIF_Orientation >= 2 && params.EXIF_Orientation <= 8)
        params.LoadLeftStoredGrid(params.EXIF_Orientation >= 5);
      IEApplyExifOrientation(&dest, params.EXIF_Orientation);
      params.SetEXIFOrientation(1);
      params.Width = dest.GetWidth();
      params.Height = dest.GetHeight();
    }
    break;
  }
  for (int32_t i = 0; i < markers.Count(); ++i)
    if (markers.GetMarkerType(i) == kJpegMarkerAPP1 &&
        IELoadXMPFromMarker(markers.GetMarkerData(i), params.XMP_Info))
      break;
}

// Step 1: the EXIF thumbnail in place of the image, when the file has one. True when dest
// received it; otherwise the stream is back at entry and the requested size restored.
bool LoadExifThumbnail(TStream& source, TStream* tables, TIEBitmap& dest, TIOParamsVals& params,
                       TIEProgressInfo& progress) {
  const int64_t entry = source.Position();
  if (params.EXIF_Bitmap != nullptr) params.EXIF_Bitmap->FreeImage(true);
  const int32_t width = params.Width;
  const int32_t height = params.Height;
  params.SetLoadExifThumbnail(false);
  TIEJpegReadOptions paramsOnly;
  paramsOnly.ParamsOnly = true;
  ReadJpeg(source, tables, dest, params, progress, paramsOnly);
  source.Seek(entry, soBeginning);
  params.SetLoadExifThumbnail(true);
  if (params.EXIF_Bitmap != nullptr && !params.EXIF_Bitmap->IsEmpty()) {
    dest.Assign(params.EXIF_Bitmap.get());
    return true;
  }
  params.Width = width;
  params.Height = height;
  return false;
}

}  // namespace

int32_t ReadJpeg(TStream& source, TStream* tables, TIEBitmap& dest, TIOParamsVals& params,
                 TIEProgressInfo& progress, const TIEJpegReadOptions& options) {
  bool localAborting = false;
  bool& aborting = progress.Aborting != nullptr ? *progress.Aborting : localAborting;

  if (params.JPEG_LoadExifThumbnail &&
      LoadExifThumbnail(source, tables, dest, params, progress))
    return 0;

  params.JPEG_WarningCount = 0;
  params.JPEG_LastWarning = 0;
  const int64_t start = FindJpegStart(source, true);
  if (start < 0) {
    aborting = true;
    return 0;
  }
  source.Seek(start, soBeginning);
  if (options.ReadICC) ReadJpegICC(source, params);

  const bool profileActive = options.ApplyProfile && IEColorRowICC && params.InputICC != nullptr &&
                             params.InputICC->IsValid() && !params.InputICC->Applied();

  TIEJpegDecompressor jpeg(&aborting);
  jpeg_decompress_struct& info = jpeg.Info();
  if (tables != nullptr && tables != &source) {
    jpeg.AttachSource(*tables);
    jpeg.ReadHeader(false);
  }
  jpeg.AttachSource(source);
  jpeg.SaveMarkers();
  const bool headerRead = jpeg.ReadHeader(true) == JPEG_HEADER_OK;
  params.SetPageCount(1);
  params.BitsPerSample = 8;

  int32_t rows = 0;
  bool decoding = false;
  bool fileHasDensity = false;
  if (headerRead) {
    const OutputPlan plan = PlanOutput(info, params, options, profileActive);
    jpeg.SetDctMethod(params.JPEG_DCTMethod);
    ReadDensity(info, params);
    fileHasDensity = info.density_unit == kDensityPerInch || info.density_unit == kDensityPerCentimetre;
    params.FreeColorMap();
    params.JPEG_Progressive = jpeg_has_multiple_scans(&info) != 0;
    params.StoredWidth = static_cast<int32_t>(info.image_width);
    params.StoredHeight = static_cast<int32_t>(info.image_height);
    const int32_t denominator = ScaleDenominator(info, params);
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned int>(denominator);
    params.JPEG_ScaleUsed = denominator;

    if (options.ParamsOnly) {
      params.Width = params.StoredWidth;
      params.Height = params.StoredHeight;
    } else if (plan.path == RowPath::Unsupported || aborting || !jpeg.CalcOutputDimensions()) {
      aborting = true;
    } else if (static_cast<int64_t>(jpeg.OutputWidth()) * jpeg.OutputHeight() *
                   kMaxOutputBytesPerPixel > IEJpegMemoryLimit ||
               !IEDataCanFill(source.Size() - start, kIEExpandJpeg,
                              int64_t{info.image_width} * info.image_height * info.num_components)) {
      // Too large, or more samples than the coded data can give.
      aborting = true;
    } else if (jpeg.Start()) {
      params.Width = jpeg.OutputWidth();
      params.Height = jpeg.OutputHeight();
      if (!IEAllocatePage(dest, params.Width, params.Height, plan.format).Allowed()) {
        aborting = true;
      } else {
        decoding = true;
        const int32_t maxRows =
            options.MaxRows < 0 ? params.Height : std::min(options.MaxRows, params.Height);
        rows = DecodeRows(jpeg, dest, plan, maxRows, profileActive ? &params : nullptr, progress,
                          aborting, options.InvertCMYK);
        if (rows < maxRows) aborting = true;
      }
    }
  } else {
    aborting = true;
  }

  CollectMarkers(info, params.JPEG_MarkerList);
  if (profileActive && params.InputICC->IsTransformReady()) {
    params.InputICC->FreeTransform();
    RemoveMarkers(params.JPEG_MarkerList, kJpegMarkerAPP2);
  }

  if (decoding && !aborting) {
    // Finishing after fewer rows than the image has (MaxRows) is refused by the library; that
    // is expected and must not mark the load as failed.
    jpeg.SetAbortFlag(nullptr);
    jpeg.Finish();
  }
  if (decoding) ClearRowsFrom(dest, rows);
  if (jpeg.WarningCount() > 0) {
    params.JPEG_WarningCount = jpeg.WarningCount();
    params.JPEG_LastWarning = jpeg.LastWarning();
  }

  if (options.ReadMetadata) ReadMetadata(params, dest, decoding, fileHasDensity);
  return rows;
}
