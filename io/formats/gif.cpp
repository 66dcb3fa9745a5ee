// The GIF reader, writers and file edits. Every operation first maps the file's blocks
// (header, extensions, images, trailer) with one walker over the bytes, so that reading,
// counting, inserting and deleting agree on what a frame is. See gif.h.
#include "io/formats/gif.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <span>
#include <vector>

#include "core/iebitmap.h"
#include "core/iefiles.h"
#include "core/iemask.h"
#include "core/iepagebudget.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/format_bytes.h"
#include "io/formats/format_rows.h"
#include "io/formats/spool_stream.h"
#include "io/iefilereplace.h"
#include "io/ioparams.h"
#include "platform/ansicodepage.h"
#include "platform/tstream.h"

namespace {

using TBytes = std::vector<uint8_t>;

constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImage = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControl = 0xF9;
constexpr uint8_t kComment = 0xFE;
constexpr uint8_t kApplication = 0xFF;
constexpr size_t kHeaderSize = 13;
constexpr size_t kDescriptorSize = 10;  // 0x2C and nine bytes
constexpr uint8_t kTableFlag = 0x80;
constexpr uint8_t kInterlaceFlag = 0x40;
constexpr int32_t kMaxSide = 65535;
// A colour frame this wide or high followed by fewer bytes than this is taken as damaged.
constexpr int32_t kLargeFrameSide = 65000;
constexpr size_t kLargeFrameMinTail = 2000;
// Longest sub-block.
constexpr size_t kMaxSubBlock = 255;
constexpr char kLoopName[] = "NETSCAPE2.0";
constexpr size_t kLoopBlockSize = 19;

// ---------------------------------------------------------------------------------------------
// The block map

struct TGifBlock {
  bool image = false;
  uint8_t label = 0;  // of an extension
  size_t start = 0;
  size_t end = 0;     // after the block
  int32_t frame = 0;  // an image's index; for an extension the index of the next image
  // An extension cut short by the end of the data: where its last whole sub-block ends (past
  // the data when not even the label is there).
  bool cut = false;
  size_t wholeEnd = 0;
};

struct TGifLayout {
  bool isGif = false;
  size_t headerEnd = 0;  // after the header and global table
  std::vector<TGifBlock> blocks;
  int32_t frames = 0;    // complete images
  bool trailer = false;  // the walk ended at the trailer, not at the end of the data
};

size_t TableBytes(uint8_t packed) { return (packed & kTableFlag) != 0 ? size_t{3} << ((packed & 7) + 1) : 0; }

// After the sub-blocks that start at `at` (after the terminator); cut when the data ends first,
// with whole then after the last sub-block that the data holds in full.
size_t SkipSubBlocks(std::span<const uint8_t> data, size_t at, bool& cut, size_t& whole) {
  for (;;) {
    whole = at;
    if (at >= data.size()) break;
    const uint8_t n = data[at++];
    if (n == 0) return at;
    if (n > data.size() - at) break;
    at += n;
  }
  cut = true;
  return data.size();
}

TGifLayout Walk(std::span<const uint8_t> data) {
  TGifLayout layout;
  if (data.size() < 3 || std::memcmp(data.data(), "GIF", 3) != 0) return layout;
  layout.isGif = true;
  layout.headerEnd = data.size() < kHeaderSize ? data.size() : std::min(data.size(), kHeaderSize + TableBytes(data[10]));
  size_t at = layout.headerEnd;
  while (at < data.size() && data[at] != kTrailer) {
    TGifBlock block;
    block.start = at;
    block.frame = layout.frames;
    bool cut = false;
    size_t whole = 0;
    if (data[at] == kExtension) {
      block.label = at + 1 < data.size() ? data[at + 1] : 0;
      // An extension cut short still counts up to the end of the data.
      block.end = SkipSubBlocks(data, at + 2, cut, whole);
      block.cut = cut;
      block.wholeEnd = whole;
    } else if (data[at] == kImage) {
      const size_t tableEnd = at + kDescriptorSize > data.size() ? data.size() : at + kDescriptorSize + TableBytes(data[at + 9]);
      block.image = true;
      block.end = tableEnd < data.size() ? SkipSubBlocks(data, tableEnd + 1, cut, whole) : data.size();
      // An image cut short ends the walk: it is not a frame.
      if (cut || tableEnd >= data.size()) break;
      ++layout.frames;
    } else {
      ++at;  // other bytes are passed over
      continue;
    }
    layout.blocks.push_back(block);
    at = block.end;
  }
  layout.trailer = at < data.size() && data[at] == kTrailer;
  return layout;
}

std::vector<TIERGBTriple> ReadTable(std::span<const uint8_t> data, size_t at, size_t bytes) {
  std::vector<TIERGBTriple> table;
  for (size_t i = at; i + 3 <= std::min(at + bytes, data.size()); i += 3)
    table.push_back(TIERGBTriple{data[i + 2], data[i + 1], data[i]});
  return table;
}

void AppendTable(TBytes& out, std::span<const TIERGBTriple> table) {
  for (const TIERGBTriple& c : table) out.insert(out.end(), {c.r, c.g, c.b});
}

// The sub-blocks of a comment extension, one line each.
void CollectComments(std::span<const uint8_t> data, const TGifBlock& block, std::vector<std::string>& lines) {
  size_t at = block.start + 2;
  while (at < block.end) {
    const size_t n = std::min<size_t>(data[at], block.end - at - 1);
    if (n == 0) break;
    lines.push_back(AnsiToUtf8(std::string(reinterpret_cast<const char*>(&data[at + 1]), n)));
    at += n + 1;
  }
}

// ---------------------------------------------------------------------------------------------
// Reading

struct TGraphicControl {
  uint8_t flags = 0;
  int32_t delay = 0;
  int32_t transparent = 0;
};

// Where a frame's image block lies in the file and the graphic control that goes with it.
struct TGifFrameAt {
  size_t start = 0;
  size_t end = 0;
  TGraphicControl control;
};

// What a read needs of the file beside a frame's own bytes: the header with the global table,
// each frame's place and control, and the comments of the whole file.
struct TGifMap {
  size_t size = 0;  // bytes from the read's start to the end of the file
  TBytes header;
  std::vector<TGifFrameAt> frames;
  bool trailer = false;
  std::vector<std::string> comments;

