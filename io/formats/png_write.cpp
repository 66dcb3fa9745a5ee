// The PNG writer over libpng. See png.h. As in the reader, the function that calls setjmp
// (Encode) holds only trivially destructible locals; the rows are prepared by helpers that
// return before the library is called again.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <memory>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "io/formats/format_bytes.h"
#include "io/formats/format_rows.h"
#include "io/formats/png.h"
#include "io/formats/png_support.h"
#include "io/ioparams.h"
#include "platform/ansicodepage.h"
#include "platform/tstream.h"

namespace {

// Longest keyword of a text chunk.
constexpr size_t kMaxKeyword = 79;
// Encode clamps the requested level to 0..9, so a negative value means 0, stored without
// compression, and not zlib's own default of -1.
constexpr int32_t kMaxLevel = 9;

// What the rows hold.
enum class TPngKind : uint8_t {
  Grey1,         // the bits of a black-and-white image
  Grey8,
  Grey16,
  Palette,       // indices of TIEPaletteRows
  PaletteAlpha,  // index 0 transparent (the background colour), the others the indices + 1
  Rgb,
  Rgba,
  Rgb16,         // the samples of an ieRGB48 image
};

// The state of one write. Plan and PrepareTexts fill it before Encode runs. It lives in WritePng's
// frame, outside Encode, so a long jump out of the library skips none of its destructors.
struct TPngWrite {
  TStream* stream = nullptr;
  TIOParamsVals* params = nullptr;
  TIEProgressInfo* progress = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  TPngKind kind = TPngKind::Rgb;
  int32_t width = 0;
  int32_t height = 0;
  int bitDepth = 8;
  int colorType = PNG_COLOR_TYPE_RGB;
  // Borrowed: the caller's image, or the converted copy that holder owns.
  TIEBitmap* source = nullptr;
  TIEBitmap* alpha = nullptr;
  std::unique_ptr<TIEBitmap> holder;
  TIEBilevelImage bilevel;
  std::unique_ptr<TIEPaletteRows> indexed;
  bool greyByPalette = false;  // grey levels taken from the quantizer's grey palette
  std::vector<png_color> palette;
  std::vector<png_byte> transparency;
  png_color_16 background{};
  std::vector<std::string> keys;
  std::vector<std::string> texts;
  // Each entry points into the strings of keys and texts, so those two vectors must not grow or
  // change once this one is built.
  std::vector<png_text> chunks;
  std::vector<uint8_t> row;
  // One row of quantizer indices, sized only when greyByPalette is set.
  std::vector<uint8_t> indices;
};

// A short write or an exception only raises the abort flag, and the library goes on as if the
// bytes were written. Encode sees the flag before the next row and stops, so a full disk ends as
// an abort and not as EInvalidGraphic. Nothing may be thrown from here, because the caller is a C
// library.
void OnWrite(png_structp png, png_bytep data, size_t length) {
  auto* w = static_cast<TPngWrite*>(png_get_io_ptr(png));
  bool complete = false;
  try {
    complete = w->stream->Write(data, static_cast<int64_t>(length)) == static_cast<int64_t>(length);
  } catch (...) {
    complete = false;
  }
  if (!complete) w->progress->SetAborting();
}

// Has to exist although it does nothing: given a null flush callback, libpng may fall back to its
// stdio one, which takes the io pointer for a FILE.
void OnFlush(png_structp) {}

// An alpha channel that is 255 throughout counts as none, so the image gets the smaller opaque
// form. The scan ends at the first row holding a lower value.
bool AnyTransparent(TIEBitmap* alpha) {
  if (alpha == nullptr) return false;
  for (int32_t y = 0; y < alpha->GetHeight(); ++y) {
    const uint8_t* a = alpha->GetScanline(y);
    if (std::any_of(a, a + alpha->GetWidth(), [](uint8_t v) { return v < 255; })) return true;
  }
  return false;
}

png_color ToPng(const TIERGBTriple& c) { return png_color{c.r, c.g, c.b}; }

// A keyword libpng accepts: 1 to 79 printable Latin-1 characters, no leading, trailing or
// double spaces.
bool ValidKeyword(const std::string& key) {
  if (key.empty() || key.size() > kMaxKeyword || key.front() == ' ' || key.back() == ' ' ||
      key.find("  ") != std::string::npos)
    return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    // Plain char may be signed, which would make the bytes from 128 up negative and fail both
    // ranges.
    const auto u = static_cast<unsigned char>(c);
    return (u >= 32 && u <= 126) || u >= 161;
  });
}

