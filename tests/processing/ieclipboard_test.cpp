// Tests of the image clipboard: the DIBs we build, read back by Pillow; BMP and DIB blocks from
// outside (Pillow's, a hand-made 4-bit one without colour count) and hostile ones; and copy,
// cut and paste through the offscreen clipboard of the test process.
#include "processing/ieclipboard.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iedibbitmap.h"
#include "core/iemask.h"
#include "platform/ieclipboard.h"
#include "platform/tbitmap.h"
#include "processing/iedib.h"
#include "processing/vavodivproc.h"
#include "tests/processing/proc_fake_view.h"
#include "tests/support/image_oracles.h"
#include "tests/support/qt_app.h"

namespace {

using kestrava::test::FakeProcView;
using kestrava::test::FillRandomBytes;
using kestrava::test::HavePythonModules;
using kestrava::test::PackedPixels;
using kestrava::test::RunPythonOracle;

// Reads four bytes with the lowest first, as DIB headers store them. The casts to uint32_t matter:
// a byte of 0x80 or more shifted left by 24 would not fit in a signed int. The caller makes sure
// that at + 3 lies inside b.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
// The counterpart of U32: it overwrites four bytes in place and never grows the vector, so the
// block must already have its full size.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Every pixel as a colour, rows top first.
std::vector<uint8_t> RgbPixels(TIEBitmap& image) {
  // GetPixelAsRGB converts whatever the pixel format is, so images of different formats can be
  // compared by colour. The bytes go out as red, green, blue without row padding, which is the
  // layout of Pillow's tobytes() for an RGB image.
  std::vector<uint8_t> rgb;
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      const TIERGBTriple c = image.GetPixelAsRGB(x, y);
      rgb.insert(rgb.end(), {c.r, c.g, c.b});
    }
  }
  return rgb;
}

// Pillow opens the BMP file and gives back its pixels as RGB.
const char* const kPillowReadBmp = R"(
import sys
from PIL import Image
open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGB').tobytes())
)";

TEST(IECopyBitmaptoDIBEx, PillowReadsTheDIBOfEveryFormat) {
  if (!HavePythonModules("PIL")) GTEST_SKIP() << "Pillow missing";
  struct Case {
    TIEPixelFormat format;
    uint32_t bits;        // the DIB's depth
    uint32_t tableBytes;  // its colour table
  };
  // Only the 1-bit and 8-bit formats keep their depth and need a table, of 2 x 4 = 8 or 256 x 4 =
  // 1024 bytes. The deeper formats, 16-bit grey and CMYK among them, go out as 24 bits without a
  // table.
  const Case cases[] = {{ie1g, 1, 8}, {ie8g, 8, 1024}, {ie8p, 8, 1024}, {ie24RGB, 24, 0}, {ie16g, 24, 0}, {ieCMYK, 24, 0},
                        {ie32RGB, 24, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    TIEBitmap image(13, 7, c.format);
    FillRandomBytes(image, 3);
    // Four zeros for the rectangle select the whole image, which the size checks below confirm as
    // 13 x 7. The two resolutions differ so that swapped axes would show.
    const std::vector<uint8_t> dib = IECopyBitmaptoDIBEx(image, 0, 0, 0, 0, 300, 150);
    // Stops here if the block is shorter than the 40-byte header, since the reads below index it
    // without checks.
    ASSERT_GE(dib.size(), 40u);
    EXPECT_EQ(U32(dib, 0), 40u);
    EXPECT_EQ(U32(dib, 4), 13u);
    EXPECT_EQ(U32(dib, 8), 7u);
    EXPECT_EQ(dib[14], c.bits);
    EXPECT_EQ(U32(dib, 24), 11811u);  // Trunc(300 x 39.3700787)
    // 150 x 39.3700787 is 5905.51, so this value tells truncation from rounding, which would give
    // 5906.
    EXPECT_EQ(U32(dib, 28), 5905u);
    // Rows are padded to a multiple of four bytes. For 13 pixels this gives 4 bytes at 1 bit, 16
    // at 8 bits and 40 at 24 bits, so the whole 24-bit block is 40 + 7 x 40 = 320 bytes.
    const uint32_t rowLen = (c.bits * 13 + 31) / 32 * 4;
    EXPECT_EQ(dib.size(), 40 + c.tableBytes + rowLen * 7);
    if (c.format == ie1g) {
      // Index 0 is black and index 1 white. The fourth byte of each entry is compared too, and it
      // is 255 for white.
      EXPECT_EQ((std::vector<uint8_t>(dib.begin() + 40, dib.begin() + 48)), (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 255}));
    }
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(RunPythonOracle(kPillowReadBmp, {IEDIBToBMPFile(dib)}, decoded));
    // The expected pixels come from a 24-bit copy, because a DIB of a 16-bit or CMYK image holds
    // colours already reduced to 8 bits per channel. Comparing with the unconverted image would
    // mix two different reductions.
    TIEBitmap colour;
    colour.Assign(&image);
    ASSERT_TRUE(colour.ConvertToPixelFormat(ie24RGB));
    EXPECT_EQ(decoded, RgbPixels(colour));
  }
}

