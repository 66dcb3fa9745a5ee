// EXIF and GPS sub-IFD fields: their tables, read into and written from the parameter record
// (see tiff_exif_tags.h).
#include "io/tiff/tiff_exif_tags.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/ioparams.h"
#include "io/tiff/ietagshandler.h"
#include "io/tiff/tiff_ifd.h"
#include "io/tiff/tiff_other_tags.h"
#include "io/tiff/tiff_tag_numbers.h"
#include "io/tiff/tiff_write_entries.h"
#include "platform/ansicodepage.h"
#include "platform/tstream.h"
#include "platform/utf16.h"

namespace {

using P = TIOParamsVals;
using F = TIFFExifForm;

constexpr TIFFExifField Real(uint16_t tag, F form, double P::*field) { return {tag, form, field}; }
constexpr TIFFExifField Whole(uint16_t tag, F form, int32_t P::*field) { return {tag, form, nullptr, field}; }
constexpr TIFFExifField Text(uint16_t tag, F form, std::string P::*field) {
  return {tag, form, nullptr, nullptr, field};
}
constexpr TIFFExifField Triple(uint16_t tag, double P::*first, double P::*second, double P::*third) {
  return {tag, F::RationalTriple, nullptr, nullptr, nullptr, {first, second, third}};
}

// The user comment goes last: its value follows every other out-of-line value of the IFD.
constexpr TIFFExifField kExifFields[] = {
    Real(33434, F::ListedRational, &P::EXIF_ExposureTime),
    Real(33437, F::ListedRational, &P::EXIF_FNumber),
    Whole(34850, F::ListedShort, &P::EXIF_ExposureProgram),
    {34855, F::ISOSpeedRatings},
    Text(36864, F::Version, &P::EXIF_ExifVersion),
    Text(36867, F::Text, &P::EXIF_DateTimeOriginal),
    Text(36868, F::Text, &P::EXIF_DateTimeDigitized),
    Real(37122, F::ListedRational, &P::EXIF_CompressedBitsPerPixel),
    Real(37377, F::ListedSignedRational, &P::EXIF_ShutterSpeedValue),
    Real(37378, F::ListedRational, &P::EXIF_ApertureValue),
    Real(37379, F::ListedSignedRational, &P::EXIF_BrightnessValue),
    Real(37380, F::ListedSignedRational, &P::EXIF_ExposureBiasValue),
    Real(37381, F::ListedRational, &P::EXIF_MaxApertureValue),
    Real(37382, F::ListedRational, &P::EXIF_SubjectDistance),
    Whole(37383, F::ListedShort, &P::EXIF_MeteringMode),
    Whole(37384, F::ListedShort, &P::EXIF_LightSource),
    Whole(37385, F::ListedShort, &P::EXIF_Flash),
    Real(37386, F::ListedRational, &P::EXIF_FocalLength),
    Text(37520, F::Text, &P::EXIF_SubsecTime),
    Text(37521, F::Text, &P::EXIF_SubsecTimeOriginal),
    Text(37522, F::Text, &P::EXIF_SubsecTimeDigitized),
    Text(40960, F::Version, &P::EXIF_FlashPixVersion),
    Whole(40961, F::ListedShort, &P::EXIF_ColorSpace),
    Whole(40962, F::ListedDimension, &P::EXIF_ExifImageWidth),
    Whole(40963, F::ListedDimension, &P::EXIF_ExifImageHeight),
    Text(40964, F::Text, &P::EXIF_RelatedSoundFile),
    Real(41486, F::ListedRational, &P::EXIF_FocalPlaneXResolution),
    Real(41487, F::ListedRational, &P::EXIF_FocalPlaneYResolution),
    Whole(41488, F::ListedShort, &P::EXIF_FocalPlaneResolutionUnit),
    Real(41493, F::ListedRational, &P::EXIF_ExposureIndex),
    Whole(41495, F::ListedShort, &P::EXIF_SensingMethod),
    Whole(41728, F::ListedUndefinedByte, &P::EXIF_FileSource),
    Whole(41729, F::ListedUndefinedByte, &P::EXIF_SceneType),
    Whole(41986, F::GivenShort, &P::EXIF_ExposureMode),
    Whole(41987, F::GivenShort, &P::EXIF_WhiteBalance),
    Real(41988, F::GivenRational, &P::EXIF_DigitalZoomRatio),
    Whole(41989, F::GivenShort, &P::EXIF_FocalLengthIn35mmFilm),
    Whole(41990, F::GivenShort, &P::EXIF_SceneCaptureType),
    Whole(41991, F::GivenShort, &P::EXIF_GainControl),
    Whole(41992, F::GivenShort, &P::EXIF_Contrast),
    Whole(41993, F::GivenShort, &P::EXIF_Saturation),
    Whole(41994, F::GivenShort, &P::EXIF_Sharpness),
    Whole(41996, F::GivenShort, &P::EXIF_SubjectDistanceRange),
    Text(42016, F::Text, &P::EXIF_ImageUniqueID),
    {37510, F::UserComment},
};

constexpr TIFFExifField kGpsFields[] = {
    {0, F::GPSVersion},
    Text(1, F::InlineText, &P::EXIF_GPSLatitudeRef),
    Triple(2, &P::EXIF_GPSLatitudeDegrees, &P::EXIF_GPSLatitudeMinutes,
           &P::EXIF_GPSLatitudeSeconds),
    Text(3, F::InlineText, &P::EXIF_GPSLongitudeRef),
    Triple(4, &P::EXIF_GPSLongitudeDegrees, &P::EXIF_GPSLongitudeMinutes,
           &P::EXIF_GPSLongitudeSeconds),
    {5, F::GPSAltitudeRef},
    Real(6, F::GivenRational, &P::EXIF_GPSAltitude),
    Triple(7, &P::EXIF_GPSTimeStampHour, &P::EXIF_GPSTimeStampMinute, &P::EXIF_GPSTimeStampSecond),
    Text(8, F::Text, &P::EXIF_GPSSatellites),
    Text(9, F::InlineText, &P::EXIF_GPSStatus),
    Text(10, F::InlineText, &P::EXIF_GPSMeasureMode),
    Real(11, F::GivenRational, &P::EXIF_GPSDOP),
    Text(12, F::InlineText, &P::EXIF_GPSSpeedRef),
    Real(13, F::GivenRational, &P::EXIF_GPSSpeed),
    Text(14, F::InlineText, &P::EXIF_GPSTrackRef),
    Real(15, F::GivenRational, &P::EXIF_GPSTrack),
    Text(16, F::InlineText, &P::EXIF_GPSImgDirectionRef),
    Real(17, F::GivenRational, &P::EXIF_GPSImgDirection),
    Text(18, F::Text, &P::EXIF_GPSMapDatum),
    Text(19, F::InlineText, &P::EXIF_GPSDestLatitudeRef),
    Triple(20, &P::EXIF_GPSDestLatitudeDegrees, &P::EXIF_GPSDestLatitudeMinutes,
           &P::EXIF_GPSDestLatitudeSeconds),
    Text(21, F::InlineText, &P::EXIF_GPSDestLongitudeRef),
    Triple(22, &P::EXIF_GPSDestLongitudeDegrees, &P::EXIF_GPSDestLongitudeMinutes,
           &P::EXIF_GPSDestLongitudeSeconds),
    Text(23, F::InlineText, &P::EXIF_GPSDestBearingRef),
    Real(24, F::GivenRational, &P::EXIF_GPSDestBearing),
    Text(25, F::InlineText, &P::EXIF_GPSDestDistanceRef),
    Real(26, F::GivenRational, &P::EXIF_GPSDestDistance),
    Text(29, F::Text, &P::EXIF_GPSDateStamp),
};

// The 8-byte character codes of a user comment.
constexpr size_t kUserCommentCodeBytes = 8;
constexpr std::string_view kUnicodeCode("UNICODE\0", kUserCommentCodeBytes);
constexpr std::string_view kAsciiCode("ASCII\0\0\0", kUserCommentCodeBytes);
// ISO speed ratings a record holds.
constexpr uint32_t kISORatings = 2;
// The "not given" value of the optional fields.
constexpr double kNotGiven = -1;

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The comment after its 8-byte code: UTF-16LE for the UNICODE code (an odd last byte is the
// low byte of a last unit), 8-bit text for every other code.
void ReadUserComment(const TIFFIFDContext* c, uint16_t tag, P& p) {
  const std::string bytes = c != nullptr ? c->TIFFTagText(tag) : std::string();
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

// The user comment's value: the 8-byte code and the comment in that code's character set;
// empty (no entry) without a comment or with a code of another character set.
std::string UserCommentValue(const P& p) {
  const std::string code = p.EXIF_UserCommentCode.empty() ? std::string(kUnicodeCode) : p.EXIF_UserCommentCode;
  if (p.EXIF_UserComment.empty() || code.size() != kUserCommentCodeBytes) return {};
  std::string value = code;
  if (code == kUnicodeCode) {
    for (char16_t unit : Utf8ToUtf16(p.EXIF_UserComment)) {
      value.push_back(char(unit & 0xFF));
      value.push_back(char(unit >> 8));
    }
    value.append(2, '\0');
  } else if (code == kAsciiCode) {
    value += Utf8ToAnsi(p.EXIF_UserComment);
    value.push_back('\0');
  } else {
    return {};
  }
  return value;
}

// The altitude reference as a number; 0 for a text that is not one.
uint8_t AltitudeRef(const std::string& text) {
  try {
    size_t used = 0;
    const int value = std::stoi(text, &used);
    return used == text.size() ? uint8_t(value) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// The forms whose tags a read puts into EXIF_Tags: the camera values, so that a record read
// from a file writes again what the file held.
constexpr bool ListsItsTag(F form) {
  return form == F::ListedRational || form == F::ListedSignedRational || form == F::ListedShort ||
         form == F::ListedDimension || form == F::ListedUndefinedByte || form == F::GivenShort ||
         form == F::GivenRational;
}

// The field as a directory without it leaves it: 0 or empty, "not given" for the given forms.
void ClearField(const TIFFExifField& f, P& p) {
  switch (f.Form) {
    case F::ListedRational:
    case F::ListedSignedRational:
      p.*f.Real = 0;
      break;
    case F::GivenRational:
      p.*f.Real = kNotGiven;
      break;
    case F::ListedShort:
    case F::ListedDimension:
    case F::ListedUndefinedByte:
      p.*f.Whole = 0;
      break;
    case F::GivenShort:
      p.*f.Whole = int32_t(kNotGiven);
      break;
    case F::RationalTriple:
      for (double P::*part : f.Triple) p.*part = kNotGiven;
      break;
    case F::Text:
    case F::InlineText:
    case F::Version:
      (p.*f.Text).clear();
      break;
    case F::ISOSpeedRatings:
      for (uint32_t i = 0; i < kISORatings; ++i) p.SetEXIFISOSpeedRating(int32_t(i), 0);
      break;
    case F::UserComment:
      p.EXIF_UserCommentCode = kUnicodeCode;
      p.EXIF_UserComment.clear();
      break;
    case F::GPSVersion:
      p.EXIF_GPSVersionID.clear();
      break;
    case F::GPSAltitudeRef:
      p.EXIF_GPSAltitudeRef.clear();
      break;
  }
}

bool IsIntegerType(uint16_t type) {
  return type == tftByte || type == tftShort || type == tftLong || type == tftSByte ||
         type == tftSShort || type == tftSLong;
}

bool IsByteType(uint16_t type) {
  return type == tftByte || type == tftAscii || type == tftSByte || type == tftUndefined;
}

// Value i of a fraction entry: a finite number, not below 0 unless the field is signed; none
// for a fraction of denominator 0, a value past the count or of another type.
std::optional<double> Fraction(const TIFFIFDContext& c, uint16_t tag, uint32_t i, bool isSigned) {
  const double value = c.TIFFTagRationalAt(tag, i, std::numeric_limits<double>::quiet_NaN());
  if (!std::isfinite(value) || (!isSigned && value < 0)) return std::nullopt;
  return value;
}

// Value i of an integer entry within lowest..highest; none otherwise.
std::optional<int64_t> Integer(const TIFFIFDContext& c, const TIFFIFDEntry& e, uint32_t i,
                               int64_t lowest, int64_t highest) {
  if (!IsIntegerType(e.Type)) return std::nullopt;
  const int64_t value = c.TIFFTagValueAt(e.Tag, i, INT64_MIN);
  if (value < lowest || value > highest) return std::nullopt;
  return value;
}

// Reads one field from its entry. False, with the field left cleared, when the entry cannot be
// read as the field's type (a text where numbers belong, a fraction of denominator 0, a
// negative or too large number, more or fewer values than the field holds, a value outside
// the stream): rather than make up a value the file does not hold, the reader keeps such an
// entry as stored.
bool ReadHeldField(const TIFFExifField& f, const TIFFIFDContext& c, const TIFFIFDEntry& e, P& p) {
  const bool single = e.Count == 1;
  switch (f.Form) {
    case F::ListedRational:
    case F::ListedSignedRational:
    case F::GivenRational: {
      const std::optional<double> value =
          single ? Fraction(c, f.Tag, 0, f.Form == F::ListedSignedRational) : std::nullopt;
      if (!value) return false;
      p.*f.Real = *value;
      return true;
    }
    case F::ListedShort:
    case F::GivenShort:
    case F::ListedDimension: {
      const int64_t highest = f.Form == F::ListedDimension ? INT32_MAX : 0xFFFF;
      const std::optional<int64_t> value = single ? Integer(c, e, 0, 0, highest) : std::nullopt;
      if (!value) return false;
      p.*f.Whole = int32_t(*value);
      return true;
    }
    case F::ListedUndefinedByte: {
      // The byte itself, in either byte order (an integer read of the entry's value field
      // would take the byte order into account and give a big-endian file's byte shifted);
      // some writers store the value as an integer instead.
      if (e.Type == tftUndefined || e.Type == tftByte) {
        const std::vector<uint8_t> bytes = c.TIFFTagBytes(f.Tag);
        if (bytes.empty()) return false;
        p.*f.Whole = bytes[0];
        return true;
      }
      const std::optional<int64_t> value = single ? Integer(c, e, 0, 0, 0xFF) : std::nullopt;
      if (!value) return false;
      p.*f.Whole = int32_t(*value);
      return true;
    }
    case F::RationalTriple: {
      if (e.Count != f.Triple.size()) return false;
      std::array<double, 3> parts{};
      for (uint32_t i = 0; i < parts.size(); ++i) {
        const std::optional<double> part = Fraction(c, f.Tag, i, false);
        if (!part) return false;
        parts[i] = *part;
      }
      for (uint32_t i = 0; i < parts.size(); ++i) p.*f.Triple[i] = parts[i];
      return true;
    }
    case F::Text:
    case F::UserComment: {
      // A text of no characters (or a comment of its code alone) is no value the field can
      // write again: the entry is kept as it is.
      if (!IsByteType(e.Type)) return false;
      const size_t length = c.TIFFTagText(f.Tag).size();
      if (f.Form == F::Text) {
        if (length == 0) return false;
        p.*f.Text = Utf8OrAnsiToUtf8(c.TIFFTagText(f.Tag));
      } else {
        if (length <= kUserCommentCodeBytes) return false;
        ReadUserComment(&c, f.Tag, p);
      }
      return true;
    }
    case F::InlineText:
    case F::Version:
      if (!IsByteType(e.Type) || e.Count > uint32_t(kTIFFInlineBytes)) return false;
      p.*f.Text = c.TIFFTagInlineText(f.Tag);
      return true;
    case F::ISOSpeedRatings: {
      if (e.Count > kISORatings) return false;
      std::array<int64_t, kISORatings> ratings{};
      for (uint32_t i = 0; i < e.Count; ++i) {
        const std::optional<int64_t> rating = Integer(c, e, i, 0, 0xFFFF);
        if (!rating) return false;
        ratings[i] = *rating;
      }
      for (uint32_t i = 0; i < kISORatings; ++i)
        p.SetEXIFISOSpeedRating(int32_t(i), int32_t(ratings[i]));
      return true;
    }
    case F::GPSVersion: {
      const std::vector<uint8_t> bytes = e.Type == tftByte || e.Type == tftUndefined
                                             ? c.TIFFTagBytes(f.Tag)
                                             : std::vector<uint8_t>();
      if (bytes.empty()) return false;
      p.EXIF_GPSVersionID = TIFFGPSVersionToText(bytes);
      return true;
    }
    case F::GPSAltitudeRef: {
      const std::optional<int64_t> value = single ? Integer(c, e, 0, 0, 0xFF) : std::nullopt;
      if (!value) return false;
      p.EXIF_GPSAltitudeRef = std::to_string(*value);
      return true;
    }
  }
  return false;
}

// Reads the fields of one directory (nullptr: none, every field cleared) and keeps as stored
// every other entry of it that can be written again (see TIFFReadStoredTags): those of tags no
// field holds, and those whose values cannot be read as their field's type. The EXIF
// directory's camera values are listed in EXIF_Tags (listed); the GPS directory's tags are of
// another numbering and are not. The maker note is read on its own.
void ReadFields(std::span<const TIFFExifField> fields, const TIFFIFDContext* c, P& p, bool listed,
                TIOStoredTags& stored) {
  std::vector<uint16_t> read;
  for (const TIFFExifField& f : fields) {
    ClearField(f, p);
    const int32_t at = c != nullptr ? c->TIFFFindTag(f.Tag) : -1;
    if (at < 0 || !ReadHeldField(f, *c, c->Entries[size_t(at)], p)) continue;
    read.push_back(f.Tag);
    if (listed && ListsItsTag(f.Form)) p.AddEXIFTag(f.Tag);
  }
  stored.clear();
  if (c == nullptr) return;
  stored = TIFFReadStoredTags(*c, [&](uint16_t tag) {
    return tag != tifftag::MakerNote && std::find(read.begin(), read.end(), tag) == read.end();
  });
}

void WriteField(const TIFFExifField& f, TIFFEntryWriter& ifd, const P& p) {
  const bool listed = std::find(p.EXIF_Tags.begin(), p.EXIF_Tags.end(), int32_t(f.Tag)) != p.EXIF_Tags.end();
  switch (f.Form) {
    case F::ListedRational:
    case F::ListedSignedRational:
      if (listed) ifd.AddRational(f.Tag, p.*f.Real, f.Form == F::ListedSignedRational);
      break;
    case F::ListedShort:
      if (listed) ifd.AddShort(f.Tag, uint16_t(p.*f.Whole));
      break;
    case F::ListedDimension:
      if (!listed) break;
      if (p.*f.Whole >= 0 && p.*f.Whole <= 0xFFFF) {
        ifd.AddShort(f.Tag, uint16_t(p.*f.Whole));
      } else {
        ifd.AddLong(f.Tag, uint32_t(p.*f.Whole));
      }
      break;
    case F::ListedUndefinedByte:
      if (listed) ifd.AddUndefined1(f.Tag, uint8_t(p.*f.Whole));
      break;
    case F::GivenShort:
      if (p.*f.Whole != kNotGiven) ifd.AddShort(f.Tag, uint16_t(p.*f.Whole));
      break;
    case F::GivenRational:
      if (p.*f.Real != kNotGiven) ifd.AddRational(f.Tag, p.*f.Real);
      break;
    case F::RationalTriple: {
      // A part not given of a triple that is (degrees without seconds) counts as 0.
      const auto part = [&](size_t i) {
        return p.*f.Triple[i] == kNotGiven ? 0.0 : p.*f.Triple[i];
      };
      const std::array<double, 3> values{part(0), part(1), part(2)};
      if (std::any_of(f.Triple.begin(), f.Triple.end(),
                      [&](double P::*m) { return p.*m != kNotGiven; }))
        ifd.AddRationals(f.Tag, values);
      break;
    }
    case F::Text:
    case F::InlineText:
      ifd.AddText(f.Tag, p.*f.Text);
      break;
    case F::Version:
      ifd.AddBytes(f.Tag, tftUndefined, uint32_t((p.*f.Text).size()), Bytes(p.*f.Text));
      break;
    case F::ISOSpeedRatings:
      if (p.EXIF_ISOSpeedRatings[1] != 0) {
        const std::array<uint16_t, kISORatings> iso{uint16_t(p.EXIF_ISOSpeedRatings[0]),
                                                    uint16_t(p.EXIF_ISOSpeedRatings[1])};
        ifd.AddShorts(f.Tag, iso);
      } else if (p.EXIF_ISOSpeedRatings[0] != 0) {
        ifd.AddShort(f.Tag, uint16_t(p.EXIF_ISOSpeedRatings[0]));
      }
      break;
    case F::UserComment: {
      const std::string comment = UserCommentValue(p);
      ifd.AddBytes(f.Tag, tftUndefined, uint32_t(comment.size()), Bytes(comment));
      break;
    }
    case F::GPSVersion: {
      if (p.EXIF_GPSVersionID.empty()) break;
      const std::vector<uint8_t> version = TIFFTextToGPSVersion(p.EXIF_GPSVersionID);
      ifd.AddBytes(f.Tag, tftByte, uint32_t(version.size()), version);
      break;
    }
    case F::GPSAltitudeRef:
      if (!p.EXIF_GPSAltitudeRef.empty()) ifd.AddByte(f.Tag, AltitudeRef(p.EXIF_GPSAltitudeRef));
      break;
  }
}

// The maker note is read where its value lies, in the file's byte order, so that its entries
// can be written again at another place. A note of four bytes or less holds no IFD and is
// skipped; a damaged one is dropped without failing the page.
void ReadMakerNote(const TIFFIFDContext* c, TIOParamsVals& p) {
  p.EXIF_MakerNote.Clear();
  const int32_t i = c != nullptr ? c->TIFFFindTag(tifftag::MakerNote) : -1;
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

std::span<const TIFFExifField> TIFFExifFields() { return kExifFields; }
std::span<const TIFFExifField> TIFFGpsFields() { return kGpsFields; }

void TIFFReadExifTags(const TIFFIFDContext* c, TIOParamsVals& p) {
  ReadFields(kExifFields, c, p, true, p.EXIF_OtherTags);
  ReadMakerNote(c, p);
}

void TIFFReadGpsTags(const TIFFIFDContext* c, TIOParamsVals& p) {
  ReadFields(kGpsFields, c, p, false, p.EXIF_GPSOtherTags);
}

void TIFFWriteExifFields(std::span<const TIFFExifField> fields, TIFFEntryWriter& ifd, const TIOParamsVals& p) {
  for (const TIFFExifField& f : fields) WriteField(f, ifd, p);
}