  int64_t Bytes() const {
    int64_t bytes = static_cast<int64_t>(sizeof(*this) + header.size() + frames.size() * sizeof(TGifFrameAt));
    for (const std::string& comment : comments) bytes += static_cast<int64_t>(sizeof(comment) + comment.size());
    return bytes;
  }
};

// The map a read keeps for the next read of the same file (TIEReadArgs::Kept).
class TGifKeptMap final : public TIEReadState {
 public:
  explicit TGifKeptMap(TGifMap map) : Map(std::move(map)) {}
  const TGifMap Map;
};

// Maps the file; false when it is not a GIF or ends within its header and global table.
bool MapFile(std::span<const uint8_t> data, TGifMap& map) {
  const TGifLayout layout = Walk(data);
  if (!layout.isGif || data.size() < kHeaderSize || layout.headerEnd >= data.size()) return false;
  map.size = data.size();
  map.header.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(layout.headerEnd));
  map.trailer = layout.trailer;
  map.frames.resize(static_cast<size_t>(layout.frames));
  for (const TGifBlock& b : layout.blocks) {
    if (b.image) {
      map.frames[static_cast<size_t>(b.frame)].start = b.start;
      map.frames[static_cast<size_t>(b.frame)].end = b.end;
    } else if (b.label == kComment) {
      CollectComments(data, b, map.comments);
    } else if (b.label == kGraphicControl && b.frame < layout.frames && b.end - b.start >= 7) {
      // The last graphic control before a frame is the one that holds.
      TGraphicControl& control = map.frames[static_cast<size_t>(b.frame)].control;
      control.flags = data[b.start + 3];
      control.delay = IELe16(&data[b.start + 4]);
      control.transparent = data[b.start + 6];
    }
  }
  return true;
}

// True when bytes hold one whole image block that ends where they end, as the walk finds one.
bool IsWholeImageBlock(std::span<const uint8_t> bytes) {
  if (bytes.size() <= kDescriptorSize || bytes[0] != kImage) return false;
  const size_t tableEnd = kDescriptorSize + TableBytes(bytes[9]);
  if (tableEnd >= bytes.size()) return false;
  bool cut = false;
  size_t whole = 0;
  return SkipSubBlocks(bytes, tableEnd + 1, cut, whole) == bytes.size() && !cut;
}