// The right edge is exclusive, so 3 to 17 gives 14 columns, and a bottom of 0 stands for the
// image's height, giving 9 - 2 = 7 rows. Column 3 is not on a byte boundary, so the 1-bit rows
// have to be shifted rather than copied bytewise.
TEST(IECopyBitmaptoDIBEx, ARectangleOfTheImageBitExact) {
  TIEBitmap image(21, 9, ie1g);
  FillRandomBytes(image, 8);
  // Columns 3..16 of rows 2..6, starting inside a byte.
  const std::vector<uint8_t> dib = IECopyBitmaptoDIBEx(image, 3, 2, 17, 0, 96, 96);
  std::span<const uint8_t> header(dib);
  TIEBitmap back;
  // The return value is the depth of the DIB that was read, so 1 here also shows that the page was
  // not widened on its way out.
  ASSERT_EQ(IECopyDIBToBitmap(header, back), 1);
  ASSERT_EQ(back.GetWidth(), 14);
  ASSERT_EQ(back.GetHeight(), 7);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 14; ++x) ASSERT_EQ(back.GetPixelAsRGB(x, y), image.GetPixelAsRGB(x + 3, y + 2)) << x << "," << y;
  // A rectangle past the image is limited to it.
  EXPECT_EQ(U32(IECopyBitmaptoDIBEx(image, 15, 0, 99, 99, 96, 96), 4), 6u);
}

// A 4-bit DIB of 3 x 2 pixels whose colour count is 0: sixteen table entries are read.
std::vector<uint8_t> FourBitDib() {
  // Header of 40 bytes, 16 table entries of 4 bytes, then two rows. Three 4-bit pixels need 12
  // bits, padded to 4 bytes per row, so the rows start at 104 and 108 and the block has 112 bytes.
  std::vector<uint8_t> dib(40 + 64 + 2 * 4, 0);
  Put32(dib, 0, 40);
  Put32(dib, 4, 3);
  // A positive height means that the bottom row is stored first.
  Put32(dib, 8, 2);
  dib[12] = 1;
  // The colour count at offset 32 stays 0 from the initial fill. A reader that took it literally
  // would find no table and look for the rows at 40 instead of 104.
  dib[14] = 4;
  for (uint8_t i = 0; i < 16; ++i) {
    // Blue rises and red falls with the index, so every entry is distinct and a swap of the two
    // channels shows. Index 15 has blue 240 and red 15; index 0 has blue 0 and red 255.
    dib[40 + 4 * i] = static_cast<uint8_t>(i * 16);  // blue
    dib[40 + 4 * i + 2] = static_cast<uint8_t>(255 - i * 16);  // red
  }
  // Bottom row: indices 1, 2, 3; top row: 15, 0, 7.
  dib[104] = 0x12;
  // The high half of a byte is the left pixel, so 0x12 0x30 reads as 1, 2, 3 and the last half
  // byte is filler.
  dib[105] = 0x30;
  dib[108] = 0xF0;
  dib[109] = 0x70;
  return dib;
}

