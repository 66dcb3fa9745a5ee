// EXIF and GPS sub-IFD tags into the parameter record (see tiff_exif_tags.h).
#include "io/tiff/tiff_exif_tags.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <string>

#include "io/ioparams.h"
#include "io/tiff/ietagshandler.h"
#include "io/tiff/tiff_ifd.h"
#include "platform/ansicodepage.h"
#include "platform/tstream.h"
#include "platform/utf16.h"

namespace {

using P = TIOParamsVals;

struct RationalField {
  uint16_t tag;
  double P::*field;
};
struct ValueField {
  uint16_t tag;
  int32_t P::*field;
};
struct TextField {
  uint16_t tag;
  std::string P::*field;
};
struct TripleField {
  uint16_t tag;
  double P::*first;
  double P::*second;
  double P::*third;
};

constexpr RationalField kExifRationals[] = {
    {33434, &P::EXIF_ExposureTime},         {33437, &P::EXIF_FNumber},
    {37122, &P::EXIF_CompressedBitsPerPixel}, {37377, &P::EXIF_ShutterSpeedValue},
    {37378, &P::EXIF_ApertureValue},         {37379, &P::EXIF_BrightnessValue},
    {37380, &P::EXIF_ExposureBiasValue},     {37381, &P::EXIF_MaxApertureValue},
    {37382, &P::EXIF_SubjectDistance},       {37386, &P::EXIF_FocalLength},
    {41486, &P::EXIF_FocalPlaneXResolution}, {41487, &P::EXIF_FocalPlaneYResolution},
    {41493, &P::EXIF_ExposureIndex},         {41988, &P::EXIF_DigitalZoomRatio},
};

constexpr ValueField kExifValues[] = {
    {34850, &P::EXIF_ExposureProgram},  {37383, &P::EXIF_MeteringMode},
    {37384, &P::EXIF_LightSource},      {37385, &P::EXIF_Flash},
    {40961, &P::EXIF_ColorSpace},       {40962, &P::EXIF_ExifImageWidth},
    {40963, &P::EXIF_ExifImageHeight},  {41488, &P::EXIF_FocalPlaneResolutionUnit},
    {41495, &P::EXIF_SensingMethod},    {41728, &P::EXIF_FileSource},
    {41729, &P::EXIF_SceneType},        {41986, &P::EXIF_ExposureMode},
    {41987, &P::EXIF_WhiteBalance},     {41989, &P::EXIF_FocalLengthIn35mmFilm},
    {41990, &P::EXIF_SceneCaptureType}, {41991, &P::EXIF_GainControl},
    {41992, &P::EXIF_Contrast},         {41993, &P::EXIF_Saturation},
    {41994, &P::EXIF_Sharpness},        {41996, &P::EXIF_SubjectDistanceRange},
};

constexpr TextField kExifTexts[] = {
    {36867, &P::EXIF_DateTimeOriginal}, {36868, &P::EXIF_DateTimeDigitized},
    {37520, &P::EXIF_SubsecTime},       {37521, &P::EXIF_SubsecTimeOriginal},
    {37522, &P::EXIF_SubsecTimeDigitized}, {40964, &P::EXIF_RelatedSoundFile},
    {42016, &P::EXIF_ImageUniqueID},
};

// Four-byte version texts stored inline.
constexpr TextField kExifInlineTexts[] = {
    {36864, &P::EXIF_ExifVersion},
    {40960, &P::EXIF_FlashPixVersion},
};

constexpr uint16_t kISOSpeedRatings = 34855;
constexpr uint16_t kUserComment = 37510;
constexpr uint16_t kMakerNote = 37500;

// The first 8 bytes of a user comment name its character code.
constexpr size_t kUserCommentCodeBytes = 8;
const std::string kUnicodeCode("UNICODE\0", kUserCommentCodeBytes);

constexpr TextField kGpsInlineTexts[] = {
    {1, &P::EXIF_GPSLatitudeRef},      {3, &P::EXIF_GPSLongitudeRef},   {9, &P::EXIF_GPSStatus},
    {10, &P::EXIF_GPSMeasureMode},     {12, &P::EXIF_GPSSpeedRef},      {14, &P::EXIF_GPSTrackRef},
    {16, &P::EXIF_GPSImgDirectionRef}, {19, &P::EXIF_GPSDestLatitudeRef}, {21, &P::EXIF_GPSDestLongitudeRef},
    {23, &P::EXIF_GPSDestBearingRef},  {25, &P::EXIF_GPSDestDistanceRef},
};

constexpr TextField kGpsTexts[] = {
    {8, &P::EXIF_GPSSatellites},
    {18, &P::EXIF_GPSMapDatum},
    {29, &P::EXIF_GPSDateStamp},
};

constexpr TripleField kGpsTriples[] = {
    {2, &P::EXIF_GPSLatitudeDegrees, &P::EXIF_GPSLatitudeMinutes, &P::EXIF_GPSLatitudeSeconds},
    {4, &P::EXIF_GPSLongitudeDegrees, &P::EXIF_GPSLongitudeMinutes, &P::EXIF_GPSLongitudeSeconds},
    {7, &P::EXIF_GPSTimeStampHour, &P::EXIF_GPSTimeStampMinute, &P::EXIF_GPSTimeStampSecond},
    {20, &P::EXIF_GPSDestLatitudeDegrees, &P::EXIF_GPSDestLatitudeMinutes, &P::EXIF_GPSDestLatitudeSeconds},
    {22, &P::EXIF_GPSDestLongitudeDegrees, &P::EXIF_GPSDestLongitudeMinutes, &P::EXIF_GPSDestLongitudeSeconds},
};

constexpr RationalField kGpsRationals[] = {
    {6, &P::EXIF_GPSAltitude},      {11, &P::EXIF_GPSDOP},
    {13, &P::EXIF_GPSSpeed},        {15, &P::EXIF_GPSTrack},
    {17, &P::EXIF_GPSImgDirection}, {24, &P::EXIF_GPSDestBearing},
    {26, &P::EXIF_GPSDestDistance},
};

constexpr uint16_t kGpsVersionID = 0;
constexpr uint16_t kGpsAltitudeRef = 5;

int32_t ToInt32(int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

bool Has(const TIFFIFDContext* c, uint16_t tag) { return c != nullptr && c->TIFFFindTag(tag) >= 0; }

// The comment after its 8-byte code: UTF-16LE for the UNICODE code (an odd last byte is the
// low byte of a last unit), 8-bit text for every other code.
void ReadUserComment(const TIFFIFDContext* c, P& p) {
  const std::string bytes = c != nullptr ? c->TIFFTagText(kUserComment) : std::string();
  if (bytes.size() <= kUserCommentCodeBytes) {
    p.EXIF_UserCommentCode = kUnicodeCode;
    p.EXIF_UserComment.clear();
    return;
  }
  p.EXIF_UserCommentCode = bytes.substr(0, kUserCommentCodeBytes);
  const std::string rest = bytes.substr(kUserCommentCodeBytes);
  if (p.EXIF_UserCommentCode != kUnicodeCode) {
    p.EXIF_UserComment = AnsiToUtf8(rest);
    return;
  }
  std::u16string units;
  for (size_t i = 0; i < rest.size(); i += 2) {
    const uint8_t low = uint8_t(rest[i]);
    const uint8_t high = i + 1 < rest.size() ? uint8_t(rest[i + 1]) : 0;
    units.push_back(char16_t(low | high << 8));
  }
  p.EXIF_UserComment = Utf16ToUtf8(units);
}

// The maker note is read where its value lies, in the file's byte order, so that its entries
// can be written again at another place. A note of four bytes or less holds no IFD and is
// skipped; a damaged one is dropped without failing the page.
void ReadMakerNote(const TIFFIFDContext* c, TIOParamsVals& p) {
  p.EXIF_MakerNote.Clear();
  const int32_t i = c != nullptr ? c->TIFFFindTag(kMakerNote) : -1;
  if (i < 0) return;
  const TIFFIFDEntry& entry = c->Entries[size_t(i)];
  if (entry.Count <= 4) return;
  const int64_t at = c->Base() + c->Get32(entry.Value.data());
  TStream& stream = c->Stream();
  const int64_t size = stream.Size();
  if (at >= size) return;
  const int64_t saved = stream.Position();
  try {
    if (stream.Seek(at, soBeginning) == at) {
      const int32_t length = int32_t(std::min<uint64_t>(entry.Count, INT32_MAX));
      p.EXIF_MakerNote.ReadFromStream(stream, length, c->LittleEndian(), c->Base());
    }
  } catch (const std::exception&) {
    p.EXIF_MakerNote.Clear();
  }
  stream.Seek(saved, soBeginning);
}

}  // namespace

void TIFFReadExifTags(const TIFFIFDContext* c, TIOParamsVals& p) {
  // A tag that is there is also listed in EXIF_Tags, so that writing the record stores it again.
  for (const auto& f : kExifRationals) {
    p.*f.field = c != nullptr ? c->TIFFTagRational(f.tag) : 0;
    if (Has(c, f.tag)) p.AddEXIFTag(f.tag);
  }
  for (const auto& f : kExifValues) {
    p.*f.field = c != nullptr ? ToInt32(c->TIFFTagValue(f.tag, 0)) : 0;
    if (Has(c, f.tag)) p.AddEXIFTag(f.tag);
  }
  for (int32_t i = 0; i < int32_t(p.EXIF_ISOSpeedRatings.size()); ++i)
    p.SetEXIFISOSpeedRating(i, c != nullptr ? ToInt32(c->TIFFTagValueAt(kISOSpeedRatings, uint32_t(i), 0)) : 0);
  for (const auto& f : kExifTexts) p.*f.field = c != nullptr ? AnsiToUtf8(c->TIFFTagText(f.tag)) : std::string();
  for (const auto& f : kExifInlineTexts) p.*f.field = c != nullptr ? c->TIFFTagInlineText(f.tag) : std::string();
  ReadUserComment(c, p);
  ReadMakerNote(c, p);
}

void TIFFReadGpsTags(const TIFFIFDContext* c, TIOParamsVals& p) {
  for (const auto& f : kGpsInlineTexts) p.*f.field = c != nullptr ? c->TIFFTagInlineText(f.tag) : std::string();
  for (const auto& f : kGpsTexts) p.*f.field = c != nullptr ? AnsiToUtf8(c->TIFFTagText(f.tag)) : std::string();
  p.EXIF_GPSVersionID.clear();
  if (Has(c, kGpsVersionID)) p.EXIF_GPSVersionID = TIFFGPSVersionToText(c->TIFFTagBytes(kGpsVersionID));
  p.EXIF_GPSAltitudeRef = std::to_string(c != nullptr ? c->TIFFTagValue(kGpsAltitudeRef, 0) : 0);
  for (const auto& f : kGpsTriples) {
    p.*f.first = c != nullptr ? c->TIFFTagRationalAt(f.tag, 0, 0) : 0;
    p.*f.second = c != nullptr ? c->TIFFTagRationalAt(f.tag, 1, 0) : 0;
    p.*f.third = c != nullptr ? c->TIFFTagRationalAt(f.tag, 2, 0) : 0;
  }
  for (const auto& f : kGpsRationals) p.*f.field = c != nullptr ? c->TIFFTagRational(f.tag) : 0;
}
