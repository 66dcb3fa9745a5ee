// EXIF blocks through the TIFF writer and reader (see exif_block.h).
#include "io/tiff/exif_block.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_ifd.h"
#include "io/tiff/tiff_read.h"
#include "io/tiff/tiff_write.h"
#include "platform/tstream.h"
#include "processing/ieorientation.h"

namespace {

// How far IEFindTIFFHeader looks.
constexpr int64_t kHeaderSearchBytes = 131072;
// TIFF versions: classic TIFF, and two camera-raw variants with TIFF structure.
constexpr uint16_t kTIFFVersions[] = {kTIFFVersion, 20306, 21330};

// Puts a stream back where it was when the scope ends.
class PositionGuard {
 public:
  explicit PositionGuard(TStream& stream) : stream_(stream), position_(stream.Position()) {}
  ~PositionGuard() {
    if (position_ >= 0) stream_.Seek(position_, soBeginning);
  }
  PositionGuard(const PositionGuard&) = delete;
  PositionGuard& operator=(const PositionGuard&) = delete;
  int64_t Start() const { return position_; }

 private:
  TStream& stream_;
  int64_t position_;
};

// A progress record with an abort flag of its own: damage inside the EXIF data concerns only
// these routines.
struct LocalProgress {
  bool aborted = false;
  TIEProgressInfo info;
  LocalProgress() { info.Aborting = &aborted; }
};

// The record's thumbnail, created when missing, emptied.
TIEBitmap& EmptyThumbnail(TIOParamsVals& params) {
  if (params.EXIF_Bitmap == nullptr) params.EXIF_Bitmap = std::make_unique<TIEBitmap>();
  params.EXIF_Bitmap->FreeImage(true);
  return *params.EXIF_Bitmap;
}

// Reads the tags of IFD0 of the TIFF data at the stream's position into a scratch record and
// copies its EXIF fields into params. The number of pages, 0 when there is no TIFF data.
int32_t ReadEXIFTags(TStream& stream, TIOParamsVals& scratch, TIOParamsVals& params) {
  const int64_t start = stream.Position();
  LocalProgress progress;
  int32_t pages = 0;
  TIEBitmap unused;
  ReadTiffPage(&unused, stream, pages, &scratch, progress.info, nullptr, {.ParamsOnly = true});
  stream.Seek(start, soBeginning);
  if (pages == 0) return 0;
  IECopyEXIFParams(scratch, params);
  params.EXIF_HasEXIFData = true;
  return pages;
}

// Decodes page index of the TIFF data at the stream's position as a thumbnail into image;
// image is left empty when the page cannot be decoded.
void ReadThumbnail(TStream& stream, TIOParamsVals& scratch, int32_t index, TIEBitmap& image) {
  const int64_t start = stream.Position();
  LocalProgress progress;
  int32_t pages = 0;
  scratch.SetPageIndex(index);
  ReadTiffPage(&image, stream, pages, &scratch, progress.info, nullptr, {.ExifThumbnail = true});
  stream.Seek(start, soBeginning);
  if (progress.aborted) image.FreeImage(true);
}

// The TIFF structure of the record, with the thumbnail as page 1 when asked for and present.
std::vector<uint8_t> BuildTIFF(TIOParamsVals& params, bool withThumbnail) {
  TMemoryStream stream;
  LocalProgress progress;
  if (WriteTiffPage(stream, false, nullptr, params, progress.info) == 0) return {};
  TIEBitmap* thumbnail = params.EXIF_Bitmap.get();
  if (withThumbnail && thumbnail != nullptr && !thumbnail->IsEmpty()) {
    // A record of its own, so that the thumbnail's IFD holds only what a thumbnail needs.
    TIOParamsVals page;
    page.SetPageIndex(1);
    page.TIFF_Compression = ioTIFF_OLDJPEG;
    page.TIFF_JPEGQuality = params.TIFF_JPEGQuality;
    page.TIFF_JPEGColorSpace = ioJPEG_YCBCR;
    page.SetDpiX(params.DpiX);
    page.SetDpiY(params.DpiY);
    page.BitsPerSample = 8;
    page.SamplesPerPixel = 3;
    page.TIFF_PhotometInterpret = ioTIFF_RGB;
    stream.SetPosition(0);
    if (WriteTiffPage(stream, true, thumbnail, page, progress.info) == 0) return {};
  }
  const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
  return {bytes, bytes + stream.Size()};
}

}  // namespace

