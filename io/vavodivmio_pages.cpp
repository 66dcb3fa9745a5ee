// TVavodIvMIO: the GIF, DCX, icon and DICOM documents loaded page by page through the common
// load frame (LoadPages), each page read by the format's codec (io/iocodecs.h).
#include <algorithm>
#include <exception>
#include <vector>

#include "core/iebitmap.h"
#include "core/iecolors.h"
#include "core/ieprogress.h"
#include "core/iefilebuffer.h"
#include "core/iestreams.h"
#include "core/ietempfiles.h"
#include "io/gif_canvas.h"
#include "io/iocodecs.h"
#include "io/iocontenttests.h"
#include "io/iodcxpages.h"
#include "io/iomview.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "io/vavodivmio_pages.h"
#include "platform/tstream.h"

namespace {

// Delay of the pages of a DCX, and of GIF frames until one gives its own.
constexpr int32_t kDefaultDelayTime = 100;
// Read-ahead over a DCX, an icon or a DICOM file: their pages are read in pieces.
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

// The pages of a DCX (each through the PCX reader), the images of an icon file or the frames
// of a DICOM file: the count from the format's counter, each page through its reader. An
// icon's transparency becomes the page's alpha channel and its pixels are left as they are; a
// DCX page or DICOM frame without a resolution gets the default one.
class TCodecPageSource final : public TIEPageSource {
 public:
  TCodecPageSource(TStream& data, TIOFileType type) : data_(data), type_(type) {
    const TIEFormatCodec codec = IEFormatCodec(type);
    if (codec.Read != nullptr && codec.Count != nullptr && (type != ioDCX || IsDcxStream(data_)))
      count_ = std::max(codec.Count(data_), 0);
  }

  TIOFileType FileType() const override { return type_; }
  bool SquarePixels() const override { return type_ != ioICO; }

  // The pages of a DCX and the images of an icon each by its own header; the frames of a
  // DICOM file share one size.
  int64_t DeclaredBytes() override {
    const int32_t read = type_ != ioDICOM ? count_ : std::min(count_, 1);
    pageBytes_.clear();
    for (int32_t i = 0; i < read; ++i) {
      TIOParamsVals params;
      params.SetPageIndex(i);
      bool aborting = false;
      TIEProgressInfo progress;
      progress.Aborting = &aborting;
      data_.Seek(0, soBeginning);
      TIEReadArgs args(data_, nullptr, params, progress);
      args.ParamsOnly = true;
      pageBytes_.push_back(ReadWithCodec(type_, args, aborting)
                               ? ImageBytes(params.Width, params.Height, params.BitsPerSample * params.SamplesPerPixel,
                                            type_ == ioICO)
                               : 0);
    }
    int64_t bytes = 0;
    for (int32_t i = 0; i < count_; ++i) bytes += DeclaredPageBytes(i);
    return bytes;
  }

  int64_t DeclaredPageBytes(int32_t i) override {
    const size_t at = type_ == ioDICOM ? 0 : static_cast<size_t>(i);
    return at < pageBytes_.size() ? pageBytes_[at] : 0;
  }

  int32_t ReadPage(int32_t, TIEBitmap& image, TIOParamsVals& params, bool& failed) override {
    if (count_ == 0) {
      // Not of the format, or without pages.
      failed = true;
      return 0;
    }
    bool aborting = false;
    TIEProgressInfo progress;
    progress.Aborting = &aborting;
    data_.Seek(0, soBeginning);
    TIEReadArgs args(data_, &image, params, progress);
    args.WantMask = type_ == ioICO;
    failed = !ReadWithCodec(type_, args, aborting) || image.IsEmpty();
    if (!failed && args.Mask != nullptr) image.GetAlphaChannel()->CopyFromTIEMask(args.Mask.get());
    // A resolution below 2 becomes the default, as the single-image loaders make it.
    if (type_ != ioICO) params.DefaultUnusableDpi();
    return count_;
  }

  void PageStored(TIEMView& view, int32_t at, const TIOParamsVals&) override {
    view.SetImageDelayTime(at, kDefaultDelayTime);
  }

  // A DCX page keeps its PCX bytes, copied into a private temporary file.
  std::shared_ptr<TStream> StoredPage(int32_t i) override {
    if (type_ != ioDCX) return nullptr;
    try {
      const std::vector<TDcxPageSpan> pages = IEDcxPageSpans(data_);
      if (i < 0 || static_cast<size_t>(i) >= pages.size() || pages[static_cast<size_t>(i)].Size <= 0) return nullptr;
      const TDcxPageSpan& page = pages[static_cast<size_t>(i)];
      auto file = std::make_shared<TIETemporaryFileStream>(IETempPath(), "PAGE");
      data_.Seek(page.Offset, soBeginning);
      file->CopyFrom(data_, page.Size);
      return file;
    } catch (const std::exception&) {
      return nullptr;
    }
  }