// Chooses the colour type, depth and working image from the parameters and the image; false
// when no working image can be had.
bool Plan(TPngWrite& w, TIEBitmap& image, TIEBitmap* alphaChannel) {
  TIOParamsVals& p = *w.params;
  // The corrected depth goes back to the caller's parameters: asking for 4 bits leaves 8 there.
  // The branches below can then rely on 1, 8 or 16 for a single sample.
  if (p.SamplesPerPixel == 1 && p.BitsPerSample != 1 && p.BitsPerSample != 8 && p.BitsPerSample != 16) p.BitsPerSample = 8;
  const TIEPixelFormat format = image.GetPixelFormat();
  const bool transparent = AnyTransparent(alphaChannel);
  w.source = &image;
  // Tested before transparency matters: a 1-bit grey request writes no alpha, whatever the channel
  // holds.
  if (p.SamplesPerPixel == 1 && p.BitsPerSample == 1) {
    w.bilevel = IEMakeBilevel(image);
    w.kind = TPngKind::Grey1;
    w.bitDepth = 1;
    w.colorType = PNG_COLOR_TYPE_GRAY;
    return w.bilevel.Image != nullptr;
  }
  // Grey images are read straight from their scanlines, without the quantizer, which keeps all 16
  // bits of an ie16g image.
  if (p.SamplesPerPixel == 1 && (format == ie8g || format == ie16g) && !transparent) {
    w.kind = p.BitsPerSample == 16 ? TPngKind::Grey16 : TPngKind::Grey8;
    w.bitDepth = p.BitsPerSample;
    w.colorType = PNG_COLOR_TYPE_GRAY;
    return true;
  }
  if (p.SamplesPerPixel == 1) {
    w.bitDepth = 8;
    if (transparent) {
      // One colour fewer than a palette can hold, since entry 0 is reserved for the transparent
      // pixels: 255 + 1 = 256.
      w.indexed = std::make_unique<TIEPaletteRows>(image, 255);
      if (!w.indexed->Valid()) return false;
      w.kind = TPngKind::PaletteAlpha;
      w.colorType = PNG_COLOR_TYPE_PALETTE;
      w.alpha = alphaChannel;
      // The background must go in first. It moves quantizer colour n to file entry n + 1, the
      // shift FillRow applies to the indices.
      w.palette.push_back(ToPng(p.PNG_Background));
      for (const TIERGBTriple& c : w.indexed->Palette()) w.palette.push_back(ToPng(c));
      // A tRNS chunk may be shorter than the palette; entries past its end are opaque, so one zero
      // covers entry 0 alone.
      w.transparency = {0};
      w.background.index = static_cast<png_byte>(std::min(w.indexed->IndexOf(p.PNG_Background) + 1, 255));
      return true;
    }
    w.indexed = std::make_unique<TIEPaletteRows>(image, 256);
    if (!w.indexed->Valid()) return false;
    // A palette of greys only is written as a grey image without PLTE; FillRow then looks each
    // index up to get its level.
    if (w.indexed->IsGray()) {
      w.greyByPalette = true;
      w.kind = p.BitsPerSample == 16 ? TPngKind::Grey16 : TPngKind::Grey8;
      w.bitDepth = p.BitsPerSample;
      w.colorType = PNG_COLOR_TYPE_GRAY;
      return true;
    }
    w.kind = TPngKind::Palette;
    w.colorType = PNG_COLOR_TYPE_PALETTE;
    for (const TIERGBTriple& c : w.indexed->Palette()) w.palette.push_back(ToPng(c));
    w.background.index = static_cast<png_byte>(w.indexed->IndexOf(p.PNG_Background));
    return true;
  }
  const TIERGBTriple& b = p.PNG_Background;
  if (format == ieRGB48 && p.BitsPerSample == 16 && !transparent) {
    w.kind = TPngKind::Rgb16;
    w.bitDepth = 16;
    w.colorType = PNG_COLOR_TYPE_RGB;
    // Multiplying by 257 spreads 8 bits over 16: 255 becomes 65535 and 128 becomes 32896.
    w.background = png_color_16{0, static_cast<png_uint_16>(b.r * 257), static_cast<png_uint_16>(b.g * 257),
                                static_cast<png_uint_16>(b.b * 257), 0};
    return true;
  }
  // The conversion works on a copy, so the caller's image keeps its format. The copy's own alpha
  // is dropped because FillRow takes alpha from alphaChannel.
  if (format != ie24RGB) {
    w.holder = std::make_unique<TIEBitmap>();
    w.holder->Assign(&image);
    w.holder->RemoveAlphaChannel(false, 0);
    if (!w.holder->ConvertToPixelFormat(ie24RGB)) return false;
    w.source = w.holder.get();
  }
  w.kind = transparent ? TPngKind::Rgba : TPngKind::Rgb;
  w.alpha = transparent ? alphaChannel : nullptr;
  w.bitDepth = 8;
  w.colorType = transparent ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
  w.background = png_color_16{0, b.r, b.g, b.b, 0};
  return true;
}

