// The icon and cursor reader. See ico.h.
#include "io/formats/ico.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/iebitmap.h"
#include "core/iemask.h"
#include "core/iepagebudget.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/bmp.h"
#include "io/formats/format_bytes.h"
#include "io/formats/format_rows.h"
#include "io/formats/png.h"
#include "io/formats/row_progress.h"
#include "io/ioparams.h"
#include "platform/tstream.h"

namespace {

constexpr size_t kHeaderSize = 6;
constexpr size_t kEntrySize = 16;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint16_t kIconType = 1, kCursorType = 2;

struct TEntry {
  int32_t width = 0, height = 0;  // 0 stands for 256
  int32_t colours = 0;
  uint16_t planes = 0, bits = 0;  // the hot spot of a cursor
  uint32_t bytes = 0, offset = 0;
};

int32_t DpiOf(uint32_t pixelsPerMetre) {
  const auto dpi = static_cast<int64_t>(std::lround(pixelsPerMetre / 100.0 * 2.54));
  return dpi >= 1 && dpi <= INT32_MAX ? static_cast<int32_t>(dpi) : IEDefaultDpiX;
}

// The bit count a colour count stands for (2 colours: 1 bit, 16: 4 bits).
int32_t BitsOfColours(int32_t colours) {
  int32_t bits = 0;
  while (bits < 8 && (1 << bits) < colours) ++bits;
  return colours > 0 ? std::max(bits, 1) : 0;
}

// The AND bit of pixel x: set for a transparent pixel.
bool AndBit(const uint8_t* andRow, int32_t x) { return (andRow[x / 8] >> (7 - x % 8)) & 1; }

class TIconReader {
 public:
  TIconReader(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress, bool paramsOnly,
              std::unique_ptr<TIEMask>* mask, bool cursor)
      : stream_(stream),
        image_(image),
        params_(params),
        progress_(progress),
        paramsOnly_(paramsOnly),
        mask_(mask),
        cursor_(cursor) {}

  void Read() {
    const int64_t start = stream_.Position();
    bytes_ = IEReadStreamBytes(stream_, -1);
    TIEByteReader in(bytes_);
    if (bytes_.size() >= 2 && bytes_[0] == 'B' && bytes_[1] == 'M' && !cursor_) {
      stream_.Seek(start, soBeginning);
      TIEBmpReadOptions options;
      options.Size = static_cast<int64_t>(bytes_.size());
      options.ParamsOnly = paramsOnly_;
      ReadBmp(stream_, image_, params_, progress_, options, mask_);
      return;
    }
    in.Skip(4);
    const uint16_t count = in.Le16();
    std::vector<TEntry> entries;
    for (uint16_t i = 0; i < count && in.Remaining() >= kEntrySize; ++i) {
      TEntry e;
      e.width = in.U8();
      e.height = in.U8();
      e.colours = in.U8();
      in.Skip(1);
      e.planes = in.Le16();
      e.bits = in.Le16();
      e.bytes = in.Le32();
      e.offset = in.Le32();
      entries.push_back(e);
    }
    const int32_t index = cursor_ ? params_.CUR_ImageIndex : params_.ICO_ImageIndex;
    if (index < 0 || index >= static_cast<int32_t>(entries.size())) return;
    if (!cursor_) ListEntries(entries);
    ReadEntry(entries[static_cast<size_t>(index)], start);
    // Every image of the file is a page (an image stored as PNG counted itself alone).
    params_.SetPageCount(static_cast<int32_t>(entries.size()));
  }

 private:
  void ReadEntry(const TEntry& entry, int64_t start) {
    if (cursor_) {
      params_.CUR_XHotSpot = entry.planes;
      params_.CUR_YHotSpot = entry.bits;
    }
    if (entry.offset >= bytes_.size()) return Fail();
    const std::span<const uint8_t> data =
        std::span<const uint8_t>(bytes_).subspan(entry.offset, std::min<size_t>(entry.bytes, bytes_.size() - entry.offset));
    if (data.size() >= sizeof kPngSignature && std::memcmp(data.data(), kPngSignature, sizeof kPngSignature) == 0)
      return ReadPngImage(start + entry.offset);
    ReadBitmapImage(data, entry);
  }

