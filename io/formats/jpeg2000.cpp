// The JPEG 2000 reader and writer over OpenJPEG. See jpeg2000.h.
//
// OpenJPEG allocates from the sizes in the code stream's SIZ segment (one record per tile and
// per tile and component while it reads the header, then every component's samples as 32-bit
// values), so the reader finds that segment itself and checks what it would cost before the
// library sees the data. OpenJPEG's messages never reach the user: an error marks the call as
// failed, and each failed call becomes the abort flag.
#include "io/formats/jpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "core/iebitmap.h"
#include "core/iecolorspace.h"
#include "core/iepagebudget.h"
#include "core/ieprogress.h"
#include "io/formats/format_bytes.h"
#include "io/formats/format_rows.h"
#include "io/formats/row_progress.h"
#include "io/iocontenttests.h"
#include "io/ioparams.h"
#include "platform/tstream.h"

namespace {

// OpenJPEG's read buffer: it reads ahead in pieces of this size.
constexpr OPJ_SIZE_T kReadChunk = 64 * 1024;
// The most one read hands OpenJPEG. It asks for a tile's data in one request (a picture of one
// tile: all of its data, hundreds of megabytes); given less, it asks again for the rest, and the
// caller is asked before each piece.
constexpr int64_t kReadPiece = 1024 * 1024;
// Its write buffer.
constexpr OPJ_SIZE_T kWriteChunk = 1024 * 1024;
// What OpenJPEG keeps while it reads a header, per tile and per tile and component (its coding
// parameter records, rounded up).
constexpr int64_t kTileRecordBytes = 8192;
constexpr int64_t kTileComponentBytes = 2048;
// What it keeps for each code-block of the tiles it decodes (the block's record, its segments
// and the packet headers read into it), rounded up; blocks are counted twice over for those
// the edges of the sub-bands and precincts cut.
constexpr int64_t kCodeBlockBytes = 1536;
constexpr int64_t kCodeBlockSpread = 2;
// What it holds while it decodes a band of rows, in copies of the band's samples (four bytes
// each): the band itself, the tile's window on it and the windows of the wavelet levels.
constexpr int64_t kBandCopies = 6;
// Boxes of a JP2 file looked at before its code stream; a file with more is refused.
constexpr int kMaxBoxesBeforeCodestream = 64;
// The SIZ segment up to its component count, and the bytes per component after it.
constexpr int64_t kSizFixedBytes = 42;
constexpr int64_t kSizComponentBytes = 3;
// The most components a code stream may have.
constexpr uint32_t kMaxComponents = 16384;
// Resolution levels the writer asks for (fewer when the image is too small for them).
constexpr int kWriterResolutions = 6;

constexpr uint32_t kBoxJp2c = 0x6A703263;  // "jp2c"
constexpr uint32_t kBoxJp2h = 0x6A703268;  // "jp2h", the header box
constexpr uint32_t kBoxPclr = 0x70636C72;  // "pclr", a palette
constexpr uint32_t kBoxCdef = 0x63646566;  // "cdef", the channels' meanings

uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The window of a TStream that OpenJPEG sees: positions count from start, and nothing beyond
// end is read. Stream exceptions stay on this side of the library.
struct TStreamWindow {
  TStream* stream = nullptr;
  int64_t start = 0;
  int64_t end = 0;   // reading: the end of the data; writing: the furthest byte written
  bool failed = false;
  // While a picture's bands are decoded: asks the caller before each piece of data is read,
  // true when it stopped the read (OpenJPEG reads all of a tile's data before it decodes any of
  // it).
  std::function<bool()> stopped;
};

OPJ_SIZE_T ReadFn(void* buffer, OPJ_SIZE_T count, void* user) {
  auto& w = *static_cast<TStreamWindow*>(user);
  if (w.stopped && w.stopped()) return static_cast<OPJ_SIZE_T>(-1);
  try {
    const int64_t at = w.stream->Position();
    const int64_t n = std::min({static_cast<int64_t>(count), w.end - at, kReadPiece});
    const int64_t got = n > 0 ? w.stream->Read(buffer, n) : 0;
    return got > 0 ? static_cast<OPJ_SIZE_T>(got) : static_cast<OPJ_SIZE_T>(-1);
  } catch (const std::exception&) {
    w.failed = true;
    return static_cast<OPJ_SIZE_T>(-1);
  }
}

OPJ_OFF_T ReadSkipFn(OPJ_OFF_T count, void* user) {
  auto& w = *static_cast<TStreamWindow*>(user);
  try {
    const int64_t at = w.stream->Position();
    const int64_t to = std::clamp<int64_t>(at + count, w.start, w.end);
    if (w.stream->Seek(to, soBeginning) != to) return -1;
    return to - at;
  } catch (const std::exception&) {
    w.failed = true;
    return -1;
  }
}

OPJ_BOOL ReadSeekFn(OPJ_OFF_T offset, void* user) {
  auto& w = *static_cast<TStreamWindow*>(user);
  if (offset < 0 || offset > w.end - w.start) return OPJ_FALSE;
  try {
    return w.stream->Seek(w.start + offset, soBeginning) == w.start + offset ? OPJ_TRUE : OPJ_FALSE;
  } catch (const std::exception&) {
    w.failed = true;
    return OPJ_FALSE;
  }
}

// Moves the write position to target, filling with zeros what lies beyond the bytes written.
bool WriteMoveTo(TStreamWindow& w, int64_t target) {
  if (target < w.start) return false;
  if (target <= w.end) return w.stream->Seek(target, soBeginning) == target;
  if (w.stream->Seek(w.end, soBeginning) != w.end) return false;
  const std::vector<uint8_t> zeros(static_cast<size_t>(std::min<int64_t>(target - w.end, 65536)));
  while (w.end < target) {
    const int64_t n = std::min<int64_t>(target - w.end, static_cast<int64_t>(zeros.size()));
    if (w.stream->Write(zeros.data(), n) != n) return false;
    w.end += n;
  }
  return true;
}

OPJ_SIZE_T WriteFn(void* buffer, OPJ_SIZE_T count, void* user) {
  auto& w = *static_cast<TStreamWindow*>(user);
  try {
    const auto n = static_cast<int64_t>(count);
    if (w.stream->Write(buffer, n) != n) {
      w.failed = true;
      return static_cast<OPJ_SIZE_T>(-1);
    }
    w.end = std::max(w.end, w.stream->Position());
    return count;
  } catch (const std::exception&) {
    w.failed = true;
    return static_cast<OPJ_SIZE_T>(-1);
  }
}

OPJ_OFF_T WriteSkipFn(OPJ_OFF_T count, void* user) {
  auto& w = *static_cast<TStreamWindow*>(user);
  try {
    const int64_t at = w.stream->Position();
    if (!WriteMoveTo(w, at + count)) {
      w.failed = true;
      return -1;
    }
    return count;
  } catch (const std::exception&) {
    w.failed = true;
    return -1;
  }
}

OPJ_BOOL WriteSeekFn(OPJ_OFF_T offset, void* user) {
  auto& w = *static_cast<TStreamWindow*>(user);
  try {
    if (WriteMoveTo(w, w.start + offset)) return OPJ_TRUE;
  } catch (const std::exception&) {
  }
  w.failed = true;
  return OPJ_FALSE;
}

void ErrorFn(const char*, void* user) { *static_cast<bool*>(user) = true; }
void QuietFn(const char*, void*) {}

struct CodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using TCodec = std::unique_ptr<opj_codec_t, CodecDeleter>;
using TOpjStream = std::unique_ptr<opj_stream_t, StreamDeleter>;
using TOpjImage = std::unique_ptr<opj_image_t, ImageDeleter>;

// A codec whose errors set *error and whose other messages are dropped.
TCodec MakeCodec(opj_codec_t* codec, bool* error) {
  TCodec c(codec);
  if (c) {
    opj_set_error_handler(c.get(), ErrorFn, error);
    opj_set_warning_handler(c.get(), QuietFn, nullptr);
    opj_set_info_handler(c.get(), QuietFn, nullptr);
  }
  return c;
}

TOpjStream MakeStream(TStreamWindow& window, bool input) {
  TOpjStream s(opj_stream_create(input ? kReadChunk : kWriteChunk, input ? OPJ_TRUE : OPJ_FALSE));
  if (!s) return s;
  opj_stream_set_user_data(s.get(), &window, nullptr);
  if (input) {
    opj_stream_set_user_data_length(s.get(), static_cast<OPJ_UINT64>(window.end - window.start));
    opj_stream_set_read_function(s.get(), ReadFn);
    opj_stream_set_skip_function(s.get(), ReadSkipFn);
    opj_stream_set_seek_function(s.get(), ReadSeekFn);
  } else {
    opj_stream_set_write_function(s.get(), WriteFn);
    opj_stream_set_skip_function(s.get(), WriteSkipFn);
    opj_stream_set_seek_function(s.get(), WriteSeekFn);
  }
  return s;
}

// Reads count bytes at an absolute position inside the window; false when they are not there.
bool ReadAt(TStream& stream, int64_t at, int64_t end, uint8_t* buffer, int64_t count) {
  if (at < 0 || count > end - at || stream.Seek(at, soBeginning) != at) return false;
  return stream.Read(buffer, count) == count;
}

// A box of a JP2 file: where its contents begin and end, and its type.
struct TBox {
  int64_t contents = 0;
  int64_t end = 0;
  uint32_t type = 0;
};

// The box at `at` (which must end by `end`); false when its header is damaged.
bool ReadBox(TStream& stream, int64_t at, int64_t end, TBox& box) {
  uint8_t head[16];
  if (!ReadAt(stream, at, end, head, 8)) return false;
  int64_t length = Be32(head);
  int64_t headSize = 8;
  if (length == 1) {
    if (!ReadAt(stream, at + 8, end, head + 8, 8)) return false;
    const uint64_t wide = static_cast<uint64_t>(Be32(head + 8)) << 32 | Be32(head + 12);
    if (wide > static_cast<uint64_t>(end - at)) return false;
    length = static_cast<int64_t>(wide);
    headSize = 16;
  } else if (length == 0) {
    length = end - at;
  }
  if (length < headSize || length > end - at) return false;
  box = {at + headSize, at + length, Be32(head + 4)};
  return true;
}

// What the reader needs to know of a JP2 file before OpenJPEG reads it.
struct TJp2Layout {
  int64_t Codestream = -1;  // where its code stream begins (the contents of its "jp2c" box)
  // Its header holds a palette or channel definitions, which OpenJPEG applies to the decoded
  // image once: such a file cannot be decoded band after band by one decoder.
  bool ChannelBoxes = false;
};

TJp2Layout Jp2Layout(TStream& stream, int64_t start, int64_t end) {
  TJp2Layout layout;
  int64_t at = start;
  for (int i = 0; i < kMaxBoxesBeforeCodestream && at < end; ++i) {
    TBox box;
    // The code stream's box may run to the end of the data whatever it declares.
    if (!ReadBox(stream, at, end, box)) return layout;
    if (box.type == kBoxJp2c) {
      layout.Codestream = box.contents;
      return layout;
    }
    if (box.type == kBoxJp2h) {
      int64_t inner = box.contents;
      for (int k = 0; k < kMaxBoxesBeforeCodestream && inner < box.end; ++k) {
        TBox child;
        if (!ReadBox(stream, inner, box.end, child)) break;
        if (child.type == kBoxPclr || child.type == kBoxCdef) layout.ChannelBoxes = true;
        inner = child.end;
      }
    }
    at = box.end;
  }
  return layout;
}

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// The picture as the code stream's SIZ segment declares it: the area of the reference grid,
// the tile grid and each component's sampling steps.
struct TSizSegment {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int64_t tileWidth = 0, tileHeight = 0, tileX0 = 0, tileY0 = 0;
  std::vector<std::pair<int64_t, int64_t>> steps;  // per component: dx, dy

