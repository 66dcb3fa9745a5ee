// JPEG strips, tiles and old-style JPEG streams of TIFF pages through libjpeg (see tiff_jpeg.h).
#include "io/tiff/tiff_jpeg.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "io/jpeg_codec.h"

namespace {

// Memory libjpeg may take for one strip, tile or old-style page; beyond it the data is refused.
constexpr int64_t kJpegMaxMemory = int64_t{512} << 20;

// JPEG markers the walks need.
constexpr uint8_t kMarkerSOI = 0xD8;
constexpr uint8_t kMarkerEOI = 0xD9;
constexpr uint8_t kMarkerSOS = 0xDA;
constexpr uint8_t kMarkerTEM = 0x01;
constexpr uint8_t kMarkerRST0 = 0xD0;
constexpr uint8_t kMarkerRST7 = 0xD7;
// Markers that define decoding tables: quantization, Huffman, arithmetic-coding conditioning.
constexpr uint8_t kMarkerDQT = 0xDB;
constexpr uint8_t kMarkerDHT = 0xC4;
constexpr uint8_t kMarkerDAC = 0xCC;

bool IsStandalone(uint8_t marker) {
  return marker == kMarkerTEM || (marker >= kMarkerRST0 && marker <= kMarkerRST7);
}

// Walks the markers of the JPEG stream that starts at the first byte of data, handing each
// marker code to visit; the stream's length up to and including EOI, or -1 when data holds no
// complete stream.
template <class Visit>
int64_t WalkMarkers(std::span<const uint8_t> data, const Visit& visit) {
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
    visit(marker);
    if (pos + 2 > size) return -1;
    const size_t length = size_t(data[pos]) << 8 | data[pos + 1];
    if (length < 2 || length > size - pos) return -1;
    pos += length;
    if (marker != kMarkerSOS) continue;
    // Entropy-coded data runs to the next marker that is neither a stuffed zero nor a restart.
    while (true) {
      const auto* next =
          static_cast<const uint8_t*>(std::memchr(data.data() + pos, 0xFF, size - pos));
      if (next == nullptr) return -1;
      pos = size_t(next - data.data());
      if (pos + 1 >= size) return -1;
      const uint8_t code = data[pos + 1];
      if (code != 0 && code != 0xFF && !IsStandalone(code)) break;
      ++pos;
    }
  }
  return -1;
}

bool DefinesTable(uint8_t marker) {
  return marker == kMarkerDQT || marker == kMarkerDHT || marker == kMarkerDAC;
}

// True when the stream defines decoding tables of its own, or cannot be walked to its end.
bool DefinesTables(std::span<const uint8_t> data) {
  bool tables = false;
  const int64_t length = WalkMarkers(data, [&](uint8_t marker) { tables |= DefinesTable(marker); });
  return tables || length < 0;
}

// True when the stream defines decoding tables before its first scan, or has no scan that a
// walk of its markers reaches. The tables of a stream of one scan are all read by then: libjpeg
// reads no marker after that scan before the session drops the image.
bool DefinesTablesBeforeScan(std::span<const uint8_t> data) {
  const size_t size = data.size();
  if (size < 4 || data[0] != 0xFF || data[1] != kMarkerSOI) return true;
  size_t pos = 2;
  while (pos < size) {
    if (data[pos] != 0xFF) return true;
    while (pos < size && data[pos] == 0xFF) ++pos;
    if (pos >= size) return true;
    const uint8_t marker = data[pos++];
    if (marker == kMarkerSOS) return false;
    if (marker == kMarkerEOI || DefinesTable(marker)) return true;
    if (IsStandalone(marker)) continue;
    if (pos + 2 > size) return true;
    const size_t length = size_t(data[pos]) << 8 | data[pos + 1];
    if (length < 2 || length > size - pos) return true;
    pos += length;
  }
  return true;
}

// The end-of-image markers put after a block's data.
const std::array<uint8_t, kTIFFJpegTailBytes> kTail = [] {
  std::array<uint8_t, kTIFFJpegTailBytes> tail{};
  for (size_t i = 0; i < tail.size(); i += 2) {
    tail[i] = 0xFF;
    tail[i + 1] = kMarkerEOI;
  }
  return tail;
}();

}  // namespace

