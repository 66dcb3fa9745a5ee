// JPEG strips, tiles and old-style JPEG streams of TIFF pages through libjpeg (see tiff_jpeg.h).
#include "io/tiff/tiff_jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
// After jpeglib.h: the message codes as named constants, so warnings are told apart by name.
#include <jerror.h>

namespace {

// Memory libjpeg may take for one strip, tile or old-style page; beyond it the data is refused.
constexpr long kJpegMaxMemory = 512L << 20;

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

struct TIFFJpegRows::Decoder {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  jmp_buf jump;
  bool created = false;
  bool started = false;
  bool failed = false;
  bool corrupt = false;  // libjpeg warned of missing or damaged entropy data

  static void OnError(j_common_ptr c) { longjmp(static_cast<Decoder*>(c->client_data)->jump, 1); }
  static void OnMessage(j_common_ptr c, int level) {
    if (level >= 0) return;
    switch (c->err->msg_code) {
      case JWRN_JPEG_EOF:
      case JWRN_HIT_MARKER:
      case JWRN_MUST_RESYNC:
      case JWRN_NOT_SEQUENTIAL:
      case JWRN_HUFF_BAD_CODE:
      case JWRN_ARITH_BAD_CODE:
        static_cast<Decoder*>(c->client_data)->corrupt = true;
        break;
      default:
        break;
    }
  }
  static void OnOutput(j_common_ptr) {}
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

TIFFJpegRows::~TIFFJpegRows() {
  if (d_->created) jpeg_destroy_decompress(&d_->cinfo);
}

bool TIFFJpegRows::Start() {
  Decoder& d = *d_;
  if (d.created || data_.empty()) return false;
  d.cinfo.err = jpeg_std_error(&d.err);
  d.err.error_exit = Decoder::OnError;
  d.err.emit_message = Decoder::OnMessage;
  d.err.output_message = Decoder::OnOutput;
  d.cinfo.client_data = &d;
  // Only plain values live in this frame from here on: a jump back skips no destructor.
  if (setjmp(d.jump) != 0) {
    d.failed = true;
    return false;
  }
  jpeg_create_decompress(&d.cinfo);
  d.created = true;
  d.cinfo.mem->max_memory_to_use = kJpegMaxMemory;
  if (!tables_.empty()) {
    jpeg_mem_src(&d.cinfo, tables_.data(), tables_.size());
    jpeg_read_header(&d.cinfo, FALSE);
  }
  jpeg_mem_src(&d.cinfo, data_.data(), data_.size());
  if (jpeg_read_header(&d.cinfo, TRUE) != JPEG_HEADER_OK) {
    d.failed = true;
    return false;
  }
  jpeg_decompress_struct& c = d.cinfo;
  if (c.image_width > JDIMENSION(maxWidth_) || c.image_height > JDIMENSION(maxHeight_)) {
    d.failed = true;
    return false;
  }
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
  if (c.num_components != expected) {
    d.failed = true;
    return false;
  }
  if (bgr_ && c.out_color_space == JCS_RGB) c.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&c);
  d.started = true;
  row_.assign(size_t(std::max<int64_t>(width_, c.output_width)) * size_t(c.output_components), 0);
  return true;
}

int32_t TIFFJpegRows::ImageWidth() const { return d_->started ? int32_t(d_->cinfo.output_width) : 0; }
int32_t TIFFJpegRows::ImageHeight() const { return d_->started ? int32_t(d_->cinfo.output_height) : 0; }
int32_t TIFFJpegRows::Components() const { return d_->started ? d_->cinfo.output_components : 0; }

const uint8_t* TIFFJpegRows::NextRow(uint8_t* work) {
  Decoder& d = *d_;
  if (!d.started || d.failed) return nullptr;
  if (d.cinfo.output_scanline >= d.cinfo.output_height) {
    d.failed = true;
    return nullptr;
  }
  if (setjmp(d.jump) != 0) {
    d.failed = true;
    return nullptr;
  }
  // A row as wide as asked for goes straight into the caller's row.
  JSAMPROW row = work != nullptr && d.cinfo.output_width == JDIMENSION(width_) ? work : row_.data();
  if (jpeg_read_scanlines(&d.cinfo, &row, 1) != 1) {
    d.failed = true;
    return nullptr;
  }
  return row;
}

bool TIFFJpegRows::Damaged() const { return d_->failed || d_->corrupt; }

bool TIFFJpegRows::Failed() const { return d_->failed; }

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
