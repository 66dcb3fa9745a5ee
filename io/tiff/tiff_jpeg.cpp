// JPEG strips, tiles and old-style JPEG streams of TIFF pages through libjpeg (see tiff_jpeg.h).
#include "io/tiff/tiff_jpeg.h"

#include <algorithm>
#include <cstdio>

#include <jpeglib.h>

#include "io/jpeg_codec.h"

namespace {

// Memory libjpeg may take for one strip, tile or old-style page; beyond it the data is refused.
constexpr int64_t kJpegMaxMemory = int64_t{512} << 20;

// JPEG markers the length walk needs.
constexpr uint8_t kMarkerSOI = 0xD8;
constexpr uint8_t kMarkerEOI = 0xD9;
constexpr uint8_t kMarkerSOS = 0xDA;
constexpr uint8_t kMarkerTEM = 0x01;
constexpr uint8_t kMarkerRST0 = 0xD0;
constexpr uint8_t kMarkerRST7 = 0xD7;

bool IsStandalone(uint8_t marker) {
  return marker == kMarkerTEM || (marker >= kMarkerRST0 && marker <= kMarkerRST7);
}

}  // namespace

// The session's errors touch no abort flag: a strip that fails is reported through Damaged()
// and the page reader decides what it means for the page.
struct TIFFJpegRows::Decoder {
  TIEJpegDecompressor jpeg{nullptr};
  bool started = false;
  bool failed = false;
};

TIFFJpegRows::TIFFJpegRows(std::span<const uint8_t> tables, std::span<const uint8_t> data,
                           TIFFJpegColor color, int32_t width, int32_t maxWidth, int32_t maxHeight, bool bgr)
    : d_(std::make_unique<Decoder>()),
      tables_(tables),
      data_(data),
      color_(color),
      bgr_(bgr),
      width_(width),
      maxWidth_(maxWidth),
      maxHeight_(maxHeight) {}

TIFFJpegRows::~TIFFJpegRows() = default;

bool TIFFJpegRows::Start() {
  Decoder& d = *d_;
  TIEJpegDecompressor& jpeg = d.jpeg;
  if (d.started || d.failed || data_.empty() || jpeg.Failed()) return false;
  d.failed = true;  // until the decoder has started
  jpeg_decompress_struct& c = jpeg.Info();
  c.mem->max_memory_to_use = long(std::min(kJpegMaxMemory, IEJpegMemoryLimit));
  if (!tables_.empty()) {
    jpeg.AttachMemory(tables_);
    if (jpeg.ReadHeader(false) < 0) return false;
  }
  jpeg.AttachMemory(data_);
  if (jpeg.ReadHeader(true) != JPEG_HEADER_OK) return false;
  if (c.image_width > JDIMENSION(maxWidth_) || c.image_height > JDIMENSION(maxHeight_)) return false;
  int expected = 0;
  switch (color_) {
    case TIFFJpegColor::Guess:
      c.out_color_space = c.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
      // Subsampled colour is repeated, not interpolated, as libtiff shows these pages.
      c.do_fancy_upsampling = FALSE;
      expected = c.num_components;
      break;
    case TIFFJpegColor::YCbCr:
      c.jpeg_color_space = JCS_YCbCr;
      c.out_color_space = JCS_RGB;
      expected = 3;
      break;
    case TIFFJpegColor::RGB:
      c.jpeg_color_space = c.out_color_space = JCS_RGB;
      expected = 3;
      break;
    case TIFFJpegColor::Gray:
      c.jpeg_color_space = c.out_color_space = JCS_GRAYSCALE;
      expected = 1;
      break;
    case TIFFJpegColor::CMYK:
      c.jpeg_color_space = c.out_color_space = JCS_CMYK;
      expected = 4;
      break;
  }
  if (c.num_components != expected) return false;
  if (bgr_ && c.out_color_space == JCS_RGB) c.out_color_space = JCS_EXT_BGR;
  if (!jpeg.Start()) return false;
  d.started = true;
  d.failed = false;
  row_.assign(size_t(std::max<int64_t>(width_, c.output_width)) * size_t(c.output_components), 0);
  return true;
}

int32_t TIFFJpegRows::ImageWidth() const { return d_->started ? d_->jpeg.OutputWidth() : 0; }
int32_t TIFFJpegRows::ImageHeight() const { return d_->started ? d_->jpeg.OutputHeight() : 0; }
int32_t TIFFJpegRows::Components() const { return d_->started ? d_->jpeg.OutputComponents() : 0; }

const uint8_t* TIFFJpegRows::NextRow(uint8_t* work) {
  Decoder& d = *d_;
  if (!d.started || d.failed) return nullptr;
  TIEJpegDecompressor& jpeg = d.jpeg;
  if (jpeg.OutputScanline() >= jpeg.OutputHeight()) {
    d.failed = true;
    return nullptr;
  }
  // A row as wide as asked for goes straight into the caller's row.
  uint8_t* row = work != nullptr && jpeg.OutputWidth() == width_ ? work : row_.data();
  if (jpeg.ReadScanline(row) != 1) {
    d.failed = true;
    return nullptr;
  }
  return row;
}

bool TIFFJpegRows::Damaged() const { return d_->failed || d_->jpeg.Failed() || d_->jpeg.DataLost(); }

bool TIFFJpegRows::Failed() const { return d_->failed || d_->jpeg.Failed(); }

int64_t TIFFMeasureJpegData(std::span<const uint8_t> data) {
  const size_t size = data.size();
  if (size < 4 || data[0] != 0xFF || data[1] != kMarkerSOI) return -1;
  size_t pos = 2;
  while (pos < size) {
    if (data[pos] != 0xFF) return -1;
    while (pos < size && data[pos] == 0xFF) ++pos;  // fill bytes before a marker
    if (pos >= size) return -1;
    const uint8_t marker = data[pos++];
    if (marker == kMarkerEOI) return int64_t(pos);
    if (IsStandalone(marker)) continue;
    if (pos + 2 > size) return -1;
    const size_t length = size_t(data[pos]) << 8 | data[pos + 1];
    if (length < 2 || length > size - pos) return -1;
    pos += length;
    if (marker != kMarkerSOS) continue;
    // Entropy-coded data runs to the next marker that is neither a stuffed zero nor a restart.
    while (pos + 1 < size && !(data[pos] == 0xFF && data[pos + 1] != 0 && !IsStandalone(data[pos + 1]) &&
                               data[pos + 1] != 0xFF))
      ++pos;
    if (pos + 1 >= size) return -1;
  }
  return -1;
}