// The session's errors touch no abort flag: a strip that fails is reported through Damaged()
// and the page reader decides what it means for the page.
struct TIFFJpegRows::Decoder {
  TIEJpegDecompressor jpeg{nullptr};
  bool used = false;     // a block was started in the session
  bool started = false;  // the current block decodes
  bool failed = false;
  bool ownTables = false;  // the current block's data defines tables of its own
};

TIFFJpegRows::TIFFJpegRows(std::span<const uint8_t> tables, TIFFJpegColor color, bool bgr)
    : d_(std::make_unique<Decoder>()), tables_(tables), color_(color), bgr_(bgr) {}

TIFFJpegRows::~TIFFJpegRows() = default;

std::span<const uint8_t> TIFFJpegTail() { return kTail; }

bool TIFFJpegRows::Start(std::span<const uint8_t> data, int32_t width, int32_t maxWidth,
                         int32_t maxHeight, bool tailed) {
  Decoder& d = *d_;
  // A session whose block decoded without fault and brought no tables holds just the shared
  // tables, as a new one holds them once it has read them: it goes on with the next block.
  // Any other is replaced by a new one.
  const bool goOn =
      d.started && !d.failed && !d.jpeg.Failed() && !d.jpeg.DataLost() && !d.ownTables;
  data_ = data;
  tailed_ = tailed;
  width_ = width;
  maxWidth_ = maxWidth;
  maxHeight_ = maxHeight;
  row_.clear();
  d.started = false;
  if (goOn && d.jpeg.AbortImage()) return StartImage();
  if (d.used) d_ = std::make_unique<Decoder>();
  return StartSession();
}

bool TIFFJpegRows::StartSession() {
  Decoder& d = *d_;
  TIEJpegDecompressor& jpeg = d.jpeg;
  d.used = true;
  if (data_.empty() || jpeg.Failed()) return false;
  d.failed = true;  // until the decoder has started
  jpeg.Info().mem->max_memory_to_use = long(std::min(kJpegMaxMemory, IEJpegMemoryLimit));
  if (!tables_.empty()) {
    jpeg.AttachMemory(tables_);
    if (jpeg.ReadHeader(false) < 0) return false;
  }
  return StartImage();
}

bool TIFFJpegRows::StartImage() {
  Decoder& d = *d_;
  TIEJpegDecompressor& jpeg = d.jpeg;
  d.failed = true;  // until the decoder has started
  if (data_.empty()) return false;
  d.ownTables = DefinesTablesBeforeScan(data_);
  jpeg_decompress_struct& c = jpeg.Info();
  jpeg.AttachMemory({data_.data(), data_.size() + (tailed_ ? kTIFFJpegTailBytes : 0)});
  if (jpeg.ReadHeader(true) != JPEG_HEADER_OK) return false;
  // Data of several scans is read whole when decoding starts, with the tables between them.
  if (!d.ownTables && jpeg.HasMultipleScans()) d.ownTables = DefinesTables(data_);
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
  // A row as wide as asked for goes straight into the caller's row; others go through a row of
  // the asked width, cleared once, whose pixels past the data's width stay 0.
  uint8_t* row = work;
  if (work == nullptr || jpeg.OutputWidth() != width_) {
    if (row_.empty())
      row_.assign(size_t(std::max(width_, jpeg.OutputWidth())) * size_t(jpeg.OutputComponents()),
                  0);
    row = row_.data();
  }
  if (jpeg.ReadScanline(row) != 1) {
    d.failed = true;
    return nullptr;
  }
  return row;
}

bool TIFFJpegRows::Damaged() const { return d_->failed || d_->jpeg.Failed() || d_->jpeg.DataLost(); }

bool TIFFJpegRows::Failed() const { return d_->failed || d_->jpeg.Failed(); }

int64_t TIFFMeasureJpegData(std::span<const uint8_t> data) {
  return WalkMarkers(data, [](uint8_t) {});
}
