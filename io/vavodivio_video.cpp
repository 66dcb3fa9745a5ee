// Video in the single-image component: an AVI opened for reading and loaded frame by frame,
// an AVI written frame by frame, other video files opened frame by frame through the media
// reader; and the loading of an ".avi" file by name. Frames come and go through the platform's
// video files (platform/tvideofile.h).
#include "io/vavodivio_video.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

#include "core/iebitmap.h"
#include "core/iefiles.h"
#include "core/iestreams.h"
#include "io/ioparams.h"
#include "io/video_codec_dialog.h"

// Reads and writes video one frame at a time, turning frames into the component's image and back.
// The free functions convert pixels, parameters and timing; the methods keep their readers, writer
// and file names in one TVideoState, made on first use. An AVI is opened, its frames are loaded by
// index, and CloseAvi ends it. Writing goes from CreateAviForWriting through AppendAviFrame to
// CloseAvi, and only that last call puts the finished file under its final name. Other video files
// have a reader of their own, so they can be open beside an AVI. Failures are reported through
// Aborting.
bool IEOpenVideoFile(TVideoReader& reader, const std::string& fileName, TVideoContainer container) {
  try {
    return reader.Open(std::make_unique<TIEWideFileStream>(fileName, fmOpenRead | fmShareDenyWrite), container);
  } catch (const std::exception&) {
    reader.Close();
    return false;
  }
}

// Only the meaningful bytes of a row are copied, because RowBytes may include padding: 10 pixels
// take 2 bytes at one bit each and 30 bytes otherwise. Any depth other than 1 is taken as three
// bytes per pixel. Returns false when the image cannot be allocated.
bool IEVideoFrameToImage(const TVideoFrame& frame, TIEBitmap& image) {
  const bool bilevel = frame.BitCount == 1;
  if (!image.Allocate(frame.Width, frame.Height, bilevel ? ie1g : ie24RGB)) return false;
  const size_t bytes = bilevel ? (static_cast<size_t>(frame.Width) + 7) / 8 : static_cast<size_t>(frame.Width) * 3;
  for (int32_t y = 0; y < frame.Height; ++y)
    std::copy_n(frame.Pixels.data() + static_cast<size_t>(y) * frame.RowBytes, bytes, image.GetScanline(y));
  return true;
}

// Describes the frame as it is stored in the file, not as it was decoded: an 8-bit frame is
// reported as one sample of 8 bits although the image holds 24-bit colour. Depth 15 is three
// samples of 5 bits, and depths not listed, such as 24, are three samples of 8.
void IESetVideoFrameParams(TIOParamsVals& params, int32_t storedBitCount, int32_t width, int32_t height) {
  switch (storedBitCount) {
    case 1:
    case 4:
    case 8:
      params.BitsPerSample = storedBitCount;
      params.SamplesPerPixel = 1;
      break;
    case 15:
      params.BitsPerSample = 5;
      params.SamplesPerPixel = 3;
      break;
    default:
      params.BitsPerSample = 8;
      params.SamplesPerPixel = 3;
      break;
  }
  params.SetDpiX(IEDefaultDpiX);
  params.SetDpiY(IEDefaultDpiY);
  params.Width = width;
  params.Height = height;
  params.StoredWidth = width;
  params.StoredHeight = height;
  params.FreeColorMap();
}

// Chooses the depth of a whole video from its first image: 8 for one sample of 8 bits, else 32
// when there is an alpha channel and 24 when there is none.
int32_t IEVideoFrameBits(const TIOParamsVals& params, TIEBitmap& first) {
  if (params.BitsPerSample == 8 && params.SamplesPerPixel == 1) return 8;
  return first.HasAlphaChannel() ? 32 : 24;
}

