// The encoding choices of the page properties dialog: its compression list and photometry
// list, the rules that keep the two lists a pair a TIFF page can be written with, which list
// entry a page shows, and which pages an applied choice reaches.
#pragma once

#include <cstdint>
#include <vector>

#include "app/pages/page_properties.h"
#include "core/iebitmap.h"

// The photometry list ("B/W WHITEISZERO", "B/W BLACKISZERO", "RGB 16 Colors (4 Bit)",
// "RGB 256 Colors (8 Bit)", "RGB 65536 Colors (16 Bit)", "RGB True Color (24 Bit)", "CMYK",
// "CIE Lab") and what each entry stands for.
struct TPhotometryEntry {
  const char* Caption;
  TIOTIFFPhotometInterpret Photometric;
  int32_t BitsPerSample;
  int32_t SamplesPerPixel;
};
inline constexpr int32_t kPhotometryEntryCount = 8;
extern const TPhotometryEntry kPhotometryEntries[kPhotometryEntryCount];
// The compression list, indices as ComboToComp takes them.
inline constexpr int32_t kCompressionEntryCount = 8;
extern const char* const kCompressionEntries[kCompressionEntryCount];

// Named list indices the rules speak of.
enum : int32_t {
  ciUncompressed = 0, ciCCITT1D = 1, ciG4Fax = 4, ciLZW = 5, ciJPEG = 6, ciPackBits = 7,
};
enum : int32_t {
  piWhiteIsZero = 0, piBlackIsZero = 1, piPalette4 = 2, piPalette8 = 3, piPalette16 = 4, piRGB = 5,
  piCMYK = 6, piCIELab = 7,
};

// A pair of list indices.
struct TEncodingChoice {
  int32_t CompressionIndex = 0;
  int32_t PhotometryIndex = 0;
  bool operator==(const TEncodingChoice&) const = default;
};
// Which list the user changed.
enum class TEncodingSender : uint8_t { Compression, Photometry };

// The pair after the user changed one list: CCITT only for black and white, black and white
// only with CCITT, LZW or no compression, JPEG only with RGB, CIE Lab never with LZW.
TEncodingChoice CombineEncoding(TEncodingSender sender, TEncodingChoice choice);

// The photometry entry that shows the page; current where the page's values name no entry.
// Grey pages (one sample of 2 to 16 bits) show as the palette entry of their depth, as which
// they are written once the user applies a photometry.
int32_t PhotometryIndexFor(const TPageProperties& page, int32_t current);

// The page takes the compression, photometric interpretation, bits and samples of the pair.
void ApplyEncoding(TPageProperties& page, TEncodingChoice choice);

// Whether the page is written in colour of 8 bits a sample, which keeps every colour of pixels
// in 24-bit colour. Told by what the page is written as, not by the format the window holds its
// pixels in: a palette page is held in 24-bit colour, and written with a palette.
bool WrittenInColour(const TPageProperties& page);
// Whether a page whose pixels the window held as held and now holds as given is to be written
// as its new pixels are (UpdateMIOProperties, or the colour defaults): when their format is
// another, or when they are in 24-bit colour and the page is not written in colour (a palette
// page, held in 24-bit colour). Otherwise the page keeps how it is written, which holds its new
// pixels as they are: a colour page its compression, a black-and-white page its own.
bool PageTakesPixelFormat(TIEPixelFormat held, TIEPixelFormat given, const TPageProperties& page);

// The pages an applied list or resolution change reaches besides the current page: the
// selected ones, or every page with allPages. selected[i] tells whether page i is selected.
std::vector<int32_t> PagesReached(const std::vector<bool>& selected, bool allPages);

// The text of a resolution box as a resolution: a whole number above 0, or 0 when it is none.
int32_t ResolutionFromText(const std::string& text);
// The text of a position box as a position; 0 when it is no whole number.
int32_t PositionFromText(const std::string& text);
