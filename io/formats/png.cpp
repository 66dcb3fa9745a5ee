// The PNG reader over libpng. See png.h.
//
// libpng reports errors with a long jump back to the function that called setjmp. That
// function (Decode) therefore holds only trivially destructible locals, every C++ object lives
// in the TPngRead record its caller owns, and the helpers it calls finish before it calls the
// library again, so that a long jump never skips a destructor.
#include "io/formats/png.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iepagebudget.h"
#include "core/ieprogress.h"
#include "io/formats/format_rows.h"
#include "io/formats/png_support.h"
#include "io/ioparams.h"
#include "platform/ansicodepage.h"
#include "platform/tstream.h"

namespace {

// The largest block libpng may allocate while reading (within IEFormatMemoryLimit too). The
// library sizes a text chunk's buffer by the length the file gives, before it finds that the
// data is not there: without a bound a forged length costs gigabytes. Its row buffers stay far
// below this (a row of the widest image it accepts, 1,000,000 pixels of 64 bits, is 8 MB), and
// so do the ancillary chunks of real files; an ancillary chunk refused here is skipped.
constexpr png_alloc_size_t kMaxLibraryBlock = png_alloc_size_t{32} << 20;

png_voidp BoundedAlloc(png_structp, png_alloc_size_t size) {
  const auto limit = std::min<png_alloc_size_t>(kMaxLibraryBlock, static_cast<png_alloc_size_t>(IEFormatMemoryLimit));
  return size <= limit ? std::malloc(size) : nullptr;
}

void BoundedFree(png_structp, png_voidp block) { std::free(block); }

// How rows from the library reach the image.
enum class TRowPath : uint8_t {
  Direct,      // into the image row
  Alpha,       // four channels: colours to the image, the fourth to its alpha channel
  PaletteBits, // one bit of a palette index per pixel: coloured through the palette
};

struct TPngRead {
  TStream* stream = nullptr;
  TIEBitmap* image = nullptr;
  TIOParamsVals* params = nullptr;
  TIEProgressInfo* progress = nullptr;
  bool paramsOnly = false;
  png_structp png = nullptr;
  png_infop info = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t passes = 1;
  TRowPath path = TRowPath::Direct;
  bool interlaced = false;
  size_t rowBytes = 0;
  // Rows that need converting; the whole image for interlaced data, whose passes build up here.
  std::vector<uint8_t> staging;
  std::vector<TIERGBTriple> palette;
  int32_t lastPercent = -1;
};

void OnRead(png_structp png, png_bytep data, size_t length) {
  auto* r = static_cast<TPngRead*>(png_get_io_ptr(png));
  bool complete = false;
  try {
    complete = r->stream->Read(data, static_cast<int64_t>(length)) == static_cast<int64_t>(length);
  } catch (...) {
    complete = false;
  }
  if (!complete) png_error(png, "the data ends early");
}

int32_t DpiOf(png_uint_32 pixelsPerMetre) {
  const double dpi = std::nearbyint(pixelsPerMetre * IEPngCentimetresPerInch / 100.0);
  return dpi >= 1 && dpi <= INT32_MAX ? static_cast<int32_t>(dpi) : IEDefaultDpiX;
}

// The header's fields, the text chunks, the background and the palette into the parameters.
void StoreHeader(TPngRead& r, int bitDepth, int colorType, int interlace) {
  TIOParamsVals& p = *r.params;
  p.SetPageCount(1);
  p.Width = p.StoredWidth = r.width;
  p.Height = p.StoredHeight = r.height;
  p.BitsPerSample = bitDepth;
  p.SamplesPerPixel = colorType == PNG_COLOR_TYPE_RGB ? 3 : colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                      : colorType == PNG_COLOR_TYPE_RGB_ALPHA                                      ? 4
                                                                                                   : 1;
  png_uint_32 ppmX = 0, ppmY = 0;
  int unit = 0;
  const bool metres = png_get_pHYs(r.png, r.info, &ppmX, &ppmY, &unit) != 0 && unit == PNG_RESOLUTION_METER;
  p.SetDpiX(metres ? DpiOf(ppmX) : IEDefaultDpiX);
  p.SetDpiY(metres ? DpiOf(ppmY) : IEDefaultDpiY);
  p.PNG_Interlaced = interlace == PNG_INTERLACE_ADAM7;

  p.PNG_TextKeys.clear();
  p.PNG_TextValues.clear();
  png_textp texts = nullptr;
  const int count = png_get_text(r.png, r.info, &texts, nullptr);
  for (int i = 0; i < count; ++i) {
    // iTXt chunks are UTF-8; tEXt and zTXt Latin-1.
    const bool utf8 = texts[i].compression >= PNG_ITXT_COMPRESSION_NONE;
    const std::string text(texts[i].text != nullptr ? texts[i].text : "", utf8 ? texts[i].itxt_length : texts[i].text_length);
    p.PNG_TextKeys.push_back(AnsiToUtf8(texts[i].key != nullptr ? texts[i].key : ""));
    p.PNG_TextValues.push_back(utf8 ? text : AnsiToUtf8(text));
  }

  p.FreeColorMap();
  png_colorp entries = nullptr;
  int entryCount = 0;
  if (colorType == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(r.png, r.info, &entries, &entryCount) != 0) {
    for (int i = 0; i < entryCount; ++i) p.ColorMap.push_back(TIERGBTriple{entries[i].blue, entries[i].green, entries[i].red});
    p.ColorMapCount = entryCount;
  }
  r.palette = p.ColorMap;

  png_color_16p background = nullptr;
  if (png_get_bKGD(r.png, r.info, &background) != 0) {
    const auto level = [&](png_uint_16 v) {
      if (bitDepth == 16) return static_cast<uint8_t>(v >> 8);
      if (bitDepth < 8) return static_cast<uint8_t>(v * 255 / ((1 << bitDepth) - 1));
      return static_cast<uint8_t>(v);
    };
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0) {
      const uint8_t g = level(background->gray);
      p.PNG_Background = TIERGBTriple{g, g, g};
    } else if (colorType == PNG_COLOR_TYPE_PALETTE) {
      p.PNG_Background = TIERGBTriple{static_cast<uint8_t>(background->blue), static_cast<uint8_t>(background->green),
                                      static_cast<uint8_t>(background->red)};
    } else {
      p.PNG_Background = TIERGBTriple{level(background->blue), level(background->green), level(background->red)};
    }
  }
}

