// DIBs, BMP files and raw image forms for the clipboard.
#include "processing/ieclipboard.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/iebitmap.h"
#include "core/iebits.h"
#include "core/iedibbitmap.h"
#include "core/iemask.h"
#include "platform/tbitmap.h"
#include "processing/iedib.h"
#include "processing/ierotate.h"

namespace {

// Turns images into DIBs and BMP files, and clipboard blocks back into images. On the way out, a
// bitmap or a masked selection becomes one byte vector of header, colour table and rows, and a
// file header can then be put in front. On the way in, the format name picks the parser; a BMP
// file is only split into two views, which the DIB decoder then reads. A block is decoded into a
// local image first, so the caller's image changes only after success. Platform bitmaps are copied
// separately, row by row.
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kFileHeaderSize = 14;
// Inches per metre, for the resolution fields of the header.
constexpr double kInchesPerMetre = 39.3700787;

// Put16, Put32 and Get32 move single bytes, lowest first, so the headers come out little-endian on
// every host and p needs no alignment.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) { return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }

}  // namespace

std::vector<uint8_t> IECopyBitmaptoDIBEx(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                         int32_t dpiX, int32_t dpiY) {
  const TIEPixelFormat format = bitmap.GetPixelFormat();
  // Formats a DIB cannot hold directly are converted in a copy, which leaves the caller's bitmap
  // as it is. The copy is ie24RGB, so the call below recurses once at most. An empty bitmap skips
  // this and ends up as a header and colour table without rows.
  if (format != ie1g && format != ie8p && format != ie8g && format != ie24RGB && !bitmap.IsEmpty()) {
    TIEBitmap copy;
    copy.Assign(&bitmap);
    if (!copy.ConvertToPixelFormat(ie24RGB)) return {};
    return IECopyBitmaptoDIBEx(copy, x1, y1, x2, y2, dpiX, dpiY);
  }
  const int32_t w = bitmap.GetWidth();
  const int32_t h = bitmap.GetHeight();
  // Zero has to be replaced before the clamping, which would otherwise turn it into an empty
  // rectangle. The corners x2 and y2 are then clamped from x1 and y1 upwards, so a reversed
  // rectangle gets width or height 0 and never a negative size.
  if (x2 == 0) x2 = w;
  if (y2 == 0) y2 = h;
  x1 = std::clamp(x1, 0, w);
  y1 = std::clamp(y1, 0, h);
  x2 = std::clamp(x2, x1, w);
  y2 = std::clamp(y2, y1, h);
  const int32_t bits = format == ie1g ? 1 : (format == ie24RGB ? 24 : 8);
  const int32_t width = x2 - x1, height = y2 - y1;
  const size_t tableEntries = bits == 1 ? 2 : (bits == 8 ? 256 : 0);
  // Rounds the row up to whole 32-bit units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
  // units, so 12 bytes for 9 bytes of pixels.
  const size_t rowLen = (static_cast<size_t>(bits) * static_cast<size_t>(width) + 31) / 32 * 4;
  std::vector<uint8_t> dib;
  try {
    // The zero fill matters: header fields not written below (compression, image size, colours
    // used), the fourth byte of each table entry, unused palette entries and the row padding all
    // rely on it.
    dib.assign(kInfoHeaderSize + 4 * tableEntries + rowLen * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    return {};
  }
  uint8_t* header = dib.data();
  Put32(header, kInfoHeaderSize);
  Put32(header + 4, static_cast<uint32_t>(width));
  Put32(header + 8, static_cast<uint32_t>(height));
  Put16(header + 12, 1);
  Put16(header + 14, static_cast<uint32_t>(bits));
  // Truncated, not rounded: 96 dpi gives 3779.5 and is stored as 3779.
  Put32(header + 24, static_cast<uint32_t>(static_cast<int32_t>(std::trunc(dpiX * kInchesPerMetre))));
  Put32(header + 28, static_cast<uint32_t>(static_cast<int32_t>(std::trunc(dpiY * kInchesPerMetre))));
  uint8_t* table = header + kInfoHeaderSize;
  if (bits == 1) {
    // Entry 0 is already black from the zero fill; only entry 1, white, needs writing.
    std::memset(table + 4, 255, 4);
  } else if (format == ie8p) {
    for (int32_t i = 0; i < std::min(bitmap.GetPaletteLength(), 256); ++i) {
      TIERGBTriple c;
      bitmap.GetPaletteColor(i, c);
      table[4 * i] = c.b;
      table[4 * i + 1] = c.g;
      table[4 * i + 2] = c.r;
    }
  } else if (format == ie8g) {
    for (int i = 0; i < 256; ++i) std::memset(table + 4 * i, i, 3);
  }
  uint8_t* rows = table + 4 * tableEntries;
  for (int32_t r = 0; r < height; ++r) {
    // DIB rows run bottom-up, so row 0 of the output is row y2 - 1 of the image.
    const uint8_t* source = bitmap.GetScanline(y2 - 1 - r);
    uint8_t* dest = rows + static_cast<size_t>(r) * rowLen;
    if (bits == 1) {
      // A 1-bit rectangle may start in the middle of a byte, so its bits are copied from bit x1
      // on; the deeper formats start on a byte and can use memcpy.
      IECopyBits(dest, source, 0, bitmap.GetRowLen(), width, x1);
    } else {
      const size_t pixel = static_cast<size_t>(bits / 8);
      std::memcpy(dest, source + pixel * static_cast<size_t>(x1), pixel * static_cast<size_t>(width));
    }
  }
  return dib;
}

std::vector<uint8_t> IECopySelectionToDIB(TIEBitmap& bitmap, int32_t dpiY, int32_t dpiX, TColor background,
                                          TIEMask& mask) {
  TIEBitmap box;
  // The fill value is worked out from the source bitmap, whose pixels go into the box along with
  // it.
  IECopySelectionFilled(bitmap, box, mask, IEBackgroundFillValue(bitmap, background));
  if (box.IsEmpty()) return {};
  // The four zeros select the whole box. This function takes dpiY before dpiX, while the callee
  // wants dpiX first.
  return IECopyBitmaptoDIBEx(box, 0, 0, 0, 0, dpiX, dpiY);
}

void IEFillMasked(TIEBitmap& bitmap, TIEMask& mask, TColor colour) {
  if (mask.IsEmpty() || bitmap.IsEmpty()) return;
  // The mask's bounds are inclusive, hence the + 1: columns 10 to 19 make a box 10 wide.
  TIEBitmap box(mask.GetX2() - mask.GetX1() + 1, mask.GetY2() - mask.GetY1() + 1, bitmap.GetPixelFormat());
  if (box.IsEmpty()) return;
  // The box gets the bitmap's palette because its fill value is chosen for that bitmap.
  bitmap.CopyPaletteTo(&box);
  box.Fill(IEBackgroundFillValue(bitmap, colour));
  mask.CopyMaskedPixels(bitmap, box, false, true, false);
}

std::vector<uint8_t> IEDIBToBMPFile(std::span<const uint8_t> dib) {
  if (dib.size() < kInfoHeaderSize) return {};
  // The rows follow the header, the colour table and (for bit fields) the three masks.
  const uint32_t bits = dib[14] | uint32_t{dib[15]} << 8;
  const uint32_t used = Get32(dib.data() + 32);
  // A zero count means a full table, so 8 bits give 256 entries. With a 40-byte header and no
  // masks the rows then start at 14 + 40 + 1024 = 1078.
  const uint32_t entries = bits <= 8 ? (used != 0 ? used : 1u << bits) : 0;
  const uint32_t masks = Get32(dib.data() + 16) == 3 ? 12 : 0;
  std::vector<uint8_t> file(kFileHeaderSize + dib.size());
  file[0] = 'B';
  file[1] = 'M';
  Put32(file.data() + 2, static_cast<uint32_t>(file.size()));
  Put32(file.data() + 10, kFileHeaderSize + Get32(dib.data()) + masks + 4 * entries);
  std::memcpy(file.data() + kFileHeaderSize, dib.data(), dib.size());
  return file;
}

bool IEBMPFileToDIB(std::span<const uint8_t> file, std::span<const uint8_t>& dib, std::span<const uint8_t>& pixels) {
  if (file.size() < kFileHeaderSize + kInfoHeaderSize || file[0] != 'B' || file[1] != 'M') return false;
  const uint32_t offBits = Get32(file.data() + 10);
  const uint32_t headerSize = Get32(file.data() + kFileHeaderSize);
  // The size test above guarantees at least 54 bytes, so this subtraction cannot wrap. Bounding
  // headerSize here also keeps the sum in the next test from overflowing.
  if (headerSize < kInfoHeaderSize || headerSize > file.size() - kFileHeaderSize) return false;
  if (offBits < kFileHeaderSize + headerSize || offBits > file.size()) return false;
  // The DIB view ends where the rows begin, so it takes in the colour table and any masks. Both
  // views point into file and are valid only as long as its memory is.
  dib = file.subspan(kFileHeaderSize, offBits - kFileHeaderSize);
  pixels = file.subspan(offBits);
  // An offset equal to the file length passes the tests above but leaves no rows, which counts as
  // failure.
  return !pixels.empty();
}

bool IELoadClipboardBlock(const std::string& format, std::span<const uint8_t> block, TIEBitmap& image) {
  TIEBitmap loaded;
  if (format == IERawClipboardFormat) {
    const uint8_t* cursor = block.data();
    auto remaining = static_cast<int64_t>(block.size());
    if (!loaded.LoadRawFromStream(cursor, remaining)) return false;
  } else if (format == IEBmpClipboardFormat) {
    std::span<const uint8_t> dib, pixels;
    // The rows go in as a separate span because the file's offset, not the DIB header, decides
    // where they start.
    if (!IEBMPFileToDIB(block, dib, pixels) || IECopyDIBToBitmap(dib, loaded, pixels) == 0) return false;
  } else if (format == IEPngClipboardFormat) {
    if (IEClipboardPngLoader == nullptr || !IEClipboardPngLoader(block, loaded)) return false;
  } else if (format == IEEmfClipboardFormat) {
    if (IEClipboardMetafileLoader == nullptr || !IEClipboardMetafileLoader(block, loaded)) return false;
  } else {
    return false;
  }
  if (loaded.IsEmpty()) return false;
  image.Assign(&loaded);
  return true;
}

int32_t IECopyDIBToDibBitmap(std::span<const uint8_t> dib, TIEDibbitmap& dest, std::span<const uint8_t> pixels) {
  TIEBitmap image;
  const int32_t bits = IECopyDIBToBitmap(dib, image, pixels);
  // The decoded image is either copied as 1 bit or as 24 bits, and dest is allocated to match
  // before any row is written.
  if (bits == 0 || !dest.AllocateBits(image.GetWidth(), image.GetHeight(), image.GetPixelFormat() == ie1g ? 1 : 24)) return 0;
  // The two containers may pad their rows differently, so only the length both have is copied.
  const auto rowBytes = static_cast<size_t>(std::min(image.GetRowLen(), dest.GetRowLen()));
  for (int32_t y = 0; y < image.GetHeight(); ++y) std::memcpy(dest.GetScanline(y), image.GetScanline(y), rowBytes);
  // This is the depth of the DIB, not of dest: an 8-bit DIB returns 8 although dest holds 24 bits.
  return bits;
}

std::unique_ptr<TBitmap> IECloneTBitmap(TBitmap& source) {
  auto copy = std::make_unique<TBitmap>();
  IECopyTBitmap(source, *copy);
  return copy;
}

void IECopyTBitmap(TBitmap& source, TBitmap& dest) {
  // When layout and size already match, dest keeps its buffer and is simply overwritten.
  if (dest.GetPixelFormat() != source.GetPixelFormat() || dest.GetWidth() != source.GetWidth() ||
      dest.GetHeight() != source.GetHeight()) {
    // Through 1 x 1 in the new layout, so that only one full-size allocation is made.
    dest.SetSize(1, 1);
    if (!dest.SetPixelFormat(source.GetPixelFormat()) || !dest.SetSize(source.GetWidth(), source.GetHeight())) return;
  }
  const std::vector<TRGBQuad> table = source.GetColorTable();
  dest.SetColorTable(table);
  const auto rowBytes = static_cast<size_t>(std::min(source.RowBytes(), dest.RowBytes()));
  for (int32_t y = 0; y < source.GetHeight(); ++y) std::memcpy(dest.ScanLine(y), source.ScanLine(y), rowBytes);
}
