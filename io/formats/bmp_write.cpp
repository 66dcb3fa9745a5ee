// The BMP writer: a placeholder file header, the information header, the palette, the rows
// from the image's last row to its first, then the headers again with the sizes. See bmp.h.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/bmp.h"
#include "io/formats/format_bytes.h"
#include "io/formats/format_rows.h"
#include "io/ioparams.h"
#include "platform/tstream.h"

namespace {

// Encodes an image as one BMP bitmap at the stream's current position. Write settles depth, header
// kind and compression, puts out provisional headers, and hands over to one of three row writers
// for palette, bilevel or colour data, which all send their rows through WriteRows. Sizes are
// known after the rows are out, so Write then goes back and stores the headers again. Each step
// writes through Put, which raises the abort flag on failure, and Stopped is asked between steps.
// The colour map left in the parameters is also what Write uses to work out where the pixels
// start.
constexpr int64_t kFileHeaderSize = 14;
constexpr uint32_t kOs2V1HeaderSize = 12;
constexpr uint32_t kWindowsV3HeaderSize = 40;
constexpr uint32_t kOs2V2HeaderSize = 64;
constexpr uint32_t kMaxOs2V1Side = 65535;
constexpr double kCentimetresPerInch = 2.54;
// Compression values of the header.
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint8_t kEndOfBitmap[2] = {0, 1};

// The inverse of the reader's conversion: 96 dpi is 3779.5 and gives 3780, which reads back as 96.
// Zero and negative values give 0, and the cap keeps the cast within 32 bits.
uint32_t PixelsPerMetre(int32_t dpi) {
  const double ppm = std::nearbyint(dpi / kCentimetresPerInch * 100.0);
  return ppm > 0 ? static_cast<uint32_t>(std::min(ppm, 4294967295.0)) : 0;
}

// Depths the writer lacks fall through to 24 or 32: the parameters of a 16-bit file, 5 bits and 3
// samples, give 24.
int32_t BitCount(const TIOParamsVals& params, bool withAlpha) {
  if (params.BitsPerSample == 1 || params.BitsPerSample == 4) return params.BitsPerSample;
  if (params.SamplesPerPixel == 1) return 8;
  return withAlpha ? 32 : 24;
}

class TBmpWriter {
 public:
  TBmpWriter(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress)
      : stream_(stream), image_(image), params_(params), progress_(progress) {}

  void Write(bool withAlpha);

 private:
  void Put(const void* data, int64_t count) {
    IEStreamWriteChecked(stream_, failed_, data, count);
    if (failed_) progress_.SetAborting();
  }
  void Fail() {
    failed_ = true;
    progress_.SetAborting();
  }
  bool Stopped() const { return failed_ || progress_.IsAborting(); }
  void WritePalette(std::span<const TIERGBTriple> palette);
  // Writes the rows from the last to the first; row(y, out) fills one padded file row.
  template <typename RowFn>
  void WriteRows(int64_t rowLen, RowFn&& row);
  void WritePaletteRows();
  void WriteBilevelRows();
  void WriteColourRows();