std::vector<uint8_t> IEBuildEXIFBlock(TIOParamsVals& params, bool withHeader) {
  std::vector<uint8_t> tiff = BuildTIFF(params, true);
  if (withHeader && int64_t(tiff.size() + sizeof(kIEEXIFHeader)) > kIEMaxEXIFMarkerBytes) {
    tiff = BuildTIFF(params, false);
    if (int64_t(tiff.size() + sizeof(kIEEXIFHeader)) > kIEMaxEXIFMarkerBytes) return {};
  }
  if (tiff.empty() || !withHeader) return tiff;
  std::vector<uint8_t> block(std::begin(kIEEXIFHeader), std::end(kIEEXIFHeader));
  block.insert(block.end(), tiff.begin(), tiff.end());
  return block;
}

bool IEIsEXIFBlock(std::span<const uint8_t> data) {
  return data.size() >= sizeof(kIEEXIFHeader) && std::equal(kIEEXIFHeader, kIEEXIFHeader + 5, data.begin());
}

bool IELoadEXIFFromBlock(std::span<const uint8_t> data, TIOParamsVals& params) {
  if (!IEIsEXIFBlock(data)) return false;
  const std::span<const uint8_t> tiff = data.subspan(sizeof(kIEEXIFHeader));
  TIEMemStream stream(tiff.data(), int64_t(tiff.size()));
  TIOParamsVals scratch;
  if (CountTiffPages(stream) == 0) return false;
  const int32_t pages = ReadEXIFTags(stream, scratch, params);
  TIEBitmap& thumbnail = EmptyThumbnail(params);
  if (pages > 1) {
    ReadThumbnail(stream, scratch, 1, thumbnail);
    if (!thumbnail.IsEmpty()) IEApplyExifOrientation(&thumbnail, params.TIFF_Orientation);
  }
  return pages > 0;
}

int64_t IEFindTIFFHeader(TStream& stream) {
  PositionGuard guard(stream);
  const int64_t size = stream.Size();
  if (guard.Start() < 0 || size < 0) return -1;
  std::vector<uint8_t> buffer(size_t(std::clamp<int64_t>(size - guard.Start(), 0, kHeaderSearchBytes)));
  const int64_t got = stream.Read(buffer.data(), int64_t(buffer.size()));
  for (int64_t i = 0; i + kTIFFHeaderBytes <= got; ++i) {
    const std::optional<TIFFHeader> header = TIFFParseHeader(buffer.data() + i);
    if (header && std::find(std::begin(kTIFFVersions), std::end(kTIFFVersions), header->Version) != std::end(kTIFFVersions) &&
        int64_t(header->FirstIFD) < size)
      return i;
  }
  return -1;
}

bool IELoadEXIFFromTIFFStream(TStream& stream, TIOParamsVals& params) {
  PositionGuard guard(stream);
  TIOParamsVals scratch;
  TIEBitmap& target = EmptyThumbnail(params);
  if (ReadEXIFTags(stream, scratch, params) == 0) return false;
  TIEBitmap first, second;
  ReadThumbnail(stream, scratch, 0, first);
  ReadThumbnail(stream, scratch, 1, second);
  // The smaller of the first two pages, unless it is all zero (a page that did not decode).
  auto usable = [](TIEBitmap& image, TIEBitmap& other) {
    return image.GetWidth() > 0 && (other.GetWidth() == 0 || image.GetWidth() < other.GetWidth()) && !image.IsAllZero();
  };
  if (usable(first, second)) {
    target.Assign(&first);
  } else if (usable(second, first)) {
    target.Assign(&second);
  }
  return true;
}

bool IELoadEXIFParamsFromTIFFStream(TStream& stream, TIOParamsVals& params) {
  PositionGuard guard(stream);
  TIOParamsVals scratch;
  EmptyThumbnail(params);
  return ReadEXIFTags(stream, scratch, params) > 0;
}

void IECopyEXIFParams(const TIOParamsVals& source, TIOParamsVals& target) {
  const bool hasData = target.EXIF_HasEXIFData;
#define IOPARAMS_COPY_EXIF_FIELD(type, name, value) target.name = source.name;
  IOPARAMS_EXIF_FIELDS(IOPARAMS_COPY_EXIF_FIELD)
#undef IOPARAMS_COPY_EXIF_FIELD
  target.EXIF_HasEXIFData = hasData;
  target.EXIF_ImageDescription = source.TIFF_ImageDescription;
  target.SetEXIFOrientation(source.EXIF_Orientation);
  target.SetEXIFXResolution(source.EXIF_XResolution);
  target.SetEXIFYResolution(source.EXIF_YResolution);
  target.EXIF_MakerNote.Assign(source.EXIF_MakerNote);
}
