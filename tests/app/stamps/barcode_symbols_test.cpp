// Barcodes of the barcode stamp: the list, the validity rule, and barcodes burnt into a 1-bit
// 300-dpi page saved as Group 4, read back by zbarimg where it reads the symbology, and
// compared bar for bar with the zint tool's drawing of the same data and size elsewhere; the
// 4-state postal codes are also read back bar by bar against worked examples.
#include "app/stamps/barcode_symbols.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "annotations/ieqimage.h"
#include "app/stamps/stamp_placement.h"
#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "tests/support/four_state_bars.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_support.h"
#include "tests/support/tiff_tools.h"

namespace {

using kestrava::test::RunTool;
using kestrava::test::TempDir;

int32_t IndexOf(const std::string& name) {
  for (int32_t i = 0; i < kBarcodeSymbologyCount; ++i) {
    if (name == kBarcodeSymbologies[i].Name) return i;
  }
  ADD_FAILURE() << "no symbology " << name;
  return -1;
}

TEST(BarcodeSymbolsTest, TheListKeepsEveryStoredIndexInPlace) {
  EXPECT_STREQ(kBarcodeSymbologies[0].Name, "EAN 8");
  EXPECT_STREQ(kBarcodeSymbologies[1].Name, "EAN 13");
  EXPECT_EQ(kBarcodeSymbologies[1].TypBarCode, 2);
  EXPECT_STREQ(kBarcodeSymbologies[13].Name, "2/5 INVERT");
  EXPECT_STREQ(kBarcodeSymbologies[35].Name, "PZN");
  EXPECT_EQ(kBarcodeSymbologies[35].TypBarCode, 40);
  for (const char* missing : {"2/5 INVERT", "2/5 Coop"}) {
    const int32_t index = IndexOf(missing);
    EXPECT_FALSE(BarcodeAvailable(index)) << missing;
    EXPECT_EQ(BarcodeListText(index), std::string(missing) + " (not available)");
    EXPECT_FALSE(CheckBarcode(index, "1234"));
  }
  for (const char* drawn : {"EAN 13", "4 State barcode", "Singapore Post Mail", "OPC"}) {
    EXPECT_TRUE(BarcodeAvailable(IndexOf(drawn))) << drawn;
    EXPECT_EQ(BarcodeListText(IndexOf(drawn)), drawn);
  }
}

struct ValidityCase {
  const char* Symbology;
  const char* Typed;
  bool Valid;
};

TEST(BarcodeSymbolsTest, ACodeIsValidOnlyWhenItIsDrawnAsTyped) {
  const ValidityCase cases[] = {
      {"EAN 13", "9771210107001", true},
      {"EAN 13", "977121010700", false},   // a check digit would be added
      {"EAN 13", "9771210107002", false},  // a wrong check digit
      {"EAN 13", "96385074", false},       // an EAN-8 code
      {"EAN 8", "96385074", true},
      {"EAN 8", "9638507", false},
      {"Code 39 Standard", "CODE39", true},
      {"Code 39 Standard", "*CODE39*", true},  // drawn without the "*" pair
      {"Code 39 Standard", "*", false},
      {"Code 39 Standard", "", false},
      {"Code 39 Standard", "lower", false},
      {"Code 39 Extended", "lower", true},
      {"Code 93 Standard", "CODE93", true},
      {"Code 93 Standard", "Code93", false},
      {"Code 93 Extended", "Code93", true},
      {"2/5 Interleaved (ITF)", "1234", true},
      {"2/5 Interleaved (ITF)", "123", false},  // would be padded with a zero
      {"ITF", "10012345678902", true},
      {"ITF", "10012345678903", false},
      {"ITF", "1001234567890", false},
      {"ISBN (Bookland)", "9781234567897", true},
      {"ISBN (Bookland)", "123456789X", false},  // would become its EAN-13 form
      {"UPC-A", "012345678905", true},
      {"UPC-A", "01234567890", false},
      {"UPC-E0", "01234565", true},
      {"UPC-E0", "11234562", false},
      {"UPC-E1", "11234562", true},
      {"UCC/EAN 128", "[01]12345678901231", true},
      {"Code 11", "123-45", true},
      {"PZN", "01234562", true},
      {"PZN", "01234563", false},
      {"Codabar", "A1234B", true},
      {"Codabar", "1234", false},
      {"PostNet", "12345", true},
      {"Royal Mail Barcode", "SN34RD1A", true},
      {"Singapore Post Mail", "408600", true},
      {"Singapore Post Mail", "408-600", false},
      // The published worked examples of the "2-1-2" check digit.
      {"OPC", "0204897136", true},
      {"OPC", "0207117219", true},
      {"OPC", "1234567897", true},
      {"OPC", "0204897133", false},   // the check digit of the 3-1 rule of plain 2 of 5
      {"OPC", "1234567895", false},   // the same
      {"OPC", "0204897137", false},   // a wrong check digit
      {"OPC", "020489713", false},    // no check digit
      {"OPC", "02048971366", false},  // eleven digits
      {"OPC", "02048A7136", false},   // not a digit
      {"OPC", "02048A713/", false},
      {"4 State barcode", "01234567094987654321", true},
      {"4 State barcode", "01234567094987654321-01234567891", true},
      {"4 State barcode", "0123456709498765432101234567891", true},  // the routing code typed on
      {"4 State barcode", "0123456709498765432", false},              // a short tracking code
      {"4 State barcode", "01234567094987654321-0123", false},        // a routing code of 4 digits
      {"4 State barcode", "05234567094987654321", false},             // barcode identifier 05
  };
  for (const ValidityCase& c : cases) {
    const int32_t index = IndexOf(c.Symbology);
    EXPECT_EQ(CheckBarcode(index, BarcodeCode(index, c.Typed)), c.Valid) << c.Symbology << " " << c.Typed;
  }
  EXPECT_EQ(BarcodeCode(IndexOf("Code 39 Standard"), "*AB*"), "AB");
  EXPECT_EQ(BarcodeCode(IndexOf("Code 39 Extended"), "*AB*"), "*AB*");
  EXPECT_TRUE(DrawBarcode(1, "977121010700", true, 460, 176).isNull());
}

// A 1-bit 300-dpi page with the barcode burnt in at a third and a twelfth of its width, saved
// as Group 4.
std::filesystem::path StampedPage(const std::filesystem::path& folder, int32_t index, const std::string& code) {
  constexpr int32_t kW = 1200, kH = 900;
  const int32_t w = kW / 3, h = kW / 12;
  const QImage drawn = DrawBarcode(index, code, true, 2 * w, 2 * h);
  EXPECT_FALSE(drawn.isNull());
  TIEBitmap picture;
  IEQImageToPicture(drawn, picture);
  TStampSource stamp;
  stamp.SetImage(picture, rfNone);
  TIEBitmap page(kW, kH, ie1g);
  page.Fill(1);
  EXPECT_TRUE(BurnStamp(page, stamp, {3, -20, 20, w, h}, true).Done);
  EXPECT_EQ(page.GetPixelFormat(), ie1g);
  TIEMViewStore strip(false);
  strip.InsertImage(0);
  strip.SetImage(0, page);
  TIOParamsVals& p = *strip.GetMIO().GetParams(0);
  p.SetDpiX(300);
  p.SetDpiY(300);
  p.BitsPerSample = 1;
  p.SamplesPerPixel = 1;
  p.TIFF_PhotometInterpret = ioTIFF_WHITEISZERO;
  p.TIFF_Compression = ioTIFF_G4FAX;
  const std::filesystem::path file = folder / ("page" + std::to_string(index) + ".tif");
  strip.GetMIO().SaveToFileTIFF(file.string());
  EXPECT_FALSE(strip.GetMIO().Aborting);
  return file;
}

struct ZbarCase {
  const char* Symbology;
  const char* Code;
  const char* Read;  // what zbarimg prints
};

TEST(BarcodeSymbolsTest, BarcodesOnAGroup4PageAreReadByZbar) {
  kestrava::test::EnsureQtApplication<QApplication>();
  TempDir dir;
  const ZbarCase cases[] = {
      {"EAN 8", "96385074", "EAN-8:96385074"},
      {"EAN 13", "9771210107001", "EAN-13:9771210107001"},
      {"ISSN", "9771210107001", "EAN-13:9771210107001"},
      {"JAN13", "4901234567894", "EAN-13:4901234567894"},
      {"UPC-A", "012345678905", "UPC-A:012345678905"},
      {"UPC-E0", "01234565", "UPC-E:01234565"},
      {"ISBN (Bookland)", "9781234567897", "ISBN-13:9781234567897"},
      {"Code 39 Standard", "*CODE39*", "CODE-39:CODE39"},
      {"Code 93 Standard", "CODE93", "CODE-93:CODE93"},
      {"Code 93 Extended", "Code93", "CODE-93:Code93"},
      {"Code 128", "ABC-123", "CODE-128:ABC-123"},
      {"Codabar", "A1234B", "Codabar:A1234B"},
      {"2/5 Interleaved (ITF)", "12345678", "I2/5:12345678"},
      {"ITF", "10012345678902", "I2/5:10012345678902"},
      {"UCC/EAN 128", "[01]12345678901231", "CODE-128:0112345678901231"},
      {"OPC", "0204897136", "I2/5:0204897136"},
      {"OPC", "0207117219", "I2/5:0207117219"},
  };
  for (const ZbarCase& c : cases) {
    SCOPED_TRACE(c.Symbology);
    const int32_t index = IndexOf(c.Symbology);
    const std::string code = BarcodeCode(index, c.Code);
    ASSERT_TRUE(CheckBarcode(index, code));
    const std::filesystem::path file = StampedPage(dir.path(), index, code);
    std::string out;
    EXPECT_EQ(RunTool({"zbarimg", "--nodbus", "-q", "-Supca.enable=1", "-Supce.enable=1", "-Sisbn13.enable=1",
                       file.string()},
                      &out),
              0);
    EXPECT_NE(out.find(c.Read), std::string::npos) << out;
    // Still black and white.
    const std::vector<std::string> dirs = kestrava::test::TiffInfoDirectories(file);
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_NE(dirs[0].find("Bits/Sample: 1"), std::string::npos);
    EXPECT_NE(dirs[0].find("CCITT Group 4"), std::string::npos);
  }
}

// The bars of a row: lengths of the runs of dark and light pixels, from the first dark one.
std::vector<int32_t> Runs(const QImage& image, int32_t y) {
  std::vector<int32_t> runs;
  bool dark = false;
  int32_t length = 0;
  bool started = false;
  for (int32_t x = 0; x < image.width(); ++x) {
    const bool d = qGray(image.pixel(x, y)) < 128;
    if (!started) {
      if (!d) continue;
      started = true;
      dark = true;
    }
    if (d == dark) {
      ++length;
    } else {
      runs.push_back(length);
      dark = d;
      length = 1;
    }
  }
  if (started && dark) runs.push_back(length);
  return runs;
}

struct ZintCase {
  const char* Symbology;
  const char* Code;
  std::vector<std::string> Options;  // of the zint tool
  bool Postal;                       // bars of several heights, no text
};

TEST(BarcodeSymbolsTest, BarcodesZbarCannotReadHaveTheZintToolsBars) {
  kestrava::test::EnsureQtApplication<QApplication>();
  TempDir dir;
  const ZintCase cases[] = {
      {"Code 39 Extended", "Abc", {"-b", "9"}, false},
      {"2/5 Datalogic", "12345", {"-b", "6"}, false},
      {"2/5 Matrix", "12345", {"-b", "2"}, false},
      {"2/5 Industrial", "12345", {"-b", "7"}, false},
      {"2/5 IATA", "12345", {"-b", "4"}, false},
      {"MSI/Plessey", "1234", {"-b", "47"}, false},
      {"Code 11", "123-45", {"-b", "1", "--vers=2"}, false},
      {"PZN", "01234562", {"-b", "52"}, false},
      {"UPC-E1", "11234562", {"-b", "38"}, false},
      {"PostNet", "12345", {"-b", "40"}, true},
      {"Planet", "12345678901", {"-b", "82"}, true},
      {"Royal Mail Barcode", "SN34RD1A", {"-b", "70"}, true},
      {"Dutch 4-State Postal", "2500GG30250", {"-b", "90"}, true},
      {"4 State barcode", "01234567094987654321-01234567891", {"-b", "85"}, true},
      {"Singapore Post Mail", "408600", {"-b", "70"}, true},
  };
  for (const ZintCase& c : cases) {
    SCOPED_TRACE(c.Symbology);
    const int32_t index = IndexOf(c.Symbology);
    const std::string code = BarcodeCode(index, c.Code);
    ASSERT_TRUE(CheckBarcode(index, code));
    const std::filesystem::path png = dir.path() / "zint.png";
    std::vector<std::string> argv = {"zint", "--quietzones", "--scale=2", "-o", png.string()};
    argv.insert(argv.end(), c.Options.begin(), c.Options.end());
    // PZN's check digit is the zint tool's to add.
    const std::string data = c.Symbology == std::string("PZN") ? code.substr(0, code.size() - 1) : code;
    argv.push_back("--data=" + data);
    ASSERT_EQ(RunTool(argv), 0);
    const QImage theirs(QString::fromStdString(png.string()));
    ASSERT_FALSE(theirs.isNull());
    const QImage ours = DrawBarcode(index, code, true, theirs.width(), theirs.height());
    ASSERT_FALSE(ours.isNull());
    // Rows through the ascenders, the middle and the descenders of postal bars, or through the
    // bars above the text.
    int32_t barRows = 0;
    for (const double at : c.Postal ? std::vector<double>{0.3, 0.5, 0.7} : std::vector<double>{0.2, 0.35, 0.5}) {
      const auto y = static_cast<int32_t>(at * theirs.height());
      const std::vector<int32_t> a = Runs(ours, y), b = Runs(theirs, y);
      ASSERT_EQ(a.size(), b.size()) << "row " << y;
      barRows += a.empty() ? 0 : 1;
      for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1) << "run " << k << " of row " << y;
    }
    EXPECT_GE(barRows, 2);
  }
}