  int64_t TileColumns() const { return CeilDiv(x1 - tileX0, tileWidth); }
  int64_t TileRows() const { return CeilDiv(y1 - tileY0, tileHeight); }
};

// Reads the code stream's SIZ segment; false when it is damaged, or when the tile records
// OpenJPEG allocates as it reads the header would exceed IEFormatMemoryLimit (leaving the reason
// for IETakeBudgetRefusal). Sizes OpenJPEG itself refuses may pass: it reports them.
bool ReadSizSegment(TStream& stream, int64_t at, int64_t end, TSizSegment& s) {
  uint8_t siz[kSizFixedBytes];
  if (!ReadAt(stream, at, end, siz, kSizFixedBytes)) return false;
  if (IEBe16(siz) != 0xFF4F || IEBe16(siz + 2) != 0xFF51) return false;
  s.x1 = Be32(siz + 8), s.y1 = Be32(siz + 12), s.x0 = Be32(siz + 16), s.y0 = Be32(siz + 20);
  s.tileWidth = Be32(siz + 24), s.tileHeight = Be32(siz + 28), s.tileX0 = Be32(siz + 32), s.tileY0 = Be32(siz + 36);
  const uint32_t components = IEBe16(siz + 40);
  if (s.x1 <= s.x0 || s.y1 <= s.y0 || s.tileWidth == 0 || s.tileHeight == 0 || s.tileX0 > s.x0 ||
      s.tileY0 > s.y0 || components == 0 || components > kMaxComponents)
    return false;
  std::vector<uint8_t> sizes(components * kSizComponentBytes);
  if (!ReadAt(stream, at + kSizFixedBytes, end, sizes.data(), static_cast<int64_t>(sizes.size()))) return false;
  for (uint32_t c = 0; c < components; ++c) {
    const int64_t dx = sizes[c * 3 + 1], dy = sizes[c * 3 + 2];
    if (dx == 0 || dy == 0) return false;
    s.steps.emplace_back(dx, dy);
  }
  // Counts of tiles may exceed 64 bits: the estimate is made in floating point.
  const double tiles = static_cast<double>(s.TileColumns()) * static_cast<double>(s.TileRows());
  const double bytes = tiles * static_cast<double>(kTileRecordBytes + int64_t{components} * kTileComponentBytes);
  if (bytes <= static_cast<double>(IEFormatMemoryLimit)) return true;
  constexpr double kMaxBytes = 9.0e18;  // within int64_t
  IEKeepRefusal(IESizeLimitReason(s.x1 - s.x0, s.y1 - s.y0, static_cast<int64_t>(std::min(bytes, kMaxBytes)),
                                   IEFormatMemoryLimit));
  return false;
}

// How the picture is decoded: in bands of rows of the reference grid, a new band where the
// last ended, each band in areas of whole tile columns, a new area where the last ended. A
// picture of several tiles is cut at tile edges, so that each tile is decoded once and whole
// (OpenJPEG decodes every tile an area crosses): whole tile rows a band when its tiles are
// lower than a band, else one tile row a band, in areas of as many tile columns as a band's
// bytes hold (at least one).
struct TBandPlan {
  int64_t Rows = 1;
  bool TileAligned = false;
  int64_t Columns = 1;    // tile columns an area spans
  int64_t WorkBytes = 0;  // what OpenJPEG holds while it decodes an area

