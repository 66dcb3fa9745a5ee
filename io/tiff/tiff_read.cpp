// The TIFF page reader (see tiff_read.h): finds the page in the IFD chain, reads its tags into
// the decoding context and the parameter record, checks that the page is one the decoders can
// hold, chooses the image's pixel format and hands the strips or tiles to the decoders.
#include "io/tiff/tiff_read.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "core/ieicc.h"
#include "core/iemask.h"
#include "core/iepagebudget.h"
#include "core/ieprogress.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_decode.h"
#include "io/tiff/tiff_exif_tags.h"
#include "io/tiff/tiff_ifd.h"
#include "io/tiff/tiff_oldjpeg.h"
#include "io/tiff/tiff_page_tags.h"
#include "io/tiff/tiff_tag_numbers.h"
#include "io/tiff/tiff_vars.h"
#include "platform/tstream.h"
#include "processing/ieorientation.h"

namespace {

// Width, height, tile width and tile length beyond this are refused: far beyond any scan (A0 at
// 1200 dpi is about 40000 pixels), and it keeps every row length and offset of the decoders in
// 32 bits.
constexpr int64_t kMaxDimension = 1 << 20;
// An EXIF thumbnail is never larger than this in either direction.
constexpr int32_t kThumbnailMaxSize = 400;
// Samples per pixel beyond the colour samples and the kept extra samples belong to no layout.
constexpr int64_t kMaxSamples = 4 + kTIFFMaxExtraSamples;
// Sample sizes beyond this belong to no layout.
constexpr int64_t kMaxBits = 64;
// Largest tile, in stored bytes: tiles are decoded whole into memory.
constexpr int64_t kMaxTileBytes = int64_t(1) << 28;
// Sum of stored bytes counted for the size check; beyond it every page passes that check.
constexpr int64_t kStoredBytesCeiling = int64_t(1) << 48;

constexpr uint16_t kPhotometricYCbCr = 6;

// Most decoded bytes one stored byte can give, by compression.
int64_t MaxExpansion(uint16_t compression, int64_t rowBytes) {
  switch (compression) {
    case 1:
      return kIEExpandStored;
    case 32773:
      return kIEExpandPackBits;
    case 8:
    case 32946:
      return kIEExpandDeflate;
    case 5:
      return kIEExpandTiffLzw;
    case 2:
      return std::max<int64_t>(rowBytes, 1);  // a modified Huffman row takes one byte at least
    case 3:
    case 4:
      return std::max<int64_t>(8 * rowBytes, 1);  // a fax row takes one bit at least
    default:
      return kIEExpandJpeg;  // JPEG, and the rest
  }
}

bool IsOldJpeg(const TTIFFVars& v) {
  return (v.Compression == kTIFFCompressOJPEG ||
          (v.JPEGInterchangeFormat != 0 && v.Compression != kTIFFCompressLZW)) &&
         v.JPEGProc < 2;
}

bool IsTiled(const TTIFFVars& v) { return v.TileWidth > 0 || v.TileLength > 0; }

// Bytes of the page's stored blocks that lie in the stream (a count of 0, or one past the end
// of the stream, counts as the rest of the stream).
int64_t StoredBytes(const TIFFIFDContext& c, const TTIFFVars& v) {
  if (v.Compression == kTIFFCompressNone) return c.Available();
  const bool tiles = IsTiled(v) && !v.TileOffsets.empty();
  const std::vector<uint32_t>& offsets = tiles ? v.TileOffsets : v.StripOffsets;
  const std::vector<uint32_t>& counts = tiles ? v.TileByteCounts : v.StripByteCounts;
  int64_t sum = 0;
  for (size_t i = 0; i < offsets.size() && sum < kStoredBytesCeiling; ++i) {
    const int64_t rest = std::max<int64_t>(c.Available() - offsets[i], 0);
    const int64_t count = i < counts.size() && counts[i] > 0 ? counts[i] : rest;
    sum += std::min(count, rest);
  }
  return sum;
}

TIEPixelFormat ChoosePixelFormat(const TTIFFVars& v, bool native) {
  const int32_t b = v.BitsPerSample, s = v.SamplesPerPixel, p = v.Photometric;
  if (b == 1 && s == 1 && p != 3) return ie1g;
  if (native) {
    if (b == 8 && s == 1 && p == 3) return ie8p;
    if (b == 8 && s == 1 && (p == 0 || p == 1)) return ie8g;
    if (b == 16 && s == 1 && (p == 0 || p == 1)) return ie16g;
    if (b == 8 && s >= 4 && p == 5) return ieCMYK;
    if (b == 16 && s == 4 && p == 5) return ieCMYK;
    if (b == 16 && s == 3 && p == 2) return ieRGB48;
  }
  return ie24RGB;
}

// True when the page is small enough to hold and its stored data can give that many bytes.
bool PageFits(const TIFFIFDContext& c, const TTIFFVars& v, TIEPixelFormat format) {
  const int64_t w = v.Width, h = v.Height;
  if (w < 1 || h < 1 || w > kMaxDimension || h > kMaxDimension) return false;
  const int64_t samples = std::clamp<int64_t>(v.SamplesPerPixel, 1, kMaxSamples);
  const int64_t bits = std::clamp<int64_t>(v.BitsPerSample, 1, kMaxBits);
  int64_t rowBytes = (w * samples * bits + 7) / 8;
  if (v.Photometric == kPhotometricYCbCr && samples == 3 && v.Compression != kTIFFCompressJPEG) {
    // Subsampled YCbCr stores h x v luma samples and two chroma samples per block.
    const int64_t sh = std::clamp<int64_t>(v.YCbCrSubsampleHoriz, 1, 4);
    const int64_t sv = std::clamp<int64_t>(v.YCbCrSubsampleVert, 1, 4);
    rowBytes = ((w + sh - 1) / sh * (sh * sv + 2) * bits + 7) / 8 / sv;
  }
  const int64_t imageBytes = (w * IEBitsPerPixel[format] + 7) / 8 * h;
  if (imageBytes > IETIFFMaxImageBytes) return false;
  if (IsTiled(v)) {
    const int64_t tw = v.TileWidth, tl = v.TileLength;
    if (tw < 1 || tl < 1 || tw > kMaxDimension || tl > kMaxDimension ||
        (tw * samples * bits + 7) / 8 * tl > kMaxTileBytes)
      return false;
  }
  const int64_t stored = StoredBytes(c, v);
  return IEDataCanFill(stored, MaxExpansion(v.Compression, rowBytes), rowBytes * h);
}

// The alpha mask: one passed in is sized to the page and made opaque; one is created when the
// page has alpha samples. Not for a page the reader will refuse: its size may be anything.
void PrepareMask(const TIFFIFDContext& c, const TTIFFVars& v, TIEPixelFormat format,
                 std::unique_ptr<TIEMask>* alphaMask) {
  if (alphaMask == nullptr) return;
  const bool sizeKnown = IsOldJpeg(v) ? v.Width <= kMaxDimension && v.Height <= kMaxDimension &&
                                            int64_t(v.Width) * v.Height <= IETIFFMaxImageBytes
                                      : PageFits(c, v, format);
  if (!sizeKnown) {
    alphaMask->reset();
    return;
  }
  const int32_t s = v.SamplesPerPixel;
  const bool pageHasAlpha = (s == 4 && v.ExtraSample == 2) || (s > 3 && v.ExtraSamplesCount > 0) ||
                            (s == 2 && v.BitsPerSample == 8) || (s == 4 && v.Photometric == 2);
  if (!*alphaMask && pageHasAlpha) *alphaMask = std::make_unique<TIEMask>();
  if (!*alphaMask) return;
  if (v.Width < 1 || v.Height < 1 || !(*alphaMask)->AllocateBits(v.Width, v.Height, 8)) {
    alphaMask->reset();
    return;
  }
  (*alphaMask)->Fill(255);
  (*alphaMask)->Full = true;
}

// Restores the caller's abort flag reference when the read ends.
class AbortFlagScope {
 public:
  explicit AbortFlagScope(TIEProgressInfo& progress) : progress_(progress), saved_(progress.Aborting) {
    if (progress.Aborting == nullptr) progress.Aborting = &local_;
  }
  ~AbortFlagScope() { progress_.Aborting = saved_; }
  AbortFlagScope(const AbortFlagScope&) = delete;
  AbortFlagScope& operator=(const AbortFlagScope&) = delete;

