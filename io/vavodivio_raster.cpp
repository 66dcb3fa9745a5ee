// The load and save operations of the raster formats (GIF, DCX, PCX, BMP, PNG, PBM/PGM/PPM,
// WBMP). Each operation goes through the shared steps of vavodivio_formats.cpp; only the GIF
// load has a loop of its own, composing the frames on the logical screen (io/gif_canvas.h).
#include <sys/stat.h>

#include <algorithm>
#include <exception>

#include "core/iebitmap.h"
#include "core/iecolors.h"
#include "core/iemask.h"
#include "io/gif_canvas.h"
#include "io/iocodecs.h"
#include "io/vavodivio.h"
#include "platform/tstream.h"

// What in-order loads keep of a file: the screen with frames 0 to next - 1 drawn on it, and
// the reader's map of the file, so that the next frame is read without reading and mapping the
// whole file again.
struct TVavodIvIO::TGifFrames {
  std::string fileName;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  int32_t next = 0;
  int32_t count = 0;
  TIEPixelFormat format = ieNone;
  TIEGifCanvas canvas;
  std::unique_ptr<TIEReadState> map;
};

void TVavodIvIO::TGifFramesDeleter::operator()(TGifFrames* frames) const { delete frames; }

void TVavodIvIO::SetGifFramesInOrder(bool value) {
  gifInOrder_ = value;
  if (!value) gifFrames_.reset();
}

namespace {

constexpr uint8_t kDisposeToPrevious = 3;

// The frame from which frames first to wanted must be drawn on a screen of width x height (0
// when empty) that shows the frames before first: the last of them that covers the whole
// screen from its origin without transparency and keeps nothing of what it covers, since
// drawing it leaves nothing of the screen before it. The screen grows to the largest frame
// drawn, so such a frame is as large as every frame up to it. Read from the frames'
// parameters alone; a frame that cannot be read ends the search, and its load reports it.
int32_t FirstFrameToDraw(const TIEFormatCodec& codec, TStream& stream, int64_t start, int32_t first, int32_t wanted,
                         std::unique_ptr<TIEReadState>& map, int32_t width, int32_t height) {
  int32_t from = first;
  TIOParamsVals probe;
  bool failed = false;
  TIEProgressInfo quiet;
  quiet.Aborting = &failed;
  for (int32_t i = first; i <= wanted; ++i) {
    stream.Seek(start, soBeginning);
    probe.SetPageIndex(i);
    TIEReadArgs args(stream, nullptr, probe, quiet);
    args.ParamsOnly = true;
    args.Kept = &map;
    try {
      codec.Read(args);
    } catch (const std::exception&) {
      failed = true;
    }
    if (failed || args.PageCount <= i) break;
    width = std::max({width, probe.GIF_ScreenWidth, probe.Width});
    height = std::max({height, probe.GIF_ScreenHeight, probe.Height});
    if (probe.GIF_XPos == 0 && probe.GIF_YPos == 0 && !probe.GIF_Transparent &&
        probe.GIF_Disposal != kDisposeToPrevious && probe.Width >= width && probe.Height >= height) {
      from = i;
    }
  }
  return from;
}

}  // namespace

TVavodIvIO::TGifFrames* TVavodIvIO::GifFramesFor(const std::string& fileName, int32_t wanted) {
  struct stat status {};
  if (::stat(fileName.c_str(), &status) != 0) {
    gifFrames_.reset();
    return nullptr;
  }
  TGifFrames* kept = gifFrames_.get();
  const bool same = kept != nullptr && kept->fileName == fileName && kept->device == status.st_dev &&
                    kept->inode == status.st_ino && kept->size == status.st_size &&
                    kept->modified.tv_sec == status.st_mtim.tv_sec &&
                    kept->modified.tv_nsec == status.st_mtim.tv_nsec && kept->next <= wanted;
  if (same) return kept;
  gifFrames_.reset(new TGifFrames);
  gifFrames_->fileName = fileName;
  gifFrames_->device = status.st_dev;
  gifFrames_->inode = status.st_ino;
  gifFrames_->size = status.st_size;
  gifFrames_->modified = status.st_mtim;
  return gifFrames_.get();
}

