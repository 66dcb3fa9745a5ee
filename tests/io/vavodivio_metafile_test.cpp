// Metafiles through the single-image component: drawn at their own size, at a requested size,
// with the undrawn pixels transparent; the size limit; loading by extension and by content;
// the parameters without drawing; empty and damaged metafiles.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "io/vavodivio.h"
#include "platform/ieclipboard.h"
#include "platform/tmetafile.h"
#include "processing/ieclipboard.h"
#include "processing/vavodivproc.h"
#include "tests/io/io_test_support.h"
#include "tests/support/metafile_files.h"
#include "tests/support/qt_app.h"

namespace kestrava::test {
namespace {

// A 1000 x 500 picture (15000 x 7500 units at 1440 an inch): a red ellipse on nothing.
constexpr char kEllipse[] = "wmfp 1000 500 0 0 15000 7500|ellipse 0 0 15000 7500 ff0000:1 ff0000";

class MetafileIOTest : public IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    EnsureQtApplication<QGuiApplication>();
  }
  // The description written to a file of the name; empty when the script did not run.
  std::string Written(const std::string& description, const std::string& name) {
    const std::vector<uint8_t> bytes = MetafileBytes(description);
    if (bytes.empty()) return {};
    WriteFileBytes(dir_ / name, {bytes.begin(), bytes.end()});
    return (dir_ / name).string();
  }
  TMetafile Metafile(const std::string& description) {
    TMetafile metafile;
    metafile.LoadFromBytes(MetafileBytes(description));
    return metafile;
  }
  TempDir dir_;
};

QImage AsQImage(TIEBitmap& image) {
  QImage out(image.GetWidth(), image.GetHeight(), QImage::Format_RGB32);
  for (int32_t y = 0; y < image.GetHeight(); ++y)
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      const TIERGBTriple p = image.GetPixelAsRGB(x, y);
      out.setPixel(x, y, qRgb(p.r, p.g, p.b));
    }
  return out;
}

TEST_F(MetafileIOTest, LoadFromFileDrawsEachKindAtItsOwnSizeWithTransparency) {
  struct Case {
    const char* name;
    const char* description;
    TIOFileType type;
    int32_t width, height;  // the size it states
  };
  const Case cases[] = {
      {"picture.wmf", "wmfp 200 100 0 0 3000 1500|rect 150 150 1500 1200 000000:1 ff0000|ellipse 1600 150 2900 1400 "
                      "0000ff:45 00ff00",
       ioWMF, 200, 100},
      // A frame of 25.4 x 12.7 millimetres.
      {"picture.emf", "emf 254 127 0 0 1000 500|rect 50 50 450 450 000000:1 ff0000|ellipse 500 50 950 300 0000ff:20 00ff00",
       ioEMF, 96, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Written(c.description, c.name);
    if (file.empty()) GTEST_SKIP() << "the metafile script did not run";
    TVavodIvIO io;
    io.SetBackground(clWhite);
    int finishes = 0;
    io.OnFinishWork = [&](TVavodIvIO&) { ++finishes; };
    io.LoadFromFile(file);
    TIEBitmap& image = *io.GetIEBitmap();
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(io.Params().FileType, c.type);
    EXPECT_EQ(io.Params().FileName, file);
    EXPECT_EQ(image.GetPixelFormat(), ie24RGB);
    EXPECT_EQ(io.Params().DpiX, 300);
    const QImage reference = MetafileReference(c.description, c.width, c.height);
    ASSERT_EQ(image.GetWidth(), reference.width());
    ASSERT_EQ(image.GetHeight(), reference.height());
    EXPECT_EQ(io.Params().Width, reference.width());
    EXPECT_LT(DifferentPixels(AsQImage(image), reference), 0.02);
    // Drawn pixels are opaque, the rest transparent.
    ASSERT_TRUE(image.HasAlphaChannel());
    EXPECT_EQ(image.GetAlpha(reference.width() / 4, reference.height() / 2), 255);
    EXPECT_EQ(image.GetAlpha(1, 1), 0);
    EXPECT_FALSE(image.GetAlphaChannel()->Full);

    // By content, whatever the name says.
    const std::string renamed = (dir_ / (std::string(c.name) + ".bin")).string();
    std::filesystem::copy_file(file, renamed);
    TVavodIvIO byContent;
    byContent.LoadFromFileByContent(renamed);
    EXPECT_FALSE(byContent.Aborting);
    EXPECT_EQ(byContent.Params().FileType, c.type);
    EXPECT_EQ(byContent.GetIEBitmap()->GetWidth(), reference.width());
  }
}

TEST_F(MetafileIOTest, ImportMetafileSizes) {
  const TMetafile metafile = Metafile(kEllipse);
  if (metafile.Empty()) GTEST_SKIP() << "the metafile script did not run";
  ASSERT_EQ(metafile.GetWidth(), 1000);
  ASSERT_EQ(metafile.GetHeight(), 500);
  const int32_t saved = IEMaxMetafileSide;
  IEMaxMetafileSide = 800;
  struct Case {
    int32_t width, height;
    int32_t expectedWidth, expectedHeight;
  };
  const Case cases[] = {
      {-1, -1, 800, 400},   // its own size, over the limit
      {400, -1, 400, 200},  // the height follows at the aspect
      {-1, 100, 200, 100},  // the width follows
      {300, 300, 300, 300},
      {2000, 1000, 800, 400},  // the larger side to the limit, the other alike
      {100, 2000, 40, 800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    TVavodIvIO io;
    io.ImportMetafile(metafile, c.width, c.height, false);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.GetIEBitmap()->GetWidth(), c.expectedWidth);
    EXPECT_EQ(io.GetIEBitmap()->GetHeight(), c.expectedHeight);
    EXPECT_EQ(io.Params().StoredWidth, c.expectedWidth);
    EXPECT_FALSE(io.GetIEBitmap()->HasAlphaChannel());
  }
  IEMaxMetafileSide = saved;
}

TEST_F(MetafileIOTest, ImportMetafileOfACircleIsTransparentOutsideIt) {
  const TMetafile metafile = Metafile(kEllipse);
  if (metafile.Empty()) GTEST_SKIP() << "the metafile script did not run";
  TVavodIvIO io;
  io.SetBackground(clBlue);
  io.ImportMetafile(metafile, 200, 200, true);
  TIEBitmap& image = *io.GetIEBitmap();
  ASSERT_EQ(image.GetWidth(), 200);
  // Inside the circle: red, opaque. In the corners: the background colour, transparent.
  EXPECT_EQ(image.GetAlpha(100, 100), 255);
  EXPECT_EQ(image.GetPixelAsRGB(100, 100).r, 255);
  for (const auto& [x, y] : {std::pair{2, 2}, {197, 2}, {2, 197}, {197, 197}}) {
    EXPECT_EQ(image.GetAlpha(x, y), 0);
    EXPECT_EQ(image.GetPixelAsRGB(x, y).b, 255);
  }
  EXPECT_EQ(io.Params().FileType, ioWMF);
  EXPECT_TRUE(io.Params().FileName.empty());
}

TEST_F(MetafileIOTest, EmptyMetafileAndZeroSize) {
  TVavodIvIO io;
  io.GetIEBitmap()->Allocate(3, 2, ie8g);
  io.ImportMetafile(TMetafile(), -1, -1, true);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 3);
  const TMetafile metafile = Metafile(kEllipse);
  if (metafile.Empty()) GTEST_SKIP() << "the metafile script did not run";
  io.ImportMetafile(metafile, 0, 100, true);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 3);
  EXPECT_EQ(io.GetIEBitmap()->GetPixelFormat(), ie8g);

  // A file that is no metafile: Aborting, one finish report.
  WriteFileBytes(dir_ / "broken.wmf", {1, 2, 3, 4, 5});
  int finishes = 0;
  io.OnFinishWork = [&](TVavodIvIO&) { ++finishes; };
  io.LoadFromFile((dir_ / "broken.wmf").string());
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(finishes, 1);
}