  int64_t End(const TSizSegment& s, int64_t from) const {
    if (TileAligned) return std::min(s.y1, s.tileY0 + ((from - s.tileY0) / Rows + 1) * Rows);
    return std::min(s.y1, from + Rows);
  }
  int64_t Right(const TSizSegment& s, int64_t from) const {
    return std::min(s.x1, s.tileX0 + ((from - s.tileX0) / s.tileWidth + Columns) * s.tileWidth);
  }
};

// Plans the bands of IEJ2kBandBytes and reckons what OpenJPEG holds for an area: the tile
// records, the code-blocks of the tiles an area crosses (OpenJPEG keeps every code-block of a
// tile while it decodes a part of it) and the area's samples.
TBandPlan PlanBands(const TSizSegment& s, opj_codec_t* codec) {
  TBandPlan plan;
  double rowBytes = 0;
  for (const auto& [dx, dy] : s.steps)
    rowBytes += static_cast<double>(CeilDiv(s.x1, dx) - CeilDiv(s.x0, dx)) * sizeof(OPJ_INT32) / static_cast<double>(dy);
  const int64_t height = s.y1 - s.y0;
  plan.Rows = std::clamp<int64_t>(static_cast<int64_t>(static_cast<double>(IEJ2kBandBytes) / std::max(rowBytes, 1.0)),
                                  1, height);
  const int64_t tiles = s.TileColumns() * s.TileRows();
  plan.Columns = s.TileColumns();
  if (tiles > 1) {
    const double tileBytes = rowBytes / static_cast<double>(s.x1 - s.x0) * static_cast<double>(s.tileWidth) *
                             static_cast<double>(s.tileHeight);
    if (s.tileHeight > plan.Rows)
      plan.Columns = std::clamp<int64_t>(static_cast<int64_t>(static_cast<double>(IEJ2kBandBytes) / tileBytes), 1,
                                         s.TileColumns());
    plan.Rows = std::max<int64_t>(plan.Rows / s.tileHeight, 1) * s.tileHeight;
    plan.TileAligned = true;
  }
  // Tiles held at once: a single tile, else the tile rows and columns an area crosses (one more
  // each way where it reaches back for the samples of subsampled components).
  const int64_t heldTileRows = tiles == 1 ? 1 : std::min(s.TileRows(), CeilDiv(plan.Rows, s.tileHeight) + 1);
  const int64_t heldRows = tiles == 1 ? height : std::min(height, heldTileRows * s.tileHeight);
  const int64_t heldTileColumns = std::min(s.TileColumns(), plan.Columns + 1);
  opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
  double blocks = 0;
  for (size_t c = 0; c < s.steps.size(); ++c) {
    const auto [dx, dy] = s.steps[c];
    uint32_t blockArea = 1;
    uint32_t levels = 1;
    if (info != nullptr && info->m_default_tile_info.tccp_info != nullptr && c < info->nbcomps) {
      const opj_tccp_info_t& tccp = info->m_default_tile_info.tccp_info[c];
      blockArea = uint32_t{1} << std::min<uint32_t>(tccp.cblkw + tccp.cblkh, 20);
      levels = tccp.numresolutions;
    }
    const int64_t columns = heldTileColumns == s.TileColumns() ? CeilDiv(s.x1, dx) - CeilDiv(s.x0, dx)
                                                               : CeilDiv(heldTileColumns * s.tileWidth, dx);
    const double samples = static_cast<double>(columns) * static_cast<double>(CeilDiv(heldRows, dy));
    blocks += samples / blockArea * kCodeBlockSpread + static_cast<double>(heldTileColumns * heldTileRows) * levels * 3;
  }
  opj_destroy_cstr_info(&info);
  const double tileRecords =
      static_cast<double>(tiles) * static_cast<double>(kTileRecordBytes + static_cast<int64_t>(s.steps.size()) * kTileComponentBytes);
  int64_t highestStepX = 1, highestStepY = 1;
  for (const auto& [dx, dy] : s.steps) {
    highestStepX = std::max(highestStepX, dx);
    highestStepY = std::max(highestStepY, dy);
  }
  // An area reaches back to the component rows and columns before its first (see DecodeBands).
  const double widthShare =
      std::min(1.0, static_cast<double>(plan.Columns * s.tileWidth + highestStepX) / static_cast<double>(s.x1 - s.x0));
  const double bandBytes =
      static_cast<double>(std::min(plan.Rows, height) + highestStepY) * rowBytes * widthShare * kBandCopies;
  constexpr double kMaxBytes = 9.0e18;  // within int64_t
  plan.WorkBytes = static_cast<int64_t>(std::min(tileRecords + blocks * kCodeBlockBytes + bandBytes, kMaxBytes));
  return plan;
}

enum class TColourKind { Grey, RGB, YCbCr, Other };

TColourKind ColourKind(const opj_image_t& image) {
  switch (image.color_space) {
    case OPJ_CLRSPC_GRAY: return TColourKind::Grey;
    case OPJ_CLRSPC_SRGB: return TColourKind::RGB;
    case OPJ_CLRSPC_SYCC: return TColourKind::YCbCr;
    // A bare code stream names no colour space: three components or more are RGB.
    case OPJ_CLRSPC_UNKNOWN:
    case OPJ_CLRSPC_UNSPECIFIED: return image.numcomps >= 3 ? TColourKind::RGB : TColourKind::Grey;
    default: return TColourKind::Other;
  }
}

// The components that give the colours: the first one (grey) or three that are not opacity,
// in their order; a missing one is component 0.
std::vector<uint32_t> ColourComponents(const opj_image_t& image, TColourKind kind) {
  std::vector<uint32_t> colour;
  for (uint32_t c = 0; c < image.numcomps; ++c)
    if (image.comps[c].alpha == 0) colour.push_back(c);
  colour.resize(kind == TColourKind::Grey ? 1 : 3, 0);
  return colour;
}

// One component's samples as the image's rows see them.
struct TPlane {
  const OPJ_INT32* data = nullptr;
  uint32_t width = 0;
  uint32_t shift = 0;    // 32 - precision: moves a sample's top bit to bit 31
  uint32_t offset = 0;   // added to signed samples to make them unsigned
  std::vector<uint32_t> column;  // per image column, the component column
  std::vector<uint32_t> row;     // per image row, the component row