// Brings the image to the video's depth and hands it to the writer as rows padded to a multiple of
// four bytes. False means an empty image, a failed conversion or a frame the writer refused.
bool IEAppendImageAsFrame(TVideoWriter& writer, TIEBitmap& image, int32_t bitCount) {
  const int32_t width = image.GetWidth();
  const int32_t height = image.GetHeight();
  if (width <= 0 || height <= 0) return false;
  const TIEPixelFormat wanted = bitCount == 8 ? ie8p : ie24RGB;
  TIEBitmap copy;
  TIEBitmap* colours = &image;
  if (image.GetPixelFormat() != wanted) {
    // The conversion works on a copy, so the caller's image keeps its format and its alpha
    // channel.
    copy.Assign(&image);
    copy.RemoveAlphaChannel(false, clBlack);
    if (!copy.ConvertToPixelFormat(wanted)) return false;
    colours = &copy;
  }
  if (bitCount == 8) {
    // Palette frames: the indices and the 256 colours of the palette.
    std::array<uint32_t, 256> palette{};
    for (int32_t i = 0; i < std::min(colours->GetPaletteLength(), 256); ++i) {
      TIERGBTriple c;
      colours->GetPaletteColor(i, c);
      // Each entry is packed as opaque alpha, red, green, blue from the highest byte down. Entries
      // past the image's palette stay zero.
      palette[static_cast<size_t>(i)] = 0xFF000000u | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
    }
    const int32_t rowBytes = (width + 3) / 4 * 4;
    std::vector<uint8_t> rows(static_cast<size_t>(rowBytes) * height);
    for (int32_t y = 0; y < height; ++y)
      std::copy_n(colours->GetScanline(y), width, rows.data() + static_cast<size_t>(y) * rowBytes);
    return writer.AppendFrame(rows.data(), width, height, rowBytes, palette.data());
  }
  const bool withAlpha = bitCount == 32;
  const int32_t channels = withAlpha ? 4 : 3;
  // Rounds up to four bytes: 5 pixels of three channels need 15 bytes and get 16.
  const int32_t rowBytes = (width * channels + 3) / 4 * 4;
  std::vector<uint8_t> rows(static_cast<size_t>(rowBytes) * height);
  // Alpha comes from the original image, since the converted copy has lost its own.
  TIEBitmap* alpha = withAlpha && image.HasAlphaChannel() ? image.GetAlphaChannel() : nullptr;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* from = colours->GetScanline(y);
    uint8_t* to = rows.data() + static_cast<size_t>(y) * rowBytes;
    if (!withAlpha) {
      std::copy_n(from, static_cast<size_t>(width) * 3, to);
      continue;
    }
    const uint8_t* a = alpha != nullptr ? alpha->GetScanline(y) : nullptr;
    for (int32_t x = 0; x < width; ++x, from += 3, to += 4) {
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
      // A later image may have no alpha channel although the video was begun with 32 bits; its
      // pixels are then written as opaque.
      to[3] = a != nullptr ? a[x] : 255;
    }
  }
  return writer.AppendFrame(rows.data(), width, height, rowBytes);
}

// Milliseconds per frame, rounded down: rate 25 with scale 1 gives 40, and 30000 with 1001 gives
// 33. The product is formed in 64 bits and the result capped to fit; a rate or scale that is not
// positive gives 0.
int32_t IEVideoFrameDelay(int32_t rate, int32_t scale) {
  if (rate <= 0 || scale <= 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(int64_t{1000} * scale / rate, INT32_MAX));
}

void TVavodIvIO::TVideoStateDeleter::operator()(TVideoState* state) const { delete state; }

TVavodIvIO::TVideoState& TVavodIvIO::Video() {
  if (video_ == nullptr) video_.reset(new TVideoState);
  return *video_;
}

// ---------------------------------------------------------------------------------------------
// AVI reading

int32_t TVavodIvIO::OpenAviForReading(const std::string& fileName) {
  Aborting = false;
  CloseAvi();
  params_->AVI_FrameCount = 0;
  params_->FileName = fileName;
  params_->FileType = ioUnknown;
  TVideoState& video = Video();
  if (!IEOpenVideoFile(video.Avi, fileName, TVideoContainer::Avi) || video.Avi.FrameCount() <= 0) {
    video.Avi.Close();
    Aborting = true;
    return 0;
  }
  // The count is capped so that it fits the 32-bit parameter, and LoadAviFrame checks its index
  // against this same capped value.
  video.AviFrames = std::min<int64_t>(video.Avi.FrameCount(), INT32_MAX);
  params_->AVI_FrameCount = static_cast<int32_t>(video.AviFrames);
  params_->AVI_FrameDelayTime = IEVideoFrameDelay(video.Avi.Rate(), video.Avi.Scale());
  return params_->AVI_FrameCount;
}