 private:
  TIEProgressInfo& progress_;
  bool* saved_;
  bool local_ = false;
};

// Loads the first IFD of the chain at offset into a new context; none when there is none.
std::optional<TIFFIFDContext> LoadSubIFD(const TIFFIFDContext& main, int64_t offset) {
  if (offset <= 0 || offset > UINT32_MAX) return std::nullopt;
  std::optional<TIFFIFDContext> sub(std::in_place, main.Stream(), main.LittleEndian(), main.Base());
  if (!TIFFLoadIFD(0, uint32_t(offset), *sub).Found) return std::nullopt;
  return sub;
}

// Turns the alpha mask upright with its page, through an 8-bit image of its values.
void OrientMask(TIEMask& mask, int32_t orientation) {
  const int32_t w = mask.GetWidth(), h = mask.GetHeight();
  TIEBitmap values(w, h, ie8g);
  if (values.IsEmpty()) return;
  for (int32_t y = 0; y < h; ++y) std::memcpy(values.GetScanline(y), mask.GetScanline(y), size_t(w));
  IEApplyExifOrientation(&values, orientation);
  const bool full = mask.Full;
  if (!mask.AllocateBits(values.GetWidth(), values.GetHeight(), 8)) return;
  for (int32_t y = 0; y < values.GetHeight(); ++y)
    std::memcpy(mask.GetScanline(y), values.GetScanline(y), size_t(values.GetWidth()));
  mask.RecalcBoundingBox();
  mask.Full = full;
}

// A colour transform of the page's own profile made while rows were converted through it is
// freed, which marks the profile as applied to the pixels.
class InputProfileScope {
 public:
  explicit InputProfileScope(TIOParamsVals& params)
      : params_(params), hadTransform_(params.InputICC && params.InputICC->IsTransformReady()) {}
  ~InputProfileScope() {
    if (!hadTransform_ && params_.InputICC && params_.InputICC->IsTransformReady()) params_.InputICC->FreeTransform();
  }
  InputProfileScope(const InputProfileScope&) = delete;
  InputProfileScope& operator=(const InputProfileScope&) = delete;

