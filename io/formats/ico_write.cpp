// The icon writer. See ico.h. The file is assembled in memory, so that the directory can be
// filled in once every image's place and length are known, and written in one piece.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/format_bytes.h"
#include "io/formats/format_resample.h"
#include "io/formats/format_rows.h"
#include "io/formats/ico.h"
#include "io/ioparams.h"
#include "platform/tstream.h"

namespace {

constexpr size_t kHeaderSize = 6;
constexpr size_t kEntrySize = 16;
constexpr uint32_t kInfoHeaderSize = 40;

// The depth that samples and bits a sample stand for.
int32_t DepthOf(int32_t samplesPerPixel, int32_t bitsPerSample) {
  if (samplesPerPixel == 3 && bitsPerSample == 8) return 24;
  if (samplesPerPixel == 4 && bitsPerSample == 8) return 32;
  if (samplesPerPixel == 1 && bitsPerSample == 1) return 1;
  if (samplesPerPixel == 1 && bitsPerSample == 4) return 4;
  return 8;
}

uint32_t PixelsPerMetre(int32_t dpi) { return static_cast<uint32_t>(std::max<int64_t>(0, std::lround(dpi / 2.54 * 100))); }

// An icon file assembled in memory: the images one after another, then the header and the
// directory (which must give every image's place and length) in front of them at the end.
class TIconFile {
 public:
  // Appends one image at the depth; alpha (of the image's size, or nullptr for none) gives the
  // AND rows. reserveTransparent: a palette of 4 or 8 bits keeps entry 0 (black) for the
  // pixels whose alpha is below 255. realSize: the header's image size of a 24-bit image is
  // its colour rows' size, not 0. False when no palette could be made.
  bool Add(TIEBitmap& image, TIEBitmap* alpha, int32_t depth, int32_t dpiX, int32_t dpiY, bool reserveTransparent,
           bool realSize) {
    const size_t start = images_.size();
    const int32_t width = image.GetWidth(), height = image.GetHeight();
    const size_t colourRow = ((static_cast<size_t>(width) * depth + 31) / 32) * 4;
    const size_t andRow = ((static_cast<size_t>(width) + 31) / 32) * 4;
    uint32_t imageSize = 0;
    if (depth <= 8) imageSize = static_cast<uint32_t>(colourRow * height + static_cast<size_t>(width) * height / 8);
    else if (depth == 24 && realSize) imageSize = static_cast<uint32_t>(colourRow * height);
    Le32(kInfoHeaderSize);
    Le32(static_cast<uint32_t>(width));
    Le32(static_cast<uint32_t>(height) * 2);
    Le16(1);
    Le16(static_cast<uint32_t>(depth));
    Le32(0);
    Le32(imageSize);
    Le32(PixelsPerMetre(dpiX));
    Le32(PixelsPerMetre(dpiY));
    Le32(0);
    Le32(0);

    std::vector<uint8_t> rows(colourRow * height);
    const auto row = [&](int32_t y) { return rows.data() + static_cast<size_t>(height - 1 - y) * colourRow; };
    if (depth == 24 || depth == 32) {
      for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = image.GetScanline(y);
        uint8_t* out = row(y);
        for (int32_t x = 0; x < width; ++x) {
          std::memcpy(depth == 24 ? out + 3 * x : out + 4 * x, in + 3 * x, 3);
          if (depth == 32) out[4 * x + 3] = alpha != nullptr ? alpha->GetScanline(y)[x] : 255;
        }
      }
    } else if (depth == 1) {
      Quad({0, 0, 0});
      Quad({255, 255, 255});
      for (int32_t y = 0; y < height; ++y) std::memcpy(row(y), image.GetScanline(y), static_cast<size_t>(width + 7) / 8);
    } else {
      const int32_t entries = 1 << depth;
      const int32_t first = reserveTransparent ? 1 : 0;
      TIEPaletteRows palette(image, entries - first);
      if (!palette.Valid()) return false;
      if (reserveTransparent) Quad({0, 0, 0});
      for (int32_t k = 0; k < entries - first; ++k) Quad(palette.Palette()[static_cast<size_t>(k)]);
      std::vector<uint8_t> indices(static_cast<size_t>(width));
      for (int32_t y = 0; y < height; ++y) {
        palette.Row(y, indices.data());
        for (int32_t x = 0; x < width; ++x) {
          const bool transparent = reserveTransparent && alpha != nullptr && alpha->GetScanline(y)[x] < 255;
          indices[static_cast<size_t>(x)] = transparent ? 0 : static_cast<uint8_t>(indices[static_cast<size_t>(x)] + first);
        }
        IEPackSamples(indices.data(), depth, width, row(y));
      }
    }
    Put(rows);
    // The AND rows: a set bit where the alpha is not 255.
    std::vector<uint8_t> ands(andRow * height);
    if (alpha != nullptr)
      for (int32_t y = 0; y < height; ++y) {
        const uint8_t* a = alpha->GetScanline(y);
        uint8_t* out = ands.data() + static_cast<size_t>(height - 1 - y) * andRow;
        for (int32_t x = 0; x < width; ++x)
          if (a[x] != 255) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    Put(ands);

    uint8_t entry[kEntrySize] = {};
    entry[0] = static_cast<uint8_t>(width);  // 256 is stored as 0
    entry[1] = static_cast<uint8_t>(height);
    entry[2] = depth <= 8 ? static_cast<uint8_t>(std::min(1 << depth, 255)) : 0;
    IEPutLe16(entry + 4, depth > 8 ? 1 : 0);
    IEPutLe16(entry + 6, depth > 8 ? static_cast<uint32_t>(depth) : 0);
    IEPutLe32(entry + 8, static_cast<uint32_t>(images_.size() - start));
    IEPutLe32(entry + 12, static_cast<uint32_t>(start));  // from the first image; moved at the end
    entries_.insert(entries_.end(), entry, entry + kEntrySize);
    return true;
  }

