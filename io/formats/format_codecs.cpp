// The codec-table entries of this library's formats: each adapts a format's reader, writer and
// content test to the component's calls, with the options its loads, saves and
// parameters-only reads use.
#include "io/formats/format_codecs.h"

#include <algorithm>
#include <span>

#include "core/iebitmap.h"
#include "core/iemask.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "core/layers/ielayer.h"
#include "core/layers/ielayers.h"
#include "io/formats/bmp.h"
#include "io/formats/camera_raw.h"
#include "io/formats/dcx.h"
#include "io/formats/dicom.h"
#include "io/formats/document_codecs.h"
#include "io/formats/format_rows.h"
#include "io/formats/gif.h"
#include "io/formats/hd_photo.h"
#include "io/formats/ico.h"
#include "io/formats/jpeg.h"
#include "io/formats/jpeg2000.h"
#include "io/formats/pcx.h"
#include "io/formats/png.h"
#include "io/formats/pnm.h"
#include "io/formats/psd.h"
#include "io/formats/rawpixels.h"
#include "io/formats/tga.h"
#include "io/formats/wbmp.h"
#include "io/iocodecs.h"
#include "io/ioparams.h"
#include "io/tiff/exif_block.h"
#include "io/tiff/tiff_write.h"
#include "platform/tstream.h"