// True when bytes hold the descriptor and the local table of an image block of `length` bytes
// whose data follows them.
bool IsImageHead(std::span<const uint8_t> bytes, size_t length) {
  return bytes.size() >= kDescriptorSize && bytes[0] == kImage &&
         bytes.size() == kDescriptorSize + TableBytes(bytes[9]) && bytes.size() < length;
}

bool IsBlackWhite(std::span<const TIERGBTriple> table) {
  return table.size() == 2 && table[0] == TIERGBTriple{0, 0, 0} && table[1] == TIERGBTriple{255, 255, 255};
}

// Decodes the frame whose image block is `block` (its bytes from the descriptor to the end of
// its data).
void Decode(const TGifMap& map, const TGifFrameAt& at, std::span<const uint8_t> block, TIEBitmap& image,
            TIOParamsVals& params, TIEProgressInfo& progress, bool paramsOnly, std::unique_ptr<TIEMask>* mask) {
  const TGraphicControl& control = at.control;
  const uint8_t* d = block.data();
  const int32_t width = IELe16(d + 5);
  const int32_t height = IELe16(d + 7);
  const uint8_t packed = d[9];
  const bool interlaced = (packed & kInterlaceFlag) != 0;
  if (progress.OnProgress) progress.OnProgress(progress.Sender, 30);
  if (progress.IsAborting()) return;

  // The frame's table: its own, else the global one, else grey levels.
  const bool local = (packed & kTableFlag) != 0;
  const uint8_t screenPacked = map.header[10];
  std::vector<TIERGBTriple> table = local ? ReadTable(block, kDescriptorSize, TableBytes(packed)) : params.ColorMap;
  int32_t bits = ((local ? packed : screenPacked) & 7) + 1;
  if (!local && (screenPacked & kTableFlag) == 0) {
    bits = 8;
    for (int v = 0; v < 256; ++v) table.push_back(TIERGBTriple{uint8_t(v), uint8_t(v), uint8_t(v)});
  }
  table.resize(size_t{1} << bits);
  params.GIF_TransparentColor = table[static_cast<size_t>(control.transparent) % table.size()];
  params.GIF_XPos = IELe16(d + 1);
  params.GIF_YPos = IELe16(d + 3);
  params.Width = params.StoredWidth = width;
  params.Height = params.StoredHeight = height;
  params.GIF_DelayTime = control.delay;
  params.GIF_Transparent = (control.flags & 1) != 0;
  params.GIF_Interlaced = interlaced;
  params.GIF_Disposal = static_cast<uint8_t>((control.flags >> 2) & 7);
  params.BitsPerSample = bits;
  params.ColorMapCount = 1 << bits;
  params.ColorMap = table;
  if (paramsOnly) return;

  const TGIFLZWDecompressProc decoder = params.GIF_LZWDecompress != nullptr ? params.GIF_LZWDecompress : IEGlobalGIFLZWDecompress;
  const int64_t pixels = int64_t{width} * height;
  const bool bilevel = bits == 1 && IsBlackWhite(table);
  const bool large = !bilevel && (width > kLargeFrameSide || height > kLargeFrameSide) &&
                     map.size - at.end < kLargeFrameMinTail;
  const size_t dataAt = std::min(kDescriptorSize + (local ? TableBytes(packed) : 0), block.size());
  // A frame its image data cannot fill is refused before its indices and image are allocated.
  if (decoder == nullptr || pixels == 0 || large || !IEWithinFormatLimit(pixels) ||
      !IEDataCanFill(static_cast<int64_t>(block.size() - dataAt), kIEExpandGifLzw, pixels)) {
    progress.SetAborting();
    return;
  }
  TBytes indices(static_cast<size_t>(pixels), 0);
  TIEMemStream stream(block.data() + dataAt, static_cast<int64_t>(block.size() - dataAt));
  const int64_t decoded = decoder(stream, height, width, indices, interlaced);
  if (stream.Position() == 0 || decoded < pixels) progress.SetAborting();
  if (progress.OnProgress) progress.OnProgress(progress.Sender, 70);

  const TIEPixelFormat format = bilevel ? ie1g : params.IsNativePixelFormat ? ie8p : ie24RGB;
  if (!IEAllocateReadImage(image, width, height, format, progress)) return;
  if (format == ie8p) IESetImagePalette(image, table);
  std::unique_ptr<TIEMask> alpha;
  if (mask != nullptr && params.GIF_Transparent) {
    alpha = std::make_unique<TIEMask>();
    if (!alpha->AllocateBits(width, height, 8)) alpha.reset();
  }
  bool inside = true;
  bool anyTransparent = false;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = &indices[static_cast<size_t>(y) * width];
    inside = IEPutIndexRow(image, y, row, width, table) && inside;
    if (alpha == nullptr) continue;
    uint8_t* a = alpha->GetScanline(y);
    for (int32_t x = 0; x < width; ++x) {
      const bool clear = row[x] == control.transparent;
      a[x] = clear ? 0 : 255;
      anyTransparent = anyTransparent || clear;
    }
  }
  if (!inside) progress.SetAborting();
  if (anyTransparent) {
    alpha->RecalcBoundingBox();
    *mask = std::move(alpha);
  }
}

