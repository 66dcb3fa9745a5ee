// TVavodIvMIO: the GIF and DCX documents loaded page by page through the common load frame
// (LoadPages), each page read by the format's codec (io/iocodecs.h).
#include <algorithm>
#include <exception>

#include "core/iebitmap.h"
#include "core/iecolors.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/gif_canvas.h"
#include "io/iocodecs.h"
#include "io/iocontenttests.h"
#include "io/iomview.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "io/vavodivmio_pages.h"
#include "platform/tstream.h"

namespace {

// Delay of the pages of a DCX, and of GIF frames until one gives its own.
constexpr int32_t kDefaultDelayTime = 100;
// Read-ahead over a DCX: its pages are read in pieces.
constexpr int32_t kReadAheadSize = 65536;

// Bytes of an image of the size and bits per pixel in the strip's store (rows padded to 32
// bits), with an 8-bit alpha channel when asked.
int64_t ImageBytes(int32_t width, int32_t height, int32_t bitsPerPixel, bool alpha) {
  if (width <= 0 || height <= 0 || bitsPerPixel <= 0) return 0;
  int64_t bytes = (int64_t{width} * bitsPerPixel + 31) / 32 * 4 * height;
  if (alpha) bytes += (int64_t{width} + 3) / 4 * 4 * height;
  return bytes;
}

// Reads with the format's codec; false when the reader stopped (damaged data, a limit, an
// exception, no codec).
bool ReadWithCodec(TIOFileType fileType, TIEReadArgs& args, bool& aborting) {
  const TIEFormatCodec codec = IEFormatCodec(fileType);
  if (codec.Read == nullptr) return false;
  try {
    codec.Read(args);
  } catch (const std::exception&) {
    aborting = true;
  }
  return !aborting;
}

// A resolution below 2 becomes the default (the single-image loaders do the same).
void EnsureValidDpi(TIOParamsVals& params) {
  if (params.DpiX < 2) params.SetDpiX(IEDefaultDpiX);
  if (params.DpiY < 2) params.SetDpiY(IEDefaultDpiY);
}

// The pages of a DCX: the count from the page table, each page through the PCX reader.
class TDcxPageSource final : public TIEPageSource {
 public:
  explicit TDcxPageSource(TStream& data) : data_(data) {
    const TIEFormatCodec codec = IEFormatCodec(ioDCX);
    if (codec.Read != nullptr && codec.Count != nullptr && IsDcxStream(data_)) count_ = codec.Count(data_);
  }

  TIOFileType FileType() const override { return ioDCX; }

  int64_t DeclaredBytes() override {
    int64_t bytes = 0;
    for (int32_t i = 0; i < count_; ++i) {
      TIOParamsVals params;
      params.SetPageIndex(i);
      bool aborting = false;
      TIEProgressInfo progress;
      progress.Aborting = &aborting;
      TIEReadArgs args(data_, nullptr, params, progress);
      args.ParamsOnly = true;
      if (ReadWithCodec(ioDCX, args, aborting))
        bytes += ImageBytes(params.Width, params.Height, params.BitsPerSample * params.SamplesPerPixel, false);
    }
    return bytes;
  }

  int32_t ReadPage(int32_t, TIEBitmap& image, TIOParamsVals& params, bool& failed) override {
    if (count_ == 0) {
      // Not a DCX, or one without pages.
      failed = true;
      return 0;
    }
    bool aborting = false;
    TIEProgressInfo progress;
    progress.Aborting = &aborting;
    data_.Seek(0, soBeginning);
    TIEReadArgs args(data_, &image, params, progress);
    failed = !ReadWithCodec(ioDCX, args, aborting) || image.IsEmpty();
    EnsureValidDpi(params);
    return count_;
  }

  void PageStored(TIEMView& view, int32_t at, const TIOParamsVals&) override {
    view.SetImageDelayTime(at, kDefaultDelayTime);
  }