// The image for the rows the library will deliver, and where they go; false (abort flag set)
// when it cannot be had.
bool Prepare(TPngRead& r, int bitDepth, int colorType, bool native) {
  const int channels = png_get_channels(r.png, r.info);
  r.rowBytes = png_get_rowbytes(r.png, r.info);
  TIEPixelFormat format = ie24RGB;
  if (bitDepth == 1 && colorType != PNG_COLOR_TYPE_PALETTE) {
    format = ie1g;
  } else if (native) {
    format = colorType == PNG_COLOR_TYPE_PALETTE ? ie8p : bitDepth == 8 ? ie8g : ie16g;
  }
  r.path = channels == 4 ? TRowPath::Alpha : (bitDepth == 1 && colorType == PNG_COLOR_TYPE_PALETTE) ? TRowPath::PaletteBits
                                                                                                     : TRowPath::Direct;
  const int64_t stagedRows = r.path == TRowPath::Direct ? 0 : r.interlaced ? r.height : 1;
  if (!IEWithinFormatLimit(static_cast<int64_t>(r.rowBytes) * stagedRows) ||
      !IEAllocateReadImage(*r.image, r.width, r.height, format, *r.progress, r.path == TRowPath::Alpha) ||
      (r.path == TRowPath::Direct && r.rowBytes > static_cast<size_t>(r.image->GetRowLen()))) {
    r.progress->SetAborting();
    return false;
  }
  if (format == ie8p) IESetImagePalette(*r.image, r.palette);
  if (r.path == TRowPath::Alpha) {
    r.image->GetAlphaChannel()->Fill(255);
    r.image->GetAlphaChannel()->Full = false;
  }
  r.staging.assign(r.rowBytes * static_cast<size_t>(stagedRows), 0);
  r.progress->Done = 0;
  r.progress->PercentPerUnit = 100.0 / (static_cast<double>(r.height) * r.passes);
  return true;
}

uint8_t* RowTarget(TPngRead& r, int32_t y) {
  if (r.path == TRowPath::Direct) return r.image->GetScanline(y);
  return &r.staging[r.interlaced ? r.rowBytes * static_cast<size_t>(y) : 0];
}