int32_t TVavodIvIO::ReadGifFrames(TStream& stream, const std::string& fileName) {
  params_->ResetMetadata();
  TIEProgressInfo progress = MakeProgress();
  IEBitmap->RemoveAlphaChannel(false, clBlack);
  const TIEFormatCodec codec = IEFormatCodec(ioGIF);
  const int64_t start = stream.Position();
  const int32_t wanted = params_->GIF_ImageIndex;
  // For a frame after the first, progress goes by frames; the reader reports for the first.
  TIEProgressInfo silent;
  silent.Aborting = &Aborting;
  // In order, a later frame goes on from the screen kept by the previous load of the file.
  TGifFrames* kept = gifInOrder_ && wanted >= 0 && !fileName.empty() ? GifFramesFor(fileName, wanted) : nullptr;
  TIEGifCanvas own;
  TIEGifCanvas& canvas = kept != nullptr ? kept->canvas : own;
  // The frames of this load come from the same data: the reader maps it once.
  std::unique_ptr<TIEReadState> ownMap;
  std::unique_ptr<TIEReadState>& map = kept != nullptr ? kept->map : ownMap;
  const int32_t first = kept != nullptr ? kept->next : 0;
  bool composed = first > 0;
  // Frames that a later one hides whole are not drawn.
  const int32_t from =
      wanted > first ? FirstFrameToDraw(codec, stream, start, first, wanted, map, canvas.Image().GetWidth(),
                                        canvas.Image().GetHeight())
                     : first;
  TIEBitmap single;  // the frame of a file that is no animation
  TIEPixelFormat format = kept != nullptr ? kept->format : ieNone;
  int32_t count = kept != nullptr ? kept->count : 0;
  int32_t last = from - 1;  // the last frame read
  for (int32_t i = from;; ++i) {
    last = i;
    TIEBitmap frame;
    stream.Seek(start, soBeginning);
    params_->SetPageIndex(i);
    TIEReadArgs args(stream, &frame, *params_, wanted < 1 ? progress : silent);
    args.WantMask = true;
    args.Kept = &map;
    try {
      codec.Read(args);
    } catch (const std::exception&) {
      Aborting = true;
    }
    count = std::max(args.PageCount, 0);
    EnsureValidDPI();
    if (args.Mask != nullptr) frame.GetAlphaChannel()->CopyFromTIEMask(args.Mask.get());
    if (count >= 1 && !frame.IsEmpty()) {
      format = frame.GetPixelFormat();
      if (count == 1 && IEGifFrameFillsScreen(frame.GetWidth(), frame.GetHeight(), *params_)) {
        frame.MoveStorageTo(&single);
      } else if (canvas.Compose(frame, *params_)) {
        composed = true;
      } else {
        Aborting = true;
        break;
      }
    }
    if (wanted >= 1 && count > 0) DoProgress(static_cast<int32_t>(int64_t{i} * 100 / count));
    if (Aborting || i + 1 >= count || i == wanted) break;
  }
  // The screen is kept only when it shows exactly the frame asked for and later frames follow.
  const bool keep = kept != nullptr && !Aborting && composed && last == wanted && wanted + 1 < count;
  // What was decoded is shown, also when the frame was damaged: the screen itself, in the
  // format of the last frame drawn on it, rather than a copy of it (a copy when it is kept).
  TIEBitmap& shown = composed ? canvas.Image() : single;
  if (!shown.IsEmpty()) {
    if (keep) {
      IEBitmap->Assign(&shown);
    } else {
      shown.MoveStorageTo(IEBitmap);
    }
    // A screen of frames drawn over one another keeps the colours it shows.
    if (composed) format = IEGifPageFormat(*IEBitmap, format);
    if (IEBitmap->GetPixelFormat() != format) IEBitmap->ConvertToPixelFormat(format);
  }
  if (keep) {
    kept->next = wanted + 1;
    kept->count = count;
    kept->format = format;
  } else if (kept != nullptr) {
    gifFrames_.reset();
  }
  params_->SetPageIndex(wanted);
  if (AutoAdjustDPI) AdjustDPI();
  SetBackground(IERGBToColor(params_->GIF_Transparent ? params_->GIF_TransparentColor : params_->GIF_Background));
  params_->FileName = fileName;
  params_->FileType = ioGIF;
  UpdateAttachedImage();
  return count;
}

