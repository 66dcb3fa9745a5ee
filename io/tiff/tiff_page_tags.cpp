// Main-IFD tags of a TIFF page into the decoding context and the parameter record (see
// tiff_page_tags.h).
#include "io/tiff/tiff_page_tags.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/ieicc.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/tiff/tiff_ifd.h"
#include "io/tiff/tiff_other_tags.h"
#include "io/tiff/tiff_tag_numbers.h"
#include "io/tiff/tiff_vars.h"
#include "platform/ansicodepage.h"

namespace {

// Palettes are read for these sample sizes only: 2^8 entries at most.
constexpr int32_t kMaxPaletteBits = 8;
// A resolution given in centimetres is multiplied by this to give dots per inch.
constexpr double kCentimetresPerInch = 2.54;
constexpr int64_t kResolutionUnitCentimetre = 3;

// A 32-bit tag value kept in an int32 field: values beyond it are held at the largest int32,
// which no later check accepts as a size.
int32_t ToInt32(int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// ColorMap: 3 x 2^bits values, red, then green, then blue; 8-bit levels when all are below
// 256, else 16-bit levels of which the high byte is kept. Empty when the count does not fit.
std::vector<TIERGBTriple> ReadPalette(const TIFFIFDContext& c, int32_t bits) {
  // Checking the range of bits first keeps the shift below small: 1 to 8 bits give 2 to 256
  // entries.
  if (bits < 1 || bits > kMaxPaletteBits || c.TIFFFindTag(tifftag::ColorMap) < 0) return {};
  const size_t count = size_t(1) << bits;
  const std::vector<uint32_t> values = c.TIFFTagValues(tifftag::ColorMap);
  // The exact count keeps every index used below inside the vector, and because 3 * count is never
  // 0, max_element always has an element to point to. A 4-bit page needs 3 x 16 = 48 values.
  if (values.size() != 3 * count) return {};
  // The width is decided once for the whole map, not per value. One level of 65535 makes all of
  // them 16-bit, so 65535 becomes 255 while a 200 beside it becomes 0.
  const bool wide = *std::max_element(values.begin(), values.end()) >= 256;
  const auto level = [&](size_t i) { return uint8_t(wide ? values[i] >> 8 : values[i]); };
  std::vector<TIERGBTriple> palette(count);
  // The triple is filled blue first, although the file stores red first. With 16 entries, entry 5
  // takes values 37, 21 and 5.
  for (size_t i = 0; i < count; ++i) palette[i] = TIERGBTriple{level(2 * count + i), level(count + i), level(i)};
  return palette;
}

// Values 0 to 6 carry over by number. For 7 and for anything above 8, the record keeps what it
// held before the call.
TIOTIFFPhotometInterpret PhotometricToRecord(uint16_t photometric, TIOTIFFPhotometInterpret current) {
  if (photometric <= 6) return TIOTIFFPhotometInterpret(photometric);
  if (photometric == 8) return ioTIFF_CIELAB;
  return current;
}

// A whole number held inside the int32 range; 0 for what is no number.
int32_t WholeToInt32(double value) {
  // NaN has to be caught first: clamp would pass it through, and converting it to an integer is
  // undefined. Both bounds are exact as doubles, so the cast stays in range.
  return std::isnan(value) ? 0 : int32_t(std::clamp(value, -2147483648.0, 2147483647.0));
}

}  // namespace

TIOTIFFCompression TIFFCompressionToRecord(uint32_t compression, uint32_t t4Options) {
  switch (compression) {
    case 1:
      return ioTIFF_UNCOMPRESSED;
    case 2:
      return ioTIFF_CCITT1D;
    case 3:
      // Bit 0 of T4Options selects two-dimensional coding: options of 5 give G3FAX2D, options of 4
      // give G3FAX1D.
      return (t4Options & 1) ? ioTIFF_G3FAX2D : ioTIFF_G3FAX1D;
    case 4:
      return ioTIFF_G4FAX;
    case 5:
      return ioTIFF_LZW;
    case 6:
      return ioTIFF_OLDJPEG;
    case 7:
      return ioTIFF_JPEG;
    case 32773:
      return ioTIFF_PACKBITS;
    case 32946:
      return ioTIFF_ZIP;
    case 8:
      return ioTIFF_DEFLATE;
    default:
      return ioTIFF_UNKNOWN;
  }
}

// The order of the steps matters. Tile sizes come first because they may become the page size,
// Height must be set before RowsPerStrip, and the bilevel rule and the palette need the final
// BitsPerSample. On false the context is only partly filled; ReadTiffPage then aborts before
// TIFFReadPageTags touches the record.
bool TIFFReadPageVars(const TIFFIFDContext& c, int32_t tileIndex, TTIFFVars& v) {
  using namespace tifftag;
  // -1 stands for a missing tag. The reader takes a page as tiled when either tile size is above
  // 0.
  v.TileWidth = ToInt32(c.TIFFTagValue(TileWidth, -1));
  v.TileLength = ToInt32(c.TIFFTagValue(TileLength, -1));
  if (tileIndex == -1) {
    v.Width = ToInt32(c.TIFFTagValue(ImageWidth, 0));
    v.Height = ToInt32(c.TIFFTagValue(ImageLength, 0));
  } else {
    // If the page has no tile tags, the size becomes -1 here, which the reader's later size checks
    // refuse.
    v.Width = v.TileWidth;
    v.Height = v.TileLength;
  }
  v.SamplesPerPixel = ToInt32(c.TIFFTagValue(SamplesPerPixel, 1));
  const std::vector<uint32_t> bits = c.TIFFTagValues(BitsPerSample);
  // Without the tag, the context keeps the sample size it already had. The number of values is not
  // compared with SamplesPerPixel: 8,8,8 gives 8, a single 8 does too, and 5,6,5 is refused.
  if (!bits.empty()) {
    if (std::any_of(bits.begin(), bits.end(), [&](uint32_t b) { return b != bits.front(); })) return false;
    v.BitsPerSample = ToInt32(bits.back());
  }
  const int64_t rows = c.TIFFTagValue(RowsPerStrip, v.Height);
  // A count that is missing, 0 or at least the height means one strip for the whole page. For a
  // height of 100, 64 stays 64, while 4294967295 becomes 100. The cast cannot overflow, since rows
  // is below an int32 there.
  v.RowsPerStrip = rows <= 0 || rows >= v.Height ? v.Height : int32_t(rows);
  // The default of 2 (RGB) also serves the bilevel rule below, which therefore treats a stored 2
  // like a missing tag.
  v.Photometric = uint16_t(c.TIFFTagValue(Photometric, 2));
  v.PlanarConfig = uint16_t(c.TIFFTagValue(PlanarConfig, 1));
  v.Orientation = uint16_t(c.TIFFTagValue(Orientation, 1));
  v.Compression = uint16_t(c.TIFFTagValue(Compression, 1));
  v.StripOffsets = c.TIFFTagValues(StripOffsets);
  v.StripByteCounts = c.TIFFTagValues(StripByteCounts);
  v.TileOffsets = c.TIFFTagValues(TileOffsets);
  v.TileByteCounts = c.TIFFTagValues(TileByteCounts);
  v.ResolutionUnit = ToInt32(c.TIFFTagValue(ResolutionUnit, 2));
  v.XResolution = c.TIFFTagRational(XResolution);
  v.YResolution = c.TIFFTagRational(YResolution);
  v.Predictor = ToInt32(c.TIFFTagValue(Predictor, 1));
  v.JPEGTables = c.TIFFTagBytes(JPEGTables);
  v.T4Options = uint32_t(c.TIFFTagValue(T4Options, 0));
  v.FillOrder = c.TIFFTagValue(FillOrder, 1) == 2 ? 2 : 1;
  v.SampleFormat = ToInt32(c.TIFFTagValue(SampleFormat, 1));
  v.XPosition = c.TIFFTagRational(XPosition);
  v.YPosition = c.TIFFTagRational(YPosition);
  v.DocumentName = c.TIFFTagText(DocumentName);
  v.ImageDescription = c.TIFFTagText(ImageDescription);
  v.PageName = c.TIFFTagText(PageName);
  v.Software = c.TIFFTagText(Software);
  v.Artist = c.TIFFTagText(Artist);
  v.PageNumber = ToInt32(c.TIFFTagValueAt(PageNumber, 0, -1));
  v.PageTotal = ToInt32(c.TIFFTagValueAt(PageNumber, 1, -1));
  v.YCbCrSubsampleHoriz = ToInt32(c.TIFFTagValueAt(YCbCrSubsampling, 0, 0));
  v.YCbCrSubsampleVert = ToInt32(c.TIFFTagValueAt(YCbCrSubsampling, 1, 0));
  // A stored 0 counts as a missing tag; both give 2, the TIFF default.
  if (v.YCbCrSubsampleHoriz == 0) v.YCbCrSubsampleHoriz = 2;
  if (v.YCbCrSubsampleVert == 0) v.YCbCrSubsampleVert = 2;
  v.JPEGProc = ToInt32(c.TIFFTagValue(JPEGProc, 0));
  v.JPEGInterchangeFormat = uint32_t(c.TIFFTagValue(JPEGInterchangeFormat, 0));
  v.JPEGInterchangeFormatLength = uint32_t(c.TIFFTagValue(JPEGInterchangeFormatLength, 0));
  v.LittleEndian = c.LittleEndian();
  const std::vector<uint32_t> extra = c.TIFFTagValues(ExtraSamples);
  // Entries beyond the fixed array are dropped, so the loop cannot write past its end.
  v.ExtraSamplesCount = int32_t(std::min<size_t>(extra.size(), kTIFFMaxExtraSamples));
  for (int32_t i = 0; i < v.ExtraSamplesCount; ++i) v.ExtraSamples[size_t(i)] = ToInt32(extra[size_t(i)]);
  v.ExtraSample = v.ExtraSamples[0];
  // A bilevel page without a photometric interpretation of its own reads as white-is-zero.
  if (v.SamplesPerPixel == 1 && v.BitsPerSample == 1 && v.Compression >= 1 && v.Compression <= 4 &&
      v.Photometric == 2)
    v.Photometric = 0;
  // An unusable ColorMap only leaves the palette empty; the page still counts as read.
  v.Palette = ReadPalette(c, v.BitsPerSample);
  return true;
}

void TIFFReadPageTags(const TIFFIFDContext& c, const TTIFFVars& v, int32_t pageCount, TIOParamsVals& p) {
  using namespace tifftag;
  const auto text = [&](uint16_t tag) { return Utf8OrAnsiToUtf8(c.TIFFTagText(tag)); };
  p.Width = p.StoredWidth = v.Width;
  p.Height = p.StoredHeight = v.Height;
  p.BitsPerSample = v.BitsPerSample;
  p.SamplesPerPixel = v.SamplesPerPixel;
  p.TIFF_ByteOrder = c.LittleEndian() ? 1 : 0;
  p.SetPageCount(pageCount);
  p.SetTIFFOrientation(v.Orientation);
  // Read again with a default of 0, because v.Orientation is 1 both for a missing tag and for a
  // stored 1.
  const int64_t orientation = c.TIFFTagValue(Orientation, 0);
  p.TIFF_OrientationHeld = orientation >= 1 && orientation <= 8;
  p.TIFF_Compression = TIFFCompressionToRecord(v.Compression, v.T4Options);
  p.TIFF_PhotometInterpret = PhotometricToRecord(v.Photometric, p.TIFF_PhotometInterpret);
  p.TIFF_PlanarConf = v.PlanarConfig;
  p.TIFF_DocumentName = Utf8OrAnsiToUtf8(v.DocumentName);
  p.TIFF_ImageDescription = Utf8OrAnsiToUtf8(v.ImageDescription);
  p.EXIF_ImageDescription = p.TIFF_ImageDescription;
  p.TIFF_PageName = Utf8OrAnsiToUtf8(v.PageName);
  p.TIFF_PageNumber = v.PageNumber;
  // This is the total stated in the page's own PageNumber tag, -1 if absent. It is independent of
  // pageCount, which ReadTiffPage counts along the IFD chain.
  p.TIFF_PageCount = v.PageTotal;
  p.TIFF_FillOrder = v.FillOrder;
  p.EXIF_Make = text(Make);
  p.EXIF_Model = text(Model);
  p.EXIF_DateTime = text(DateTime);
  p.EXIF_Software = Utf8OrAnsiToUtf8(v.Software);
  p.EXIF_Artist = Utf8OrAnsiToUtf8(v.Artist);
  p.EXIF_ResolutionUnit = v.ResolutionUnit;
  p.EXIF_Rating = ToInt32(c.TIFFTagValue(Rating, -1));
  p.EXIF_XPTitle = c.TIFFTagWideText(XPTitle);
  p.EXIF_XPComment = c.TIFFTagWideText(XPComment);
  p.EXIF_XPAuthor = c.TIFFTagWideText(XPAuthor);
  p.EXIF_XPKeywords = c.TIFFTagWideText(XPKeywords);
  p.EXIF_XPSubject = c.TIFFTagWideText(XPSubject);
  // The record's array sizes set the loop bounds here and below; -1 is the fallback for a value
  // that cannot be read.
  for (uint32_t i = 0; i < p.EXIF_WhitePoint.size(); ++i)
    p.EXIF_WhitePoint[i] = c.TIFFTagRationalAt(WhitePoint, i, -1);
  for (uint32_t i = 0; i < p.EXIF_PrimaryChromaticities.size(); ++i)
    p.EXIF_PrimaryChromaticities[i] = c.TIFFTagRationalAt(PrimaryChromaticities, i, -1);
  for (uint32_t i = 0; i < p.EXIF_YCbCrCoefficients.size(); ++i)
    p.EXIF_YCbCrCoefficients[i] = c.TIFFTagRationalAt(YCbCrCoefficients, i, -1);
  p.EXIF_YCbCrPositioning = ToInt32(c.TIFFTagValue(YCbCrPositioning, 0));
  for (uint32_t i = 0; i < p.EXIF_ReferenceBlackWhite.size(); ++i)
    p.EXIF_ReferenceBlackWhite[i] = c.TIFFTagRationalAt(ReferenceBlackWhite, i, -1);
  p.EXIF_Copyright = text(Copyright);

  if (c.TIFFFindTag(IPTC) >= 0)
    p.IPTC_Info.LoadFromBuffer(c.TIFFTagBytes(IPTC));
  else
    p.IPTC_Info.Clear();
  // Cleared first, so a tag that is missing or of another type leaves no packet from an earlier
  // page.
  p.XMP_Info.clear();
  const int32_t xmp = c.TIFFFindTag(XMP);
  if (xmp >= 0 && (c.Entries[size_t(xmp)].Type == tftByte || c.Entries[size_t(xmp)].Type == tftUndefined)) {
    const std::vector<uint8_t> bytes = c.TIFFTagBytes(XMP);
    p.XMP_Info.assign(bytes.begin(), bytes.end());
  }
  // When both annotation tags are present, the protected one wins and the other is not parsed. 0
  // records that there is none.
  const uint16_t annotTag = c.TIFFFindTag(ImagingAnnotProtected) >= 0 ? ImagingAnnotProtected
                            : c.TIFFFindTag(ImagingAnnot) >= 0         ? ImagingAnnot
                                                                      : 0;
  p.ImagingAnnotTag = annotTag;
  // The marks of this page only; damaged annotation data keeps the marks read before the
  // damage and leaves the page itself readable.
  if (p.ImagingAnnot != nullptr) p.ImagingAnnot->Clear();
  if (annotTag != 0) p.GetImagingAnnot().ParseTagData(c.TIFFTagBytes(annotTag));
  if (c.TIFFFindTag(ICCProfile) >= 0) p.GetInputICC().LoadFromBuffer(c.TIFFTagBytes(ICCProfile));
  p.TIFF_OtherTags = TIFFReadOtherTags(c);
  // The old map goes even when this page has no palette. The context keeps its own palette, from
  // which DecodePage later sets the image's colours.
  p.FreeColorMap();
  if (!v.Palette.empty()) {
    p.ColorMap = v.Palette;
    p.ColorMapCount = int32_t(v.Palette.size());
  }

  // 118.11 dots per centimetre times 2.54 gives about 300 dpi. Any unit other than 3 leaves the
  // resolution as stored.
  const double factor = v.ResolutionUnit == kResolutionUnitCentimetre ? kCentimetresPerInch : 1;
  p.SetFileDpi(v.XResolution * factor, v.YResolution * factor);
  p.TIFF_XPos = WholeToInt32(std::trunc(v.XPosition * factor));
  p.TIFF_YPos = WholeToInt32(std::trunc(v.YPosition * factor));
}
