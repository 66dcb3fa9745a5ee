// EXIF and GPS tags of a written TIFF page (see tiff_write_exif.h).
//
// Values the camera fields of the record hold only when their tag is listed in EXIF_Tags
// (their setters list it) are written only then; the others are written when they hold a
// value. Types follow EXIF 2.3: the version tags are UNDEFINED, the signed APEX values
// (shutter speed, brightness, exposure bias) SRATIONAL.
#include "io/tiff/tiff_write_exif.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "io/ioparams.h"
#include "platform/tstream.h"
#include "io/tiff/tiff_tag_numbers.h"
#include "io/tiff/tiff_write_entries.h"
#include "platform/ansicodepage.h"
#include "platform/utf16.h"

namespace {

// The 8-byte character codes of UserComment.
constexpr std::string_view kUnicodeCode("UNICODE\0", 8);
constexpr std::string_view kAsciiCode("ASCII\0\0\0", 8);
// Bytes of a maker note IFD without entries.
constexpr size_t kEmptyMakerNoteBytes = 12;
// Defaults of the optional fields: -1 (and all-zero colour data) means "not given".
constexpr double kNotGiven = -1;

bool AnyGiven(std::span<const double> values) {
  const bool allZero = std::all_of(values.begin(), values.end(), [](double v) { return v == 0; });
  return !allZero && std::any_of(values.begin(), values.end(), [](double v) { return v != kNotGiven; });
}

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The UserComment value: the 8-byte code and the comment in that code's character set.
std::string UserComment(const TIOParamsVals& params) {
  const std::string code = params.EXIF_UserCommentCode.empty() ? std::string(kUnicodeCode)
                                                                : params.EXIF_UserCommentCode;
  if (params.EXIF_UserComment.empty() || code.size() != 8) return {};
  std::string value = code;
  if (code == kUnicodeCode) {
    for (char16_t unit : Utf8ToUtf16(params.EXIF_UserComment)) {
      value.push_back(char(unit & 0xFF));
      value.push_back(char(unit >> 8));
    }
    value.append(2, '\0');
  } else if (code == kAsciiCode) {
    value += Utf8ToAnsi(params.EXIF_UserComment);
    value.push_back('\0');
  } else {
    return {};
  }
  return value;
}

void AddEXIFIFDEntries(TIFFEntryWriter& exif, const TIOParamsVals& p) {
  auto listed = [&p](uint16_t tag) {
    return std::find(p.EXIF_Tags.begin(), p.EXIF_Tags.end(), int32_t(tag)) != p.EXIF_Tags.end();
  };
  auto rational = [&](uint16_t tag, double value, bool isSigned = false) {
    if (listed(tag)) exif.AddRational(tag, value, isSigned);
  };
  auto listedShort = [&](uint16_t tag, int32_t value) {
    if (listed(tag)) exif.AddShort(tag, uint16_t(value));
  };
  auto givenShort = [&](uint16_t tag, int32_t value) {
    if (value != kNotGiven) exif.AddShort(tag, uint16_t(value));
  };
  // Pixel dimensions above 65535 need a LONG.
  auto dimension = [&](uint16_t tag, int32_t value) {
    if (!listed(tag)) return;
    if (value >= 0 && value <= 0xFFFF) {
      exif.AddShort(tag, uint16_t(value));
    } else {
      exif.AddLong(tag, uint32_t(value));
    }
  };
  auto version = [&](uint16_t tag, const std::string& text) {
    exif.AddBytes(tag, tftUndefined, uint32_t(text.size()), Bytes(text));
  };

  rational(33434, p.EXIF_ExposureTime);
  rational(33437, p.EXIF_FNumber);
  listedShort(34850, p.EXIF_ExposureProgram);
  if (p.EXIF_ISOSpeedRatings[1] != 0) {
    const std::array<uint16_t, 2> iso{uint16_t(p.EXIF_ISOSpeedRatings[0]), uint16_t(p.EXIF_ISOSpeedRatings[1])};
    exif.AddShorts(34855, iso);
  } else if (p.EXIF_ISOSpeedRatings[0] != 0) {
    exif.AddShort(34855, uint16_t(p.EXIF_ISOSpeedRatings[0]));
  }
  version(36864, p.EXIF_ExifVersion);
  exif.AddText(36867, p.EXIF_DateTimeOriginal);
  exif.AddText(36868, p.EXIF_DateTimeDigitized);
  rational(37122, p.EXIF_CompressedBitsPerPixel);
  rational(37377, p.EXIF_ShutterSpeedValue, true);
  rational(37378, p.EXIF_ApertureValue);
  rational(37379, p.EXIF_BrightnessValue, true);
  rational(37380, p.EXIF_ExposureBiasValue, true);
  rational(37381, p.EXIF_MaxApertureValue);
  rational(37382, p.EXIF_SubjectDistance);
  listedShort(37383, p.EXIF_MeteringMode);
  listedShort(37384, p.EXIF_LightSource);
  listedShort(37385, p.EXIF_Flash);
  rational(37386, p.EXIF_FocalLength);
  exif.AddText(37520, p.EXIF_SubsecTime);
  exif.AddText(37521, p.EXIF_SubsecTimeOriginal);
  exif.AddText(37522, p.EXIF_SubsecTimeDigitized);
  version(40960, p.EXIF_FlashPixVersion);
  listedShort(40961, p.EXIF_ColorSpace);
  dimension(40962, p.EXIF_ExifImageWidth);
  dimension(40963, p.EXIF_ExifImageHeight);
  exif.AddText(40964, p.EXIF_RelatedSoundFile);
  rational(41486, p.EXIF_FocalPlaneXResolution);
  rational(41487, p.EXIF_FocalPlaneYResolution);
  listedShort(41488, p.EXIF_FocalPlaneResolutionUnit);
  rational(41493, p.EXIF_ExposureIndex);
  listedShort(41495, p.EXIF_SensingMethod);
  if (listed(41728)) exif.AddUndefined1(41728, uint8_t(p.EXIF_FileSource));
  if (listed(41729)) exif.AddUndefined1(41729, uint8_t(p.EXIF_SceneType));
  givenShort(41986, p.EXIF_ExposureMode);
  givenShort(41987, p.EXIF_WhiteBalance);
  if (p.EXIF_DigitalZoomRatio != kNotGiven) exif.AddRational(41988, p.EXIF_DigitalZoomRatio);
  givenShort(41989, p.EXIF_FocalLengthIn35mmFilm);
  givenShort(41990, p.EXIF_SceneCaptureType);
  givenShort(41991, p.EXIF_GainControl);
  givenShort(41992, p.EXIF_Contrast);
  givenShort(41993, p.EXIF_Saturation);
  givenShort(41994, p.EXIF_Sharpness);
  givenShort(41996, p.EXIF_SubjectDistanceRange);
  exif.AddText(42016, p.EXIF_ImageUniqueID);
  const std::string comment = UserComment(p);
  exif.AddBytes(37510, tftUndefined, uint32_t(comment.size()), Bytes(comment));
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

void AddGPSIFDEntries(TIFFEntryWriter& gps, const TIOParamsVals& p) {
  const std::vector<uint8_t> version = TIFFTextToGPSVersion(p.EXIF_GPSVersionID);
  gps.AddBytes(0, tftByte, uint32_t(version.size()), version);
  auto triple = [&](uint16_t tag, double a, double b, double c) {
    const std::array<double, 3> values{a, b, c};
    gps.AddRationals(tag, values);
  };
  gps.AddText(1, p.EXIF_GPSLatitudeRef);
  triple(2, p.EXIF_GPSLatitudeDegrees, p.EXIF_GPSLatitudeMinutes, p.EXIF_GPSLatitudeSeconds);
  gps.AddText(3, p.EXIF_GPSLongitudeRef);
  triple(4, p.EXIF_GPSLongitudeDegrees, p.EXIF_GPSLongitudeMinutes, p.EXIF_GPSLongitudeSeconds);
  int altitudeRef = 0;
  try {
    size_t used = 0;
    altitudeRef = std::stoi(p.EXIF_GPSAltitudeRef, &used);
    if (used != p.EXIF_GPSAltitudeRef.size()) altitudeRef = 0;
  } catch (const std::exception&) {
    altitudeRef = 0;
  }
  gps.AddByte(5, uint8_t(altitudeRef));
  gps.AddRational(6, p.EXIF_GPSAltitude);
  triple(7, p.EXIF_GPSTimeStampHour, p.EXIF_GPSTimeStampMinute, p.EXIF_GPSTimeStampSecond);
  gps.AddText(8, p.EXIF_GPSSatellites);
  gps.AddText(9, p.EXIF_GPSStatus);
  gps.AddText(10, p.EXIF_GPSMeasureMode);
  gps.AddRational(11, p.EXIF_GPSDOP);
  gps.AddText(12, p.EXIF_GPSSpeedRef);
  gps.AddRational(13, p.EXIF_GPSSpeed);
  gps.AddText(14, p.EXIF_GPSTrackRef);
  gps.AddRational(15, p.EXIF_GPSTrack);
  gps.AddText(16, p.EXIF_GPSImgDirectionRef);
  gps.AddRational(17, p.EXIF_GPSImgDirection);
  gps.AddText(18, p.EXIF_GPSMapDatum);
  gps.AddText(19, p.EXIF_GPSDestLatitudeRef);
  triple(20, p.EXIF_GPSDestLatitudeDegrees, p.EXIF_GPSDestLatitudeMinutes, p.EXIF_GPSDestLatitudeSeconds);
  gps.AddText(21, p.EXIF_GPSDestLongitudeRef);
  triple(22, p.EXIF_GPSDestLongitudeDegrees, p.EXIF_GPSDestLongitudeMinutes, p.EXIF_GPSDestLongitudeSeconds);
  gps.AddText(23, p.EXIF_GPSDestBearingRef);
  gps.AddRational(24, p.EXIF_GPSDestBearing);
  gps.AddText(25, p.EXIF_GPSDestDistanceRef);
  gps.AddRational(26, p.EXIF_GPSDestDistance);
  gps.AddText(29, p.EXIF_GPSDateStamp);
}

}  // namespace

void TIFFWriteEXIFTags(TIFFEntryWriter& page, TStream& stream, bool& error, const TIOParamsVals& p) {
  TIFFEntryWriter exif(stream, error);
  AddEXIFIFDEntries(exif, p);
  AddMakerNote(exif, stream, error, p);
  // An IFD must hold at least one entry: with nothing to say there is no EXIF IFD.
  if (!exif.Empty()) page.AddLong(tifftag::ExifIFD, exif.WriteIFD(0));
  if (!p.EXIF_GPSVersionID.empty()) {
    TIFFEntryWriter gps(stream, error);
    AddGPSIFDEntries(gps, p);
    page.AddLong(tifftag::GPSIFD, gps.WriteIFD(0));
  }

  page.AddShort(tifftag::Orientation, uint16_t(p.TIFF_Orientation));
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
  if (p.EXIF_WhitePoint[0] != kNotGiven || p.EXIF_WhitePoint[1] != kNotGiven) page.AddRationals(tifftag::WhitePoint, p.EXIF_WhitePoint);
  if (p.EXIF_YCbCrPositioning != 0) page.AddShort(tifftag::YCbCrPositioning, uint16_t(p.EXIF_YCbCrPositioning));
  if (AnyGiven(p.EXIF_PrimaryChromaticities)) page.AddRationals(tifftag::PrimaryChromaticities, p.EXIF_PrimaryChromaticities);
  if (AnyGiven(p.EXIF_YCbCrCoefficients)) page.AddRationals(tifftag::YCbCrCoefficients, p.EXIF_YCbCrCoefficients);
  if (AnyGiven(p.EXIF_ReferenceBlackWhite)) page.AddRationals(tifftag::ReferenceBlackWhite, p.EXIF_ReferenceBlackWhite);
  page.AddText(tifftag::Copyright, p.EXIF_Copyright);
}