  TStream& stream_;
  TIEBitmap& image_;
  TIOParamsVals& params_;
  TIEProgressInfo& progress_;
  int32_t bits_ = 24;
  bool os2v1_ = false;
  bool rle_ = false;
  bool alpha_ = false;
  bool failed_ = false;
};

// Must set ColorMapCount to what is really written, because Write computes the pixel offset from
// it. The fourth byte of a long entry stays 0.
void TBmpWriter::WritePalette(std::span<const TIERGBTriple> palette) {
  params_.ColorMap.assign(palette.begin(), palette.end());
  params_.ColorMapCount = static_cast<int32_t>(palette.size());
  const size_t entry = os2v1_ ? 3 : 4;
  std::vector<uint8_t> bytes(palette.size() * entry, 0);
  for (size_t i = 0; i < palette.size(); ++i) std::memcpy(&bytes[i * entry], &palette[i], 3);
  Put(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// row gets image row numbers from the bottom up, as a positive height in the header requires. With
// rowLen 0 the buffer is empty and row writes its own data, as the RLE path does. Write has turned
// away empty images, so height is not 0 in the division.
template <typename RowFn>
void TBmpWriter::WriteRows(int64_t rowLen, RowFn&& row) {
  const int32_t height = image_.GetHeight();
  progress_.PercentPerUnit = 100.0 / height;
  std::vector<uint8_t> out(static_cast<size_t>(rowLen));
  for (int32_t done = 0; done < height; ++done) {
    if (progress_.OnProgress) progress_.Report(done);
    if (Stopped()) return;
    // Clears the padding, which the row functions leave untouched and which would otherwise repeat
    // bytes of the row before.
    std::fill(out.begin(), out.end(), 0);
    row(height - 1 - done, out);
    Put(out.data(), static_cast<int64_t>(out.size()));
  }
}

void TBmpWriter::WritePaletteRows() {
  TIEPaletteRows palette(image_, 1 << bits_);
  if (!palette.Valid()) {
    Fail();
    return;
  }
  WritePalette(palette.Palette());
  const int32_t width = image_.GetWidth();
  std::vector<uint8_t> indices(static_cast<size_t>(width));
  if (!rle_) {
    WriteRows((int64_t{width} * bits_ + 31) / 32 * 4, [&](int32_t y, std::vector<uint8_t>& out) {
      palette.Row(y, indices.data());
      IEPackSamples(indices.data(), bits_, width, out.data());
    });
    return;
  }
  std::vector<uint8_t> coded;
  // Coded rows differ in length, so each is put out here directly; its own end-of-line code closes
  // it.
  WriteRows(0, [&](int32_t y, std::vector<uint8_t>&) {
    palette.Row(y, indices.data());
    coded.clear();
    IEEncodeBmpRleRow(indices, bits_, coded);
    Put(coded.data(), static_cast<int64_t>(coded.size()));
  });
  if (!Stopped()) Put(kEndOfBitmap, sizeof kEndOfBitmap);
}

void TBmpWriter::WriteBilevelRows() {
  TIEBilevelImage bilevel = IEMakeBilevel(image_);
  if (bilevel.Image == nullptr) {
    Fail();
    return;
  }
  WritePalette(bilevel.Colors);
  // The bytes that hold pixels: a width of 10 copies 2, and the file row is padded to 4.
  const auto bytes = static_cast<size_t>((image_.GetWidth() + 7) / 8);
  WriteRows((int64_t{image_.GetWidth()} + 31) / 32 * 4, [&](int32_t y, std::vector<uint8_t>& out) {
    std::memcpy(out.data(), bilevel.Image->GetScanline(y), bytes);
  });
}

void TBmpWriter::WriteColourRows() {
  // A map left from an earlier file would be counted as palette bytes in the pixel offset, though
  // none are written here.
  params_.FreeColorMap();
  TIEBitmap* source = &image_;
  std::unique_ptr<TIEBitmap> copy;
  // Converts a copy so that the caller's image keeps its format. The copy has to live until
  // WriteRows returns, since source points into it.
  if (image_.GetPixelFormat() != ie24RGB) {
    copy = std::make_unique<TIEBitmap>();
    copy->Assign(&image_);
    if (!copy->ConvertToPixelFormat(ie24RGB)) {
      Fail();
      return;
    }
    source = copy.get();
  }
  const int32_t width = image_.GetWidth();
  TIEBitmap* alpha = alpha_ && image_.HasAlphaChannel() ? image_.GetAlphaChannel() : nullptr;
  const int32_t step = bits_ / 8;
  WriteRows((int64_t{width} * bits_ + 31) / 32 * 4, [&](int32_t y, std::vector<uint8_t>& out) {
    const uint8_t* row = source->GetScanline(y);
    if (step == 3) {
      std::memcpy(out.data(), row, static_cast<size_t>(width) * 3);
      return;
    }
    for (int32_t x = 0; x < width; ++x) {
      std::memcpy(&out[static_cast<size_t>(x) * 4], row + static_cast<size_t>(x) * 3, 3);
      // Opaque unless an alpha channel overwrites it below. The reader returns no mask for a file
      // whose alpha is all 255.
      out[static_cast<size_t>(x) * 4 + 3] = 255;
    }
    if (alpha == nullptr) return;
    const uint8_t* a = alpha->GetScanline(y);
    for (int32_t x = 0; x < width; ++x) out[static_cast<size_t>(x) * 4 + 3] = a[x];
  });
}

void TBmpWriter::Write(bool withAlpha) {
  const int64_t start = stream_.Position();
  const int32_t width = image_.GetWidth();
  const int32_t height = image_.GetHeight();
  os2v1_ = params_.BMP_Version == 2;
  // An OS/2 1.x header has no 32-bit pixels.
  bits_ = BitCount(params_, withAlpha && !os2v1_);
  alpha_ = bits_ == 32;
  // The 12-byte header has no compression field, and the row coder handles 4 and 8 bits, so a
  // request for RLE is dropped in other cases.
  rle_ = params_.BMP_Compression == 1 && !os2v1_ && (bits_ == 4 || bits_ == 8);
  const uint32_t headerSize = os2v1_ ? kOs2V1HeaderSize : params_.BMP_Version == 3 ? kOs2V2HeaderSize : kWindowsV3HeaderSize;
  // Tested before the first Put, so a refused image writes nothing. The 12-byte header stores its
  // sides in 16 bits, hence the limit of 65535.
  if (start < 0 || image_.IsEmpty() ||
      (os2v1_ && (static_cast<uint32_t>(width) > kMaxOs2V1Side || static_cast<uint32_t>(height) > kMaxOs2V1Side))) {
    Fail();
    return;
  }

  uint8_t fileHeader[kFileHeaderSize] = {'B', 'M'};
  Put(fileHeader, kFileHeaderSize);
  std::vector<uint8_t> info(headerSize, 0);
  IEPutLe32(info.data(), headerSize);
  if (os2v1_) {
    IEPutLe16(&info[4], static_cast<uint32_t>(width));
    IEPutLe16(&info[6], static_cast<uint32_t>(height));
    IEPutLe16(&info[8], 1);
    IEPutLe16(&info[10], static_cast<uint32_t>(bits_));
  } else {
    IEPutLe32(&info[4], static_cast<uint32_t>(width));
    IEPutLe32(&info[8], static_cast<uint32_t>(height));
    IEPutLe16(&info[12], 1);
    IEPutLe16(&info[14], static_cast<uint32_t>(bits_));
    IEPutLe32(&info[16], rle_ ? (bits_ == 4 ? kRle4 : kRle8) : 0);
    IEPutLe32(&info[24], PixelsPerMetre(params_.DpiX));
    IEPutLe32(&info[28], PixelsPerMetre(params_.DpiY));
    IEPutLe32(&info[32], bits_ <= 8 ? 1u << bits_ : 0);
    IEPutLe32(&info[36], bits_ <= 24 ? 1u << bits_ : 1);
  }
  Put(info.data(), headerSize);
  if (Stopped()) return;

  if (bits_ == 4 || bits_ == 8) {
    WritePaletteRows();
  } else if (bits_ == 1) {
    WriteBilevelRows();
  } else {
    WriteColourRows();
  }
  // After a failure the headers are not completed: the file size and pixel offset stay 0.
  if (Stopped()) return;

  // The sizes, now that the rows are written.
  const int64_t end = stream_.Position();
  // For example, 8 bits with 256 colours and a 40-byte header put the pixels at 14 + 40 + 1024 =
  // 1078; 24 bits without a palette, at 54.
  const int64_t paletteBytes = params_.ColorMapCount * (os2v1_ ? 3 : 4);
  const int64_t pixelStart = start + kFileHeaderSize + headerSize + paletteBytes;
  IEPutLe32(fileHeader + 2, static_cast<uint32_t>(end - start));
  IEPutLe32(fileHeader + 10, static_cast<uint32_t>(pixelStart - start));
  if (!os2v1_) IEPutLe32(&info[20], static_cast<uint32_t>(end - pixelStart));
  stream_.Seek(start, soBeginning);
  Put(fileHeader, kFileHeaderSize);
  Put(info.data(), headerSize);
  // Leaves the stream behind the bitmap, so that whatever is written next does not overwrite the
  // pixels.
  stream_.Seek(end, soBeginning);
}

}  // namespace

void WriteBmp(TStream& stream, TIEBitmap& image, TIOParamsVals& params, bool withAlpha,
              TIEProgressInfo& progress) {
  if (progress.IsAborting()) return;
  TBmpWriter(stream, image, params, progress).Write(withAlpha);
}
