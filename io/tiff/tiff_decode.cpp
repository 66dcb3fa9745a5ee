// Strips and tiles of a TIFF page (see tiff_decode.h).
#include "io/tiff/tiff_decode.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/ieprogress.h"
#include "io/tiff/tiff_block.h"
#include "io/tiff/tiff_decompress.h"
#include "io/tiff/tiff_ifd.h"
#include "io/tiff/tiff_jpeg.h"
#include "io/tiff/tiff_vars.h"

namespace {

// Uncompressed strips are read this many bytes at a time, so that a page stored as one huge
// strip is never held twice in memory.
constexpr int64_t kUncompressedChunkBytes = 1 << 20;

TIFFJpegColor JpegColorFor(uint16_t photometric) {
  switch (photometric) {
    case 0:
    case 1:
      return TIFFJpegColor::Gray;
    case 5:
      return TIFFJpegColor::CMYK;
    case 6:
      return TIFFJpegColor::YCbCr;
    default:
      return TIFFJpegColor::RGB;
  }
}

// Where the planes of one strip or tile are stored.
struct BlockPlace {
  std::vector<int64_t> offsets;  // one per plane
  std::vector<uint32_t> counts;
  int32_t firstRow = 0;
  int32_t rows = 0;
  int32_t column = 0;
  int32_t width = 0;
};

class PageBlocks {
 public:
  PageBlocks(const TTIFFVars& vars, TIFFBlockDecoder& decoder, int32_t imageHeight)
      : vars_(vars), decoder_(decoder), imageHeight_(imageHeight) {}

  void Decode(const BlockPlace& block) {
    const TIFFRowConverter& conv = decoder_.Converter();
    const bool planar = block.offsets.size() > 1;
    const int64_t rowBytes = planar ? conv.PlaneRowBytes(block.width) : conv.RowBytes(block.width);
    const int32_t visibleRows = std::clamp(imageHeight_ - block.firstRow, 0, block.rows);
    if (visibleRows == 0) return;
    if (vars_.Compression == 1) {
      // Uncompressed rows are independent: the block is read and decoded in pieces.
      const int32_t chunkRows = int32_t(std::clamp<int64_t>(kUncompressedChunkBytes / rowBytes, 1, visibleRows));
      for (int32_t r = 0; r < visibleRows && !decoder_.Aborted(); r += chunkRows) {
        const int32_t n = std::min(chunkRows, visibleRows - r);
        BlockPlace piece = block;
        for (auto& offset : piece.offsets) offset += int64_t(r) * rowBytes;
        piece.firstRow = block.firstRow + r;
        piece.rows = n;
        DecodeStored(piece, rowBytes, n, n, true);
      }
      return;
    }
    DecodeStored(block, rowBytes, visibleRows, block.rows, false);
  }

 private:
  // Decodes `rows` rows of a block that stores `storedRows` rows.
  void DecodeStored(const BlockPlace& block, int64_t rowBytes, int32_t rows, int32_t storedRows,
                    bool uncompressed) {
    const size_t planes = block.offsets.size();
    std::vector<std::unique_ptr<TIFFRowSource>> owned(planes);
    std::vector<TIFFRowSource*> sources(planes);
    bool complete = true;
    for (size_t p = 0; p < planes; ++p) {
      bool whole = true;
      const bool jpeg = vars_.Compression == 7;
      const std::span<const uint8_t> data =
          decoder_.Read(p, block.offsets[p], block.counts[p], rowBytes * storedRows, uncompressed,
                        whole, jpeg ? TIFFJpegTail() : std::span<const uint8_t>());
      complete &= whole;
      if (jpeg) {
        // One JPEG session per plane decodes every block of the page.
        if (jpeg_.size() < planes) jpeg_.resize(planes);
        if (jpeg_[p] == nullptr)
          jpeg_[p] = std::make_unique<TIFFJpegRows>(
              vars_.JPEGTables, JpegColorFor(vars_.Photometric), decoder_.JpegBGR());
        if (!jpeg_[p]->Start(data, block.width, block.width + kTIFFJpegSizeSlack,
                             block.rows + kTIFFJpegSizeSlack, true)) {
          decoder_.Fail();
          return;
        }
        sources[p] = jpeg_[p].get();
      } else {
        // Deflate inflates every stored row of a tile at once, also the rows below the page.
        owned[p] = TIFFMakeRowDecompressor(vars_, data, rowBytes, block.width, storedRows);
        if (owned[p] == nullptr) {
          decoder_.Fail();
          return;
        }
        sources[p] = owned[p].get();
      }
    }
    decoder_.Decode(sources, block.firstRow, rows, block.column, block.width);
    if (!complete) decoder_.Fail();
  }

