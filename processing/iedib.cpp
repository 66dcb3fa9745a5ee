// DIB import, YUV frame layouts and row bit-depth conversion (see iedib.h).
#include "processing/iedib.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "core/iebits.h"
#include "core/iecolors.h"
#include "core/iecolorspace.h"
#include "core/ieencoders.h"
#include "core/iequantizer.h"
#include "processing/iecolorops.h"

namespace {

// The compression field is compared with these four values only after LoadYuv has found that it is
// not one of its four-character codes; LoadRgb refuses anything above kBitFields.
constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;
// Size of a BITMAPINFOHEADER; larger headers (V4, V5) keep the masks at the same place.
constexpr uint32_t kInfoHeaderSize = 40;
// Three 32-bit masks, in the order red, green, blue.
constexpr size_t kMaskBytes = 12;

// Assembles a little-endian value byte by byte, so p needs no alignment; it reads four bytes, and
// the caller must have checked that they exist.
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The array of five admits only a literal of exactly four characters plus its terminator. The
// first character lands in the lowest byte, as U32 reads the compression field, so the two compare
// directly. Case counts: "cyuv" matches only in lower case.
constexpr uint32_t FourCC(const char (&code)[5]) {
  return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
         uint32_t(uint8_t(code[3])) << 24;
}

struct Header {
  uint32_t size = 0;
  int32_t width = 0;
  int32_t height = 0;  // rows, always positive
  bool topDown = false;
  int32_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;
};

// The header, or false when the block is too short for it or its sizes are unusable.
bool ReadHeader(std::span<const uint8_t> dib, Header& h) {
  // Every fixed offset read below lies within these 40 bytes, so this one test covers them all.
  if (dib.size() < kInfoHeaderSize) return false;
  const uint8_t* p = dib.data();
  h.size = U32(p);
  const auto width = static_cast<int32_t>(U32(p + 4)), height = static_cast<int32_t>(U32(p + 8));
  h.bitCount = p[14] | p[15] << 8;
  h.compression = U32(p + 16);
  h.colorsUsed = U32(p + 32);
  // INT32_MIN is refused because its negation two lines on would overflow. The upper limit on
  // h.size lets later code skip the header without leaving the block.
  if (h.size < kInfoHeaderSize || h.size > dib.size() || width < 1 || height == 0 || height == INT32_MIN) return false;
  h.width = width;
  h.height = height < 0 ? -height : height;
  // The sign of the height survives only here: a negative height means that the first stored row
  // is the top one.
  h.topDown = height < 0;
  return true;
}

// A colour channel of a bit-field mask: the masked bits moved down and scaled to 8 bits (a mask
// of 8 bits or fewer is moved to the top of the byte, a wider one keeps its top 8 bits).
struct MaskChannel {
  uint32_t mask = 0;
  // A mask of 0 leaves the width at 0, and the channel then reads as 0 for every pixel.
  int32_t shift = 0, width = 0;
  explicit MaskChannel(uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    width = IEBitMaskWidth(m);
  }
  uint8_t operator()(uint32_t v) const {
    if (width == 0) return 0;
    // The width of 32 is taken apart because shifting a 32-bit value by 32 is undefined; 0 - 1u
    // gives the full mask there.
    const uint32_t bits = ((v & mask) >> shift) & ((width >= 32 ? 0 : (1u << width)) - 1u);
    // Narrow fields are shifted, not stretched: a 5-bit field of 31 becomes 31 << 3 = 248, not
    // 255.
    return static_cast<uint8_t>(width > 8 ? bits >> (width - 8) : bits << (8 - width));
  }
};

// Rows of a DIB: row y of the image (top first) and its colour table.
struct Rows {
  const uint8_t* data;
  size_t rowBytes;
  int32_t height;
  bool topDown;
  // With 10 rows stored bottom first, image row 0 is read from stored row 9.
  const uint8_t* Row(int32_t y) const { return data + rowBytes * size_t(topDown ? y : height - 1 - y); }
};

// Table entries take four bytes, of which the first three are used in the order of TIERGBTriple. A
// pixel may hold an index past a short table; it gets a default triple instead of a read beyond
// the end.
TIERGBTriple TableColour(std::span<const uint8_t> table, uint32_t index) {
  if (size_t(index) * 4 + 3 > table.size()) return {};
  return {table[index * 4], table[index * 4 + 1], table[index * 4 + 2]};
}

// Works out where the masks, the colour table and the pixels lie, checks each against the data at
// hand, and only then allocates and converts. Images of 1 bit stay ie1g, all other depths become
// ie24RGB.
bool LoadRgb(const Header& h, std::span<const uint8_t> dib, std::span<const uint8_t> pixelData, TIEBitmap& bitmap) {
  const int32_t bits = h.bitCount;
  const bool fields = h.compression == kBitFields;
  // Run-length rows cannot be read as plain rows; 24 bits has no bit fields.
  if (h.compression == kRle8 || h.compression == kRle4 || h.compression > kBitFields) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (bits == 24 && h.compression != kRgb) return false;
  const bool masked = fields && (bits == 16 || bits == 32);
  size_t tableAt = h.size;
  // The masks of 16-bit pixels without bit fields: five bits for each colour, the top bit unused.
  std::array<uint32_t, 3> masks = {0x7C00, 0x03E0, 0x001F};
  if (masked) {
    if (dib.size() < kInfoHeaderSize + kMaskBytes) return false;
    for (size_t k = 0; k < 3; ++k) masks[k] = U32(dib.data() + kInfoHeaderSize + 4 * k);
    // Behind a 40-byte header the masks are extra data before the colour table; a larger header
    // already counts them in its own size, so the table follows at h.size.
    if (h.size == kInfoHeaderSize) tableAt += kMaskBytes;
  } else if (bits == 32) {
    masks = {0xFF0000, 0xFF00, 0xFF};
  }
  // A count of 0 stands for the full table at 8 bits or fewer (16 entries at 4 bits) and for no
  // table at higher depths. A table given at a higher depth is not used for colours, but it must
  // still be skipped to find the pixels.
  const uint64_t entries = h.colorsUsed != 0 ? h.colorsUsed : bits <= 8 ? 1u << bits : 0u;
  if (bits <= 8 && entries > (1u << bits)) return false;
  // The sum is made in 64 bits, so a huge colour count cannot wrap around and pass the test.
  if (tableAt + entries * 4 > dib.size()) return false;
  const std::span<const uint8_t> table = dib.subspan(tableAt, size_t(entries) * 4);
  // Pixels passed separately replace those in the block; otherwise they start directly after the
  // colour table.
  const std::span<const uint8_t> pixels = pixelData.empty() ? dib.subspan(tableAt + table.size()) : pixelData;
  // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // words, hence 16 bytes.
  const uint64_t rowBytes = (uint64_t(bits) * uint64_t(h.width) + 31) / 32 * 4;
  // Even the largest width and height at 32 bits keep this product below 2^64, so the comparison
  // is exact.
  if (rowBytes * uint64_t(h.height) > pixels.size()) return false;
  if (!bitmap.Allocate(h.width, h.height, bits == 1 ? ie1g : ie24RGB)) return false;

  const Rows rows{pixels.data(), size_t(rowBytes), h.height, h.topDown};
  const MaskChannel red(masks[0]), green(masks[1]), blue(masks[2]);
  // A 1-bit table that puts the lighter colour first gives an image with the bits inverted.
  const bool invert = bits == 1 && entries >= 2 && IEGray8(TableColour(table, 0)) > IEGray8(TableColour(table, 1));
  TIEAccessScope writing(bitmap, ieaWrite);
  for (int32_t y = 0; y < h.height; ++y) {
    const uint8_t* in = rows.Row(y);
    uint8_t* out = bitmap.GetScanline(y);
    if (bits == 1) {
      const int32_t n = (h.width + 7) / 8;
      // Only the order of the two table colours is kept, not the colours themselves. Whole bytes
      // are copied, so the unused bits at the end of a row are inverted along with the pixels.
      for (int32_t i = 0; i < n; ++i) out[i] = invert ? static_cast<uint8_t>(~in[i]) : in[i];
      continue;
    }
    if (bits == 24) {
      // Copies the pixels without the row padding, as the two images may pad their rows
      // differently.
      std::memcpy(out, in, size_t(h.width) * 3);
      continue;
    }
    auto* px = reinterpret_cast<TIERGBTriple*>(out);
    for (int32_t x = 0; x < h.width; ++x) {
      switch (bits) {
        // The left pixel of each pair is in the high half of the byte.
        case 4: px[x] = TableColour(table, (x & 1) ? in[x / 2] & 0x0F : in[x / 2] >> 4); break;
        case 8: px[x] = TableColour(table, in[x]); break;
        case 16: {
          const uint32_t v = uint32_t(in[2 * x]) | uint32_t(in[2 * x + 1]) << 8;
          // The triple is filled blue first, whatever the order of the masks.
          px[x] = {blue(v), green(v), red(v)};
          break;
        }
        default: {
          const uint32_t v = U32(in + 4 * size_t(x));
          px[x] = {blue(v), green(v), red(v)};
        }
      }
    }
  }
  return true;
}

// --- YUV ---------------------------------------------------------------------------------------

// A packed layout: groups of `pixels` pixels in `bytes` bytes; for each pixel the byte offsets of
// its Y, U and V within the group.
struct Packed {
  int32_t pixels, bytes;
  // Entries past the first `pixels` ones are 0 and are not read.
  std::array<uint8_t, 8> y, u, v;
};

constexpr Packed kYuy2{2, 4, {0, 2}, {1, 1}, {3, 3}};
constexpr Packed kUyvy{2, 4, {1, 3}, {0, 0}, {2, 2}};
constexpr Packed kYvyu{2, 4, {0, 2}, {3, 3}, {1, 1}};
constexpr Packed kIyu1{4, 6, {1, 2, 4, 5}, {0, 0, 0, 0}, {3, 3, 3, 3}};
constexpr Packed kIyu2{1, 3, {1}, {0}, {2}};
// Luma is shared as well: pixels 0 and 1 both use byte 0, pixels 2 and 3 both use byte 2.
constexpr Packed kY211{4, 4, {0, 0, 2, 2}, {1, 1, 1, 1}, {3, 3, 3, 3}};
// Chroma changes halfway through the group: the first four pixels use bytes 0 and 2, the last four
// bytes 4 and 6.
constexpr Packed kY41p{8, 12, {1, 3, 5, 7, 8, 9, 10, 11}, {0, 0, 0, 0, 4, 4, 4, 4}, {2, 2, 2, 2, 6, 6, 6, 6}};
// CLJR groups are one 32-bit word; they are first spread into bytes Y0 Y1 Y2 Y3 U V, the 5-bit
// luma and 6-bit chroma fields scaled to 8 bits.
constexpr Packed kCljr{4, 4, {0, 1, 2, 3}, {4, 4, 4, 4}, {5, 5, 5, 5}};

// Returns the address of one of the constants above, not a copy; LoadYuv relies on that to
// recognise CLJR by its pointer.
const Packed* PackedLayout(uint32_t code) {
  if (code == FourCC("YUY2") || code == FourCC("YUNV")) return &kYuy2;
  if (code == FourCC("UYVY") || code == FourCC("UYNV") || code == FourCC("cyuv")) return &kUyvy;
  if (code == FourCC("YVYU")) return &kYvyu;
  if (code == FourCC("IYU1")) return &kIyu1;
  if (code == FourCC("IYU2")) return &kIyu2;
  if (code == FourCC("Y211")) return &kY211;
  if (code == FourCC("Y41P")) return &kY41p;
  if (code == FourCC("CLJR")) return &kCljr;
  return nullptr;
}

// Row y of the image comes from row Source(y) of the frame.
int32_t FrameRow(int32_t y, int32_t height, bool bottomUp) { return bottomUp ? height - 1 - y : y; }

bool LoadPacked(const Packed& layout, bool cljr, const Header& h, bool bottomUp, std::span<const uint8_t> data,
                TIEBitmap& bitmap) {
  // A last, partly used group is stored whole: 5 pixels of YUY2 take 3 groups, so 12 bytes. Unlike
  // RGB rows, these are not padded to 32-bit words.
  const uint64_t groups = (uint64_t(h.width) + uint64_t(layout.pixels) - 1) / uint64_t(layout.pixels);
  const uint64_t rowBytes = groups * uint64_t(layout.bytes);
  if (rowBytes * uint64_t(h.height) > data.size()) return false;
  if (!bitmap.Allocate(h.width, h.height, ie24RGB)) return false;
  TIEAccessScope writing(bitmap, ieaWrite);
  for (int32_t y = 0; y < h.height; ++y) {
    const uint8_t* in = data.data() + size_t(rowBytes) * size_t(FrameRow(y, h.height, bottomUp));
    auto* px = reinterpret_cast<TIERGBTriple*>(bitmap.GetScanline(y));
    for (int32_t x0 = 0; x0 < h.width; x0 += layout.pixels, in += layout.bytes) {
      const uint8_t* group = in;
      uint8_t spread[6];
      if (cljr) {
        const uint32_t w = U32(in);
        // Y0 occupies bits 12 to 16 and each further luma the next five bits up, ending with Y3 in
        // bits 27 to 31. U is in bits 6 to 11 and V in bits 0 to 5.
        for (int k = 0; k < 4; ++k) spread[k] = static_cast<uint8_t>(((w >> (12 + 5 * k)) & 0x1F) << 3);
        spread[4] = static_cast<uint8_t>(((w >> 6) & 0x3F) << 2);
        spread[5] = static_cast<uint8_t>((w & 0x3F) << 2);
        group = spread;
      }
      // The second condition stops inside the last group when the width is not a multiple of the
      // group, which keeps the writes within the row.
      for (int32_t k = 0; k < layout.pixels && x0 + k < h.width; ++k)
        px[x0 + k] = IEYUVToRGB(group[layout.y[size_t(k)]], group[layout.u[size_t(k)]], group[layout.v[size_t(k)]]);
    }
  }
  return true;
}

// Planar layouts: the Y plane, then two chroma planes of (width / div) x (height / div), V
// first when vFirst.
bool LoadPlanar(int32_t div, bool vFirst, const Header& h, bool bottomUp, std::span<const uint8_t> data,
                TIEBitmap& bitmap) {
  // The divisions round down, so an odd last column or row has no chroma sample of its own; a
  // frame smaller than div in either direction has no chroma at all and is refused.
  const int32_t cw = h.width / div, ch = h.height / div;
  if (cw < 1 || ch < 1) return false;
  const uint64_t lumaBytes = uint64_t(h.width) * uint64_t(h.height), chromaBytes = uint64_t(cw) * uint64_t(ch);
  if (lumaBytes + 2 * chromaBytes > data.size()) return false;
  if (!bitmap.Allocate(h.width, h.height, ie24RGB)) return false;
  const uint8_t* luma = data.data();
  const uint8_t* first = luma + lumaBytes;
  const uint8_t* second = first + chromaBytes;
  const uint8_t* uPlane = vFirst ? second : first;
  const uint8_t* vPlane = vFirst ? first : second;
  TIEAccessScope writing(bitmap, ieaWrite);
  for (int32_t y = 0; y < h.height; ++y) {
    const int32_t row = FrameRow(y, h.height, bottomUp);
    // Pixels beyond the last chroma sample reuse it: with width 5 and div 2 there are 2 samples
    // per row, and x = 4 gives index 2, limited to 1. Luma and chroma both follow the frame row,
    // so they turn over together.
    const size_t chromaRow = size_t(std::min(row / div, ch - 1)) * size_t(cw);
    auto* px = reinterpret_cast<TIERGBTriple*>(bitmap.GetScanline(y));
    for (int32_t x = 0; x < h.width; ++x) {
      const size_t c = chromaRow + size_t(std::min(x / div, cw - 1));
      px[x] = IEYUVToRGB(luma[size_t(row) * size_t(h.width) + size_t(x)], uPlane[c], vPlane[c]);
    }
  }
  return true;
}

// The YUV layouts; -1 when the compression is not one of them.
int32_t LoadYuv(const Header& h, bool heightPositive, std::span<const uint8_t> pixelData, TIEBitmap& bitmap) {
  const uint32_t code = h.compression;
  // Frames are stored top row first for a positive height; Y41P and cyuv the other way round.
  const bool reversed = code == FourCC("Y41P") || code == FourCC("cyuv");
  // A YUY2 frame of positive height compares true with false and is read top first; a negative
  // height turns that round, and Y41P and cyuv give the opposite in both cases.
  const bool bottomUp = heightPositive == reversed;
  // The two flags keep an unknown code apart from a known one that failed to load, such as a frame
  // without pixelData. The latter yields 0, so the caller does not go on to try it as RGB.
  bool known = true, loaded = false;
  if (code == FourCC("I420") || code == FourCC("IYUV")) {
    loaded = !pixelData.empty() && LoadPlanar(2, false, h, bottomUp, pixelData, bitmap);
  } else if (code == FourCC("YV12")) {
    loaded = !pixelData.empty() && LoadPlanar(2, true, h, bottomUp, pixelData, bitmap);
  } else if (code == FourCC("YVU9")) {
    loaded = !pixelData.empty() && LoadPlanar(4, true, h, bottomUp, pixelData, bitmap);
  } else if (const Packed* layout = PackedLayout(code)) {
    loaded = !pixelData.empty() && LoadPacked(*layout, layout == &kCljr, h, bottomUp, pixelData, bitmap);
  } else {
    known = false;
  }
  if (!known) return -1;
  return loaded ? 1 : 0;
}

// Even positions are in the high half of the byte, odd ones in the low half.
uint8_t Nibble(const uint8_t* row, int32_t i) { return (i & 1) ? row[i / 2] & 0x0F : row[i / 2] >> 4; }

// An index past the palette gives a default triple. The bytes are copied because dest can be any
// position in a row.
void PutPaletteColour(uint8_t* dest, std::span<const TIERGBTriple> palette, uint32_t index) {
  const TIERGBTriple c = index < palette.size() ? palette[index] : TIERGBTriple{};
  std::memcpy(dest, &c, 3);
}

}  // namespace