// ---------------------------------------------------------------------------------------------
// Writing

// A frame ready to be written: its colour table (2^bits entries), its indices, and the indices
// the graphic control and the screen take.
struct TGifFrame {
  int32_t bits = 8;
  std::vector<TIERGBTriple> table;
  TBytes indices;
  int32_t transparent = 0;
  int32_t background = 0;
};

int32_t Nearest(std::span<const TIERGBTriple> table, const TIERGBTriple& c) {
  int32_t best = 0;
  int64_t bestDistance = INT64_MAX;
  for (size_t i = 0; i < table.size(); ++i) {
    const int64_t dr = table[i].r - c.r, dg = table[i].g - c.g, db = table[i].b - c.b;
    const int64_t distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<int32_t>(i);
    }
  }
  return best;
}

// Indices and table of the image at BitsPerSample bits (1..8). A 1-bit frame of an image that is
// not black and white takes its two colours; any other image goes through TIEQuantizer, the last
// index kept for pixels whose alpha is below 255 when the image has an alpha channel. With
// eightBitFallback an image that has no two-colour form is written with 8 bits instead of being
// converted to black and white.
bool PrepareFrame(TIEBitmap& image, TIOParamsVals& params, bool eightBitFallback, TGifFrame& frame) {
  const int32_t width = image.GetWidth();
  const int32_t height = image.GetHeight();
  if (image.IsEmpty() || width > kMaxSide || height > kMaxSide) return false;
  frame.bits = std::clamp(params.BitsPerSample, 1, 8);
  frame.indices.assign(static_cast<size_t>(width) * height, 0);
  if (frame.bits == 1) {
    TIEBilevelImage bilevel = IEMakeBilevel(image);
    if (bilevel.Image != nullptr && (bilevel.TwoColors || image.GetPixelFormat() == ie1g || !eightBitFallback)) {
      frame.table.assign(std::begin(bilevel.Colors), std::end(bilevel.Colors));
      for (int32_t y = 0; y < height; ++y)
        IEUnpackSamples(bilevel.Image->GetScanline(y), 1, width, &frame.indices[static_cast<size_t>(y) * width]);
      frame.transparent = Nearest(frame.table, params.GIF_TransparentColor);
      frame.background = Nearest(frame.table, params.GIF_Background);
      return true;
    }
    if (!eightBitFallback) return false;
    frame.bits = 8;
  }
  const int32_t size = 1 << frame.bits;
  const bool alpha = image.HasAlphaChannel();
  TIEPaletteRows rows(image, alpha ? size - 1 : size);
  if (!rows.Valid()) return false;
  frame.table.assign(rows.Palette().begin(), rows.Palette().end());
  frame.table.resize(static_cast<size_t>(size));
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* out = &frame.indices[static_cast<size_t>(y) * width];
    rows.Row(y, out);
    if (!alpha) continue;
    const uint8_t* a = image.GetAlphaChannel()->GetScanline(y);
    for (int32_t x = 0; x < width; ++x)
      if (a[x] < 255) out[x] = static_cast<uint8_t>(size - 1);
  }
  if (alpha) params.GIF_Transparent = true;
  frame.transparent = alpha ? size - 1 : rows.IndexOf(params.GIF_TransparentColor);
  frame.background = rows.IndexOf(params.GIF_Background);
  return true;
}

