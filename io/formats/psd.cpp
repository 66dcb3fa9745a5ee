// The PSD reader. See psd.h.
#include "io/formats/psd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "core/iebitmap.h"
#include "core/iecolorrow.h"
#include "core/ieicc.h"
#include "core/ieicc_rows.h"
#include "core/iepackbits.h"
#include "core/iepagebudget.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/format_bytes.h"
#include "io/formats/format_rows.h"
#include "io/formats/jpeg.h"
#include "io/iocontenttests.h"
#include "io/ioparams.h"
#include "platform/ansicodepage.h"
#include "platform/tstream.h"

TIEPsdLayer::TIEPsdLayer() = default;
TIEPsdLayer::~TIEPsdLayer() = default;
TIEPsdLayer::TIEPsdLayer(TIEPsdLayer&&) noexcept = default;
TIEPsdLayer& TIEPsdLayer::operator=(TIEPsdLayer&&) noexcept = default;

namespace {

constexpr size_t kHeaderSize = 26;
constexpr size_t kPaletteSize = 768;
// The thumbnail resource: a 28-byte header, then JPEG data.
constexpr size_t kThumbnailHeader = 28;
constexpr uint16_t kResolution = 1005, kIptc = 1028, kThumbnail = 1036, kIcc = 1039, kTransparentIndex = 1047,
                   kXmp = 1060;
constexpr int16_t kAlphaChannel = -1, kUserMask = -2;
// Channel compressions: raw, PackBits, and the two ZIP forms (plain and with prediction), which
// this reader does not decode: a layer with such a channel is left out.
constexpr uint16_t kRaw = 0, kPackBits = 1, kZip = 2, kZipPredicted = 3;
// Flags of a layer record: bit 1 hides the layer.
constexpr uint8_t kHidden = 0x02;
// Colour modes.
enum TPsdMode : uint16_t { pmBitmap = 0, pmGrey = 1, pmIndexed = 2, pmRgb = 3, pmCmyk = 4, pmMultichannel = 7, pmDuotone = 8, pmLab = 9 };

uint32_t Be32(TIEByteReader& r) {
  uint8_t b[4] = {};
  r.Take(b, 4);
  return static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
}
uint16_t Be16(TIEByteReader& r) {
  uint8_t b[2] = {};
  r.Take(b, 2);
  return IEBe16(b);
}

// What the whole document shares while it is read.
struct TPsdReader {
  TIOParamsVals& params;
  TIEProgressInfo& progress;
  uint16_t mode = 0;
  int32_t depth = 0;
  TIERGBTriple palette[256] = {};
  int32_t transparentIndex = -1;
  bool thumbnailDelivered = false;
  bool profileRead = false;

  void Fail() const { progress.SetAborting(); }

