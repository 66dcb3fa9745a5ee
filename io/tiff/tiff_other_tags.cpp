// The stored tags a page's record keeps besides its fields (see tiff_other_tags.h).
#include "io/tiff/tiff_other_tags.h"

#include <algorithm>
#include <iterator>

#include "io/tiff/tiff_ifd.h"
#include "io/tiff/tiff_write.h"

namespace {

// The tags that belong to a page's image data rather than to what describes the page: how the
// stored samples are laid out, coded and coloured, and where they lie.
constexpr uint16_t kImageDataTags[] = {
    254,   255,  // NewSubfileType, SubfileType
    256,   257,   258,
    259,  // ImageWidth, ImageLength, BitsPerSample, Compression
    262,   263,   264,
    265,   266,  // Photometric, Threshholding, CellWidth, CellLength, FillOrder
    273,   277,   278,
    279,  // StripOffsets, SamplesPerPixel, RowsPerStrip, StripByteCounts
    280,   281,   284,
    290,   291,         // Min/MaxSampleValue, PlanarConfig, GrayResponseUnit/Curve
    292,   293,   301,  // T4Options, T6Options, TransferFunction
    317,   318,   319,
    320,   321,  // Predictor, WhitePoint, PrimaryChromaticities, ColorMap, HalftoneHints
    322,   323,   324,
    325,  // TileWidth, TileLength, TileOffsets, TileByteCounts
    327,   332,   334,
    336,   338,   339,  // CleanFaxData, InkSet, NumberOfInks, DotRange, ExtraSamples, SampleFormat
    340,   341,   342,
    346,  // SMin/SMaxSampleValue, TransferRange, Indexed
    347,   512,   513,
    514,   515,         // JPEGTables, JPEGProc, JPEGInterchangeFormat(Length), RestartInterval
    519,   520,   521,  // JPEGQTables, JPEGDCTables, JPEGACTables
    529,   530,   531,
    532,  // YCbCrCoefficients, YCbCrSubsampling, YCbCrPositioning, ReferenceBlackWhite
    32995, 32996, 32997,
    32998,  // Matteing, DataType, ImageDepth, TileDepth (old forms)
    34675,  // ICCProfile: the colours of the stored samples
};

// GeoTIFF's ModelPixelScale, ModelTiepoint and ModelTransformation.
constexpr uint16_t kGridTags[] = {33550, 33922, 34264};

template <size_t N>
bool Listed(const uint16_t (&tags)[N], uint16_t tag) {
  return std::find(std::begin(tags), std::end(tags), tag) != std::end(tags);
}

// The values of a big-endian entry in little-endian order: every number turned around, the
// two halves of a fraction each on its own.
void ToLittleEndian(uint16_t type, std::vector<uint8_t>& bytes) {
  const bool fraction = type == tftRational || type == tftSRational;
  const size_t size = fraction ? 4 : size_t(TIFFFieldTypeSize(type));
  if (size < 2) return;
  for (size_t at = 0; at + size <= bytes.size(); at += size)
    std::reverse(bytes.begin() + ptrdiff_t(at), bytes.begin() + ptrdiff_t(at + size));
}

}  // namespace

bool TIFFIsImageDataTag(uint16_t tag) { return Listed(kImageDataTags, tag); }

bool TIFFIsStorableType(uint16_t type) {
  return TIFFFieldTypeSize(type) != 0 && type != tftLong && type != tftSLong && type != tftIFD;
}

bool TIFFIsOtherPageTag(uint16_t tag, uint16_t type) {
  return !TIFFIsImageDataTag(tag) && !TIFFIsRecordTag(tag) && TIFFIsStorableType(type);
}

TIOStoredTags TIFFReadStoredTags(const TIFFIFDContext& ifd,
                                 const std::function<bool(uint16_t)>& kept) {
  TIOStoredTags tags;
  for (const TIFFIFDEntry& entry : ifd.Entries) {
    if (entry.Count == 0 || !TIFFIsStorableType(entry.Type) || !kept(entry.Tag)) continue;
    // One value per tag: the first, as every reader of the page takes it.
    if (std::any_of(tags.begin(), tags.end(),
                    [&](const TIOStoredTag& t) { return t.Tag == entry.Tag; }))
      continue;
    TIOStoredTag tag{entry.Tag, entry.Type, entry.Count, ifd.TIFFTagBytes(entry.Tag)};
    if (tag.Bytes.size() != size_t(entry.Count) * size_t(TIFFFieldTypeSize(entry.Type))) continue;
    if (!ifd.LittleEndian()) ToLittleEndian(entry.Type, tag.Bytes);
    tags.push_back(std::move(tag));
  }
  return tags;
}

TIOStoredTags TIFFReadOtherTags(const TIFFIFDContext& ifd) {
  return TIFFReadStoredTags(
      ifd, [](uint16_t tag) { return !TIFFIsImageDataTag(tag) && !TIFFIsRecordTag(tag); });
}

bool TIFFIsGridTag(uint16_t tag) { return Listed(kGridTags, tag); }

void TIFFDropGridTags(TIOStoredTags& tags) {
  std::erase_if(tags, [](const TIOStoredTag& t) { return TIFFIsGridTag(t.Tag); });
}

TIOStoredTags TIFFGridTags(const TIOStoredTags& tags) {
  TIOStoredTags grid;
  std::copy_if(tags.begin(), tags.end(), std::back_inserter(grid),
               [](const TIOStoredTag& t) { return TIFFIsGridTag(t.Tag); });
  return grid;
}

void TIFFPutGridTags(TIOStoredTags& tags, const TIOStoredTags& grid) {
  TIFFDropGridTags(tags);
  for (const TIOStoredTag& t : grid) {
    if (TIFFIsGridTag(t.Tag)) tags.push_back(t);
  }
}