// The graphic control, the image descriptor (with a local table when asked) and the image data.
void AppendFrame(TBytes& out, const TGifFrame& frame, TIOParamsVals& params, int32_t width, int32_t height,
                 bool localTable, TGIFLZWCompressProc encoder) {
  out.insert(out.end(), {kExtension, kGraphicControl, 4,
                         static_cast<uint8_t>((params.GIF_Transparent ? 1 : 0) | (params.GIF_Disposal & 7) << 2)});
  out.insert(out.end(), {static_cast<uint8_t>(params.GIF_DelayTime), static_cast<uint8_t>(params.GIF_DelayTime >> 8),
                         static_cast<uint8_t>(frame.transparent), 0});
  uint8_t descriptor[kDescriptorSize] = {kImage};
  IEPutLe16(descriptor + 1, static_cast<uint32_t>(params.GIF_XPos));
  IEPutLe16(descriptor + 3, static_cast<uint32_t>(params.GIF_YPos));
  IEPutLe16(descriptor + 5, static_cast<uint32_t>(width));
  IEPutLe16(descriptor + 7, static_cast<uint32_t>(height));
  descriptor[9] = static_cast<uint8_t>((params.GIF_Interlaced ? kInterlaceFlag : 0) |
                                       (localTable ? kTableFlag | (frame.bits - 1) : 0));
  out.insert(out.end(), descriptor, descriptor + kDescriptorSize);
  if (localTable) AppendTable(out, frame.table);
  TMemoryStream data;
  encoder(data, height, width, frame.bits, frame.indices, params.GIF_Interlaced);
  const auto* bytes = static_cast<const uint8_t*>(data.Memory());
  out.insert(out.end(), bytes, bytes + data.Size());
}

// The header of a file whose first frame is `frame` (its table the global one), with a logical
// screen of width x height; a version that is not a GIF version becomes "GIF89a".
TBytes FileHeader(std::string version, const TGifFrame& frame, int32_t width, int32_t height) {
  if (version.size() != 6 || version.compare(0, 3, "GIF") != 0) version = "GIF89a";
  TBytes out(version.begin(), version.end());
  out.resize(kHeaderSize, 0);
  IEPutLe16(&out[6], static_cast<uint32_t>(width));
  IEPutLe16(&out[8], static_cast<uint32_t>(height));
  const int32_t b = frame.bits - 1;
  out[10] = static_cast<uint8_t>(kTableFlag | b << 4 | b);
  out[11] = static_cast<uint8_t>(frame.background);
  AppendTable(out, frame.table);
  return out;
}

// The looping application block ("NETSCAPE2.0"): loopCount times, 0 for ever.
void AppendLoopBlock(TBytes& out, int32_t loopCount) {
  out.insert(out.end(), {kExtension, kApplication, 11});
  out.insert(out.end(), kLoopName, kLoopName + 11);
  out.insert(out.end(), {3, 1, static_cast<uint8_t>(loopCount), static_cast<uint8_t>(loopCount >> 8), 0});
}

// A comment extension with every line; a line longer than a sub-block takes several.
void AppendComments(TBytes& out, const std::vector<std::string>& comments) {
  out.insert(out.end(), {kExtension, kComment});
  for (const std::string& comment : comments) {
    const std::string line = Utf8ToAnsi(comment);
    for (size_t at = 0; at < line.size(); at += kMaxSubBlock) {
      const size_t n = std::min(kMaxSubBlock, line.size() - at);
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), line.begin() + static_cast<std::ptrdiff_t>(at), line.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
  }
  out.push_back(0);
}

void Report(TIEProgressInfo& progress, int32_t percent) {
  if (progress.OnProgress) progress.OnProgress(progress.Sender, percent);
}

TGIFLZWCompressProc EncoderOf(const TIOParamsVals& params) {
  return params.GIF_LZWCompress != nullptr ? params.GIF_LZWCompress : IEGlobalGIFLZWCompress;
}