  // The pixel format of an image of the document's depth and mode; ieNone when not decoded.
  TIEPixelFormat Format() const {
    if (depth == 1) return mode == pmBitmap ? ie1g : ieNone;
    const bool grey = mode == pmBitmap || mode == pmGrey || mode == 5 || mode == 6 || mode == pmMultichannel ||
                      mode == pmDuotone;
    if (depth == 8) {
      if (grey) return ie8g;
      if (mode == pmIndexed) return ie8p;
      if (mode == pmRgb) return ie24RGB;
      if (mode == pmCmyk) return ieCMYK;
      if (mode == pmLab) return ieCIELab;
    }
    if (depth == 16) {
      if (grey || mode == pmIndexed) return ie16g;
      if (mode == pmRgb) return ieRGB48;
      if (mode == pmCmyk) return ieCMYK;
      if (mode == pmLab) return ieCIELab;
    }
    return ieNone;
  }
  // The channel of the merged image that holds its transparency.
  int32_t MergedAlphaChannel() const {
    switch (Format()) {
      case ie8g: case ie16g: return 1;
      case ie24RGB: case ieRGB48: case ieCIELab: return 3;
      case ieCMYK: return 4;
      default: return -1;
    }
  }
};

// Places one decoded row of channel `channel` (or of the alpha channel when alpha is set) into
// row y of the bitmap; transparency goes into row pageY of the page's alpha channel (the page is
// the bitmap itself, or the page a band of rows is converted into).
void PlaceRow(TPsdReader& r, TIEBitmap& bitmap, int32_t y, TIEBitmap& page, int32_t pageY, int32_t channel,
              bool alpha, const uint8_t* row) {
  const int32_t width = bitmap.GetWidth();
  const bool wide = r.depth == 16;
  const auto sample8 = [&](int32_t x) { return wide ? row[2 * x] : row[x]; };
  if (alpha) {
    uint8_t* out = page.GetAlphaChannel()->GetScanline(pageY);
    for (int32_t x = 0; x < width; ++x) out[x] = sample8(x);
    page.GetAlphaChannel()->Full = false;
    return;
  }
  uint8_t* out = bitmap.GetScanline(y);
  switch (bitmap.GetPixelFormat()) {
    case ie1g:
      // A set bit is black in the file and white in the image.
      for (int32_t i = 0; i < (width + 7) / 8; ++i) out[i] = static_cast<uint8_t>(~row[i]);
      break;
    case ie8g:
      for (int32_t x = 0; x < width; ++x) out[x] = sample8(x);
      break;
    case ie8p:
      std::memcpy(out, row, static_cast<size_t>(width));
      if (r.transparentIndex >= 0) {
        uint8_t* a = page.GetAlphaChannel()->GetScanline(pageY);
        for (int32_t x = 0; x < width; ++x) a[x] = row[x] == r.transparentIndex ? 0 : 255;
        page.GetAlphaChannel()->Full = false;
      }
      break;
    case ie16g:
      for (int32_t x = 0; x < width; ++x) reinterpret_cast<uint16_t*>(out)[x] = IEBe16(&row[2 * x]);
      break;
    case ieRGB48:
      for (int32_t x = 0; x < width; ++x) reinterpret_cast<uint16_t*>(out)[3 * x + channel] = IEBe16(&row[2 * x]);
      break;
    case ie24RGB:
      for (int32_t x = 0; x < width; ++x) out[3 * x + 2 - channel] = sample8(x);
      break;
    case ieCMYK:
      for (int32_t x = 0; x < width; ++x) out[4 * x + channel] = sample8(x);
      break;
    case ieCIELab:
      // a and b are stored with 128 for zero; the image holds them signed.
      for (int32_t x = 0; x < width; ++x) out[3 * x + channel] = static_cast<uint8_t>(channel == 0 ? sample8(x) : sample8(x) - 128);
      break;
    default:
      break;
  }
}

// One channel of an image being decoded: its rows' data (raw rows one after another, or
// PackBits rows whose byte counts are `counts`), read top to bottom, and its place in the pixel.
struct TPlane {
  TIEByteReader data{std::span<const uint8_t>()};
  std::vector<uint16_t> counts;
  bool packed = false;
  int32_t channel = 0;  // the sample of the pixel it fills
  bool alpha = false;   // it is the image's transparency
  bool cut = false;     // the data ended before the channel's rows did
};

// Decodes the next row (row y) of the plane into row; false when its data ends early.
bool DecodeRow(const TPsdReader& r, TPlane& plane, int32_t y, int32_t width, std::vector<uint8_t>& row) {
  const size_t rowBytes = (static_cast<size_t>(width) * r.depth + 7) / 8;
  bool complete = true;
  if (plane.packed) {
    const std::span<const uint8_t> coded = plane.data.View(plane.counts[static_cast<size_t>(y)]);
    std::fill(row.begin(), row.end(), 0);
    if (IEPackBitsDecode(coded, row).produced < static_cast<int64_t>(rowBytes)) complete = false;
  } else {
    plane.data.Take(row.data(), rowBytes);
  }
  return complete && !plane.data.Short();
}

// How an image's pixels end up: in the document's own format, or converted to 24-bit RGB (through
// the document's profile when one is given and can convert the format, else by the plain
// conversion).
struct TTarget {
  bool toRgb = false;
  TIEICC* profile = nullptr;
  const TIEICC* output = nullptr;
};

// Rows held at once while a page is converted: about this many bytes in either format.
constexpr int64_t kBandBytes = int64_t{128} << 10;

// Converts the first `rows` rows of band (the document's format) into page rows from top on.
// The profile, while it can convert, is used for every band (useProfile is cleared when it
// cannot, and the plain conversion takes over).
bool ConvertBand(TIEBitmap& band, TIEBitmap& rgb, int32_t rows, TIEBitmap& page, int32_t top, const TTarget& target,
                 bool& useProfile) {
  if (useProfile && IEICCConvertRows(*target.profile, band, rows, page, top, *target.output)) return true;
  useProfile = false;
  TIEBitmap* source = &band;
  if (band.GetPixelFormat() != ie24RGB) {
    if (!rgb.CopyAndConvertFormat(band)) return false;
    source = &rgb;
  }
  const size_t rowBytes = static_cast<size_t>(page.GetWidth()) * 3;
  for (int32_t y = 0; y < rows; ++y) std::memcpy(page.GetScanline(top + y), source->GetScanline(y), rowBytes);
  return true;
}

// Decodes the planes into page, an image of width x height in the document's format `format`,
// or in 24-bit RGB when the target converts: then the rows are decoded a band at a time and each
// band converted into the page, so that the page is never held in both formats. The page is
// allocated here through the load budget, with an alpha channel when a plane or the
// transparent index gives one. False, with the abort flag, when the page cannot be had or a
// plane's data ends early (its missing rows are left zero). The merged image reports its
// progress and stops at the abort flag; a layer's or mask's image is decoded whole.
bool DecodePlanes(TPsdReader& r, std::vector<TPlane>& planes, TIEBitmap& page, int32_t width, int32_t height,
                  TIEPixelFormat format, const TTarget& target, bool merged) {
  const bool alpha = std::any_of(planes.begin(), planes.end(), [](const TPlane& p) { return p.alpha; }) ||
                     (format == ie8p && r.transparentIndex >= 0);
  const bool convert = target.toRgb && format != ie1g && (format != ie24RGB || target.profile != nullptr);
  const TIEPixelFormat pageFormat = convert ? ie24RGB : format;
  if (!IEAllocateReadImage(page, width, height, pageFormat, r.progress, alpha)) return false;
  if (pageFormat == ie8p)
    for (int32_t i = 0; i < 256; ++i) page.SetPaletteColor(i, r.palette[i]);

  TIEBitmap band, rgb;
  int32_t bandRows = height;
  if (convert) {
    const int64_t rowBytes = std::max({IEPageBytes(width, 1, format), IEPageBytes(width, 1, ie24RGB), int64_t{1}});
    bandRows = static_cast<int32_t>(std::clamp<int64_t>(kBandBytes / rowBytes, 1, height));
    if (!IEAllocateReadImage(band, width, bandRows, format, r.progress)) return false;
    if (format == ie8p)
      for (int32_t i = 0; i < 256; ++i) band.SetPaletteColor(i, r.palette[i]);
    if (format != ie24RGB) {
      rgb.RangeMin = page.RangeMin;
      rgb.RangeMax = page.RangeMax;
      if (!IEAllocateReadImage(rgb, width, bandRows, ie24RGB, r.progress)) return false;
    }
  }
  TIEBitmap& rows = convert ? band : page;
  // A 1-bit row is zero-padded to a byte a pixel, so that placing never reads past it.
  const size_t rowBytes = (static_cast<size_t>(width) * r.depth + 7) / 8;
  std::vector<uint8_t> row(std::max(rowBytes, static_cast<size_t>(width) * (r.depth == 16 ? 2 : 1)));
  bool useProfile = convert && target.profile != nullptr;
  bool complete = true;
  for (int32_t top = 0; top < height && !(merged && r.progress.IsAborting()); top += bandRows) {
    const int32_t count = std::min(bandRows, height - top);
    for (int32_t y = top; y < top + count; ++y) {
      for (TPlane& plane : planes) {
        if (!DecodeRow(r, plane, y, width, row)) plane.cut = true;
        PlaceRow(r, rows, convert ? y - top : y, page, y, plane.channel, plane.alpha, row.data());
      }
    }
    if (convert && !ConvertBand(band, rgb, count, page, top, target, useProfile)) complete = false;
    if (merged && r.progress.OnProgress)
      r.progress.OnProgress(r.progress.Sender, static_cast<int32_t>(int64_t{top + count} * 100 / height));
  }
  // Pixels converted through the profile: it is marked as applied to them.
  if (useProfile) target.profile->FreeTransform();
  for (const TPlane& plane : planes) complete = complete && !plane.cut;
  if (!complete) r.Fail();
  return complete;
}

// True when `bytes` of channel data (PackBits rows or raw rows) can fill `channels` channels of
// width x height samples at the document's depth: checked before an image is allocated for them.
bool DataCanFill(const TPsdReader& r, size_t bytes, bool packed, int64_t width, int64_t height, int64_t channels) {
  const int64_t rowBytes = (width * r.depth + 7) / 8;
  return IEDataCanFill(static_cast<int64_t>(bytes), packed ? kIEExpandPackBits : kIEExpandStored,
                       rowBytes * height * channels);
}

// The compression and, for PackBits, the row counts of `rows` rows; false when the data ends.
bool ReadRowCounts(TIEByteReader& data, size_t rows, bool& packed, std::vector<uint16_t>& counts) {
  const uint16_t compression = Be16(data);
  if (compression != kRaw && compression != kPackBits) return false;
  packed = compression == kPackBits;
  counts.clear();
  if (packed) {
    if (data.Remaining() < rows * 2) return false;
    counts.resize(rows);
    for (uint16_t& c : counts) c = Be16(data);
  }
  return !data.Short();
}

void ApplyResource(TPsdReader& r, uint16_t id, std::span<const uint8_t> d, TIEBitmap* image) {
  TIOParamsVals& params = r.params;
  switch (id) {
    case kResolution:
      if (d.size() >= 12) {
        const auto fixed = [&](size_t at) {
          return static_cast<int32_t>(std::lround((static_cast<uint32_t>(d[at]) << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3]) / 65536.0));
        };
        params.SetDpiX(fixed(0));
        params.SetDpiY(fixed(8));
      }
      break;
    case kIptc:
      params.IPTC_Info.LoadFromBuffer(d);
      break;
    case kThumbnail:
      if (d.size() > kThumbnailHeader) {
        TIEMemStream jpeg(d.data() + kThumbnailHeader, static_cast<int64_t>(d.size() - kThumbnailHeader));
        if (params.EXIF_Bitmap == nullptr) params.EXIF_Bitmap = std::make_unique<TIEBitmap>();
        TIOParamsVals scratch;
        bool failed = false;
        TIEProgressInfo quiet;
        quiet.Aborting = &failed;
        ReadJpeg(jpeg, nullptr, *params.EXIF_Bitmap, scratch, quiet, TIEJpegReadOptions{});
        if (params.LoadExifThumbnail && image != nullptr && !failed && !params.EXIF_Bitmap->IsEmpty()) {
          image->Assign(params.EXIF_Bitmap.get());
          r.thumbnailDelivered = true;
        }
      }
      break;
    case kIcc:
      params.GetInputICC().LoadFromBuffer(d);
      r.profileRead = true;
      break;
    case kTransparentIndex:
      if (d.size() >= 2) r.transparentIndex = IEBe16(d.data());
      break;
    case kXmp:
      params.XMP_Info.assign(reinterpret_cast<const char*>(d.data()), d.size());
      break;
    default:
      break;
  }
}

