// The strip writer of the TIFF writer (see tiff_write_strips.h): output rows by pixel format,
// the row compressors, and the loop that cuts the rows into strips.
#include "io/tiff/tiff_write_strips.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <span>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "core/iecolorrow.h"
#include "core/iepackbits.h"
#include "core/ieprogress.h"
#include "core/iequantizer.h"
#include "core/iestreams.h"
#include "io/ioparams.h"
#include "io/tiff/ccitt_encode.h"

namespace {

// A strip holds about this many bytes of the image's own rows.
constexpr int64_t kStripBytes = 524288;
// Compressed output is collected up to this size before it is written.
constexpr size_t kSinkFlushBytes = 1 << 16;
// Classic TIFF offsets and byte counts are 32-bit.
constexpr int64_t kMaxOffset = std::numeric_limits<uint32_t>::max();

// ---------------------------------------------------------------------------------------------
// Output rows

void Put16LE(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Builds the stored samples of each image row.
class OutputRows {
 public:
  OutputRows(TIEBitmap& image, const TIFFStripContext& context, size_t rowLength)
      : image_(image), context_(context), width_(image.GetWidth()), format_(image.GetPixelFormat()),
        alpha_(context.AlphaAsExtraSample ? image.GetAlphaChannel() : nullptr), row_(rowLength) {}

  // The output row of image row y; valid until the next call.
  std::span<const uint8_t> Build(int32_t y) {
    const size_t w = size_t(width_);
    if (alpha_ != nullptr) alphaRow_ = alpha_->GetScanline(y);
    uint8_t* src = image_.GetScanline(y);
    switch (format_) {
      case ie1g:
      case ie8p:
      case ie8g:
        return {src, row_.size()};
      case ie16g:
      case ieRGB48:
        return Words16(src);
      case ieCMYK:
        for (size_t i = 0; i < 4 * w; ++i) row_[i] = uint8_t(255 - src[i]);
        return row_;
      case ie24RGB:
        return FromBGR(src);
      default:
        return {};
    }
  }

 private:
  // 16-bit samples, little-endian.
  std::span<const uint8_t> Words16(const uint8_t* src) {
    if constexpr (std::endian::native == std::endian::little) {
      return {src, row_.size()};
    } else {
      const auto* words = reinterpret_cast<const uint16_t*>(src);
      for (size_t i = 0; i < row_.size() / 2; ++i) Put16LE(&row_[2 * i], words[i]);
      return row_;
    }
  }

  std::span<const uint8_t> FromBGR(const uint8_t* src) {
    const int32_t w = width_;
    switch (context_.Photometric) {
      case TIFFWritePhotometric::CMYK:
        IEColorRowConverter(src, crfBGR, row_.data(), crfCMYK, w, context_.Params);
        for (size_t i = 0; i < 4 * size_t(w); ++i) row_[i] = uint8_t(255 - row_[i]);
        return row_;
      case TIFFWritePhotometric::CIELab:
        IEColorRowConverter(src, crfBGR, row_.data(), crfCIELab, w, context_.Params);
        return row_;
      case TIFFWritePhotometric::Gray:
      case TIFFWritePhotometric::Palette:
        return Indices(reinterpret_cast<const TIERGBTriple*>(src));
      default:
        return RGB(src);
    }
  }

  // Palette index or grey level of each pixel, as bytes, 16-bit words or packed bits.
  std::span<const uint8_t> Indices(const TIERGBTriple* pixels) {
    const int32_t bits = context_.BitsPerSample;
    std::fill(row_.begin(), row_.end(), uint8_t(0));
    for (int32_t x = 0; x < width_; ++x) {
      const int32_t index = context_.Quantizer->RGBToIndex(pixels[x]);
      if (bits == 8) {
        row_[size_t(x)] = uint8_t(index);
      } else if (bits == 16) {
        Put16LE(&row_[2 * size_t(x)], uint16_t(index * 257));
      } else {
        const int64_t bit = int64_t(x) * bits;
        const int32_t shift = 8 - bits - int32_t(bit % 8);
        const uint32_t value = uint32_t(index) & ((1u << bits) - 1);
        // A sample may straddle two bytes when the bit count does not divide 8.
        const uint32_t placed = shift >= 0 ? value << shift : value >> -shift;
        row_[size_t(bit / 8)] |= uint8_t(placed);
        if (shift < 0) row_[size_t(bit / 8) + 1] |= uint8_t(value << (8 + shift));
      }
    }
    return row_;
  }

  // R, G, B (and A) per pixel, then the horizontal differences when asked for.
  std::span<const uint8_t> RGB(const uint8_t* src) {
    const size_t samples = alpha_ != nullptr ? 4 : 3;
    for (size_t x = 0; x < size_t(width_); ++x) {
      uint8_t* d = &row_[x * samples];
      d[0] = src[3 * x + 2];
      d[1] = src[3 * x + 1];
      d[2] = src[3 * x];
      if (alpha_ != nullptr) d[3] = alphaRow_[x];
    }
    if (context_.Predictor == 2) {
      for (size_t i = size_t(width_) * samples; i-- > samples;) row_[i] = uint8_t(row_[i] - row_[i - samples]);
    }
    return row_;
  }

  TIEBitmap& image_;
  const TIFFStripContext& context_;
  int32_t width_;
  TIEPixelFormat format_;
  TIEBitmap* alpha_;
  const uint8_t* alphaRow_ = nullptr;
  std::vector<uint8_t> row_;
};

// ---------------------------------------------------------------------------------------------
// Compressors

// Compressed bytes on their way to the stream, written in blocks.
class Sink {
 public:
  Sink(TStream& stream, bool& error) : stream_(stream), error_(error) {}
  // Coders append to the buffer, then call Appended.
  std::vector<uint8_t>& Buffer() { return buffer_; }
  void Appended() {
    if (buffer_.size() >= kSinkFlushBytes) Flush();
  }
  void Put(std::span<const uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    Appended();
  }
  void Flush() {
    if (!error_) IEStreamWriteChecked(stream_, error_, buffer_.data(), int64_t(buffer_.size()));
    buffer_.clear();
  }
  TStream& Stream() { return stream_; }
  bool& Error() { return error_; }

 private:
  TStream& stream_;
  bool& error_;
  std::vector<uint8_t> buffer_;
};

class RowCoder {
 public:
  explicit RowCoder(Sink& sink) : sink_(sink) {}
  virtual ~RowCoder() = default;
  RowCoder(const RowCoder&) = delete;
  RowCoder& operator=(const RowCoder&) = delete;
  virtual void Row(std::span<const uint8_t> row) = 0;
  // Ends the strip; the next row starts a new one.
  virtual void EndStrip() {}

 protected:
  Sink& sink_;
};

class RawCoder final : public RowCoder {
 public:
  using RowCoder::RowCoder;
  void Row(std::span<const uint8_t> row) override { sink_.Put(row); }
};

class PackBitsCoder final : public RowCoder {
 public:
  using RowCoder::RowCoder;
  void Row(std::span<const uint8_t> row) override {
    IEPackBitsEncodeRow(row, sink_.Buffer());
    sink_.Appended();
  }
};

class CCITTCoder final : public RowCoder {
 public:
  CCITTCoder(Sink& sink, const CCITTEncodeOptions& options) : RowCoder(sink), encoder_(options) {}
  void Row(std::span<const uint8_t> row) override {
    if (!encoder_.EncodeRow(row, sink_.Buffer())) sink_.Error() = true;
    sink_.Appended();
  }
  void EndStrip() override {
    encoder_.Finish(sink_.Buffer());
    sink_.Appended();
  }

 private:
  CCITTEncoder encoder_;
};

// The LZW procedure writes to the stream itself; a short write reaches us as EWriteError.
class LZWCoder final : public RowCoder {
 public:
  LZWCoder(Sink& sink, TTIFFLZWCompressProc compress) : RowCoder(sink), compress_(compress) {}
  ~LZWCoder() override {
    // An aborted strip still frees the coder's state (its last bytes stay unreferenced).
    if (state_ != nullptr) Call({});
  }
  void Row(std::span<const uint8_t> row) override {
    // A row of width 0 must not look like the end call.
    if (!row.empty()) Call(row);
  }
  void EndStrip() override { Call({}); }

 private:
  void Call(std::span<const uint8_t> data) {
    try {
      compress_(data, sink_.Stream(), state_);
    } catch (const EWriteError&) {
      sink_.Error() = true;
    }
  }
  TTIFFLZWCompressProc compress_;
  TIELZWCompState* state_ = nullptr;
};

// A strip's rows are collected and deflated in one call through libdeflate, which at the same
// level is about twice as fast as zlib's stream, for files of about the same size. A strip too
// large to be held once more goes through a zlib stream row by row instead. Either way the
// strip is one zlib stream.
class DeflateCoder final : public RowCoder {
 public:
  DeflateCoder(Sink& sink, int32_t zlibLevel, size_t stripBytes)
      : RowCoder(sink), zlibLevel_(zlibLevel), whole_(stripBytes <= kWholeStripBytes) {
    if (whole_) rows_.reserve(stripBytes);
  }
  ~DeflateCoder() override {
    if (streaming_) deflateEnd(&z_);
  }
  DeflateCoder(const DeflateCoder&) = delete;
  DeflateCoder& operator=(const DeflateCoder&) = delete;

  void Row(std::span<const uint8_t> row) override {
    if (whole_) {
      rows_.insert(rows_.end(), row.begin(), row.end());
      return;
    }
    if (!streaming_) StartStream();
    Stream(row, Z_NO_FLUSH);
  }
  void EndStrip() override {
    if (whole_) {
      DeflateWhole();
      rows_.clear();
      return;
    }
    if (!streaming_) StartStream();
    Stream({}, Z_FINISH);
    if (streaming_) deflateEnd(&z_);
    streaming_ = false;
  }

 private:
  // Strips up to this many bytes of rows are deflated in one call (a page up to A4 in colour
  // at 400 dpi); larger ones stream, so that a huge page is not held twice in memory.
  static constexpr size_t kWholeStripBytes = size_t(64) << 20;
  // libdeflate's level for zlib's default level (-1); the zlib levels 1 and 9 are taken as
  // they are.
  static constexpr int kDefaultLevel = 6;

  struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  };

  void DeflateWhole() {
    const std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
        libdeflate_alloc_compressor(zlibLevel_ < 0 ? kDefaultLevel : zlibLevel_));
    if (compressor == nullptr) {
      sink_.Error() = true;
      return;
    }
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), rows_.size());
    const auto out = std::make_unique_for_overwrite<uint8_t[]>(bound);
    const size_t written =
        libdeflate_zlib_compress(compressor.get(), rows_.data(), rows_.size(), out.get(), bound);
    if (written == 0) {
      sink_.Error() = true;
      return;
    }
    sink_.Put({out.get(), written});
  }

  void StartStream() {
    streaming_ = deflateInit(&z_, zlibLevel_) == Z_OK;
    if (!streaming_) sink_.Error() = true;
  }

  void Stream(std::span<const uint8_t> input, int flush) {
    if (!streaming_) return;
    z_.next_in = const_cast<Bytef*>(input.data());
    z_.avail_in = uInt(input.size());
    uint8_t out[kSinkFlushBytes / 4];
    int result = Z_OK;
    do {
      z_.next_out = out;
      z_.avail_out = sizeof(out);
      result = deflate(&z_, flush);
      sink_.Put({out, sizeof(out) - z_.avail_out});
    } while (result == Z_OK && (z_.avail_in > 0 || z_.avail_out == 0 || flush == Z_FINISH));
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) sink_.Error() = true;
  }

  int32_t zlibLevel_;
  bool whole_;
  std::vector<uint8_t> rows_;
  z_stream z_{};
  bool streaming_ = false;
};

