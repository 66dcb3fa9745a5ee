// A picture pasted to float over a page (Ctrl+V of a picture smaller than the page, or of an
// area just cut with Ctrl+X) is a change of the document: the title shows the mark while it
// floats; every save, close, hand-over and page command first puts it into the page where the
// window shows it, as one Undo step with the paste; an Undo while it floats takes it away and
// leaves the page as it was. Driven through the window with keys, menus and clicks; the saved
// pages are read by Pillow and compared with a model made from the original page as Pillow
// reads it.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "annotations/ievect.h"
#include "app/model/single_instance.h"
#include "core/ietempfiles.h"
#include "tests/app/page_documents.h"
#include "tests/app/page_view_fixture.h"
#include "tests/app/save_as_dialog.h"
#include "tests/app/saved_as_shown.h"
#include "tests/support/folder_contents.h"
#include "tests/support/image_oracles.h"
#include "tests/support/same_pixels.h"
#include "tests/support/test_support.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::TPageKind;

constexpr int32_t kWidth = 850, kHeight = 1100;
constexpr int32_t kPictureWidth = 200, kPictureHeight = 100;
// Where the page view is scrolled to (at 100 %) when the picture is pasted: it floats there.
constexpr int32_t kLeft = 120, kTop = 340;
// The colour compression chosen in the options: LZW, so that a save keeps every pixel.
constexpr int32_t kLzw = 1;

// A page's pixels as 8-bit RGB rows.
struct TRgb {
  int32_t Width = 0, Height = 0;
  std::string Bytes;
  bool operator==(const TRgb&) const = default;
  char* At(int32_t x, int32_t y) { return &Bytes[(static_cast<size_t>(y) * Width + x) * 3]; }
  const char* At(int32_t x, int32_t y) const {
    return &Bytes[(static_cast<size_t>(y) * Width + x) * 3];
  }
};

// Page `page` of a file as Pillow decodes it; empty when Pillow cannot.
TRgb ReadWithPillow(const std::string& file, int32_t page) {
  const std::string read = kestrava::test::PillowPagePixels(file, page);
  TRgb rgb;
  const size_t end = read.find('\n');
  if (end == std::string::npos) return rgb;
  std::istringstream(read.substr(0, end)) >> rgb.Width >> rgb.Height;
  rgb.Bytes = read.substr(end + 1);
  return rgb;
}

// Where two pages differ first, for the failure message.
std::string FirstDifference(const TRgb& a, const TRgb& b) {
  if (a.Width != b.Width || a.Height != b.Height)
    return std::to_string(a.Width) + " x " + std::to_string(a.Height) + " against " +
           std::to_string(b.Width) + " x " + std::to_string(b.Height);
  for (size_t i = 0; i < a.Bytes.size() && i < b.Bytes.size(); ++i) {
    if (a.Bytes[i] == b.Bytes[i]) continue;
    const size_t pixel = i / 3;
    return "first at (" + std::to_string(pixel % a.Width) + ", " + std::to_string(pixel / a.Width) +
           ")";
  }
  return "none";
}

TRgb Part(const TRgb& page, const QRect& r) {
  TRgb part{r.width(), r.height(),
            std::string(static_cast<size_t>(r.width()) * r.height() * 3, '\0')};
  for (int32_t y = 0; y < r.height(); ++y)
    std::copy_n(page.At(r.x(), r.y() + y), r.width() * 3, part.At(0, y));
  return part;
}

// The picture put over the page with its top-left corner at (x, y).
TRgb Overlaid(TRgb page, const TRgb& picture, QPoint at) {
  for (int32_t y = 0; y < picture.Height; ++y)
    std::copy_n(picture.At(0, y), picture.Width * 3, page.At(at.x(), at.y() + y));
  return page;
}

// The page on a larger sheet of one colour, its top left corner at (x, y).
TRgb OnSheet(const TRgb& page, QSize sheet, QPoint at, QColor colour) {
  TRgb grown{sheet.width(), sheet.height(), {}};
  for (int32_t i = 0; i < sheet.width() * sheet.height(); ++i)
    grown.Bytes += {static_cast<char>(colour.red()), static_cast<char>(colour.green()),
                    static_cast<char>(colour.blue())};
  return Overlaid(grown, page, at);
}