void ReadResources(TPsdReader& r, TIEByteReader& in, TIEBitmap* image) {
  const uint32_t length = Be32(in);
  const size_t start = in.Position();
  const size_t end = start + std::min<size_t>(length, in.Remaining());
  while (in.Position() + 12 <= end) {
    if (in.Position() % 2 == 1) in.Skip(1);
    const std::span<const uint8_t> signature = in.View(4);
    if (signature.size() < 4 || std::memcmp(signature.data(), "8BIM", 4) != 0) break;
    const uint16_t id = Be16(in);
    // The name: a length byte and the characters, padded to an even size.
    const uint8_t nameLength = in.U8();
    in.Skip(nameLength + (nameLength % 2 == 0 ? 1 : 0));
    const uint32_t size = Be32(in);
    if (size == 0 || size > end - std::min(end, in.Position())) break;
    ApplyResource(r, id, in.View(size), image);
  }
  if (length > in.Remaining() + (in.Position() - start)) r.Fail();
  in.Seek(end);
}

// One layer record and where its channels lie.
struct TLayerRecord {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  std::vector<std::pair<int16_t, uint32_t>> channels;  // id and data length
  int32_t maskTop = 0, maskLeft = 0, maskBottom = 0, maskRight = 0;
  uint8_t opacity = 255, clipping = 0, flags = 0;
  std::string name;
};