int32_t TVavodIvIO::LoadFromFileGIF(const std::string& fileName) { return LoadFormatFile(ioGIF, fileName); }
int32_t TVavodIvIO::LoadFromStreamGIF(TStream& stream) { return LoadFormatStream(ioGIF, stream); }
void TVavodIvIO::SaveToFileGIF(const std::string& fileName) { SaveFormatFile(ioGIF, fileName); }
void TVavodIvIO::SaveToStreamGIF(TStream& stream) { SaveToStreamAsFormat(stream, ioGIF); }
void TVavodIvIO::LoadFromFileDCX(const std::string& fileName) { LoadFormatFile(ioDCX, fileName); }
void TVavodIvIO::LoadFromStreamDCX(TStream& stream) { LoadFormatStream(ioDCX, stream); }
void TVavodIvIO::SaveToFileDCX(const std::string& fileName) { SaveFormatFile(ioDCX, fileName); }
void TVavodIvIO::SaveToStreamDCX(TStream& stream) { SaveToStreamAsFormat(stream, ioDCX); }
void TVavodIvIO::LoadFromFilePCX(const std::string& fileName) { LoadFormatFile(ioPCX, fileName); }
void TVavodIvIO::LoadFromStreamPCX(TStream& stream) { LoadFormatStream(ioPCX, stream); }
void TVavodIvIO::SaveToFilePCX(const std::string& fileName) { SaveFormatFile(ioPCX, fileName); }
void TVavodIvIO::SaveToStreamPCX(TStream& stream) { SaveToStreamAsFormat(stream, ioPCX); }
void TVavodIvIO::LoadFromFileBMP(const std::string& fileName) { LoadFormatFile(ioBMP, fileName); }
void TVavodIvIO::LoadFromStreamBMP(TStream& stream) { LoadFormatStream(ioBMP, stream); }
void TVavodIvIO::SaveToFileBMP(const std::string& fileName) { SaveFormatFile(ioBMP, fileName); }
void TVavodIvIO::SaveToStreamBMP(TStream& stream) { SaveToStreamAsFormat(stream, ioBMP); }
void TVavodIvIO::LoadFromFilePNG(const std::string& fileName) { LoadFormatFile(ioPNG, fileName); }
void TVavodIvIO::LoadFromStreamPNG(TStream& stream) { LoadFormatStream(ioPNG, stream); }
void TVavodIvIO::SaveToFilePNG(const std::string& fileName) { SaveFormatFile(ioPNG, fileName); }
void TVavodIvIO::SaveToStreamPNG(TStream& stream) { SaveToStreamAsFormat(stream, ioPNG); }
void TVavodIvIO::LoadFromFilePXM(const std::string& fileName) { LoadFormatFile(ioPXM, fileName); }
void TVavodIvIO::LoadFromStreamPXM(TStream& stream) { LoadFormatStream(ioPXM, stream); }
void TVavodIvIO::SaveToFilePXM(const std::string& fileName) { SaveFormatFile(ioPXM, fileName); }
void TVavodIvIO::SaveToStreamPXM(TStream& stream) { SaveToStreamAsFormat(stream, ioPXM); }
void TVavodIvIO::LoadFromFileWBMP(const std::string& fileName) { LoadFormatFile(ioWBMP, fileName); }
void TVavodIvIO::LoadFromStreamWBMP(TStream& stream) { LoadFormatStream(ioWBMP, stream); }
void TVavodIvIO::SaveToFileWBMP(const std::string& fileName) { SaveFormatFile(ioWBMP, fileName); }
void TVavodIvIO::SaveToStreamWBMP(TStream& stream) { SaveToStreamAsFormat(stream, ioWBMP); }