// The header with version "GIF89a" and the global table of a file being rewritten; the screen
// grows to at least the given size.
TBytes RewrittenHeader(std::span<const uint8_t> data, const TGifLayout& layout, int32_t screenWidth = 0,
                       int32_t screenHeight = 0) {
  TBytes out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(layout.headerEnd));
  out.resize(std::max(out.size(), kHeaderSize), 0);
  // A global table cut short is completed with black, so that the blocks follow it.
  out.resize(std::max(out.size(), kHeaderSize + TableBytes(out[10])), 0);
  std::memcpy(&out[3], "89a", 3);
  IEPutLe16(&out[6], static_cast<uint32_t>(std::max<int32_t>(IELe16(&out[6]), screenWidth)));
  IEPutLe16(&out[8], static_cast<uint32_t>(std::max<int32_t>(IELe16(&out[8]), screenHeight)));
  return out;
}

// Copies a block into a rewritten file. An extension cut short keeps its whole sub-blocks and
// gets its terminator, so that what follows it in the new file (an added frame, the trailer)
// is not taken for the rest of its data; one without its label is left out.
void AppendBlock(TBytes& out, std::span<const uint8_t> data, const TGifBlock& block) {
  if (block.cut && block.wholeEnd > data.size()) return;
  const size_t end = block.cut ? block.wholeEnd : block.end;
  out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(block.start),
             data.begin() + static_cast<std::ptrdiff_t>(end));
  if (block.cut) out.push_back(0);
}

// True when the block is part of frame k: its image, or the graphic control before it.
bool BelongsTo(const TGifBlock& block, int32_t k) {
  return block.frame == k && (block.image || block.label == kGraphicControl);
}

TBytes ReadWholeFile(const std::string& fileName) {
  TIEWideFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  return IEReadStreamBytes(file, -1);
}

void ReplaceFile(const std::string& fileName, const TBytes& bytes) {
  IEWriteFileReplacing(fileName, [&](TStream& file) {
    file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return true;
  });
}

}  // namespace

int32_t ReadGif(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress,
                bool paramsOnly, std::unique_ptr<TIEMask>* mask, std::unique_ptr<TIEReadState>* kept) {
  if (progress.IsAborting()) return 0;
  Report(progress, 0);
  const int64_t start = stream.Position();
  const auto* keptMap = kept != nullptr ? dynamic_cast<const TGifKeptMap*>(kept->get()) : nullptr;
  // Without a kept map the whole file is read and mapped; its bytes then serve the frame too.
  TBytes data;
  TGifMap own;
  if (keptMap == nullptr) {
    data = IEReadStreamBytes(stream, -1);
    if (!MapFile(data, own)) {
      progress.SetAborting();
      return 0;
    }
  }
  const TGifMap& map = keptMap != nullptr ? keptMap->Map : own;
  const TBytes& header = map.header;
  params.GIF_Version = std::string(header.begin(), header.begin() + 6);
  params.GIF_ScreenWidth = IELe16(&header[6]);
  params.GIF_ScreenHeight = IELe16(&header[8]);
  params.GIF_AspectRatio = header[12];
  params.SetDpiX(IEDefaultDpiX);
  params.SetDpiY(IEDefaultDpiY);
  params.SamplesPerPixel = 1;
  params.FreeColorMap();
  if ((header[10] & kTableFlag) != 0) {
    params.ColorMap = ReadTable(header, kHeaderSize, TableBytes(header[10]));
    params.ColorMap.resize(size_t{1} << ((header[10] & 7) + 1));
    params.ColorMapCount = static_cast<int32_t>(params.ColorMap.size());
    params.GIF_Background = params.ColorMap[header[11] % params.ColorMap.size()];
  }
  params.GIF_Comments = map.comments;
  const int32_t frames = static_cast<int32_t>(map.frames.size());
  const int32_t index = params.GIF_ImageIndex;
  if (index >= 0 && index < frames) {
    const TGifFrameAt& at = map.frames[static_cast<size_t>(index)];
    std::span<const uint8_t> block;
    TBytes read;
    if (keptMap == nullptr) {
      block = std::span<const uint8_t>(data).subspan(at.start, at.end - at.start);
    } else if (paramsOnly) {
      // The parameters take the descriptor and the local table alone.
      stream.Seek(start + static_cast<int64_t>(at.start), soBeginning);
      read = IEReadStreamBytes(stream, static_cast<int64_t>(std::min(kDescriptorSize, at.end - at.start)));
      if (read.size() == kDescriptorSize) {
        const TBytes table = IEReadStreamBytes(stream, static_cast<int64_t>(TableBytes(read[9])));
        read.insert(read.end(), table.begin(), table.end());
      }
      block = read;
    } else {
      // Only the frame's block is read; it must still be the block the map found there.
      stream.Seek(start + static_cast<int64_t>(at.start), soBeginning);
      read = IEReadStreamBytes(stream, static_cast<int64_t>(at.end - at.start));
      block = read;
    }
    const bool whole = keptMap != nullptr && paramsOnly
                           ? IsImageHead(block, at.end - at.start)
                           : block.size() == at.end - at.start && IsWholeImageBlock(block);
    if (whole) {
      Decode(map, at, block, image, params, progress, paramsOnly, mask);
    } else {
      progress.SetAborting();
    }
  } else if (!map.trailer) {
    // The frame may be in the part of the file that is missing.
    progress.SetAborting();
  }
  params.SetPageCount(frames);
  // The map is kept when the memory the budget leaves a decoder's buffers can hold it.
  if (kept != nullptr && keptMap == nullptr && IEAskDecodeBudget(own.Bytes(), 0).Allowed())
    *kept = std::make_unique<TGifKeptMap>(std::move(own));
  if (!progress.IsAborting()) Report(progress, 100);
  return frames;
}