bool ReadLayerRecord(TIEByteReader& in, TLayerRecord& rec) {
  rec.top = static_cast<int32_t>(Be32(in));
  rec.left = static_cast<int32_t>(Be32(in));
  rec.bottom = static_cast<int32_t>(Be32(in));
  rec.right = static_cast<int32_t>(Be32(in));
  const uint16_t channels = Be16(in);
  if (static_cast<size_t>(channels) * 6 > in.Remaining()) return false;
  for (uint16_t c = 0; c < channels; ++c) {
    const auto id = static_cast<int16_t>(Be16(in));
    rec.channels.emplace_back(id, Be32(in));
  }
  in.Skip(8);  // blend signature and mode
  rec.opacity = in.U8();
  rec.clipping = in.U8();
  rec.flags = in.U8();
  in.Skip(1);
  const uint32_t extra = Be32(in);
  if (extra > in.Remaining()) return false;
  TIEByteReader e(in.View(extra));
  const uint32_t maskLength = Be32(e);
  if (maskLength >= 16) {
    rec.maskTop = static_cast<int32_t>(Be32(e));
    rec.maskLeft = static_cast<int32_t>(Be32(e));
    rec.maskBottom = static_cast<int32_t>(Be32(e));
    rec.maskRight = static_cast<int32_t>(Be32(e));
    e.Skip(maskLength - 16);
  } else {
    e.Skip(maskLength);
  }
  e.Skip(Be32(e));  // blending ranges
  const uint8_t nameLength = e.U8();
  const std::span<const uint8_t> name = e.View(nameLength);
  rec.name = AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
  return !in.Short() && !e.Short();
}