// A staged row into the image.
void Convert(TPngRead& r, int32_t y, const uint8_t* staged) {
  uint8_t* row = r.image->GetScanline(y);
  if (r.path == TRowPath::Alpha) {
    uint8_t* alpha = r.image->GetAlphaChannel()->GetScanline(y);
    for (int32_t x = 0; x < r.width; ++x) {
      std::memcpy(row + 3 * static_cast<size_t>(x), staged + 4 * static_cast<size_t>(x), 3);
      alpha[x] = staged[4 * static_cast<size_t>(x) + 3];
    }
    return;
  }
  static constexpr TIERGBTriple kBlack{};
  auto* out = reinterpret_cast<TIERGBTriple*>(row);
  for (int32_t x = 0; x < r.width; ++x) {
    const size_t bit = (staged[x >> 3] >> (7 - (x & 7))) & 1;
    out[x] = bit < r.palette.size() ? r.palette[bit] : kBlack;
  }
}

// After a row of a pass: the conversion of non-interlaced staged rows and the progress.
void RowDone(TPngRead& r, int32_t y) {
  if (r.path != TRowPath::Direct && !r.interlaced) Convert(r, y, r.staging.data());
  ++r.progress->Done;
  if (!r.progress->OnProgress) return;
  const auto percent = static_cast<int32_t>(std::trunc(r.progress->Done * r.progress->PercentPerUnit));
  if (percent == r.lastPercent) return;
  r.lastPercent = percent;
  r.progress->OnProgress(r.progress->Sender, percent);
}

void FinishStaged(TPngRead& r) {
  if (r.path == TRowPath::Direct || !r.interlaced) return;
  for (int32_t y = 0; y < r.height; ++y) Convert(r, y, &r.staging[r.rowBytes * static_cast<size_t>(y)]);
}

// The whole read between setjmp and the last library call; false after a library error.
bool Decode(TPngRead& r) {
  if (setjmp(png_jmpbuf(r.png)) != 0) return false;
  png_set_read_fn(r.png, &r, OnRead);
  png_read_info(r.png, r.info);
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(r.png, r.info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
  r.width = static_cast<int32_t>(width);
  r.height = static_cast<int32_t>(height);
  r.interlaced = interlace == PNG_INTERLACE_ADAM7;
  StoreHeader(r, bitDepth, colorType, interlace);
  if (r.paramsOnly) return true;

  // Scan lines (with their filter bytes) the data after the header cannot give are not allocated.
  const int64_t lineBytes = (int64_t{r.width} * png_get_channels(r.png, r.info) * bitDepth + 7) / 8 + 1;
  if (!IEDataCanFill(r.stream->Size() - r.stream->Position(), kIEExpandDeflate, lineBytes * r.height)) {
    r.progress->SetAborting();
    return true;
  }
  // A transparent palette entry or grey level has no place in the native formats, which hold
  // no alpha: such an image takes the colour path, where it becomes the alpha channel.
  const bool native = r.params->IsNativePixelFormat && (bitDepth == 8 || bitDepth == 16) &&
                      (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_PALETTE) &&
                      png_get_valid(r.png, r.info, PNG_INFO_tRNS) == 0;
  if (native) {
    if (bitDepth == 16) png_set_swap(r.png);
  } else if (bitDepth > 1) {
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
    if (bitDepth == 16) png_set_strip_16(r.png);
    if (bitDepth < 8) png_set_packing(r.png);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(r.png);
    png_set_bgr(r.png);
    if (png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(r.png);
  }
  r.passes = png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  if (!Prepare(r, bitDepth, colorType, native)) return true;
  for (int32_t pass = 0; pass < r.passes; ++pass) {
    r.lastPercent = -1;
    for (int32_t y = 0; y < r.height; ++y) {
      png_read_row(r.png, RowTarget(r, y), nullptr);
      RowDone(r, y);
      if (r.progress->IsAborting()) return true;
    }
  }
  FinishStaged(r);
  png_read_end(r.png, nullptr);
  return true;
}

}  // namespace

void ReadPng(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress, bool paramsOnly) {
  if (progress.IsAborting()) return;
  TPngRead r;
  r.stream = &stream;
  r.image = &image;
  r.params = &params;
  r.progress = &progress;
  r.paramsOnly = paramsOnly;
  r.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, IEPngOnError, IEPngOnWarning, nullptr, BoundedAlloc,
                                   BoundedFree);
  r.info = r.png != nullptr ? png_create_info_struct(r.png) : nullptr;
  bool decoded = false;
  if (r.info != nullptr) {
    try {
      decoded = Decode(r);
    } catch (...) {
      decoded = false;
    }
  }
  png_destroy_read_struct(&r.png, &r.info, nullptr);
  if (!decoded) progress.SetAborting();
}