TEST(IELoadClipboardBlock, ReadsPillowsBmpAndAFourBitDibWithoutColourCount) {
  TIEBitmap image;
  ASSERT_TRUE(IELoadClipboardBlock(IEBmpClipboardFormat, IEDIBToBMPFile(FourBitDib()), image));
  ASSERT_EQ(image.GetPixelFormat(), ie24RGB);
  ASSERT_EQ(image.GetWidth(), 3);
  // The triple lists blue, green, red. The top left pixel has index 15, hence blue 15 x 16 = 240
  // and red 255 - 240 = 15. The pixel at (2, 1) has index 3, hence 48 and 207.
  EXPECT_EQ(image.GetPixel24(0, 0), (TIERGBTriple{240, 0, 15}));
  EXPECT_EQ(image.GetPixel24(1, 0), (TIERGBTriple{0, 0, 255}));
  EXPECT_EQ(image.GetPixel24(2, 1), (TIERGBTriple{48, 0, 207}));
  if (!HavePythonModules("PIL")) GTEST_SKIP() << "Pillow missing";
  // Pillow writes a BMP file of a gradient; its pixels come back as Pillow reads them.
  const char* script = R"(
import sys
from PIL import Image
img = Image.new('RGB', (11, 5))
img.putdata([(x * 20, y * 40, (x * y * 9) % 256) for y in range(5) for x in range(11)])
img.save(sys.argv[2] + '.bmp')
open(sys.argv[2], 'wb').write(open(sys.argv[2] + '.bmp', 'rb').read() + img.tobytes())
)";
  std::vector<uint8_t> out;
  // The script ignores its input, but one empty input must be passed: input paths come before the
  // output path, and the script expects the output at argv[2].
  ASSERT_TRUE(RunPythonOracle(script, {{}}, out));
  const size_t pixels = 11 * 5 * 3;
  // The script's output is the BMP file followed by the plain RGB pixels. The last 11 x 5 x 3 =
  // 165 bytes are therefore the expected colours and everything before them is the file.
  const std::vector<uint8_t> bmp(out.begin(), out.end() - pixels), rgb(out.end() - pixels, out.end());
  ASSERT_TRUE(IELoadClipboardBlock(IEBmpClipboardFormat, bmp, image));
  EXPECT_EQ(RgbPixels(image), rgb);
}