struct FourStateCase {
  const char* Symbology;
  const char* Code;
  const char* Bars;
};

TEST(BarcodeSymbolsTest, FourStateCodesHaveTheBarsOfTheirWorkedExamples) {
  kestrava::test::EnsureQtApplication<QApplication>();
  // The 4-state customer barcode's own encoding examples: one tracking code alone and with
  // routing codes of 5, 9 and 11 digits. The Singapore postal code is worked by hand from the
  // 4-state customer code's character table: start A, "4" DTFA, "0" TTFF, "8" TFDA, "6" TADF,
  // "0" TTFF, "0" TTFF, check character "B" DFTA, stop F.
  const FourStateCase cases[] = {
      {"4 State barcode", "01234567094987654321", "ATTFATTDTTADTAATTDTDTATTDAFDDFADFDFTFFFFFTATFAAAATDFFTDAADFTFDTDT"},
      {"4 State barcode", "01234567094987654321-01234",
       "DTTAFADDTTFTDTFTFDTDDADADAFADFATDDFTAAAFDTTADFAAATDFDTDFADDDTDFFT"},
      {"4 State barcode", "01234567094987654321-012345678",
       "ADFTTAFDTTTTFATTADTAAATFTFTATDAAAFDDADATATDTDTTDFDTDATADADTDFFTFA"},
      {"4 State barcode", "01234567094987654321-01234567891",
       "AADTFFDFTDADTAADAATFDTDDAAADDTDTTDAFADADDDTFFFDDTTTADFAAADFTDAADA"},
      {"4 State barcode", "0123456709498765432101234567891",
       "AADTFFDFTDADTAADAATFDTDDAAADDTDTTDAFADADDDTFFFDDTTTADFAAADFTDAADA"},
      {"Singapore Post Mail", "408600", "ADTFATTFFTFDATADFTTFFTTFFDFTAF"},
      {"Royal Mail Barcode", "408600", "ADTFATTFFTFDATADFTTFFTTFFDFTAF"},
  };
  for (const FourStateCase& c : cases) {
    SCOPED_TRACE(std::string(c.Symbology) + " " + c.Code);
    const int32_t index = IndexOf(c.Symbology);
    ASSERT_TRUE(CheckBarcode(index, c.Code));
    EXPECT_EQ(kestrava::test::FourStateBars(DrawBarcode(index, c.Code, true, 800, 120)), c.Bars);
  }
}

}  // namespace