  const TTIFFVars& vars_;
  TIFFBlockDecoder& decoder_;
  int32_t imageHeight_;
  std::vector<std::unique_ptr<TIFFJpegRows>> jpeg_;
};

int32_t PlaneCount(const TTIFFVars& vars) {
  return vars.PlanarConfig == 2 && vars.SamplesPerPixel > 1 ? vars.SamplesPerPixel : 1;
}

// Fills the planes of block index i (plane p at p x perPlane + i); false when the arrays are
// too short.
bool PlaceBlock(const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& counts, int64_t i,
                int64_t perPlane, int32_t planes, BlockPlace& block) {
  block.offsets.resize(size_t(planes));
  block.counts.resize(size_t(planes));
  for (int32_t p = 0; p < planes; ++p) {
    const int64_t index = p * perPlane + i;
    if (index >= int64_t(offsets.size())) return false;
    block.offsets[size_t(p)] = offsets[size_t(index)];
    block.counts[size_t(p)] = index < int64_t(counts.size()) ? counts[size_t(index)] : 0;
  }
  return true;
}

}  // namespace

void TIFFDecodeStrips(const TIFFIFDContext& context, const TTIFFVars& vars, TIEBitmap& image,
                      TIEProgressInfo& progress, bool clearUnwritten) {
  // Strips write whole rows from the top: the rows they do not reach are cleared at the end
  // (unless the image came cleared).
  TIFFBlockDecoder decoder(context, vars, image, progress, vars.Compression == 7, clearUnwritten);
  if (!decoder.Converter().Supported() || (vars.PlanarConfig != 1 && vars.PlanarConfig != 2)) {
    decoder.Fail();
    return;
  }
  const int32_t height = image.GetHeight();
  const int32_t rowsPerStrip = vars.RowsPerStrip > 0 && vars.RowsPerStrip < height ? vars.RowsPerStrip : height;
  const int64_t strips = (int64_t(height) + rowsPerStrip - 1) / rowsPerStrip;
  const int32_t planes = PlaneCount(vars);
  PageBlocks blocks(vars, decoder, height);
  BlockPlace block;
  block.width = image.GetWidth();
  for (int64_t s = 0; s < strips && !decoder.Aborted(); ++s) {
    if (!PlaceBlock(vars.StripOffsets, vars.StripByteCounts, s, strips, planes, block)) {
      decoder.Fail();
      return;
    }
    block.firstRow = int32_t(s * rowsPerStrip);
    block.rows = std::min(rowsPerStrip, height - block.firstRow);
    blocks.Decode(block);
  }
}

void TIFFDecodeTiles(const TIFFIFDContext& context, const TTIFFVars& vars, TIEBitmap& image,
                     TIEProgressInfo& progress, int32_t tileIndex) {
  TIFFBlockDecoder decoder(context, vars, image, progress, vars.Compression == 7, false);
  const int32_t planes = PlaneCount(vars);
  const bool fromStrips = vars.TileOffsets.empty();
  const std::vector<uint32_t>& offsets = fromStrips ? vars.StripOffsets : vars.TileOffsets;
  const std::vector<uint32_t>& counts = fromStrips ? vars.StripByteCounts : vars.TileByteCounts;
  const int32_t tileWidth = vars.TileWidth;
  const int32_t tileLength = vars.TileLength;
  const int64_t across = (int64_t(image.GetWidth()) + tileWidth - 1) / tileWidth;
  const int64_t down = (int64_t(image.GetHeight()) + tileLength - 1) / tileLength;
  // Bilevel tiles start on whole bytes of the image row only when their width allows it.
  const bool columnsAligned = image.GetPixelFormat() != ie1g || tileWidth % 8 == 0 || across == 1;
  if (!decoder.Converter().Supported() || (vars.PlanarConfig != 1 && vars.PlanarConfig != 2) ||
      !columnsAligned || (tileIndex >= 0 && planes > 1)) {
    decoder.Fail();
    return;
  }
  PageBlocks blocks(vars, decoder, image.GetHeight());
  BlockPlace block;
  block.width = tileWidth;
  block.rows = tileLength;
  if (tileIndex >= 0) {
    if (!PlaceBlock(offsets, counts, tileIndex, 0, 1, block)) {
      decoder.Fail();
      return;
    }
    blocks.Decode(block);
    return;
  }
  const int64_t tiles = across * down;
  for (int64_t t = 0; t < tiles && !decoder.Aborted(); ++t) {
    if (!PlaceBlock(offsets, counts, t, tiles, planes, block)) {
      decoder.Fail();
      return;
    }
    block.firstRow = int32_t(t / across * tileLength);
    block.column = int32_t(t % across * tileWidth);
    blocks.Decode(block);
  }
}