  uint32_t Raw(int32_t x, int32_t y) const {
    return static_cast<uint32_t>(data[size_t{row[y]} * width + column[x]]) + offset;
  }
  uint8_t At(int32_t x, int32_t y) const { return static_cast<uint8_t>((Raw(x, y) << shift) >> 24); }
};

// For every image position the component position it takes: (reference position) div step,
// counted from the component's origin; one outside the component is 0.
std::vector<uint32_t> Positions(int32_t count, uint32_t origin, uint32_t step, uint32_t componentOrigin,
                                uint32_t size) {
  std::vector<uint32_t> at(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const int64_t p = (int64_t{origin} + i) / step - componentOrigin;
    at[static_cast<size_t>(i)] = p < 0 || p >= size ? 0 : static_cast<uint32_t>(p);
  }
  return at;
}

// The planes of a decoded area that give rows rows of width columns of the page from reference
// row yOrigin and column xOrigin. native: signed samples keep their two's complement
// form (no offset). False for a component without samples.
bool MakePlanes(const opj_image_t& area, const std::vector<uint32_t>& colour, int32_t width, int64_t xOrigin,
                int32_t rows, int64_t yOrigin, bool native, std::vector<TPlane>& planes) {
  planes.assign(colour.size(), TPlane{});
  for (size_t i = 0; i < colour.size(); ++i) {
    const opj_image_comp_t& c = area.comps[colour[i]];
    if (c.data == nullptr || c.w == 0 || c.h == 0 || c.dx == 0 || c.dy == 0 || c.prec == 0 || c.prec > 32)
      return false;
    TPlane& plane = planes[i];
    plane.data = c.data;
    plane.width = c.w;
    plane.shift = 32 - c.prec;
    plane.offset = c.sgnd && !native ? uint32_t{1} << (c.prec - 1) : 0;
    plane.column = Positions(width, static_cast<uint32_t>(xOrigin), c.dx, c.x0, c.w);
    plane.row = Positions(rows, static_cast<uint32_t>(yOrigin), c.dy, c.y0, c.h);
  }
  return true;
}

uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Stores count rows of width pixels into the page from column left of row first, plane row k
// and column i giving page row first + k and column left + i, and advances the row progress
// by units over them (fewer than count for an area narrower than the page: its band's rows
// count once, shared among the band's areas).
void StoreRows(TColourKind kind, const std::vector<TPlane>& planes, TIEBitmap& bitmap, int32_t left, int32_t first,
               int32_t width, int32_t count, int32_t units, TIERowProgress& rows, TIEProgressInfo& progress) {
  const TJ2kYCbCrTables& t = J2kYCbCrTables();
  for (int32_t y = 0; y < count && !progress.IsAborting(); ++y) {
    uint8_t* out = bitmap.GetScanline(first + y);
    for (int32_t x = 0; x < width; ++x) {
      const int32_t at = left + x;
      switch (bitmap.GetPixelFormat()) {
        case ie1g:
          if (planes[0].At(x, y) != 0) out[at >> 3] |= static_cast<uint8_t>(0x80 >> (at & 7));
          continue;
        case ie8g: out[at] = planes[0].At(x, y); continue;
        case ie16g: {
          const TPlane& p = planes[0];
          // Samples of up to 16 bits as they are; wider ones by their top 16 bits.
          reinterpret_cast<uint16_t*>(out)[at] =
              static_cast<uint16_t>(p.shift >= 16 ? p.Raw(x, y) : (p.Raw(x, y) << p.shift) >> 16);
          continue;
        }
        default: break;
      }
      uint8_t* px = out + 3 * at;
      if (kind == TColourKind::Grey) {
        px[0] = px[1] = px[2] = planes[0].At(x, y);
      } else if (kind == TColourKind::RGB) {
        px[0] = planes[2].At(x, y);
        px[1] = planes[1].At(x, y);
        px[2] = planes[0].At(x, y);
      } else {
        const int32_t luma = planes[0].At(x, y), cb = planes[1].At(x, y), cr = planes[2].At(x, y);
        px[0] = Clamp255(luma + t.BlueFromCb[cb]);
        px[1] = Clamp255(luma + t.GreenFromCb[cb] + t.GreenFromCr[cr]);
        px[2] = Clamp255(luma + t.RedFromCr[cr]);
      }
    }
    const auto done = [&](int64_t k) { return static_cast<int32_t>(int64_t{units} * k / count); };
    if (done(y + 1) > done(y)) rows.Advance(done(y + 1) - done(y));
  }
}

// Fills the depth and samples of the parameters from a header or a decoded band; false (abort
// flag set) for a colour space this reader does not take.
bool FillSamples(const opj_image_t& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  const TColourKind kind = ColourKind(image);
  if (kind == TColourKind::Other || image.numcomps == 0) {
    progress.SetAborting();
    return false;
  }
  params.BitsPerSample = static_cast<int32_t>(image.comps[ColourComponents(image, kind)[0]].prec);
  params.SamplesPerPixel = kind == TColourKind::Grey ? 1 : 3;
  return true;
}

// Fills the parameters from the header; false (abort flag set) for a colour space this reader
// does not take.
bool FillParams(const opj_image_t& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  if (!FillSamples(image, params, progress)) return false;
  params.ImageCount = 1;
  params.SetDpiX(IEDefaultDpiX);
  params.SetDpiY(IEDefaultDpiY);
  params.FreeColorMap();
  params.Width = params.StoredWidth = static_cast<int32_t>(std::min<int64_t>(int64_t{image.x1} - image.x0, INT32_MAX));
  params.Height = params.StoredHeight = static_cast<int32_t>(std::min<int64_t>(int64_t{image.y1} - image.y0, INT32_MAX));
  return true;
}

// The image format of a decode: ie1g for 1-bit grey, else ie24RGB; native grey keeps its depth.
TIEPixelFormat DeliveredFormat(TColourKind kind, int32_t precision, bool native) {
  if (kind != TColourKind::Grey) return ie24RGB;
  if (native) return precision > 8 ? ie16g : ie8g;
  return precision == 1 ? ie1g : ie24RGB;
}

// What each decoded band must share with the first: the colour space and the components'
// steps, depths, signs and meanings.
std::vector<uint32_t> ComponentsLayout(const opj_image_t& image) {
  std::vector<uint32_t> layout = {static_cast<uint32_t>(image.color_space), image.numcomps};
  for (uint32_t c = 0; c < image.numcomps; ++c) {
    const opj_image_comp_t& p = image.comps[c];
    layout.insert(layout.end(), {p.dx, p.dy, p.prec, p.sgnd, static_cast<uint32_t>(p.alpha)});
  }
  return layout;
}

// The number of resolution levels an image of this size can carry (at most the writer's
// default): the smallest level must keep at least one sample in each direction.
int WriterResolutions(int32_t width, int32_t height) {
  int levels = 1;
  while (levels < kWriterResolutions && (std::min(width, height) >> levels) > 0) ++levels;
  return levels;
}

bool AlphaNotOpaque(TIEBitmap& image) {
  if (!image.HasAlphaChannel()) return false;
  TIEBitmap& alpha = *image.GetAlphaChannel();
  if (alpha.GetWidth() != image.GetWidth() || alpha.GetHeight() != image.GetHeight()) return false;
  for (int32_t y = 0; y < alpha.GetHeight(); ++y) {
    const uint8_t* row = alpha.GetScanline(y);
    if (std::any_of(row, row + alpha.GetWidth(), [](uint8_t a) { return a != 255; })) return true;
  }
  return false;
}

// The OpenJPEG image of the bitmap (ie1g or ie24RGB): grey or RGB, plus opacity when asked.
// Nullptr when the rows were aborted.
TOpjImage BuildImage(TIEBitmap& bitmap, bool grey, int32_t precision, bool withAlpha, TIEProgressInfo& progress) {
  const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
  const uint32_t count = grey ? 1 : withAlpha ? 4 : 3;
  std::vector<opj_image_cmptparm_t> parts(count);
  for (opj_image_cmptparm_t& p : parts) {
    p = {};
    p.dx = p.dy = 1;
    p.w = static_cast<OPJ_UINT32>(width);
    p.h = static_cast<OPJ_UINT32>(height);
    p.prec = static_cast<OPJ_UINT32>(precision);
    p.sgnd = 0;
  }
  TOpjImage image(opj_image_create(count, parts.data(), grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
  if (!image) return image;
  image->x0 = image->y0 = 0;
  image->x1 = static_cast<OPJ_UINT32>(width);
  image->y1 = static_cast<OPJ_UINT32>(height);
  if (withAlpha) image->comps[3].alpha = 1;
  const double maximum = static_cast<double>((int64_t{1} << precision) - 1);
  const auto scale = [&](int32_t byte) { return static_cast<OPJ_INT32>(std::trunc(byte / 255.0 * maximum)); };
  const bool bilevel = bitmap.GetPixelFormat() == ie1g;
  TIERowProgress rows(progress, height);
  for (int32_t y = 0; y < height; ++y) {
    if (progress.IsAborting()) return nullptr;
    const uint8_t* in = bitmap.GetScanline(y);
    const uint8_t* alpha = withAlpha ? bitmap.GetAlphaChannel()->GetScanline(y) : nullptr;
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int32_t x = 0; x < width; ++x) {
      if (bilevel) {
        image->comps[0].data[at + x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
        continue;
      }
      const uint8_t* px = in + 3 * x;
      if (grey) {
        image->comps[0].data[at + x] = scale(IEGray8(px[2], px[1], px[0]));
        continue;
      }
      image->comps[0].data[at + x] = scale(px[2]);
      image->comps[1].data[at + x] = scale(px[1]);
      image->comps[2].data[at + x] = scale(px[0]);
      if (alpha != nullptr) image->comps[3].data[at + x] = scale(alpha[x]);
    }
    rows.Advance();
  }
  return image;
}

}  // namespace

const TJ2kYCbCrTables& J2kYCbCrTables() {
  static const TJ2kYCbCrTables tables = [] {
    // The factors in single precision, as the coefficients are given; the products in double.
    const float kr = 0.299f, kg = 0.587f, kb = 0.114f;
    const float redCr = 2.0f - 2.0f * kr;
    const float greenCr = kr * redCr / kg;
    const float blueCb = 2.0f - 2.0f * kb;
    const float greenCb = kb * blueCb / kg;
    TJ2kYCbCrTables t{};
    for (int32_t i = 0; i < 256; ++i) {
      const double d = i - 128;
      t.RedFromCr[i] = static_cast<int32_t>(std::nearbyint(double{redCr} * d));
      t.GreenFromCr[i] = -static_cast<int32_t>(std::nearbyint(double{greenCr} * d));
      t.BlueFromCb[i] = static_cast<int32_t>(std::nearbyint(double{blueCb} * d));
      t.GreenFromCb[i] = -static_cast<int32_t>(std::nearbyint(double{greenCb} * d));
    }
    return t;
  }();
  return tables;
}

namespace {

// One OpenJPEG decoder over the data, with the image its header describes. It stays where it
// was made: its codec reports errors into it.
struct TDecoder {
  bool error = false;
  TCodec codec;
  TOpjStream input;
  TOpjImage image;

  TDecoder() = default;
  TDecoder(const TDecoder&) = delete;
  TDecoder& operator=(const TDecoder&) = delete;

  // A new decoder that has read the header; false when the header cannot be read.
  bool Open(TStreamWindow& window, bool jp2) {
    image.reset();
    codec.reset();
    input.reset();
    error = false;
    if (window.stream->Seek(window.start, soBeginning) != window.start) return false;
    codec = MakeCodec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K), &error);
    input = MakeStream(window, true);
    opj_dparameters_t settings;
    opj_set_default_decoder_parameters(&settings);
    opj_image_t* raw = nullptr;
    // Data that ends early is damage, not a smaller picture.
    const bool ready = codec && input && opj_setup_decoder(codec.get(), &settings) &&
                       opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE) &&
                       opj_read_header(input.get(), codec.get(), &raw);
    image.reset(raw);
    return ready && image != nullptr && !error;
  }
};