TEST(IELoadClipboardBlock, RefusesHostileBlocks) {
  const std::vector<uint8_t> good = IEDIBToBMPFile(FourBitDib());
  TIEBitmap raw(5, 4, ie16g);
  FillRandomBytes(raw, 2);
  // A real raw block from SaveRawToStream is the base for the raw cases, so each damaged copy
  // differs from a loadable block in one respect only.
  std::vector<uint8_t> rawBlock(static_cast<size_t>(raw.GetRawSize()));
  uint8_t* cursor = rawBlock.data();
  int64_t remaining = static_cast<int64_t>(rawBlock.size());
  ASSERT_TRUE(raw.SaveRawToStream(cursor, remaining));
  struct Case {
    const char* name;
    const char* format;
    std::vector<uint8_t> block;
  };
  // The block is taken by value, so each edit changes a fresh copy and good and rawBlock stay
  // intact for the other cases.
  const auto edit = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
    Put32(b, at, v);
    return b;
  };
  // In the BMP cases, offset 10 is the file header's offset of the rows, and 14 + n is field n of
  // the DIB header behind the 14-byte file header. The height 0x80000000 is the lowest signed
  // 32-bit value, whose negation does not fit in 32 bits, so simply flipping its sign is not
  // enough to reject it.
  const Case cases[] = {
      {"not a BMP", IEBmpClipboardFormat, edit(good, 0, 0x12345678)},
      {"rows offset past the end", IEBmpClipboardFormat, edit(good, 10, 4000)},
      {"rows offset inside the header", IEBmpClipboardFormat, edit(good, 10, 30)},
      {"header larger than the block", IEBmpClipboardFormat, edit(good, 14, 0x7FFFFFF0)},
      {"colour count beyond the depth", IEBmpClipboardFormat, edit(good, 14 + 32, 4096)},
      {"huge width", IEBmpClipboardFormat, edit(good, 14 + 4, 0x7FFFFFFF)},
      {"huge negative height", IEBmpClipboardFormat, edit(good, 14 + 8, 0x80000000)},
      {"run-length compressed", IEBmpClipboardFormat, edit(good, 14 + 16, 2)},
      {"rows cut short", IEBmpClipboardFormat, std::vector<uint8_t>(good.begin(), good.end() - 3)},
      {"only the file header", IEBmpClipboardFormat, std::vector<uint8_t>(good.begin(), good.begin() + 14)},
      {"empty", IEBmpClipboardFormat, {}},
      {"raw form cut short", IERawClipboardFormat, std::vector<uint8_t>(rawBlock.begin(), rawBlock.end() - 1)},
      {"raw form with a wrong marker", IERawClipboardFormat, edit(rawBlock, 0, 0)},
      {"raw form with a huge width", IERawClipboardFormat, edit(rawBlock, 20, 0x7FFFFFFF)},
      {"PNG without a loader", IEPngClipboardFormat, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}},
      {"unknown format", "text/plain", good},
  };
  const TIEPngMemoryLoader loader = IEClipboardPngLoader;
  // The loader is a global shared with other tests. It is cleared so that the PNG case finds no
  // decoder, and put back after the loop. The loop uses only EXPECT checks for this reason: an
  // ASSERT would return from the test before the loader is restored.
  IEClipboardPngLoader = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap image(2, 2, ie8g);
    // The known format and fill let the checks below prove that a refused block leaves the
    // destination as it was.
    image.Fill(7);
    EXPECT_FALSE(IELoadClipboardBlock(c.format, c.block, image));
    EXPECT_EQ(image.GetPixelFormat(), ie8g);
    EXPECT_EQ(image.GetScanline(1)[1], 7);
  }
  IEClipboardPngLoader = loader;
  TIEBitmap image;
  // The unedited raw block loads, so the refusals of its edited copies above are due to the edits
  // and not to a bad base.
  EXPECT_TRUE(IELoadClipboardBlock(IERawClipboardFormat, rawBlock, image));
  EXPECT_EQ(PackedPixels(image), PackedPixels(raw));
}

TEST(IECopyDIBToDibBitmap, OneBitStaysOneBitOthersBecomeTwentyFourAndCopiesMatch) {
  TIEDibbitmap drawable;
  // The return value is the depth of the source, 4, while the drawable itself becomes 24-bit.
  EXPECT_EQ(IECopyDIBToDibBitmap(FourBitDib(), drawable), 4);
  EXPECT_EQ(drawable.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(drawable.GetWidth(), 3);
  EXPECT_EQ(drawable.GetScanline(0)[0], 240);  // blue of index 15
  TIEBitmap page(19, 5, ie1g);
  FillRandomBytes(page, 4);
  EXPECT_EQ(IECopyDIBToDibBitmap(IECopyBitmaptoDIBEx(page, 0, 0, 0, 0, 96, 96), drawable), 1);
  EXPECT_EQ(drawable.GetPixelFormat(), ie1g);
  // A row of 19 pixels takes three bytes. The first two hold 16 whole pixels, while the third also
  // has five padding bits, so it is left out.
  for (int32_t y = 0; y < 5; ++y) EXPECT_EQ(std::memcmp(drawable.GetScanline(y), page.GetScanline(y), 2), 0);
  // Ten bytes cannot hold a header, so the result is 0 and the drawable keeps the 1-bit page from
  // the call before.
  EXPECT_EQ(IECopyDIBToDibBitmap(std::vector<uint8_t>(10, 0), drawable), 0);
  EXPECT_EQ(drawable.GetPixelFormat(), ie1g);
  // The platform bitmap copies.
  TBitmap dest;
  page.CopyToTBitmap(dest);
  const std::unique_ptr<TBitmap> clone = IECloneTBitmap(dest);
  ASSERT_EQ(clone->GetPixelFormat(), pf1bit);
  ASSERT_EQ(clone->GetHeight(), 5);
  for (int32_t y = 0; y < 5; ++y) EXPECT_EQ(std::memcmp(clone->ScanLine(y), dest.ScanLine(y), 3), 0);
  TBitmap other;
  // The destination starts with another depth and size, so the checks show that the copy replaces
  // its format and colour table.
  other.SetPixelFormat(pf8bit);
  other.SetSize(2, 2);
  IECopyTBitmap(dest, other);
  EXPECT_EQ(other.GetPixelFormat(), pf1bit);
  EXPECT_EQ(other.GetColorTable(), dest.GetColorTable());
}

// --- Through the clipboard ---

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt's clipboard needs a GUI application object, so this comes before the clipboard is opened.
    // A failed ASSERT here keeps the test body from running.
    kestrava::test::EnsureQtApplication<QGuiApplication>();
    ASSERT_TRUE(IEOpenClipboard());
  }
};