  void Fail() { progress_.SetAborting(); }

  // Every entry's size and bit count (at most 16), for the caller to choose from.
  void ListEntries(const std::vector<TEntry>& entries) {
    params_.ICO_Sizes = {};
    params_.ICO_BitCount = {};
    for (size_t i = 0; i < entries.size() && i < params_.ICO_Sizes.size(); ++i) {
      const TEntry& e = entries[i];
      params_.ICO_Sizes[i] = {e.width == 0 ? 256 : e.width, e.height == 0 ? 256 : e.height};
      params_.ICO_BitCount[i] = e.bits != 0 ? e.bits : e.colours != 0 ? BitsOfColours(e.colours) : 24;
    }
  }

  // An image stored as a PNG file; its alpha becomes the mask.
  void ReadPngImage(int64_t at) {
    stream_.Seek(at, soBeginning);
    ReadPng(stream_, image_, params_, progress_, paramsOnly_);
    if (paramsOnly_ || image_.IsEmpty() || !image_.HasAlphaChannel()) return;
    TIEBitmap& alpha = *image_.GetAlphaChannel();
    if (mask_ != nullptr && NewMask(image_.GetWidth(), image_.GetHeight())) {
      for (int32_t y = 0; y < image_.GetHeight(); ++y)
        std::memcpy((*mask_)->GetScanline(y), alpha.GetScanline(y), static_cast<size_t>(image_.GetWidth()));
      FinishMask();
    }
    image_.RemoveAlphaChannel(false, 0);
  }

  // An 8-bit mask of the image's size, all opaque; false (with the abort flag) when it would
  // pass the memory limit (a 1-bit image within it can have a mask eight times its size).
  bool NewMask(int32_t width, int32_t height) {
    if (!IEWithinFormatLimit(int64_t{width} * height)) {
      Fail();
      return false;
    }
    if (*mask_ == nullptr) *mask_ = std::make_unique<TIEMask>();
    if (!(*mask_)->AllocateBits(width, height, 8)) {
      mask_->reset();
      return false;
    }
    (*mask_)->Fill(255);
    return true;
  }

  // An icon's mask that hides nothing is dropped; a cursor's stays.
  void FinishMask() {
    TIEMask& m = **mask_;
    m.RecalcBoundingBox();
    m.RecheckFull();
    if (m.Full && !cursor_) mask_->reset();
  }