  // The whole file: header, directory and images. False when the write fell short.
  bool WriteTo(TStream& stream) {
    const size_t count = entries_.size() / kEntrySize;
    std::vector<uint8_t> head(kHeaderSize);
    IEPutLe16(&head[2], 1);
    IEPutLe16(&head[4], static_cast<uint32_t>(count));
    const size_t first = kHeaderSize + entries_.size();
    for (size_t i = 0; i < count; ++i) {
      uint8_t* offset = &entries_[i * kEntrySize + 12];
      IEPutLe32(offset, static_cast<uint32_t>(IELe32(offset) + first));
    }
    bool error = false;
    IEStreamWriteChecked(stream, error, head.data(), static_cast<int64_t>(head.size()));
    IEStreamWriteChecked(stream, error, entries_.data(), static_cast<int64_t>(entries_.size()));
    IEStreamWriteChecked(stream, error, images_.data(), static_cast<int64_t>(images_.size()));
    return !error;
  }

 private:
  void Le16(uint32_t v) {
    images_.push_back(static_cast<uint8_t>(v));
    images_.push_back(static_cast<uint8_t>(v >> 8));
  }
  void Le32(uint32_t v) {
    Le16(v);
    Le16(v >> 16);
  }
  void Quad(const TIERGBTriple& c) { Put(std::vector<uint8_t>{c.b, c.g, c.r, 0}); }
  void Put(const std::vector<uint8_t>& data) { images_.insert(images_.end(), data.begin(), data.end()); }

  std::vector<uint8_t> entries_;
  std::vector<uint8_t> images_;
};

// The image in the form a depth is written from: ie1g for 1 bit, the image itself for 4 and 8
// bits (TIEPaletteRows takes every pixel format), ie24RGB (with its alpha channel) for 24 and
// 32. source itself when it has that form already.
TIEBitmap* FormFor(TIEBitmap& source, int32_t depth, std::unique_ptr<TIEBitmap>& holder, TIEBilevelImage& bilevel) {
  if (depth == 1) {
    bilevel = IEMakeBilevel(source);
    return bilevel.Image;
  }
  if (depth <= 8 || source.GetPixelFormat() == ie24RGB) return &source;
  holder = std::make_unique<TIEBitmap>();
  holder->Assign(&source);
  return holder->ConvertToPixelFormat(ie24RGB) ? holder.get() : nullptr;
}

// The depth that keeps a page's colours (see BeginIcoDocument in ico.h).
int32_t PageDepth(TIEBitmap& image, const TIOParamsVals& params) {
  switch (image.GetPixelFormat()) {
    case ie1g: return 1;
    case ie8p: return params.SamplesPerPixel == 1 && params.BitsPerSample <= 4 && IEIndicesFit(image, 16) ? 4 : 8;
    case ie8g:
    case ie16g: return 8;
    case ie24RGB: return DepthOf(params.SamplesPerPixel, params.BitsPerSample) == 32 ? 32 : 24;
    default: return 24;
  }
}

TIEBitmap* AlphaOf(TIEBitmap& image) { return image.HasAlphaChannel() ? image.GetAlphaChannel() : nullptr; }

void ReportImage(TIEProgressInfo& progress, int32_t i, int32_t count) {
  if (progress.OnProgress) progress.OnProgress(progress.Sender, static_cast<int32_t>(std::trunc(i * 100.0 / count)));
}

}  // namespace