// A side of a layer rectangle: 0 for an inverted or absurd one.
int32_t Side(int32_t from, int32_t to) {
  const int64_t side = int64_t{to} - from;
  return side > 0 && side <= INT32_MAX ? static_cast<int32_t>(side) : 0;
}

void ReadLayers(TPsdReader& r, TIEByteReader& in, bool loadLayers, std::vector<TIEPsdLayer>* layers,
                const TTarget& target) {
  const uint32_t sectionLength = Be32(in);
  const size_t sectionEnd = in.Position() + std::min<size_t>(sectionLength, in.Remaining());
  if (sectionLength > 0) {
    TIEByteReader section(in.View(sectionEnd - in.Position()));
    const uint32_t infoLength = Be32(section);
    TIEByteReader info(section.View(infoLength));
    const auto count = static_cast<int16_t>(Be16(info));
    const int32_t layerCount = std::abs(static_cast<int32_t>(count));
    if (layers == nullptr || (layerCount > 1 && !loadLayers) || infoLength == 0) {
      in.Seek(sectionEnd);
      return;
    }
    r.progress.Done = 0;
    r.progress.PercentPerUnit = layerCount > 0 ? 100.0 / layerCount : 0;
    std::vector<TLayerRecord> records;
    for (int32_t i = 0; i < layerCount; ++i) {
      TLayerRecord rec;
      if (!ReadLayerRecord(info, rec)) {
        r.Fail();
        break;
      }
      records.push_back(std::move(rec));
    }
    const size_t first = layers->size();
    TIEPixelFormat format = r.Format();
    for (size_t i = 0; i < records.size() && !r.progress.IsAborting(); ++i) {
      const TLayerRecord& rec = records[i];
      TIEPsdLayer layer;
      layer.Bitmap = std::make_unique<TIEBitmap>();
      layer.PosX = rec.left;
      layer.PosY = rec.top;
      layer.Transparency = rec.opacity;
      layer.Name = rec.name;
      layer.Visible = (rec.flags & kHidden) == 0;
      layer.ClipToBackground = rec.clipping == 0;
      TIEPsdLayer mask;
      const int32_t width = Side(rec.left, rec.right), height = Side(rec.top, rec.bottom);
      bool zipped = false;
      // The layer's channels are found first and decoded together, row by row, once its image
      // can be allocated; a mask is an image of its own.
      std::vector<TPlane> planes;
      for (const auto& [id, length] : rec.channels) {
        TIEByteReader channel(info.View(length));
        if (info.Short()) r.Fail();
        if (zipped) continue;
        TIEByteReader peek = channel;
        const uint16_t compression = Be16(peek);
        zipped = !peek.Short() && (compression == kZip || compression == kZipPredicted);
        if (zipped) continue;
        const bool isMask = id == kUserMask;
        const bool isAlpha = id == kAlphaChannel;
        const int32_t channels = IEChannelsPerPixel[format];
        if (!isMask && !isAlpha && (id < 0 || id >= channels)) continue;  // a channel without a place
        int32_t w = width, h = height;
        if (isMask) {
          mask.Bitmap = std::make_unique<TIEBitmap>();
          mask.IsMask = true;
          mask.Visible = false;
          mask.PosX = rec.maskLeft;
          mask.PosY = rec.maskTop;
          w = Side(rec.maskLeft, rec.maskRight);
          h = Side(rec.maskTop, rec.maskBottom);
        }
        if (w == 0 || h == 0 || length < 2) continue;
        TPlane plane;
        plane.channel = isMask || isAlpha ? 0 : id;
        plane.alpha = isAlpha;
        if (!ReadRowCounts(channel, static_cast<size_t>(h), plane.packed, plane.counts) ||
            !DataCanFill(r, channel.Remaining(), plane.packed, w, h, 1)) {
          r.Fail();
          continue;
        }
        plane.data = channel;
        if (!isMask) {
          planes.push_back(std::move(plane));
          continue;
        }
        // A mask is 8-bit grey, whatever the depth of a 1-bit document's images.
        const int32_t depth = r.depth;
        if (depth == 1) r.depth = 8;
        std::vector<TPlane> one;
        one.push_back(std::move(plane));
        DecodePlanes(r, one, *mask.Bitmap, w, h, ie8g, TTarget{}, false);
        r.depth = depth;
      }
      if (!zipped && !planes.empty()) DecodePlanes(r, planes, *layer.Bitmap, width, height, format, target, false);
      r.progress.Report(static_cast<int64_t>(i + 1));
      if (zipped) continue;
      layers->push_back(std::move(layer));
      if (mask.Bitmap != nullptr && !mask.Bitmap->IsEmpty()) layers->push_back(std::move(mask));
    }
    // Layers without pixels go, with the mask that follows them.
    for (size_t i = first; i < layers->size();) {
      TIEPsdLayer& l = (*layers)[i];
      const bool empty = l.Bitmap == nullptr || l.Bitmap->IsEmpty();
      if (empty && !l.IsMask) {
        const size_t n = i + 1 < layers->size() && (*layers)[i + 1].IsMask ? 2 : 1;
        layers->erase(layers->begin() + static_cast<std::ptrdiff_t>(i), layers->begin() + static_cast<std::ptrdiff_t>(i + n));
      } else {
        ++i;
      }
    }
  }
  in.Seek(sectionEnd);
}

}  // namespace

