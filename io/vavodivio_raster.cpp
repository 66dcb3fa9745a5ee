// The load and save operations of the raster formats (GIF, DCX, PCX, BMP, PNG, PBM/PGM/PPM,
// WBMP) and the composition of GIF frames on the logical screen. Each operation goes through
// the shared steps of vavodivio_formats.cpp; only the GIF load has a loop of its own.
#include <algorithm>
#include <exception>

#include "core/iebitmap.h"
#include "core/iecolors.h"
#include "core/iemask.h"
#include "io/iocodecs.h"
#include "io/vavodivio.h"
#include "platform/tstream.h"

namespace {

// Where the previous frame lay and how it asked to be disposed of.
struct TPreviousFrame {
  int32_t x = 0, y = 0, width = 0, height = 0;
  uint8_t disposal = 0;
};

// GIF disposal: restore the frame's area to the background.
constexpr uint8_t kDisposeToBackground = 2;

// Draws frame (any format, with or without alpha) onto the ie24RGB canvas at (x, y), each pixel
// blended through the frame's alpha; the canvas's alpha takes the larger of the two values.
void DrawFrame(TIEBitmap& canvas, TIEBitmap& frame, int32_t x, int32_t y) {
  TIEBitmap colours;
  colours.Assign(&frame);
  if (!colours.ConvertToPixelFormat(ie24RGB) && colours.GetPixelFormat() != ie24RGB) return;
  TIEBitmap* alpha = frame.HasAlphaChannel() ? frame.GetAlphaChannel() : nullptr;
  const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int32_t x1 = std::min(x + frame.GetWidth(), canvas.GetWidth());
  const int32_t y1 = std::min(y + frame.GetHeight(), canvas.GetHeight());
  for (int32_t cy = y0; cy < y1; ++cy) {
    const uint8_t* f = colours.GetScanline(cy - y);
    const uint8_t* a = alpha != nullptr ? alpha->GetScanline(cy - y) : nullptr;
    uint8_t* c = canvas.GetScanline(cy);
    for (int32_t cx = x0; cx < x1; ++cx) {
      const int32_t weight = a != nullptr ? a[cx - x] : 255;
      for (int32_t k = 0; k < 3; ++k) {
        uint8_t& out = c[3 * cx + k];
        out = static_cast<uint8_t>((f[3 * (cx - x) + k] * weight + out * (255 - weight)) / 255);
      }
    }
  }
  frame.CopyAlphaRectTo(canvas, 0, 0, x, y, frame.GetWidth(), frame.GetHeight());
  canvas.GetAlphaChannel()->Full = false;
}

}  // namespace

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
  TIEBitmap canvas;
  TPreviousFrame previous;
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
    const TIEPixelFormat format = frame.GetPixelFormat();
    EnsureValidDPI();
    if (args.Mask != nullptr) frame.GetAlphaChannel()->CopyFromTIEMask(args.Mask.get());
    TIEBitmap* shown = &frame;
    if (count > 1 && !frame.IsEmpty()) {
      const int32_t width = std::max(params_->GIF_ScreenWidth, frame.GetWidth());
      const int32_t height = std::max(params_->GIF_ScreenHeight, frame.GetHeight());
      // The logical screen comes from the file: a forged one must not ask for a giant canvas.
      if (int64_t{width} * height * 4 > IEMaxGifCanvasBytes) {
        Aborting = true;
        break;
      }
      const TColor background = IERGBToColor(params_->GIF_Background);
      if (previous.disposal == kDisposeToBackground && !canvas.IsEmpty()) {
        const int32_t x2 = previous.x + previous.width - 1, y2 = previous.y + previous.height - 1;
        canvas.FillRect(previous.x, previous.y, x2, y2, background);
        canvas.GetAlphaChannel()->FillRect(previous.x, previous.y, x2, y2, 0);
      }
      if (canvas.IsEmpty()) {
        if (!canvas.Allocate(width, height, ie24RGB)) {
          Aborting = true;
          break;
        }
        canvas.Fill(background);
        canvas.GetAlphaChannel()->Fill(0);
      } else if ((canvas.GetPixelFormat() != ie24RGB && !canvas.ConvertToPixelFormat(ie24RGB)) ||
                 ((canvas.GetWidth() < width || canvas.GetHeight() < height) &&
                  !canvas.ResizeCanvas(std::max(width, canvas.GetWidth()), std::max(height, canvas.GetHeight()),
                                       background, 255, 0, 0))) {
        Aborting = true;
        break;
      }
      DrawFrame(canvas, frame, params_->GIF_XPos, params_->GIF_YPos);
      previous = {params_->GIF_XPos, params_->GIF_YPos, frame.GetWidth(), frame.GetHeight(), params_->GIF_Disposal};
      params_->GIF_Disposal = kDisposeToBackground;
      params_->GIF_XPos = 0;
      params_->GIF_YPos = 0;
      shown = &canvas;
    }
    // What was decoded is shown, also when the frame was damaged.
    if (count >= 1 && !shown->IsEmpty()) {
      IEBitmap->Assign(shown);
      if (IEBitmap->GetPixelFormat() != format) IEBitmap->ConvertToPixelFormat(format);
    }
    if (wanted >= 1 && count > 0) DoProgress(static_cast<int32_t>(int64_t{i} * 100 / count));
    if (Aborting || i + 1 >= count || i == wanted) break;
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
