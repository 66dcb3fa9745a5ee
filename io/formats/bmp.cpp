// The BMP reader: headers, palette and masks, then the rows (plain, bit fields or RLE) into the
// image. See bmp.h.
#include "io/formats/bmp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/iebitmap.h"
#include "core/iemask.h"
#include "core/ieprogress.h"
#include "io/formats/format_bytes.h"
#include "io/formats/format_rows.h"
#include "io/formats/row_progress.h"
#include "io/ioparams.h"
#include "platform/tstream.h"

namespace {

// Decodes one BMP bitmap from the stream's current position into an image and fills the I/O
// parameters on the way. One reader object serves one bitmap: Read calls ReadHeaders, publishes
// the sizes, picks a pixel format, sends the data through ReadPlainRows or ReadRleRows and ends
// with FinishMask. The parsed header, the palette and the start position are shared state that
// must be set before any row is placed. Failures are reported through the progress object's abort
// flag, and rows decoded before the failure stay in the image.
constexpr int64_t kFileHeaderSize = 14;
constexpr uint32_t kOs2V1HeaderSize = 12;
constexpr uint32_t kWindowsV3HeaderSize = 40;
constexpr uint32_t kOs2V2HeaderSize = 64;
// Bytes of a longer header that are looked at (its masks lie within them).
constexpr uint32_t kHeaderBytesRead = 64;
// Headers from this length on hold the red, green and blue masks (and from 56 the alpha mask).
constexpr uint32_t kHeaderWithMasks = 52;
constexpr uint32_t kHeaderWithAlphaMask = 56;
constexpr uint32_t kMaxPaletteEntries = 256;
constexpr double kCentimetresPerInch = 2.54;

enum TBmpCompression : uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitFields = 3,
  kAlphaBitFields = 6,
};

// One colour channel of a bit-field pixel.
struct TChannel {
  uint32_t mask = 0;
  int32_t shift = 0;
  int32_t bits = 0;

  // A zero mask gets shift 0 because countr_zero would give 32, too far for a 32-bit shift. Mask
  // 0x7C00 gives shift 10 and 5 bits.
  explicit TChannel(uint32_t m = 0)
      : mask(m), shift(m == 0 ? 0 : std::countr_zero(m)), bits(std::popcount(m)) {}
  // The channel scaled to 0..255 (truncated), so that a channel at its maximum is 255 whatever
  // its width: five bits of 31 give 255, 16 give 131.
  uint8_t Of(uint32_t pixel) const {
    if (bits == 0) return 0;
    // The width is a count of set bits, so a mask with gaps can give a value above max: mask 5 has
    // two bits and max 3, yet v can be 5. The min below then keeps the result at 255.
    const uint64_t v = (pixel & mask) >> shift;
    const uint64_t max = (uint64_t{1} << bits) - 1;
    return static_cast<uint8_t>(std::min(v, max) * 255 / max);
  }
};

struct THeader {
  int64_t width = 0;
  int64_t height = 0;
  bool topDown = false;
  int32_t bits = 0;
  uint32_t compression = kRgb;
  uint32_t imageSize = 0;
  bool os2v1 = false;
  bool os2v2 = false;
  TChannel red, green, blue, alpha;
  bool hasMasks = false;  // the channels come from masks of the file
};

// Rounds to the nearest whole dpi: 2835 pixels per metre is 72.009 and gives 72. A field of 0
// gives 0.
int32_t DpiOf(uint32_t pixelsPerMetre) {
  const double dpi = std::nearbyint(pixelsPerMetre / 100.0 * kCentimetresPerInch);
  return dpi >= 1 ? static_cast<int32_t>(std::min<double>(dpi, std::numeric_limits<int32_t>::max())) : 0;
}

// Splits the bits per pixel into samples: 16 counts as three 5-bit samples even when masks give
// 5-6-5, and 32 as four samples whether or not alpha is used.
void SetSampleFields(TIOParamsVals& params, int32_t bits) {
  switch (bits) {
    case 16: params.BitsPerSample = 5; params.SamplesPerPixel = 3; break;
    case 24: params.BitsPerSample = 8; params.SamplesPerPixel = 3; break;
    case 32: params.BitsPerSample = 8; params.SamplesPerPixel = 4; break;
    default: params.BitsPerSample = bits; params.SamplesPerPixel = 1; break;
  }
}

