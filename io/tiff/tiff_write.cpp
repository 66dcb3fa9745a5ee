// The TIFF page writer (see tiff_write.h): preparing the image and the parameters, choosing
// the stored form, writing the tags and linking the new IFD into the file.
#include "io/tiff/tiff_write.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieconvert1bit.h"
#include "core/ieicc.h"
#include "core/ieprogress.h"
#include "core/iequantizer.h"
#include "core/iestreams.h"
#include "io/ioparams.h"
#include "io/tiff/ccitt_runs.h"
#include "io/tiff/ieimagingannot.h"
#include "io/tiff/tiff_ifd.h"
#include "io/tiff/tiff_other_tags.h"
#include "io/tiff/tiff_tag_numbers.h"
#include "io/tiff/tiff_write_entries.h"
#include "io/tiff/tiff_write_exif.h"
#include "io/tiff/tiff_write_strips.h"

namespace {

// Annotation tag used when the record does not say which one the page had.
constexpr uint16_t kDefaultAnnotTag = tifftag::ImagingAnnot;
// Zlib levels of the three Deflate choices of the record (fast, default, best).
constexpr std::array<int32_t, 3> kZIPLevels{1, -1, 9};

// ---------------------------------------------------------------------------------------------
// Insert mode: where the new IFD goes

struct InsertPoint {
  int64_t LinkPosition = kTIFFFirstIFDField;  // the link field that will point to the new IFD
  uint32_t OldLink = 0;      // what it points to now; the new IFD's next link
  int32_t PageCount = 0;
};

// Walks the chain of a little-endian TIFF that starts at position 0, choosing the link field
// of the page index (or the last link when the index is at or past the end). False for
// anything but a little-endian TIFF of version 42, a damaged chain (see TIFFWalkIFDs), or a
// last page whose link lies past the end of the stream: a page inserted there could not be
// found again.
bool FindInsertPoint(TStream& stream, int32_t index, InsertPoint& point) {
  const std::optional<TIFFHeader> header = TIFFReadHeader(stream, 0);
  if (!header || !header->LittleEndian || header->Version != kTIFFVersion) return false;
  const TIFFIFDContext file(stream, true, 0);
  int64_t link = kTIFFFirstIFDField;  // the link field pointing to the next IFD met
  int32_t page = 0;
  bool found = false;
  const TIFFChainWalk walk = TIFFWalkIFDs(file, header->FirstIFD, [&](const TIFFChainIFD& ifd) {
    if (page++ == index) {
      point.LinkPosition = link;
      point.OldLink = ifd.Offset;
      found = true;
    }
    link = ifd.Link;
    return true;
  });
  if (walk.Damaged || link + kTIFFLinkBytes > file.Available()) return false;
  if (!found) {
    point.LinkPosition = link;
    point.OldLink = 0;
  }
  point.PageCount = walk.PageCount;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Preparing the page

// The page as it will be stored: the image written (the caller's or a private copy), the
// quantizer of palette and grey pages and the strip writer's context.
struct PreparedPage {
  TIEBitmap* Image = nullptr;
  std::unique_ptr<TIEBitmap> Copy;
  std::array<TIERGBTriple, 256> Palette{};
  int32_t PaletteEntries = 0;  // entries of the ColorMap tag; 0 for none
  std::unique_ptr<TIEQuantizer> Quantizer;
  TIFFStripContext Strips;
  bool WritePhotometric = true;
  uint16_t PhotometricTag = 2;
  std::vector<uint16_t> BitsPerSample;
};

// Replaces the image written by a copy in another format; false when it cannot be made.
bool UseCopy(PreparedPage& page, TIEPixelFormat format) {
  auto copy = std::make_unique<TIEBitmap>(page.Image->GetWidth(), page.Image->GetHeight(), format);
  if (copy->IsEmpty() || !copy->CopyAndConvertFormat(*page.Image)) return false;
  page.Copy = std::move(copy);
  page.Image = page.Copy.get();
  return true;
}

bool IsJPEG(TIOTIFFCompression c) { return c == ioTIFF_JPEG || c == ioTIFF_OLDJPEG; }

// An ie8p image whose palette is the grey ramp 0, 1, 2 ...: its indices are grey levels.
bool IsIdentityGreyPalette(TIEBitmap& image) {
  const TIERGBTriple* palette = image.GetPaletteBuffer();
  if (palette == nullptr) return false;
  for (int32_t i = 0; i < image.GetPaletteLength(); ++i) {
    const TIERGBTriple& c = palette[i];
    if (c.r != i || c.g != i || c.b != i) return false;
  }
  return true;
}

// Bilevel pages, and the one-sample pages of 2 to 8 or 16 bits (palette or grey). False when a
// converted copy cannot be made.
bool PrepareOneSample(PreparedPage& page, TIOParamsVals& params) {
  const int32_t bits = params.BitsPerSample;
  const bool oneSample = params.SamplesPerPixel == 1;
  if (oneSample && bits == 1) {
    if (page.Image->GetPixelFormat() == ie1g) return true;
    // Two colours keep their contrast exactly (the darker becomes black); others go through
    // the general conversion.
    TIERGBTriple dark{}, light{};
    if (auto bilevel = IEConvertTwoColorsTo1Bit(*page.Image, dark, light)) {
      page.Copy = std::move(bilevel);
      page.Image = page.Copy.get();
      return true;
    }
    return UseCopy(page, ie1g);
  }
  if (page.Image->GetPixelFormat() == ie1g && !UseCopy(page, ie24RGB)) return false;
  TIEPixelFormat format = page.Image->GetPixelFormat();
  if (!oneSample || format == ieCMYK || format == ieRGB48) return true;
  // Palette indices and grey levels are written as stored only at their own depth; at any
  // other depth each pixel's colour is looked up instead.
  const bool native = (format == ie8p && bits >= 8) || (format == ie8g && bits == 8) || (format == ie16g && bits == 16);
  if (!native && format != ie24RGB && !UseCopy(page, ie24RGB)) return false;
  format = page.Image->GetPixelFormat();
  page.Quantizer = std::make_unique<TIEQuantizer>(*page.Image, page.Palette, 1 << std::min(bits, 8));
  const TIOTIFFCompression c = params.TIFF_Compression;
  if (c != ioTIFF_LZW && c != ioTIFF_PACKBITS && c != ioTIFF_ZIP && c != ioTIFF_DEFLATE)
    params.TIFF_Compression = ioTIFF_UNCOMPRESSED;
  // A palette image is grey only when its indices are the grey levels themselves.
  const bool grey = format == ie8p ? bits == 8 && IsIdentityGreyPalette(*page.Image) : page.Quantizer->IsGray;
  if (grey) {
    params.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
  } else {
    params.TIFF_PhotometInterpret = ioTIFF_RGBPALETTE;
    if (bits == 16) params.BitsPerSample = 8;
    page.PaletteEntries = 1 << params.BitsPerSample;
  }
  return true;
}

// The corrections of a request that cannot be stored as given; one-sample pages were settled
// by PrepareOneSample.
void CorrectParameters(TIEBitmap& image, TIOParamsVals& p) {
  auto set = [&p](int32_t samples, int32_t bits, TIOTIFFPhotometInterpret photometric) {
    p.SamplesPerPixel = samples;
    p.BitsPerSample = bits;
    p.TIFF_PhotometInterpret = photometric;
  };
  switch (image.GetPixelFormat()) {
    case ie1g:
      set(1, 1, p.TIFF_PhotometInterpret == ioTIFF_WHITEISZERO ? ioTIFF_WHITEISZERO : ioTIFF_BLACKISZERO);
      return;
    case ieCMYK:
      set(4, 8, ioTIFF_CMYK);
      return;
    case ieRGB48:
      set(3, 16, ioTIFF_RGB);
      return;
    case ie24RGB:
      break;
    default:
      return;
  }
  if (p.SamplesPerPixel == 1) return;
  // Colour pages of 8-bit samples: RGB, CMYK, CIELab, or YCbCr inside JPEG data.
  if (p.BitsPerSample > 8) set(3, 8, ioTIFF_RGB);
  p.BitsPerSample = 8;
  switch (p.TIFF_PhotometInterpret) {
    case ioTIFF_CMYK:
      p.SamplesPerPixel = 4;
      break;
    case ioTIFF_YCBCR:
      if (!IsJPEG(p.TIFF_Compression)) p.TIFF_PhotometInterpret = ioTIFF_RGB;
      p.SamplesPerPixel = 3;
      break;
    case ioTIFF_CIELAB:
      p.SamplesPerPixel = 3;
      break;
    default:
      set(3, 8, ioTIFF_RGB);
      break;
  }
}

TIFFWritePhotometric PhotometricCode(TIOTIFFPhotometInterpret photometric) {
  switch (photometric) {
    case ioTIFF_WHITEISZERO:
    case ioTIFF_BLACKISZERO:
      return TIFFWritePhotometric::Gray;
    case ioTIFF_RGBPALETTE:
      return TIFFWritePhotometric::Palette;
    case ioTIFF_CMYK:
      return TIFFWritePhotometric::CMYK;
    case ioTIFF_CIELAB:
      return TIFFWritePhotometric::CIELab;
    default:
      return TIFFWritePhotometric::RGB;
  }
}

// The stored compression and what comes with it.
void ChooseCompression(PreparedPage& page, TIOParamsVals& params) {
  TIFFStripContext& s = page.Strips;
  const bool bilevel = page.Image->GetPixelFormat() == ie1g;
  switch (params.TIFF_Compression) {
    case ioTIFF_CCITT1D:
    case ioTIFF_G3FAX1D:
    case ioTIFF_G3FAX2D:
    case ioTIFF_G4FAX:
      // Fax coding is for bilevel rows of a width the coder takes; anything else is stored
      // uncompressed with its own photometric interpretation.
      if (!bilevel || page.Image->GetWidth() > kCCITTMaxWidth) {
        params.TIFF_Compression = ioTIFF_UNCOMPRESSED;
        break;
      }
      s.Compression = params.TIFF_Compression == ioTIFF_CCITT1D ? kTIFFCompressCCITTRLE
                      : params.TIFF_Compression == ioTIFF_G4FAX ? kTIFFCompressCCITTFax4
                                                                : kTIFFCompressCCITTFax3;
      s.G3TwoDimensional = params.TIFF_Compression == ioTIFF_G3FAX2D;
      s.FillOrder = params.TIFF_FillOrder == 2 ? 2 : 1;
      s.Photometric = TIFFWritePhotometric::WhiteIsZero;
      break;
    case ioTIFF_LZW:
      s.LZWCompress = params.TIFF_LZWCompress != nullptr ? params.TIFF_LZWCompress : IEGlobalTIFFLZWCompress;
      if (s.LZWCompress == nullptr) {
        params.TIFF_Compression = ioTIFF_UNCOMPRESSED;
      } else {
        s.Compression = kTIFFCompressLZW;
        s.Predictor = 2;
      }
      break;
    case ioTIFF_PACKBITS:
      s.Compression = kTIFFCompressPackBits;
      break;
    case ioTIFF_ZIP:
    case ioTIFF_DEFLATE: {
      s.Compression = kTIFFCompressDeflate;
      const int32_t choice = params.TIFF_ZIPCompression;
      s.ZIPLevel = kZIPLevels[size_t(choice >= 0 && choice <= 2 ? choice : 1)];
      break;
    }
    case ioTIFF_JPEG:
    case ioTIFF_OLDJPEG:
      // JPEG data holds 8-bit colour or grey samples; bilevel pages are stored uncompressed.
      if (bilevel || IEGlobalTIFFJpegWrite == nullptr) {
        params.TIFF_Compression = ioTIFF_UNCOMPRESSED;
        break;
      }
      s.Compression = params.TIFF_Compression == ioTIFF_JPEG ? kTIFFCompressJPEG : kTIFFCompressOJPEG;
      s.JPEGWrite = IEGlobalTIFFJpegWrite;
      s.JPEGQuality = params.TIFF_JPEGQuality;
      switch (params.TIFF_JPEGColorSpace) {
        case ioJPEG_GRAYSCALE:
          s.JPEGColorSpace = ioJPEG_GRAYSCALE;
          s.Photometric = TIFFWritePhotometric::Gray;
          break;
        case ioJPEG_YCBCR:
          s.JPEGColorSpace = ioJPEG_YCBCR;
          s.Photometric = TIFFWritePhotometric::YCbCr;
          break;
        default:
          // The encoder writes CMYK data in the inverted form of JPEG files, which a TIFF
          // reader takes as ink amounts: four-colour requests are stored as RGB.
          s.JPEGColorSpace = ioJPEG_RGB;
          s.Photometric = TIFFWritePhotometric::RGB;
          break;
      }
      break;
    case ioTIFF_UNCOMPRESSED:
    case ioTIFF_UNKNOWN:
      params.TIFF_Compression = ioTIFF_UNCOMPRESSED;
      break;
  }
}

// BitsPerSample, SamplesPerPixel and PhotometricInterpretation as stored.
void ChooseLayout(PreparedPage& page) {
  TIFFStripContext& s = page.Strips;
  const TIEPixelFormat format = page.Image->GetPixelFormat();
  auto samples = [&page, &s](int32_t count, int32_t bits) {
    s.SamplesPerPixel = count;
    s.BitsPerSample = bits;
    page.BitsPerSample.assign(size_t(count), uint16_t(bits));
  };
  const bool jpeg = s.Compression == kTIFFCompressJPEG || s.Compression == kTIFFCompressOJPEG;
  // JPEG data is made from the image's colours whatever its format.
  switch (jpeg ? ie24RGB : format) {
    case ie1g:
      samples(1, 1);
      break;
    case ie8p:
    case ie8g:
      samples(1, 8);
      break;
    case ie16g:
      samples(1, 16);
      break;
    case ieCMYK:
      samples(4, 8);
      break;
    case ieRGB48:
      samples(3, 16);
      break;
    default:
      if (s.Photometric == TIFFWritePhotometric::Gray || s.Photometric == TIFFWritePhotometric::Palette) {
        samples(1, jpeg ? 8 : s.BitsPerSample);
      } else if (s.Photometric == TIFFWritePhotometric::CMYK) {
        samples(4, 8);
      } else {
        samples(s.AlphaAsExtraSample ? 4 : 3, 8);
      }
      break;
  }
  switch (s.Photometric) {
    case TIFFWritePhotometric::WhiteIsZero:
      page.PhotometricTag = 0;
      break;
    case TIFFWritePhotometric::CIELab:
      page.PhotometricTag = 8;
      break;
    default:
      page.PhotometricTag = uint16_t(s.Photometric);
      break;
  }
}

// Everything about the page that depends on the image; false when the image cannot be
// stored (empty, or a needed copy cannot be made).
bool PreparePage(TIEBitmap& image, TIOParamsVals& params, PreparedPage& page) {
  if (image.IsEmpty()) return false;
  page.Image = &image;
  // Formats the rows cannot be built from are written from a 24-bit copy.
  const TIEPixelFormat format = image.GetPixelFormat();
  if (format != ie1g && format != ie8p && format != ie8g && format != ie16g && format != ie24RGB &&
      format != ieCMYK && format != ieRGB48 && !UseCopy(page, ie24RGB))
    return false;
  // Depths other than 1 to 8 and 16 do not exist in a one-sample page the writer makes.
  if (params.SamplesPerPixel < 1) params.SamplesPerPixel = 1;
  if (params.SamplesPerPixel == 1 && !((params.BitsPerSample >= 1 && params.BitsPerSample <= 8) || params.BitsPerSample == 16))
    params.BitsPerSample = 8;
  // Palette and grey images asked to be stored with several samples are stored as RGB.
  const TIEPixelFormat stored = page.Image->GetPixelFormat();
  if (params.SamplesPerPixel > 1 && (stored == ie8p || stored == ie8g || stored == ie16g) && !UseCopy(page, ie24RGB))
    return false;
  if (!PrepareOneSample(page, params)) return false;
  CorrectParameters(*page.Image, params);

  TIFFStripContext& s = page.Strips;
  s.Photometric = PhotometricCode(params.TIFF_PhotometInterpret);
  s.BitsPerSample = params.BitsPerSample;
  s.Quantizer = page.Quantizer.get();
  s.Params = &params;
  ChooseCompression(page, params);
  TIEBitmap* alpha = page.Image->HasAlphaChannel() ? page.Image->GetAlphaChannel() : nullptr;
  s.AlphaAsExtraSample = alpha != nullptr && !alpha->Full && page.Image->GetPixelFormat() == ie24RGB &&
                         s.Photometric == TIFFWritePhotometric::RGB &&
                         (s.Compression == kTIFFCompressNone || s.Compression == kTIFFCompressLZW ||
                          s.Compression == kTIFFCompressPackBits);
  ChooseLayout(page);
  // Differencing pays only for 8-bit RGB rows.
  if (s.Predictor == 2 && !(page.Image->GetPixelFormat() == ie24RGB && s.Photometric == TIFFWritePhotometric::RGB &&
                            s.BitsPerSample == 8 && !s.AlphaAsExtraSample))
    s.Predictor = 1;
  return TIFFOutputRowLength(page.Image->GetWidth(), s) <= INT32_MAX;
}

// ---------------------------------------------------------------------------------------------
// Tags

// The resolution stored: the page's dots per inch, or the exact value it was rounded from
// when that is known.
double Resolution(int32_t dpi, double exact) {
  return exact > 0 && std::nearbyint(exact) == dpi ? exact : dpi;
}

void AddDescriptiveTags(TIFFEntryWriter& e, const TIOParamsVals& p) {
  const std::string& description = !p.TIFF_ImageDescription.empty() || !p.EXIF_HasEXIFData
                                       ? p.TIFF_ImageDescription
                                       : p.EXIF_ImageDescription;
  e.AddText(tifftag::ImageDescription, description);
  e.AddRational(tifftag::XResolution, Resolution(p.DpiX, p.EXIF_XResolution));
  e.AddRational(tifftag::YResolution, Resolution(p.DpiY, p.EXIF_YResolution));
  e.AddShort(tifftag::ResolutionUnit, 2);
}

void AddImageTags(TIFFEntryWriter& e, const PreparedPage& page) {
  const TIFFStripContext& s = page.Strips;
  e.AddLong(tifftag::NewSubfileType, 0);
  e.AddLong(tifftag::ImageWidth, uint32_t(page.Image->GetWidth()));
  e.AddLong(tifftag::ImageLength, uint32_t(page.Image->GetHeight()));
  e.AddShorts(tifftag::BitsPerSample, page.BitsPerSample);
  e.AddShort(tifftag::Compression, s.Compression);
  e.AddShort(tifftag::Photometric, page.PhotometricTag);
  e.AddShort(tifftag::SamplesPerPixel, uint16_t(s.SamplesPerPixel));
  const bool fax = s.Compression == kTIFFCompressCCITTRLE || s.Compression == kTIFFCompressCCITTFax3 ||
                   s.Compression == kTIFFCompressCCITTFax4;
  if (fax) {
    e.AddShort(tifftag::FillOrder, uint16_t(s.FillOrder));
    e.AddShort(tifftag::PlanarConfig, 1);
    e.AddShort(tifftag::CleanFaxData, 0);
  }
  if (s.Compression == kTIFFCompressCCITTFax3) e.AddLong(tifftag::T4Options, s.G3TwoDimensional ? 1 : 0);
  if (s.Compression == kTIFFCompressCCITTFax4) e.AddLong(tifftag::T6Options, 0);
  if (s.AlphaAsExtraSample) e.AddShort(tifftag::ExtraSamples, 2);  // unassociated alpha: colours are not premultiplied
  if (s.Predictor == 2) e.AddShort(tifftag::Predictor, 2);
}

void AddStripTags(TIFFEntryWriter& e, const PreparedPage& page, const TIFFStripLayout& layout) {
  e.AddLong(tifftag::RowsPerStrip, uint32_t(layout.RowsPerStrip));
  e.AddLongs(tifftag::StripOffsets, layout.Offsets);
  e.AddLongs(tifftag::StripByteCounts, layout.ByteCounts);
  const uint16_t compression = page.Strips.Compression;
  if (compression == kTIFFCompressOJPEG) {
    e.AddShort(tifftag::JPEGProc, 1);  // baseline process
    e.AddLong(tifftag::JPEGInterchangeFormat, layout.JPEGInterchangeOffset);
    e.AddLong(tifftag::JPEGInterchangeFormatLength, layout.JPEGInterchangeLength);
  }
  // The JPEG encoder subsamples chroma 2 x 2.
  if ((compression == kTIFFCompressJPEG || compression == kTIFFCompressOJPEG) &&
      page.Strips.Photometric == TIFFWritePhotometric::YCbCr) {
    const std::array<uint16_t, 2> subsampling{2, 2};
    e.AddShorts(tifftag::YCbCrSubsampling, subsampling);
  }
}

// The tags of the page's record that say nothing of its image data: names, position, page
// number, IPTC, XMP, imaging annotations, ICC profile and the other tags its file stored.
void AddMetadataTags(TIFFEntryWriter& e, const TIOParamsVals& p) {
  e.AddText(tifftag::DocumentName, p.TIFF_DocumentName);
  e.AddText(tifftag::PageName, p.TIFF_PageName);
  if (p.TIFF_XPos != 0) e.AddRational(tifftag::XPosition, p.TIFF_XPos);
  if (p.TIFF_YPos != 0) e.AddRational(tifftag::YPosition, p.TIFF_YPos);
  // The page number as the page's file held it (-1: not held), never made up: a value no
  // SHORT holds leaves the tag out, and a lone number is written alone.
  const auto held = [](int32_t value) { return value >= 0 && value <= 0xFFFF; };
  if (held(p.TIFF_PageNumber) && held(p.TIFF_PageCount)) {
    const std::array<uint16_t, 2> number{uint16_t(p.TIFF_PageNumber), uint16_t(p.TIFF_PageCount)};
    e.AddShorts(tifftag::PageNumber, number);
  } else if (held(p.TIFF_PageNumber) && p.TIFF_PageCount < 0) {
    e.AddShort(tifftag::PageNumber, uint16_t(p.TIFF_PageNumber));
  }
  if (p.IPTC_Info.Count() > 0) {
    // The tag counts LONGs: the data is padded to whole ones so that the count covers only
    // bytes that were written.
    std::vector<uint8_t> iptc = p.IPTC_Info.SaveToBuffer(false);
    iptc.resize((iptc.size() + 3) / 4 * 4, 0);
    e.AddBytes(tifftag::IPTC, tftLong, uint32_t(iptc.size() / 4), iptc);
  }
  const auto* xmp = reinterpret_cast<const uint8_t*>(p.XMP_Info.data());
  e.AddBytes(tifftag::XMP, tftByte, uint32_t(p.XMP_Info.size()), {xmp, p.XMP_Info.size()});
  if (p.ImagingAnnot != nullptr) {
    const std::vector<uint8_t> annotations = p.ImagingAnnot->BuildTagData();
    const uint16_t tag = p.ImagingAnnotTag != 0 ? uint16_t(p.ImagingAnnotTag) : kDefaultAnnotTag;
    e.AddBytes(tag, tftByte, uint32_t(annotations.size()), annotations);
  }
  if (p.InputICC != nullptr && p.InputICC->IsValid() && !p.InputICC->Applied()) {
    const std::span<const uint8_t> icc = p.InputICC->Data();
    e.AddBytes(tifftag::ICCProfile, tftUndefined, uint32_t(icc.size()), icc);
  }
  for (const TIOStoredTag& t : p.TIFF_OtherTags) {
    if (TIFFIsOtherPageTag(t.Tag, t.Type)) e.AddBytes(t.Tag, t.Type, t.Count, t.Bytes);
  }
}

// The tags AddDescriptiveTags and AddMetadataTags may write from a record.
constexpr uint16_t kRecordTags[] = {
    tifftag::ImageDescription,
    tifftag::XResolution,
    tifftag::YResolution,
    tifftag::ResolutionUnit,
    tifftag::Orientation,
    tifftag::DocumentName,
    tifftag::PageName,
    tifftag::XPosition,
    tifftag::YPosition,
    tifftag::PageNumber,
    tifftag::IPTC,
    tifftag::XMP,
    tifftag::ImagingAnnot,
    tifftag::ImagingAnnotProtected,
    tifftag::ICCProfile,
};

void AddColorMap(TIFFEntryWriter& e, const PreparedPage& page) {
  if (page.PaletteEntries > 0) {
    const size_t n = size_t(page.PaletteEntries);
    std::vector<uint16_t> map(3 * n, 0);
    for (size_t i = 0; i < std::min<size_t>(n, page.Palette.size()); ++i) {
      map[i] = uint16_t(page.Palette[i].r * 257);
      map[n + i] = uint16_t(page.Palette[i].g * 257);
      map[2 * n + i] = uint16_t(page.Palette[i].b * 257);
    }
    e.AddShorts(tifftag::ColorMap, map);
  }
}

// Points a link field (or the header) at the new IFD.
void Link(TStream& stream, bool& error, int64_t at, const uint8_t* bytes, int64_t count) {
  const int64_t end = stream.Position();
  if (stream.Seek(at, soBeginning) != at) {
    error = true;
    return;
  }
  IEStreamWriteChecked(stream, error, bytes, count);
  stream.Seek(end, soBeginning);
}

}  // namespace

int32_t WriteTiffPage(TStream& stream, bool insert, TIEBitmap* image, TIOParamsVals& params,
                      TIEProgressInfo& progress) {
  auto fail = [&progress] {
    progress.SetAborting();
    return 0;
  };
  InsertPoint point;
  const int64_t start = stream.Position();
  if (start < 0) return fail();
  if (insert) {
    if (params.TIFF_ImageIndex < 0 || !FindInsertPoint(stream, params.TIFF_ImageIndex, point)) return fail();
    if (stream.Seek(0, soEnd) < 0) return fail();
  }
  PreparedPage page;
  if (image != nullptr && !PreparePage(*image, params, page)) return fail();

  bool error = false;
  if (!insert) {
    const uint8_t placeholder[kTIFFHeaderBytes] = {};
    IEStreamWriteChecked(stream, error, placeholder, kTIFFHeaderBytes);
  }
  TIFFEntryWriter entries(stream, error);
  // The record's colour coding tags describe the picture an EXIF block goes with; pixels this
  // writer codes are described by the tags of their own coding.
  TIFFWriteEXIFTags(entries, stream, error, params,
                    image == nullptr ? TIFFEXIFPage::ExifBlock : TIFFEXIFPage::CodedPixels);
  AddDescriptiveTags(entries, params);
  if (image != nullptr) {
    AddImageTags(entries, page);
    TIFFStripLayout layout;
    if (error || !TIFFWriteStrips(stream, *page.Image, page.Strips, progress, error, layout)) return fail();
    AddStripTags(entries, page, layout);
    AddMetadataTags(entries, params);
    AddColorMap(entries, page);
  }
  if (error || progress.IsAborting()) return fail();

  const uint32_t ifd = entries.WriteIFD(insert ? point.OldLink : 0);
  if (!error) {
    uint8_t bytes[kTIFFHeaderBytes];
    TIFFPutHeader(bytes, {true, kTIFFVersion, ifd});
    if (insert) {
      Link(stream, error, point.LinkPosition, bytes + kTIFFFirstIFDField, kTIFFLinkBytes);
    } else {
      Link(stream, error, start, bytes, kTIFFHeaderBytes);
    }
  }
  if (error) return fail();
  return insert ? point.PageCount + 1 : 1;
}

bool TIFFIsRecordTag(uint16_t tag) {
  return std::find(std::begin(kRecordTags), std::end(kRecordTags), tag) != std::end(kRecordTags) ||
         TIFFIsEXIFPageTag(tag);
}

bool TIFFWritePageTags(TStream& stream, TIOParamsVals& params) {
  bool error = false;
  const int64_t start = stream.Position();
  const uint8_t placeholder[kTIFFHeaderBytes] = {};
  IEStreamWriteChecked(stream, error, placeholder, kTIFFHeaderBytes);
  TIFFEntryWriter entries(stream, error);
  TIFFWriteEXIFTags(entries, stream, error, params, TIFFEXIFPage::StoredImageData);
  AddDescriptiveTags(entries, params);
  AddMetadataTags(entries, params);
  const uint32_t ifd = entries.WriteIFD(0);
  if (error || start < 0) return false;
  uint8_t bytes[kTIFFHeaderBytes];
  TIFFPutHeader(bytes, {true, kTIFFVersion, ifd});
  Link(stream, error, start, bytes, kTIFFHeaderBytes);
  return !error;
}
