// The load and save steps that every built-in format shares: the file or stream, the stream
// header, the metadata reset, the progress record, the call of the format's codec, resolution
// and transparency after a load, the file name and type, the view refresh and the finish
// report. What differs between formats is in the traits table below; the coding itself is the
// codec's (io/iocodecs.h). A format without an installed codec is refused with the abort flag.
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>

#include "core/iebitmap.h"
#include "core/iecolors.h"
#include "core/iefiles.h"
#include "core/iemask.h"
#include "core/iestreams.h"
#include "core/layers/ielayer.h"
#include "core/layers/ielayers.h"
#include "io/iefilereplace.h"
#include "io/iocodecs.h"
#include "io/jpeg_save_markers.h"
#include "io/tiff/tiff_write.h"
#include "io/vavodivio.h"

namespace {

// Read-ahead of the readers that fetch many small pieces (TIFF directories and strips).
constexpr int32_t kReadAheadSize = 8192;
// A stream header: four tag characters, four zero bytes, the data length (32-bit LE).
constexpr int64_t kStreamHeaderSize = 12;
// The characters of a header tag that are compared.
constexpr size_t kTagChars = 5;
// The older PCX header: "PCX" and one zero byte, the data running to the end of the stream.
constexpr int64_t kOldPcxHeaderSize = 4;

enum class THeaderRule : uint8_t {
  None,         // no stream header
  WhenEnabled,  // read and written when StreamHeaders is on
  AlwaysLook,   // a load looks for one whatever StreamHeaders says; a save writes one when on
};

struct TFormatTraits {
  TIOFileType type;
  std::string_view tag;  // the stream-header tag
  THeaderRule header;
  bool bufferFile;       // read a file through the read-ahead buffer
  bool bufferStream;     // the same for a caller's stream
  bool wantMask;         // the reader returns transparency as a mask
  bool ensureDpi;        // a resolution below 2 becomes the default
  bool viewDpi;          // the view takes the loaded resolution
  bool save24;           // the writer takes only 24-bit RGB and 1-bit images
  bool adjustDpi = true; // pixels are made square after the load when asked (AutoAdjustDPI)
};

constexpr std::array<TFormatTraits, 21> kTraits = {{
    {ioTIFF, "TIFF", THeaderRule::WhenEnabled, true, true, true, true, true, false},
    {ioGIF, "", THeaderRule::None, false, false, true, true, false, false},
    {ioJPEG, "JFIF", THeaderRule::AlwaysLook, true, false, false, true, true, true},
    {ioPCX, "PCX2", THeaderRule::WhenEnabled, false, false, false, true, true, true},
    {ioBMP, "", THeaderRule::None, false, false, true, true, true, false},
    {ioICO, "", THeaderRule::None, false, false, true, true, true, true},
    {ioCUR, "", THeaderRule::None, false, false, true, true, true, true},
    {ioPNG, "", THeaderRule::None, false, false, false, true, true, false},
    {ioTGA, "", THeaderRule::None, false, false, true, true, true, true},
    {ioPXM, "", THeaderRule::None, false, false, false, true, false, false},
    {ioJP2, "", THeaderRule::None, false, false, false, true, true, true},
    {ioJ2K, "", THeaderRule::None, false, false, false, true, true, true},
    {ioWBMP, "", THeaderRule::None, false, false, false, true, false, true, false},
    {ioPS, "", THeaderRule::None, false, false, false, true, true, true},
    {ioPDF, "", THeaderRule::None, false, false, false, true, true, true},
    {ioDCX, "", THeaderRule::None, false, false, false, true, true, false},
    {ioRAW, "", THeaderRule::None, false, false, false, true, true, false},
    {ioRAWPIXELS, "", THeaderRule::None, false, false, false, false, false, false, false},
    {ioPSD, "", THeaderRule::None, false, false, false, true, true, false},
    {ioDICOM, "", THeaderRule::None, false, false, false, false, false, false, false},
    {ioHDP, "", THeaderRule::None, false, false, false, true, true, false},
}};

const TFormatTraits& Traits(TIOFileType type) {
  static constexpr TFormatTraits kPlain{ioUnknown, "", THeaderRule::None, false, false, false, true, true, false};
  for (const TFormatTraits& t : kTraits)
    if (t.type == type) return t;
  return kPlain;
}

// Where the image data of a stream load lies.
struct TDataSpan {
  bool refused = false;  // the header is not the format's: nothing is read
  int64_t size = -1;     // bytes of data; -1: up to the end
  int64_t end = -1;      // where the stream is left afterwards; -1: where the reader left it
};

// A view of a stream whose position 0 is a position of the underlying stream. A TIFF is
// written through it so that its offsets count from the TIFF's own start: the data then reads
// back wherever it lies in a stream, behind a stream header or after other images.
class TOriginStream final : public TStream {
 public:
  TOriginStream(TStream& stream, int64_t origin) : stream_(stream), origin_(origin) {}
  int64_t Read(void* buffer, int64_t count) override { return stream_.Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override { return stream_.Write(buffer, count); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t before = stream_.Position();
    const int64_t at = origin == soBeginning ? stream_.Seek(origin_ + offset, soBeginning) : stream_.Seek(offset, origin);
    if (at >= origin_) return at - origin_;
    stream_.Seek(before, soBeginning);
    return -1;
  }
  int64_t Size() override {
    const int64_t size = stream_.Size();
    return size < 0 ? -1 : std::max<int64_t>(0, size - origin_);
  }
  void SetSize(int64_t newSize) override { stream_.SetSize(origin_ + newSize); }

 private:
  TStream& stream_;
  int64_t origin_;
};

std::string_view TagText(const uint8_t* header) {
  const auto* text = reinterpret_cast<const char*>(header);
  return {text, strnlen(text, kTagChars)};
}

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Reads a stream header at the position when the format has one and it is wanted, and leaves
// the stream at the image data. A length taken from the header is bounded by the bytes there.
TDataSpan ReadStreamHeader(const TFormatTraits& traits, TStream& stream, bool headersOn, bool fromFile) {
  TDataSpan span;
  const int64_t start = stream.Position();
  const int64_t remaining = std::max<int64_t>(0, stream.Size() - start);
  const bool look = !fromFile && (traits.header == THeaderRule::AlwaysLook ||
                                  (traits.header == THeaderRule::WhenEnabled && headersOn));
  if (!look) return span;
  uint8_t header[kStreamHeaderSize] = {};
  const bool complete = stream.Read(header, kStreamHeaderSize) == kStreamHeaderSize;
  const std::string_view tag = TagText(header);
  const auto bounded = [&] {
    span.size = std::min<int64_t>(Le32(header + 8), remaining - kStreamHeaderSize);
    span.end = start + kStreamHeaderSize + span.size;
  };
  if (traits.type == ioJPEG) {
    if (complete && tag == traits.tag) bounded();
    else stream.Seek(start, soBeginning);
  } else if (traits.type == ioPCX) {
    if (!complete && remaining < kOldPcxHeaderSize) span.refused = true;
    else if (tag.substr(0, 3) != "PCX") span.refused = true;
    else if (complete && tag == traits.tag) bounded();
    else stream.Seek(start + kOldPcxHeaderSize, soBeginning);
  } else if (complete && tag == traits.tag) {
    bounded();
  } else {
    span.refused = true;
  }
  return span;
}

void WriteStreamHeader(TStream& stream, int64_t at, std::string_view tag, bool& error) {
  const int64_t end = stream.Position();
  const int64_t length = end - at - kStreamHeaderSize;
  if (length < 0 || length > UINT32_MAX) {
    error = true;
    return;
  }
  uint8_t header[kStreamHeaderSize] = {};
  std::memcpy(header, tag.data(), std::min<size_t>(tag.size(), 4));
  for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<uint8_t>(length >> (8 * i));
  stream.Seek(at, soBeginning);
  IEStreamWriteChecked(stream, error, header, kStreamHeaderSize);
  stream.Seek(end, soBeginning);
}

// The reader's transparency into the image's alpha channel.
void CopyMaskToAlpha(const TIEMask& mask, TIEBitmap& image) {
  TIEBitmap* alpha = image.GetAlphaChannel();
  if (alpha == nullptr) return;
  const int32_t width = std::min(mask.GetWidth(), alpha->GetWidth());
  const int32_t height = std::min(mask.GetHeight(), alpha->GetHeight());
  const bool eightBit = mask.GetBitsPerPixel() == 8;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = alpha->GetScanline(y);
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t value = mask.GetPixel(x, y);
      row[x] = eightBit ? value : (value != 0 ? 255 : 0);
    }
  }
  alpha->Full = false;
}

}  // namespace