// Read asks this after the parameters are filled, so a caller still learns the size and depth of a
// file whose pixels cannot be decoded.
bool Supported(const THeader& h) {
  switch (h.bits) {
    case 1: case 2: return h.compression == kRgb;
    case 4: return h.compression == kRgb || h.compression == kRle4;
    case 8: return h.compression == kRgb || h.compression == kRle8;
    case 24: return h.compression == kRgb;
    case 16:
    case 32:
      // OS/2 2.x headers use 3 for Huffman coding, not for bit fields.
      return h.compression == kRgb || ((h.compression == kBitFields || h.compression == kAlphaBitFields) && !h.os2v2);
    default: return false;
  }
}

// The reader's state for one bitmap.
class TBmpReader {
 public:
  TBmpReader(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress,
             std::unique_ptr<TIEMask>* mask)
      : stream_(stream), image_(image), params_(params), progress_(progress), mask_(mask) {}

  void Read(const TIEBmpReadOptions& options);

 private:
  bool ReadHeaders(const TIEBmpReadOptions& options, int64_t& size, uint32_t& dataOffset);
  void ReadPlainRows();
  void ReadRleRows(int64_t dataSize);
  void PutFileRow(int64_t fileRow, const uint8_t* data, std::vector<uint8_t>& scratch);
  void FinishMask();
  // In a bottom-up file of height 10, file row 0 goes to image row 9; in a top-down file the row
  // numbers agree.
  int32_t ImageRow(int64_t fileRow) const {
    return static_cast<int32_t>(h_.topDown ? fileRow : h_.height - 1 - fileRow);
  }

  TStream& stream_;
  TIEBitmap& image_;
  TIOParamsVals& params_;
  TIEProgressInfo& progress_;
  std::unique_ptr<TIEMask>* mask_;
  THeader h_;
  int64_t start_ = 0;
  std::vector<TIERGBTriple> palette_;
  bool invert1Bit_ = false;
  // Cleared when IEPutIndexRow rejects a row. Read turns it into an abort after the rows are
  // placed, so one bad index does not cut the picture short.
  bool indicesInside_ = true;
  std::unique_ptr<TIEMask> alpha_;
};

