// Construction, defaults, resets and copies of the parameter record, and the setters that keep
// several of its fields in step.
#include "io/ioparams.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <string_view>
#include <utility>

#include "core/iebitmap.h"
#include "core/ieicc.h"
#include "io/tiff/ieimagingannot.h"
#include "io/tiff/tiff_other_tags.h"

namespace {

// APP1 marker data that starts with this is an EXIF block.
constexpr std::string_view kExifHeader{"Exif\0", 5};

// A resolution given as a real number, truncated toward zero into the int32 range (NaN as 0).
int32_t TruncDpi(double value) {
  // NaN has to be caught first: both range comparisons below are false for it, and casting it to
  // an integer is undefined.
  if (std::isnan(value)) return 0;
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  // The limits are tested before the cast because converting an out-of-range double is undefined.
  // So 72.9 gives 72, -0.5 gives 0 and 1e12 gives 2147483647.
  if (value <= lo) return std::numeric_limits<int32_t>::min();
  if (value >= hi) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// True when APP1 marker data is an EXIF block: it starts with "Exif" and a zero byte.
bool IsExifMarker(std::span<const uint8_t> data) {
  // The size test comes first because std::equal is given no end for data and would read five
  // bytes from a shorter marker.
  return data.size() >= kExifHeader.size() &&
         std::equal(kExifHeader.begin(), kExifHeader.end(), data.begin(),
                    [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; });
}

// Reads an element of a fixed array; an index outside it, negative ones included, yields the zero
// value of T instead of reading past the array.
template <class T, size_t N>
T GetChecked(const std::array<T, N>& values, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < N ? values[index] : T{};
}

template <class T, size_t N>
void SetChecked(std::array<T, N>& values, int32_t index, T value) {
  // An index outside the array drops the value silently, so callers get no sign that nothing was
  // stored.
  if (index >= 0 && static_cast<size_t>(index) < N) values[index] = value;
}

}  // namespace

// The current local date as a day count from 30 December 1899 (the date-time form that TGA
// extension areas and the rest of the program store).
double IECurrentDate() {
  using namespace std::chrono;
  const std::time_t now = system_clock::to_time_t(system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 124, 0 and 1 mean 1 January 2024, for which the
  // function returns 45292.
  const year_month_day today{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                             day{static_cast<unsigned>(local.tm_mday)}};
  constexpr year_month_day epoch{year{1899}, month{12}, day{30}};
  // Both dates are whole days, so the result has no fraction for the time of day.
  return static_cast<double>((sys_days{today} - sys_days{epoch}).count());
}

// owner_ is set before the body runs because SetDefaults asks the owner for the bitmap size and
// hands it the default resolutions. It may be null, and those steps are then skipped.
TIOParamsVals::TIOParamsVals(TIOParamsOwner* owner) : owner_(owner) { SetDefaults(); }

// Defined here, where the included headers make the bitmap, ICC and annotation classes complete;
// the unique_ptr members need that to delete them.
TIOParamsVals::~TIOParamsVals() = default;

// ---------------------------------------------------------------------------------------------
// Defaults, resets, copies

void TIOParamsVals::SetDefaults() {
  FreeColorMap();
// Each entry of the field list expands to one assignment of its default. The same list drives the
// copy in Assign, so a field added to it is reset and copied without further code; a field kept
// outside it needs its own line in both methods.
#define IOPARAMS_SET_DEFAULT(type, name, value) name = value;
  IOPARAMS_PLAIN_FIELDS(IOPARAMS_SET_DEFAULT)
#undef IOPARAMS_SET_DEFAULT
  if (owner_ != nullptr) {
    int32_t width = 0;
    int32_t height = 0;
    // The size is taken over only when the owner reports one; otherwise this step leaves Width and
    // Height as they are.
    if (owner_->GetTBitmapSize(width, height)) {
      Width = width;
      Height = height;
    }
    SetDpiX(IEDefaultDpiX);
    SetDpiY(IEDefaultDpiY);
  }
  SetLoadExifThumbnail(false);
  SetPageIndex(0);
  // The LZW settings are read from the globals at this moment; a global changed later is picked up
  // when SetDefaults runs again.
  TIFF_LZWDecompress = IEGlobalTIFFLZWDecompress;
  TIFF_LZWCompress = IEGlobalTIFFLZWCompress;
  GIF_LZWDecompress = IEGlobalGIFLZWDecompress;
  GIF_LZWCompress = IEGlobalGIFLZWCompress;
  JPEG_MarkerList.Clear();
  DICOM_Tags.Clear();
  IPTC_Info.Clear();
  TGA_Date = IECurrentDate();
  // After the resolutions: ResetEXIF clears the EXIF resolutions that SetDpiX filled, and the
  // EXIF orientation that TIFF_Orientation would mirror.
  ResetEXIF();
  ImagingAnnot.reset();
  InputICC.reset();
  OutputICC.reset();
  DefaultICC.reset();
}

// Clears the EXIF side only: DpiX, DpiY and TIFF_Orientation keep their values, which is why the
// fields are written directly and not through the setters that pair them.
void TIOParamsVals::ResetEXIF() {
#define IOPARAMS_RESET_EXIF(type, name, value) name = value;
  IOPARAMS_EXIF_FIELDS(IOPARAMS_RESET_EXIF)
#undef IOPARAMS_RESET_EXIF
  EXIF_Orientation = 0;
  EXIF_Bitmap.reset();
  EXIF_MakerNote.Clear();
  // Every EXIF block goes, not only the first: a stale second block would be written back with
  // the old values.
  for (int32_t i = JPEG_MarkerList.Count() - 1; i >= 0; --i) {
    // The loop runs from the end so that a deletion does not shift the markers still to be
    // visited. APP1 markers without the EXIF header stay in the list.
    if (JPEG_MarkerList.GetMarkerType(i) == kJpegMarkerAPP1 && IsExifMarker(JPEG_MarkerList.GetMarkerData(i)))
      JPEG_MarkerList.DeleteMarker(i);
  }
}

// Drops what describes one particular picture or file, and keeps the encoding settings, the page
// index, the resolutions in DpiX and DpiY, and the output and default ICC profiles.
void TIOParamsVals::ResetMetadata() {
  LoadChangedPixels = false;
  DpiDefaulted = false;
  IPTC_Info.Clear();
  ImagingAnnot.reset();
  JPEG_MarkerList.Clear();
  ResetEXIF();
  GIF_Comments.clear();
  DICOM_Tags.Clear();
  PNG_TextKeys.clear();
  PNG_TextValues.clear();
  TIFF_DocumentName.clear();
  TIFF_ImageDescription.clear();
  TIFF_PageName.clear();
  TIFF_OtherTags.clear();
  TGA_ImageID.clear();
  TGA_Author.clear();
  TGA_ImageName.clear();
  PXM_Comments.clear();
  XMP_Info.clear();
  InputICC.reset();
}

void TIOParamsVals::FreeColorMap() {
  ColorMap.clear();
  // clear() alone keeps the capacity; this asks the vector to give the memory back as well.
  ColorMap.shrink_to_fit();
  ColorMapCount = 0;
}

namespace {

// Rule for objects created on first use: the destination gets its own copy when the source has
// one, and loses its own when the source has none.
template <class T>
void AssignOptional(TIOParamsVals& self, std::unique_ptr<T>& own, const std::unique_ptr<T>& source,
                    T& (TIOParamsVals::*getOwn)()) {
  // The getter creates the destination's object when it has none, so the copy lands in an object
  // of its own and is never shared with the source.
  if (source != nullptr)
    (self.*getOwn)().Assign(*source);
  else
    own.reset();
}

}  // namespace

void TIOParamsVals::Assign(const TIOParamsVals& source) {
  if (&source == this) return;
  // The resolutions go through their setters so that an attached view follows; the EXIF
  // resolutions that the setters fill are then overwritten with the source's exact values.
  SetDpiX(source.DpiX);
  SetDpiY(source.DpiY);
// Runs after the two setters above, so the exact fractional EXIF resolutions replace the integers
// they stored.
#define IOPARAMS_COPY_FIELD(type, name, value) name = source.name;
  IOPARAMS_PLAIN_FIELDS(IOPARAMS_COPY_FIELD)
  IOPARAMS_EXIF_FIELDS(IOPARAMS_COPY_FIELD)
#undef IOPARAMS_COPY_FIELD
  Width = source.Width;
  Height = source.Height;
  ColorMap = source.ColorMap;
  ColorMapCount = source.ColorMapCount;
  // One index stands for all: SetPageIndex writes it to the general field and to those of each
  // format, so a source with CUR_ImageIndex 3 leaves 3 in all six.
  SetPageIndex(source.CUR_ImageIndex);
  SetLoadExifThumbnail(source.JPEG_LoadExifThumbnail);
  // Also sets EXIF_Orientation, so both orientation fields of the copy hold the source's TIFF
  // value.
  SetTIFFOrientation(source.TIFF_Orientation);
  // Copied, so that a page whose annotations were protected keeps its tag when saved again.
  ImagingAnnotTag = source.ImagingAnnotTag;
  TIFF_LZWDecompress = source.TIFF_LZWDecompress;
  TIFF_LZWCompress = source.TIFF_LZWCompress;
  GIF_LZWDecompress = source.GIF_LZWDecompress;
  GIF_LZWCompress = source.GIF_LZWCompress;
  JPEG_MarkerList.Assign(source.JPEG_MarkerList);
  DICOM_Tags.Assign(source.DICOM_Tags);
  IPTC_Info.Assign(source.IPTC_Info);
  EXIF_MakerNote.Assign(source.EXIF_MakerNote);
  TGA_Date = source.TGA_Date;
  AssignOptional(*this, ImagingAnnot, source.ImagingAnnot, &TIOParamsVals::GetImagingAnnot);
  AssignOptional(*this, InputICC, source.InputICC, &TIOParamsVals::GetInputICC);
  AssignOptional(*this, OutputICC, source.OutputICC, &TIOParamsVals::GetOutputICC);
  AssignOptional(*this, DefaultICC, source.DefaultICC, &TIOParamsVals::GetDefaultICC);
  // The thumbnail belongs to the copied EXIF data: without one in the source the destination
  // must not keep a thumbnail of another image.
  if (source.EXIF_Bitmap != nullptr) {
    // An existing thumbnail bitmap is reused; Assign replaces its contents.
    if (EXIF_Bitmap == nullptr) EXIF_Bitmap = std::make_unique<TIEBitmap>();
    EXIF_Bitmap->Assign(source.EXIF_Bitmap.get());
  } else {
    EXIF_Bitmap.reset();
  }
}

// Copies how pixels are encoded and leaves metadata, size, resolution and colour map alone. The
// orientation goes through its setter, so EXIF_Orientation changes along with it.
void TIOParamsVals::AssignCompressionInfo(const TIOParamsVals& source) {
  BitsPerSample = source.BitsPerSample;
  SamplesPerPixel = source.SamplesPerPixel;
  TIFF_Compression = source.TIFF_Compression;
  TIFF_PhotometInterpret = source.TIFF_PhotometInterpret;
  TIFF_PlanarConf = source.TIFF_PlanarConf;
  SetTIFFOrientation(source.TIFF_Orientation);
  TIFF_LZWDecompress = source.TIFF_LZWDecompress;
  TIFF_LZWCompress = source.TIFF_LZWCompress;
  TIFF_ApplyOrientation = source.TIFF_ApplyOrientation;
  TIFF_JPEGQuality = source.TIFF_JPEGQuality;
  TIFF_JPEGColorSpace = source.TIFF_JPEGColorSpace;
  TIFF_FillOrder = source.TIFF_FillOrder;
  TIFF_ZIPCompression = source.TIFF_ZIPCompression;
  GIF_Interlaced = source.GIF_Interlaced;
  GIF_LZWDecompress = source.GIF_LZWDecompress;
  GIF_LZWCompress = source.GIF_LZWCompress;
  JPEG_ColorSpace = source.JPEG_ColorSpace;
  JPEG_Quality = source.JPEG_Quality;
  JPEG_DCTMethod = source.JPEG_DCTMethod;
  JPEG_ChromaSubsampling = source.JPEG_ChromaSubsampling;
  JPEG_OptimalHuffman = source.JPEG_OptimalHuffman;
  JPEG_Smooth = source.JPEG_Smooth;
  JPEG_Progressive = source.JPEG_Progressive;
  J2000_ColorSpace = source.J2000_ColorSpace;
  J2000_Rate = source.J2000_Rate;
  J2000_Progression = source.J2000_Progression;
  PCX_Version = source.PCX_Version;
  PCX_Compression = source.PCX_Compression;
  BMP_Version = source.BMP_Version;
  BMP_Compression = source.BMP_Compression;
  BMP_SaveAlpha = source.BMP_SaveAlpha;
  PNG_Interlaced = source.PNG_Interlaced;
  PNG_Filter = source.PNG_Filter;
  PNG_Compression = source.PNG_Compression;
  TGA_Compressed = source.TGA_Compressed;
  TGA_GrayLevel = source.TGA_GrayLevel;
}

// ---------------------------------------------------------------------------------------------
// Setters

void TIOParamsVals::SetDpiX(int32_t value) {
  // The EXIF resolution receives the whole number too. A caller with a fractional value must
  // therefore store it after this call, as SetFileDpi and SetEXIFXResolution do.
  DpiX = value;
  EXIF_XResolution = value;
  if (owner_ != nullptr) owner_->SetViewDpiX(value);
}

void TIOParamsVals::SetDpiY(int32_t value) {
  DpiY = value;
  EXIF_YResolution = value;
  if (owner_ != nullptr) owner_->SetViewDpiY(value);
}

// Judges the value as it will be stored, rounded to a whole number: 0.6 rounds to 1 and passes,
// 0.3 rounds to 0 and fails. The upper bound keeps the cast in SetFileDpi within int32.
bool IEUsableDpi(double dpi) {
  return std::isfinite(dpi) && std::nearbyint(dpi) >= 1 &&
         std::nearbyint(dpi) <= std::numeric_limits<int32_t>::max();
}

void TIOParamsVals::SetFileDpi(double dpiX, double dpiY) {
  // One unusable axis discards both: 300 by 0 gives the default on each axis, with DpiDefaulted
  // set, and not a mix of file and default values.
  DpiDefaulted = !IEUsableDpi(dpiX) || !IEUsableDpi(dpiY);
  if (DpiDefaulted) {
    SetDpiX(IEDefaultDpiX);
    SetDpiY(IEDefaultDpiY);
    return;
  }
  SetDpiX(static_cast<int32_t>(std::nearbyint(dpiX)));
  SetDpiY(static_cast<int32_t>(std::nearbyint(dpiY)));
  // Stored after the setters, which would overwrite it: 299.9994 leaves 300 in DpiX and 299.9994
  // here.
  EXIF_XResolution = dpiX;
  EXIF_YResolution = dpiY;
}

void TIOParamsVals::LoadLeftStoredGrid(bool axesSwapped) {
  LoadChangedPixels = true;
  TIFFDropGridTags(TIFF_OtherTags);
  if (!axesSwapped) return;
  // Swapped field by field because SetDpiX and SetDpiY would replace the exact EXIF resolutions
  // with whole numbers. A record of 200 by 100 becomes 100 by 200.
  std::swap(DpiX, DpiY);
  std::swap(EXIF_XResolution, EXIF_YResolution);
}

void TIOParamsVals::DefaultUnusableDpi() {
  // Stricter than IEUsableDpi: a resolution of 1 on either axis also counts as unusable here.
  if (DpiX >= 2 && DpiY >= 2) return;
  // Zero fails IEUsableDpi, so this call takes the default branch and sets DpiDefaulted.
  SetFileDpi(0, 0);
}

void TIOParamsVals::SetEXIFXResolution(double value) {
  // Truncates where SetFileDpi rounds: 299.9 gives DpiX 299, while the EXIF field written next
  // keeps 299.9.
  SetDpiX(TruncDpi(value));
  EXIF_XResolution = value;
}

void TIOParamsVals::SetEXIFYResolution(double value) {
  SetDpiY(TruncDpi(value));
  EXIF_YResolution = value;
}

// Keeps the general index and its per-format twins equal, so code for any of these formats can
// read its own field. Writing one of them directly breaks that, and Assign spreads the value of
// CUR_ImageIndex alone.
void TIOParamsVals::SetPageIndex(int32_t value) {
  ImageIndex = value;
  TIFF_ImageIndex = value;
  DCX_ImageIndex = value;
  GIF_ImageIndex = value;
  ICO_ImageIndex = value;
  CUR_ImageIndex = value;
}

void TIOParamsVals::SetPageCount(int32_t value) {
  ImageCount = value;
  TIFF_ImageCount = value;
  AVI_FrameCount = value;
  GIF_ImageCount = value;
  MediaFile_FrameCount = value;
}

void TIOParamsVals::SetApplyOrientation(bool value) {
  ApplyOrientation = value;
  TIFF_ApplyOrientation = value;
  JPEG_ApplyOrientation = value;
}

void TIOParamsVals::SetLoadExifThumbnail(bool value) {
  LoadExifThumbnail = value;
  JPEG_LoadExifThumbnail = value;
}

void TIOParamsVals::SetRAWLoadThumbnail(bool value) { RAW_LoadThumbnail = value; }

// This setter and SetEXIFOrientation write the same two fields directly, so either one keeps them
// equal without calling the other.
void TIOParamsVals::SetTIFFOrientation(int32_t value) {
  TIFF_Orientation = value;
  EXIF_Orientation = value;
}

void TIOParamsVals::SetEXIFOrientation(int32_t value) {
  EXIF_Orientation = value;
  TIFF_Orientation = value;
}

// Generates one setter per entry of the tagged list. Each stores the value and records its tag in
// EXIF_Tags, so assigning the field directly leaves the tag unrecorded.
#define IOPARAMS_DEFINE_TAGGED_SETTER(type, name, tag) \
  void TIOParamsVals::SetEXIF##name(type value) {      \
    EXIF_##name = value;                               \
    AddEXIFTag(tag);                                   \
  }
IOPARAMS_EXIF_TAGGED_VALUES(IOPARAMS_DEFINE_TAGGED_SETTER)
#undef IOPARAMS_DEFINE_TAGGED_SETTER

int32_t TIOParamsVals::AddEXIFTag(int32_t tag) {
  // Each tag is listed once and its position is returned, whether found or added: with 5 and 9 in
  // the list, adding 9 returns 1, and adding 12 then returns 2.
  const auto found = std::find(EXIF_Tags.begin(), EXIF_Tags.end(), tag);
  if (found != EXIF_Tags.end()) return static_cast<int32_t>(found - EXIF_Tags.begin());
  EXIF_Tags.push_back(tag);
  return static_cast<int32_t>(EXIF_Tags.size() - 1);
}

// The indexed accessors from here on share GetChecked and SetChecked: a bad index reads as zero
// and writes nothing. Unlike the generated setters, they do not add a tag to EXIF_Tags.
int32_t TIOParamsVals::GetEXIFISOSpeedRating(int32_t index) const { return GetChecked(EXIF_ISOSpeedRatings, index); }
void TIOParamsVals::SetEXIFISOSpeedRating(int32_t index, int32_t value) { SetChecked(EXIF_ISOSpeedRatings, index, value); }
double TIOParamsVals::GetEXIFWhitePoint(int32_t index) const { return GetChecked(EXIF_WhitePoint, index); }
void TIOParamsVals::SetEXIFWhitePoint(int32_t index, double value) { SetChecked(EXIF_WhitePoint, index, value); }
double TIOParamsVals::GetEXIFPrimaryChromaticities(int32_t index) const {
  return GetChecked(EXIF_PrimaryChromaticities, index);
}
void TIOParamsVals::SetEXIFPrimaryChromaticities(int32_t index, double value) {
  SetChecked(EXIF_PrimaryChromaticities, index, value);
}
double TIOParamsVals::GetEXIFYCbCrCoefficients(int32_t index) const { return GetChecked(EXIF_YCbCrCoefficients, index); }
void TIOParamsVals::SetEXIFYCbCrCoefficients(int32_t index, double value) {
  SetChecked(EXIF_YCbCrCoefficients, index, value);
}
double TIOParamsVals::GetEXIFReferenceBlackWhite(int32_t index) const {
  return GetChecked(EXIF_ReferenceBlackWhite, index);
}
void TIOParamsVals::SetEXIFReferenceBlackWhite(int32_t index, double value) {
  SetChecked(EXIF_ReferenceBlackWhite, index, value);
}

// ---------------------------------------------------------------------------------------------
// Objects created on first use

TIEImagingAnnot& TIOParamsVals::GetImagingAnnot() {
  // The annotation object is built with a pointer to this record. Assign goes through this getter
  // for that reason too: the copy is tied to the destination and not to the source.
  if (ImagingAnnot == nullptr) ImagingAnnot = std::make_unique<TIEImagingAnnot>(this);
  return *ImagingAnnot;
}

TIEICC& TIOParamsVals::GetInputICC() {
  // Calling the getter creates the profile, so code that only wants to know whether there is one
  // must test the pointer, as AssignOptional does.
  if (InputICC == nullptr) InputICC = std::make_unique<TIEICC>();
  return *InputICC;
}

TIEICC& TIOParamsVals::GetDefaultICC() {
  if (DefaultICC == nullptr) DefaultICC = std::make_unique<TIEICC>();
  return *DefaultICC;
}

TIEICC& TIOParamsVals::GetOutputICC() {
  if (OutputICC == nullptr) {
    OutputICC = std::make_unique<TIEICC>();
    // Only a newly created output profile starts as sRGB; one already present is returned
    // untouched. After SetDefaults has dropped it, the next call starts from sRGB again.
    OutputICC->LoadSRGBProfile();
  }
  return *OutputICC;
}
