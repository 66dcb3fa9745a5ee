// The PCX reader and writer. See pcx.h.
#include "io/formats/pcx.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/iebitmap.h"
#include "core/iepagebudget.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/format_bytes.h"
#include "io/formats/format_rows.h"
#include "io/formats/row_progress.h"
#include "io/ioparams.h"
#include "platform/tstream.h"

namespace {

constexpr int64_t kHeaderSize = 128;
constexpr uint8_t kManufacturer = 10;
constexpr size_t kHeaderPaletteAt = 16;
// 16 entries of 3 bytes fill header bytes 16 to 63, just short of the plane count at byte 65.
constexpr size_t kHeaderPaletteEntries = 16;
// The 256-colour palette: a marker byte and 768 bytes at the very end of the data.
constexpr uint8_t kPaletteMarker = 12;
constexpr int64_t kTrailingPalette = 769;
// Two top bits set: a run of (byte AND 0x3F) copies of the next byte.
constexpr uint8_t kRunFlag = 0xC0;
// The six low bits of a run byte hold at most 0x3F, so longer runs are split.
constexpr int32_t kMaxRun = 63;

// How the planes of a file make pixels.
enum class TLayout {
  Bilevel,   // one plane of 1 bit: the bits themselves, set = white
  Packed,    // one plane of 2, 4 or 8 bits: palette indices
  Planar,    // two to four planes of 1 bit: plane k gives bit k of a palette index
  Rgb,       // three planes of 8 bits: red, green, blue
  // Such a file still yields its parameters; ReadPcx gives up only when pixels are wanted.
  Unknown,
};

// One plane of any depth but 1 counts as Packed, even a depth of 3 or 5; ReadPcx rejects those
// depths by its own test of bits.
TLayout LayoutOf(int32_t bits, int32_t planes) {
  if (planes == 1) return bits == 1 ? TLayout::Bilevel : TLayout::Packed;
  if (bits == 1 && planes >= 2 && planes <= 4) return TLayout::Planar;
  if (bits == 8 && planes == 3) return TLayout::Rgb;
  return TLayout::Unknown;
}

// Decodes plane rows from the data after the header; a run may continue into the next row.
class TPcxRows {
 public:
  // The span does not own the bytes, so the buffer must outlive this object.
  TPcxRows(std::span<const uint8_t> data, bool runLength) : data_(data), runLength_(runLength) {}

  // Fills count bytes; false when the data ends first (the rest of the row is 0).
  bool Next(uint8_t* row, size_t count) {
    size_t done = 0;
    while (done < count) {
      // A run left over from the previous call is used up first. With rows of 4 bytes and a run of
      // 6, the first call takes 4 copies and leaves 2 pending for the next.
      if (pending_ > 0) {
        const size_t n = std::min(pending_, count - done);
        std::memset(row + done, value_, n);
        pending_ -= n;
        done += n;
        continue;
      }
      if (at_ >= data_.size()) break;
      const uint8_t b = data_[at_++];
      // In plain data every byte stands for itself; in coded data only bytes below 0xC0 do.
      if (!runLength_ || (b & kRunFlag) != kRunFlag) {
        row[done++] = b;
      } else if (at_ < data_.size()) {
        // A run byte of 0xC0 has length 0: its value byte is consumed, nothing is stored and the
        // loop goes on to the next code.
        pending_ = b & 0x3F;
        value_ = data_[at_++];
      } else {
        // A run byte with no value byte after it ends the data, and the row counts as incomplete.
        break;
      }
    }
    std::memset(row + done, 0, count - done);
    return done == count;
  }

 private:
  std::span<const uint8_t> data_;
  bool runLength_;
  size_t at_ = 0;
  size_t pending_ = 0;
  uint8_t value_ = 0;
};

// Turns red, green, blue bytes into triples, whose members are initialised blue first. The source
// must hold 3 x count bytes.
std::vector<TIERGBTriple> Triples(const uint8_t* rgb, size_t count) {
  std::vector<TIERGBTriple> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = TIERGBTriple{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i]};
  return out;
}