// Fills h_, palette_, the colour map and the resolution, and leaves the stream behind the palette.
// size changes when the caller gave none; dataOffset stays 0 for a bare bitmap, which tells Read
// that the pixels follow here. False means an unusable signature or header length.
bool TBmpReader::ReadHeaders(const TIEBmpReadOptions& options, int64_t& size, uint32_t& dataOffset) {
  if (!options.Bare) {
    const std::vector<uint8_t> fh = IEReadStreamBytes(stream_, kFileHeaderSize);
    if (fh.size() < kFileHeaderSize || fh[0] != 'B' || fh[1] != 'M') return false;
    const uint32_t fileSize = IELe32(fh.data() + 2);
    // The caller's size wins over the stored one; if both are missing, Read falls back on the
    // header's image size.
    if (fileSize != 0 && size < 1) size = fileSize;
    dataOffset = IELe32(fh.data() + 10);
  } else if (size < 1) {
    size = stream_.Size() - start_;
  }
  const int64_t headerStart = stream_.Position();
  const std::vector<uint8_t> lengthBytes = IEReadStreamBytes(stream_, 4);
  if (lengthBytes.size() < 4) return false;
  const uint32_t length = IELe32(lengthBytes.data());
  if (length < kOs2V1HeaderSize) return false;
  stream_.Seek(headerStart, soBeginning);
  std::vector<uint8_t> header = IEReadStreamBytes(stream_, std::min(length, kHeaderBytesRead));
  header.resize(kHeaderBytesRead);  // missing bytes count as 0
  TIEByteReader r(header);
  params_.FreeColorMap();
  size_t paletteEntries = 0;
  size_t entryBytes = 4;
  if (length == kOs2V1HeaderSize) {
    r.Seek(4);
    h_.width = r.Le16();
    h_.height = r.Le16();
    r.Le16();  // planes
    h_.bits = r.Le16();
    h_.os2v1 = true;
    params_.BMP_Version = 2;
    params_.SetDpiX(IEDefaultDpiX);
    params_.SetDpiY(IEDefaultDpiY);
    // This header has no colour count, so the palette is full for its depth: 4 bits give 16
    // entries of 3 bytes, 48 bytes.
    if (h_.bits <= 8) paletteEntries = size_t{1} << h_.bits;
    entryBytes = 3;
  } else {
    r.Seek(4);
    h_.width = static_cast<int32_t>(r.Le32());
    h_.height = static_cast<int32_t>(r.Le32());
    r.Le16();  // planes
    h_.bits = r.Le16();
    h_.compression = r.Le32();
    h_.imageSize = r.Le32();
    const int32_t dpiX = DpiOf(r.Le32());
    const int32_t dpiY = DpiOf(r.Le32());
    uint32_t used = r.Le32();
    h_.os2v2 = length == kOs2V2HeaderSize;
    params_.BMP_Version = h_.os2v2 ? 3 : length == kWindowsV3HeaderSize ? 1 : 0;
    if (h_.height < 0) {
      h_.topDown = true;
      h_.height = -h_.height;
    }
    params_.SetFileDpi(dpiX, dpiY);
    // A count above 256 is treated as not given, which up to 8 bits means a full palette: 4 bits
    // read 16 entries. Deeper pixels may carry a palette too; it is read so that the pixels of a
    // bare bitmap are found behind it.
    if (used > kMaxPaletteEntries) used = 0;
    if (used == 0 && h_.bits <= 8) used = 1u << std::clamp(h_.bits, 0, 8);
    paletteEntries = used;
    const bool bitFields = h_.compression == kBitFields || h_.compression == kAlphaBitFields;
    // The 64-byte header is long enough as well but is left out, because its compression value 3
    // does not mean bit fields.
    if (bitFields && !h_.os2v2 && length >= kHeaderWithMasks) {
      r.Seek(40);
      h_.red = TChannel(r.Le32());
      h_.green = TChannel(r.Le32());
      h_.blue = TChannel(r.Le32());
      if (length >= kHeaderWithAlphaMask) h_.alpha = TChannel(r.Le32());
      h_.hasMasks = true;
    }
  }
  // The rest of a longer header is passed over.
  stream_.Seek(headerStart + length, soBeginning);
  // After a 40-byte header the masks come first, then any palette.
  if ((h_.compression == kBitFields || h_.compression == kAlphaBitFields) && !h_.hasMasks && !h_.os2v2) {
    const size_t count = h_.compression == kAlphaBitFields ? 4 : 3;
    std::vector<uint8_t> masks = IEReadStreamBytes(stream_, static_cast<int64_t>(4 * count));
    // A mask cut off by the end of the stream counts as 0, and its channel then reads as 0.
    masks.resize(16);
    h_.red = TChannel(IELe32(masks.data()));
    h_.green = TChannel(IELe32(masks.data() + 4));
    h_.blue = TChannel(IELe32(masks.data() + 8));
    if (count == 4) h_.alpha = TChannel(IELe32(masks.data() + 12));
    h_.hasMasks = true;
  }
  const std::vector<uint8_t> entries = IEReadStreamBytes(stream_, static_cast<int64_t>(paletteEntries * entryBytes));
  // Takes whole entries, so a truncated file gives a shorter palette. The fourth byte of a 4-byte
  // entry is ignored.
  for (size_t i = 0; i + entryBytes <= entries.size(); i += entryBytes)
    palette_.push_back(TIERGBTriple{entries[i], entries[i + 1], entries[i + 2]});
  // A 1-bit palette of one colour: a set bit, which has no entry, is black (as other readers
  // show it), and the picture is that colour on black rather than black and white.
  if (h_.bits == 1 && palette_.size() == 1) palette_.push_back(TIERGBTriple{0, 0, 0});
  params_.ColorMap = palette_;
  params_.ColorMapCount = static_cast<int32_t>(palette_.size());
  // Without masks a 16-bit pixel has five bits a channel. hasMasks stays false and the alpha mask
  // 0, so no alpha is read.
  if (!h_.hasMasks && h_.bits == 16) {
    h_.red = TChannel(0x7C00);
    h_.green = TChannel(0x03E0);
    h_.blue = TChannel(0x001F);
  }
  return true;
}