TEST_F(ClipboardTest, RawFormKeepsSixteenBitsAndAlphaWhileOthersSeeADib) {
  struct Case {
    TIEPixelFormat format;
    bool alpha;
  };
  for (const Case& c : {Case{ie16g, false}, Case{ie24RGB, true}, Case{ieRGB48, true}}) {
    SCOPED_TRACE(c.format);
    TIEBitmap source(9, 6, c.format);
    FillRandomBytes(source, 12);
    // A fresh image hands out an alpha channel as soon as it is asked for, so the case without
    // alpha must not call GetAlphaChannel.
    if (c.alpha) FillRandomBytes(*source.GetAlphaChannel(), 13);
    auto copier = TVavodIvProc::CreateFromBitmap(&source);
    ASSERT_TRUE(copier->CopyToClipboard(true));
    // Another program reads a DIB of 24 bits.
    const auto bmp = IEGetClipboardData(IEBmpClipboardFormat);
    ASSERT_TRUE(bmp.has_value());
    // Offset 14 of the DIB header, behind the 14-byte file header, is the depth: even the 16-bit
    // and 48-bit sources are offered as 24 bits.
    EXPECT_EQ((*bmp)[14 + 14], 24);
    // The target starts with a size and format unlike any source, so what is checked below can
    // only come from the paste.
    TIEBitmap target(1, 1, ie8g);
    auto paster = TVavodIvProc::CreateFromBitmap(&target);
    paster->PasteFromClipboard();
    ASSERT_EQ(target.GetPixelFormat(), c.format);
    EXPECT_EQ(PackedPixels(target), PackedPixels(source));
    ASSERT_EQ(target.HasAlphaChannel(), c.alpha);
    if (c.alpha) {
      EXPECT_EQ(PackedPixels(*target.GetAlphaChannel()), PackedPixels(*source.GetAlphaChannel()));
    }
  }
  // Without the raw form the paste takes the DIB: the 1-bit page comes back 1-bit.
  TIEBitmap page(17, 5, ie1g);
  FillRandomBytes(page, 1);
  ASSERT_TRUE(TVavodIvProc::CreateFromBitmap(&page)->CopyToClipboard(false));
  // The loop above left a raw form on the clipboard. Its absence now shows that a copy replaces
  // the earlier content instead of adding to it, otherwise the paste below would take the old
  // picture.
  EXPECT_FALSE(IEGetClipboardData(IERawClipboardFormat).has_value());
  TIEBitmap target;
  TVavodIvProc::CreateFromBitmap(&target)->PasteFromClipboard();
  ASSERT_EQ(target.GetPixelFormat(), ie1g);
  EXPECT_EQ(RgbPixels(target), RgbPixels(page));
}

