// The page view's area commands through the window: copy, cut, crop and paste on an area
// selected with the mouse, each change a "Paste" step that Undo takes back to the page as it
// was; pictures of other programs read from the clipboard's PNG or BMP, a damaged one refused.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <filesystem>
#include <functional>

#include "annotations/ievect.h"
#include "app/edit/area_clipboard.h"
#include "app/metadata/metadata_dialog.h"
#include "app/pages/properties_dialog.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/iotypes.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "platform/ieclipboard.h"
#include "platform/tstream.h"
#include "processing/ieclipboard.h"
#include "tests/app/page_documents.h"
#include "tests/app/page_view_fixture.h"
#include "tests/support/exiftool_json.h"
#include "tests/support/no_room.h"
#include "tests/support/same_pixels.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::TPageKind;
using kestrava::test::WriteDeepGreyPage;

class AreaTest : public PageViewFixture {
 protected:
  // The window on the pages, with an empty clipboard.
  std::unique_ptr<TfrmMain> StartWith(std::vector<kestrava::test::TTestPage> pages) {
    auto window = PageViewFixture::StartWith(std::move(pages));
    QGuiApplication::clipboard()->clear();
    return window;
  }
  // The bounding box of the view's selection.
  QRect Selection() const {
    const TIEMask& mask = *View->GetSelectionMask();
    if (mask.IsEmpty()) return {};
    return QRect(QPoint(mask.GetX1(), mask.GetY1()), QPoint(mask.GetX2(), mask.GetY2()));
  }
  // Opens the view's menu as the user would and runs one of its items.
  void RunPopup(QAction* item) {
    Window->SetAnnotationMenu();
    ASSERT_TRUE(item->isEnabled()) << item->objectName().toStdString();
    item->trigger();
  }

  std::unique_ptr<TIEBitmap> Page(int32_t index) {
    auto image = std::make_unique<TIEBitmap>();
    EXPECT_TRUE(Window->VavodIvMView1->CopyToIEBitmap(index, *image));
    return image;
  }
  static std::unique_ptr<TIEBitmap> Part(TIEBitmap& image, const QRect& r, TIEPixelFormat format) {
    auto part = std::make_unique<TIEBitmap>(r.width(), r.height(), image.GetPixelFormat());
    image.CopyRectTo(*part, r.x(), r.y(), 0, 0, r.width(), r.height());
    part->SetPixelFormat(format);
    return part;
  }
  static std::vector<uint8_t> Clip(const char* format) {
    return IEGetClipboardData(format).value_or(std::vector<uint8_t>{});
  }
  static std::vector<uint8_t> Png(TIEBitmap& image) {
    TIEBitmap copy;
    copy.Assign(&image);
    TMemoryStream stream;
    TVavodIvIO io(copy);
    io.SaveToStreamAsFormat(stream, ioPNG);
    const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
    return std::vector<uint8_t>(bytes, bytes + stream.Size());
  }
  static std::unique_ptr<TIEBitmap> Colours(int32_t width, int32_t height) {
    auto image = std::make_unique<TIEBitmap>(width, height, ie24RGB);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) image->SetPixelRGB(x, y, static_cast<uint32_t>(x * 5 + (y * 11 << 8) + (77 << 16)));
    return image;
  }
  void ExpectOnePasteLine(int32_t page) {
    ASSERT_EQ(Window->History.Count(), 1);
    const std::string line = Window->History.Last();
    const std::string head = "Paste, " + std::to_string(page) + "-";
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    EXPECT_EQ(line.find(' ', head.size()), line.size() - 1) << line;  // one token
  }

};

TEST_F(AreaTest, CropToAMouseSelectionIsOnePasteStepThatUndoTakesBack) {
  auto window = StartWith({{TPageKind::Grey, 1000, 800}});
  auto before = Page(0);
  View->SetAutoFit(false);
  View->SetZoom(100);
  QApplication::processEvents();
  SelectWithMouse({100, 120}, {399, 319});
  const QRect box = Selection();
  ASSERT_TRUE(View->GetSelected());
  ASSERT_EQ(box.size(), QSize(300, 200)) << box.x() << "," << box.y();

  RunPopup(window->popCrop);
  auto cropped = Page(0);
  EXPECT_TRUE(kestrava::test::SamePixels(*cropped, *Part(*before, box, ie8g)));
  EXPECT_EQ(window->VavodIvMView1->ImageInfoText(0)->Caption, "300 x 200");
  ExpectOnePasteLine(0);
  EXPECT_TRUE(window->Doc.Modified);

  window->mnuUndoClick();
  EXPECT_TRUE(window->History.Empty());
  auto undone = Page(0);
  EXPECT_TRUE(kestrava::test::SamePixels(*undone, *before));
  EXPECT_EQ(window->VavodIvMView1->ImageInfoText(0)->Caption, "1000 x 800");
  EXPECT_EQ(window->PageProperties[0].PageCompression, ioTIFF_LZW);
}