void TBmpReader::Read(const TIEBmpReadOptions& options) {
  start_ = stream_.Position();
  int64_t size = options.Size;
  uint32_t dataOffset = 0;
  if (start_ < 0 || !ReadHeaders(options, size, dataOffset)) {
    progress_.SetAborting();
    return;
  }
  params_.Width = static_cast<int32_t>(std::clamp<int64_t>(h_.width, INT32_MIN, INT32_MAX));
  params_.Height = static_cast<int32_t>(std::min<int64_t>(h_.height, INT32_MAX));
  params_.StoredWidth = params_.Width;
  params_.StoredHeight = params_.Height;
  params_.SetPageCount(1);
  params_.BMP_Compression = h_.compression == kRle8 || h_.compression == kRle4 ? 1 : 0;
  SetSampleFields(params_, h_.bits);
  if (options.ParamsOnly) return;

  // The offset counts from the file header, not from the start of the stream, so a bitmap embedded
  // in a larger stream is found.
  if (dataOffset != 0) stream_.Seek(start_ + dataOffset, soBeginning);
  const int64_t here = stream_.Position();
  const int64_t dataSize = size >= 1 ? start_ + size - here : h_.imageSize;

  // 1-bit data is black and white unless its palette says otherwise; a set bit is white
  // inside the program, so a palette whose first entry is white stores white as 0.
  const bool bilevel = h_.bits == 1 && IEIsBilevelPalette(palette_);
  // With white first, a 0 bit in the file means white, so PutFileRow flips each byte: 0xF0 is
  // stored as 0x0F.
  invert1Bit_ = bilevel && palette_.size() == 2 && palette_[0] == TIERGBTriple{255, 255, 255};
  const bool palette = h_.bits <= 8;
  const TIEPixelFormat format = bilevel ? ie1g : (palette && params_.IsNativePixelFormat ? ie8p : ie24RGB);
  if (!Supported(h_) || h_.width > INT32_MAX || !IEAllocateReadImage(image_, h_.width, h_.height, format, progress_)) {
    progress_.SetAborting();
    return;
  }
  if (format == ie8p) IESetImagePalette(image_, palette_);
  // 32-bit pixels have their fourth byte or an alpha mask; 16-bit ones only a mask.
  if (mask_ != nullptr && ((h_.bits == 32 && !h_.hasMasks) || ((h_.bits == 16 || h_.bits == 32) && h_.alpha.mask != 0))) {
    alpha_ = std::make_unique<TIEMask>();
    // Opaque is the starting value, so rows that a truncated file does not reach stay visible. If
    // the allocation fails, the image is still read, without alpha.
    if (alpha_->AllocateBits(image_.GetWidth(), image_.GetHeight(), 8)) {
      alpha_->Fill(255);
    } else {
      alpha_.reset();
    }
  }
  if (h_.compression == kRle8 || h_.compression == kRle4) {
    ReadRleRows(dataSize);
  } else {
    ReadPlainRows();
  }
  // FinishMask runs after an abort too, so the alpha of the rows that were read can still be
  // returned.
  if (!indicesInside_) progress_.SetAborting();
  FinishMask();
}

void TBmpReader::PutFileRow(int64_t fileRow, const uint8_t* data, std::vector<uint8_t>& scratch) {
  const int32_t y = ImageRow(fileRow);
  const int32_t width = image_.GetWidth();
  uint8_t* row = image_.GetScanline(y);
  switch (h_.bits) {
    case 1:
      if (image_.GetPixelFormat() == ie1g) {
        const auto bytes = static_cast<size_t>((width + 7) / 8);
        for (size_t i = 0; i < bytes; ++i) row[i] = invert1Bit_ ? static_cast<uint8_t>(~data[i]) : data[i];
        break;
      }
      [[fallthrough]];
    case 2: case 4: case 8:
      IEUnpackSamples(data, h_.bits, width, scratch.data());
      // The call stands before the && so that a row is still stored after an earlier one had a bad
      // index.
      indicesInside_ = IEPutIndexRow(image_, y, scratch.data(), width, palette_) && indicesInside_;
      break;
    case 24:
      std::memcpy(row, data, static_cast<size_t>(width) * 3);
      break;
    case 16:
    case 32: {
      const int32_t step = h_.bits / 8;
      uint8_t* alpha = alpha_ != nullptr ? alpha_->GetScanline(y) : nullptr;
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = data + static_cast<size_t>(x) * step;
        uint8_t* out = row + static_cast<size_t>(x) * 3;
        if (h_.bits == 32 && !h_.hasMasks) {
          std::memcpy(out, p, 3);
          if (alpha != nullptr) alpha[x] = p[3];
          continue;
        }
        const uint32_t v = step == 2 ? IELe16(p) : IELe32(p);
        out[0] = h_.blue.Of(v);
        out[1] = h_.green.Of(v);
        out[2] = h_.red.Of(v);
        if (alpha != nullptr) alpha[x] = h_.alpha.Of(v);
      }
      break;
    }
    default:
      break;
  }
}