void PrepareTexts(TPngWrite& w) {
  const TIOParamsVals& p = *w.params;
  // A key without a value, or a value without a key, is left out.
  const size_t count = std::min(p.PNG_TextKeys.size(), p.PNG_TextValues.size());
  for (size_t i = 0; i < count; ++i) {
    std::string key = Utf8ToAnsi(p.PNG_TextKeys[i]);
    // Skipping before either push keeps keys and texts in step by index.
    if (!ValidKeyword(key)) continue;
    w.keys.push_back(std::move(key));
    w.texts.push_back(Utf8ToAnsi(p.PNG_TextValues[i]));
  }
  // A second loop, because growing the vectors can move the strings and leave pointers taken
  // earlier dangling.
  for (size_t i = 0; i < w.keys.size(); ++i) {
    png_text chunk{};
    chunk.compression = PNG_TEXT_COMPRESSION_NONE;
    chunk.key = w.keys[i].data();
    chunk.text = w.texts[i].data();
    chunk.text_length = w.texts[i].size();
    w.chunks.push_back(chunk);
  }
}

// Row y in the form the file holds it.
void FillRow(TPngWrite& w, int32_t y) {
  const auto width = static_cast<size_t>(w.width);
  uint8_t* out = w.row.data();
  switch (w.kind) {
    case TPngKind::Grey1:
      // Copied unchanged, as a set bit is white in both the image and a grey PNG. A width of 10
      // takes (10 + 7) / 8 = 2 bytes.
      std::copy_n(w.bilevel.Image->GetScanline(y), (width + 7) / 8, out);
      return;
    case TPngKind::Grey8:
    case TPngKind::Grey16: {
      const bool wide = w.kind == TPngKind::Grey16;
      if (w.greyByPalette) w.indexed->Row(y, w.indices.data());
      const uint8_t* row = w.greyByPalette ? nullptr : w.source->GetScanline(y);
      for (size_t x = 0; x < width; ++x) {
        // A level of 8 bits becomes v x 257 in 16 bits, so that white stays white.
        uint32_t v16;
        if (w.greyByPalette) {
          // Red alone is enough, since greyByPalette means the quantizer reported a grey palette.
          v16 = w.indexed->Palette()[w.indices[x]].r * 257u;
        } else if (w.source->GetPixelFormat() == ie16g) {
          v16 = reinterpret_cast<const uint16_t*>(row)[x];
        } else {
          v16 = row[x] * 257u;
        }
        if (wide) {
          IEPutBe16(out + 2 * x, v16);
        } else {
          // The high byte brings an 8-bit level back exactly: 200 x 257 = 51400, and 51400 >> 8 =
          // 200.
          out[x] = static_cast<uint8_t>(v16 >> 8);
        }
      }
      return;
    }
    case TPngKind::Palette:
      w.indexed->Row(y, out);
      return;
    case TPngKind::PaletteAlpha: {
      w.indexed->Row(y, out);
      const uint8_t* a = w.alpha->GetScanline(y);
      // Transparency is all or nothing here: an alpha of 254 already gives entry 0. Indices end at
      // 254, so adding 1 still fits a byte.
      for (size_t x = 0; x < width; ++x) out[x] = a[x] == 255 ? static_cast<uint8_t>(out[x] + 1) : 0;
      return;
    }
    case TPngKind::Rgb:
      // Still blue first; Encode has libpng swap the order.
      std::copy_n(w.source->GetScanline(y), 3 * width, out);
      return;
    case TPngKind::Rgba: {
      const uint8_t* row = w.source->GetScanline(y);
      const uint8_t* a = w.alpha->GetScanline(y);
      for (size_t x = 0; x < width; ++x) {
        std::copy_n(row + 3 * x, 3, out + 4 * x);
        out[4 * x + 3] = a[x];
      }
      return;
    }
    case TPngKind::Rgb16: {
      // These samples are red first already, so only the byte order changes, to PNG's big-endian.
      const auto* samples = reinterpret_cast<const uint16_t*>(w.source->GetScanline(y));
      for (size_t i = 0; i < 3 * width; ++i) IEPutBe16(out + 2 * i, samples[i]);
      return;
    }
  }
}

void Advance(TPngWrite& w) {
  ++w.progress->Done;
  w.progress->Report(w.progress->Done);
}

// -1 tells Encode not to set a filter, which leaves the choice to libpng.
int FilterOf(uint8_t filter) {
  switch (filter) {
    case 0: return PNG_FILTER_NONE;
    case 1: return PNG_FILTER_SUB;
    case 2: return PNG_FILTER_PAETH;
    default: return -1;
  }
}