// stripBytes: the bytes of output rows a strip holds.
std::unique_ptr<RowCoder> MakeCoder(const TIFFStripContext& context, int32_t width,
                                    size_t stripBytes, Sink& sink) {
  switch (context.Compression) {
    case kTIFFCompressCCITTRLE:
    case kTIFFCompressCCITTFax3:
    case kTIFFCompressCCITTFax4: {
      CCITTEncodeOptions options;
      options.coding = context.Compression == kTIFFCompressCCITTRLE   ? CCITTCoding::ModifiedHuffman
                       : context.Compression == kTIFFCompressCCITTFax4 ? CCITTCoding::Group4
                       : context.G3TwoDimensional                      ? CCITTCoding::Group3_2D
                                                                       : CCITTCoding::Group3_1D;
      options.width = width;
      options.fillOrder = context.FillOrder;
      // The image keeps 1 for white; the page is stored WhiteIsZero.
      options.whiteBit = CCITTWhiteBit::One;
      return std::make_unique<CCITTCoder>(sink, options);
    }
    case kTIFFCompressLZW:
      return std::make_unique<LZWCoder>(sink, context.LZWCompress);
    case kTIFFCompressPackBits:
      return std::make_unique<PackBitsCoder>(sink);
    case kTIFFCompressDeflate:
      return std::make_unique<DeflateCoder>(sink, context.ZIPLevel, stripBytes);
    default:
      return std::make_unique<RawCoder>(sink);
  }
}

