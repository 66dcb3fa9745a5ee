// The parameter record: defaults, resets, copies (every field, owned objects deep), the setters
// that keep fields in step, and the text that describes a file type.
#include "io/ioparams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <map>
#include <set>

#include "core/iebitmap.h"
#include "core/ieicc.h"
#include "io/tiff/ieimagingannot.h"
#include "tests/io/tiff/annotation_sample.h"
#include "tests/io/ioparams_fields.h"

using namespace ioparams_test;

namespace {

// An input/output component as the record sees it: a platform bitmap of a given size (or
// none) and a page view whose resolution calls are recorded.
class FakeOwner : public TIOParamsOwner {
 public:
  // While this is false, GetTBitmapSize reports failure and the stored width and height are
  // ignored, so a test has to set it along with the two sizes.
  bool hasBitmap = false;
  int32_t bitmapWidth = 0;
  int32_t bitmapHeight = 0;
  // One entry per call, an axis letter followed by the value, such as "x150". Comparing the whole
  // vector checks the values, the order and the number of calls. Constructing a record with this
  // owner already adds entries, so a test that looks at later calls clears the vector first.
  std::vector<std::string> viewCalls;

  bool GetTBitmapSize(int32_t& width, int32_t& height) override {
    // The output arguments stay untouched on failure, so whatever the caller had in them survives.
    if (!hasBitmap) return false;
    width = bitmapWidth;
    height = bitmapHeight;
    return true;
  }
  void SetViewDpiX(int32_t dpi) override { viewCalls.push_back("x" + std::to_string(dpi)); }
  void SetViewDpiY(int32_t dpi) override { viewCalls.push_back("y" + std::to_string(dpi)); }
};

// Sets a process-wide value for the length of a test.
template <class T>
class ScopedGlobal {
 public:
  // The old value is saved in the initializer list, before the body overwrites the global. T is
  // deduced from both arguments and must come out the same, which is why the tests wrap function
  // addresses in the global's own procedure type.
  ScopedGlobal(T& global, T value) : global_(global), saved_(global) { global_ = value; }
  // Running in the destructor means the global is also restored when a failed ASSERT leaves the
  // test early. The object refers to the global, so the global has to outlive it.
  ~ScopedGlobal() { global_ = saved_; }

 private:
  T& global_;
  T saved_;
};

// A record with every field changed once (twice with times = 2).
std::unique_ptr<TIOParamsVals> Mutated(int times = 1, TIOParamsOwner* owner = nullptr) {
  // The owner goes to the constructor, so with one given its view calls begin here, before any
  // field is changed.
  auto p = std::make_unique<TIOParamsVals>(owner);
  // Tests call Mutated() twice and use the results as a record and its untouched twin. That works
  // only while MutateAll produces the same values for the same number of rounds, with nothing
  // random or time-dependent in it.
  for (int i = 0; i < times; ++i) MutateAll(*p);
  return p;
}

// Today as a day count from 30 December 1899, computed from the seconds of the epoch and the
// local zone offset.
double TodayAsDays() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The zone offset is added before dividing so that the day changes at local midnight. With now =
  // 86399 and an offset of 3600 the sum is 89999, which divides to day 1, although in UTC it is
  // still day 0.
  const int64_t localSeconds = static_cast<int64_t>(now) + local.tm_gmtoff;
  // Two days lead to 1 January 1900, then come 70 years of 365 days (25550) and 17 leap days from
  // 1904 to 1968: 2 + 25550 + 17 = 25569.
  constexpr int64_t kDaysFrom1899To1970 = 25569;
  // The integer division drops the time of day, so the result is a whole number of days even
  // though it is returned as a double.
  return static_cast<double>(localSeconds / 86400 + kDaysFrom1899To1970);
}

// ---------------------------------------------------------------------------------------------
// Defaults