// Luma counts from 16 and chroma from 128: y = 235 with u = v = 128 gives 219 x 1.164 = 254.9, so
// 255 in every channel. Values are rounded before they are limited to a byte, and the result is in
// the order blue, green, red.
TIERGBTriple IEYUVToRGB(int32_t y, int32_t u, int32_t v) {
  const double d = (y - 16) * 1.164;
  const auto channel = [](double value) { return IEClampByte(static_cast<int32_t>(std::nearbyint(value))); };
  return {channel(d + 2.018 * (u - 128)), channel(d - 0.813 * (v - 128) - 0.391 * (u - 128)),
          channel(d + 1.596 * (v - 128))};
}

// Returns the bit count of the DIB, or 0 when it is refused. YUV frames are read only from
// pixelData; RGB pixels may also follow the header in dib.
int32_t IECopyDIBToBitmap(std::span<const uint8_t> dib, TIEBitmap& bitmap, std::span<const uint8_t> pixelData) {
  Header h;
  if (!ReadHeader(dib, h)) return 0;
  // Loaded into a scratch image first, so that a refused DIB leaves the caller's image alone.
  TIEBitmap loaded;
  const int32_t yuv = LoadYuv(h, !h.topDown, pixelData, loaded);
  // Only a negative result of LoadYuv leads on to LoadRgb; 0 is a final refusal.
  if (yuv == 0 || (yuv < 0 && !LoadRgb(h, dib, pixelData, loaded))) return 0;
  bitmap.Assign(&loaded);
  return h.bitCount;
}