void WriteIco(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress,
              std::span<const TIOICOSize> sizes, std::span<const int32_t> bitCounts) {
  const auto count = static_cast<int32_t>(std::min(sizes.size(), bitCounts.size()));
  const bool fits = count > 0 && std::all_of(sizes.begin(), sizes.begin() + count, [](const TIOICOSize& s) {
    return s.Width >= 1 && s.Width <= kIcoMaxSide && s.Height >= 1 && s.Height <= kIcoMaxSide;
  });
  if (!fits || image.IsEmpty()) {
    progress.SetAborting();
    return;
  }
  params.FreeColorMap();
  if (image.GetPixelFormat() != ie24RGB) {
    params.BitsPerSample = 1;
    params.SamplesPerPixel = 1;
  }
  TIconFile file;
  progress.PercentPerUnit = 100.0 / count;
  for (int32_t i = 0; i < count; ++i) {
    ReportImage(progress, i, count);
    if (progress.IsAborting()) return;
    const TIOICOSize size = sizes[static_cast<size_t>(i)];
    std::unique_ptr<TIEBitmap> sized =
        IEResizedCopy(image, size.Width, size.Height, image.GetPixelFormat() != ie1g);
    const int32_t bitCount = bitCounts[static_cast<size_t>(i)];
    const int32_t depth = bitCount == 0 ? DepthOf(params.SamplesPerPixel, params.BitsPerSample)
                          : bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 32 ? bitCount
                                                                                               : 24;
    std::unique_ptr<TIEBitmap> holder;
    TIEBilevelImage bilevel;
    TIEBitmap* form = sized != nullptr ? FormFor(*sized, depth, holder, bilevel) : nullptr;
    if (form == nullptr || !file.Add(*form, AlphaOf(*sized), depth, params.DpiX, params.DpiY, true, false)) {
      progress.SetAborting();
      return;
    }
  }
  if (!file.WriteTo(stream)) progress.SetAborting();
}

namespace {

// Pages collected one by one; End writes the icon. A page larger than 256 pixels a side, a
// page beyond the 65535 the header can count and a page whose palette cannot be made are
// refused (abort flag) and End then writes nothing.
class TIcoDocument final : public TIEDocumentWriter {
 public:
  explicit TIcoDocument(TStream& stream) : stream_(stream) {}

  void AddPage(TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) override {
    if (progress.IsAborting()) return;
    const int32_t depth = PageDepth(image, params);
    std::unique_ptr<TIEBitmap> holder;
    TIEBilevelImage bilevel;
    TIEBitmap* form = image.IsEmpty() || image.GetWidth() > kIcoMaxSide || image.GetHeight() > kIcoMaxSide ||
                              pages_ >= UINT16_MAX
                          ? nullptr
                          : FormFor(image, depth, holder, bilevel);
    if (form == nullptr || !file_.Add(*form, AlphaOf(image), depth, params.DpiX, params.DpiY, false, true)) {
      refused_ = true;
      progress.SetAborting();
      return;
    }
    ++pages_;
  }

  void End(TIOParamsVals&) override {
    if (refused_ || pages_ == 0) return;
    if (!file_.WriteTo(stream_)) throw EStreamError("Stream write error");
  }

 private:
  TStream& stream_;
  TIconFile file_;
  int32_t pages_ = 0;
  bool refused_ = false;
};

}  // namespace

std::unique_ptr<TIEDocumentWriter> BeginIcoDocument(TStream& stream, TIOParamsVals&) {
  return std::make_unique<TIcoDocument>(stream);
}
