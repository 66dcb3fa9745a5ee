// Pixel-level operations of the image container that keep the pixel format: single pixels of
// every format, whole-image and rectangle fills, rectangle copies between images (whatever
// their locations), and the scans behind the Full flag and the grey test. Every row goes
// through GetScanline, so the same code serves memory, file and platform-bitmap storage; in
// the file location only one row of an image is mapped at a time, which the copies respect by
// staging a row when source and destination are the same image.
#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "core/iebits.h"
#include "core/iecolors.h"
#include "core/iecolorspace.h"

namespace {

// Bytes per pixel of the byte-addressed formats, indexed by TIEPixelFormat (ie1g is bit
// addressed and ieNone has no pixels).
constexpr int32_t kBytesPerPixel[IEPixelFormatCount] = {0, 0, 1, 1, 2, 3, 4, 4, 6, 3, 4};

// Trunc of a fill value, limited to the int64 range (NaN counts as 0), so that any double a
// caller passes gives a defined integer.
int64_t TruncToInt64(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLimit = 9.2e18;
  if (value >= kLimit) return std::numeric_limits<int64_t>::max();
  if (value <= -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

bool IsWhite(const TIERGBTriple& c) { return c.r == 255 && c.g == 255 && c.b == 255; }

template <class T>
T LoadAt(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void StoreAt(uint8_t* p, const T& v) {
  std::memcpy(p, &v, sizeof v);
}

// What a fill writes into each pixel of a byte-addressed format: the first `written` of the
// pixel's `size` bytes (ie32RGB keeps its fourth byte), and whether that is the format's
// maximum.
struct TFillPixel {
  std::array<uint8_t, 6> bytes{};
  int32_t size = 0;
  int32_t written = 0;
  bool full = false;
};

// The fill pixel of a byte-addressed format. v is the truncated value; exactValue is what an
// ie32f pixel receives (the value itself for Fill, v for FillRect).
TFillPixel FillPixelFor(TIEPixelFormat format, int64_t v, double exactValue) {
  TFillPixel p;
  p.size = p.written = kBytesPerPixel[format];
  // Colour formats take the value as a platform colour: its low 32 bits.
  const TIERGBTriple colour = IEColorToRGB(static_cast<TColor>(static_cast<uint64_t>(v)));
  switch (format) {
    case ie8p:
    case ie8g:
      p.bytes[0] = static_cast<uint8_t>(v);
      p.full = v == 255;
      break;
    case ie16g:
      StoreAt(p.bytes.data(), static_cast<uint16_t>(v));
      p.full = v == 65535;
      break;
    case ie24RGB:
      StoreAt(p.bytes.data(), colour);
      p.full = IsWhite(colour);
      break;
    case ie32f:
      StoreAt(p.bytes.data(), static_cast<float>(exactValue));
      p.full = exactValue == 1.0;
      break;
    case ieCMYK:
      StoreAt(p.bytes.data(), IERGBToCMYK(colour));
      p.full = IsWhite(colour);
      break;
    case ieRGB48:
      StoreAt(p.bytes.data(), TIERGB48{static_cast<uint16_t>(colour.r * 257),
                                       static_cast<uint16_t>(colour.g * 257),
                                       static_cast<uint16_t>(colour.b * 257)});
      p.full = IsWhite(colour);
      break;
    case ieCIELab:
      StoreAt(p.bytes.data(), IERGBToCIELab(colour));
      p.full = IsWhite(colour);
      break;
    case ie32RGB:
      StoreAt(p.bytes.data(), colour);
      p.written = 3;
      p.full = IsWhite(colour);
      break;
    case ieNone:
    case ie1g:
      p.size = p.written = 0;
      break;
  }
  return p;
}

// Writes the fill pixel into columns x1..x2 of rows y1..y2 (already clipped). Whole pixels go
// through one prepared run per row; a partial pixel write (ie32RGB) goes pixel by pixel.
void FillPixels(TIEBitmap& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                const TFillPixel& pixel) {
  const int32_t count = x2 - x1 + 1;
  const size_t offset = static_cast<size_t>(x1) * static_cast<size_t>(pixel.size);
  std::vector<uint8_t> run;
  if (pixel.written == pixel.size) {
    run.resize(static_cast<size_t>(count) * static_cast<size_t>(pixel.size));
    for (size_t i = 0; i < run.size(); i += static_cast<size_t>(pixel.size))
      std::memcpy(run.data() + i, pixel.bytes.data(), static_cast<size_t>(pixel.size));
  }
  for (int32_t y = y1; y <= y2; ++y) {
    uint8_t* row = image.GetScanline(y);
    if (row == nullptr) continue;
    if (!run.empty()) {
      std::memcpy(row + offset, run.data(), run.size());
      continue;
    }
    for (int32_t x = 0; x < count; ++x)
      std::memcpy(row + offset + static_cast<size_t>(x) * static_cast<size_t>(pixel.size),
                  pixel.bytes.data(), static_cast<size_t>(pixel.written));
  }
}

// A rectangle copy after clipping: source and destination corners and the size, all inside
// both images.
struct TCopyRect {
  int32_t sx, sy, dx, dy, w, h;
};

// Clips a rectangle copy to a source of sw x sh and a destination of dw x dh. A destination
// left of or above the image shifts the source start instead; a source corner outside the
// image is moved onto its edge. Nothing to copy (a corner past the far edge, an empty image or
// an empty rectangle) gives no rectangle.
std::optional<TCopyRect> ClipCopy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                                  int32_t h, int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
  int64_t x = sx, y = sy, tx = dx, ty = dy, cw = w, ch = h;
  if (tx < 0) {
    x -= tx;
    cw += tx;
    tx = 0;
  }
  if (ty < 0) {
    y -= ty;
    ch += ty;
    ty = 0;
  }
  if (tx >= dw || ty >= dh || x >= sw || y >= sh) return std::nullopt;
  x = std::max<int64_t>(x, 0);
  y = std::max<int64_t>(y, 0);
  cw = std::min({cw, sw - x, dw - tx});
  ch = std::min({ch, sh - y, dh - ty});
  if (cw <= 0 || ch <= 0) return std::nullopt;
  return TCopyRect{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(tx),
                   static_cast<int32_t>(ty), static_cast<int32_t>(cw), static_cast<int32_t>(ch)};
}

// Calls op(source row, destination row) for every row pair of a clipped copy. When both are
// one image the source row is staged in a copy first (the file location maps one row of an
// image at a time, and the rows may overlap), and the rows are visited in an order that never
// overwrites a source row before it is read. A separate source is only read.
template <class RowOp>
void ForEachRowPair(TIEBitmap& from, TIEBitmap& to, const TCopyRect& r, RowOp op) {
  const bool sameImage = &from == &to;
  std::vector<uint8_t> staged;
  std::optional<TIEAccessScope> readOnly;
  if (sameImage)
    staged.resize(static_cast<size_t>(from.GetRowLen()));
  else
    readOnly.emplace(from, ieaRead);
  auto pair = [&](int32_t sourceRow, int32_t destRow) {
    const uint8_t* source = from.GetScanline(sourceRow);
    if (source == nullptr) return;
    if (sameImage) {
      std::memcpy(staged.data(), source, staged.size());
      source = staged.data();
    }
    if (uint8_t* dest = to.GetScanline(destRow)) op(source, dest);
  };
  if (sameImage && r.dy > r.sy) {
    for (int32_t i = r.h - 1; i >= 0; --i) pair(r.sy + i, r.dy + i);
  } else {
    for (int32_t i = 0; i < r.h; ++i) pair(r.sy + i, r.dy + i);
  }
}

// Number of bytes of a row that hold pixels (the rest is alignment padding).
size_t UsedRowBytes(int32_t width, int32_t bitCount) {
  return static_cast<size_t>((static_cast<int64_t>(width) * bitCount + 7) / 8);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Single pixels

namespace {

// Address of pixel x of row y for pixels of `bytes` bytes; only debug builds check the place.
uint8_t* PixelAddress(TIEBitmap& image, int32_t x, int32_t y, size_t bytes) {
  assert(x >= 0 && x < image.GetWidth() && y >= 0 && y < image.GetHeight());
  return image.GetScanline(y) + static_cast<size_t>(x) * bytes;
}

// Pixels are stored in the machine's byte order, which the formats define as little-endian.
static_assert(std::endian::native == std::endian::little);

template <class T>
T LoadPixel(TIEBitmap& image, int32_t x, int32_t y, size_t stride = sizeof(T)) {
  return LoadAt<T>(PixelAddress(image, x, y, stride));
}

template <class T>
void StorePixel(TIEBitmap& image, int32_t x, int32_t y, const T& value) {
  StoreAt(PixelAddress(image, x, y, sizeof(T)), value);
}

// The low three bytes of value, first byte lowest, as stored by the 3-byte formats.
TIERGBTriple LowThreeBytes(uint32_t value) {
  return TIERGBTriple{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                      static_cast<uint8_t>(value >> 16)};
}

}  // namespace

uint8_t TIEBitmap::GetPixel_ie8(int32_t x, int32_t y) { return LoadPixel<uint8_t>(*this, x, y); }

void TIEBitmap::SetPixel_ie8(int32_t x, int32_t y, uint8_t value) {
  StorePixel(*this, x, y, value);
  if (value != 255) Full = false;
}

uint16_t TIEBitmap::GetPixel_ie16g(int32_t x, int32_t y) { return LoadPixel<uint16_t>(*this, x, y); }

void TIEBitmap::SetPixel_ie16g(int32_t x, int32_t y, uint16_t value) {
  StorePixel(*this, x, y, value);
  if (value != 65535) Full = false;
}

float TIEBitmap::GetPixel_ie32f(int32_t x, int32_t y) { return LoadPixel<float>(*this, x, y); }

void TIEBitmap::SetPixel_ie32f(int32_t x, int32_t y, float value) {
  StorePixel(*this, x, y, value);
  if (!(value >= 1.0f)) Full = false;
}

uint32_t TIEBitmap::GetPixel_ie32(int32_t x, int32_t y) { return LoadPixel<uint32_t>(*this, x, y); }

void TIEBitmap::SetPixel_ie32(int32_t x, int32_t y, uint32_t value) { StorePixel(*this, x, y, value); }

TIERGBTriple TIEBitmap::GetPixel24(int32_t x, int32_t y) { return LoadPixel<TIERGBTriple>(*this, x, y); }

void TIEBitmap::SetPixel24(int32_t x, int32_t y, uint32_t value) {
  StorePixel(*this, x, y, LowThreeBytes(value));
}

void TIEBitmap::GetPixelRGB(int32_t x, int32_t y, TIERGBTriple& colour) { colour = GetPixel24(x, y); }

TIERGBTriple* TIEBitmap::GetPixelRGBPtr(int32_t x, int32_t y) {
  return reinterpret_cast<TIERGBTriple*>(PixelAddress(*this, x, y, sizeof(TIERGBTriple)));
}

void TIEBitmap::SetPixelRGB(int32_t x, int32_t y, uint32_t value) {
  SetPixel24(x, y, value);
  if ((value & 0xFFFFFFu) != 0xFFFFFFu) Full = false;
}

void TIEBitmap::GetPixel_ieRGB48(int32_t x, int32_t y, TIERGB48& pixel) {
  pixel = LoadPixel<TIERGB48>(*this, x, y);
}

void TIEBitmap::SetPixel_ieRGB48(int32_t x, int32_t y, const TIERGB48& pixel) {
  StorePixel(*this, x, y, pixel);
  if (pixel.r != 65535 || pixel.g != 65535 || pixel.b != 65535) Full = false;
}

uint8_t TIEBitmap::GetAlpha(int32_t x, int32_t y) {
  if (IsAlphaChannel) return GetPixel_ie8(x, y);
  return GetAlphaChannel()->GetPixel_ie8(x, y);
}

void TIEBitmap::SetAlpha(int32_t x, int32_t y, uint8_t value) {
  if (IsAlphaChannel) {
    SetPixel_ie8(x, y, value);
    return;
  }
  GetAlphaChannel()->SetPixel_ie8(x, y, value);
  if (value != 255) Full = false;
}

TIERGBTriple TIEBitmap::GetPixelAsRGB(int32_t x, int32_t y) {
  const auto grey = [](uint8_t v) { return TIERGBTriple{v, v, v}; };
  switch (PixelFormat) {
    case ie1g:
      assert(x >= 0 && x < Width);
      return grey(IEGetBit(PixelAddress(*this, 0, y, 0), x) ? 255 : 0);
    case ie8p: {
      TIERGBTriple colour;
      GetPaletteColor(GetPixel_ie8(x, y), colour);
      return colour;
    }
    case ie8g:
      return grey(GetPixel_ie8(x, y));
    case ie16g:
      return grey(static_cast<uint8_t>(GetPixel_ie16g(x, y) >> 8));
    case ie24RGB:
      return GetPixel24(x, y);
    case ie32f:
      return grey(static_cast<uint8_t>(TruncToInt64(static_cast<double>(GetPixel_ie32f(x, y)) * 255.0)));
    case ieCMYK:
      return IECMYKToRGB(LoadPixel<TIECMYK>(*this, x, y));
    case ieRGB48: {
      const TIERGB48 p = LoadPixel<TIERGB48>(*this, x, y);
      return IEMakeRGB(static_cast<uint8_t>(p.r >> 8), static_cast<uint8_t>(p.g >> 8),
                       static_cast<uint8_t>(p.b >> 8));
    }
    case ieCIELab:
      return IECIELabToRGB(LoadPixel<TIECIELab>(*this, x, y));
    case ie32RGB:
      return LoadPixel<TIERGBTriple>(*this, x, y, 4);
    case ieNone:
      break;
  }
  return TIERGBTriple{};
}

// ---------------------------------------------------------------------------------------------
// Filling

void TIEBitmap::Fill(double value) {
  if (IsEmpty()) return;
  const int64_t v = TruncToInt64(value);
  switch (PixelFormat) {
    case ie1g:
      FillAllBytes(v != 0 ? 255 : 0);
      Full = v != 0;
      return;
    case ie8p:
    case ie8g:
      FillAllBytes(static_cast<uint8_t>(v));
      Full = v == 255;
      return;
    default:
      break;
  }
  const TFillPixel pixel = FillPixelFor(PixelFormat, v, value);
  if (pixel.size == 0) return;
  // Whole pixels need no file rows read first; ie32RGB keeps its fourth bytes, so it must.
  TIEAccessScope access(*this, pixel.written == pixel.size ? ieaWrite : ieaReadWrite);
  FillPixels(*this, 0, 0, Width - 1, Height - 1, pixel);
  Full = pixel.full;
}

void TIEBitmap::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double value) {
  if (IsEmpty()) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, Width - 1);
  y2 = std::min(y2, Height - 1);
  if (x2 < x1 || y2 < y1) return;
  const int64_t v = TruncToInt64(value);
  if (PixelFormat == ie1g) {
    // A source run of the fill bit, long enough for the widest rectangle.
    const std::vector<uint8_t> bits(UsedRowBytes(x2 - x1 + 1, 1), v != 0 ? 0xFF : 0x00);
    for (int32_t y = y1; y <= y2; ++y) {
      if (uint8_t* row = GetScanline(y))
        IECopyBits(row, bits.data(), x1, static_cast<int32_t>(bits.size()), x2 - x1 + 1, 0);
    }
    return;
  }
  const TFillPixel pixel = FillPixelFor(PixelFormat, v, static_cast<double>(v));
  if (pixel.size != 0) FillPixels(*this, x1, y1, x2, y2, pixel);
}

// ---------------------------------------------------------------------------------------------
// Rectangle copies

void TIEBitmap::CopyRectTo(TIEBitmap& destination, int32_t sx, int32_t sy, int32_t dx,
                           int32_t dy, int32_t width, int32_t height) {
  if (IsEmpty() || destination.IsEmpty()) return;
  const TIEPixelFormat from = PixelFormat;
  const TIEPixelFormat to = destination.PixelFormat;
  const bool bitsToBits = from == ie1g && to == ie1g;
  const bool bitsToRGB = from == ie1g && to == ie24RGB;
  if (!bitsToBits && !bitsToRGB && (from != to || kBytesPerPixel[from] == 0)) return;
  const auto rect = ClipCopy(sx, sy, dx, dy, width, height, Width, Height, destination.Width,
                             destination.Height);
  if (!rect) return;
  const TCopyRect r = *rect;
  const int32_t sourceRowLen = RowLen;
  const size_t bpp = static_cast<size_t>(kBytesPerPixel[from]);
  // 1-bit sources going to 24 bits are first re-aligned to bit 0.
  std::vector<uint8_t> bitRun(bitsToRGB ? UsedRowBytes(r.w, 1) : 0);

  ForEachRowPair(*this, destination, r, [&](const uint8_t* source, uint8_t* dest) {
    if (bitsToBits) {
      IECopyBits(dest, source, r.dx, sourceRowLen, r.w, r.sx);
    } else if (bitsToRGB) {
      IECopyBits(bitRun.data(), source, 0, sourceRowLen, r.w, r.sx);
      IEExpand1BitRow24(bitRun.data(), dest + static_cast<size_t>(r.dx) * 3, r.w);
    } else {
      std::memcpy(dest + static_cast<size_t>(r.dx) * bpp, source + static_cast<size_t>(r.sx) * bpp,
                  static_cast<size_t>(r.w) * bpp);
    }
  });
}

void TIEBitmap::CopyAlphaRectTo(TIEBitmap& destination, int32_t sx, int32_t sy, int32_t dx,
                                int32_t dy, int32_t width, int32_t height) {
  TIEBitmap* from = GetAlphaChannel();
  TIEBitmap* to = destination.GetAlphaChannel();
  if (from == nullptr || to == nullptr) return;
  if (from->PixelFormat != ie8g || to->PixelFormat != ie8g) return;
  const auto rect =
      ClipCopy(sx, sy, dx, dy, width, height, from->Width, from->Height, to->Width, to->Height);
  if (!rect) return;
  const TCopyRect r = *rect;
  ForEachRowPair(*from, *to, r, [&](const uint8_t* source, uint8_t* dest) {
    for (int32_t i = 0; i < r.w; ++i) dest[r.dx + i] = std::max(dest[r.dx + i], source[r.sx + i]);
  });
}

void TIEBitmap::SyncAlpha32(bool toAlpha) {
  if (PixelFormat != ie32RGB || IsEmpty() || IsAlphaChannel) return;
  TIEBitmap* alpha = GetAlphaChannel();
  TIEAccessScope thisAccess(*this, toAlpha ? ieaRead : ieaReadWrite);
  TIEAccessScope alphaAccess(*alpha, toAlpha ? ieaReadWrite : ieaRead);
  const int32_t rows = std::min(Height, alpha->Height);
  const int32_t columns = std::min(Width, alpha->Width);
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t* pixels = GetScanline(y);
    uint8_t* values = alpha->GetScanline(y);
    if (pixels == nullptr || values == nullptr) continue;
    for (int32_t x = 0; x < columns; ++x) {
      if (toAlpha)
        values[x] = pixels[static_cast<size_t>(x) * 4 + 3];
      else
        pixels[static_cast<size_t>(x) * 4 + 3] = values[x];
    }
  }
  if (toAlpha) alpha->RecheckFull();
}

// ---------------------------------------------------------------------------------------------
// Scans

namespace {

// True when every used byte of every row of the image equals value.
bool AllUsedBytesAre(TIEBitmap& image, uint8_t value) {
  TIEAccessScope readOnly(image, ieaRead);
  const size_t used = UsedRowBytes(image.GetWidth(), image.GetBitCount());
  const int32_t rows = image.GetHeight();
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* row = image.GetScanline(y);
    if (row == nullptr) return false;
    if (std::any_of(row, row + used, [value](uint8_t b) { return b != value; })) return false;
  }
  return true;
}

// True when every pixel of a row holds equal first, second and third samples of type T,
// pixels being `stride` samples apart.
template <class T>
bool RowIsGrey(const uint8_t* row, int32_t width, size_t stride) {
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* p = row + static_cast<size_t>(x) * stride * sizeof(T);
    const T a = LoadAt<T>(p), b = LoadAt<T>(p + sizeof(T)), c = LoadAt<T>(p + 2 * sizeof(T));
    if (a != b || b != c) return false;
  }
  return true;
}

}  // namespace

void TIEBitmap::RecheckFull() { Full = !IsEmpty() && AllUsedBytesAre(*this, 255); }

bool TIEBitmap::IsAllZero() { return AllUsedBytesAre(*this, 0); }

bool TIEBitmap::IsGrayScale() {
  if (PixelFormat == ie8p) {
    return std::all_of(Palette.begin(), Palette.end(),
                       [](const TIERGBTriple& c) { return c.r == c.g && c.g == c.b; });
  }
  bool (*rowIsGrey)(const uint8_t*, int32_t, size_t) = nullptr;
  size_t stride = 0;
  switch (PixelFormat) {
    case ie24RGB:
      rowIsGrey = RowIsGrey<uint8_t>;
      stride = 3;
      break;
    case ie32RGB:
      rowIsGrey = RowIsGrey<uint8_t>;
      stride = 4;
      break;
    case ieRGB48:
      rowIsGrey = RowIsGrey<uint16_t>;
      stride = 3;
      break;
    default:
      return true;
  }
  TIEAccessScope readOnly(*this, ieaRead);
  for (int32_t y = 0; y < Height; ++y) {
    const uint8_t* row = GetScanline(y);
    if (row != nullptr && !rowIsGrey(row, Width, stride)) return false;
  }
  return true;
}
