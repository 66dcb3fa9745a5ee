// Metafiles in the single-image component: a Windows or enhanced metafile drawn by the
// platform's record interpreter into a 24-bit image over the Background colour, with the
// undrawn pixels as transparency when asked; and the parameters of a metafile without drawing.
#include <algorithm>
#include <cstdint>

#include "core/iebitmap.h"
#include "io/vavodivio.h"
#include "platform/tbitmap.h"
#include "platform/tcanvas.h"
#include "platform/tmetafile.h"

namespace {

// The colour that the alpha pass fills under the picture: a pixel still holding it was not
// drawn (red 3, green 2, blue 1).
constexpr TColor kMetafileKeyColor = 0x010203;

// The metafile drawn over colour into a new 24-bit bitmap of the size; false when the
// bitmap cannot be had.
bool DrawOver(const TMetafile& metafile, int32_t width, int32_t height, TColor colour, TBitmap& bitmap) {
  if (!bitmap.SetPixelFormat(pf24bit) || !bitmap.SetSize(width, height) || bitmap.GetWidth() != width) return false;
  TCanvas canvas(&bitmap);
  canvas.BrushColor = colour;
  canvas.FillRect(0, 0, width, height);
  metafile.DrawTo(bitmap);
  return true;
}

void SetMetafileParams(TIOParamsVals& params, const TMetafile& metafile, int32_t width, int32_t height) {
  params.FileName.clear();
  params.FileType = metafile.GetEnhanced() ? ioEMF : ioWMF;
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 3;
  params.Width = width;
  params.Height = height;
  params.StoredWidth = width;
  params.StoredHeight = height;
  params.SetDpiX(IEDefaultDpiX);
  params.SetDpiY(IEDefaultDpiY);
  params.FreeColorMap();
}

}  // namespace

void TVavodIvIO::ImportMetafile(const TMetafile& metafile, int32_t width, int32_t height, bool withAlpha) {
  Aborting = false;
  const int64_t ownWidth = metafile.GetWidth();
  const int64_t ownHeight = metafile.GetHeight();
  if (metafile.Empty() || ownWidth <= 0 || ownHeight <= 0) {
    Aborting = true;
    return;
  }
  if (width == 0 || height == 0 || !PrepareBitmap()) return;
  params_->ResetMetadata();
  int64_t w = width;
  int64_t h = height;
  if (w < 0 && h < 0) {
    w = ownWidth;
    h = ownHeight;
  } else if (w < 0) {
    w = ownWidth * h / ownHeight;
  } else if (h < 0) {
    h = ownHeight * w / ownWidth;
  }
  const int64_t side = IEMaxMetafileSide;
  if (w > side || h > side) {
    if (h > w) {
      w = w * side / h;
      h = side;
    } else {
      h = h * side / w;
      w = side;
    }
  }
  const auto finalWidth = static_cast<int32_t>(std::max<int64_t>(w, 1));
  const auto finalHeight = static_cast<int32_t>(std::max<int64_t>(h, 1));
  SetMetafileParams(*params_, metafile, finalWidth, finalHeight);
  UpdateViewDPI();

  TBitmap bitmap;
  if (!DrawOver(metafile, finalWidth, finalHeight, GetBackground(), bitmap)) {
    Aborting = true;
    return;
  }
  IEBitmap->CopyFromTBitmap(bitmap);
  IEBitmap->RemoveAlphaChannel(false, clBlack);
  if (withAlpha) {
    if (!DrawOver(metafile, finalWidth, finalHeight, kMetafileKeyColor, bitmap)) {
      Aborting = true;
      return;
    }
    TIEBitmap* alpha = IEBitmap->GetAlphaChannel();
    for (int32_t y = 0; y < finalHeight; ++y) {
      const uint8_t* row = bitmap.ScanLine(y);
      uint8_t* out = alpha->GetScanline(y);
      // Rows of the 24-bit bitmap hold blue, green, red.
      for (int32_t x = 0; x < finalWidth; ++x, row += 3) out[x] = row[0] == 1 && row[1] == 2 && row[2] == 3 ? 0 : 255;
    }
    alpha->RecheckFull();
  }
  UpdateAttachedImage();
}

void TVavodIvIO::LoadFromFileMetafile(const std::string& fileName, int32_t width, int32_t height, bool withAlpha) {
  if (HandOff([this, fileName, width, height, withAlpha] { LoadFromFileMetafile(fileName, width, height, withAlpha); }))
    return;
  TMetafile metafile;
  metafile.LoadFromFile(fileName);
  ImportMetafile(metafile, width, height, withAlpha);
  params_->FileName = fileName;
  DoFinishWork();
}

void TVavodIvIO::ReadMetafileParams(TStream& stream) {
  TMetafile metafile;
  if (!metafile.LoadFromStream(stream)) {
    Aborting = true;
    return;
  }
  SetMetafileParams(*params_, metafile, metafile.GetWidth(), metafile.GetHeight());
}