void PutRgb(uint8_t* out, const TIERGBTriple& c) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
}

}  // namespace

void ReadPcx(TStream& stream, TIEBitmap& image, TIOParamsVals& params, int64_t dataSize,
             TIEProgressInfo& progress, bool paramsOnly) {
  if (progress.IsAborting()) return;
  const int64_t start = stream.Position();
  const int64_t available = start < 0 ? 0 : std::max<int64_t>(0, stream.Size() - start);
  // A dataSize larger than what the stream holds is cut to the bytes available, so later size
  // checks work with real data.
  const int64_t size = dataSize < 0 ? available : std::min(dataSize, available);
  const std::vector<uint8_t> h = IEReadStreamBytes(stream, kHeaderSize);
  if (h.size() < kHeaderSize || h[0] != kManufacturer || h[2] > 1) {
    progress.SetAborting();
    return;
  }
  const int32_t bits = h[3];
  const int32_t planes = h[65];
  // The window corners are inclusive: 0 to 639 is 640 pixels. An inverted window gives zero or
  // less and is refused below; the largest result, 65536, fits the int32_t casts.
  const int64_t width = int64_t{IELe16(&h[8])} - IELe16(&h[4]) + 1;
  const int64_t height = int64_t{IELe16(&h[10])} - IELe16(&h[6]) + 1;
  const int64_t lineBytes = IELe16(&h[66]);
  const TLayout layout = LayoutOf(bits, planes);
  if (width <= 0 || height <= 0 || (bits != 1 && bits != 2 && bits != 4 && bits != 8)) {
    progress.SetAborting();
    return;
  }
  // Parameters are filled before the pixel checks, so a file whose rows cannot be decoded may
  // still have them set when the abort flag is raised.
  params.Width = params.StoredWidth = static_cast<int32_t>(width);
  params.Height = params.StoredHeight = static_cast<int32_t>(height);
  params.SetPageCount(1);
  const int32_t dpiX = IELe16(&h[12]);
  // A horizontal resolution of 0 is taken as no resolution at all, and both directions then get
  // the defaults.
  params.SetDpiX(dpiX != 0 ? dpiX : IEDefaultDpiX);
  params.SetDpiY(dpiX != 0 ? IELe16(&h[14]) : IEDefaultDpiY);
  params.BitsPerSample = bits;
  params.SamplesPerPixel = planes;
  params.PCX_Version = h[1];
  params.PCX_Compression = h[2];

  // The palette: the 256-colour one after the data, else the header's 16 entries.
  std::vector<TIERGBTriple> palette;
  if (layout == TLayout::Packed && bits == 8) {
    std::vector<uint8_t> tail;
    // The palette is found by counting back from the end of this PCX, not of the stream, so data
    // may follow it there. At least 128 + 769 = 897 bytes are needed.
    if (size >= kHeaderSize + kTrailingPalette) {
      stream.Seek(start + size - kTrailingPalette, soBeginning);
      tail = IEReadStreamBytes(stream, kTrailingPalette);
    }
    if (tail.size() == kTrailingPalette && tail[0] == kPaletteMarker) {
      palette = Triples(&tail[1], 256);
    } else {
      // Without the marker the data has no palette: grey levels.
      for (int v = 0; v < 256; ++v) palette.push_back(TIERGBTriple{uint8_t(v), uint8_t(v), uint8_t(v)});
    }
  } else {
    // The palette length follows the index width: three planes give 8 entries and one plane of 4
    // bits gives 16, the most the header can hold.
    const int32_t indexBits = layout == TLayout::Planar ? planes : bits;
    palette = Triples(&h[kHeaderPaletteAt], std::min<size_t>(size_t{1} << std::min(indexBits, 8), kHeaderPaletteEntries));
    if (layout == TLayout::Planar) {
      // Planes of one bit are reported as a single sample, so four planes become BitsPerSample 4
      // and SamplesPerPixel 1.
      params.BitsPerSample = planes;
      params.SamplesPerPixel = 1;
    }
  }
  // The old map is dropped for every layout, so an RGB file leaves none behind from an earlier
  // image.
  params.FreeColorMap();
  if (layout != TLayout::Rgb) {
    params.ColorMap = palette;
    params.ColorMapCount = static_cast<int32_t>(palette.size());
  }
  if (paramsOnly) return;

  // A line shorter than the pixels of a row cannot be a PCX; rows the data cannot fill are not
  // allocated.
  if (layout == TLayout::Unknown || lineBytes * 8 < width * bits || size <= kHeaderSize ||
      !IEWithinFormatLimit(lineBytes * planes) ||
      !IEDataCanFill(size - kHeaderSize, h[2] == 1 ? kIEExpandPcxRuns : kIEExpandStored, lineBytes * planes * height) ||
      !IEAllocateReadImage(image, width, height, layout == TLayout::Bilevel ? ie1g : ie24RGB, progress)) {
    progress.SetAborting();
    return;
  }
  // Looking for the trailing palette may have moved the stream, so the position is set again.
  stream.Seek(start + kHeaderSize, soBeginning);
  const std::vector<uint8_t> data = IEReadStreamBytes(stream, size - kHeaderSize);
  TPcxRows rows(data, h[2] == 1);
  const auto line = static_cast<size_t>(lineBytes);
  // Holds one row of all planes, plane p starting at line x p.
  std::vector<uint8_t> planeRows(line * static_cast<size_t>(planes));
  std::vector<uint8_t> indices(layout == TLayout::Bilevel || layout == TLayout::Rgb ? 0 : static_cast<size_t>(width));
  TIERowProgress rowProgress(progress, static_cast<int32_t>(height));
  bool inside = true;
  for (int32_t y = 0; y < height; ++y) {
    if (progress.IsAborting()) break;
    bool complete = true;
    // Next stands before the && so that it runs for each plane even after one came up short; the
    // missing planes are then zeroed instead of keeping the previous row.
    for (int32_t p = 0; p < planes; ++p) complete = rows.Next(&planeRows[line * p], line) && complete;
    uint8_t* out = image.GetScanline(y);
    switch (layout) {
      case TLayout::Bilevel:
        // Only the bytes that hold pixels are copied: a width of 10 takes 2 bytes, and the file's
        // line padding is dropped.
        std::memcpy(out, planeRows.data(), static_cast<size_t>((width + 7) / 8));
        break;
      case TLayout::Packed:
        IEUnpackSamples(planeRows.data(), bits, static_cast<int32_t>(width), indices.data());
        // The call comes first in the && so that a row is still stored after an earlier one
        // returned false. A false result raises the abort flag only after the loop.
        inside = IEPutIndexRow(image, y, indices.data(), static_cast<int32_t>(width), palette) && inside;
        break;
      case TLayout::Planar:
        // Pixel x sits in byte x / 8 of each plane, leftmost pixel in the top bit. Pixel 10 is bit
        // 5 of byte 1; if it is set in planes 0 and 2 only, the index is 1 + 4 = 5.
        for (int32_t x = 0; x < width; ++x) {
          uint8_t index = 0;
          for (int32_t p = 0; p < planes; ++p)
            index |= static_cast<uint8_t>(((planeRows[line * p + x / 8] >> (7 - x % 8)) & 1) << p);
          indices[x] = index;
        }
        inside = IEPutIndexRow(image, y, indices.data(), static_cast<int32_t>(width), palette) && inside;
        break;
      case TLayout::Rgb:
        for (int32_t x = 0; x < width; ++x) {
          // The bitmap keeps blue first, so red from plane 0 goes to the third byte.
          out[3 * x + 2] = planeRows[x];
          out[3 * x + 1] = planeRows[line + x];
          out[3 * x] = planeRows[2 * line + x];
        }
        break;
      case TLayout::Unknown:
        break;
    }
    // The test comes after the row is stored, so the part that was decoded stays in the image.
    if (!complete) {
      progress.SetAborting();
      break;
    }
    rowProgress.Advance();
  }
  if (!inside) progress.SetAborting();
}

