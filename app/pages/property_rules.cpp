// The encoding rules of the page properties dialog (see property_rules.h).
#include "app/pages/property_rules.h"

#include <charconv>
#include <string>

// The row order is a contract with the pi constants and with the dialog's list, so a row can't
// move alone. Depth is given per sample: the 24-bit entry is 8 bits times 3 samples, while the
// palette entries have one sample of the full depth.
const TPhotometryEntry kPhotometryEntries[kPhotometryEntryCount] = {
    {"B/W WHITEISZERO", ioTIFF_WHITEISZERO, 1, 1},
    {"B/W BLACKISZERO", ioTIFF_BLACKISZERO, 1, 1},
    {"RGB 16 Colors (4 Bit)", ioTIFF_RGBPALETTE, 4, 1},
    {"RGB 256 Colors (8 Bit)", ioTIFF_RGBPALETTE, 8, 1},
    {"RGB 65536 Colors (16 Bit)", ioTIFF_RGBPALETTE, 16, 1},
    {"RGB True Color (24 Bit)", ioTIFF_RGB, 8, 3},
    {"CMYK", ioTIFF_CMYK, 8, 4},
    {"CIE Lab", ioTIFF_CIELAB, 8, 3},
};

const char* const kCompressionEntries[kCompressionEntryCount] = {
    "UNCOMPRESSED", "CCITT1D", "G3FAX1D", "G3FAX2D", "G4FAX", "LZW", "JPEG", "PACKBITS",
};

namespace {

// Relies on the four fax entries standing together at indices 1 to 4; the two G3FAX entries at 2
// and 3 have no constant of their own.
bool IsCCITT(int32_t compression) { return compression >= ciCCITT1D && compression <= ciG4Fax; }
// Holds for indices 0 and 1, and also for a negative index such as the -1 of a list without a
// selection.
bool IsBlackAndWhite(int32_t photometry) { return photometry <= piBlackIsZero; }

}  // namespace

// The list the user changed wins and the other one gives way, except that some pairs also alter
// nothing at all. It works on its own copy of the pair, so the caller has to put the result back
// into the lists.
TEncodingChoice CombineEncoding(TEncodingSender sender, TEncodingChoice choice) {
  int32_t& c = choice.CompressionIndex;
  int32_t& p = choice.PhotometryIndex;
  if (sender == TEncodingSender::Photometry) {
    if (!IsBlackAndWhite(p)) {
      if (IsCCITT(c)) c = ciUncompressed;
    } else if (c <= ciUncompressed || c >= ciJPEG) {
      // CCITT and LZW are kept; no compression, JPEG and PACKBITS end up here. Picking entry 0
      // while JPEG is set turns the pair (6, 0) into (1, 0).
      c = ciCCITT1D;
    }
    if (c == ciJPEG && p != piRGB) c = ciUncompressed;
    if (p == piCIELab && c == ciLZW) c = ciUncompressed;
    return choice;
  }
  if (c == ciLZW) {
    // LZW cannot carry CIE Lab here: the page goes to true colour, the colour entry that LZW
    // writes without loss.
    if (p == piCIELab) p = piRGB;
    if (p == piWhiteIsZero) p = piBlackIsZero;
  } else if (IsCCITT(c)) {
    if (!IsBlackAndWhite(p)) p = piBlackIsZero;
  } else {
    // Reached for no compression, JPEG and PACKBITS. Choosing no compression on a black-and-white
    // page turns (0, 1) into (0, 5), while a palette entry stays unless JPEG was chosen.
    if (IsBlackAndWhite(p)) p = piRGB;
    if (c == ciJPEG) p = piRGB;
  }
  return choice;
}

int32_t PhotometryIndexFor(const TPageProperties& page, int32_t current) {
  const int32_t bits = page.PageBitsPerSample;
  // Depths without an entry, such as 0, 12 or 32 bits, keep the index passed in.
  const auto byDepth = [&](int32_t keep) -> int32_t {
    if (bits >= 1 && bits <= 4) return piPalette4;
    if (bits >= 5 && bits <= 8) return piPalette8;
    if (bits == 16) return piPalette16;
    return keep;
  };
  switch (page.PagePhotometric) {
    case ioTIFF_WHITEISZERO:
    case ioTIFF_BLACKISZERO:
      // A grey page (more than one bit) has no entry of its own.
      if (bits > 1 && page.PageSamplesPerPixel <= 1) return byDepth(current);
      return page.PagePhotometric == ioTIFF_WHITEISZERO ? piWhiteIsZero : piBlackIsZero;
    case ioTIFF_RGB:
    case ioTIFF_YCBCR:
      return piRGB;
    case ioTIFF_RGBPALETTE:
      return byDepth(current);
    case ioTIFF_CMYK:
      return piCMYK;
    case ioTIFF_CIELAB:
      return piCIELab;
    default:
      return current;
  }
}

// The compression is set before the photometry index is checked, so with an index of -1 the page
// still takes the new compression and keeps its photometric values, bits and samples.
void ApplyEncoding(TPageProperties& page, TEncodingChoice choice) {
  page.PageCompression = ComboToComp(choice.CompressionIndex);
  if (choice.PhotometryIndex < 0 || choice.PhotometryIndex >= kPhotometryEntryCount) return;
  const TPhotometryEntry& entry = kPhotometryEntries[choice.PhotometryIndex];
  page.PagePhotometric = entry.Photometric;
  page.PageBitsPerSample = entry.BitsPerSample;
  page.PageSamplesPerPixel = entry.SamplesPerPixel;
}

bool WrittenInColour(const TPageProperties& page) {
  return page.PageSamplesPerPixel == 3 && page.PageBitsPerSample == 8;
}

bool PageTakesPixelFormat(TIEPixelFormat held, TIEPixelFormat given, const TPageProperties& page) {
  return given != held || (given == ie24RGB && !WrittenInColour(page));
}

// The indices come out in ascending order without duplicates. The current page is not filtered
// out, so it is in the result too when it is selected.
std::vector<int32_t> PagesReached(const std::vector<bool>& selected, bool allPages) {
  std::vector<int32_t> pages;
  for (size_t i = 0; i < selected.size(); ++i) {
    if (allPages || selected[i]) pages.push_back(static_cast<int32_t>(i));
  }
  return pages;
}

namespace {

// Trims spaces only, then skips one plus sign because from_chars does not accept it; a minus sign
// is accepted.
bool WholeNumber(const std::string& text, int32_t& value) {
  size_t first = 0, last = text.size();
  while (first < last && text[first] == ' ') ++first;
  while (last > first && text[last - 1] == ' ') --last;
  if (first < last && text[first] == '+') ++first;
  const char* end = text.data() + last;
  const auto [ptr, ec] = std::from_chars(text.data() + first, end, value);
  // All the text must be consumed: "300.5" stops at the point and fails. Empty text, a lone "+"
  // and numbers beyond 32 bits fail as well.
  return first < last && ec == std::errc() && ptr == end;
}

}  // namespace

// " +300 " gives 300, while "0", "-5" and "abc" all give 0.
int32_t ResolutionFromText(const std::string& text) {
  int32_t value = 0;
  return WholeNumber(text, value) && value > 0 ? value : 0;
}

// Negative numbers pass here, unlike in ResolutionFromText, and a result of 0 can mean either a
// typed 0 or unreadable text.
int32_t PositionFromText(const std::string& text) {
  int32_t value = 0;
  return WholeNumber(text, value) ? value : 0;
}