// The stream position as a TIFF offset; false past 4 GB.
bool Offset(TStream& stream, uint32_t& offset) {
  const int64_t position = stream.Position();
  if (position < 0 || position > kMaxOffset) return false;
  offset = uint32_t(position);
  return true;
}

// ---------------------------------------------------------------------------------------------
// JPEG pages: one strip holding one JPEG image of the whole page

// Encodes the page into stream through the installed JPEG encoder. False when it failed or the
// caller aborted; a failure is reported through error, so it is seen also when the caller gave
// no abort flag.
bool EncodeJpeg(TStream& stream, TIEBitmap& image, const TIFFStripContext& context, TIEProgressInfo& progress,
                bool& error) {
  TIOParamsVals jpeg;
  jpeg.JPEG_Quality = context.JPEGQuality;
  jpeg.JPEG_ColorSpace = context.JPEGColorSpace;
  // 4:2:0, which the page's YCbCrSubsampling tag (2, 2) declares.
  jpeg.JPEG_ChromaSubsampling = 1;
  jpeg.SetDpiX(context.Params != nullptr ? context.Params->DpiX : 0);
  jpeg.SetDpiY(context.Params != nullptr ? context.Params->DpiY : 0);
  bool failed = progress.IsAborting();
  TIEProgressInfo local = progress;
  local.Aborting = &failed;
  context.JPEGWrite(stream, image, jpeg, local);
  if (failed && !progress.IsAborting()) error = true;
  return !failed;
}

