// The options dialog's window-free rules.
#include "app/options/option_rules.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "tests/support/test_support.h"

namespace {

// Each row gives a starting pair, says which half the user has just changed and names the pair
// that must result. The changed half is kept and the other gives way, so the same start can end in
// two ways: LZW with WHITEISZERO stays as it is after a change of colour model, but becomes LZW
// with BLACKISZERO after a change of compression.
TEST(SaveFormatChoice, CompressionAndColourModelStayCompatible) {
  struct Case {
    const char* What;
    bool ModelChanged;  // else the compression changed
    TSaveFormatChoice Before, After;
  };
  const Case cases[] = {
      {"JPEG gives RGB", false, {ocJPEG, opCMYK}, {ocJPEG, opRGB}},
      {"JPEG gives RGB also from black and white", false, {ocJPEG, opWhiteIsZero}, {ocJPEG, opRGB}},
      {"BLACKISZERO under JPEG gives CCITT1D", true, {ocJPEG, opBlackIsZero}, {ocCCITT1D, opBlackIsZero}},
      {"CIE Lab under LZW gives UNCOMPRESSED", true, {ocLZW, opCIELab}, {ocUncompressed, opCIELab}},
      {"a colour model under a fax compression gives UNCOMPRESSED", true, {ocG4FAX, opRGB}, {ocUncompressed, opRGB}},
      {"a palette under JPEG gives UNCOMPRESSED", true, {ocJPEG, opPalette256}, {ocUncompressed, opPalette256}},
      {"WHITEISZERO under PACKBITS gives CCITT1D", true, {ocPackBits, opWhiteIsZero}, {ocCCITT1D, opWhiteIsZero}},
      {"black and white under LZW stays", true, {ocLZW, opWhiteIsZero}, {ocLZW, opWhiteIsZero}},
      {"CMYK under LZW stays", true, {ocLZW, opCMYK}, {ocLZW, opCMYK}},
      {"LZW turns CIE Lab to RGB", false, {ocLZW, opCIELab}, {ocLZW, opRGB}},
      {"LZW turns WHITEISZERO to BLACKISZERO", false, {ocLZW, opWhiteIsZero}, {ocLZW, opBlackIsZero}},
      {"LZW keeps a palette", false, {ocLZW, opPalette16}, {ocLZW, opPalette16}},
      {"a fax compression turns colour to BLACKISZERO", false, {ocG3FAX2D, opCMYK}, {ocG3FAX2D, opBlackIsZero}},
      {"a fax compression keeps WHITEISZERO", false, {ocCCITT1D, opWhiteIsZero}, {ocCCITT1D, opWhiteIsZero}},
      {"UNCOMPRESSED turns black and white to RGB", false, {ocUncompressed, opBlackIsZero}, {ocUncompressed, opRGB}},
      {"PACKBITS keeps CMYK", false, {ocPackBits, opCMYK}, {ocPackBits, opCMYK}},
  };
  for (const Case& c : cases) {
    const TSaveFormatChoice after = c.ModelChanged ? AfterPhotometricChange(c.Before) : AfterCompressionChange(c.Before);
    // The row's text is the only thing that tells which case failed, as the loop goes on after a
    // mismatch.
    EXPECT_EQ(after.Compression, c.After.Compression) << c.What;
    EXPECT_EQ(after.Photometric, c.After.Photometric) << c.What;
  }
}

// Text that is not wholly a number gives the default, 150 dpi or language 1033: "30x" must not
// pass as 30.
TEST(OptionRules, NumbersOfTheBoxes) {
  EXPECT_EQ(ScanDpiFromText("300"), 300);
  EXPECT_EQ(ScanDpiFromText(""), 150);
  EXPECT_EQ(ScanDpiFromText("30x"), 150);
  EXPECT_EQ(LanguageIdFromText("1031"), 1031);
  EXPECT_EQ(LanguageIdFromText(""), 1033);
  EXPECT_EQ(LanguageIdFromText("de"), 1033);
}

// The row is held only when the first argument is 0 or 1 and the second is true; a 2 or a false
// lets it go.
TEST(OptionRules, OneToolbarButtonStays) {
  EXPECT_TRUE(KeepToolbarRowChecked(1, true));
  EXPECT_TRUE(KeepToolbarRowChecked(0, true));
  EXPECT_FALSE(KeepToolbarRowChecked(2, true));
  EXPECT_FALSE(KeepToolbarRowChecked(1, false));
}

TEST(OptionRules, OnlyAWritableLanguageFileMayBeEdited) {
  kestrava::test::TempDir dir;
  // The unnamed stream is destroyed at the end of this statement, so the text is written and the
  // file closed before the checks.
  std::ofstream(dir / "deutsch.lng") << "[Language]\n";
  EXPECT_TRUE(LanguageFileEditable(dir / "deutsch.lng"));
  EXPECT_FALSE(LanguageFileEditable(dir / "missing.lng"));
  // A directory exists too, so existence alone must not be enough.
  EXPECT_FALSE(LanguageFileEditable(dir.path()));
  // Root may write in spite of the permission bits, so the read-only check would fail there.
  if (::geteuid() != 0) {
    // This replaces all the permission bits, leaving the owner no right to write.
    std::filesystem::permissions(dir / "deutsch.lng", std::filesystem::perms::owner_read);
    EXPECT_FALSE(LanguageFileEditable(dir / "deutsch.lng"));
  }
}

}  // namespace
