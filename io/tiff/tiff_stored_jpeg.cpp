// The JPEG stream of a stored TIFF page (see tiff_stored_jpeg.h).
#include "io/tiff/tiff_stored_jpeg.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <span>

#include "io/tiff/tiff_ifd.h"
#include "io/tiff/tiff_stored_page.h"
#include "io/tiff/tiff_tag_numbers.h"
#include "platform/tstream.h"

namespace {

constexpr uint8_t kSOI = 0xD8;
constexpr uint8_t kEOI = 0xD9;
constexpr uint8_t kSOS = 0xDA;
constexpr uint8_t kDRI = 0xDD;
constexpr uint8_t kRST0 = 0xD0;
constexpr uint8_t kAPP0 = 0xE0;
constexpr uint8_t kAPP14 = 0xEE;
constexpr uint16_t kPhotometricBlackIsZero = 1;
constexpr uint16_t kPhotometricRGB = 2;
constexpr uint16_t kPhotometricYCbCr = 6;
// An Adobe segment saying that three components are red, green and blue as they are (colour
// transform 0): "Adobe", version 100, no flags.
constexpr uint8_t kAdobeRGB[] = {0xFF, kAPP14, 0x00, 0x0E, 'A',  'd',  'o',  'b',
                                 'e',  0x00,   0x64, 0x00, 0x00, 0x00, 0x00, 0x00};
// Offsets inside a start-of-frame segment (from its 0xFF).
constexpr size_t kSofHeight = 5;
constexpr size_t kSofWidth = 7;
constexpr size_t kSofComponents = 9;
constexpr size_t kSofFirstComponent = 10;

bool IsFrameMarker(uint8_t m, bool progressive) { return m == 0xC0 || m == 0xC1 || (progressive && m == 0xC2); }
bool IsAnyFrameMarker(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

struct TSegment {
  uint8_t Marker = 0;
  size_t Start = 0;   // at its 0xFF
  size_t Length = 0;  // marker and payload
};

// The marker segments of a JPEG stream from SOI up to its first scan, and that scan's coded
// data.
struct TParsedJpeg {
  std::vector<TSegment> Headers;  // after SOI, up to and including the first SOS
  size_t Frame = 0;               // index of the start of frame in Headers
  size_t EntropyStart = 0, EntropyEnd = 0;
  bool Restarts = false;          // restart markers inside the first scan
  bool EndsAfterScan = false;     // EOI follows the first scan
};

std::optional<TParsedJpeg> ParseJpeg(std::span<const uint8_t> d) {
  if (d.size() < 4 || d[0] != 0xFF || d[1] != kSOI) return std::nullopt;
  TParsedJpeg jpeg;
  bool frame = false;
  size_t pos = 2;
  for (;;) {
    if (pos >= d.size() || d[pos] != 0xFF) return std::nullopt;
    while (pos < d.size() && d[pos] == 0xFF) ++pos;
    if (pos + 3 > d.size()) return std::nullopt;
    const uint8_t marker = d[pos];
    const size_t start = pos - 1;
    ++pos;
    if (marker == kEOI || marker == 0x01 || (marker >= kRST0 && marker <= kRST0 + 7)) return std::nullopt;
    const size_t length = Be16(&d[pos]);
    if (length < 2 || pos + length > d.size()) return std::nullopt;
    jpeg.Headers.push_back({marker, start, length + 2});
    pos += length;
    if (IsAnyFrameMarker(marker)) {
      if (frame || length < 8) return std::nullopt;
      frame = true;
      jpeg.Frame = jpeg.Headers.size() - 1;
    }
    if (marker == kSOS) break;
  }
  if (!frame) return std::nullopt;
  jpeg.EntropyStart = pos;
  size_t i = pos;
  while (i + 1 < d.size()) {
    if (d[i] != 0xFF) {
      ++i;
      continue;
    }
    const uint8_t next = d[i + 1];
    if (next == 0x00) {
      i += 2;
    } else if (next >= kRST0 && next <= kRST0 + 7) {
      jpeg.Restarts = true;
      i += 2;
    } else if (next == 0xFF) {
      ++i;
    } else {
      break;
    }
  }
  jpeg.EntropyEnd = i;
  jpeg.EndsAfterScan = i + 1 < d.size() && d[i + 1] == kEOI;
  return jpeg;
}

// Bytes of the JPEG stream at the start of d, up to and including its EOI: the end of its
// last scan. 0 when there is none.
size_t StreamLength(std::span<const uint8_t> d) {
  size_t pos = 2;
  bool scan = false;
  while (pos + 1 < d.size()) {
    if (d[pos] != 0xFF) {
      if (!scan) return 0;
      ++pos;
      continue;
    }
    const uint8_t marker = d[pos + 1];
    if (marker == 0xFF) {
      ++pos;
    } else if (marker == kEOI) {
      return pos + 2;
    } else if (marker == 0x00 || (marker >= kRST0 && marker <= kRST0 + 7)) {
      if (!scan) return 0;
      pos += 2;
    } else {
      if (pos + 4 > d.size()) return 0;
      const size_t length = Be16(&d[pos + 2]);
      if (length < 2) return 0;
      pos += 2 + length;
      scan = marker == kSOS;
    }
  }
  return 0;
}

// The segments of a tables-only stream (SOI, tables, EOI) between its SOI and EOI.
std::optional<std::vector<uint8_t>> InnerTables(const std::vector<uint8_t>& tables) {
  if (tables.empty()) return std::vector<uint8_t>{};
  if (tables.size() < 4 || tables[0] != 0xFF || tables[1] != kSOI) return std::nullopt;
  size_t pos = 2;
  while (pos + 1 < tables.size()) {
    if (tables[pos] != 0xFF) return std::nullopt;
    const uint8_t marker = tables[pos + 1];
    if (marker == kEOI) return std::vector<uint8_t>(tables.begin() + 2, tables.begin() + static_cast<ptrdiff_t>(pos));
    if (marker == kSOS || IsAnyFrameMarker(marker) || pos + 4 > tables.size()) return std::nullopt;
    const size_t length = Be16(&tables[pos + 2]);
    if (length < 2) return std::nullopt;
    pos += 2 + length;
  }
  return std::nullopt;
}

void Append(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
void Append(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); }

// The frame's size and components, and whether the data's own markers agree with the page's
// photometric interpretation; fills the result's description. markRGB: the data holds red,
// green and blue components and no Adobe segment that says so.
bool DescribeFrame(std::span<const uint8_t> d, const TParsedJpeg& jpeg, uint16_t photometric,
                   int32_t samples, TIFFStoredJpeg& out, bool& markRGB) {
  const TSegment& sof = jpeg.Headers[jpeg.Frame];
  const uint8_t* f = &d[sof.Start];
  const int32_t components = f[kSofComponents];
  if (f[4] != 8 || sof.Length < kSofFirstComponent + 3 * static_cast<size_t>(components)) return false;
  if (components != samples) return false;
  out.Width = Be16(f + kSofWidth);
  out.Height = Be16(f + kSofHeight);
  out.Components = components;
  bool jfif = false;
  int32_t adobeTransform = -1;
  for (const TSegment& s : jpeg.Headers) {
    const uint8_t* p = &d[s.Start + 4];
    const size_t payload = s.Length - 4;
    if (s.Marker == kAPP0 && payload >= 5 && std::memcmp(p, "JFIF\0", 5) == 0) jfif = true;
    if (s.Marker == kAPP14 && payload >= 12 && std::memcmp(p, "Adobe", 5) == 0) adobeTransform = p[11];
  }
  switch (photometric) {
    case kPhotometricBlackIsZero:
      return components == 1;
    case kPhotometricYCbCr:
      return components == 3 && adobeTransform != 0;
    case kPhotometricRGB:
      // Stored as they are: readers must not take the components for YCbCr.
      out.RGBComponents = true;
      markRGB = adobeTransform < 0;
      return components == 3 && !jfif && adobeTransform <= 0;
    default:
      return false;
  }
}

// Size of the rows of blocks of the frame: the height of one row of MCUs in an interleaved
// scan of every component, and the MCUs across. False when strips of the frame cannot be
// joined into one scan that readers decode as the strips decode apart: a component sampled
// more coarsely in height than another is smoothed from row to row by readers as they bring
// it to full size, across the rows where two strips meet as well, where each strip decoded on
// its own repeats its own edge.
bool JoinableLayout(std::span<const uint8_t> d, const TParsedJpeg& jpeg, int32_t width,
                    int32_t& mcuHeight, int32_t& mcusAcross) {
  const TSegment& sof = jpeg.Headers[jpeg.Frame];
  const uint8_t* f = &d[sof.Start];
  const int32_t components = f[kSofComponents];
  const TSegment& sos = jpeg.Headers.back();
  if (sos.Length < 5 || d[sos.Start + 4] != components) return false;  // one scan of every component
  int32_t hMax = 1, vMax = 1, vMin = 0x0F;
  if (components > 1) {
    for (int32_t c = 0; c < components; ++c) {
      const uint8_t sampling = f[kSofFirstComponent + 3 * static_cast<size_t>(c) + 1];
      hMax = std::max<int32_t>(hMax, sampling >> 4);
      vMax = std::max<int32_t>(vMax, sampling & 0x0F);
      vMin = std::min<int32_t>(vMin, sampling & 0x0F);
    }
    if (vMin != vMax) return false;
  }
  mcuHeight = 8 * vMax;
  mcusAcross = (width + 8 * hMax - 1) / (8 * hMax);
  return true;
}

// The header segments of a strip from after SOI up to its SOS, with the frame's height as 0, to
// compare the strips of one page.
std::vector<uint8_t> HeaderWithoutHeight(std::span<const uint8_t> d, const TParsedJpeg& jpeg) {
  std::vector<uint8_t> header(d.begin() + 2, d.begin() + static_cast<ptrdiff_t>(jpeg.EntropyStart));
  const size_t at = jpeg.Headers[jpeg.Frame].Start - 2 + kSofHeight;
  header[at] = header[at + 1] = 0;
  return header;
}

std::optional<TIFFStoredJpeg> PageAsJpeg(TStream& stream) {
  const std::optional<TIFFIFDContext> page = TIFFStoredPageIFD(stream);
  if (!page) return std::nullopt;
  const TIFFIFDContext& ifd = *page;

  const int64_t width = ifd.TIFFTagValue(tifftag::ImageWidth, 0);
  const int64_t height = ifd.TIFFTagValue(tifftag::ImageLength, 0);
  const int64_t samples = ifd.TIFFTagValue(tifftag::SamplesPerPixel, 1);
  const uint16_t photometric = static_cast<uint16_t>(ifd.TIFFTagValue(tifftag::Photometric, -1));
  if (ifd.TIFFTagValue(tifftag::Compression, 1) != kTIFFCompressJPEG || width <= 0 || height <= 0 ||
      width > 0xFFFF || height > 0xFFFF || (samples != 1 && samples != 3) ||
      ifd.TIFFTagValue(tifftag::PlanarConfig, 1) != 1 || ifd.TIFFTagValue(tifftag::Orientation, 1) != 1)
    return std::nullopt;
  const std::vector<uint32_t> bits = ifd.TIFFTagValues(tifftag::BitsPerSample);
  if (!std::all_of(bits.begin(), bits.end(), [](uint32_t b) { return b == 8; })) return std::nullopt;
  const std::optional<TIFFStoredStrips> layout = TIFFStoredPageStrips(ifd, height);
  if (!layout) return std::nullopt;
  const std::vector<uint32_t>& offsets = layout->Offsets;
  const std::vector<uint32_t>& counts = layout->Counts;
  const int64_t rows = layout->RowsPerStrip;
  const std::optional<std::vector<uint8_t>> tables = InnerTables(ifd.TIFFTagBytes(tifftag::JPEGTables));
  if (!tables) return std::nullopt;

  // Each strip's complete stream, with the page's tables after its SOI.
  std::vector<std::vector<uint8_t>> strips;
  for (size_t k = 0; k < offsets.size(); ++k) {
    std::vector<uint8_t> data(counts[k]);
    if (data.size() < 4 || !ifd.ReadAt(offsets[k], data.data(), static_cast<int64_t>(data.size())) ||
        data[0] != 0xFF || data[1] != kSOI)
      return std::nullopt;
    std::vector<uint8_t> strip = {0xFF, kSOI};
    Append(strip, *tables);
    Append(strip, std::span<const uint8_t>(data).subspan(2));
    strips.push_back(std::move(strip));
  }

  TIFFStoredJpeg out;
  bool markRGB = false;
  if (strips.size() == 1) {
    std::vector<uint8_t>& d = strips.front();
    const size_t length = StreamLength(d);
    if (length == 0) return std::nullopt;
    d.resize(length);
    const std::optional<TParsedJpeg> jpeg = ParseJpeg(d);
    if (!jpeg || !IsFrameMarker(jpeg->Headers[jpeg->Frame].Marker, true) ||
        !DescribeFrame(d, *jpeg, photometric, static_cast<int32_t>(samples), out, markRGB))
      return std::nullopt;
    out.Data = std::move(d);
  } else {
    // One scan of all strips, a restart marker where each strip began.
    std::vector<TParsedJpeg> parsed;
    for (size_t k = 0; k < strips.size(); ++k) {
      std::optional<TParsedJpeg> jpeg = ParseJpeg(strips[k]);
      if (!jpeg || !IsFrameMarker(jpeg->Headers[jpeg->Frame].Marker, false) || jpeg->Restarts ||
          !jpeg->EndsAfterScan ||
          std::any_of(jpeg->Headers.begin(), jpeg->Headers.end(), [](const TSegment& s) { return s.Marker == kDRI; }))
        return std::nullopt;
      const int64_t stripRows = k + 1 < strips.size() ? rows : height - rows * static_cast<int64_t>(k);
      if (Be16(&strips[k][jpeg->Headers[jpeg->Frame].Start + kSofHeight]) != stripRows) return std::nullopt;
      if (k > 0 && HeaderWithoutHeight(strips[k], *jpeg) != HeaderWithoutHeight(strips[0], parsed[0]))
        return std::nullopt;
      parsed.push_back(std::move(*jpeg));
    }
    const std::vector<uint8_t>& first = strips[0];
    const TParsedJpeg& head = parsed[0];
    int32_t mcuHeight = 0, mcusAcross = 0;
    if (!DescribeFrame(first, head, photometric, static_cast<int32_t>(samples), out, markRGB) ||
        !JoinableLayout(first, head, static_cast<int32_t>(width), mcuHeight, mcusAcross) ||
        rows % mcuHeight != 0)
      return std::nullopt;
    const int64_t interval = mcusAcross * (rows / mcuHeight);
    if (interval < 1 || interval > 0xFFFF) return std::nullopt;
    std::vector<uint8_t>& d = out.Data;
    const TSegment& sos = head.Headers.back();
    d.assign(first.begin(), first.begin() + static_cast<ptrdiff_t>(sos.Start));
    const size_t at = head.Headers[head.Frame].Start + kSofHeight;
    d[at] = static_cast<uint8_t>(height >> 8);
    d[at + 1] = static_cast<uint8_t>(height & 0xFF);
    Append(d, {0xFF, kDRI, 0x00, 0x04, static_cast<uint8_t>(interval >> 8),
                                             static_cast<uint8_t>(interval & 0xFF)});
    Append(d, std::span<const uint8_t>(first).subspan(sos.Start, sos.Length));
    for (size_t k = 0; k < strips.size(); ++k) {
      if (k > 0) Append(d, {0xFF, static_cast<uint8_t>(kRST0 + (k - 1) % 8)});
      const TParsedJpeg& jpeg = parsed[k];
      Append(d, std::span<const uint8_t>(strips[k]).subspan(jpeg.EntropyStart, jpeg.EntropyEnd - jpeg.EntropyStart));
    }
    Append(d, {0xFF, kEOI});
    out.Height = static_cast<int32_t>(height);
  }
  if (out.Width != width || out.Height != height) return std::nullopt;
  // Readers that take the components' meaning from the data alone take three components for
  // YCbCr unless an Adobe segment says otherwise; the segment tells them, before any other.
  if (markRGB) out.Data.insert(out.Data.begin() + 2, std::begin(kAdobeRGB), std::end(kAdobeRGB));
  return out;
}

}  // namespace

std::optional<TIFFStoredJpeg> TIFFPageAsJpeg(TStream& stream) {
  // The page is read whole into memory, in many small reads, as one piece.
  return ReadAsOnePiece(stream, [&stream] { return PageAsJpeg(stream); });
}