  void ReadBitmapImage(std::span<const uint8_t> data, const TEntry& entry) {
    TIEByteReader in(data);
    const uint32_t headerSize = in.Le32();
    const auto headerWidth = static_cast<int32_t>(in.Le32());
    const auto headerHeight = static_cast<int32_t>(in.Le32());
    in.Skip(2);  // planes
    const uint16_t headerBits = in.Le16();
    const uint32_t compression = in.Le32();
    in.Skip(4);  // image size
    params_.SetDpiX(DpiOf(in.Le32()));
    params_.SetDpiY(DpiOf(in.Le32()));
    const uint32_t used = in.Le32();
    if (in.Short() || headerSize < kInfoHeaderSize || compression != 0) return Fail();
    in.Seek(headerSize);

    // The header's bit count, else the entry's (a cursor's holds the hot spot), else the one
    // its colour count stands for.
    int32_t bits = headerBits != 0 ? headerBits : cursor_ ? 0 : entry.bits;
    if (bits == 0) bits = BitsOfColours(entry.colours);
    if (bits == 0) return Fail();
    params_.BitsPerSample = bits <= 8 ? bits : 8;
    params_.SamplesPerPixel = bits <= 8 ? 1 : bits == 32 ? 4 : 3;

    // The entry's size, unless it is 0 or disagrees with a plausible header.
    int32_t width = entry.width != 0 ? entry.width : headerWidth;
    int32_t height = entry.height != 0 ? entry.height : headerHeight / 2;
    if (entry.width != headerWidth && headerWidth > 0 && headerWidth < 2048 && headerHeight > 0 && headerHeight < 2048) {
      width = headerWidth;
      height = headerHeight / 2;
    }
    if (width <= 0 || height <= 0) return Fail();
    params_.Width = params_.StoredWidth = width;
    params_.Height = params_.StoredHeight = height;

    // The palette: the header's count of colours used when it gives one, else 2^bits (for a
    // cursor, the entry's colour count, 255 meaning 256).
    std::vector<TIERGBTriple> palette;
    params_.FreeColorMap();
    if (bits <= 8) {
      uint32_t entries = 1u << bits;
      if (cursor_ && entry.colours != 0) entries = entry.colours == 255 ? 256 : entry.colours;
      else if (used != 0 && used < entries) entries = used;
      for (uint32_t i = 0; i < entries; ++i) {
        uint8_t quad[4] = {};
        in.Take(quad, 4);
        palette.push_back(TIERGBTriple{quad[0], quad[1], quad[2]});
      }
      palette.resize(size_t{1} << bits, TIERGBTriple{0, 0, 0});
      params_.ColorMap = palette;
      params_.ColorMapCount = static_cast<int32_t>(palette.size());
    }
    if (paramsOnly_) return;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
      Fail();
      if (params_.IsNativePixelFormat) throw std::runtime_error("Unsupported pixel format");
      return;
    }

    // 1-bit images are black and white unless their two colours are others: those are read
    // as the other palette images are, so that they keep their colours.
    const bool bilevel = bits == 1 && IEIsBilevelPalette(palette);
    TIEPixelFormat format = bilevel ? ie1g : ie24RGB;
    if (!cursor_ && params_.IsNativePixelFormat && bits <= 8 && !bilevel) format = ie8p;
    const size_t colourRow = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    const size_t andRow = ((static_cast<size_t>(width) + 31) / 32) * 4;
    // Colour rows the data does not hold are not allocated.
    if (!IEDataCanFill(static_cast<int64_t>(in.Remaining()), kIEExpandStored, static_cast<int64_t>(colourRow) * height))
      return Fail();
    if (!IEAllocateReadImage(image_, width, height, format, progress_)) return;
    if (format == ie8p) IESetImagePalette(image_, palette);
    const bool withMask = mask_ != nullptr && NewMask(width, height);

    const std::span<const uint8_t> colours = in.View(colourRow * height);
    const bool complete = !in.Short();
    const std::span<const uint8_t> ands = in.View(andRow * height);
    const bool haveAnd = !in.Short();
    if (!complete) Fail();