// Page > Crop on a page shown fitted into the view: the cropped page is fitted again, as the
// zoom was, not shown at 100 % (a crop smaller than the view shows at 100 %, as auto-fit only
// reduces, and auto-fit stays on).
TEST_F(AreaTest, CropKeepsAnAutoFitZoom) {
  auto window = StartWith({{TPageKind::Grey, 1000, 800}});
  ASSERT_TRUE(View->GetAutoFit());
  SelectWithMouse({100, 120}, {799, 599});
  ASSERT_TRUE(window->mnuCrop->isEnabled());
  window->mnuCrop->trigger();
  ASSERT_LT(View->GetIEBitmap()->GetWidth(), 1000);
  EXPECT_TRUE(View->GetAutoFit());
  const double fitted = View->GetZoom();
  View->Fit();
  EXPECT_DOUBLE_EQ(View->GetZoom(), fitted);
  EXPECT_LT(fitted, 100);
  EXPECT_FALSE(window->mnuAZ->isEnabled()) << "Auto-Fit Zoom is what the view does";
}

// An area cut through the page view's pop-up, or through Edit > Cut (Ctrl+X), which takes an
// area selected as the pop-up does rather than the page it lies on: the area is left white,
// the page stays in the document, the view keeps its background, the area is on the clipboard
// and Undo takes the cut back.
TEST_F(AreaTest, CutLeavesTheAreaWhiteAndTheViewItsOwnBackground) {
  struct TCase {
    const char* Name;
    std::function<void(TfrmMain&)> Cut;
  };
  const TCase cases[] = {
      {"the page view's pop-up", [this](TfrmMain& w) { RunPopup(w.popCut); }},
      {"Edit > Cut", [](TfrmMain& w) { QTest::keyClick(&w, Qt::Key_X, Qt::ControlModifier); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto window = StartWith({{TPageKind::Framed, 200, 150}, {TPageKind::Grey, 60, 40}});
    const TColor grey = 0x808080;
    window->Settings.MainBackgr = static_cast<int32_t>(grey);
    View->SetBackground(grey);
    auto before = Page(0);
    SelectWithMouse({20, 30}, {90, 70});
    const QRect box = Selection();
    ASSERT_FALSE(box.isEmpty());

    c.Cut(*window);
    ASSERT_EQ(window->VavodIvMView1->ImageCount(), 2) << "the page stays";
    auto cut = Page(0);
    ASSERT_EQ(cut->GetPixelFormat(), ie24RGB);
    for (const QPoint p : {box.topLeft(), box.bottomRight(), box.center()})
      EXPECT_EQ(kestrava::test::PixelBytes(*cut, p.x(), p.y()),
                (std::vector<uint8_t>{255, 255, 255}));
    EXPECT_EQ(kestrava::test::PixelBytes(*cut, box.right() + 1, box.top()),
              kestrava::test::PixelBytes(*before, box.right() + 1, box.top()));
    EXPECT_EQ(View->GetBackground(), grey);
    ExpectOnePasteLine(0);
    // What was cut is on the clipboard, for this program and for others.
    TIEBitmap clipped;
    ASSERT_TRUE(ReadClipboardPicture(clipped));
    EXPECT_TRUE(kestrava::test::SamePixels(clipped, *Part(*before, box, ie24RGB)));
    TIEBitmap png;
    ASSERT_TRUE(IELoadClipboardBlock(IEPngClipboardFormat, Clip(IEPngClipboardFormat), png));
    EXPECT_TRUE(kestrava::test::SamePixels(png, *Part(*before, box, ie24RGB)));

    window->mnuUndoClick();
    auto undone = Page(0);
    EXPECT_TRUE(kestrava::test::SamePixels(*undone, *before));
  }
}

// No room for the 24-bit picture the clipboard takes of a 16-bit grey page (72 MB): Cut leaves
// the page as it was, adds no step to undo, and says so.
TEST_F(AreaTest, ACutThatCannotReachTheClipboardChangesNothing) {
  const std::string file = (Dir / "deep.tif").string();
  ASSERT_TRUE(WriteDeepGreyPage(file, 30000));
  auto window = Start({file});
  window->resize(900, 700);
  QApplication::processEvents();
  View = window->VavodIv1;
  Window = window.get();
  ASSERT_EQ(View->GetIEBitmap()->GetPixelFormat(), ie16g);
  auto before = Page(0);
  SelectWithMouse({50, 50}, {5950, 3950});
  {
    // Files of up to 60 MB still fit: the page's backup for undo.
    kestrava::test::NoRoomForLargePictures full(int64_t{60} << 20);
    RunPopup(window->popCut);
  }
  EXPECT_EQ(Shown, std::vector<std::string>{"The selected area could not be put on the clipboard; the page is unchanged."});
  EXPECT_TRUE(window->History.Empty());
  EXPECT_FALSE(window->Doc.Modified);
  EXPECT_TRUE(kestrava::test::SamePixels(*Page(0), *before));
}

TEST_F(AreaTest, CopyGivesTheSelectedPixelsAsA24BitPictureForAGreyPage) {
  auto window = StartWith({{TPageKind::Grey, 160, 120}, {TPageKind::G4, 160, 120}});
  auto grey = Page(0);
  SelectWithMouse({10, 20}, {70, 50});
  const QRect box = Selection();
  RunPopup(window->popCopy);
  EXPECT_TRUE(window->History.Empty());
  const std::vector<uint8_t> bmp = Clip(IEBmpClipboardFormat);
  ASSERT_GT(bmp.size(), 30u);
  EXPECT_EQ(bmp[28], 24);  // bits per pixel of the DIB
  TIEBitmap png;
  ASSERT_TRUE(IELoadClipboardBlock(IEPngClipboardFormat, Clip(IEPngClipboardFormat), png));
  EXPECT_TRUE(kestrava::test::SamePixels(png, *Part(*grey, box, ie24RGB)));
  EXPECT_TRUE(Clip(IERawClipboardFormat).empty());
  EXPECT_TRUE(window->mnuPaste->isEnabled());

  // A black-and-white page is copied in its own format as well.
  window->VavodIvMView1ImageSelect(1);
  auto words = Page(1);
  SelectWithMouse({10, 20}, {70, 50});
  const QRect second = Selection();
  RunPopup(window->popCopy);
  TIEBitmap raw;
  ASSERT_TRUE(IELoadClipboardBlock(IERawClipboardFormat, Clip(IERawClipboardFormat), raw));
  EXPECT_TRUE(kestrava::test::SamePixels(raw, *Part(*words, second, ie1g)));
}

TEST_F(AreaTest, ALargerPicturePastesAsThePageASmallerOneFloatsAtTheVisibleCorner) {
  auto window = StartWith({{TPageKind::G4, 300, 200}, {TPageKind::Grey, 400, 300}});
  auto big = Colours(320, 240);
  IESetClipboardItems({{IEPngClipboardFormat, Png(*big)}});
  window->mnuPasteClick();
  auto pasted = Page(0);
  EXPECT_TRUE(kestrava::test::SamePixels(*pasted, *big));
  ExpectOnePasteLine(0);
  EXPECT_EQ(window->PageProperties[0].PageSamplesPerPixel, 3);
  EXPECT_EQ(window->PageProperties[0].PageBitsPerSample, 8);
  EXPECT_EQ(window->PageProperties[0].PageIPTCSource, "Clipboard");
  EXPECT_EQ(window->VavodIvMView1->ImageBottomText(0)->Caption, "INSERTED");
  EXPECT_EQ(window->VavodIvMView1->ImageInfoText(0)->Caption, "320 x 240");
  window->mnuUndoClick();
  EXPECT_EQ(Page(0)->GetPixelFormat(), ie1g);
  EXPECT_EQ(window->PageProperties[0].PageBitsPerSample, 1);

  // On the second page, scrolled, a smaller picture (a BMP) floats at the visible top-left.
  window->VavodIvMView1ImageSelect(1);
  auto before = Page(1);
  View->SetAutoFit(false);
  View->SetZoom(400);
  QApplication::processEvents();
  View->SetViewXY(200, 120);
  QApplication::processEvents();
  const QPoint corner(View->XScr2Bmp(View->GetOffsetX()), View->YScr2Bmp(View->GetOffsetY()));
  auto small = Colours(30, 20);
  IESetClipboardItems({{IEBmpClipboardFormat, IEDIBToBMPFile(IECopyBitmaptoDIBEx(*small, 0, 0, 0, 0, 150, 150))}});
  window->mnuPasteClick();
  ASSERT_EQ(View->LayersCount(), 2);
  EXPECT_EQ(View->GetLayer(1)->PosX, 50);
  EXPECT_EQ(View->GetLayer(1)->PosY, 30);
  EXPECT_EQ(corner, QPoint(50, 30));
  EXPECT_TRUE(kestrava::test::SamePixels(*Page(1), *before));  // not yet in the page
  // The next Paste puts it into the page.
  window->mnuPasteClick();
  EXPECT_EQ(View->LayersCount(), 1);
  auto merged = Page(1);
  ASSERT_EQ(merged->GetPixelFormat(), ie24RGB);
  EXPECT_TRUE(kestrava::test::SamePixels(*Part(*merged, QRect(50, 30, 30, 20), ie24RGB), *small));
  ASSERT_EQ(window->History.Count(), 1);
  window->mnuUndoClick();
  EXPECT_TRUE(kestrava::test::SamePixels(*Page(1), *before));
}

// A picture pasted over a page of 600 x 400 that has names, a host, map coordinates, XMP, IPTC
// and two boxes: the picture (640 x 300) becomes the page. The page keeps its names, host, XMP
// and IPTC title (tiffdump, exiftool); the map coordinates of the old picture go; the box that
// fits on the new picture stays where it lies and the one below its edge is moved inside. Ctrl+Z
// gives everything back.
TEST_F(AreaTest, APicturePastedOverAPageKeepsWhatDescribesThePage) {
  if (!kestrava::test::HaveTools({"tiffset", "tiffdump", "exiftool"}))
    GTEST_SKIP() << "needs libtiff's tools and exiftool";
  const fs::path original = Dir / "described.tif";
  ASSERT_TRUE(kestrava::test::WriteTestDocument(
      original.string(), {{TPageKind::Grey, 600, 400}, {TPageKind::Grey, 100, 80}}));
  constexpr std::pair<int32_t, const char*> kNames[] = {
      {269, "Minutes of the board"}, {270, "Signed copy"}, {285, "Page one"}, {316, "scanner7"}};
  for (const auto& [tag, text] : kNames)
    ASSERT_EQ(kestrava::test::RunTool(
                  {"tiffset", "-d", "0", "-s", std::to_string(tag), text, original.string()}),
              0);
  ASSERT_EQ(
      kestrava::test::RunTool({"exiftool", "-q", "-overwrite_original", "-PixelScale=0.5 0.5 0",
                               "-ModelTiePoint=0 0 0 100 200 0", "-XMP-dc:Title=Minutes",
                               "-IPTC:ObjectName=Board minutes", original.string()}),
      0);
  const fs::path file = Dir / "doc.tif";
  fs::copy_file(original, file);
  auto window = StartOn(file.string());
  window->Settings.Backup = false;
  QGuiApplication::clipboard()->clear();
  ClickPage(0);
  ClickTool(window->btnAnnBox);
  Drag(At(50, 50), At(149, 99));
  Drag(At(300, 320), At(399, 379));
  ClickTool(window->btnSelectObj);
  const std::vector<TRect> drawn =
      kestrava::test::AnnotationRects(*window->VavodIvMView1->GetMIO().GetParams(0));
  ASSERT_EQ(drawn.size(), 2u);
  ASSERT_GT(drawn[1].Bottom, 299);
  // The box that fits stays; the other comes up just inside the new picture's bottom edge.
  const int32_t up = 299 - drawn[1].Bottom;
  const std::vector<TRect> expected = {
      drawn[0], {drawn[1].Left, drawn[1].Top + up, drawn[1].Right, drawn[1].Bottom + up}};

  PictureOnClipboard(640, 300);
  QTest::keyClick(window.get(), Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(window->VavodIvMView1->ImageOriginalWidth(0), 640);
  ASSERT_EQ(window->VavodIvMView1->ImageOriginalHeight(0), 300);
  EXPECT_EQ(kestrava::test::AnnotationRects(*window->VavodIvMView1->GetMIO().GetParams(0)),
            expected);
  ClickPage(1);
  const fs::path pasted = Dir / "pasted.tif", undone = Dir / "undone.tif";
  ASSERT_TRUE(window->SaveAsTo(pasted.string()));
  EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(pasted, 0, 256), std::vector<double>{640});
  const std::vector<std::string> was = kestrava::test::TiffDumpDirectories(original);
  const std::vector<std::string> is = kestrava::test::TiffDumpDirectories(pasted);
  ASSERT_EQ(is.size(), 2u);
  for (const auto& [tag, text] : kNames)
    EXPECT_EQ(kestrava::test::TiffDumpTagIn(is[0], tag), kestrava::test::TiffDumpTagIn(was[0], tag))
        << "tag " << tag;
  EXPECT_FALSE(kestrava::test::TiffDumpTagIn(is[0], 33550)) << "the old picture's map coordinates";
  EXPECT_FALSE(kestrava::test::TiffDumpTagIn(is[0], 33922)) << "the old picture's map coordinates";
  const QJsonObject json = kestrava::test::ExifToolJson({"-G1", "-a"}, pasted.string());
  EXPECT_EQ(kestrava::test::JsonText(json, "XMP-dc:Title"), "Minutes");
  EXPECT_EQ(kestrava::test::JsonText(json, "IPTC:ObjectName"), "Board minutes");
  EXPECT_EQ(kestrava::test::AnnotationRects(pasted, 0), expected);

  QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
  ASSERT_TRUE(window->SaveAsTo(undone.string()));
  EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(undone, 0, 256), std::vector<double>{600});
  EXPECT_TRUE(kestrava::test::TiffDumpTagIn(kestrava::test::TiffDumpDirectories(undone)[0], 33550));
  EXPECT_EQ(kestrava::test::AnnotationRects(undone, 0), drawn);
}

TEST_F(AreaTest, ADamagedPictureOnTheClipboardChangesNothing) {
  auto window = StartWith({{TPageKind::Grey, 100, 80}});
  auto before = Page(0);
  std::vector<uint8_t> bmp = IEDIBToBMPFile(IECopyBitmaptoDIBEx(*Colours(30, 20), 0, 0, 0, 0, 150, 150));
  bmp[22] = 0x7F;  // a height of millions of rows in a file of a few hundred bytes
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {IEPngClipboardFormat, {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0}},
      {IEBmpClipboardFormat, bmp},
      {IEBmpClipboardFormat, std::vector<uint8_t>(bmp.begin(), bmp.begin() + 40)},
  };
  for (const auto& [format, bytes] : cases) {
    SCOPED_TRACE(format);
    IESetClipboardItems({{format, bytes}});
    window->mnuPasteClick();
    EXPECT_EQ(View->LayersCount(), 1);
    EXPECT_TRUE(window->History.Empty());
    EXPECT_TRUE(kestrava::test::SamePixels(*Page(0), *before));
  }
}