std::unique_ptr<TStream> TVavodIvIO::OpenForReading(const std::string& fileName) {
  try {
    return std::make_unique<TIEWideFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Loading

int32_t TVavodIvIO::LoadFormatFile(TIOFileType fileType, const std::string& fileName) {
  if (HandOff([this, fileType, fileName] { LoadFormatFile(fileType, fileName); })) return -1;
  Aborting = true;
  int32_t pages = 0;
  if (PrepareBitmap() && IEFormatCodec(fileType).Read != nullptr) {
    if (std::unique_ptr<TStream> file = OpenForReading(fileName)) {
      Aborting = false;
      pages = fileType == ioGIF ? ReadGifFrames(*file, fileName) : ReadFormat(fileType, *file, fileName, true);
    }
  }
  DoFinishWork();
  return pages;
}

int32_t TVavodIvIO::LoadFormatStream(TIOFileType fileType, TStream& stream) {
  if (HandOff([this, fileType, &stream] { LoadFormatStream(fileType, stream); })) return -1;
  Aborting = true;
  int32_t pages = 0;
  if (PrepareBitmap() && IEFormatCodec(fileType).Read != nullptr) {
    Aborting = false;
    pages = fileType == ioGIF ? ReadGifFrames(stream, {}) : ReadFormat(fileType, stream, {}, false);
  }
  DoFinishWork();
  return pages;
}

int32_t TVavodIvIO::ReadFormat(TIOFileType fileType, TStream& stream, const std::string& fileName, bool fromFile) {
  const TFormatTraits& traits = Traits(fileType);
  const TIEFormatCodec codec = IEFormatCodec(fileType);
  params_->ResetMetadata();
  TDataSpan span;
  try {
    span = ReadStreamHeader(traits, stream, StreamHeaders, fromFile);
  } catch (const std::exception&) {
    span.refused = true;
  }
  if (span.refused) {
    Aborting = true;
    return 0;
  }
  TIEProgressInfo progress = MakeProgress();
  TIELayers* viewLayers = fileType == ioPSD && params_->PSD_LoadLayers ? ViewLayers() : nullptr;
  if (viewLayers != nullptr && params_->PSD_ReplaceLayers) {
    viewLayers->LayersClear();
    IEBitmap = view_->GetIEBitmap();
  }
  IEBitmap->RemoveAlphaChannel(false, clBlack);
  // A PNG without a background colour keeps the component's (file loads only).
  if (fileType == ioPNG && fromFile) params_->PNG_Background = IEColorToRGB(GetBackground());
  std::optional<TIEBufferedReadStream> ahead;
  if (fromFile ? traits.bufferFile : traits.bufferStream) ahead.emplace(stream, kReadAheadSize);
  TIEReadArgs args(ahead ? static_cast<TStream&>(*ahead) : stream, IEBitmap, *params_, progress);
  args.DataSize = span.size;
  args.WantMask = traits.wantMask && (fileType != ioBMP || params_->BMP_SaveAlpha);
  args.WantLayers = viewLayers != nullptr;
  try {
    codec.Read(args);
  } catch (const std::exception&) {
    Aborting = true;
  }
  if (span.end >= 0) stream.Seek(span.end, soBeginning);
  // Layers keep their places over the page only while the page keeps its pixels.
  const bool layersLoaded = viewLayers != nullptr && !args.Layers.empty();
  if (layersLoaded) PutLayersIntoView(*viewLayers, args.Layers);
  if (traits.ensureDpi) EnsureValidDPI();
  if (args.Mask != nullptr) CopyMaskToAlpha(*args.Mask, *IEBitmap);
  if (traits.adjustDpi && AutoAdjustDPI && !layersLoaded) AdjustDPI();
  params_->FileName = fileName;
  params_->FileType = fileType;
  if (traits.viewDpi) UpdateViewDPI();
  if (fileType == ioPNG) SetBackground(IERGBToColor(params_->PNG_Background));
  UpdateAttachedImage();
  return std::max(args.PageCount, 0);
}

// ---------------------------------------------------------------------------------------------
// Saving

void TVavodIvIO::SaveFormatFile(TIOFileType fileType, const std::string& fileName) {
  if (HandOff([this, fileType, fileName] { SaveFormatFile(fileType, fileName); })) return;
  Aborting = true;
  if (PrepareBitmap() && IEFormatCodec(fileType).Write != nullptr &&
      WriteFileInPlace(fileName, [&](TStream& file) { WriteFormat(fileType, file, false); })) {
    params_->FileName = fileName;
    params_->FileType = fileType;
  }
  DoFinishWork();
}

void TVavodIvIO::WriteFormat(TIOFileType fileType, TStream& stream, bool withHeader) {
  const TFormatTraits& traits = Traits(fileType);
  const TIEFormatCodec codec = IEFormatCodec(fileType);
  std::unique_ptr<TIEBitmap> converted;
  TIEBitmap* image = ImageForWriter(traits.save24, converted);
  if (image == nullptr) {
    Aborting = true;
    return;
  }
  const bool header = withHeader && traits.header != THeaderRule::None;
  const int64_t headerAt = stream.Position();
  try {
    if (header) {
      const uint8_t placeholder[kStreamHeaderSize] = {};
      IEStreamWriteChecked(stream, Aborting, placeholder, kStreamHeaderSize);
    }
    if (fileType == ioJPEG) {
      UpdateJpegResolutionMarker();
      IEPrepareJpegSaveMarkers(*params_);
    }
    TIEProgressInfo progress = MakeProgress();
    TOriginStream data(stream, stream.Position());
    const TIELayers* layers = codec.WriteLayers != nullptr ? ViewLayers() : nullptr;
    if (!Aborting) {
      if (layers != nullptr)
        codec.WriteLayers(data, *layers, *params_, progress);
      else
        codec.Write(data, *image, *params_, progress);
    }
    // An aborted PCX keeps its placeholder; TIFF and JPEG are framed whatever happened.
    if (header && (fileType != ioPCX || !Aborting)) WriteStreamHeader(stream, headerAt, traits.tag, Aborting);
  } catch (const std::exception&) {
    Aborting = true;
  }
}

TIEBitmap* TVavodIvIO::ImageForWriter(bool only24, std::unique_ptr<TIEBitmap>& holder) {
  const TIEPixelFormat format = IEBitmap->GetPixelFormat();
  if (!only24 || format == ie24RGB || format == ie1g) return IEBitmap;
  holder = std::make_unique<TIEBitmap>();
  holder->Assign(IEBitmap);
  return holder->ConvertToPixelFormat(ie24RGB) ? holder.get() : nullptr;
}

bool TVavodIvIO::WriteFileInPlace(const std::string& fileName, const std::function<void(TStream&)>& write) {
  try {
    return IEWriteFileReplacing(fileName, [&](TStream& file) {
      Aborting = false;
      write(file);
      return !Aborting;
    });
  } catch (const std::exception&) {
    Aborting = true;
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// TIFF and JPEG

int32_t TVavodIvIO::LoadFromFileTIFF(const std::string& fileName) { return LoadFormatFile(ioTIFF, fileName); }
int32_t TVavodIvIO::LoadFromStreamTIFF(TStream& stream) { return LoadFormatStream(ioTIFF, stream); }
void TVavodIvIO::SaveToFileTIFF(const std::string& fileName) { SaveFormatFile(ioTIFF, fileName); }
void TVavodIvIO::SaveToStreamTIFF(TStream& stream) { SaveToStreamAsFormat(stream, ioTIFF); }
void TVavodIvIO::LoadFromFileJpeg(const std::string& fileName) { LoadFormatFile(ioJPEG, fileName); }
void TVavodIvIO::LoadFromStreamJpeg(TStream& stream) { LoadFormatStream(ioJPEG, stream); }
void TVavodIvIO::SaveToFileJpeg(const std::string& fileName) { SaveFormatFile(ioJPEG, fileName); }
void TVavodIvIO::SaveToStreamJpeg(TStream& stream) { SaveToStreamAsFormat(stream, ioJPEG); }

void TVavodIvIO::UpdateJpegResolutionMarker() {
  IEUpdateJpegResolutionMarker(params_->JPEG_MarkerList, params_->DpiX, params_->DpiY);
}

int32_t TVavodIvIO::InsertPageIntoTIFFFile(const std::string& fileName) {
  if (HandOff([this, fileName] { InsertPageIntoTIFFFile(fileName); })) return -1;
  Aborting = true;
  int32_t pages = 0;
  if (PrepareBitmap()) {
    Aborting = false;
    TIEProgressInfo progress = MakeProgress();
    pages = WriteTiffPageFile(fileName, true, IEBitmap, *params_, progress);
  }
  DoFinishWork();
  return pages;
}