void WriteGif(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  if (progress.IsAborting()) return;
  Report(progress, 0);
  TGifFrame frame;
  const TGIFLZWCompressProc encoder = EncoderOf(params);
  if (encoder == nullptr || !PrepareFrame(image, params, false, frame)) {
    progress.SetAborting();
    return;
  }
  Report(progress, 30);
  if (progress.IsAborting()) return;
  const int32_t width = image.GetWidth();
  const int32_t height = image.GetHeight();
  TBytes out = FileHeader(params.GIF_Version, frame, width, height);
  Report(progress, 70);
  if (progress.IsAborting()) return;
  AppendFrame(out, frame, params, width, height, false, encoder);
  AppendComments(out, params.GIF_Comments);
  out.push_back(kTrailer);
  bool failed = false;
  IEStreamWriteChecked(stream, failed, out.data(), static_cast<int64_t>(out.size()));
  if (failed) {
    progress.SetAborting();
    return;
  }
  Report(progress, 100);
}

int32_t InsertGifFrame(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  if (progress.IsAborting()) return 0;
  Report(progress, 0);
  const int64_t start = stream.Position();
  const TBytes data = IEReadStreamBytes(stream, -1);
  const TGifLayout layout = Walk(data);
  if (!layout.isGif || start < 0) {
    stream.Seek(start, soBeginning);
    return 0;
  }
  TGifFrame frame;
  const TGIFLZWCompressProc encoder = EncoderOf(params);
  if (encoder == nullptr || !PrepareFrame(image, params, true, frame)) {
    progress.SetAborting();
    return 0;
  }
  Report(progress, 30);
  if (progress.IsAborting()) return 0;
  TBytes framed;
  AppendFrame(framed, frame, params, image.GetWidth(), image.GetHeight(), true, encoder);

  // The new frame goes before the first block of frame T (its graphic control, else its image),
  // or before the trailer.
  const int32_t target = std::clamp(params.GIF_ImageIndex, 0, layout.frames);
  TBytes out = RewrittenHeader(data, layout);
  bool inserted = false;
  for (const TGifBlock& block : layout.blocks) {
    if (!inserted && BelongsTo(block, target)) {
      out.insert(out.end(), framed.begin(), framed.end());
      inserted = true;
    }
    AppendBlock(out, data, block);
  }
  if (!inserted) out.insert(out.end(), framed.begin(), framed.end());
  out.push_back(kTrailer);
  Report(progress, 70);
  if (progress.IsAborting()) return 0;
  stream.Seek(start, soBeginning);
  bool failed = false;
  IEStreamWriteChecked(stream, failed, out.data(), static_cast<int64_t>(out.size()));
  if (failed) {
    progress.SetAborting();
    return 0;
  }
  stream.SetSize(start + static_cast<int64_t>(out.size()));
  Report(progress, 100);
  return layout.frames + 1;
}