void ReadPsd(TStream& stream, TIEBitmap* image, TIOParamsVals& params, TIEProgressInfo& progress, bool loadLayers,
             std::vector<TIEPsdLayer>* layers) {
  if (progress.IsAborting()) return;
  if (progress.OnProgress) progress.OnProgress(progress.Sender, 0);
  if (!IsPsdStream(stream)) {
    progress.SetAborting();
    return;
  }
  const std::vector<uint8_t> bytes = IEReadStreamBytes(stream, -1);
  TIEByteReader in(bytes);
  TPsdReader r{params, progress};
  in.Skip(12);
  const uint16_t channels = Be16(in);
  const uint32_t height = Be32(in), width = Be32(in);
  r.depth = Be16(in);
  r.mode = Be16(in);
  params.SetPageCount(1);
  params.Width = params.StoredWidth = static_cast<int32_t>(std::min<uint32_t>(width, INT32_MAX));
  params.Height = params.StoredHeight = static_cast<int32_t>(std::min<uint32_t>(height, INT32_MAX));
  params.BitsPerSample = r.depth;
  params.SamplesPerPixel = channels;
  params.SetDpiX(96);
  params.SetDpiY(96);

  const uint32_t colourData = Be32(in);
  if (colourData == kPaletteSize && in.Remaining() >= kPaletteSize) {
    const std::span<const uint8_t> p = in.View(kPaletteSize);
    for (size_t i = 0; i < 256; ++i) r.palette[i] = TIERGBTriple{p[512 + i], p[256 + i], p[i]};
  } else {
    in.Skip(colourData);
  }
  ReadResources(r, in, image);
  // Images become 24-bit RGB unless the native format is asked for. With colour management on,
  // the document's profile converts the layers and the merged image alike: decided once, since
  // converting the first image marks the profile as applied.
  TTarget target;
  target.toRgb = !params.IsNativePixelFormat;
  target.output = &params.GetOutputICC();
  if (target.toRgb && r.profileRead && IEColorRowICC && params.InputICC != nullptr && params.InputICC->IsValid() &&
      !params.InputICC->Applied() && params.GetOutputICC().IsValid()) {
    target.profile = params.InputICC.get();
  }
  ReadLayers(r, in, loadLayers, layers, target);
  const bool layersDelivered = loadLayers && layers != nullptr && !layers->empty();
  const TIEPixelFormat format = r.Format();
  if (image != nullptr && !layersDelivered && !r.thumbnailDelivered) {
    if (format == ieNone || in.Short()) {
      progress.SetAborting();
      return;
    }
    bool packed = false;
    std::vector<uint16_t> counts;
    const size_t rows = static_cast<size_t>(height) * channels;
    const int32_t colourChannels = IEChannelsPerPixel[format];
    const int32_t alpha = r.MergedAlphaChannel();
    const int32_t decoded = std::min<int32_t>(channels, colourChannels + (alpha >= 0 ? 1 : 0));
    if (!ReadRowCounts(in, rows, packed, counts) || !DataCanFill(r, in.Remaining(), packed, width, height, decoded)) {
      progress.SetAborting();
      return;
    }
    // The channels lie one after another: each is read from its own place, so that the image
    // can be decoded row by row.
    std::vector<TPlane> planes;
    const size_t rowBytes = (static_cast<size_t>(width) * r.depth + 7) / 8;
    for (int32_t c = 0; c < decoded; ++c) {
      TPlane plane;
      plane.packed = packed;
      plane.channel = c == alpha ? 0 : c;
      plane.alpha = c == alpha;
      size_t bytesOfChannel = rowBytes * height;
      if (packed) {
        const auto part = std::span<const uint16_t>(counts).subspan(static_cast<size_t>(c) * height, height);
        plane.counts.assign(part.begin(), part.end());
        bytesOfChannel = 0;
        for (const uint16_t n : part) bytesOfChannel += n;
      }
      plane.data = TIEByteReader(in.View(bytesOfChannel));
      plane.cut = in.Short();
      planes.push_back(std::move(plane));
    }
    DecodePlanes(r, planes, *image, static_cast<int32_t>(width), static_cast<int32_t>(height), format, target, true);
  }
}