TEST_F(ClipboardTest, PastesAFourBitDibAndRefusesHostileContentWithoutUndo) {
  ASSERT_TRUE(IESetClipboardItems({{IEBmpClipboardFormat, IEDIBToBMPFile(FourBitDib())}}));
  TIEBitmap target(4, 4, ie8g);
  TVavodIvProc proc;
  proc.ReplaceBitmap(&target);
  proc.AutoUndo = true;
  // The limit must exceed one: with a limit of one, an unwanted second entry from a refused paste
  // would push out the first and the count would still read 1.
  proc.SetUndoLimit(5);
  proc.PasteFromClipboard();
  EXPECT_EQ(proc.UndoCount(), 1);
  ASSERT_EQ(target.GetWidth(), 3);
  EXPECT_EQ(target.GetPixel24(1, 0), (TIERGBTriple{0, 0, 255}));
  // A raw block announced first but damaged ends the paste, though a good DIB is there too.
  std::vector<uint8_t> damaged = {'T', 'I', 'E', 'B', 1, 2, 3};
  ASSERT_TRUE(IESetClipboardItems({{IERawClipboardFormat, damaged}, {IEBmpClipboardFormat, IEDIBToBMPFile(FourBitDib())}}));
  target.Fill(5);
  proc.PasteFromClipboard();
  EXPECT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(target.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(target.GetWidth(), 3);
  // Nothing usable at all: nothing happens.
  ASSERT_TRUE(IESetClipboardItems({{"text/plain", {'h', 'i'}}}));
  proc.PasteFromClipboard();
  EXPECT_EQ(proc.UndoCount(), 1);
}

// A 20 x 16 page with an elliptic selection in the box (4, 3)-(15, 12).
class EllipseTest : public ClipboardTest {
 protected:
  void SetUp() override {
    ClipboardTest::SetUp();
    view.Layers[0]->image = std::make_unique<TIEBitmap>(20, 16, ie24RGB);
    FillRandomBytes(*view.Layers[0]->image, 6);
    view.Selection.AllocateBits(20, 16, 1);
    // Centre (9.5, 7.5), half axes 6 and 5. The corner (4, 3) gives 0.84 + 0.81 = 1.65 and stays
    // out, while (4, 7) gives 0.84 + 0.01 and is in. The ellipse thus touches all four sides of
    // its box of 12 x 10 pixels.
    for (int32_t y = 3; y <= 12; ++y)
      for (int32_t x = 4; x <= 15; ++x)
        if (std::pow((x - 9.5) / 6, 2) + std::pow((y - 7.5) / 5, 2) <= 1) view.Selection.SetPixel(x, y, 1);
    view.Selected = true;
    view.Background = clRed;
    proc.SetAttachedVavodIv(&view);
    // Taken before any operation, as the reference for the pixels that must stay unchanged.
    original.Assign(page());
  }
  TIEBitmap* page() { return view.Layers[0]->image.get(); }
  bool inside(int32_t x, int32_t y) const { return view.Selection.IsPixelSelected(x, y); }

  // Declared before proc, which is attached to it: members are destroyed in reverse order, so the
  // view outlives the component.
  FakeProcView view;
  TVavodIvProc proc{true};
  TIEBitmap original;
};

TEST_F(EllipseTest, CutFillsOnlyTheEllipseAndCopiesItsBox) {
  ASSERT_TRUE(proc.SelCutToClip(true));
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 20; ++x) {
      // In blue, green, red order this is the view's red background, which the cut leaves behind
      // inside the selection.
      const TIERGBTriple want = inside(x, y) ? TIERGBTriple{0, 0, 255} : original.GetPixel24(x, y);
      ASSERT_EQ(page()->GetPixel24(x, y), want) << x << "," << y;
    }
  }
  EXPECT_EQ(proc.UndoCount(), 1);
  // The DIB holds the box, red outside the ellipse; the raw form is transparent there.
  TIEBitmap dib;
  std::span<const uint8_t> header, rows;
  const auto bmp = IEGetClipboardData(IEBmpClipboardFormat);
  ASSERT_TRUE(bmp && IEBMPFileToDIB(*bmp, header, rows));
  ASSERT_EQ(IECopyDIBToBitmap(header, dib, rows), 24);
  ASSERT_EQ(dib.GetWidth(), 12);
  ASSERT_EQ(dib.GetHeight(), 10);
  TIEBitmap raw;
  ASSERT_TRUE(IELoadClipboardBlock(IERawClipboardFormat, *IEGetClipboardData(IERawClipboardFormat), raw));
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 0; x < 12; ++x) {
      // Block coordinates are page coordinates less the box's corner. Pixel (0, 0) is page pixel
      // (4, 3), which lies outside the ellipse, so it is red in the DIB and has alpha 0 in the raw
      // form.
      const bool in = inside(x + 4, y + 3);
      ASSERT_EQ(dib.GetPixel24(x, y), (in ? original.GetPixel24(x + 4, y + 3) : TIERGBTriple{0, 0, 255})) << x << "," << y;
      ASSERT_EQ(raw.GetAlpha(x, y), in ? 255 : 0) << x << "," << y;
    }
  }
}