 private:
  TIOParamsVals& params_;
  bool hadTransform_;
};

void DecodePage(const TIFFIFDContext& ctx, TTIFFVars& vars, TIEBitmap& image, TIOParamsVals& params,
                TIEProgressInfo& progress, bool exifThumbnail) {
  if (exifThumbnail && (vars.Width > kThumbnailMaxSize || vars.Height > kThumbnailMaxSize)) {
    progress.SetAborting();
    return;
  }
  const InputProfileScope profile(params);
  TIEAccessScope access(image, IsTiled(vars) ? ieaReadWrite : ieaWrite);
  if (IsOldJpeg(vars)) {
    const int32_t maxSize = exifThumbnail ? kThumbnailMaxSize : int32_t(kMaxDimension);
    const int64_t fromData = std::max(kIESmallPageBytes, std::min(ctx.Available(), kStoredBytesCeiling) * MaxExpansion(vars.Compression, 0));
    TIFFDecodeOldJpeg(ctx, vars, image, progress, TIFFPageLimits{maxSize, maxSize, std::min(IETIFFMaxImageBytes, fromData)});
  } else {
    const TIEPixelFormat format = ChoosePixelFormat(vars, params.IsNativePixelFormat);
    const bool strips = !IsTiled(vars) && !vars.StripOffsets.empty();
    // Strips write every row from the top and can clear the rows they do not reach (see
    // TIFFDecodeStrips). An image that keeps its storage (read again at its own size) is not
    // cleared first but after; new storage is cleared as it is made, without writing (a new
    // temporary file, a zero-filled block), and the rows left are not written again: a stopped
    // read of a page of gigabytes would spend seconds writing zeros.
    const bool kept = strips && !image.IsEmpty() && image.GetWidth() == vars.Width &&
                      image.GetHeight() == vars.Height && image.GetPixelFormat() == format;
    if (!PageFits(ctx, vars, format) || !IEAllocatePage(image, vars.Width, vars.Height, format, false, !kept).Allowed()) {
      progress.SetAborting();
      return;
    }
    if (format == ie8p)
      for (size_t i = 0; i < vars.Palette.size(); ++i) image.SetPaletteColor(int32_t(i), vars.Palette[i]);
    if (strips)
      TIFFDecodeStrips(ctx, vars, image, progress, kept);
    else if (IsTiled(vars))
      TIFFDecodeTiles(ctx, vars, image, progress, params.TIFF_TileIndex);
    else
      progress.SetAborting();
  }
  if (params.TIFF_ApplyOrientation && !image.IsEmpty()) {
    IEApplyExifOrientation(&image, vars.Orientation);
    if (vars.Mask != nullptr) OrientMask(*vars.Mask, vars.Orientation);
    // Orientations 5 to 8 turn the picture by a quarter: its columns become rows.
    if (vars.Orientation >= 2 && vars.Orientation <= 8)
      params.LoadLeftStoredGrid(vars.Orientation >= 5);
  }
}

}  // namespace

