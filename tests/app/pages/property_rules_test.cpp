// The encoding rules of the page properties dialog.
#include "app/pages/property_rules.h"

#include <gtest/gtest.h>

namespace {

struct CombineCase {
  const char* name;
  TEncodingSender sender;
  TEncodingChoice chosen;  // the lists right after the user's change
  TEncodingChoice expected;
};

const CombineCase kCombineCases[] = {
    // CCITT on a colour page makes it black and white.
    {"CCITT1DOnTrueColour", TEncodingSender::Compression, {ciCCITT1D, piRGB}, {ciCCITT1D, piBlackIsZero}},
    {"G4OnPalette", TEncodingSender::Compression, {ciG4Fax, piPalette8}, {ciG4Fax, piBlackIsZero}},
    {"G4OnWhiteIsZeroStays", TEncodingSender::Compression, {ciG4Fax, piWhiteIsZero}, {ciG4Fax, piWhiteIsZero}},
    // JPEG always means true colour.
    {"JPEGOnBlackAndWhite", TEncodingSender::Compression, {ciJPEG, piWhiteIsZero}, {ciJPEG, piRGB}},
    {"JPEGOnCMYK", TEncodingSender::Compression, {ciJPEG, piCMYK}, {ciJPEG, piRGB}},
    {"JPEGOnPalette", TEncodingSender::Compression, {ciJPEG, piPalette4}, {ciJPEG, piRGB}},
    // No compression and PackBits leave colour entries alone, but not black and white.
    {"PackBitsOnBlackAndWhite", TEncodingSender::Compression, {ciPackBits, piBlackIsZero}, {ciPackBits, piRGB}},
    {"UncompressedOnCMYK", TEncodingSender::Compression, {ciUncompressed, piCMYK}, {ciUncompressed, piCMYK}},
    // LZW: WhiteIsZero becomes BlackIsZero, CIE Lab true colour; other entries stay.
    {"LZWOnWhiteIsZero", TEncodingSender::Compression, {ciLZW, piWhiteIsZero}, {ciLZW, piBlackIsZero}},
    {"LZWOnCIELab", TEncodingSender::Compression, {ciLZW, piCIELab}, {ciLZW, piRGB}},
    {"LZWOnPalette16", TEncodingSender::Compression, {ciLZW, piPalette16}, {ciLZW, piPalette16}},
    // A colour entry drops CCITT.
    {"TrueColourDropsG4", TEncodingSender::Photometry, {ciG4Fax, piRGB}, {ciUncompressed, piRGB}},
    {"PaletteKeepsLZW", TEncodingSender::Photometry, {ciLZW, piPalette8}, {ciLZW, piPalette8}},
    // Black and white takes CCITT1D unless the compression is CCITT or LZW.
    {"WhiteIsZeroWithPackBits", TEncodingSender::Photometry, {ciPackBits, piWhiteIsZero}, {ciCCITT1D, piWhiteIsZero}},
    {"WhiteIsZeroWithLZWKeepsLZW", TEncodingSender::Photometry, {ciLZW, piWhiteIsZero}, {ciLZW, piWhiteIsZero}},
    {"BlackIsZeroWithJPEG", TEncodingSender::Photometry, {ciJPEG, piBlackIsZero}, {ciCCITT1D, piBlackIsZero}},
    {"BlackIsZeroWithNone", TEncodingSender::Photometry, {ciUncompressed, piBlackIsZero}, {ciCCITT1D, piBlackIsZero}},
    {"BlackIsZeroKeepsG3", TEncodingSender::Photometry, {3, piBlackIsZero}, {3, piBlackIsZero}},
    // JPEG only with true colour; CIE Lab never with LZW.
    {"CMYKDropsJPEG", TEncodingSender::Photometry, {ciJPEG, piCMYK}, {ciUncompressed, piCMYK}},
    {"TrueColourKeepsJPEG", TEncodingSender::Photometry, {ciJPEG, piRGB}, {ciJPEG, piRGB}},
    {"CIELabDropsLZW", TEncodingSender::Photometry, {ciLZW, piCIELab}, {ciUncompressed, piCIELab}},
};

TEST(PropertyRulesTest, CombineEncodingKeepsWritablePairs) {
  for (const CombineCase& c : kCombineCases) {
    SCOPED_TRACE(c.name);
    const TEncodingChoice got = CombineEncoding(c.sender, c.chosen);
    EXPECT_EQ(got.CompressionIndex, c.expected.CompressionIndex);
    EXPECT_EQ(got.PhotometryIndex, c.expected.PhotometryIndex);
  }
}

TEST(PropertyRulesTest, ApplyEncodingTakesTheEntrysValues) {
  TPageProperties page;
  page.PageDpiX = 300;
  // CCITT1D chosen for a true-colour page: one bit, one sample.
  ApplyEncoding(page, CombineEncoding(TEncodingSender::Compression, {ciCCITT1D, piRGB}));
  EXPECT_EQ(page.PageCompression, ioTIFF_CCITT1D);
  EXPECT_EQ(page.PagePhotometric, ioTIFF_BLACKISZERO);
  EXPECT_EQ(page.PageBitsPerSample, 1);
  EXPECT_EQ(page.PageSamplesPerPixel, 1);
  ApplyEncoding(page, {ciJPEG, piRGB});
  EXPECT_EQ(page.PageCompression, ioTIFF_JPEG);
  EXPECT_EQ(page.PagePhotometric, ioTIFF_RGB);
  EXPECT_EQ(page.PageBitsPerSample, 8);
  EXPECT_EQ(page.PageSamplesPerPixel, 3);
  ApplyEncoding(page, {ciPackBits, piCMYK});
  EXPECT_EQ(page.PageCompression, ioTIFF_PACKBITS);
  EXPECT_EQ(page.PageSamplesPerPixel, 4);
  EXPECT_EQ(page.PageDpiX, 300);  // resolution is not part of the pair
}

TEST(PropertyRulesTest, PhotometryIndexShowsThePage) {
  struct Case {
    const char* name;
    TIOTIFFPhotometInterpret photometric;
    int32_t bits, samples, current, expected;
  };
  const Case cases[] = {
      {"WhiteIsZero", ioTIFF_WHITEISZERO, 1, 1, 5, piWhiteIsZero},
      {"BlackIsZero", ioTIFF_BLACKISZERO, 1, 1, 5, piBlackIsZero},
      {"YCbCrIsTrueColour", ioTIFF_YCBCR, 8, 3, 0, piRGB},
      {"Palette2Bit", ioTIFF_RGBPALETTE, 2, 1, 0, piPalette4},
      {"Palette8Bit", ioTIFF_RGBPALETTE, 8, 1, 0, piPalette8},
      {"Palette16Bit", ioTIFF_RGBPALETTE, 16, 1, 0, piPalette16},
      {"Palette12BitKeepsTheList", ioTIFF_RGBPALETTE, 12, 1, 6, 6},
      {"Grey8Bit", ioTIFF_BLACKISZERO, 8, 1, 0, piPalette8},
      {"Grey16Bit", ioTIFF_BLACKISZERO, 16, 1, 0, piPalette16},
      {"CMYK", ioTIFF_CMYK, 8, 4, 0, piCMYK},
      {"CIELab", ioTIFF_CIELAB, 8, 3, 0, piCIELab},
      {"TransparencyMaskKeepsTheList", ioTIFF_TRANSPMASK, 1, 1, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPageProperties page;
    page.PagePhotometric = c.photometric;
    page.PageBitsPerSample = c.bits;
    page.PageSamplesPerPixel = c.samples;
    EXPECT_EQ(PhotometryIndexFor(page, c.current), c.expected);
  }
}

TEST(PropertyRulesTest, PagesReachedAreTheSelectedOrAll) {
  const std::vector<bool> selected{false, true, false, true};
  EXPECT_EQ(PagesReached(selected, false), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(PagesReached(selected, true), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST(PropertyRulesTest, ResolutionAndPositionTexts) {
  EXPECT_EQ(ResolutionFromText("300"), 300);
  EXPECT_EQ(ResolutionFromText(" 72 "), 72);
  EXPECT_EQ(ResolutionFromText("0"), 0);
  EXPECT_EQ(ResolutionFromText("-5"), 0);
  EXPECT_EQ(ResolutionFromText(""), 0);
  EXPECT_EQ(ResolutionFromText("3O0"), 0);
  EXPECT_EQ(ResolutionFromText("99999999999"), 0);
  EXPECT_EQ(PositionFromText("-12"), -12);
  EXPECT_EQ(PositionFromText("abc"), 0);
}

TEST(PropertyRulesTest, APageTakesItsNewPixelsFormatWhereItCannotHoldThem) {
  struct Case {
    const char* name;
    TIEPixelFormat held, given;
    int32_t bits, samples;  // how the page is written
    bool takes;
  };
  const Case cases[] = {
      {"colour page given colour", ie24RGB, ie24RGB, 8, 3, false},
      {"palette page (held in colour) given colour", ie24RGB, ie24RGB, 8, 1, true},
      {"black-and-white page given black and white", ie1g, ie1g, 1, 1, false},
      {"black-and-white page given colour", ie1g, ie24RGB, 1, 1, true},
      {"grey page given grey", ie8g, ie8g, 8, 1, false},
      {"grey page given colour", ie8g, ie24RGB, 8, 1, true},
      {"colour page given grey", ie24RGB, ie8g, 8, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPageProperties page;
    page.PageBitsPerSample = c.bits;
    page.PageSamplesPerPixel = c.samples;
    EXPECT_EQ(PageTakesPixelFormat(c.held, c.given, page), c.takes);
  }
}

}  // namespace