TEST_F(EllipseTest, StretchedPasteFillsTheBoxFromADibAndTheEllipseFromTheRawForm) {
  // One plain colour, so stretching 3 x 2 to 12 x 10 gives the same green whatever the
  // interpolation, and the test sees only which pixels are written.
  TIEBitmap green(3, 2, ie24RGB);
  green.Fill(double{0x00FF00});
  ASSERT_TRUE(TVavodIvProc::CreateFromBitmap(&green)->CopyToClipboard(false));
  proc.SelPasteFromClipStretch(true);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const bool inBox = x >= 4 && x <= 15 && y >= 3 && y <= 12;
      ASSERT_EQ(page()->GetPixel24(x, y), (inBox ? TIERGBTriple{0, 255, 0} : original.GetPixel24(x, y))) << x << "," << y;
    }
  // Undoes the first paste by hand, so that the green of the box cannot hide pixels the second
  // paste fails to leave alone.
  page()->Assign(&original);
  ASSERT_TRUE(TVavodIvProc::CreateFromBitmap(&green)->CopyToClipboard(true));
  proc.SelPasteFromClipStretch(true);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 20; ++x)
      ASSERT_EQ(page()->GetPixel24(x, y), (inside(x, y) ? TIERGBTriple{0, 255, 0} : original.GetPixel24(x, y))) << x << "," << y;
  EXPECT_EQ(proc.UndoCount(), 1);  // the view's component keeps one entry
}

// A caller's image goes through the selection like the raw form, its transparent half leaving
// the page alone, and the clipboard keeps what it held.
TEST_F(EllipseTest, StretchedPasteOfAnImageLeavesTheClipboardAlone) {
  TIEBitmap held(1, 1, ie24RGB);
  ASSERT_TRUE(TVavodIvProc::CreateFromBitmap(&held)->CopyToClipboard(true));
  const auto before = IEGetClipboardData(IERawClipboardFormat);
  TIEBitmap half(2, 1, ie24RGB);
  half.Fill(double{0x00FF00});
  half.GetAlphaChannel()->Fill(255);
  // The right one of the two pixels becomes fully transparent. Stretched over columns 4 to 15,
  // each pixel covers six columns, so green ends at column 9, which is the x < 10 below.
  half.SetAlpha(1, 0, 0);
  proc.SelPasteStretch(half, true);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const bool green = inside(x, y) && x < 10;
      ASSERT_EQ(page()->GetPixel24(x, y), (green ? TIERGBTriple{0, 255, 0} : original.GetPixel24(x, y))) << x << "," << y;
    }
  EXPECT_EQ(IEGetClipboardData(IERawClipboardFormat), before);
  EXPECT_EQ(proc.UndoCount(), 1);
}

TEST_F(EllipseTest, WithoutSelectionCutDoesNothingAndCopyTakesTheWholeImage) {
  // The mask still holds the ellipse; the flag alone decides that there is no selection.
  view.Selected = false;
  EXPECT_FALSE(proc.SelCutToClip(true));
  EXPECT_EQ(PackedPixels(*page()), PackedPixels(original));
  EXPECT_EQ(proc.UndoCount(), 0);
  ASSERT_TRUE(proc.SelCopyToClip(false));
  TIEBitmap copied;
  ASSERT_TRUE(IELoadClipboardBlock(IEBmpClipboardFormat, *IEGetClipboardData(IEBmpClipboardFormat), copied));
  EXPECT_EQ(PackedPixels(copied), PackedPixels(original));
}

}  // namespace
