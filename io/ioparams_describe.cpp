// The text that describes an image's file type: the format's registered name, followed by the
// variant the parameter record tells (compression, colour space, interlacing, header kind).
#include <array>
#include <string_view>

#include "io/ioparams.h"
#include "io/ioregistry.h"

namespace {

constexpr std::array<std::string_view, 11> kTIFFCompressionTexts = {
    " (Uncompressed)",     " (Huffman)",          " (Group 3 Fax)",      " (Group 3 Fax 2D)",
    " (Group 4 Fax)",      " (LZW-compressed)",   " (Compression: JPEG v.5)", " (JPEG-compressed)",
    " (PackBits RLE)",     " (ZIP-compressed)",   " (Deflate)"};
// Indexed by JPEG_ColorSpace; RGB, the plain case, adds nothing.
constexpr std::array<std::string_view, 5> kJPEGColorSpaceTexts = {"", " Gray level", " YCbCr", " CMYK",
                                                                  " YCbCrK"};
constexpr std::array<std::string_view, 4> kBMPVersionTexts = {" ver.1", " ver.3", " OS/2 v.1", " OS/2 v.2"};
constexpr std::array<std::string_view, 3> kJ2000ColorSpaceTexts = {" Gray level", " RGB", " YCbCr"};

// The entry of a text table, or nothing for a value the table does not know.
template <size_t N>
std::string_view Lookup(const std::array<std::string_view, N>& texts, int value) {
  return value >= 0 && static_cast<size_t>(value) < N ? texts[value] : std::string_view{};
}

}  // namespace

std::string IEFileTypeVariantText(const TIOParamsVals& params) {
  switch (params.FileType) {
    case ioTIFF:
      return std::string(Lookup(kTIFFCompressionTexts, params.TIFF_Compression));
    case ioGIF:
      return params.GIF_Interlaced ? " Interlaced" : "";
    case ioJPEG:
      return std::string(Lookup(kJPEGColorSpaceTexts, params.JPEG_ColorSpace));
    case ioPCX:
      return params.PCX_Compression == 0 ? " Uncompressed" : "";
    case ioBMP:
      return std::string(Lookup(kBMPVersionTexts, params.BMP_Version));
    case ioPNG:
      return params.PNG_Interlaced ? " Interlaced" : "";
    case ioTGA:
      return params.TGA_Compressed ? " Compressed" : " Uncompressed";
    case ioJP2:
    case ioJ2K:
      return std::string(Lookup(kJ2000ColorSpaceTexts, params.J2000_ColorSpace));
    case ioRAW:
      return " (" + params.RAW_Camera + ")";
    default:
      return {};
  }
}

std::string IEFileTypeDescription(const TIOParamsVals& params) {
  const TIEFileFormatInfo* record = IEFileFormatInfoByType(params.FileType);
  return (record != nullptr ? record->FullName : std::string()) + IEFileTypeVariantText(params);
}
