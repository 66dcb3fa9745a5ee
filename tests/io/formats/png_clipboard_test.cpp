// Pasting PNG images: with the input/output unit started, a PNG that another program put on the
// clipboard (written here by Pillow, with a BMP of another picture beside it, as many programs
// offer both) is decoded by our PNG reader and wins over the BMP; a damaged PNG ends the paste.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <vector>

#include "core/iebitmap.h"
#include "io/formats/format_codecs.h"
#include "platform/ieclipboard.h"
#include "processing/ieclipboard.h"
#include "processing/vavodivproc.h"
#include "tests/io/io_test_support.h"
#include "tests/support/image_oracles.h"
#include "tests/support/qt_app.h"

namespace kestrava::test {
namespace {

class PngClipboardTest : public IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    IEInstallFormatCodecs();
    EnsureQtApplication<QGuiApplication>();
  }
};

// Pillow writes an RGBA PNG of a pattern; the file and the RGBA pixels follow each other.
const char* const kPillowPng = R"(
import io, sys
from PIL import Image
img = Image.new('RGBA', (7, 5))
img.putdata([(x * 30, y * 50, 200, 255 if x != y else 60) for y in range(5) for x in range(7)])
out = io.BytesIO()
img.save(out, 'PNG')
open(sys.argv[2], 'wb').write(out.getvalue() + img.tobytes())
)";

TEST_F(PngClipboardTest, PngWinsOverTheBmpBesideIt) {
  if (!HavePythonModules("PIL")) GTEST_SKIP() << "Pillow missing";
  std::vector<uint8_t> out;
  ASSERT_TRUE(RunPythonOracle(kPillowPng, {{}}, out));
  const size_t pixels = 7 * 5 * 4;
  const std::vector<uint8_t> png(out.begin(), out.end() - pixels), rgba(out.end() - pixels, out.end());
  TIEBitmap other(3, 3, ie24RGB);
  other.Fill(double{0x00FF00});
  const std::vector<uint8_t> bmp = IEDIBToBMPFile(IECopyBitmaptoDIBEx(other, 0, 0, 0, 0, 96, 96));
  ASSERT_TRUE(IESetClipboardItems({{IEBmpClipboardFormat, bmp}, {IEPngClipboardFormat, png}}));
  TIEBitmap target(4, 4, ie8g);
  TVavodIvProc::CreateFromBitmap(&target)->PasteFromClipboard();
  ASSERT_EQ(target.GetWidth(), 7);
  ASSERT_EQ(target.GetHeight(), 5);
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 7; ++x) {
      const uint8_t* want = rgba.data() + 4 * (y * 7 + x);
      const TIERGBTriple c = target.GetPixelAsRGB(x, y);
      ASSERT_EQ((std::vector<uint8_t>{c.r, c.g, c.b, target.GetAlpha(x, y)}), std::vector<uint8_t>(want, want + 4))
          << x << "," << y;
    }
  }
  // A damaged PNG is announced but holds no image: the paste ends without taking the BMP.
  std::vector<uint8_t> damaged(png.begin(), png.begin() + 40);
  ASSERT_TRUE(IESetClipboardItems({{IEBmpClipboardFormat, bmp}, {IEPngClipboardFormat, damaged}}));
  TVavodIvProc::CreateFromBitmap(&target)->PasteFromClipboard();
  EXPECT_EQ(target.GetWidth(), 7);
}

}  // namespace
}  // namespace kestrava::test