void TVavodIvIO::LoadAviFrame(uint32_t index) {
  // In asynchronous mode the call is repeated on the worker, where HandOff returns false and the
  // loading below runs.
  if (HandOff([this, index] { LoadAviFrame(index); })) return;
  Aborting = false;
  if (PrepareBitmap() && video_ != nullptr && video_->Avi.IsOpen() && index < video_->AviFrames) {
    TVideoReader& avi = video_->Avi;
    params_->AVI_FrameCount = static_cast<int32_t>(video_->AviFrames);
    params_->AVI_FrameDelayTime = IEVideoFrameDelay(avi.Rate(), avi.Scale());
    TVideoFrame frame;
    if (avi.ReadFrame(index, frame) && IEVideoFrameToImage(frame, *IEBitmap)) {
      IESetVideoFrameParams(*params_, avi.StoredBitCount(), frame.Width, frame.Height);
      UpdateAttachedImage();
    } else {
      Aborting = true;
    }
  }
  DoFinishWork();
}

// Ends reading and writing alike, and does nothing when no video state exists. For a video being
// written, this is where the temporary file either replaces the target or is deleted.
void TVavodIvIO::CloseAvi() {
  if (video_ == nullptr) return;
  TVideoState& video = *video_;
  video.Avi.Close();
  video.AviFrames = 0;
  if (!video.Writing) return;
  // A file whose frames or end could not be written, or that got no frame at all (its writer
  // begins with the first frame), is not put in place of the old one.
  bool written = !video.WriteFailed && video.Writer.IsOpen() && video.Writer.Close();
  // The stream is released before the rename, so the file is complete when it appears under its
  // final name.
  video.Out.reset();
  if (written && std::rename(video.TempName.c_str(), video.OutName.c_str()) != 0) written = false;
  if (!written) {
    std::remove(video.TempName.c_str());
    Aborting = true;
  }
  video.Writing = false;
  video.WriteFailed = false;
}

// ---------------------------------------------------------------------------------------------
// AVI writing

void TVavodIvIO::CreateAviForWriting(const std::string& fileName, int32_t rate, const std::string& codec) {
  Aborting = false;
  CloseAvi();
  // Cleared again because CloseAvi raises Aborting when the previous video could not be finished,
  // which says nothing about the new one.
  Aborting = false;
  TVideoState& video = Video();
  // Without a codec the user chooses one (once the video can be begun); Cancel begins nothing.
  std::optional<std::string> chosen;
  if (rate <= 0 || params_->Width <= 0 || params_->Height <= 0 || fileName.empty() ||
      !(chosen = IEVideoCodecToWrite(codec))) {
    Aborting = true;
    return;
  }
  // The new file beside the old one, made exclusively.
  std::string folder = IEExtractFilePathW(fileName);
  std::string pattern = folder + ".kestrava-avi-XXXXXX";
  // mkstemp writes the name it chose over the X characters, so it needs a writable buffer ending
  // in a zero. Staying in the target's folder keeps the later rename within one file system.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int handle = mkstemp(name.data());
  if (handle < 0) {
    Aborting = true;
    return;
  }
  video.Writing = true;
  video.WriteFailed = false;
  video.OutName = fileName;
  video.TempName = name.data();
  video.Out = std::make_unique<THandleStream>(handle, true);
  // Size, rate and codec are fixed here; later changes to the parameters do not affect the video
  // being written.
  video.Width = params_->Width;
  video.Height = params_->Height;
  video.Rate = rate;
  video.Codec = *chosen;
  // A codec the encoders do not know is refused now, not at the first frame.
  TMemoryStream probe;
  TVideoWriter check;
  if (!check.Create(probe, video.Width, video.Height, rate, 1, video.Codec, 24)) {
    // Marking the failure makes CloseAvi delete the temporary file and leave an existing file of
    // that name alone.
    video.WriteFailed = true;
    CloseAvi();
    Aborting = true;
  }
}