TEST_F(MetafileIOTest, ReadParamsWithoutDrawing) {
  const std::string wmf = Written(kEllipse, "ellipse.wmf");
  const std::string emf = Written("emf 254 127 0 0 1000 500|rect 50 50 450 450 000000:1 ff0000", "rect.emf");
  if (wmf.empty() || emf.empty()) GTEST_SKIP() << "the metafile script did not run";
  struct Case {
    std::string file;
    TIOFileType type;
    int32_t width, height;
  };
  for (const Case& c : {Case{wmf, ioWMF, 1000, 500}, Case{emf, ioEMF, 96, 48}}) {
    SCOPED_TRACE(c.file);
    TVavodIvIO io;
    io.ReadParamsFromFile(c.file);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params().FileType, c.type);
    EXPECT_EQ(io.Params().Width, c.width);
    EXPECT_EQ(io.Params().Height, c.height);
    EXPECT_EQ(io.Params().BitsPerSample, 8);
    EXPECT_EQ(io.Params().SamplesPerPixel, 3);
    EXPECT_EQ(io.Params().DpiY, 300);
    EXPECT_EQ(io.Params().FileName, c.file);
    EXPECT_TRUE(io.GetIEBitmap()->IsEmpty());
  }
  // A metafile header with nothing usable after it.
  WriteFileBytes(dir_ / "empty.wmf", {1, 0, 9, 0, 0, 3, 9, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0});
  TVavodIvIO io;
  io.ReadParamsFromFile((dir_ / "empty.wmf").string());
  EXPECT_EQ(io.Params().FileType, ioUnknown);
}

// An enhanced metafile on the clipboard is pasted drawn at its own size over the background,
// after the formats that come before it; a Windows metafile offered as one is not pasted.
TEST_F(MetafileIOTest, AnEnhancedMetafileOnTheClipboardIsPastedAtItsOwnSize) {
  constexpr char kPicture[] = "emf 254 127 0 0 1000 500|rect 50 50 450 450 000000:1 ff0000|ellipse 500 50 950 300 0000ff:20 00ff00";
  const std::vector<uint8_t> emf = MetafileBytes(kPicture);
  const std::vector<uint8_t> wmf = MetafileBytes(kEllipse);
  if (emf.empty() || wmf.empty()) GTEST_SKIP() << "the metafile script did not run";
  ASSERT_TRUE(IESetClipboardItems({{IEEmfClipboardFormat, emf}}));
  TIEBitmap target(5, 5, ie8g);
  TVavodIvProc proc;
  proc.ReplaceBitmap(&target);
  proc.AutoUndo = true;
  proc.SetUndoLimit(5);
  proc.PasteFromClipboard();
  EXPECT_EQ(proc.UndoCount(), 1);
  ASSERT_EQ(target.GetPixelFormat(), ie24RGB);
  EXPECT_LT(DifferentPixels(AsQImage(target), MetafileReference(kPicture, 96, 48)), 0.02);
  EXPECT_FALSE(target.HasAlphaChannel());

  ASSERT_TRUE(IESetClipboardItems({{IEEmfClipboardFormat, wmf}}));
  proc.PasteFromClipboard();
  EXPECT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(target.GetWidth(), 96);
}

}  // namespace
}  // namespace kestrava::test