void ReadTiffPage(TIEBitmap* image, TStream& stream, int32_t& pageCount, TIOParamsVals* params,
                  TIEProgressInfo& progress, std::unique_ptr<TIEMask>* alphaMask,
                  const TIETiffReadOptions& options) {
  pageCount = 0;
  AbortFlagScope abortFlag(progress);
  const int64_t base = options.BaseAtPosition ? stream.Position() : 0;
  const std::optional<TIFFHeader> header = TIFFReadHeader(stream, base);
  // Other version numbers (camera-raw variants) are read as TIFF; BigTIFF's 8-byte offsets
  // would be misread as classic entries, so it is refused.
  if (!header || header->Version == kTIFFBigTiffVersion) {
    progress.SetAborting();
    return;
  }
  TIFFIFDContext ctx(stream, header->LittleEndian, base);
  const uint32_t first = header->FirstIFD;
  if (first == 0) return;
  const TIFFChainWalk walk = TIFFLoadIFD(params != nullptr ? params->TIFF_ImageIndex : -1, first, ctx);
  pageCount = walk.PageCount;
  if (params == nullptr) return;
  if (!walk.Found) {
    // A page past the end of a sound chain is no error; a chain that breaks before it is.
    if (walk.Damaged) progress.SetAborting();
    return;
  }
  if (params->TIFF_SubIndex >= 0) {
    const int64_t sub = ctx.TIFFTagValueAt(tifftag::SubIFDs, uint32_t(params->TIFF_SubIndex), 0);
    if (sub > 0 && sub <= UINT32_MAX) TIFFLoadIFD(0, uint32_t(sub), ctx);
  }
  const std::optional<TIFFIFDContext> exif = LoadSubIFD(ctx, ctx.TIFFTagValue(tifftag::ExifIFD, 0));
  const std::optional<TIFFIFDContext> gps = LoadSubIFD(ctx, ctx.TIFFTagValue(tifftag::GPSIFD, 0));

  TTIFFVars vars;
  if (!TIFFReadPageVars(ctx, params->TIFF_TileIndex, vars)) {
    progress.SetAborting();
    return;
  }
  vars.Params = params;
  TIFFReadPageTags(ctx, vars, pageCount, *params);
  if (exif) params->EXIF_HasEXIFData = true;
  TIFFReadExifTags(exif ? &*exif : nullptr, *params);
  TIFFReadGpsTags(gps ? &*gps : nullptr, *params);
  if ((params->Width <= 0 || params->Height <= 0) && !options.ExifThumbnail) {
    progress.SetAborting();
    return;
  }
  if (vars.Compression == kTIFFCompressLZW) {
    vars.LZWDecompress = params->TIFF_LZWDecompress != nullptr ? params->TIFF_LZWDecompress : IEGlobalTIFFLZWDecompress;
    if (vars.LZWDecompress == nullptr) {
      progress.SetAborting();
      return;
    }
  }
  if (options.ParamsOnly || image == nullptr) return;
  PrepareMask(ctx, vars, ChoosePixelFormat(vars, params->IsNativePixelFormat), alphaMask);
  vars.Mask = alphaMask != nullptr ? alphaMask->get() : nullptr;
  DecodePage(ctx, vars, *image, *params, progress, options.ExifThumbnail);
}

int32_t CountTiffPages(TStream& stream) {
  bool aborting = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborting;
  int32_t count = 0;
  const int64_t position = stream.Position();
  ReadTiffPage(nullptr, stream, count, nullptr, progress);
  stream.Seek(position, soBeginning);
  return count;
}