// Every default that is not blank (zero, empty, false, absent), as the fields print.
const std::map<std::string, std::string> kNonBlankDefaults = {
    {"BitsPerSample", "8"},
    {"SamplesPerPixel", "3"},
    {"TIFF_SubIndex", "-1"},
    {"TIFF_PhotometInterpret", "2"},
    {"TIFF_PlanarConf", "1"},
    {"TIFF_TileIndex", "-1"},
    {"TIFF_PageNumber", "-1"},
    {"TIFF_PageCount", "-1"},
    {"TIFF_Orientation", "1"},
    {"TIFF_JPEGQuality", "80"},
    {"TIFF_JPEGColorSpace", "2"},
    {"TIFF_FillOrder", "1"},
    {"TIFF_ZIPCompression", "1"},
    {"TIFF_ByteOrder", "1"},
    {"GIF_Version", "\"GIF89a\""},
    {"GIF_Disposal", "2"},
    {"JPEG_ColorSpace", "2"},
    {"JPEG_Quality", "80"},
    {"JPEG_ChromaSubsampling", "1"},
    {"JPEG_Scale", "1"},
    {"JPEG_ScaleUsed", "1"},
    {"J2000_ColorSpace", "1"},
    {"J2000_Rate", "1"},
    {"PCX_Version", "5"},
    {"PCX_Compression", "1"},
    {"BMP_Version", "1"},
    {"ICO_Background", "(255,255,255)"},
    {"ICO_Sizes", "{0:64x64}"},
    {"ICO_BitCount", "{0:8}"},
    {"CUR_Background", "(255,255,255)"},
    {"PNG_Compression", "5"},
    {"PSD_ReplaceLayers", "true"},
    {"HDP_ImageQuality", "0.9"},
    {"TGA_Compressed", "true"},
    {"TGA_AspectRatio", "1"},
    {"TGA_Gamma", "2.2"},
    {"PS_PaperWidth", "595"},
    {"PS_PaperHeight", "842"},
    {"PS_Compression", "1"},
    {"PS_Title", "\"No Title\""},
    {"PDF_PaperWidth", "595"},
    {"PDF_PaperHeight", "842"},
    {"PDF_Compression", "2"},
    {"RAW_Gamma", "0.6"},
    {"RAW_Bright", "1"},
    {"RAW_RedScale", "1"},
    {"RAW_BlueScale", "1"},
    {"RAW_QuickInterpolate", "true"},
    {"RawPixels_RowAlign", "8"},
    {"EXIF_WhitePoint", "{0:-1,1:-1}"},
    {"EXIF_Rating", "-1"},
    {"EXIF_ExposureMode", "-1"},
    {"EXIF_WhiteBalance", "-1"},
    {"EXIF_DigitalZoomRatio", "-1"},
    {"EXIF_FocalLengthIn35mmFilm", "-1"},
    {"EXIF_SceneCaptureType", "-1"},
    {"EXIF_GainControl", "-1"},
    {"EXIF_Contrast", "-1"},
    {"EXIF_Saturation", "-1"},
    {"EXIF_Sharpness", "-1"},
    {"EXIF_SubjectDistanceRange", "-1"},
    {"EXIF_GPSLatitudeDegrees", "-1"},
    {"EXIF_GPSLatitudeMinutes", "-1"},
    {"EXIF_GPSLatitudeSeconds", "-1"},
    {"EXIF_GPSLongitudeDegrees", "-1"},
    {"EXIF_GPSLongitudeMinutes", "-1"},
    {"EXIF_GPSLongitudeSeconds", "-1"},
    {"EXIF_GPSAltitude", "-1"},
    {"EXIF_GPSTimeStampHour", "-1"},
    {"EXIF_GPSTimeStampMinute", "-1"},
    {"EXIF_GPSTimeStampSecond", "-1"},
    {"EXIF_GPSDOP", "-1"},
    {"EXIF_GPSSpeed", "-1"},
    {"EXIF_GPSTrack", "-1"},
    {"EXIF_GPSImgDirection", "-1"},
    {"EXIF_GPSDestLatitudeDegrees", "-1"},
    {"EXIF_GPSDestLatitudeMinutes", "-1"},
    {"EXIF_GPSDestLatitudeSeconds", "-1"},
    {"EXIF_GPSDestLongitudeDegrees", "-1"},
    {"EXIF_GPSDestLongitudeMinutes", "-1"},
    {"EXIF_GPSDestLongitudeSeconds", "-1"},
    {"EXIF_GPSDestBearing", "-1"},
    {"EXIF_GPSDestDistance", "-1"},
    {"TGA_Date", "today"},  // checked on its own below
};

// The table works in both directions: a listed field must print the given text, and an unlisted
// one must be blank. A field newly added to AllFields() is therefore checked at once, and if its
// default is not blank it needs an entry in the table.
TEST(IOParamsDefaults, EveryFieldHoldsItsDefaultAndTheRestAreBlank) {
  // The date is taken on both sides of the construction because midnight may pass in between. The
  // record then holds one of the two days, and the last check accepts either.
  const double before = TodayAsDays();
  TIOParamsVals p;
  const double after = TodayAsDays();
  for (const auto& [name, text] : kNonBlankDefaults) FieldNamed(name);  // no misspelt names
  for (const Field& field : AllFields()) {
    const auto expected = kNonBlankDefaults.find(field.name);
    if (expected == kNonBlankDefaults.end()) {
      // Printing the current text names the unexpected default directly in the failure message.
      EXPECT_TRUE(field.blank(p)) << field.name << " is " << field.text(p);
    } else if (std::string(field.name) != "TGA_Date") {
      // Values are compared as printed, so an entry in the table has to follow the format of the
      // field's text, including quotes around strings and the index in front of array elements.
      EXPECT_EQ(field.text(p), expected->second) << field.name;
    }
  }
  EXPECT_TRUE(p.TGA_Date == before || p.TGA_Date == after) << p.TGA_Date << " vs " << before;
}

// The globals are replaced before the record is constructed, because the constructor is what
// copies them into the fields. Objects are destroyed in reverse order, so the record is gone
// before the old coders return.
TEST(IOParamsDefaults, LzwCodersComeFromTheProcessWideOnes) {
  ScopedGlobal a(IEGlobalTIFFLZWDecompress, TTIFFLZWDecompressProc{&FakeTIFFDecompress<1>});
  ScopedGlobal b(IEGlobalTIFFLZWCompress, TTIFFLZWCompressProc{&FakeTIFFCompress<1>});
  ScopedGlobal c(IEGlobalGIFLZWDecompress, TGIFLZWDecompressProc{&FakeGIFDecompress<1>});
  ScopedGlobal d(IEGlobalGIFLZWCompress, TGIFLZWCompressProc{&FakeGIFCompress<1>});
  TIOParamsVals p;
  EXPECT_EQ(p.TIFF_LZWDecompress, &FakeTIFFDecompress<1>);
  EXPECT_EQ(p.TIFF_LZWCompress, &FakeTIFFCompress<1>);
  EXPECT_EQ(p.GIF_LZWDecompress, &FakeGIFDecompress<1>);
  EXPECT_EQ(p.GIF_LZWCompress, &FakeGIFCompress<1>);
}

TEST(IOParamsDefaults, AnOwnerGivesBitmapSizeAndDefaultResolution) {
  // The two axes get different values, as do width and height, so a mix-up between X and Y would
  // be noticed.
  ScopedGlobal dpiX(IEDefaultDpiX, 150);
  ScopedGlobal dpiY(IEDefaultDpiY, 200);
  FakeOwner owner;
  owner.hasBitmap = true;
  owner.bitmapWidth = 640;
  owner.bitmapHeight = 480;
  TIOParamsVals p(&owner);
  EXPECT_EQ(p.Width, 640);
  EXPECT_EQ(p.Height, 480);
  EXPECT_EQ(p.DpiX, 150);
  EXPECT_EQ(p.DpiY, 200);
  // One call per axis is expected, X before Y. A second call during construction would fail this
  // check as well.
  EXPECT_EQ(owner.viewCalls, (std::vector<std::string>{"x150", "y200"}));
  // The EXIF resolutions that SetDpiX fills are reset with the other EXIF values.
  EXPECT_EQ(p.EXIF_XResolution, 0);
}