// Decodes the picture area by area into the page (allocated at the first area, when the
// decoded components are known), each area's samples stored before the next area is decoded.
// One decoder serves every band of a picture of one tile without palette or channel boxes;
// any other picture gets a decoder of its own for each area, since OpenJPEG decodes an area of
// such a picture only once. The caller is asked before each area and while its data is read.
void DecodeBands(TDecoder& decoder, TStreamWindow& window, bool jp2, bool oneDecoder, const TSizSegment& siz,
                 const TBandPlan& plan, TIEBitmap& bitmap, TIOParamsVals& params, bool native,
                 TIEProgressInfo& progress) {
  const int32_t width = params.Width, height = params.Height;
  if (siz.x1 > INT32_MAX || siz.y1 > INT32_MAX || siz.x1 - siz.x0 != width || siz.y1 - siz.y0 != height) {
    progress.SetAborting();
    return;
  }
  // Where an area must start to hold, for every component, the sample that reference position
  // at takes (the component's sample at or before it): a subsampled component gives an area's
  // first row or column, when it is not on the component's grid, a sample from before it.
  const auto reach = [&siz](int64_t at, int64_t origin, bool vertical) {
    int64_t start = at;
    for (const auto& [dx, dy] : siz.steps) {
      const int64_t step = vertical ? dy : dx;
      start = std::min(start, at / step * step);
    }
    return std::max(origin, start);
  };
  TIERowProgress rows(progress, height);
  struct TAsking {
    TStreamWindow& window;
    ~TAsking() { window.stopped = nullptr; }
  } asking{window};
  window.stopped = [&rows, &progress] {
    rows.Ask();
    return progress.IsAborting();
  };
  std::vector<uint32_t> layout;  // of the first area's components
  TColourKind kind = TColourKind::Other;
  std::vector<uint32_t> colour;
  std::vector<TPlane> planes;
  for (int64_t from = siz.y0; from < siz.y1 && !progress.IsAborting();) {
    const int64_t to = plan.End(siz, from);
    const int64_t top = reach(from, siz.y0, true);
    for (int64_t left = siz.x0; left < siz.x1 && !window.stopped();) {
      const int64_t right = plan.Right(siz, left);
      if (!layout.empty() && !oneDecoder && !decoder.Open(window, jp2)) {
        progress.SetAborting();
        return;
      }
      if (!opj_set_decode_area(decoder.codec.get(), decoder.image.get(),
                               static_cast<OPJ_INT32>(reach(left, siz.x0, false)), static_cast<OPJ_INT32>(top),
                               static_cast<OPJ_INT32>(right), static_cast<OPJ_INT32>(to)) ||
          !opj_decode(decoder.codec.get(), decoder.input.get(), decoder.image.get()) || decoder.error ||
          window.failed) {
        progress.SetAborting();
        return;
      }
      const opj_image_t& area = *decoder.image;
      if (layout.empty()) {
        // The decoded components (a palette expanded, channels defined) tell the page's format.
        if (!FillSamples(area, params, progress)) return;
        kind = ColourKind(area);
        colour = ColourComponents(area, kind);
        layout = ComponentsLayout(area);
        if (!IEAllocateReadImage(bitmap, width, height, DeliveredFormat(kind, params.BitsPerSample, native), progress))
          return;
      } else if (ComponentsLayout(area) != layout) {
        progress.SetAborting();
        return;
      }
      const auto count = static_cast<int32_t>(to - from);
      const auto columns = static_cast<int32_t>(right - left);
      if (!MakePlanes(area, colour, columns, left, count, from, native, planes)) {
        progress.SetAborting();
        return;
      }
      // The band's rows count once in the progress, shared out among its areas by width.
      const auto share = [&](int64_t x) { return static_cast<int32_t>(int64_t{count} * (x - siz.x0) / width); };
      StoreRows(kind, planes, bitmap, static_cast<int32_t>(left - siz.x0), static_cast<int32_t>(from - siz.y0),
                columns, count, share(right) - share(left), rows, progress);
      left = right;
    }
    from = to;
  }
}