// The whole write between setjmp and the last library call; false after a library error.
bool Encode(TPngWrite& w) {
  // IEPngOnError lands here with 1. It must precede the other library calls in this function, as
  // an error in them would otherwise have no valid place to return to.
  if (setjmp(png_jmpbuf(w.png)) != 0) return false;
  TIOParamsVals& p = *w.params;
  png_set_write_fn(w.png, &w, OnWrite, OnFlush);
  // Comes before the other setters, some of which check their data against the colour type and
  // depth stored here.
  png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(w.width), static_cast<png_uint_32>(w.height), w.bitDepth,
               w.colorType, p.PNG_Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!w.palette.empty()) png_set_PLTE(w.png, w.info, w.palette.data(), static_cast<int>(w.palette.size()));
  if (!w.transparency.empty())
    png_set_tRNS(w.png, w.info, w.transparency.data(), static_cast<int>(w.transparency.size()), nullptr);
  // PNG counts pixels per metre: 300 dpi gives 300 x 100 / 2.54 = 11811 after rounding. A negative
  // resolution is written as 0.
  png_set_pHYs(w.png, w.info, static_cast<png_uint_32>(std::lround(std::max(p.DpiX, 0) * 100 / IEPngCentimetresPerInch)),
               static_cast<png_uint_32>(std::lround(std::max(p.DpiY, 0) * 100 / IEPngCentimetresPerInch)),
               PNG_RESOLUTION_METER);
  png_set_bKGD(w.png, w.info, &w.background);
  if (FilterOf(p.PNG_Filter) >= 0) png_set_filter(w.png, PNG_FILTER_TYPE_BASE, FilterOf(p.PNG_Filter));
  png_set_compression_level(w.png, std::clamp(p.PNG_Compression, 0, kMaxLevel));
  if (!w.chunks.empty()) png_set_text(w.png, w.info, w.chunks.data(), static_cast<int>(w.chunks.size()));
  png_write_info(w.png, w.info);
  // Set after the header chunks and before the first row. Rgb16 is left out because its rows are
  // not blue first.
  if (w.kind == TPngKind::Rgb || w.kind == TPngKind::Rgba) png_set_bgr(w.png);
  // 7 passes with Adam7, otherwise 1. Every pass is handed all the rows and libpng picks the
  // pixels it needs, so FillRow must give the same row each time.
  const int passes = png_set_interlace_handling(w.png);
  w.progress->Done = 0;
  w.progress->PercentPerUnit = 100.0 / (static_cast<double>(w.height) * passes);
  for (int pass = 0; pass < passes; ++pass) {
    for (int32_t y = 0; y < w.height; ++y) {
      // An abort is not a library error: returning true keeps WritePng from throwing, and the flag
      // is already set.
      if (w.progress->IsAborting()) return true;
      FillRow(w, y);
      png_write_row(w.png, w.row.data());
      Advance(w);
    }
  }
  // Asked again because writing the last row may itself have raised the flag.
  if (!w.progress->IsAborting()) png_write_end(w.png, w.info);
  return true;
}

}  // namespace

void WritePng(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEBitmap* alpha, TIEProgressInfo& progress) {
  if (progress.IsAborting()) return;
  TPngWrite w;
  w.stream = &stream;
  w.params = &params;
  w.progress = &progress;
  w.width = image.GetWidth();
  w.height = image.GetHeight();
  if (image.IsEmpty() || !Plan(w, image, alpha)) {
    progress.SetAborting();
    return;
  }
  // Done before the library structures exist, so an exception from here or from Plan leaves
  // nothing to free.
  PrepareTexts(w);
  // Rgb16 counts as 6 because sampleBytes stays 1 for it. At a width of 10 the buffer is 61 bytes
  // for Rgb16 and 21 for Grey16, including the one extra byte.
  const int channels = w.kind == TPngKind::Rgba ? 4 : w.kind == TPngKind::Rgb ? 3 : w.kind == TPngKind::Rgb16 ? 6 : 1;
  const size_t sampleBytes = w.kind == TPngKind::Grey16 ? 2 : 1;
  w.row.assign(static_cast<size_t>(w.width) * channels * sampleBytes + 1, 0);
  w.indices.assign(w.greyByPalette ? static_cast<size_t>(w.width) : 0, 0);
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, IEPngOnError, IEPngOnWarning);
  w.info = w.png != nullptr ? png_create_info_struct(w.png) : nullptr;
  bool encoded = false;
  // Row preparation and progress reports may throw C++ exceptions; the structures are freed before
  // the exception goes on.
  try {
    encoded = w.info != nullptr && Encode(w);
  } catch (...) {
    png_destroy_write_struct(&w.png, &w.info);
    throw;
  }
  // Accepts null pointers too, so it also serves when creating either structure failed.
  png_destroy_write_struct(&w.png, &w.info);
  if (!encoded) {
    progress.SetAborting();
    throw EInvalidGraphic("Error on creating PNG");
  }
}
