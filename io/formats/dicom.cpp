// The DICOM reader. See dicom.h.
#include "io/formats/dicom.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iepackbits.h"
#include "core/iepagebudget.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/format_bytes.h"
#include "io/formats/format_rows.h"
#include "io/formats/jpeg.h"
#include "io/formats/jpeg2000.h"
#include "io/formats/row_progress.h"
#include "io/ioparams.h"
#include "platform/tstream.h"

namespace {

struct TDictionaryEntry {
  uint16_t group;
  uint16_t element;
  char vr[2];
};

// The data dictionary, sorted by tag (generated from resources/dicom/dictionary.tsv).
constexpr TDictionaryEntry kDictionary[] = {
#include "dicom_dictionary.inc"
};

constexpr int64_t kPreamble = 128;
constexpr int32_t kReadAhead = 8192;
constexpr uint32_t kUndefinedLength = 0xFFFFFFFF;
constexpr uint16_t kItemGroup = 0xFFFE;
constexpr uint16_t kItem = 0xE000, kItemEnd = 0xE00D, kSequenceEnd = 0xE0DD;
constexpr uint16_t kPixelGroup = 0x7FE0, kPixelData = 0x0010;
constexpr uint16_t kImageGroup = 0x0028;
constexpr uint16_t kNumberOfFrames = 0x0008;
// An RLE fragment starts with the segment count and 15 segment offsets (32-bit each).
constexpr size_t kRleHeader = 64;
constexpr uint32_t kRleMaxSegments = 15;

constexpr std::string_view kImplicitLittle = "1.2.840.10008.1.2";
constexpr std::string_view kExplicitLittle = "1.2.840.10008.1.2.1";
constexpr std::string_view kExplicitBig = "1.2.840.10008.1.2.2";
constexpr std::string_view kJpegBaseline = "1.2.840.10008.1.2.4.50";
constexpr std::string_view kJpegLossless = "1.2.840.10008.1.2.4.57";
constexpr std::string_view kJpegLosslessFirstOrder = "1.2.840.10008.1.2.4.70";
constexpr std::string_view kJpeg2000Lossless = "1.2.840.10008.1.2.4.90";
constexpr std::string_view kJpeg2000 = "1.2.840.10008.1.2.4.91";
constexpr std::string_view kRle = "1.2.840.10008.1.2.5";

// Value representations whose explicit form has two reserved bytes and a 32-bit length.
bool HasLongLength(const char* vr) {
  static constexpr const char* kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
  for (const char* v : kLong)
    if (vr[0] == v[0] && vr[1] == v[1]) return true;
  return false;
}

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n\0", 0, 5);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n\0", std::string_view::npos, 5);
  return std::string(text.substr(first, last - first + 1));
}