int32_t PackPcxRow(uint8_t* dest, const uint8_t* source, int32_t count, int32_t stride, int32_t offset) {
  int32_t n = 0;
  // The index is widened to 64 bits before the multiplication, so a large stride cannot overflow
  // it.
  const auto sample = [&](int32_t k) { return source[offset + static_cast<int64_t>(k) * stride]; };
  for (int32_t k = 0; k < count;) {
    const uint8_t v = sample(k);
    int32_t run = 1;
    while (k + run < count && run < kMaxRun && sample(k + run) == v) ++run;
    // A lone value of 0xC0 or more also needs a run byte, or a reader would take it for one. The
    // samples 5, 5, 5, 0xC1 become C3 05 C1 C1, and 70 equal samples become runs of 63 and 7.
    if (run > 1 || v >= kRunFlag) dest[n++] = static_cast<uint8_t>(kRunFlag | run);
    dest[n++] = v;
    k += run;
  }
  // The filler is coded as a plain 0, which is below 0xC0 and so needs no run byte.
  if (count % 2 != 0) dest[n++] = 0;
  return n;
}

// ---------------------------------------------------------------------------------------------
// Writing

void WritePcx(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  if (progress.IsAborting()) return;
  const int32_t width = image.GetWidth();
  const int32_t height = image.GetHeight();
  const int32_t samples = std::min(params.SamplesPerPixel, 3);
  // BitsPerSample 1 wins whatever the sample count. Otherwise one sample of 4 bits gives depth 4,
  // one of 8 gives 8, and two or more samples give 24.
  const int32_t depth = params.BitsPerSample == 1 ? 1 : samples == 1 ? (params.BitsPerSample <= 4 ? 4 : 8) : 24;
  // The header stores size minus one in 16 bits, so 65536 is the largest side that fits.
  if (image.IsEmpty() || width > 65536 || height > 65536) {
    progress.SetAborting();
    return;
  }
  const int32_t bits = depth == 24 ? 8 : depth;
  const int32_t planes = depth == 24 ? 3 : 1;
  // Bytes of pixels in one plane row, and the line length (even) of the header.
  const int32_t count = depth == 1 ? (width + 7) / 8 : depth == 4 ? (width + 1) / 2 : width;
  // A bilevel width of 17 needs 3 bytes, which makes a line of 4.
  const int32_t line = count + count % 2;

  // The remaining bytes start at 0, which also puts the window's first corner at 0, 0.
  uint8_t h[kHeaderSize] = {kManufacturer};
  h[1] = static_cast<uint8_t>(params.PCX_Version);
  h[2] = params.PCX_Compression != 0 ? 1 : 0;
  h[3] = static_cast<uint8_t>(bits);
  IEPutLe16(&h[8], static_cast<uint32_t>(width - 1));
  IEPutLe16(&h[10], static_cast<uint32_t>(height - 1));
  IEPutLe16(&h[12], static_cast<uint32_t>(params.DpiX));
  IEPutLe16(&h[14], static_cast<uint32_t>(params.DpiY));
  h[65] = static_cast<uint8_t>(planes);
  IEPutLe16(&h[66], static_cast<uint32_t>(line));
  h[68] = depth == 24 ? 0 : 1;

  // The working image and its palette.
  TIEBilevelImage bilevel;
  std::unique_ptr<TIEPaletteRows> indexed;
  // This points at the caller's image or at rgbCopy; a conversion works on the copy, so the
  // caller's pixels keep their format.
  TIEBitmap* rgb = &image;
  std::unique_ptr<TIEBitmap> rgbCopy;
  // Stores a palette both in params and as file bytes. The target must hold 3 bytes per entry: the
  // header has room for 16, the tail for 256.
  const auto putPalette = [&](std::span<const TIERGBTriple> palette, uint8_t* at) {
    params.ColorMap.assign(palette.begin(), palette.end());
    params.ColorMapCount = static_cast<int32_t>(palette.size());
    for (size_t i = 0; i < palette.size(); ++i) PutRgb(at + 3 * i, palette[i]);
  };
  if (depth == 1) {
    bilevel = IEMakeBilevel(image);
    if (bilevel.Image == nullptr) return progress.SetAborting();
    putPalette(bilevel.Colors, &h[kHeaderPaletteAt]);
  } else if (depth == 24) {
    params.FreeColorMap();
    if (image.GetPixelFormat() != ie24RGB) {
      rgbCopy = std::make_unique<TIEBitmap>();
      rgbCopy->Assign(&image);
      if (!rgbCopy->ConvertToPixelFormat(ie24RGB)) return progress.SetAborting();
      rgb = rgbCopy.get();
    }
  } else {
    indexed = std::make_unique<TIEPaletteRows>(image, 1 << depth);
    if (!indexed->Valid()) return progress.SetAborting();
    // A 256-colour palette does not fit in the header; it is written after the rows.
    if (depth == 4) putPalette(indexed->Palette(), &h[kHeaderPaletteAt]);
  }
  bool failed = false;
  // The header goes out only once the palette is in it and the conversions have succeeded, so a
  // failure before this point writes nothing.
  IEStreamWriteChecked(stream, failed, h, kHeaderSize);

  // The zero fill supplies the padding byte of odd bilevel and 24-bit lines, as their copies touch
  // only the pixel bytes.
  std::vector<uint8_t> planeRows(static_cast<size_t>(line) * planes, 0);
  std::vector<uint8_t> indices(indexed ? static_cast<size_t>(width) : 0);
  // The worst case is two bytes per sample plus the filler: a count of 3 gives at most 7 bytes,
  // within the 8 allowed for its line of 4.
  std::vector<uint8_t> coded(static_cast<size_t>(line) * planes * 2 + 2);
  const bool runLength = h[2] == 1;
  TIERowProgress rowProgress(progress, height);
  for (int32_t y = 0; y < height && !failed && !progress.IsAborting(); ++y) {
    switch (depth) {
      case 1:
        std::memcpy(planeRows.data(), bilevel.Image->GetScanline(y), static_cast<size_t>(count));
        break;
      case 24: {
        const uint8_t* row = rgb->GetScanline(y);
        // Plane 0 takes byte 2 of each pixel, which is red, then come green and blue.
        for (int32_t x = 0; x < width; ++x)
          for (int32_t p = 0; p < 3; ++p) planeRows[static_cast<size_t>(line) * p + x] = row[3 * x + 2 - p];
        break;
      }
      default:
        indexed->Row(y, indices.data());
        IEPackSamples(indices.data(), depth, width, planeRows.data());
        break;
    }
    if (runLength) {
      int32_t n = 0;
      // Each plane is coded by a call of its own, so no run crosses from one plane into the next.
      for (int32_t p = 0; p < planes; ++p) n += PackPcxRow(&coded[n], planeRows.data(), count, 1, line * p);
      IEStreamWriteChecked(stream, failed, coded.data(), n);
    } else {
      IEStreamWriteChecked(stream, failed, planeRows.data(), static_cast<int64_t>(planeRows.size()));
    }
    rowProgress.Advance();
  }
  // Readers look for this palette at the very end, so it follows the last row and is left out when
  // writing stopped early.
  if (depth == 8 && !failed && !progress.IsAborting()) {
    uint8_t tail[kTrailingPalette] = {kPaletteMarker};
    putPalette(indexed->Palette(), &tail[1]);
    IEStreamWriteChecked(stream, failed, tail, kTrailingPalette);
  }
  if (failed) progress.SetAborting();
}