// Once a frame has failed, further calls do nothing until CloseAvi, which then discards the file.
void TVavodIvIO::AppendAviFrame() {
  if (video_ == nullptr || !video_->Writing || !PrepareBitmap() || IEBitmap->IsEmpty()) return;
  TVideoState& video = *video_;
  if (video.WriteFailed) return;
  // The encoder is started with the first frame because the depth depends on that image; the
  // frames after it are converted to the same depth.
  if (!video.Writer.IsOpen()) {
    video.BitCount = IEVideoFrameBits(*params_, *IEBitmap);
    if (!video.Writer.Create(*video.Out, video.Width, video.Height, video.Rate, 1, video.Codec, video.BitCount)) {
      video.WriteFailed = true;
      Aborting = true;
      return;
    }
  }
  if (!IEAppendImageAsFrame(video.Writer, *IEBitmap, video.BitCount)) {
    video.WriteFailed = true;
    Aborting = true;
  }
}

// ---------------------------------------------------------------------------------------------
// Other video files

int32_t TVavodIvIO::OpenMediaFileForReading(const std::string& fileName) {
  CloseMediaFile();
  // Failure is assumed until the file has proved to have a duration and frames, so the early
  // returns need not set it.
  Aborting = true;
  TVideoState& video = Video();
  if (!IEOpenVideoFile(video.Media, fileName, TVideoContainer::AnyVideo)) return 0;
  const int64_t duration = video.Media.Duration();
  const int64_t frames = std::min<int64_t>(video.Media.FrameCount(), INT32_MAX);
  if (duration <= 0 || frames <= 0) return 0;
  // The duration counts units of 100 nanoseconds: 100000000 is 10 seconds, which over 250 frames
  // makes 40 milliseconds each. The fraction is kept here and rounded when a frame is loaded.
  video.FrameMilliseconds = static_cast<double>(duration) / 10000000.0 / static_cast<double>(frames) * 1000.0;
  Aborting = false;
  params_->MediaFile_FrameCount = static_cast<int32_t>(frames);
  params_->FileType = ioUnknown;
  params_->FileName = fileName;
  params_->Width = video.Media.Width();
  params_->Height = video.Media.Height();
  params_->StoredWidth = params_->Width;
  params_->StoredHeight = params_->Height;
  return params_->MediaFile_FrameCount;
}

// Runs on the calling thread, without HandOff or DoFinishWork, unlike LoadAviFrame.
void TVavodIvIO::LoadMediaFileFrame(int32_t index) {
  if (!IsMediaFileOpen() || IEBitmap == nullptr) return;
  params_->SetPageIndex(index);
  TVideoFrame frame;
  if (!video_->Media.ReadFrame(index, frame) || !IEVideoFrameToImage(frame, *IEBitmap)) {
    Aborting = true;
    return;
  }
  params_->MediaFile_FrameDelayTime = static_cast<int32_t>(std::nearbyint(video_->FrameMilliseconds));
  UpdateAttachedImage();
}

void TVavodIvIO::CloseMediaFile() {
  if (video_ != nullptr) video_->Media.Close();
}

bool TVavodIvIO::IsMediaFileOpen() const { return video_ != nullptr && video_->Media.IsOpen(); }

// ---------------------------------------------------------------------------------------------
// Loading an AVI by name

void TVavodIvIO::LoadAviFile(const std::string& fileName) {
  if (OpenAviForReading(fileName) == 0) {
    DoFinishWork();
    return;
  }
  // A negative ImageIndex loads the first frame; without the limit the cast would turn it into a
  // huge index.
  LoadAviFrame(static_cast<uint32_t>(std::max(params_->ImageIndex, 0)));
  CloseAvi();
  // Set after loading because OpenAviForReading leaves the type as ioUnknown.
  params_->FileName = fileName;
  params_->FileType = ioAVI;
}