TEST(IOParamsDefaults, AnOwnerWithoutBitmapKeepsTheSize) {
  FakeOwner owner;
  TIOParamsVals p(&owner);
  // The constructor has already applied the defaults once. These values are put in afterwards so
  // that the second SetDefaults() shows which of them it overwrites: the size stays at 5 by 6,
  // while the resolutions go from 1 to 300.
  p.Width = 5;
  p.Height = 6;
  p.DpiX = p.DpiY = 1;
  p.SetDefaults();
  EXPECT_EQ(p.Width, 5);
  EXPECT_EQ(p.Height, 6);
  // This relies on IEDefaultDpiX and IEDefaultDpiY holding 300 here, which is why the tests that
  // change them do so through ScopedGlobal.
  EXPECT_EQ(p.DpiX, 300);
  EXPECT_EQ(p.DpiY, 300);
}

// Without an owner the size and resolutions keep their values; the annotation tag and the
// media-file fields are never defaulted.
const std::set<std::string> kKeptBySetDefaults = {
    "Width", "Height", "DpiX", "DpiY", "ImagingAnnotTag", "MediaFile_FrameCount", "MediaFile_FrameDelayTime"};

// Two references are needed: a second mutated record shows what a kept field must still hold, and
// a fresh one shows what a restored field must return to. No owner is passed, so neither the size
// nor the resolutions have a source to be reset from.
TEST(IOParamsDefaults, SetDefaultsRestoresEveryOtherField) {
  auto p = Mutated();
  const auto mutated = Mutated();
  const TIOParamsVals fresh;
  p->SetDefaults();
  for (const Field& field : AllFields()) {
    if (kKeptBySetDefaults.count(field.name)) {
      EXPECT_TRUE(field.same(*p, *mutated)) << field.name << " changed to " << field.text(*p);
    } else {
      EXPECT_TRUE(field.same(*p, fresh)) << field.name << " is " << field.text(*p);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Resets

// Checks that exactly the named fields (and the EXIF group when asked) went back to their
// defaults and every other field kept its changed value.
void ExpectOnlyTheseReset(const TIOParamsVals& p, const std::set<std::string>& reset, bool exifGroup) {
  // The record under test must come from Mutated() with its default arguments, since this rebuilt
  // twin supplies the expected value of the fields that were not reset.
  const auto mutated = Mutated();
  const TIOParamsVals fresh;
  for (const Field& field : AllFields()) {
    // The flag covers only fields whose group is Exif. EXIF_Orientation, EXIF_Bitmap and
    // EXIF_MakerNote belong to the special group, so callers have to name them in the set.
    const bool shouldReset = reset.count(field.name) || (exifGroup && field.group == Group::Exif);
    if (shouldReset) {
      EXPECT_TRUE(field.same(p, fresh)) << field.name << " not reset: " << field.text(p);
    } else {
      EXPECT_TRUE(field.same(p, *mutated)) << field.name << " changed to " << field.text(p);
    }
  }
}

// JPEG_MarkerList is not among the reset fields here, so the list that MutateAll builds must hold
// no EXIF block. The removal of such blocks has its own test below.
TEST(IOParamsResets, ResetEXIFResetsTheExifFieldsOnly) {
  auto p = Mutated();
  p->ResetEXIF();
  ExpectOnlyTheseReset(*p, {"EXIF_Orientation", "EXIF_Bitmap", "EXIF_MakerNote"}, true);
}

// The list mixes blocks to remove with near misses. A block goes only if it is an APP1 marker and
// its data starts with "Exif" and a zero byte: "Exifx" fails on the fifth byte, and the 0xE2 entry
// fails on the marker kind.
TEST(IOParamsResets, ResetEXIFRemovesEveryExifBlockFromTheMarkers) {
  TIOParamsVals p;
  struct Marker {
    uint8_t code;
    std::string data;
  };
  // The lengths are given explicitly because the data contains zero bytes. Built from the bare
  // literal, the string for "Exif\0\0MM" would stop after 4 characters instead of holding all 8.
  const Marker markers[] = {
      {0xE0, std::string("JFIF\0", 5)},
      {kJpegMarkerAPP1, std::string("Exif\0\0MM", 8)},
      {kJpegMarkerAPP1, std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 34)},
      {kJpegMarkerAPP1, std::string("Exif\0\0II", 8)},
      {kJpegMarkerAPP1, std::string("Exifx", 5)},  // not an EXIF block
      {0xE2, std::string("Exif\0", 5)},             // EXIF text in another marker kind
  };
  for (const Marker& m : markers)
    p.JPEG_MarkerList.AddMarker(m.code, std::span(reinterpret_cast<const uint8_t*>(m.data.data()), m.data.size()));
  p.ResetEXIF();
  std::vector<std::string> left;
  // Reading the list back by position checks the order of the survivors too. Of the six markers,
  // those at positions 1 and 3 are removed, leaving 0, 2, 4 and 5.
  for (int32_t i = 0; i < p.JPEG_MarkerList.Count(); ++i) {
    const auto data = p.JPEG_MarkerList.GetMarkerData(i);
    left.emplace_back(data.begin(), data.end());
  }
  EXPECT_EQ(left, (std::vector<std::string>{markers[0].data, markers[2].data, markers[4].data, markers[5].data}));
}

// Unlike ResetEXIF, this empties the whole marker list. The input profile is dropped with the
// metadata, while OutputICC, DefaultICC and TGA_Date are not in the set and so must keep their
// changed values.
TEST(IOParamsResets, ResetMetadataEmptiesTheMetadata) {
  auto p = Mutated();
  p->ResetMetadata();
  ExpectOnlyTheseReset(
      *p, {"IPTC_Info",         "ImagingAnnot",   "JPEG_MarkerList",   "EXIF_Orientation",
           "EXIF_Bitmap",       "EXIF_MakerNote", "GIF_Comments",      "DICOM_Tags",
           "PNG_TextKeys",      "PNG_TextValues", "TIFF_DocumentName", "TIFF_ImageDescription",
           "TIFF_PageName",     "TIFF_OtherTags", "TGA_ImageID",       "TGA_Author",
           "TGA_ImageName",     "PXM_Comments",   "XMP_Info",          "InputICC",
           "LoadChangedPixels", "DpiDefaulted"},
      true);
}

// The entries and their count are separate members, so freeing the palette has to clear both; a
// count left at 4 would describe entries that no longer exist.
TEST(IOParamsResets, FreeColorMap) {
  TIOParamsVals p;
  p.ColorMap.resize(4);
  p.ColorMapCount = 4;
  p.FreeColorMap();
  EXPECT_TRUE(p.ColorMap.empty());
  EXPECT_EQ(p.ColorMapCount, 0);
}

// ---------------------------------------------------------------------------------------------
// Copies

// What Assign does with each special field; plain and EXIF fields are copied as they are.
enum class CopyRule {
  // Equality is judged by the field's own same(), so for an owned object this means equal content
  // in a separate object.
  Copied,
  // The destination keeps the value it had before the copy.
  NotCopied,
  CursorIndex,             // every page index takes the source's CUR_ImageIndex
  JpegLoadExifThumbnail,   // follows the source's JPEG_LoadExifThumbnail
  TiffOrientation,         // follows the source's TIFF_Orientation
};

// A special field needs an entry here, or RuleOf reports a failure. The reverse, an entry whose
// field is unknown or not special, is caught by EveryRuleNamesASpecialField.
const std::map<std::string, CopyRule> kSpecialCopyRules = {
    {"Width", CopyRule::Copied},
    {"Height", CopyRule::Copied},
    {"DpiX", CopyRule::Copied},
    {"DpiY", CopyRule::Copied},
    {"ColorMapCount", CopyRule::Copied},
    {"ColorMap", CopyRule::Copied},
    {"ImageIndex", CopyRule::CursorIndex},
    {"TIFF_ImageIndex", CopyRule::CursorIndex},
    {"GIF_ImageIndex", CopyRule::CursorIndex},
    {"DCX_ImageIndex", CopyRule::CursorIndex},
    {"ICO_ImageIndex", CopyRule::CursorIndex},
    {"CUR_ImageIndex", CopyRule::CursorIndex},
    {"LoadExifThumbnail", CopyRule::JpegLoadExifThumbnail},
    {"ImagingAnnotTag", CopyRule::Copied},
    {"TIFF_LZWDecompress", CopyRule::Copied},
    {"TIFF_LZWCompress", CopyRule::Copied},
    {"GIF_LZWDecompress", CopyRule::Copied},
    {"GIF_LZWCompress", CopyRule::Copied},
    {"JPEG_MarkerList", CopyRule::Copied},
    {"DICOM_Tags", CopyRule::Copied},
    {"IPTC_Info", CopyRule::Copied},
    {"EXIF_MakerNote", CopyRule::Copied},
    {"TGA_Date", CopyRule::Copied},
    {"ImagingAnnot", CopyRule::Copied},
    {"InputICC", CopyRule::Copied},
    {"OutputICC", CopyRule::Copied},
    {"DefaultICC", CopyRule::Copied},
    {"EXIF_Bitmap", CopyRule::Copied},
    {"EXIF_Orientation", CopyRule::TiffOrientation},
    {"MediaFile_FrameCount", CopyRule::NotCopied},
    {"MediaFile_FrameDelayTime", CopyRule::NotCopied},
};

CopyRule RuleOf(const Field& field) {
  if (field.group != Group::Special) return CopyRule::Copied;
  const auto rule = kSpecialCopyRules.find(field.name);
  if (rule == kSpecialCopyRules.end()) {
    // ADD_FAILURE marks the test as failed but does not stop it, so the field is still checked as
    // a plain copy and the remaining fields are reached.
    ADD_FAILURE() << "no copy rule known for the special field " << field.name;
    return CopyRule::Copied;
  }
  return rule->second;
}

// Checks one field of dest after dest.Assign(source); destBefore holds dest's values before.
void ExpectCopied(const Field& field, const TIOParamsVals& dest, const TIOParamsVals& source,
                  const TIOParamsVals& destBefore) {
  switch (RuleOf(field)) {
    case CopyRule::Copied:
      EXPECT_TRUE(field.same(dest, source)) << field.name << " is " << field.text(dest) << ", source has "
                                            << field.text(source);
      break;
    case CopyRule::NotCopied:
      // This proves something only if destination and source differed before the copy, which is
      // why callers keep the earlier state in destBefore.
      EXPECT_TRUE(field.same(dest, destBefore)) << field.name << " was copied";
      break;
    case CopyRule::CursorIndex:
      // The expected value comes from a different member than the one being checked, so the
      // comparison goes through the printed text instead of same(). The two rules below do
      // likewise.
      EXPECT_EQ(field.text(dest), Text(source.CUR_ImageIndex)) << field.name;
      break;
    case CopyRule::JpegLoadExifThumbnail:
      EXPECT_EQ(field.text(dest), Text(source.JPEG_LoadExifThumbnail)) << field.name;
      break;
    case CopyRule::TiffOrientation:
      EXPECT_EQ(field.text(dest), Text(source.TIFF_Orientation)) << field.name;
      break;
  }
}

// RuleOf consults the table only for special fields, so an entry for a field of another group
// would silently have no effect.
TEST(IOParamsAssign, EveryRuleNamesASpecialField) {
  for (const auto& [name, rule] : kSpecialCopyRules) EXPECT_EQ(FieldNamed(name).group, Group::Special) << name;
}

// Source and destination differ in every field before the copy, so a field that Assign skips
// keeps the destination's value and is reported.
TEST(IOParamsAssign, CopiesEveryFieldDeeplyAndLeavesTheSourceAlone) {
  const auto source = Mutated(1);
  const auto sourceTwin = Mutated(1);
  auto dest = Mutated(2);
  const auto destBefore = Mutated(2);
  // ASSERT ends the test here, because a field that is already equal would pass the copy check
  // whether Assign handled it or not. One round of changes against two is what makes the records
  // differ.
  for (const Field& field : AllFields())
    ASSERT_FALSE(field.same(*dest, *source)) << field.name << " does not differ before the copy";

  dest->Assign(*source);
  for (const Field& field : AllFields()) {
    ExpectCopied(field, *dest, *source, *destBefore);
    EXPECT_TRUE(field.same(*source, *sourceTwin)) << "the copy changed the source's " << field.name;
  }
  // Nothing is shared: changing the copy leaves the source as it was.
  MutateAll(*dest);
  // The destination has just been changed once more while the source was left alone. If Assign had
  // copied a pointer instead of the object behind it, that change would show up in the source and
  // break its match with the twin.
  for (const Field& field : AllFields())
    EXPECT_TRUE(field.same(*source, *sourceTwin)) << field.name << " is shared with the copy";
}

// Each field changed alone in the source, copied into a fresh record: owned objects are created
// in the destination as needed.
TEST(IOParamsAssign, CopiesEachFieldChangedAlone) {
  // Both records are new in each round, so no earlier field can influence the result. For a
  // derived field the change itself must not arrive: with only TIFF_ImageIndex changed, the
  // destination still receives the source's CUR_ImageIndex.
  for (const Field& field : AllFields()) {
    TIOParamsVals source;
    field.mutate(source);
    TIOParamsVals dest;
    const TIOParamsVals destBefore;
    dest.Assign(source);
    // Only the field that was changed is checked here; the effect on all fields together is
    // covered by the test above.
    ExpectCopied(field, dest, source, destBefore);
  }
}

TEST(IOParamsAssign, PageIndexAndPalette) {
  TIOParamsVals source;
  // The setter is used because Assign takes the page index from CUR_ImageIndex; setting ImageIndex
  // alone would not carry over to the copy.
  source.SetPageIndex(3);
  // The entries follow (i, 2i, 3i), ending with (15, 30, 45), so swapped channels or shifted
  // entries would be noticed and the values stay well within a byte.
  for (uint8_t i = 0; i < 16; ++i) source.ColorMap.push_back({i, static_cast<uint8_t>(i * 2), static_cast<uint8_t>(i * 3)});
  // Appending to the vector does not update the count, so it is set by hand to match.
  source.ColorMapCount = 16;
  TIOParamsVals dest;
  dest.Assign(source);
  for (int32_t index : {dest.ImageIndex, dest.TIFF_ImageIndex, dest.GIF_ImageIndex, dest.DCX_ImageIndex,
                        dest.ICO_ImageIndex, dest.CUR_ImageIndex})
    EXPECT_EQ(index, 3);
  EXPECT_EQ(dest.ColorMapCount, 16);
  EXPECT_EQ(dest.ColorMap, source.ColorMap);
}

TEST(IOParamsAssign, ObjectsTheSourceLacksAreFreed) {
  TIOParamsVals source;
  auto dest = Mutated();
  // These checks make sure the destination really owns objects beforehand; otherwise the null
  // checks after the copy would prove nothing.
  ASSERT_NE(dest->ImagingAnnot, nullptr);
  ASSERT_NE(dest->EXIF_Bitmap, nullptr);
  dest->Assign(source);
  EXPECT_EQ(dest->ImagingAnnot, nullptr);
  EXPECT_EQ(dest->InputICC, nullptr);
  EXPECT_EQ(dest->OutputICC, nullptr);
  EXPECT_EQ(dest->DefaultICC, nullptr);
  // A thumbnail of another image must not survive a copy from a record without one.
  EXPECT_EQ(dest->EXIF_Bitmap, nullptr);
}

TEST(IOParamsAssign, CopiedObjectsBelongToTheDestination) {
  TIOParamsVals source;
  source.GetImagingAnnot().ParseTagData(kestrava::test::SampleAnnotationData());
  // The returned reference is ignored: the call is made for its side effect of creating the output
  // profile in the source.
  source.GetOutputICC();
  TIOParamsVals dest;
  dest.Assign(source);
  ASSERT_NE(dest.ImagingAnnot, nullptr);
  // The annotation refers back to the record that owns it. A copy still pointing at the source
  // would be left with a dangling owner once the source is destroyed.
  EXPECT_EQ(dest.ImagingAnnot->Owner(), &dest);
  // Parsing the sample, copying the object and building the tag again must give back the same
  // bytes, so the whole content has to survive the copy.
  EXPECT_EQ(dest.ImagingAnnot->BuildTagData(), kestrava::test::SampleAnnotationData());
  ASSERT_NE(dest.OutputICC, nullptr);
  EXPECT_TRUE(dest.OutputICC->IsValid());
}

TEST(IOParamsAssign, ResolutionsReachTheViewAndKeepTheExactExifValues) {
  FakeOwner owner;
  TIOParamsVals dest(&owner);
  // The constructor has already sent the default resolutions to the view; they are dropped so that
  // only the calls made by Assign are compared.
  owner.viewCalls.clear();
  TIOParamsVals source;
  source.SetEXIFXResolution(299.6);
  source.SetEXIFYResolution(72.25);
  // Two demands meet here. The view takes whole numbers, so 299.6 reaches it as 299, yet setting a
  // resolution also fills the matching EXIF value. Assign therefore has to end with the exact
  // 299.6 in EXIF_XResolution, not the 299 that SetDpiX would leave there.
  dest.Assign(source);
  EXPECT_EQ(owner.viewCalls, (std::vector<std::string>{"x299", "y72"}));
  EXPECT_EQ(dest.DpiX, 299);
  EXPECT_EQ(dest.EXIF_XResolution, 299.6);
  EXPECT_EQ(dest.EXIF_YResolution, 72.25);
}

// This is stricter than an ordinary copy, since the page indexes and orientation that Assign
// normally derives from another field must stay as they were too. An Assign that freed owned
// objects before reading them would also fail here, having destroyed its own source.
TEST(IOParamsAssign, AssigningARecordToItselfChangesNothing) {
  auto p = Mutated();
  const auto twin = Mutated();
  p->Assign(*p);
  for (const Field& field : AllFields()) EXPECT_TRUE(field.same(*p, *twin)) << field.name;
}

// The fields that decide how an image is encoded, and nothing else.
TEST(IOParamsAssign, CompressionInfoCopiesTheEncodingFieldsOnly) {
  // The source is changed everywhere and the destination is fresh, so the list is checked both
  // ways: a listed field must match the source, and any other must still hold its default. A
  // change to AssignCompressionInfo has to be matched here.
  const std::set<std::string> copied = {
      "BitsPerSample", "SamplesPerPixel", "TIFF_Compression", "TIFF_PhotometInterpret", "TIFF_PlanarConf",
      "TIFF_Orientation", "TIFF_LZWDecompress", "TIFF_LZWCompress", "TIFF_ApplyOrientation", "TIFF_JPEGQuality",
      "TIFF_JPEGColorSpace", "TIFF_FillOrder", "TIFF_ZIPCompression", "GIF_Interlaced", "GIF_LZWDecompress",
      "GIF_LZWCompress", "JPEG_ColorSpace", "JPEG_Quality", "JPEG_DCTMethod", "JPEG_ChromaSubsampling",
      "JPEG_OptimalHuffman", "JPEG_Smooth", "JPEG_Progressive", "J2000_ColorSpace", "J2000_Rate",
      "J2000_Progression", "PCX_Version", "PCX_Compression", "BMP_Version", "BMP_Compression", "BMP_SaveAlpha",
      "PNG_Interlaced", "PNG_Filter", "PNG_Compression", "TGA_Compressed", "TGA_GrayLevel"};
  const auto source = Mutated();
  TIOParamsVals dest;
  const TIOParamsVals fresh;
  dest.AssignCompressionInfo(*source);
  for (const Field& field : AllFields()) {
    if (copied.count(field.name)) {
      EXPECT_TRUE(field.same(dest, *source)) << field.name << " not copied";
    } else if (std::string(field.name) == "EXIF_Orientation") {
      // EXIF_Orientation is neither copied nor left alone. It follows the copied TIFF_Orientation,
      // the same link that SetTIFFOrientation keeps.
      EXPECT_EQ(dest.EXIF_Orientation, source->TIFF_Orientation);
    } else {
      EXPECT_TRUE(field.same(dest, fresh)) << field.name << " copied";
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Setters

TEST(IOParamsSetters, Resolutions) {
  struct Case {
    const char* what;
    double exifValue;
    int32_t dpi;
  };
  // The EXIF value is a double and the resolution an int32. Converting a double outside the int32
  // range, or NaN, is undefined in C++, so the setter has to handle those cases itself: 1e20
  // becomes INT32_MAX, -1e20 becomes INT32_MIN and NaN becomes 0.
  const Case cases[] = {
      {"a fraction is truncated", 299.6, 299},
      {"a negative fraction truncates toward zero", -2.7, -2},
      {"too large for an int32", 1e20, INT32_MAX},
      {"too small for an int32", -1e20, INT32_MIN},
      {"not a number", std::nan(""), 0},
  };
  for (const Case& c : cases) {
    TIOParamsVals p;
    p.SetEXIFXResolution(c.exifValue);
    p.SetEXIFYResolution(c.exifValue);
    EXPECT_EQ(p.DpiX, c.dpi) << c.what;
    EXPECT_EQ(p.DpiY, c.dpi) << c.what;
    // The EXIF field keeps the value exactly as given, even when the resolution was limited. NaN
    // compares unequal to itself, so it needs the separate isnan test.
    EXPECT_TRUE(p.EXIF_XResolution == c.exifValue || (std::isnan(c.exifValue) && std::isnan(p.EXIF_XResolution)))
        << c.what;
  }
  TIOParamsVals p;
  // The link also works the other way: setting the whole-number resolution overwrites the EXIF
  // value.
  p.SetDpiX(72);
  p.SetDpiY(96);
  EXPECT_EQ(p.EXIF_XResolution, 72.0);
  EXPECT_EQ(p.EXIF_YResolution, 96.0);
}

TEST(IOParamsSetters, LinkedFields) {
  TIOParamsVals p;
  p.SetPageCount(9);
  // MediaFile_FrameCount is set along with the other counts here, although Assign does not copy
  // it.
  for (int32_t count : {p.ImageCount, p.TIFF_ImageCount, p.AVI_FrameCount, p.GIF_ImageCount, p.MediaFile_FrameCount})
    EXPECT_EQ(count, 9);
  p.SetApplyOrientation(true);
  EXPECT_TRUE(p.ApplyOrientation && p.TIFF_ApplyOrientation && p.JPEG_ApplyOrientation);
  p.SetLoadExifThumbnail(true);
  EXPECT_TRUE(p.LoadExifThumbnail && p.JPEG_LoadExifThumbnail);
  p.SetRAWLoadThumbnail(true);
  EXPECT_TRUE(p.RAW_LoadThumbnail);
  // The link between the two orientations is tested in both directions, with 6 and then 8, so the
  // second check cannot pass on the value left by the first.
  p.SetTIFFOrientation(6);
  EXPECT_EQ(p.EXIF_Orientation, 6);
  p.SetEXIFOrientation(8);
  EXPECT_EQ(p.TIFF_Orientation, 8);
}

// Each EXIF value setter stores its value and lists its tag once.
TEST(IOParamsSetters, ExifValueSettersListTheirTag) {
  // The expected tag numbers are written out here, independent of those in
  // IOPARAMS_EXIF_TAGGED_VALUES, so a wrong number in that list is noticed.
  const std::map<std::string, int32_t> tags = {
      {"ExposureTime", 33434},          {"FNumber", 33437},
      {"ExposureProgram", 34850},       {"CompressedBitsPerPixel", 37122},
      {"ShutterSpeedValue", 37377},     {"ApertureValue", 37378},
      {"BrightnessValue", 37379},       {"ExposureBiasValue", 37380},
      {"MaxApertureValue", 37381},      {"SubjectDistance", 37382},
      {"MeteringMode", 37383},          {"LightSource", 37384},
      {"Flash", 37385},                 {"FocalLength", 37386},
      {"ColorSpace", 40961},            {"ExifImageWidth", 40962},
      {"ExifImageHeight", 40963},       {"FocalPlaneXResolution", 41486},
      {"FocalPlaneYResolution", 41487}, {"FocalPlaneResolutionUnit", 41488},
      {"ExposureIndex", 41493},         {"SensingMethod", 41495},
      {"FileSource", 41728},            {"SceneType", 41729},
  };
  struct Setter {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers and one array can
    // hold setters for values of different types.
    void (*set)(TIOParamsVals&);
    bool (*stored)(const TIOParamsVals&);
  };
// For the name FNumber this builds a call to SetEXIFFNumber and a check of EXIF_FNumber, both
// using 5 cast to the value's type. The tag argument is deliberately left unused, because the
// expected number comes from the map above.
#define IOPARAMS_TEST_SETTER(type, name, tag)                                         \
  Setter{#name, [](TIOParamsVals& p) { p.SetEXIF##name(static_cast<type>(5)); },      \
         [](const TIOParamsVals& p) { return p.EXIF_##name == static_cast<type>(5); }},
  const Setter setters[] = {IOPARAMS_EXIF_TAGGED_VALUES(IOPARAMS_TEST_SETTER)};
#undef IOPARAMS_TEST_SETTER
  // Together with the lookup in the loop, this makes a value added to the macro list fail until
  // its tag is entered in the map.
  EXPECT_EQ(std::size(setters), tags.size());
  for (const Setter& s : setters) {
    ASSERT_TRUE(tags.count(s.name)) << s.name;
    TIOParamsVals p;
    // A tag already in the list shows that the setter appends to it instead of replacing it. After
    // two calls for ExposureTime the list must be {1, 33434}: the old tag first and the new one
    // only once.
    p.AddEXIFTag(1);
    s.set(p);
    s.set(p);
    EXPECT_TRUE(s.stored(p)) << s.name;
    EXPECT_EQ(p.EXIF_Tags, (TIOTagNumbers{1, tags.at(s.name)})) << s.name;
  }
}

// Adding a tag that is already listed returns its existing position and leaves the list alone, so
// the second 37385 gives 0 again and the size stays at 2.
TEST(IOParamsSetters, AddEXIFTagGivesTheIndex) {
  TIOParamsVals p;
  EXPECT_EQ(p.AddEXIFTag(37385), 0);
  EXPECT_EQ(p.AddEXIFTag(33434), 1);
  EXPECT_EQ(p.AddEXIFTag(37385), 0);
  EXPECT_EQ(p.EXIF_Tags.size(), 2u);
}

TEST(IOParamsSetters, IndexedExifValuesStayInsideTheirArrays) {
  TIOParamsVals p;
  p.SetEXIFISOSpeedRating(1, 400);
  p.SetEXIFWhitePoint(0, 0.3127);
  p.SetEXIFPrimaryChromaticities(5, 0.06);
  p.SetEXIFYCbCrCoefficients(2, 0.114);
  p.SetEXIFReferenceBlackWhite(3, 255);
  EXPECT_EQ(p.GetEXIFISOSpeedRating(1), 400);
  EXPECT_EQ(p.GetEXIFWhitePoint(0), 0.3127);
  EXPECT_EQ(p.GetEXIFPrimaryChromaticities(5), 0.06);
  EXPECT_EQ(p.GetEXIFYCbCrCoefficients(2), 0.114);
  EXPECT_EQ(p.GetEXIFReferenceBlackWhite(3), 255);
  // Unlike the single-value setters, the indexed ones store their value without listing a tag.
  EXPECT_TRUE(p.EXIF_Tags.empty());

  // Index 2 lies outside the two-element arrays but is valid for the longer ones, where it really
  // writes a 1. For that reason only the white point and the ISO ratings are compared as a whole
  // afterwards.
  for (int32_t index : {-1, 2, 6, 1000, INT32_MIN}) {
    p.SetEXIFISOSpeedRating(index, 1);
    p.SetEXIFWhitePoint(index, 1);
    p.SetEXIFPrimaryChromaticities(index, 1);
    p.SetEXIFYCbCrCoefficients(index, 1);
    p.SetEXIFReferenceBlackWhite(index, 1);
  }
  // The second element still holds its default of -1, which shows that none of the rejected
  // indexes wrote into the array.
  EXPECT_EQ(p.EXIF_WhitePoint, (TIODouble2{0.3127, -1}));
  EXPECT_EQ(p.EXIF_ISOSpeedRatings, (TIOInt2{0, 400}));
  EXPECT_EQ(p.GetEXIFISOSpeedRating(2), 0);
  // A read outside the array gives 0, not the -1 that marks an unset white point element.
  EXPECT_EQ(p.GetEXIFWhitePoint(-1), 0);
  EXPECT_EQ(p.GetEXIFPrimaryChromaticities(6), 0);
  EXPECT_EQ(p.GetEXIFYCbCrCoefficients(3), 0);
  EXPECT_EQ(p.GetEXIFReferenceBlackWhite(INT32_MIN), 0);
}

// The getters create their object on the first call and keep it in the record. A later call must
// return the same address, so references handed out earlier stay usable.
TEST(IOParamsSetters, ObjectsAreCreatedOnceOnFirstUse) {
  TIOParamsVals p;
  TIEImagingAnnot& annot = p.GetImagingAnnot();
  EXPECT_EQ(&p.GetImagingAnnot(), &annot);
  EXPECT_EQ(annot.Owner(), &p);
  // A newly created input or default profile is not yet valid, whereas the output profile is valid
  // as soon as its getter has created it.
  EXPECT_FALSE(p.GetInputICC().IsValid());
  EXPECT_EQ(&p.GetInputICC(), p.InputICC.get());
  EXPECT_FALSE(p.GetDefaultICC().IsValid());
  EXPECT_TRUE(p.GetOutputICC().IsValid());
  EXPECT_EQ(&p.GetOutputICC(), p.OutputICC.get());
}


// ---------------------------------------------------------------------------------------------
// File type texts

TEST(IOParamsDescription, VariantTextOfEachFileType) {
  struct Case {
    const char* what;
    void (*set)(TIOParamsVals&);
    const char* text;
  };
  // Rows that set only the file type depend on the record's defaults: PCX_Compression 1 gives no
  // text, BMP_Version 1 gives " ver.3" and TGA_Compressed gives " Compressed". Changing such a
  // default changes the text here. A non-empty text starts with a space, and values outside the
  // known range, such as TIFF compression 200 or BMP version 4, must give an empty text.
  const Case cases[] = {
      {"uncompressed TIFF", [](TIOParamsVals& p) { p.FileType = ioTIFF; }, " (Uncompressed)"},
      {"LZW TIFF", [](TIOParamsVals& p) { p.FileType = ioTIFF; p.TIFF_Compression = ioTIFF_LZW; },
       " (LZW-compressed)"},
      {"Huffman TIFF", [](TIOParamsVals& p) { p.FileType = ioTIFF; p.TIFF_Compression = ioTIFF_CCITT1D; },
       " (Huffman)"},
      {"old JPEG TIFF", [](TIOParamsVals& p) { p.FileType = ioTIFF; p.TIFF_Compression = ioTIFF_OLDJPEG; },
       " (Compression: JPEG v.5)"},
      {"Deflate TIFF", [](TIOParamsVals& p) { p.FileType = ioTIFF; p.TIFF_Compression = ioTIFF_DEFLATE; },
       " (Deflate)"},
      {"TIFF of unknown compression", [](TIOParamsVals& p) { p.FileType = ioTIFF; p.TIFF_Compression = ioTIFF_UNKNOWN; },
       ""},
      {"TIFF compression out of range",
       [](TIOParamsVals& p) { p.FileType = ioTIFF; p.TIFF_Compression = static_cast<TIOTIFFCompression>(200); }, ""},
      {"plain GIF", [](TIOParamsVals& p) { p.FileType = ioGIF; }, ""},
      {"interlaced GIF", [](TIOParamsVals& p) { p.FileType = ioGIF; p.GIF_Interlaced = true; }, " Interlaced"},
      {"RGB JPEG", [](TIOParamsVals& p) { p.FileType = ioJPEG; p.JPEG_ColorSpace = ioJPEG_RGB; }, ""},
      {"grey JPEG", [](TIOParamsVals& p) { p.FileType = ioJPEG; p.JPEG_ColorSpace = ioJPEG_GRAYSCALE; }, " Gray level"},
      {"YCbCrK JPEG", [](TIOParamsVals& p) { p.FileType = ioJPEG; p.JPEG_ColorSpace = ioJPEG_YCBCRK; }, " YCbCrK"},
      {"run-length PCX", [](TIOParamsVals& p) { p.FileType = ioPCX; }, ""},
      {"uncompressed PCX", [](TIOParamsVals& p) { p.FileType = ioPCX; p.PCX_Compression = 0; }, " Uncompressed"},
      {"BMP version 3", [](TIOParamsVals& p) { p.FileType = ioBMP; }, " ver.3"},
      {"OS/2 BMP 2", [](TIOParamsVals& p) { p.FileType = ioBMP; p.BMP_Version = 3; }, " OS/2 v.2"},
      {"BMP version out of range", [](TIOParamsVals& p) { p.FileType = ioBMP; p.BMP_Version = 4; }, ""},
      {"interlaced PNG", [](TIOParamsVals& p) { p.FileType = ioPNG; p.PNG_Interlaced = true; }, " Interlaced"},
      {"run-length TGA", [](TIOParamsVals& p) { p.FileType = ioTGA; }, " Compressed"},
      {"uncompressed TGA", [](TIOParamsVals& p) { p.FileType = ioTGA; p.TGA_Compressed = false; }, " Uncompressed"},
      {"JPEG 2000 file", [](TIOParamsVals& p) { p.FileType = ioJP2; }, " RGB"},
      {"JPEG 2000 code stream in grey", [](TIOParamsVals& p) { p.FileType = ioJ2K; p.J2000_ColorSpace = 0; },
       " Gray level"},
      {"camera raw", [](TIOParamsVals& p) { p.FileType = ioRAW; p.RAW_Camera = "Canon EOS 10D"; }, " (Canon EOS 10D)"},
      {"ICO has no variant", [](TIOParamsVals& p) { p.FileType = ioICO; }, ""},
      {"unrecognised type", [](TIOParamsVals& p) { p.FileType = ioUnknown; }, ""},
  };
  for (const Case& c : cases) {
    // A new record for each case keeps settings such as an interlace flag from leaking into the
    // next one.
    TIOParamsVals p;
    c.set(p);
    EXPECT_EQ(IEFileTypeVariantText(p), c.text) << c.what;
  }
}

}  // namespace