int32_t CountGifFrames(TStream& stream) {
  const int64_t position = stream.Position();
  const int32_t frames = Walk(IEReadStreamBytes(stream, -1)).frames;
  stream.Seek(position, soBeginning);
  return frames;
}

int32_t CountOrDeleteGifFrames(const std::string& fileName, int32_t index, bool saveBack) {
  const TBytes data = ReadWholeFile(fileName);
  const TGifLayout layout = Walk(data);
  if (!layout.isGif) return 0;
  if (index < 0) return layout.frames;
  TBytes out = RewrittenHeader(data, layout);
  int32_t kept = 0;
  for (const TGifBlock& block : layout.blocks) {
    if (BelongsTo(block, index)) continue;
    AppendBlock(out, data, block);
    if (block.image) ++kept;
  }
  out.push_back(kTrailer);
  if (saveBack) ReplaceFile(fileName, out);
  return kept;
}

bool SetGifLoopCount(const std::string& fileName, int32_t loopCount, int32_t screenWidth, int32_t screenHeight) {
  const TBytes data = ReadWholeFile(fileName);
  const TGifLayout layout = Walk(data);
  if (!layout.isGif || data.size() < kHeaderSize) return false;
  TBytes out = RewrittenHeader(data, layout, screenWidth, screenHeight);
  size_t rest = layout.headerEnd;
  // A loop block right after the global table is replaced.
  if (data.size() >= rest + kLoopBlockSize && data[rest] == kExtension && data[rest + 1] == kApplication &&
      data[rest + 2] == 11 && std::memcmp(&data[rest + 3], kLoopName, 11) == 0) {
    rest += kLoopBlockSize;
  }
  AppendLoopBlock(out, loopCount);
  out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(rest), data.end());
  ReplaceFile(fileName, out);
  return true;
}

namespace {

// A GIF of many frames written page by page, as WriteGif writes the first page and
// InsertGifFrame appends every further one (with a colour table of its own). The frames wait
// in a scratch file; at the end come the header, with a logical screen that holds every page,
// the looping block (for ever), the frames and the trailer.
class TGifDocument final : public TIEDocumentWriter {
 public:
  explicit TGifDocument(TStream& stream) : stream_(stream) {}

  void AddPage(TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) override {
    if (progress.IsAborting()) return;
    const bool first = header_.empty();
    TGifFrame frame;
    const TGIFLZWCompressProc encoder = EncoderOf(params);
    if (encoder == nullptr || !PrepareFrame(image, params, !first, frame)) {
      progress.SetAborting();
      return;
    }
    const int32_t width = image.GetWidth();
    const int32_t height = image.GetHeight();
    TBytes out;
    AppendFrame(out, frame, params, width, height, !first, encoder);
    if (first) {
      header_ = FileHeader("GIF89a", frame, width, height);
      AppendComments(out, params.GIF_Comments);
    }
    screenWidth_ = std::min(kMaxSide, std::max(screenWidth_, params.GIF_XPos + width));
    screenHeight_ = std::min(kMaxSide, std::max(screenHeight_, params.GIF_YPos + height));
    if (spool_ == nullptr) spool_ = IECreateSpoolStream();
    spool_->WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
  }

  void End(TIOParamsVals&) override {
    if (header_.empty()) return;
    IEPutLe16(&header_[6], static_cast<uint32_t>(screenWidth_));
    IEPutLe16(&header_[8], static_cast<uint32_t>(screenHeight_));
    AppendLoopBlock(header_, 0);
    stream_.WriteBuffer(header_.data(), static_cast<int64_t>(header_.size()));
    spool_->Seek(0, soBeginning);
    stream_.CopyFrom(*spool_, spool_->Size());
    stream_.WriteBuffer(&kTrailer, 1);
  }

 private:
  TStream& stream_;
  TBytes header_;  // with the global table; empty until the first page
  std::unique_ptr<TStream> spool_;
  int32_t screenWidth_ = 0;
  int32_t screenHeight_ = 0;
};

}  // namespace

std::unique_ptr<TIEDocumentWriter> BeginGifDocument(TStream& stream, TIOParamsVals&) {
  return std::make_unique<TGifDocument>(stream);
}