TRgb Whitened(TRgb page, const QRect& r) {
  for (int32_t y = r.top(); y <= r.bottom(); ++y)
    std::fill_n(page.At(r.x(), y), r.width() * 3, '\xff');
  return page;
}

// The page turned: each pixel of the result taken from the page at from(x, y).
TRgb Turned(const TRgb& page, bool quarter, const std::function<QPoint(int32_t, int32_t)>& from) {
  TRgb turned{quarter ? page.Height : page.Width, quarter ? page.Width : page.Height, page.Bytes};
  for (int32_t y = 0; y < turned.Height; ++y) {
    for (int32_t x = 0; x < turned.Width; ++x) {
      const QPoint p = from(x, y);
      std::copy_n(page.At(p.x(), p.y()), 3, turned.At(x, y));
    }
  }
  return turned;
}
TRgb TurnedHalf(const TRgb& p) {
  return Turned(p, false,
                [&](int32_t x, int32_t y) { return QPoint(p.Width - 1 - x, p.Height - 1 - y); });
}
TRgb TurnedLeft(const TRgb& p) {
  return Turned(p, true, [&](int32_t x, int32_t y) { return QPoint(p.Width - 1 - y, x); });
}
TRgb TurnedRight(const TRgb& p) {
  return Turned(p, true, [&](int32_t x, int32_t y) { return QPoint(y, p.Height - 1 - x); });
}

class FloatingPasteTest : public PageViewFixture {
 protected:
  ~FloatingPasteTest() override { QGuiApplication::clipboard()->clear(); }

  // A window on a document of an 850 x 1100 grey page (with a box and a line when annotated)
  // and a smaller second one, page 1 shown at 100 % scrolled to (kLeft, kTop); a picture of
  // another program on the clipboard.
  std::unique_ptr<TfrmMain> Open(bool annotated = false) {
    auto window = StartWith(
        {{TPageKind::Grey, kWidth, kHeight, annotated}, {TPageKind::Grey, 300, 200}});
    File = (Dir / "pages.tif").string();
    Original = ReadWithPillow(File, 0);
    EXPECT_EQ(Original.Width, kWidth);
    window->Settings.Backup = false;
    window->Settings.DefColorCompression = kLzw;
    View->SetAutoFit(false);
    View->SetZoom(100);
    QApplication::processEvents();
    View->SetViewXY(kLeft, kTop);
    QApplication::processEvents();
    Picture = PatternOnClipboard();
    return window;
  }

  // A picture whose every pixel tells where it is, on the clipboard as PNG; returned as RGB.
  static TRgb PatternOnClipboard(int32_t width = kPictureWidth, int32_t height = kPictureHeight) {
    QImage picture(width, height, QImage::Format_RGB888);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        picture.setPixelColor(x, y, QColor(x & 0xFF, (2 * y) & 0xFF, (x + 3 * y) & 0xFF));
    PictureOnClipboard(picture);
    TRgb rgb{width, height, {}};
    for (int32_t y = 0; y < height; ++y)
      rgb.Bytes.append(reinterpret_cast<const char*>(picture.constScanLine(y)), width * 3);
    return rgb;
  }

