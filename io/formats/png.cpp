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
  // The row that needs converting (of a whole row's size; a pass of interlaced data that needs
  // converting is read a reduced row at a time and its pixels go straight to their places).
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

double DpiOf(png_uint_32 pixelsPerMetre) {
  return pixelsPerMetre * IEPngCentimetresPerInch / 100.0;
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
  p.SetFileDpi(metres ? DpiOf(ppmX) : 0, metres ? DpiOf(ppmY) : 0);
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
  const int64_t stagedRows = r.path == TRowPath::Direct ? 0 : 1;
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

// The pixels of a staged row into image row y: pixel i of the staged row goes to column
// firstX + i * stepX (every column of a plain row; a pass's columns of an interlaced one).
void Convert(TPngRead& r, int32_t y, const uint8_t* staged, int32_t firstX, int32_t stepX, int32_t count) {
  uint8_t* row = r.image->GetScanline(y);
  if (r.path == TRowPath::Alpha) {
    uint8_t* alpha = r.image->GetAlphaChannel()->GetScanline(y);
    for (int32_t i = 0, x = firstX; i < count; ++i, x += stepX) {
      std::memcpy(row + 3 * static_cast<size_t>(x), staged + 4 * static_cast<size_t>(i), 3);
      alpha[x] = staged[4 * static_cast<size_t>(i) + 3];
    }
    return;
  }
  static constexpr TIERGBTriple kBlack{};
  auto* out = reinterpret_cast<TIERGBTriple*>(row);
  for (int32_t i = 0, x = firstX; i < count; ++i, x += stepX) {
    const size_t bit = (staged[i >> 3] >> (7 - (i & 7))) & 1;
    out[x] = bit < r.palette.size() ? r.palette[bit] : kBlack;
  }
}

// After a row: the progress.
void RowDone(TPngRead& r) {
  ++r.progress->Done;
  if (!r.progress->OnProgress) return;
  const auto percent = static_cast<int32_t>(std::trunc(r.progress->Done * r.progress->PercentPerUnit));
  if (percent == r.lastPercent) return;
  r.lastPercent = percent;
  r.progress->OnProgress(r.progress->Sender, percent);
}

// The seven passes of interlaced data that needs converting, without the library's handling of
// the interlace (which would need every row kept): each reduced row of a pass is read into the
// one staged row and its pixels put in their places. The library skips the passes that hold no
// pixel, and so does this.
bool ReadPassesStaged(TPngRead& r) {
  for (int pass = 0; pass < PNG_INTERLACE_ADAM7_PASSES; ++pass) {
    const auto rows = static_cast<int32_t>(PNG_PASS_ROWS(static_cast<png_uint_32>(r.height), pass));
    const auto columns = static_cast<int32_t>(PNG_PASS_COLS(static_cast<png_uint_32>(r.width), pass));
    if (rows == 0 || columns == 0) continue;
    r.lastPercent = -1;
    for (int32_t row = 0; row < rows; ++row) {
      png_read_row(r.png, r.staging.data(), nullptr);
      const auto y = static_cast<int32_t>(PNG_ROW_FROM_PASS_ROW(static_cast<png_uint_32>(row), pass));
      Convert(r, y, r.staging.data(), PNG_PASS_START_COL(pass), PNG_PASS_COL_OFFSET(pass), columns);
      RowDone(r);
      if (r.progress->IsAborting()) return false;
    }
  }
  return true;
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
  // Interlaced rows that need converting are put in place pass by pass here; the library
  // combines the passes of the others in the image's own rows.
  // Those are the rows that get an alpha sample above (RGBA in the end) and the rows of a
  // 1-bit palette; Prepare's choice of path must agree.
  const bool gainsAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
  const bool staged = (bitDepth == 1 && colorType == PNG_COLOR_TYPE_PALETTE) || (!native && bitDepth > 1 && gainsAlpha);
  if (r.interlaced && !staged) r.passes = png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  if (!Prepare(r, bitDepth, colorType, native)) return true;
  if (r.interlaced && staged != (r.path != TRowPath::Direct)) {
    r.progress->SetAborting();
    return true;
  }
  if (r.interlaced && r.path != TRowPath::Direct) {
    // Progress by rows of the seven passes, which together hold the image's rows once.
    r.progress->PercentPerUnit = 100.0 / r.height;
    if (!ReadPassesStaged(r)) return true;
  } else {
    for (int32_t pass = 0; pass < r.passes; ++pass) {
      r.lastPercent = -1;
      for (int32_t y = 0; y < r.height; ++y) {
        uint8_t* target = r.path == TRowPath::Direct ? r.image->GetScanline(y) : r.staging.data();
        png_read_row(r.png, target, nullptr);
        if (r.path != TRowPath::Direct) Convert(r, y, target, 0, 1, r.width);
        RowDone(r);
        if (r.progress->IsAborting()) return true;
      }
    }
  }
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
