// TVavodIvMIO: the frames of an AVI or of any other video file loaded into the strip through
// the common load frame (LoadPages), and the strip saved as an AVI.
#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

#include "core/iebitmap.h"
#include "io/iefilereplace.h"
#include "io/iomview.h"
#include "io/ioparams.h"
#include "io/vavodivio_video.h"
#include "io/vavodivmio.h"
#include "io/vavodivmio_pages.h"
#include "io/video_codec_dialog.h"
#include "platform/tstream.h"

namespace {

// The frames of an open video, decoded in order. A frame that cannot be decoded ends the
// load: the frames before it stay, no page is made for it.
class TVideoPageSource final : public TIEPageSource {
 public:
  TVideoPageSource(TVideoReader& video, TIOFileType type, int32_t delay)
      : video_(video), type_(type), delay_(delay), count_(std::min<int64_t>(video.FrameCount(), INT32_MAX)) {}

  TIOFileType FileType() const override { return type_; }
  bool KeepsUnreadablePages() const override { return false; }
  TIEReasonKind UnreadableKind() const override { return TIEReasonKind::FrameUnreadable; }

  int64_t DeclaredBytes() override { return DeclaredPageBytes(0) * count_; }

  int64_t DeclaredPageBytes(int32_t) override {
    return (int64_t{video_.Width()} * 24 + 31) / 32 * 4 * video_.Height();
  }

  int32_t ReadPage(int32_t i, TIEBitmap& image, TIOParamsVals& params, bool& failed) override {
    TVideoFrame frame;
    failed = !video_.ReadFrame(i, frame) || !IEVideoFrameToImage(frame, image);
    if (!failed) IESetVideoFrameParams(params, video_.StoredBitCount(), frame.Width, frame.Height);
    // The delay in the hundredths of a second a GIF frame states, so that a GIF save keeps it.
    params.GIF_DelayTime = delay_ / 10;
    return static_cast<int32_t>(count_);
  }

  void PageStored(TIEMView& view, int32_t at, const TIOParamsVals&) override { view.SetImageDelayTime(at, delay_); }

 private:
  TVideoReader& video_;
  TIOFileType type_;
  int32_t delay_;
  int64_t count_;
};

}  // namespace

void TVavodIvMIO::LoadFromFileAVI(const std::string& fileName) {
  if (View == nullptr) return;
  TVideoReader video;
  if (!IEOpenVideoFile(video, fileName, TVideoContainer::Avi)) {
    // No video stream, or none that can be decoded: any other video reader may know it.
    LoadFromFileVideo(fileName);
    return;
  }
  LoadVideoFrames(video, fileName, ioAVI, IEVideoFrameDelay(video.Rate(), video.Scale()));
}

void TVavodIvMIO::LoadFromFileVideo(const std::string& fileName) {
  if (View == nullptr) return;
  TVideoReader video;
  Aborting = false;
  ClearFailure();
  if (!IEOpenVideoFile(video, fileName, TVideoContainer::AnyVideo) || video.Duration() <= 0 ||
      video.FrameCount() <= 0) {
    Fail({TIEReasonKind::NoVideo, {}, {}, "The file holds no video that can be played.", nullptr, 0});
    DoFinishWork();
    return;
  }
  // The milliseconds a frame lasts over the whole duration.
  const double milliseconds = static_cast<double>(video.Duration()) / 10000.0 / static_cast<double>(video.FrameCount());
  LoadVideoFrames(video, fileName, ioUnknown, static_cast<int32_t>(std::trunc(milliseconds)));
}

void TVavodIvMIO::LoadVideoFrames(TVideoReader& video, const std::string& fileName, TIOFileType fileType,
                                  int32_t delay) {
  TMemoryStream none;
  LastFileName = fileName;
  RunLoad(none, [&](TStream&) {
    TVideoPageSource source(video, fileType, delay);
    LoadPages(source);
  });
  LastFileName.clear();
}

void TVavodIvMIO::SaveToFileAVI(const std::string& fileName, const std::string& codec) {
  try {
    if (!IEWriteFileReplacing(fileName, [&](TStream& file) {
          SaveToStreamAVI(file, codec);
          return !Aborting;
        }))
      Aborting = true;
  } catch (const std::exception& e) {
    Fail(IEWriteFailure(e));
  }
}

void TVavodIvMIO::SaveToStreamAVI(TStream& stream, const std::string& codec) {
  Aborting = false;
  ClearFailure();
  // Without a codec the user chooses one (once there are pages to write); Cancel writes nothing.
  std::optional<std::string> chosen;
  if (View == nullptr || View->ImageCount() == 0 || RefuseUnwritablePages(TUnreadablePages::Refused) ||
      !(chosen = IEVideoCodecToWrite(codec))) {
    Aborting = true;
    return;
  }
  // Frames a second from the first page's delay: whole frames a second up to a second a
  // frame, beyond that as a fraction so that long delays do not become no rate at all.
  const int32_t delay = std::max(View->GetImageDelayTime(0), 1);
  const int32_t rate = delay <= 1000 ? 1000 / delay : 1000;
  const int32_t scale = delay <= 1000 ? 1 : delay;
  const int32_t width = View->ImageOriginalWidth(0);
  const int32_t height = View->ImageOriginalHeight(0);
  const int32_t count = View->ImageCount();
  int32_t bitCount = 24;
  try {
    TVideoWriter writer;
    TIEBitmap scratch;
    for (int32_t i = 0; i < count && !Aborting; ++i) {
      if (!View->CopyToIEBitmap(i, scratch)) {
        Aborting = true;
        break;
      }
      // The first page's parameters and alpha channel decide the frames' bits per pixel.
      if (i == 0) {
        const TIOParamsVals* first = GetParams(0);
        bitCount = first != nullptr ? IEVideoFrameBits(*first, scratch) : IEVideoFrameBits(TIOParamsVals(), scratch);
        if (!writer.Create(stream, width, height, rate, scale, *chosen, bitCount)) {
          Fail({TIEReasonKind::CodecRefused, {}, *chosen,
                "The video cannot be written with the codec \"" + *chosen + "\".", nullptr, 0});
          break;
        }
      }
      if (!IEAppendImageAsFrame(writer, scratch, bitCount)) Aborting = true;
      ReportProgress(static_cast<int32_t>(int64_t{i} * 100 / count));
    }
    if (!Aborting && !writer.Close()) Aborting = true;
  } catch (const std::exception& e) {
    Fail(IEWriteFailure(e));
  }
}