// A page that Undo puts back as it was is again what its file stores: saved, a JPEG page is
// written as that JPEG data (never coded again from its pixels), and a page whose resolution is
// given per centimetre keeps that unit and value. Through a crop, a quarter turn, a delete and a
// caption typed into the metadata dialog, each undone; libtiff's tools read the files.
TEST_F(AreaTest, APagePutBackByUndoIsWrittenAsItsFileStoresIt) {
  if (!kestrava::test::HaveTiffTools() || !kestrava::test::HaveTool("convert"))
    GTEST_SKIP() << "needs libtiff's tools and ImageMagick";
  const fs::path original = Dir / "original.tif", document = Dir / "photos.tif";
  // A JPEG page and an LZW page, both at 40 pixels per centimetre.
  ASSERT_EQ(kestrava::test::RunTool({"convert", "-seed", "7", "-size", "400x300", "plasma:", "-units",
                                     "PixelsPerCentimeter", "-density", "40", "-compress", "jpeg", "-quality", "60",
                                     (Dir / "jpeg.tif").string()}),
            0);
  ASSERT_EQ(kestrava::test::RunTool({"convert", "-seed", "9", "-size", "300x200", "plasma:", "-units",
                                     "PixelsPerCentimeter", "-density", "40", "-compress", "lzw",
                                     (Dir / "lzw.tif").string()}),
            0);
  ASSERT_EQ(kestrava::test::RunTool({"tiffcp", (Dir / "jpeg.tif").string(), (Dir / "lzw.tif").string(),
                                     original.string()}),
            0);
  struct Case {
    const char* name;
    std::function<void(TfrmMain&)> command;
  };
  const Case cases[] = {
      {"crop",
       [&](TfrmMain& window) {
         SelectWithMouse({50, 40}, {249, 199});
         ASSERT_TRUE(window.mnuCrop->isEnabled());
         window.mnuCrop->trigger();
       }},
      {"turn", [](TfrmMain& window) { window.mnuRotateRight->trigger(); }},
      {"delete", [](TfrmMain& window) { window.mnuDelete->trigger(); }},
      {"caption",
       [](TfrmMain& window) {
         window.mnuTIFFPropertiesClick();
         QTest::mouseClick(window.frmProperties->btnMetaData, Qt::LeftButton);
         auto* title = window.frmMetaData->findChild<QLineEdit*>("T_Title");
         ASSERT_NE(title, nullptr);
         title->setText("Harbour");
         QTest::mouseClick(window.frmMetaData->btnOK, Qt::LeftButton);
         window.frmProperties->close();
       }},
  };
  for (const Case& c : cases) {
    for (const int32_t page : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + " of page " + std::to_string(page));
      fs::copy_file(original, document, fs::copy_options::overwrite_existing);
      auto window = Start({document.string()});
      window->Settings.Backup = false;
      window->resize(900, 700);
      QApplication::processEvents();
      Window = window.get();
      View = window->VavodIv1;
      window->VavodIvMView1ImageSelect(page);
      QApplication::processEvents();
      c.command(*window);
      ASSERT_EQ(window->History.Count(), 1);
      window->mnuUndo->trigger();
      ASSERT_TRUE(window->History.Empty());
      ASSERT_TRUE(window->mnuSaveClick());
      for (const int32_t k : {0, 1}) {
        SCOPED_TRACE("saved page " + std::to_string(k));
        const std::vector<unsigned char> strips = kestrava::test::TiffStripBytes(document, k);
        EXPECT_FALSE(strips.empty());
        EXPECT_TRUE(strips == kestrava::test::TiffStripBytes(original, k)) << "the page was coded again";
        EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(document, k, 296), std::vector<double>{3});
        EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(document, k, 282), std::vector<double>{40});
        EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(document, k, 283), std::vector<double>{40});
      }
      EXPECT_TRUE(kestrava::test::Tiff2RgbaPixels(document, 0, Dir.path()) ==
                  kestrava::test::Tiff2RgbaPixels(original, 0, Dir.path()));
    }
  }
}

// A page that was changed is coded again, with its resolution in inches as the TIFF writer
// stores it: the value is the page's own (40 pixels per centimetre are 101.6 per inch, not 102).
TEST_F(AreaTest, AChangedPageKeepsItsExactResolution) {
  if (!kestrava::test::HaveTiffTools() || !kestrava::test::HaveTool("convert"))
    GTEST_SKIP() << "needs libtiff's tools and ImageMagick";
  const fs::path document = Dir / "metric.tif";
  ASSERT_EQ(kestrava::test::RunTool({"convert", "-size", "300x200", "gradient:", "-units", "PixelsPerCentimeter",
                                     "-density", "40", "-compress", "lzw", document.string()}),
            0);
  auto window = Start({document.string()});
  window->Settings.Backup = false;
  window->mnuRotateRight->trigger();
  ASSERT_TRUE(window->mnuSaveClick());
  EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(document, 0, 296), std::vector<double>{2});
  for (const int32_t tag : {282, 283}) {
    const std::vector<double> resolution = kestrava::test::TiffDumpTagNumbers(document, 0, tag);
    ASSERT_EQ(resolution.size(), 1u) << tag;
    EXPECT_NEAR(resolution[0], 101.6, 1e-3) << tag;
  }
}

}  // namespace