namespace {

// Read-ahead over a DCX: its table and pages are read in pieces.
constexpr int32_t kDcxReadAheadSize = 65536;

void ReadJpegCodec(TIEReadArgs& args) {
  TIEJpegReadOptions options;
  options.NativePixelFormat = args.Params.IsNativePixelFormat;
  options.ParamsOnly = args.ParamsOnly;
  // A parameters-only read leaves the image alone; it may be absent then.
  TIEBitmap unused;
  ReadJpeg(args.Stream, nullptr, args.Image != nullptr ? *args.Image : unused, args.Params, args.Progress, options);
}

bool IsJpegStart(TStream& stream) { return FindJpegStart(stream, true) >= 0; }

void ReadBmpCodec(TIEReadArgs& args) {
  TIEBmpReadOptions options;
  options.Size = args.DataSize;
  options.ParamsOnly = args.ParamsOnly;
  TIEBitmap unused;
  ReadBmp(args.Stream, args.Image != nullptr ? *args.Image : unused, args.Params, args.Progress, options,
          args.WantMask ? &args.Mask : nullptr);
}

void ReadPcxCodec(TIEReadArgs& args) {
  TIEBitmap unused;
  ReadPcx(args.Stream, args.Image != nullptr ? *args.Image : unused, args.Params, args.DataSize, args.Progress,
          args.ParamsOnly);
}

void ReadDcxCodec(TIEReadArgs& args) {
  TIEBitmap unused;
  // The page table's offsets count from the start of the DCX data, which the reader sees as
  // position 0: a DCX read from a stream need not begin the stream.
  TIEBufferedReadStream data(args.Stream, kDcxReadAheadSize, true);
  ReadDcxPage(data, args.Image != nullptr ? *args.Image : unused, args.Params, args.Progress, args.ParamsOnly);
  args.PageCount = args.Params.ImageCount;
}

// A DCX save always makes a new one-page file, whatever the stream held.
void WriteDcxCodec(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  stream.SetSize(0);
  InsertDcxPage(stream, image, params, progress);
}

void ReadPnmCodec(TIEReadArgs& args) {
  TIEBitmap unused;
  ReadPnm(args.Stream, args.Image != nullptr ? *args.Image : unused, args.Params, args.Progress, args.ParamsOnly);
}

void ReadWbmpCodec(TIEReadArgs& args) {
  TIEBitmap unused;
  ReadWbmp(args.Stream, args.Image != nullptr ? *args.Image : unused, args.Params, args.Progress, args.ParamsOnly);
}

void WriteWbmpCodec(TStream& stream, TIEBitmap& image, TIOParamsVals&, TIEProgressInfo& progress) {
  WriteWbmp(stream, image, progress);
}

void ReadGifCodec(TIEReadArgs& args) {
  TIEBitmap unused;
  args.PageCount = ReadGif(args.Stream, args.Image != nullptr ? *args.Image : unused, args.Params, args.Progress,
                           args.ParamsOnly, args.WantMask ? &args.Mask : nullptr, args.Kept);
}

void ReadPngCodec(TIEReadArgs& args) {
  TIEBitmap unused;
  ReadPng(args.Stream, args.Image != nullptr ? *args.Image : unused, args.Params, args.Progress, args.ParamsOnly);
}

// The image's alpha channel goes along as the PNG's alpha.
void WritePngCodec(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  WritePng(stream, image, params, image.HasAlphaChannel() ? image.GetAlphaChannel() : nullptr, progress);
}

void WriteBmpCodec(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  WriteBmp(stream, image, params, params.BMP_SaveAlpha, progress);
}

void ReadTgaCodec(TIEReadArgs& args) {
  TIEBitmap unused;
  ReadTga(args.Stream, args.Image != nullptr ? *args.Image : unused, args.Params, args.Progress, args.ParamsOnly,
          args.WantMask ? &args.Mask : nullptr);
}

// The image's alpha channel makes a 32-bit file.
void WriteTgaCodec(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  WriteTga(stream, image, params, progress, image.HasAlphaChannel() ? image.GetAlphaChannel() : nullptr);
}

void ReadIcoCodec(TIEReadArgs& args) {
  const int64_t start = args.Stream.Position();
  args.PageCount = CountIcoImages(args.Stream);
  args.Stream.Seek(start, soBeginning);
  TIEBitmap unused;
  ReadIco(args.Stream, args.Image != nullptr ? *args.Image : unused, args.Params, args.Progress, args.ParamsOnly,
          args.WantMask ? &args.Mask : nullptr);
}

void ReadCurCodec(TIEReadArgs& args) {
  TIEBitmap unused;
  ReadCur(args.Stream, args.Image != nullptr ? *args.Image : unused, args.Params, args.Progress, args.ParamsOnly,
          args.WantMask ? &args.Mask : nullptr);
}

// One icon image per leading entry of ICO_Sizes whose width is above 0.
void WriteIcoCodec(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  const auto count = std::find_if(params.ICO_Sizes.begin(), params.ICO_Sizes.end(),
                                  [](const TIOICOSize& s) { return s.Width <= 0; }) -
                     params.ICO_Sizes.begin();
  const auto n = static_cast<size_t>(count);
  const TIOICOSizes sizes = params.ICO_Sizes;
  const TIOICOBitCounts bitCounts = params.ICO_BitCount;
  WriteIco(stream, image, params, progress, std::span(sizes).first(n), std::span(bitCounts).first(n));
}

// The image's size and pixel format are the caller's: only the pixels are read.
void ReadRawPixelsCodec(TIEReadArgs& args) {
  if (!args.ParamsOnly && args.Image != nullptr) ReadRawPixels(args.Stream, *args.Image, args.Params, args.Progress);
}

void ReadDicomCodec(TIEReadArgs& args) {
  ReadDicom(args.Stream, args.Params, args.ParamsOnly ? nullptr : args.Image, args.ParamsOnly, args.Progress);
  args.PageCount = args.Params.ImageCount;
}

// A document layer as a layer of a view, taking its image.
std::unique_ptr<TIELayer> AsViewLayer(TIEPsdLayer& psd) {
  auto layer = std::make_unique<TIELayer>(nullptr, std::move(psd.Bitmap));
  layer->PosX = psd.PosX;
  layer->PosY = psd.PosY;
  layer->Width = psd.Width;
  layer->Height = psd.Height;
  layer->Transparency = psd.Transparency;
  layer->Name = psd.Name;
  layer->Visible = psd.Visible;
  layer->ClipToBackground = psd.ClipToBackground;
  layer->IsMask = psd.IsMask;
  layer->ResampleFilter = psd.ResampleFilter;
  layer->UseResampleFilter = psd.UseResampleFilter;
  return layer;
}

// The merged image, or with WantLayers the document's layers when it has any. Without
// WantLayers a document of one layer gives that layer's transparency to the image (the merged
// image of such a document carries none), placed where the layer lies.
void ReadPsdCodec(TIEReadArgs& args) {
  std::vector<TIEPsdLayer> layers;
  TIEBitmap* image = args.ParamsOnly ? nullptr : args.Image;
  const bool wantLayers = args.WantLayers && image != nullptr;
  ReadPsd(args.Stream, image, args.Params, args.Progress, wantLayers, image != nullptr ? &layers : nullptr);
  if (wantLayers) {
    if (layers.empty()) return;
    // Layers that do not start at the top left lie over a transparent, locked background of
    // the document's size.
    if (layers.front().PosX != 0 || layers.front().PosY != 0) {
      auto background = std::make_unique<TIELayer>(nullptr, std::make_unique<TIEBitmap>());
      TIEBitmap& image = *background->GetBitmap();
      if (!IEAllocateReadImage(image, args.Params.Width, args.Params.Height, ie24RGB, args.Progress)) return;
      image.GetAlphaChannel()->Fill(0);
      image.GetAlphaChannel()->Full = false;
      background->Locked = true;
      args.Layers.push_back(std::move(background));
    }
    for (TIEPsdLayer& layer : layers) args.Layers.push_back(AsViewLayer(layer));
    return;
  }
  if (image == nullptr || image->IsEmpty() || layers.size() != 1 || args.Params.LoadExifThumbnail) return;
  TIEBitmap& layer = *layers.front().Bitmap;
  if (!layer.HasAlphaChannel()) return;
  TIEBitmap& alpha = *image->GetAlphaChannel();
  alpha.Fill(0);
  layer.GetAlphaChannel()->CopyRectTo(alpha, 0, 0, layers.front().PosX, layers.front().PosY, layer.GetWidth(),
                                       layer.GetHeight());
  alpha.Full = false;
}

void WritePsdCodec(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  WritePsd(stream, params, progress, &image, {});
}

// A view's layer as a document layer, with a copy of its image.
TIEPsdLayer AsDocumentLayer(const TIELayer& layer) {
  TIEPsdLayer psd;
  psd.Bitmap = std::make_unique<TIEBitmap>();
  psd.Bitmap->Assign(layer.GetBitmap());
  psd.PosX = layer.PosX;
  psd.PosY = layer.PosY;
  psd.Width = layer.Width;
  psd.Height = layer.Height;
  psd.Transparency = layer.Transparency;
  psd.Name = layer.Name;
  psd.Visible = layer.Visible;
  psd.ClipToBackground = layer.ClipToBackground;
  psd.IsMask = layer.IsMask;
  psd.ResampleFilter = layer.ResampleFilter;
  psd.UseResampleFilter = layer.UseResampleFilter;
  return psd;
}

// The merged image is the layers flattened, in layer 0's pixel format; every layer follows.
void WritePsdLayersCodec(TStream& stream, const TIELayers& layers, TIOParamsVals& params, TIEProgressInfo& progress) {
  TIEBitmap merged;
  const TIEPixelFormat format = layers.GetLayer(0)->GetBitmap()->GetPixelFormat();
  if (!layers.LayersFlattenTo(merged) || (format != ie24RGB && !merged.ConvertToPixelFormat(format))) {
    progress.SetAborting();
    return;
  }
  std::vector<TIEPsdLayer> document;
  for (int32_t i = 0; i < layers.LayersCount(); ++i) document.push_back(AsDocumentLayer(*layers.GetLayer(i)));
  WritePsd(stream, params, progress, &merged, document);
}

// JP2 files and bare code streams share the reader, which tells them apart by their signature.
void ReadJpeg2000Codec(TIEReadArgs& args) {
  TIEBitmap unused;
  ReadJpeg2000(args.Stream, args.Image != nullptr ? *args.Image : unused, args.Params, args.ParamsOnly, args.Progress);
}

void WriteJp2Codec(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  WriteJpeg2000(stream, image, params, TIEJpeg2000Format::JP2, progress);
}

void WriteJ2kCodec(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  WriteJpeg2000(stream, image, params, TIEJpeg2000Format::J2K, progress);
}

void ReadCameraRawCodec(TIEReadArgs& args) {
  TIEBitmap unused;
  ReadCameraRaw(args.Stream, args.Image != nullptr ? *args.Image : unused, args.Params, args.ParamsOnly, args.Progress);
}

void ReadHdPhotoCodec(TIEReadArgs& args) {
  TIEBitmap unused;
  ReadHdPhoto(args.Stream, args.Image != nullptr ? *args.Image : unused, args.Params, args.ParamsOnly, args.Progress);
  args.PageCount = args.Params.ImageCount;
}

}  // namespace