void Decode(TStream& stream, TIEBitmap& image, TIOParamsVals& params, bool paramsOnly, bool native,
            TIEProgressInfo& progress) {
  const bool jp2 = IsJp2Stream(stream);
  if (!jp2 && !IsJ2kStream(stream)) {
    progress.SetAborting();
    return;
  }
  TStreamWindow window;
  window.stream = &stream;
  window.start = stream.Position();
  window.end = stream.Size();
  const TJp2Layout layout = jp2 ? Jp2Layout(stream, window.start, window.end) : TJp2Layout{window.start, false};
  TSizSegment siz;
  TDecoder decoder;
  if (layout.Codestream < 0 || !ReadSizSegment(stream, layout.Codestream, window.end, siz) ||
      !decoder.Open(window, jp2)) {
    progress.SetAborting();
    return;
  }
  if (!FillParams(*decoder.image, params, progress) || paramsOnly) return;
  // What OpenJPEG holds for a band stays in memory beside the page until the page is filled:
  // both must be within the limit and the load budget before the decode allocates them.
  const TBandPlan plan = PlanBands(siz, decoder.codec.get());
  if (plan.WorkBytes > IEFormatMemoryLimit) {
    IEKeepRefusal(IESizeLimitReason(params.Width, params.Height, plan.WorkBytes, IEFormatMemoryLimit));
    progress.SetAborting();
    return;
  }
  const int64_t pageBytes =
      IEPageBytes(params.Width, params.Height, DeliveredFormat(ColourKind(*decoder.image), params.BitsPerSample, native));
  if (!IEAskDecodeBudget(plan.WorkBytes, pageBytes).Allowed()) {
    progress.SetAborting();
    return;
  }
  const bool oneDecoder = siz.TileColumns() * siz.TileRows() == 1 && !layout.ChannelBoxes;
  DecodeBands(decoder, window, jp2, oneDecoder, siz, plan, image, params, native, progress);
}

}  // namespace