  // Ctrl+V in the page view: the picture floats at the view's visible top-left corner, not in
  // the page yet, and the title marks the document changed.
  void PasteFloating() {
    QTest::keyClick(View, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(View->LayersCount(), 2);
    FloatsAt = {View->GetLayer(1)->PosX, View->GetLayer(1)->PosY};
    EXPECT_EQ(FloatsAt, QPoint(kLeft, kTop));
    EXPECT_TRUE(Window->windowTitle().endsWith("*]")) << Window->windowTitle().toStdString();
  }

  // Ctrl+V wherever the view is: the picture floats at its visible top-left corner.
  void PasteFloatingAnywhere() {
    QTest::keyClick(View, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(View->LayersCount(), 2);
    FloatsAt = {View->GetLayer(1)->PosX, View->GetLayer(1)->PosY};
  }

  // Page 1 as the window shows it with the picture floating.
  TRgb AsShown() const { return Overlaid(Original, Picture, FloatsAt); }

  // Another start of the program hands file over through the window's socket.
  bool HandOver(const std::string& file) {
    std::atomic<int> taken{-1};
    const std::string folder = (Dir / "run").string();
    const int32_t id = Window->Handle();
    std::thread sender(
        [&] { taken = SendHandOver(folder, id, file, kestrava::test::kPatienceMs) ? 1 : 0; });
    (void)QTest::qWaitFor([&] { return taken >= 0; }, kestrava::test::kPatienceMs * 2);
    sender.join();
    return taken == 1;
  }

  std::string File;
  TRgb Original, Picture;
  QPoint FloatsAt;
};

// Every way of saving, closing with Yes or opening another file handed over writes the page
// with the picture where the window showed it; a save leaves the document unmarked, a close
// asks first.
TEST_F(FloatingPasteTest, EveryWayOfSavingWritesTheFloatingPicture) {
  if (!kestrava::test::HavePythonModules("PIL")) GTEST_SKIP() << "needs Pillow";
  std::vector<TWayOfSaving> ways = WaysOfSaving();
  ways.push_back({"a file handed over by another start, Yes",
                  [this](TfrmMain& w) {
                    const fs::path handed = Dir / "handed.tif";
                    fs::copy_file(File, handed, fs::copy_options::overwrite_existing);
                    ASSERT_TRUE(HandOver(handed.string()));
                    ASSERT_TRUE(
                        QTest::qWaitFor([&] { return w.Doc.DocFileName == handed.string(); },
                                        kestrava::test::kPatienceMs));
                    WaitUntilLoaded(w);
                  },
                  true, nullptr});
  for (const TWayOfSaving& c : ways) {
    SCOPED_TRACE(c.Name);
    auto window = Open();
    PasteFloating();
    Shown.clear();
    Answer = QMessageBox::Yes;
    c.Save(*window);
    const TRgb saved = ReadWithPillow(c.SavedAs != nullptr ? (Dir / c.SavedAs).string() : File, 0);
    EXPECT_TRUE(saved == AsShown()) << FirstDifference(saved, AsShown());
    if (c.Closes) {
      EXPECT_EQ(Shown.size(), 1u) << "the question whether to save";
      continue;
    }
    EXPECT_TRUE(Shown.empty()) << Shown.front();
    EXPECT_EQ(View->LayersCount(), 1);
    EXPECT_FALSE(window->windowTitle().contains('*'));
    ASSERT_EQ(window->History.Count(), 1);
    EXPECT_EQ(window->History.Last().rfind("Paste, 0-", 0), 0u) << window->History.Last();
  }
}

// Closing while a picture floats asks whether to save: Cancel keeps the document with the
// picture in its page, still marked; No closes it and leaves the file as it was.
TEST_F(FloatingPasteTest, ClosingWhileAPictureFloatsAsks) {
  const auto documentClosed = [](TfrmMain& w) { return w.VavodIvMView1->ImageCount() == 0; };
  const auto windowClosed = [](TfrmMain& w) { return !w.isVisible(); };
  const struct {
    const char* Name;
    std::function<void(TfrmMain&)> Close;
    std::function<bool(TfrmMain&)> Closed;
  } cases[] = {
      {"File > Close", [](TfrmMain& w) { w.mnuClose->trigger(); }, documentClosed},
      {"File > Exit", [](TfrmMain& w) { w.mnuExit->trigger(); }, windowClosed},
      {"the window's close button", [](TfrmMain& w) { w.close(); }, windowClosed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto window = Open();
    const std::vector<unsigned char> stored = kestrava::test::ReadFileBytes(File);
    PasteFloating();
    Shown.clear();
    Answer = QMessageBox::Cancel;
    c.Close(*window);
    EXPECT_EQ(Shown.size(), 1u) << "the question whether to save";
    EXPECT_FALSE(c.Closed(*window));
    EXPECT_TRUE(window->windowTitle().endsWith("*]"));
    Shown.clear();
    Answer = QMessageBox::No;
    c.Close(*window);
    EXPECT_EQ(Shown.size(), 1u) << "the question whether to save";
    EXPECT_TRUE(c.Closed(*window));
    EXPECT_EQ(kestrava::test::ReadFileBytes(File), stored);
  }
}

// An Undo while the picture floats takes it away: the page is as it was, the step before stays
// for the next Undo, nothing of the paste's backup is left, and the document is unmarked when
// the paste alone had marked it.
TEST_F(FloatingPasteTest, AnUndoWhileThePictureFloatsTakesItAway) {
  const struct {
    const char* Name;
    std::function<void(TfrmMain&)> Undo;
  } undos[] = {
      {"Ctrl+Z", [this](TfrmMain&) { QTest::keyClick(View, Qt::Key_Z, Qt::ControlModifier); }},
      {"the Undo button", [](TfrmMain& w) { ClickToolBar(w, w.btnUndo); }},
      {"the page view's Undo", [](TfrmMain& w) { w.popUndo2->trigger(); }},
  };
  for (const auto& undo : undos) {
    SCOPED_TRACE(undo.Name);
    auto window = Open();
    TIEBitmap before;
    ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(0, before));
    const std::vector<std::string> files = kestrava::test::FolderContents(IETempPath());
    PasteFloating();
    EXPECT_TRUE(window->mnuUndo->isEnabled());
    undo.Undo(*window);
    EXPECT_EQ(View->LayersCount(), 1);
    TIEBitmap after;
    ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(0, after));
    EXPECT_TRUE(kestrava::test::SamePixels(after, before));
    EXPECT_TRUE(kestrava::test::SamePixels(*View->GetIEBitmap(), before)) << "the page view";
    EXPECT_TRUE(window->History.Empty());
    EXPECT_FALSE(window->Doc.Modified);
    EXPECT_FALSE(window->windowTitle().contains('*'));
    EXPECT_EQ(kestrava::test::FolderContents(IETempPath()), files);

    // After a turn of the page, the turn stays and so does the mark.
    window->mnuRotate180->trigger();
    ASSERT_EQ(window->History.Count(), 1);
    const std::string turn = window->History.Last();
    ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(0, before));
    View->SetViewXY(kLeft, kTop);
    PasteFloating();
    undo.Undo(*window);
    EXPECT_EQ(View->LayersCount(), 1);
    ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(0, after));
    EXPECT_TRUE(kestrava::test::SamePixels(after, before));
    EXPECT_EQ(window->History.GetLines(), std::vector<std::string>{turn});
    EXPECT_TRUE(window->windowTitle().endsWith("*]"));
  }
}