 private:
  TStream& data_;
  int32_t count_ = 0;
};

// The frames of a GIF, held in memory (the reader takes the whole file for each frame). The
// frames of an animation are composed on the logical screen; a frame that cannot be read is
// left out of the composition.
class TGifPageSource final : public TIEPageSource {
 public:
  explicit TGifPageSource(TStream& stream) {
    const int64_t bytes = stream.Size() - stream.Position();
    if (bytes > 0) data_.CopyFrom(stream, bytes);
  }

  TIOFileType FileType() const override { return ioGIF; }

  // Every page of an animation is a screen of colours with transparency.
  int64_t DeclaredBytes() override {
    TIOParamsVals params;
    bool aborting = false;
    TIEProgressInfo progress;
    progress.Aborting = &aborting;
    data_.Seek(0, soBeginning);
    TIEReadArgs args(data_, nullptr, params, progress);
    args.ParamsOnly = true;
    if (!ReadWithCodec(ioGIF, args, aborting) || args.PageCount < 2) return 0;
    const int32_t width = std::max(params.GIF_ScreenWidth, params.Width);
    const int32_t height = std::max(params.GIF_ScreenHeight, params.Height);
    return args.PageCount * ImageBytes(width, height, 24, true);
  }

  int32_t ReadPage(int32_t, TIEBitmap& image, TIOParamsVals& params, bool& failed) override {
    bool aborting = false;
    TIEProgressInfo progress;
    progress.Aborting = &aborting;
    TIEBitmap frame;
    data_.Seek(0, soBeginning);
    TIEReadArgs args(data_, &frame, params, progress);
    args.WantMask = true;
    // A frame without width or height is one that could not be read.
    failed = !ReadWithCodec(ioGIF, args, aborting) || frame.IsEmpty();
    const int32_t count = std::max(args.PageCount, 0);
    if (failed) return count;
    const TIEPixelFormat format = frame.GetPixelFormat();
    if (args.Mask != nullptr) frame.GetAlphaChannel()->CopyFromTIEMask(args.Mask.get());
    if (count < 2) {
      frame.MoveStorageTo(&image);
      return count;
    }
    if (!canvas_.Compose(frame, params)) {
      failed = true;
      return count;
    }
    // The screen stays 24-bit for the next frame; the page takes the frame's pixel format.
    image.Assign(&canvas_.Image());
    if (image.GetPixelFormat() != format && !image.ConvertToPixelFormat(format)) failed = true;
    return count;
  }

  void PageStored(TIEMView& view, int32_t at, const TIOParamsVals& params) override {
    view.SetImageBackground(at, IERGBToColor(params.GIF_Background));
    if (params.GIF_DelayTime >= 1) delay_ = params.GIF_DelayTime * 10;
    view.SetImageDelayTime(at, delay_);
  }

 private:
  TMemoryStream data_;
  TIEGifCanvas canvas_;
  int32_t delay_ = kDefaultDelayTime;
};

}  // namespace

void TVavodIvMIO::LoadFromFileGIF(const std::string& fileName) { LoadFile(fileName, &TVavodIvMIO::LoadFromStreamGIF); }

void TVavodIvMIO::LoadFromStreamGIF(TStream& stream) {
  RunLoad(stream, [this](TStream& data) {
    TGifPageSource source(data);
    LoadPages(source);
  });
}

void TVavodIvMIO::LoadFromFileDCX(const std::string& fileName) { LoadFile(fileName, &TVavodIvMIO::LoadFromStreamDCX); }

void TVavodIvMIO::LoadFromStreamDCX(TStream& stream) {
  RunLoad(stream, [this](TStream& data) {
    // The page table's offsets count from the start of the DCX data: the table is read from
    // a view whose position 0 is there.
    TIEBufferedReadStream from(data, kReadAheadSize, true);
    TDcxPageSource source(from);
    LoadPages(source);
  });
}