 private:
  TStream& data_;
  TIOFileType type_;
  int32_t count_ = 0;
  std::vector<int64_t> pageBytes_;  // by DeclaredBytes; one for every frame of a DICOM file
};

// The frames of a GIF, held in memory (the reader takes the whole file for each frame). The
// frames of an animation, and a lone frame that does not cover the logical screen, are composed
// on the screen; a frame that cannot be read is left out of the composition.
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
    args.Kept = &map_;
    if (!ReadWithCodec(ioGIF, args, aborting) || args.PageCount < 2) return 0;
    const int32_t width = std::max(params.GIF_ScreenWidth, params.Width);
    const int32_t height = std::max(params.GIF_ScreenHeight, params.Height);
    screenBytes_ = ImageBytes(width, height, 24, true);
    return args.PageCount * screenBytes_;
  }

  int64_t DeclaredPageBytes(int32_t) override { return screenBytes_; }

  int32_t ReadPage(int32_t, TIEBitmap& image, TIOParamsVals& params, bool& failed) override {
    bool aborting = false;
    TIEProgressInfo progress;
    progress.Aborting = &aborting;
    TIEBitmap frame;
    data_.Seek(0, soBeginning);
    TIEReadArgs args(data_, &frame, params, progress);
    args.WantMask = true;
    args.Kept = &map_;
    // A frame without width or height is one that could not be read.
    failed = !ReadWithCodec(ioGIF, args, aborting) || frame.IsEmpty();
    const int32_t count = std::max(args.PageCount, 0);
    if (failed) return count;
    if (args.Mask != nullptr) frame.GetAlphaChannel()->CopyFromTIEMask(args.Mask.get());
    if (count < 2 && IEGifFrameFillsScreen(frame.GetWidth(), frame.GetHeight(), params)) {
      frame.MoveStorageTo(&image);
      return count;
    }
    if (!canvas_.Compose(frame, params)) {
      failed = true;
      return count;
    }
    // The screen stays 24-bit for the next frame; the page takes the frame's pixel format when
    // that keeps its colours. A 24-bit page is the screen itself, lent until it is stored, so
    // that a page never costs the screen twice.
    const TIEPixelFormat format = IEGifPageFormat(canvas_.Image(), frame.GetPixelFormat());
    if (format == ie24RGB) {
      canvas_.Image().MoveStorageTo(&image);
      lent_ = true;
      return count;
    }
    image.Assign(&canvas_.Image());
    if (!image.ConvertToPixelFormat(format)) failed = true;
    return count;
  }

  void PageStored(TIEMView& view, int32_t at, const TIOParamsVals& params) override {
    view.SetImageBackground(at, IERGBToColor(params.GIF_Background));
    if (params.GIF_DelayTime >= 1) delay_ = params.GIF_DelayTime * 10;
    view.SetImageDelayTime(at, delay_);
  }

  void ReturnPage(TIEBitmap& image) override {
    if (lent_) image.MoveStorageTo(&canvas_.Image());
    lent_ = false;
  }
  bool LentPage() const override { return lent_; }

 private:
  TMemoryStream data_;
  std::unique_ptr<TIEReadState> map_;  // the reader's map of the data, for the next frame
  int64_t screenBytes_ = 0;  // of an animation, by DeclaredBytes
  TIEGifCanvas canvas_;
  bool lent_ = false;  // the screen's storage is the page being stored
  int32_t delay_ = kDefaultDelayTime;
};

}  // namespace

int64_t IEDeclaredPageBytes(TStream& stream, TIOFileType fileType) {
  if (fileType == ioGIF) {
    TGifPageSource source(stream);
    return source.DeclaredBytes();
  }
  if (fileType != ioDCX && fileType != ioICO && fileType != ioDICOM) return 0;
  TIEBufferedReadStream from(stream, kReadAheadSize, true);
  TCodecPageSource source(from, fileType);
  return source.DeclaredBytes();
}

void TVavodIvMIO::LoadFromFileGIF(const std::string& fileName) { LoadFile(fileName, &TVavodIvMIO::LoadFromStreamGIF); }

void TVavodIvMIO::LoadFromStreamGIF(TStream& stream) {
  RunLoad(stream, [this](TStream& data) {
    TGifPageSource source(data);
    LoadPages(source);
  });
}

void TVavodIvMIO::LoadFromFileDCX(const std::string& fileName) { LoadFile(fileName, &TVavodIvMIO::LoadFromStreamDCX); }

void TVavodIvMIO::LoadFromStreamDCX(TStream& stream) { LoadCodecPages(stream, ioDCX); }

void TVavodIvMIO::LoadFromFileICO(const std::string& fileName) { LoadFile(fileName, &TVavodIvMIO::LoadFromStreamICO); }

void TVavodIvMIO::LoadFromStreamICO(TStream& stream) { LoadCodecPages(stream, ioICO); }

void TVavodIvMIO::LoadFromFileDICOM(const std::string& fileName) {
  LoadFile(fileName, &TVavodIvMIO::LoadFromStreamDICOM);
}

void TVavodIvMIO::LoadFromStreamDICOM(TStream& stream) { LoadCodecPages(stream, ioDICOM); }

void TVavodIvMIO::LoadCodecPages(TStream& stream, TIOFileType fileType) {
  RunLoad(stream, [this, fileType](TStream& data) {
    // Offsets inside the file (a DCX's page table) count from the start of its data: they are
    // read from a view whose position 0 is there.
    TIEBufferedReadStream from(data, kReadAheadSize, true);
    TCodecPageSource source(from, fileType);
    LoadPages(source);
  });
}