// The first value of a decimal text (up to a backslash), or nothing.
std::optional<double> FirstReal(std::string_view text) {
  const std::string value = Trimmed(text.substr(0, text.find('\\')));
  if (value.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(value.c_str(), &end);
  if (end != value.c_str() + value.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The frame count a Number of Frames value declares: 1 for none, or one that is no count.
int64_t DeclaredFrames(std::string_view text) {
  const std::optional<double> frames = FirstReal(text);
  return frames && *frames >= 1 && *frames <= INT32_MAX ? static_cast<int64_t>(*frames) : 1;
}

// The reading context of one call.
struct TDicomContext {
  TDicomContext(TStream& stream, TIOParamsVals& p, TIEProgressInfo& pr)
      : params(p), progress(pr), in(stream, kReadAhead, true) {}

  TIOParamsVals& params;
  TIEProgressInfo& progress;
  TIEBufferedReadStream in;
  bool littleEndian = true;
  std::string syntax;
  int32_t samples = 1;
  std::string photometric;
  int32_t planar = 0;
  int64_t frames = 1;
  bool signedPixels = false;
  int32_t columns = 0;
  int32_t rows = 0;
  int32_t bitsAllocated = 0;
  int32_t bitsStored = 0;
  double centre = -1;
  double width = -1;
  double intercept = 0;
  double slope = 1;

  int32_t BytesPerSample() const { return std::max((bitsAllocated + 7) / 8, (bitsStored + 7) / 8); }
  // The photometric interpretation, trimmed and in capitals.
  std::string Photometric() const {
    std::string p = Trimmed(photometric);
    for (char& c : p) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return p;
  }
  bool Monochrome1() const { return Photometric() == "MONOCHROME1"; }

  bool Read(void* out, int64_t count) { return in.Read(out, count) == count; }
  uint16_t U16(const uint8_t* p, bool swap) const { return swap ? IEBe16(p) : IELe16(p); }
  uint32_t U32(const uint8_t* p, bool swap) const {
    return swap ? static_cast<uint32_t>(IEBe16(p)) << 16 | IEBe16(p + 2) : IELe32(p);
  }
};

// An integer value of 1, 2 or 4 bytes.
int64_t IntegerValue(const std::vector<uint8_t>& v, bool swap) {
  switch (v.size()) {
    case 1: return v[0];
    case 2: return swap ? IEBe16(v.data()) : IELe16(v.data());
    case 4: return swap ? static_cast<int64_t>(IEBe16(v.data())) << 16 | IEBe16(v.data() + 2) : IELe32(v.data());
    default: return 0;
  }
}

// Takes what the image description elements of group 0028 and the transfer syntax tell.
void Interpret(TDicomContext& ctx, uint16_t group, uint16_t element, const std::vector<uint8_t>& value) {
  const std::string_view text(reinterpret_cast<const char*>(value.data()), value.size());
  const bool swap = !ctx.littleEndian;
  if (group == 0x0002 && element == 0x0010) {
    ctx.syntax = Trimmed(text);
    ctx.littleEndian = ctx.syntax != kExplicitBig;
    return;
  }
  if (group != kImageGroup) return;
  const auto number = static_cast<int32_t>(std::clamp<int64_t>(IntegerValue(value, swap), 0, INT32_MAX));
  switch (element) {
    case 0x0002: ctx.samples = number; break;
    case 0x0004: ctx.photometric = std::string(text); break;
    case 0x0006: ctx.planar = number; break;
    case kNumberOfFrames: ctx.frames = DeclaredFrames(text); break;
    case 0x0010: ctx.rows = number; break;
    case 0x0011: ctx.columns = number; break;
    case 0x0100:
      ctx.bitsAllocated = number;
      if (ctx.bitsStored == 0) ctx.bitsStored = number;
      break;
    case 0x0101:
      ctx.bitsStored = number;
      if (ctx.bitsAllocated == 0) ctx.bitsAllocated = number;
      break;
    case 0x0103: ctx.signedPixels = number == 1; break;
    case 0x1050: {
      ctx.centre = FirstReal(text).value_or(-1);
      // A centre of 0 counts as no window.
      if (ctx.centre == 0) ctx.centre = -1;
      break;
    }
    case 0x1051: ctx.width = FirstReal(text).value_or(-1); break;
    case 0x1052: ctx.intercept = FirstReal(text).value_or(-1); break;
    case 0x1053: ctx.slope = FirstReal(text).value_or(-1); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------
// Sample mapping

// Brings one-sample images to the full range: the rescale, the display window (when both its
// values are given), then a stretch of the smallest to the largest result over 0..M.
template <typename Sample, typename Signed>
void MapSamples(TIEBitmap& image, const TDicomContext& ctx) {
  constexpr double kMax = std::numeric_limits<Sample>::max();
  const bool window = ctx.centre != -1 && ctx.width != -1;
  const double lower = std::trunc(ctx.centre - 0.5 - (ctx.width - 1) / 2);
  const double upper = std::trunc(ctx.centre - 0.5 + (ctx.width - 1) / 2);
  const int32_t width = image.GetWidth(), height = image.GetHeight();
  const auto value = [&](Sample s) {
    const double raw = ctx.signedPixels ? static_cast<double>(static_cast<Signed>(s)) : static_cast<double>(s);
    double v = raw * ctx.slope + ctx.intercept;
    if (window) {
      if (v <= lower) v = 0;
      else if (v < upper) v = ((v - (ctx.centre - 0.5)) / (ctx.width - 1) + 0.5) * kMax;
      else v = kMax;
    }
    return v;
  };
  // The offset that lifts the most negative value to 0 is taken over the whole image first, so
  // that every sample is shifted alike.
  double offset = 0;
  for (int32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const Sample*>(image.GetScanline(y));
    for (int32_t x = 0; x < width; ++x) offset = std::max(offset, -value(row[x]));
  }
  double smallest = kMax, largest = 0;
  for (int32_t y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<Sample*>(image.GetScanline(y));
    for (int32_t x = 0; x < width; ++x) {
      const double v = std::clamp(std::trunc(value(row[x]) + offset), 0.0, kMax);
      row[x] = static_cast<Sample>(v);
      smallest = std::min(smallest, v);
      largest = std::max(largest, v);
    }
  }
  // A flat image has no range to stretch and stays as it is.
  if (largest <= smallest) return;
  for (int32_t y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<Sample*>(image.GetScanline(y));
    for (int32_t x = 0; x < width; ++x) row[x] = static_cast<Sample>(std::trunc((row[x] - smallest) / (largest - smallest) * kMax));
  }
}

void MapOneSample(TIEBitmap& image, const TDicomContext& ctx) {
  if (image.GetPixelFormat() == ie16g) MapSamples<uint16_t, int16_t>(image, ctx);
  else if (image.GetPixelFormat() == ie8g) MapSamples<uint8_t, int8_t>(image, ctx);
}

void InvertMonochrome1(TIEBitmap& image, const TDicomContext& ctx) {
  if (!ctx.Monochrome1() || (image.GetPixelFormat() != ie8g && image.GetPixelFormat() != ie16g)) return;
  const int32_t bytes = image.GetWidth() * (image.GetPixelFormat() == ie16g ? 2 : 1);
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    uint8_t* row = image.GetScanline(y);
    for (int32_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
  }
}

// 16-bit samples kept to their stored bits: the bits above are dropped, and signed samples are
// sign-extended from the top stored bit, so that they read right as 16-bit two's complement.
uint16_t StoredSample(uint32_t raw, const TDicomContext& ctx) {
  const int32_t bits = std::clamp(ctx.bitsStored, 1, 16);
  uint32_t v = raw & ((1u << bits) - 1);
  if (ctx.signedPixels && bits < 16 && (v & (1u << (bits - 1))) != 0) v |= ~((1u << bits) - 1);
  return static_cast<uint16_t>(v);
}

void NormalizeStored16(TIEBitmap& image, const TDicomContext& ctx) {
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    auto* row = reinterpret_cast<uint16_t*>(image.GetScanline(y));
    for (int32_t x = 0; x < image.GetWidth(); ++x) row[x] = StoredSample(row[x], ctx);
  }
}

// ---------------------------------------------------------------------------------------------
// Decoders

// The pixel format of the image for the layout; ieNone for a layout that is not decoded.
TIEPixelFormat LayoutFormat(const TDicomContext& ctx) {
  if (ctx.samples == 1 && ctx.bitsStored >= 1 && ctx.bitsStored <= 8 && ctx.bitsAllocated <= 16) return ie8g;
  if (ctx.samples == 1 && ctx.bitsStored > 8 && ctx.bitsStored <= 16 && ctx.bitsAllocated <= 16) return ie16g;
  if (ctx.samples == 3 && ctx.bitsStored >= 1 && ctx.bitsStored <= 8 && ctx.bitsAllocated <= 8) return ie24RGB;
  return ieNone;
}

// Reads the frame's samples from the stream position, a row at a time; colour planes stored one
// after another (planar configuration 1) are read in a pass each. False when the data ends.
bool DecodeNative(TDicomContext& ctx, TIEBitmap& image) {
  const int32_t bytes = ctx.BytesPerSample();
  const bool swap = !ctx.littleEndian;
  const int32_t shift = 8 - std::min(ctx.bitsStored, 8);
  const TIEPixelFormat format = image.GetPixelFormat();
  const bool planar = format == ie24RGB && ctx.planar == 1;
  const int32_t passes = planar ? 3 : 1;
  const int32_t perPixel = format != ie24RGB ? bytes : planar ? 1 : 3;
  std::vector<uint8_t> row(static_cast<size_t>(ctx.columns) * perPixel);
  TIERowProgress rowProgress(ctx.progress, ctx.rows * passes);
  for (int32_t pass = 0; pass < passes; ++pass) {
    for (int32_t y = 0; y < ctx.rows; ++y) {
      if (!ctx.Read(row.data(), static_cast<int64_t>(row.size()))) return false;
      uint8_t* out = image.GetScanline(y);
      for (int32_t x = 0; x < ctx.columns; ++x) {
        if (format == ie24RGB) {
          if (planar) out[3 * x + 2 - pass] = static_cast<uint8_t>(row[x] << shift);
          else
            for (int32_t c = 0; c < 3; ++c) out[3 * x + 2 - c] = static_cast<uint8_t>(row[3 * x + c] << shift);
          continue;
        }
        const uint8_t* s = &row[static_cast<size_t>(x) * bytes];
        const uint32_t raw = bytes == 1 ? s[0] : swap ? IEBe16(s) : IELe16(s);
        if (format == ie8g) out[x] = static_cast<uint8_t>((raw & 0xFF) << shift);
        else reinterpret_cast<uint16_t*>(out)[x] = StoredSample(raw, ctx);
      }
      rowProgress.Advance();
    }
  }
  if (format == ie16g) MapOneSample(image, ctx);
  InvertMonochrome1(image, ctx);
  return true;
}

// Each RLE segment holds one byte of every sample (the most significant first), a sample its
// own segments; a segment is decoded a row at a time into its byte of the image's samples.
void DecodeRle(TDicomContext& ctx, const std::vector<uint8_t>& data, TIEBitmap& image) {
  const TIEPixelFormat format = image.GetPixelFormat();
  const uint32_t needed = static_cast<uint32_t>(ctx.samples * ctx.BytesPerSample());
  if (data.size() < kRleHeader || IELe32(data.data()) < needed || IELe32(data.data()) > kRleMaxSegments) {
    ctx.progress.SetAborting();
    return;
  }
  const uint32_t count = IELe32(data.data());
  // An 8-bit image keeps the least significant byte of its samples only.
  const uint32_t first = format == ie8g ? needed - 1 : 0;
  std::vector<uint8_t> row(static_cast<size_t>(ctx.columns));
  TIERowProgress rowProgress(ctx.progress, ctx.rows * static_cast<int32_t>(needed - first));
  for (uint32_t s = first; s < needed && !ctx.progress.IsAborting(); ++s) {
    const size_t from = IELe32(&data[4 + 4 * s]);
    const size_t to = s + 1 < count ? IELe32(&data[8 + 4 * s]) : data.size();
    if (from < kRleHeader || from > to || to > data.size()) {
      ctx.progress.SetAborting();
      return;
    }
    TIEPackBitsReader segment(std::span<const uint8_t>(data).subspan(from, to - from));
    for (int32_t y = 0; y < ctx.rows; ++y) {
      if (segment.Read(row) < static_cast<int64_t>(row.size())) {
        ctx.progress.SetAborting();
        break;
      }
      uint8_t* out = image.GetScanline(y);
      for (int32_t x = 0; x < ctx.columns; ++x) {
        if (format == ie24RGB) {
          out[3 * x + 2 - s] = row[x];
        } else if (format == ie16g) {
          auto& sample = reinterpret_cast<uint16_t*>(out)[x];
          sample = static_cast<uint16_t>(s == 0 ? (row[x] << 8 | (sample & 0xFF)) : ((sample & 0xFF00) | row[x]));
        } else {
          out[x] = row[x];
        }
      }
      rowProgress.Advance();
    }
  }
  if (format == ie16g) NormalizeStored16(image, ctx);
  MapOneSample(image, ctx);
  InvertMonochrome1(image, ctx);
}

void DecodeJpegBaseline(TDicomContext& ctx, const std::vector<uint8_t>& data, TIEBitmap& image) {
  TIEMemStream stream(data.data(), static_cast<int64_t>(data.size()));
  TIOParamsVals scratch;
  TIEJpegReadOptions options;
  options.NativePixelFormat = true;
  options.ReadMetadata = false;
  // Colour coded without the transform to YCbCr is marked by the data set, not by the code
  // stream: its components are red, green and blue as they stand.
  options.ComponentsAreRGB = ctx.samples == 3 && ctx.Photometric() == "RGB";
  ReadJpeg(stream, nullptr, image, scratch, ctx.progress, options);
  // A code stream of another size than the data set's is damaged data: no image.
  if (image.GetWidth() != ctx.columns || image.GetHeight() != ctx.rows) {
    ctx.progress.SetAborting();
    image.FreeImage(true);
    return;
  }
  if (ctx.samples == 1) {
    MapOneSample(image, ctx);
    InvertMonochrome1(image, ctx);
  }
}

void DecodeJpegLossless(TDicomContext& ctx, const std::vector<uint8_t>& data, TIEBitmap& image) {
  TIEJpegLosslessInfo info;
  // The image takes the precision of the data, whatever bits stored says.
  if (!IEJpegLosslessInfo(data, info) || info.Width != ctx.columns || info.Height != ctx.rows ||
      info.Components != ctx.samples) {
    ctx.progress.SetAborting();
    return;
  }
  const TIEPixelFormat format = info.Components == 3 ? ie24RGB : info.Precision > 8 ? ie16g : ie8g;
  if (format != image.GetPixelFormat() && !IEAllocateReadImage(image, ctx.columns, ctx.rows, format, ctx.progress)) return;
  if (!IEJpegLosslessDecode(data, image, ctx.progress)) ctx.progress.SetAborting();
  if (format == ie16g) NormalizeStored16(image, ctx);
  if (ctx.samples == 1) {
    MapOneSample(image, ctx);
    InvertMonochrome1(image, ctx);
  }
}

// JPEG 2000 data decodes at its own depth (grey samples of more than 8 bits as 16-bit stored
// values), so that the rescale and the window act on the stored values as for uncompressed data.
void DecodeJpeg2000(TDicomContext& ctx, const std::vector<uint8_t>& data, TIEBitmap& image) {
  TIEMemStream stream(data.data(), static_cast<int64_t>(data.size()));
  TIOParamsVals scratch;
  ReadJpeg2000Native(stream, image, scratch, ctx.progress);
  // A code stream of another size than the data set's is damaged data: no image.
  if (image.GetWidth() != ctx.columns || image.GetHeight() != ctx.rows) {
    ctx.progress.SetAborting();
    image.FreeImage(true);
    return;
  }
  if (image.GetPixelFormat() == ie16g) NormalizeStored16(image, ctx);
  if (ctx.samples == 1) {
    MapOneSample(image, ctx);
    InvertMonochrome1(image, ctx);
  }
}

// Reads an item tag and its length; false when the next element is not an item.
bool ReadItem(TDicomContext& ctx, uint32_t& length) {
  uint8_t b[8];
  if (!ctx.Read(b, 8)) return false;
  const bool swap = !ctx.littleEndian;
  length = ctx.U32(b + 4, swap);
  return ctx.U16(b, swap) == kItemGroup && ctx.U16(b + 2, swap) == kItem;
}

// Collects the fragments of encapsulated frame `frame`: through the offset table when it has
// the frame, else one fragment per frame of a multi-frame image and every fragment of a
// single-frame one. False when the items cannot be followed.
bool EncapsulatedFrame(TDicomContext& ctx, int64_t frame, std::vector<uint8_t>& data) {
  const int64_t size = ctx.in.Size();
  uint32_t tableLength = 0;
  if (!ReadItem(ctx, tableLength) || tableLength == kUndefinedLength || tableLength > size - ctx.in.Position())
    return false;
  const int64_t first = ctx.in.Position() + tableLength;
  std::vector<uint8_t> table(std::min<int64_t>(tableLength, (ctx.frames + 1) * 4) / 4 * 4);
  if (!ctx.Read(table.data(), static_cast<int64_t>(table.size()))) return false;
  const bool swap = !ctx.littleEndian;
  const int64_t offsets = static_cast<int64_t>(table.size() / 4);
  int64_t end = size;  // the position after the frame's last fragment
  int64_t fragments = ctx.frames == 1 ? INT64_MAX : 1;
  ctx.in.Seek(first, soBeginning);
  if (frame < offsets) {
    ctx.in.Seek(first + ctx.U32(&table[static_cast<size_t>(frame) * 4], swap), soBeginning);
    if (frame + 1 < offsets) end = first + ctx.U32(&table[static_cast<size_t>(frame + 1) * 4], swap);
    fragments = INT64_MAX;
  } else {
    for (int64_t i = 0; i < frame; ++i) {
      uint32_t length = 0;
      if (!ReadItem(ctx, length) || length > size - ctx.in.Position()) return false;
      ctx.in.Seek(ctx.in.Position() + length, soBeginning);
    }
  }
  for (int64_t i = 0; i < fragments && ctx.in.Position() < end; ++i) {
    uint32_t length = 0;
    if (!ReadItem(ctx, length)) {
      // The sequence delimiter ends the fragments; anything else in the first place is damage.
      if (i == 0) return false;
      break;
    }
    if (length == kUndefinedLength || length > size - ctx.in.Position() || !IEWithinFormatLimit(int64_t(data.size()) + length))
      return false;
    const size_t old = data.size();
    data.resize(old + length);
    if (!ctx.Read(data.data() + old, length)) return false;
  }
  return true;
}

// The frames of the pixel data that the file holds data for (the stream stands at the data,
// whose element has the given length; it is left there): a file declares its frame count, and
// one of a few kilobytes may declare a million frames. Uncompressed frames are counted by the
// bytes there are; encapsulated ones by their fragments, each frame taking one at least. At
// most the declared count, and at least one frame (which fails when it is not there).
int64_t FramesPresent(TDicomContext& ctx, uint32_t length) {
  const int64_t start = ctx.in.Position();
  const int64_t size = ctx.in.Size();
  int64_t present = 0;
  if (length != kUndefinedLength) {
    const int64_t frameBytes = int64_t{ctx.columns} * ctx.rows * ctx.samples * ctx.BytesPerSample();
    present = frameBytes > 0 ? std::min<int64_t>(length, size - start) / frameBytes : 0;
  } else {
    uint32_t itemLength = 0;
    // The offset table, then one item per fragment up to the sequence's end.
    if (ReadItem(ctx, itemLength) && itemLength <= size - ctx.in.Position()) {
      ctx.in.Seek(ctx.in.Position() + itemLength, soBeginning);
      while (present < ctx.frames && ReadItem(ctx, itemLength) && itemLength != kUndefinedLength &&
             itemLength <= size - ctx.in.Position()) {
        ctx.in.Seek(ctx.in.Position() + itemLength, soBeginning);
        ++present;
      }
    }
  }
  ctx.in.Seek(start, soBeginning);
  return std::clamp<int64_t>(present, 1, std::max<int64_t>(ctx.frames, 1));
}

// Most decoded bytes one byte of encapsulated data gives, by transfer syntax. JPEG 2000 data is
// decoded by OpenJPEG into buffers it bounds itself (jpeg2000.h): it is not held to a ratio.
int64_t Expansion(const std::string& syntax) {
  if (syntax == kRle) return kIEExpandPackBits;
  if (syntax == kJpeg2000Lossless || syntax == kJpeg2000) return std::numeric_limits<int64_t>::max();
  return kIEExpandJpeg;
}

// The frame is allocated only once its data is known to be there (uncompressed) or able to fill
// it (encapsulated), so that a data set declaring a huge frame over a few bytes costs nothing.
void DecodeFrame(TDicomContext& ctx, bool encapsulated, TIEBitmap& image) {
  const int64_t frame = std::clamp<int64_t>(ctx.params.ImageIndex, 0, std::max<int64_t>(ctx.frames, 1) - 1);
  ctx.params.SetPageIndex(static_cast<int32_t>(frame));
  const TIEPixelFormat format = LayoutFormat(ctx);
  if (format == ieNone) return;
  const int64_t frameBytes = int64_t{ctx.columns} * ctx.rows * ctx.samples * ctx.BytesPerSample();
  if (encapsulated) {
    std::vector<uint8_t> data;
    if (!EncapsulatedFrame(ctx, frame, data) ||
        !IEDataCanFill(static_cast<int64_t>(data.size()), Expansion(ctx.syntax), frameBytes)) {
      ctx.progress.SetAborting();
      return;
    }
    if (!IEAllocateReadImage(image, ctx.columns, ctx.rows, format, ctx.progress)) return;
    if (ctx.syntax == kJpegBaseline) DecodeJpegBaseline(ctx, data, image);
    else if (ctx.syntax == kJpegLossless || ctx.syntax == kJpegLosslessFirstOrder) DecodeJpegLossless(ctx, data, image);
    else if (ctx.syntax == kJpeg2000Lossless || ctx.syntax == kJpeg2000) DecodeJpeg2000(ctx, data, image);
    else if (ctx.syntax == kRle) DecodeRle(ctx, data, image);
    else ctx.progress.SetAborting();  // a compression this reader does not decode
    return;
  }
  const int64_t at = ctx.in.Position() + frame * frameBytes;
  if (frameBytes > ctx.in.Size() || at + frameBytes > ctx.in.Size() ||
      !IEAllocateReadImage(image, ctx.columns, ctx.rows, format, ctx.progress)) {
    ctx.progress.SetAborting();
    return;
  }
  ctx.in.Seek(at, soBeginning);
  if (!DecodeNative(ctx, image)) ctx.progress.SetAborting();
}

}  // namespace

std::string_view IEDicomVR(uint16_t group, uint16_t element) {
  const uint32_t key = static_cast<uint32_t>(group) << 16 | element;
  const auto* it = std::lower_bound(std::begin(kDictionary), std::end(kDictionary), key, [](const TDictionaryEntry& e, uint32_t k) {
    return (static_cast<uint32_t>(e.group) << 16 | e.element) < k;
  });
  if (it == std::end(kDictionary) || it->group != group || it->element != element) return "xs";
  return {it->vr, 2};
}

void ReadDicom(TStream& stream, TIOParamsVals& params, TIEBitmap* image, bool paramsOnly,
               TIEProgressInfo& progress) {
  if (progress.IsAborting()) return;
  TDicomContext ctx(stream, params, progress);
  const int64_t size = ctx.in.Size();
  uint8_t mark[4] = {};
  ctx.in.Seek(kPreamble, soBeginning);
  if (!ctx.Read(mark, 4) || std::memcmp(mark, "DICM", 4) != 0) ctx.in.Seek(0, soBeginning);
  TIEDICOMTags& tags = params.DICOM_Tags;
  // Nesting of sequences and items of undefined length: only the pixel data of the data set
  // itself is the image (an icon inside a sequence is not).
  int32_t depth = 0;
  while (ctx.in.Position() < size && !progress.IsAborting()) {
    uint8_t b[4];
    if (!ctx.Read(b, 4)) break;
    const bool swapTag = !ctx.littleEndian && IELe16(b) != 0x0002;
    const uint16_t group = ctx.U16(b, swapTag), element = ctx.U16(b + 2, swapTag);
    const bool swap = !ctx.littleEndian && group != 0x0002;
    const std::string_view dictionaryVR = IEDicomVR(group, element);
    char vr[2] = {dictionaryVR[0], dictionaryVR[1]};
    uint8_t v[2];
    if (!ctx.Read(v, 2)) break;
    const bool explicitVR = group == 0x0002 || (std::isupper(v[0]) && std::isupper(v[1]));
    uint32_t length = 0;
    if (explicitVR && dictionaryVR != "!!") {
      const char fileVR[2] = {static_cast<char>(v[0]), static_cast<char>(v[1])};
      if (dictionaryVR == "xs") std::memcpy(vr, fileVR, 2);
      uint8_t l[4];
      if (HasLongLength(fileVR)) {
        if (!ctx.Read(l, 2) || !ctx.Read(l, 4)) break;
        length = ctx.U32(l, swap);
      } else {
        if (!ctx.Read(l, 2)) break;
        length = ctx.U16(l, swap);
      }
    } else {
      uint8_t l[4] = {v[0], v[1], 0, 0};
      if (!ctx.Read(l + 2, 2)) break;
      length = ctx.U32(l, swap);
    }
    if (group == kPixelGroup && element == kPixelData && depth == 0) {
      params.BitsPerSample = ctx.bitsStored;
      params.SamplesPerPixel = ctx.samples;
      params.Width = params.StoredWidth = ctx.columns;
      params.Height = params.StoredHeight = ctx.rows;
      // The pages are the frames the file holds; a frame asked for past them still fails as
      // damaged data.
      params.SetPageCount(static_cast<int32_t>(FramesPresent(ctx, length)));
      if (!paramsOnly && image != nullptr) DecodeFrame(ctx, length == kUndefinedLength, *image);
      return;
    }
    const std::string_view vrText(vr, 2);
    if (group == kItemGroup && (element == kItemEnd || element == kSequenceEnd)) depth = std::max(0, depth - 1);
    if (length == kUndefinedLength) {
      // A sequence or item of undefined length: its elements follow as if at the top level.
      tags.AddTag(group, element, vrText, {});
      ++depth;
      continue;
    }
    const int64_t remaining = size - ctx.in.Position();
    if (length > remaining) {
      // A value that reaches past the end is kept without its bytes, and the parsing ends.
      tags.AddTag(group, element, vrText, {});
      break;
    }
    std::vector<uint8_t> value(length);
    if (length > 0 && !ctx.Read(value.data(), length)) break;
    Interpret(ctx, group, element, value);
    tags.AddTag(group, element, vrText, std::move(value));
  }
  // A data set without pixel data holds no image.
  params.SetPageCount(0);
  progress.SetAborting();
}

int64_t IEDicomDeclaredFrames(const TIEDICOMTags& tags) {
  const int32_t at = tags.IndexOf(kImageGroup, kNumberOfFrames);
  if (at < 0) return 1;
  const TIEDICOMTag& tag = tags.GetTag(at);
  const auto* text = reinterpret_cast<const char*>(tag.Value());
  return DeclaredFrames(text != nullptr ? std::string_view(text, static_cast<size_t>(tag.Length)) : std::string_view());
}

int32_t CountDicomFrames(TStream& stream) {
  const int64_t start = stream.Position();
  TIOParamsVals scratch;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  try {
    ReadDicom(stream, scratch, nullptr, true, progress);
  } catch (const std::exception&) {
    aborted = true;
  }
  stream.Seek(start, soBeginning);
  return aborted ? 0 : scratch.ImageCount;
}