// Corrects the pixels in place, and does nothing unless the block is a complete uncompressed
// 24-bit DIB with a finite gamma above 0.
void IEGammaCorrectDIB(std::span<uint8_t> dib, double gamma) {
  Header h;
  // Written as !(gamma > 0) so that NaN is refused too. ReadHeader has to come before the tests of
  // h, which it fills.
  if (!(gamma > 0) || !std::isfinite(gamma) || !ReadHeader(dib, h) || h.bitCount != 24 || h.compression != kRgb) return;
  const uint64_t pixelsAt = uint64_t(h.size) + uint64_t(h.colorsUsed) * 4;
  const uint64_t rowBytes = (uint64_t(h.width) * 24 + 31) / 32 * 4;
  if (pixelsAt + rowBytes * uint64_t(h.height) > dib.size()) return;
  std::array<uint8_t, 256> table;
  for (int32_t i = 0; i < 256; ++i)
    table[size_t(i)] = IEClampByte(static_cast<int32_t>(std::nearbyint(IEPower(i / 255.0, 1 / gamma) * 255)));
  // Rows are taken in stored order, since each byte is mapped on its own and the direction makes
  // no difference. The padding bytes are left as they are.
  for (int32_t y = 0; y < h.height; ++y) {
    uint8_t* row = dib.data() + pixelsAt + size_t(rowBytes) * size_t(y);
    for (int32_t i = 0; i < h.width * 3; ++i) row[i] = table[row[i]];
  }
}