// Position of the first start-of-scan marker (FF DA), or 0.
size_t StartOfScan(std::span<const uint8_t> jpeg) {
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i;
  return 0;
}

bool WriteJpegStrip(TStream& stream, TIEBitmap& image, const TIFFStripContext& context, TIEProgressInfo& progress,
                    bool& error, TIFFStripLayout& layout) {
  layout.RowsPerStrip = image.GetHeight();
  uint32_t start = 0, end = 0;
  if (context.Compression == kTIFFCompressJPEG) {
    if (!Offset(stream, start)) error = true;
    if (error || !EncodeJpeg(stream, image, context, progress, error)) return false;
    if (!Offset(stream, end)) error = true;
    layout.Offsets = {start};
    layout.ByteCounts = {end - start};
    return !error;
  }
  // Old-style JPEG: the whole JPEG stream, with the strip pointing at its scan data.
  TMemoryStream data;
  if (!EncodeJpeg(data, image, context, progress, error)) return false;
  const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data.Memory()), size_t(data.Size()));
  if (!Offset(stream, start) || int64_t(start) + int64_t(bytes.size()) > kMaxOffset) error = true;
  if (!error) IEStreamWriteChecked(stream, error, bytes.data(), int64_t(bytes.size()));
  const size_t scan = StartOfScan(bytes);
  layout.JPEGInterchangeOffset = start;
  layout.JPEGInterchangeLength = uint32_t(bytes.size());
  layout.Offsets = {uint32_t(start + scan)};
  layout.ByteCounts = {uint32_t(bytes.size() - scan)};
  return !error;
}

}  // namespace

int64_t TIFFOutputRowLength(int32_t width, const TIFFStripContext& context) {
  return (int64_t(width) * context.BitsPerSample * context.SamplesPerPixel + 7) / 8;
}

int32_t TIFFRowsPerStrip(int32_t height, int64_t rowLength) {
  const int64_t strips = std::max<int64_t>(1, int64_t(height) * rowLength / kStripBytes);
  return int32_t(std::max<int64_t>(1, height / strips));
}

bool TIFFWriteStrips(TStream& stream, TIEBitmap& image, const TIFFStripContext& context,
                     TIEProgressInfo& progress, bool& error, TIFFStripLayout& layout) {
  const int32_t width = image.GetWidth();
  const int32_t height = image.GetHeight();
  layout = {};
  if (width <= 0 || height <= 0) {
    error = true;
    return false;
  }
  if (context.Compression == kTIFFCompressJPEG || context.Compression == kTIFFCompressOJPEG)
    return WriteJpegStrip(stream, image, context, progress, error, layout);
  layout.RowsPerStrip = context.Compression == kTIFFCompressDeflate ? height
                                                                    : TIFFRowsPerStrip(height, image.GetRowLen());
  TIEAccessScope readOnly(image, ieaRead);
  std::unique_ptr<TIEAccessScope> alphaReadOnly;
  if (context.AlphaAsExtraSample) alphaReadOnly = std::make_unique<TIEAccessScope>(*image.GetAlphaChannel(), ieaRead);

  const size_t rowLength = size_t(TIFFOutputRowLength(width, context));
  OutputRows rows(image, context, rowLength);
  Sink sink(stream, error);
  std::unique_ptr<RowCoder> coder =
      MakeCoder(context, width, rowLength * size_t(layout.RowsPerStrip), sink);
  uint32_t stripStart = 0;
  for (int32_t y = 0; y < height; ++y) {
    if (y % layout.RowsPerStrip == 0 && !Offset(stream, stripStart)) error = true;
    if (progress.OnProgress) progress.OnProgress(progress.Sender, int32_t(int64_t(y) * 100 / height));
    coder->Row(rows.Build(y));
    if ((y + 1) % layout.RowsPerStrip == 0 || y + 1 == height) {
      coder->EndStrip();
      sink.Flush();
      uint32_t stripEnd = 0;
      if (!Offset(stream, stripEnd)) error = true;
      layout.Offsets.push_back(stripStart);
      layout.ByteCounts.push_back(stripEnd - stripStart);
    }
    if (error || progress.IsAborting()) return false;
  }
  return true;
}