void IEInstallFormatCodecs() {
  IESetFormatCodec(ioJPEG, {ReadJpegCodec, WriteJpeg, IsJpegStart});
  IESetFormatCodec(ioBMP, {ReadBmpCodec, WriteBmpCodec, nullptr});
  IESetFormatCodec(ioGIF, {ReadGifCodec, WriteGif, nullptr, BeginGifDocument, CountGifFrames});
  IESetFormatCodec(ioPCX, {ReadPcxCodec, WritePcx, nullptr});
  IESetFormatCodec(ioPNG, {ReadPngCodec, WritePngCodec, nullptr});
  IESetFormatCodec(ioPXM, {ReadPnmCodec, WritePnm, nullptr});
  IESetFormatCodec(ioICO, {ReadIcoCodec, WriteIcoCodec, nullptr, BeginIcoDocument, CountIcoImages});
  IESetFormatCodec(ioCUR, {ReadCurCodec, nullptr, nullptr});
  IESetFormatCodec(ioRAWPIXELS, {ReadRawPixelsCodec, nullptr, nullptr});
  IESetFormatCodec(ioDICOM, {ReadDicomCodec, nullptr, nullptr, nullptr, CountDicomFrames});
  IESetFormatCodec(ioPSD, {ReadPsdCodec, WritePsdCodec, nullptr, nullptr, nullptr, WritePsdLayersCodec});
  IESetFormatCodec(ioTGA, {ReadTgaCodec, WriteTgaCodec, nullptr});
  IESetFormatCodec(ioWBMP, {ReadWbmpCodec, WriteWbmpCodec, nullptr});
  IESetFormatCodec(ioJP2, {ReadJpeg2000Codec, WriteJp2Codec, nullptr});
  IESetFormatCodec(ioJ2K, {ReadJpeg2000Codec, WriteJ2kCodec, nullptr});
  IESetFormatCodec(ioRAW, {ReadCameraRawCodec, nullptr, IsCameraRawStream});
  IESetFormatCodec(ioHDP, {ReadHdPhotoCodec, WriteHdPhoto, nullptr, nullptr, CountHdPhotoFrames});
  IESetFormatCodec(ioDCX, {ReadDcxCodec, WriteDcxCodec, nullptr, BeginDcxDocument, CountDcxPages});
  // The JPEG reader fills the EXIF fields of its APP1 block through the TIFF-based EXIF reader.
  IEJpegExifLoader = IELoadEXIFFromBlock;
  // JPEG-compressed TIFF pages are encoded by this library's JPEG writer.
  IEGlobalTIFFJpegWrite = WriteJpeg;
  IEInstallDocumentCodecs();
}