    const TIERGBTriple background = cursor_ ? params_.CUR_Background : params_.ICO_Background;
    const bool whiteBackground = background.r == 255 && background.g == 255 && background.b == 255;
    // A 1-bit palette whose first colour is the lighter one stores white as 0.
    const bool invert1 = bits == 1 && palette[0].r + palette[0].g + palette[0].b > palette[1].r + palette[1].g + palette[1].b;
    bool alphaSeen = false;
    std::vector<uint8_t> indices(static_cast<size_t>(width));
    TIERowProgress rows(progress_, height);
    for (int32_t y = 0; y < height; ++y) {
      const size_t stored = static_cast<size_t>(height - 1 - y);
      const uint8_t* src = stored * colourRow < colours.size() ? colours.data() + stored * colourRow : nullptr;
      const bool rowComplete = (stored + 1) * colourRow <= colours.size();
      const uint8_t* andBits = haveAnd ? ands.data() + stored * andRow : nullptr;
      uint8_t* out = image_.GetScanline(y);
      uint8_t* m = withMask ? (*mask_)->GetScanline(y) : nullptr;
      if (src != nullptr && rowComplete) {
        switch (bits) {
          case 1:
            if (bilevel) {
              for (size_t i = 0; i < static_cast<size_t>(width + 7) / 8; ++i)
                out[i] = invert1 ? static_cast<uint8_t>(~src[i]) : src[i];
              break;
            }
            [[fallthrough]];
          case 4: case 8:
            IEUnpackSamples(src, bits, width, indices.data());
            if (format == ie8p) std::memcpy(out, indices.data(), indices.size());
            else IEPutIndexRow(image_, y, indices.data(), width, palette);
            break;
          case 24:
            std::memcpy(out, src, static_cast<size_t>(width) * 3);
            break;
          case 32:
            for (int32_t x = 0; x < width; ++x) {
              std::memcpy(out + 3 * x, src + 4 * x, 3);
              if (m != nullptr) m[x] = src[4 * x + 3];
              alphaSeen = alphaSeen || src[4 * x + 3] != 0;
            }
            break;
        }
      }
      if (andBits != nullptr && bits <= 8) {
        for (int32_t x = 0; x < width; ++x) {
          if (!AndBit(andBits, x)) continue;
          if (m != nullptr) m[x] = 0;
          // Transparent pixels show the background: white ones get their bit inverted (a
          // transparent pixel's colour bit is 0, black); colour images get the colour.
          if (bilevel && whiteBackground) out[x / 8] ^= static_cast<uint8_t>(0x80 >> (x % 8));
          if (format == ie24RGB) std::memcpy(out + 3 * x, &background, 3);
        }
      }
      rows.Advance();
      if (progress_.IsAborting()) break;
    }
    // 24-bit images, and 32-bit ones whose alpha is 0 everywhere, take the AND rows.
    if (withMask && haveAnd && (bits == 24 || (bits == 32 && !alphaSeen))) {
      for (int32_t y = 0; y < height; ++y) {
        const uint8_t* andBits = ands.data() + static_cast<size_t>(height - 1 - y) * andRow;
        uint8_t* m = (*mask_)->GetScanline(y);
        for (int32_t x = 0; x < width; ++x) m[x] = AndBit(andBits, x) ? 0 : 255;
      }
    }
    if (withMask) FinishMask();
  }

  TStream& stream_;
  TIEBitmap& image_;
  TIOParamsVals& params_;
  TIEProgressInfo& progress_;
  bool paramsOnly_;
  std::unique_ptr<TIEMask>* mask_;
  bool cursor_;
  std::vector<uint8_t> bytes_;
};

}  // namespace

void ReadIco(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress, bool paramsOnly,
             std::unique_ptr<TIEMask>* mask) {
  TIconReader(stream, image, params, progress, paramsOnly, mask, false).Read();
}

void ReadCur(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress, bool paramsOnly,
             std::unique_ptr<TIEMask>* mask) {
  TIconReader(stream, image, params, progress, paramsOnly, mask, true).Read();
}

int32_t CountIcoImages(TStream& stream) {
  const int64_t at = stream.Position();
  uint8_t header[kHeaderSize] = {};
  const bool whole = stream.Read(header, kHeaderSize) == static_cast<int64_t>(kHeaderSize);
  stream.Seek(at, soBeginning);
  const uint16_t type = IELe16(header + 2);
  if (!whole || IELe16(header) != 0 || (type != kIconType && type != kCursorType)) return 0;
  // A declared count whose entries the file cannot hold would make that many pages of nothing.
  const int64_t entries = std::max<int64_t>(stream.Size() - at - static_cast<int64_t>(kHeaderSize), 0) /
                          static_cast<int64_t>(kEntrySize);
  return static_cast<int32_t>(std::min<int64_t>(IELe16(header + 4), entries));
}
