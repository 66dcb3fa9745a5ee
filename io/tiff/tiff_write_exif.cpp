// EXIF and GPS tags of a written TIFF page (see tiff_write_exif.h). The fields of the two
// sub-IFDs are written through their tables (tiff_exif_tags.h), which also say when each is
// written; this file adds the maker note and the EXIF fields of the page's own IFD.
#include "io/tiff/tiff_write_exif.h"

#include <algorithm>
#include <iterator>
#include <span>

#include "io/ioparams.h"
#include "io/tiff/tiff_exif_tags.h"
#include "io/tiff/tiff_tag_numbers.h"
#include "io/tiff/tiff_write_entries.h"
#include "platform/tstream.h"

namespace {

// Bytes of a maker note IFD without entries.
constexpr size_t kEmptyMakerNoteBytes = 12;
// Defaults of the optional fields: -1 (and all-zero colour data) means "not given".
constexpr double kNotGiven = -1;

bool AnyGiven(std::span<const double> values) {
  const bool allZero = std::all_of(values.begin(), values.end(), [](double v) { return v == 0; });
  return !allZero && std::any_of(values.begin(), values.end(), [](double v) { return v != kNotGiven; });
}

// The maker note, written by its handler in its camera's layout with offsets that count from
// the start of the file. A kept IFD of no more than 12 bytes holds no entry worth keeping.
void AddMakerNote(TIFFEntryWriter& exif, TStream& stream, bool& error, const TIOParamsVals& p) {
  if (p.EXIF_MakerNote.IFDData().size() <= kEmptyMakerNoteBytes) return;
  const uint32_t at = exif.AlignedPosition();
  if (error) return;
  try {
    const int32_t written = p.EXIF_MakerNote.WriteToStream(stream);
    if (written > 0) exif.AddOffset(tifftag::MakerNote, tftUndefined, uint32_t(written), at);
  } catch (const EWriteError&) {
    error = true;
  }
}

// The entries of a directory its record kept as stored, after its fields: a field the record
// holds a value for (one set since the read) goes before the stored entry of its tag, which
// the writer then drops.
void AddStoredTags(TIFFEntryWriter& ifd, const TIOStoredTags& tags) {
  for (const TIOStoredTag& t : tags) ifd.AddBytes(t.Tag, t.Type, t.Count, t.Bytes);
}

// The tags TIFFWriteEXIFTags adds to the page's own IFD.
constexpr uint16_t kEXIFPageTags[] = {
    tifftag::ExifIFD,
    tifftag::GPSIFD,
    tifftag::Orientation,
    tifftag::Software,
    tifftag::Rating,
    tifftag::XPTitle,
    tifftag::XPComment,
    tifftag::XPAuthor,
    tifftag::XPKeywords,
    tifftag::XPSubject,
    tifftag::Artist,
    tifftag::Make,
    tifftag::Model,
    tifftag::DateTime,
    tifftag::WhitePoint,
    tifftag::YCbCrPositioning,
    tifftag::PrimaryChromaticities,
    tifftag::YCbCrCoefficients,
    tifftag::ReferenceBlackWhite,
    tifftag::Copyright,
};

}  // namespace

bool TIFFIsEXIFPageTag(uint16_t tag) {
  return std::find(std::begin(kEXIFPageTags), std::end(kEXIFPageTags), tag) !=
         std::end(kEXIFPageTags);
}

void TIFFWriteEXIFTags(TIFFEntryWriter& page, TStream& stream, bool& error, const TIOParamsVals& p,
                       TIFFEXIFPage kind) {
  if (p.EXIF_HasEXIFData) {
    TIFFEntryWriter exif(stream, error);
    TIFFWriteExifFields(TIFFExifFields(), exif, p);
    AddStoredTags(exif, p.EXIF_OtherTags);
    AddMakerNote(exif, stream, error, p);
    // An IFD must hold at least one entry: with nothing to say there is no EXIF IFD.
    if (!exif.Empty()) page.AddLong(tifftag::ExifIFD, exif.WriteIFD(0));
  }
  // A position is the page's own, with or without camera data beside it.
  TIFFEntryWriter gps(stream, error);
  TIFFWriteExifFields(TIFFGpsFields(), gps, p);
  AddStoredTags(gps, p.EXIF_GPSOtherTags);
  if (!gps.Empty()) page.AddLong(tifftag::GPSIFD, gps.WriteIFD(0));

  // TIFF knows orientations 1 to 8 only: 0, which a page turned upright is given, stands as
  // shown, which is 1 (top left). Without camera data and without a tag of its file's only a
  // turn worth telling is written.
  const bool known = p.TIFF_Orientation >= 1 && p.TIFF_Orientation <= 8;
  if (p.EXIF_HasEXIFData || p.TIFF_OrientationHeld || (known && p.TIFF_Orientation != 1))
    page.AddShort(tifftag::Orientation, uint16_t(known ? p.TIFF_Orientation : 1));
  page.AddText(tifftag::Software, p.EXIF_Software);
  if (p.EXIF_Rating >= 0) page.AddShort(tifftag::Rating, uint16_t(p.EXIF_Rating));
  page.AddWideText(tifftag::XPTitle, p.EXIF_XPTitle);
  page.AddWideText(tifftag::XPComment, p.EXIF_XPComment);
  page.AddWideText(tifftag::XPAuthor, p.EXIF_XPAuthor);
  page.AddWideText(tifftag::XPKeywords, p.EXIF_XPKeywords);
  page.AddWideText(tifftag::XPSubject, p.EXIF_XPSubject);
  page.AddText(tifftag::Artist, p.EXIF_Artist);
  page.AddText(tifftag::Make, p.EXIF_Make);
  page.AddText(tifftag::Model, p.EXIF_Model);
  page.AddText(tifftag::DateTime, p.EXIF_DateTime);
  // The colour space the page's colours are given in (its white and its primaries).
  if (kind != TIFFEXIFPage::StoredImageData || p.EXIF_HasEXIFData) {
    if (p.EXIF_WhitePoint[0] != kNotGiven || p.EXIF_WhitePoint[1] != kNotGiven)
      page.AddRationals(tifftag::WhitePoint, p.EXIF_WhitePoint);
    if (AnyGiven(p.EXIF_PrimaryChromaticities))
      page.AddRationals(tifftag::PrimaryChromaticities, p.EXIF_PrimaryChromaticities);
  }
  if (kind == TIFFEXIFPage::ExifBlock) {
    if (p.EXIF_YCbCrPositioning != 0)
      page.AddShort(tifftag::YCbCrPositioning, uint16_t(p.EXIF_YCbCrPositioning));
    if (AnyGiven(p.EXIF_YCbCrCoefficients))
      page.AddRationals(tifftag::YCbCrCoefficients, p.EXIF_YCbCrCoefficients);
    if (AnyGiven(p.EXIF_ReferenceBlackWhite))
      page.AddRationals(tifftag::ReferenceBlackWhite, p.EXIF_ReferenceBlackWhite);
  }
  page.AddText(tifftag::Copyright, p.EXIF_Copyright);
}