void TBmpReader::ReadPlainRows() {
  // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, which round up to 8 words or 32
  // bytes.
  const int64_t rowLen = (h_.width * h_.bits + 31) / 32 * 4;
  std::vector<uint8_t> data(static_cast<size_t>(rowLen));
  // Index rows of palette data are unpacked here first.
  std::vector<uint8_t> scratch(image_.GetPixelFormat() != ie1g && h_.bits <= 8 ? static_cast<size_t>(h_.width) : 0);
  TIERowProgress progress(progress_, static_cast<int32_t>(h_.height));
  for (int64_t i = 0; i < h_.height; ++i) {
    if (progress_.IsAborting()) return;
    // A negative result counts as nothing read, which keeps the fill below inside the buffer.
    const int64_t got = std::max<int64_t>(0, stream_.Read(data.data(), rowLen));
    if (got < rowLen) {
      // The file ends inside this row: what it holds is kept, the rest stays 0.
      std::fill(data.begin() + got, data.end(), 0);
      PutFileRow(i, data.data(), scratch);
      progress_.SetAborting();
      return;
    }
    PutFileRow(i, data.data(), scratch);
    progress.Advance();
  }
}

// Decodes the whole picture into a plane of one byte per pixel before any row is placed. The plane
// starts as zeros, so pixels that delta codes jump over are index 0.
void TBmpReader::ReadRleRows(int64_t dataSize) {
  const int64_t planeBytes = h_.width * h_.height;
  // Checked before the plane is allocated, since its size comes from the header and not from the
  // amount of data present.
  if (!IEWithinFormatLimit(planeBytes)) {
    progress_.SetAborting();
    return;
  }
  const std::vector<uint8_t> data = IEReadStreamBytes(stream_, dataSize > 0 ? dataSize : -1);
  std::vector<uint8_t> plane(static_cast<size_t>(planeBytes));
  TIERowProgress progress(progress_, static_cast<int32_t>(h_.height));
  const bool complete = IEDecodeBmpRle(data, h_.bits, static_cast<int32_t>(h_.width), static_cast<int32_t>(h_.height),
                                       plane, [&](int32_t) {
                                         progress.Advance();
                                         return !progress_.IsAborting();
                                       });
  if (!complete) progress_.SetAborting();
  // Every row goes to the image, decoded or not (undecoded pixels are index 0).
  const auto width = static_cast<size_t>(h_.width);
  for (int64_t i = 0; i < h_.height; ++i)
    indicesInside_ = IEPutIndexRow(image_, ImageRow(i), plane.data() + static_cast<size_t>(i) * width,
                                   static_cast<int32_t>(width), palette_) && indicesInside_;
}

void TBmpReader::FinishMask() {
  if (alpha_ == nullptr) return;
  bool allZero = true, allFull = true;
  // Ends after the first row that settles both questions with no: a single value between 0 and 255
  // is enough, or one 0 and one 255.
  for (int32_t y = 0; y < alpha_->GetHeight() && (allZero || allFull); ++y) {
    const uint8_t* row = alpha_->GetScanline(y);
    for (int32_t x = 0; x < alpha_->GetWidth(); ++x) {
      allZero = allZero && row[x] == 0;
      allFull = allFull && row[x] == 255;
    }
  }
  // All 0 is how most writers fill the unused fourth byte: no transparency.
  if (allZero || allFull) return;
  // The alpha values were written straight into the scanlines, so the box is brought up to date
  // before the mask is handed over.
  alpha_->RecalcBoundingBox();
  *mask_ = std::move(alpha_);
}

}  // namespace

// Does nothing when already aborted. Each bitmap needs a fresh reader, because palette_ is
// appended to and h_ is not reset.
void ReadBmp(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress,
             const TIEBmpReadOptions& options, std::unique_ptr<TIEMask>* mask) {
  if (progress.IsAborting()) return;
  TBmpReader(stream, image, params, progress, mask).Read(options);
}