// Returns the bytes of a destination row of the given width, or 0 for an unsupported destBits. The
// length comes from destBits and width alone: a pair of depths without a case below, or a
// reduction from 24 bits without a quantizer, leaves dest untouched and still returns it.
int32_t IEConvertRowBitDepth(const uint8_t* source, uint8_t* dest, int32_t sourceBits, int32_t destBits, int32_t width,
                             std::span<const TIERGBTriple> palette, const TIEQuantizer* quantizer) {
  // Must come before the conversion to size_t, which would turn a negative width into a huge
  // count.
  if (width < 0) width = 0;
  const auto n = static_cast<size_t>(width);
  int32_t length = 0;
  switch (destBits) {
    case 1: length = (width + 7) / 8; break;
    case 4: length = (width + 1) / 2; break;
    case 8: length = width; break;
    case 24: length = width * 3; break;
    default: return 0;
  }
  // Merges by OR, so bits already set in dest remain: the conversions to 4 bits need a destination
  // row that the caller has cleared.
  const auto orNibble = [dest](size_t i, uint8_t value) {
    dest[i / 2] |= static_cast<uint8_t>((i & 1) ? value & 0x0F : value << 4);
  };
  // Uses the quantizer without a test; the cases that call it check for null first.
  const auto index = [quantizer](const uint8_t* pixel) {
    TIERGBTriple c;
    std::memcpy(&c, pixel, 3);
    return static_cast<uint8_t>(quantizer->RGBToIndex(c));
  };
  // The key is the two depths written side by side, so 2408 is 24 to 8 bits; destBits is at most
  // 24 here, which keeps the keys distinct.
  switch (sourceBits * 100 + destBits) {
    case 2424: std::memcpy(dest, source, n * 3); break;
    case 2408:
      if (quantizer != nullptr)
        for (size_t i = 0; i < n; ++i) dest[i] = index(source + 3 * i);
      break;
    case 2404:
      if (quantizer != nullptr)
        for (size_t i = 0; i < n; ++i) orNibble(i, index(source + 3 * i));
      break;
    case 3224:
      // Keeps the first three bytes of each pixel and drops the fourth.
      for (size_t i = 0; i < n; ++i) std::memcpy(dest + 3 * i, source + 4 * i, 3);
      break;
    case 808: std::memcpy(dest, source, n); break;
    case 824:
      for (size_t i = 0; i < n; ++i) PutPaletteColour(dest + 3 * i, palette, source[i]);
      break;
    case 801:
      // The pixels are set by OR, so the row has to start at 0. Only the lowest bit of each source
      // byte counts: 1 and 3 both give a set bit, 2 a clear one.
      std::memset(dest, 0, size_t(length));
      for (size_t i = 0; i < n; ++i) dest[i / 8] |= static_cast<uint8_t>((source[i] & 1) << (7 - i % 8));
      break;
    case 404: std::memcpy(dest, source, size_t(length)); break;
    case 408:
      for (size_t i = 0; i < n; ++i) dest[i] = Nibble(source, int32_t(i));
      break;
    case 424:
      for (size_t i = 0; i < n; ++i) PutPaletteColour(dest + 3 * i, palette, Nibble(source, int32_t(i)));
      break;
    case 101: std::memcpy(dest, source, size_t(length)); break;
    case 104:
      for (size_t i = 0; i < n; ++i) orNibble(i, IEGetBit(source, int32_t(i)) ? 1 : 0);
      break;
    case 108:
      for (size_t i = 0; i < n; ++i) dest[i] = IEGetBit(source, int32_t(i)) ? 1 : 0;
      break;
    case 124:
      for (size_t i = 0; i < n; ++i) PutPaletteColour(dest + 3 * i, palette, IEGetBit(source, int32_t(i)) ? 1 : 0);
      break;
    default: break;
  }
  return length;
}