void ReadJpeg2000(TStream& stream, TIEBitmap& image, TIOParamsVals& params, bool paramsOnly,
                  TIEProgressInfo& progress) {
  Decode(stream, image, params, paramsOnly, false, progress);
}

void ReadJpeg2000Native(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  Decode(stream, image, params, false, true, progress);
}

void WriteJpeg2000(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEJpeg2000Format format,
                   TIEProgressInfo& progress) {
  if (image.IsEmpty()) {
    progress.SetAborting();
    return;
  }
  TIEBitmap* source = &image;
  TIEBitmap converted;
  if (image.GetPixelFormat() != ie1g && image.GetPixelFormat() != ie24RGB) {
    if (!converted.Allocate(image.GetWidth(), image.GetHeight(), ie24RGB) || !converted.CopyAndConvertFormat(image)) {
      progress.SetAborting();
      return;
    }
    source = &converted;
  }
  if (source->GetPixelFormat() == ie1g) {
    params.BitsPerSample = 1;
    params.J2000_ColorSpace = 0;
  }
  // A sample depth the coder cannot take from 8-bit pixels is written at 8 bits.
  const int32_t precision = params.BitsPerSample >= 1 && params.BitsPerSample <= 16 ? params.BitsPerSample : 8;
  const bool grey = params.J2000_ColorSpace == 0;
  const bool withAlpha = !grey && source == &image && AlphaNotOpaque(image);
  TOpjImage picture = BuildImage(*source, grey, precision, withAlpha, progress);
  if (!picture) {
    progress.SetAborting();
    return;
  }

  opj_cparameters_t settings;
  opj_set_default_encoder_parameters(&settings);
  settings.tcp_numlayers = 1;
  settings.cp_disto_alloc = 1;
  // The rate is the coded size over the samples' size; the coder takes the inverse ratio, and
  // 0 for no limit (the reversible transform then codes without loss).
  const double rate = params.J2000_Rate;
  settings.tcp_rates[0] = rate > 0 && rate < 1 ? static_cast<float>(1.0 / rate) : 0.0f;
  if (params.J2000_Progression == 1) settings.prog_order = OPJ_RLCP;
  else settings.prog_order = OPJ_LRCP;
  settings.numresolution = WriterResolutions(source->GetWidth(), source->GetHeight());
  settings.tcp_mct = grey ? 0 : 1;

  TStreamWindow window;
  window.stream = &stream;
  window.start = window.end = stream.Position();
  bool error = false;
  TCodec codec = MakeCodec(opj_create_compress(format == TIEJpeg2000Format::JP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K), &error);
  TOpjStream output = MakeStream(window, false);
  const bool ok = codec && output && opj_setup_encoder(codec.get(), &settings, picture.get()) &&
                  opj_start_compress(codec.get(), picture.get(), output.get()) &&
                  opj_encode(codec.get(), output.get()) && opj_end_compress(codec.get(), output.get());
  output.reset();  // flushes what OpenJPEG still holds
  if (!ok || error || window.failed) {
    progress.SetAborting();
    return;
  }
  stream.Seek(window.end, soBeginning);
}
