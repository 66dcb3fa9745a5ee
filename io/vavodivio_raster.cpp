// The load and save operations of the raster formats (GIF, DCX, PCX, BMP, PNG, PBM/PGM/PPM,
// WBMP). Each operation goes through the shared steps of vavodivio_formats.cpp; only the GIF
// load has a loop of its own, composing the frames on the logical screen (io/gif_canvas.h).
#include <algorithm>
#include <exception>

#include "core/iebitmap.h"
#include "core/iecolors.h"
#include "core/iemask.h"
#include "io/gif_canvas.h"
#include "io/iocodecs.h"
#include "io/vavodivio.h"
#include "platform/tstream.h"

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
  TIEGifCanvas canvas;
  bool composed = false;
  TIEBitmap single;  // the frame of a file that is no animation
  TIEPixelFormat format = ieNone;
  int32_t count = 0;
  for (int32_t i = 0;; ++i) {
    TIEBitmap frame;
    stream.Seek(start, soBeginning);
    params_->SetPageIndex(i);
    TIEReadArgs args(stream, &frame, *params_, wanted < 1 ? progress : silent);
    args.WantMask = true;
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
      if (count == 1) {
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
  // What was decoded is shown, also when the frame was damaged: the screen itself, in the
  // format of the last frame drawn on it, rather than a copy of it.
  TIEBitmap& shown = composed ? canvas.Image() : single;
  if (!shown.IsEmpty()) {
    shown.MoveStorageTo(IEBitmap);
    if (IEBitmap->GetPixelFormat() != format) IEBitmap->ConvertToPixelFormat(format);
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