// A page command, or a look at another page, while the picture floats takes the page with the
// picture in it; the paste is an Undo step of its own before the command's.
TEST_F(FloatingPasteTest, APageCommandTakesThePageWithTheFloatingPicture) {
  if (!kestrava::test::HavePythonModules("PIL")) GTEST_SKIP() << "needs Pillow";
  struct Case {
    const char* Name;
    std::function<void(TfrmMain&)> Act;
    std::function<TRgb(const TRgb&)> Expected;  // the page after, from the page as shown
    int32_t SavedAt;                            // where the page is in the saved file
    int32_t Lines;                              // the undo lines after
  };
  const auto same = [](const TRgb& page) { return page; };
  const Case cases[] = {
      {"Page > Rotate 180", [](TfrmMain& w) { w.mnuRotate180->trigger(); }, TurnedHalf, 0, 2},
      {"the strip's Rotate left", [](TfrmMain& w) { w.mnuRotatePLeft->trigger(); }, TurnedLeft, 0,
       2},
      {"the Rotate right button", [](TfrmMain& w) { ClickToolBar(w, w.btnRotateRight); },
       TurnedRight, 0, 2},
      {"Page > Move right", [](TfrmMain& w) { w.mnuMoveRight->trigger(); }, same, 1, 2},
      {"page 2 clicked in the strip and page 1 again",
       [this](TfrmMain&) {
         ClickPage(1);
         ClickPage(0);
       },
       same, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto window = Open();
    PasteFloating();
    c.Act(*window);
    EXPECT_EQ(View->LayersCount(), 1);
    ASSERT_EQ(window->History.Count(), c.Lines);
    EXPECT_EQ(window->History.GetLines().front().rfind("Paste, 0-", 0), 0u)
        << window->History.GetLines().front();
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    const TRgb saved = ReadWithPillow(File, c.SavedAt);
    const TRgb expected = c.Expected(AsShown());
    EXPECT_TRUE(saved == expected) << FirstDifference(saved, expected);

    // Each step goes back by itself, the paste last.
    for (int32_t line = 0; line < c.Lines; ++line)
      QTest::keyClick(View, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(window->History.Empty());
    fs::remove(Dir / "undone.tif");
    kestrava::test::SaveAsThroughTheDialog(*window, "undone.tif");
    const TRgb undone = ReadWithPillow((Dir / "undone.tif").string(), 0);
    EXPECT_TRUE(undone == Original) << FirstDifference(undone, Original);
  }
}

// An area cut with Ctrl+X and pasted back with Ctrl+V floats at the visible top-left corner;
// Ctrl+S writes the page with the area white where it was cut and the picture where it floats.
TEST_F(FloatingPasteTest, AnAreaCutAndPastedBackIsSavedWhereItFloats) {
  if (!kestrava::test::HavePythonModules("PIL")) GTEST_SKIP() << "needs Pillow";
  auto window = Open();
  SelectWithMouse({kLeft + 300, kTop + 200}, {kLeft + 459, kTop + 289});
  const TIEMask& mask = *View->GetSelectionMask();
  const QRect cut(QPoint(mask.GetX1(), mask.GetY1()), QPoint(mask.GetX2(), mask.GetY2()));
  ASSERT_GT(cut.width(), 100);
  QTest::keyClick(View, Qt::Key_X, Qt::ControlModifier);
  ASSERT_EQ(window->History.Count(), 1);
  QTest::keyClick(View, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(View->LayersCount(), 2);
  const TIELayer& floating = *View->GetLayer(1);
  EXPECT_EQ(QRect(floating.PosX, floating.PosY, floating.Width, floating.Height),
            QRect(QPoint(kLeft, kTop), cut.size()));
  EXPECT_TRUE(window->windowTitle().endsWith("*]"));
  QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
  const TRgb saved = ReadWithPillow(File, 0);
  const TRgb expected = Overlaid(Whitened(Original, cut), Part(Original, cut), {kLeft, kTop});
  EXPECT_TRUE(saved == expected) << FirstDifference(saved, expected);
  EXPECT_EQ(window->History.Count(), 2);
  EXPECT_FALSE(window->windowTitle().contains('*'));
}

// A page keeps how it is written when that holds the picture put into it: a colour page its
// JPEG coding; a black-and-white, grey or palette page, which the picture's colours are put
// into, becomes a colour page with the colour default. tiffdump reads the coding written; the
// file holds what the window shows.
TEST_F(FloatingPasteTest, APageKeepsItsCodingWhereItHoldsThePicture) {
  const struct {
    const char* Name;
    TPageKind Kind;
    std::vector<double> Compression, Bits;
  } cases[] = {
      {"colour JPEG", TPageKind::Jpeg, {7}, {8, 8, 8}},
      {"Group 4", TPageKind::G4, {5}, {8, 8, 8}},
      {"grey", TPageKind::Grey, {5}, {8, 8, 8}},
      {"palette", TPageKind::Palette, {5}, {8, 8, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto window = StartWith({{c.Kind, 400, 300}});
    const fs::path file = Dir / "pages.tif";
    window->Settings.Backup = false;
    window->Settings.DefColorCompression = kLzw;
    PatternOnClipboard();
    QTest::keyClick(View, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(View->LayersCount(), 2);
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_FALSE(window->Doc.Modified);
    EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(file, 0, 259), c.Compression);
    EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(file, 0, 258), c.Bits);
    // The picture's edges and steps are sharp, where JPEG coding loses most.
    kestrava::test::ExpectSavedAsTheWindowHolds(*window, file, 160);
  }
}

// Where each object of a page lies.
std::vector<TRect> ObjectPlaces(TfrmMain& window, int32_t page) {
  const TIEImagingAnnot& marks = window.VavodIvMView1->GetMIO().GetParams(page)->GetImagingAnnot();
  std::vector<TRect> places;
  for (int32_t k = 0; k < marks.CountMarks(); ++k) places.push_back(marks.GetMark(k).GetBounds());
  return places;
}

// A picture that floats past the page's edges (pasted with the view scrolled to the page's lower
// right, or stretched past its corners by a grip) goes into the page as the window shows it: the
// page grows to hold it, the rest of the new area in the page view's background. Past the right
// and bottom edges the page's own pixels and objects stay where they were; past the left or top
// edge they move right or down with each other. One Undo gives the page back whole.
TEST_F(FloatingPasteTest, APicturePastThePagesEdgeGrowsThePageToHoldIt) {
  if (!kestrava::test::HavePythonModules("PIL")) GTEST_SKIP() << "needs Pillow";
  // At 100 % a page pixel is a view pixel.
  const struct {
    const char* Name;
    std::function<void()> Float;
  } cases[] = {
      {"a 600 x 650 picture pasted at 100 % with the view scrolled by End and Right",
       [this] {
         Picture = PatternOnClipboard(600, 650);
         QTest::keyClick(View, Qt::Key_End);
         for (int32_t i = 0; i < 60; ++i) QTest::keyClick(View, Qt::Key_Right);
         PasteFloatingAnywhere();
       }},
      {"a picture stretched by its lower-right grip past the page's corner",
       [this] {
         PasteFloatingAnywhere();
         const TRect r = View->GetLayer(1)->ViewRect;
         const QPoint past(kWidth + 70 - (kLeft + kPictureWidth),
                           kHeight + 40 - (kTop + kPictureHeight));
         Drag({r.Right, r.Bottom}, QPoint(r.Right, r.Bottom) + past);
       }},
      {"a picture stretched by its upper-left grip past the page's corner",
       [this] {
         PasteFloatingAnywhere();
         const TRect r = View->GetLayer(1)->ViewRect;
         Drag({r.Left, r.Top}, QPoint(r.Left, r.Top) - QPoint(kLeft + 40, kTop + 25));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto window = Open(true);
    const std::vector<TRect> objects = ObjectPlaces(*window, 0);
    ASSERT_EQ(objects.size(), 2u);
    c.Float();
    const TIELayer& floating = *View->GetLayer(1);
    const QRect on(floating.PosX, floating.PosY, floating.GetWidth(), floating.GetHeight());
    ASSERT_FALSE(QRect(0, 0, kWidth, kHeight).contains(on));
    // Where the page's own pixels go, and the picture with them.
    const QPoint page(std::max(0, -on.left()), std::max(0, -on.top()));
    const QRect picture = on.translated(page);
    const QSize sheet(std::max(page.x() + kWidth, picture.right() + 1),
                      std::max(page.y() + kHeight, picture.bottom() + 1));

    Shown.clear();
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(Shown.empty()) << Shown.front();
    EXPECT_FALSE(window->windowTitle().contains('*'));
    TRgb saved = ReadWithPillow(File, 0);
    ASSERT_EQ(QSize(saved.Width, saved.Height), sheet);
    TRgb expected = OnSheet(Original, sheet, page, QColor(0x80, 0x80, 0x80));
    if (on.size() == QSize(Picture.Width, Picture.Height)) {
      expected = Overlaid(expected, Picture, picture.topLeft());
    } else {
      // A stretched picture is resampled: its area is left to the resampling, the rest is known.
      saved = Whitened(saved, picture);
      expected = Whitened(expected, picture);
    }
    EXPECT_TRUE(saved == expected) << FirstDifference(saved, expected);
    // The window's page is what the file holds, to its thumbnail: nothing of it is see-through.
    TIEBitmap inWindow;
    ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(0, inWindow));
    EXPECT_FALSE(inWindow.HasAlphaChannel());
    std::vector<TRect> moved = objects;
    for (TRect& r : moved) r = {r.Left + page.x(), r.Top + page.y(), r.Right + page.x(), r.Bottom + page.y()};
    EXPECT_EQ(ObjectPlaces(*window, 0), moved);

    QTest::keyClick(View, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(window->History.Empty());
    EXPECT_EQ(ObjectPlaces(*window, 0), objects);
    fs::remove(Dir / "undone.tif");
    kestrava::test::SaveAsThroughTheDialog(*window, "undone.tif");
    const TRgb undone = ReadWithPillow((Dir / "undone.tif").string(), 0);
    EXPECT_TRUE(undone == Original) << FirstDifference(undone, Original);
  }
}

}  // namespace
