// Stamps in the main window: the batch with its undo line, ESC and Undo, ESC in the idle dialog,
// annotation stamps on protected pages with the user's clipboard left alone, and both stamp
// dialogs driven with the mouse and keyboard off screen. With KESTRAVA_SCREENSHOT_DIR set the
// dialogs are also saved as pictures there (run under Xvfb for the screenshots of the real
// window system).
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "annotations/ieqimage.h"
#include "annotations/ievect.h"
#include "annotations/imagingannot_objects.h"
#include "app/annotate/annotation_password.h"
#include "app/annotate/password_dialogs.h"
#include "app/model/messages.h"
#include "app/model/undo_log.h"
#include "app/stamps/barcode_stamp_dialog.h"
#include "app/stamps/barcode_symbols.h"
#include "app/stamps/stamp_dialog.h"
#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/four_state_bars.h"
#include "tests/support/image_oracles.h"
#include "tests/support/same_pixels.h"
#include "tests/support/set_up.h"
#include "tests/support/stamp_files.h"
#include "tests/support/temp_folder_gone.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::RunTool;

class StampsTest : public MainWindowFixture {
 protected:
  // A document of white colour pages (LZW) of the sizes given; page 0 may carry annotations
  // protected by a password marker.
  std::string WhiteDocument(const std::vector<std::pair<int32_t, int32_t>>& sizes, bool protectedFirst = false) {
    const std::string file = (Dir / "white.tif").string();
    TIEMViewStore strip;
    for (int32_t i = 0; i < static_cast<int32_t>(sizes.size()); ++i) {
      TIEBitmap page(sizes[static_cast<size_t>(i)].first, sizes[static_cast<size_t>(i)].second, ie24RGB);
      page.Fill(clWhite);
      // A mark of its own on every page, so that pages tell apart.
      page.FillRect(2 + i, 2, 4 + i, 4, 0);
      strip.InsertImage(i);
      strip.SetImage(i, page);
      TIOParamsVals& p = *strip.GetMIO().GetParams(i);
      p.SetDpiX(150);
      p.SetDpiY(150);
      p.BitsPerSample = 8;
      p.SamplesPerPixel = 3;
      p.TIFF_PhotometInterpret = ioTIFF_RGB;
      p.TIFF_Compression = ioTIFF_LZW;
      if (i == 0 && protectedFirst) {
        TIEVectObjects layer;
        const int32_t marker = layer.AddObjectFromTemplate();
        layer.SetObjKind(marker, vokText);
        layer.SetObjText(marker, "$pw$abcd");
        layer.SetObjRect(marker, TRect{0, 0, 30, 10});
        const int32_t box = layer.AddObjectFromTemplate();
        layer.SetObjKind(box, vokBox);
        layer.SetObjRect(box, TRect{50, 50, 90, 80});
        BuildFromVectObjects(p.GetImagingAnnot(), &layer);
        p.ImagingAnnotTag = 32933;
      }
    }
    strip.GetMIO().SaveToFileTIFF(file);
    EXPECT_FALSE(strip.GetMIO().Aborting);
    return file;
  }

  std::string StampPicture(int32_t w, int32_t h, TColor colour, const std::string& name = "stamp.bmp") {
    TIEBitmap picture(w, h, ie24RGB);
    picture.Fill(colour);
    const std::string file = (Dir / name).string();
    TVavodIvIO io(picture);
    io.SaveToFile(file);
    return file;
  }

  std::string StampObjects() {
    TIEVectObjects layer;
    const int32_t box = layer.AddObjectFromTemplate();
    layer.SetObjKind(box, vokBox);
    layer.SetObjRect(box, TRect{0, 0, 39, 19});
    const int32_t line = layer.AddObjectFromTemplate();
    layer.SetObjKind(line, vokLine);
    layer.SetObjRect(line, TRect{0, 19, 39, 0});
    const std::string file = (Dir / "approved.iev").string();
    kestrava::test::RequireSetUp(layer.SaveObjectsToFile(file), "writing the stamp file");
    return file;
  }

  static void SelectAll(TfrmMain& window) {
    window.VavodIvMView1->MultiSelecting = true;
    for (int32_t i = 0; i < window.VavodIvMView1->ImageCount(); ++i) window.VavodIvMView1->SetSelectedImage(i);
    window.VavodIvMView1->MultiSelecting = false;
  }

  // Opens the Barcode Stamp Tool on the window and takes the shown dialog through the steps
  // before closing it.
  static void WithBarcodeDialog(TfrmMain& window, const std::function<void(TfrmBarStamp&)>& steps) {
    bool ran = false;
    window.ShowStampDialog = [&](TStampDialog& d) {
      auto& dialog = static_cast<TfrmBarStamp&>(d);
      dialog.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kestrava::test::kPatienceMs));
      steps(dialog);
      ran = true;
      dialog.btnClose->click();
    };
    window.mnuBarStampClick();
    EXPECT_TRUE(ran);
  }

  // What zbarimg reads from page 0 saved as the PNG file.
  static std::string ReadBarcodes(TfrmMain& window, const std::string& file) {
    TIEBitmap page;
    EXPECT_TRUE(window.VavodIvMView1->CopyToIEBitmap(0, page));
    TVavodIvIO io(page);
    io.SaveToFile(file);
    std::string out;
    EXPECT_EQ(RunTool({"zbarimg", "--nodbus", "-q", file}, &out), 0);
    return out;
  }

  // The rectangle of the page's non-white pixels right of and below (10, 10).
  static TRect Changed(TfrmMain& window, int32_t page) {
    TIEBitmap image;
    EXPECT_TRUE(window.VavodIvMView1->CopyToIEBitmap(page, image));
    TRect box{image.GetWidth(), image.GetHeight(), -1, -1};
    for (int32_t y = 10; y < image.GetHeight(); ++y) {
      for (int32_t x = 10; x < image.GetWidth(); ++x) {
        const TIERGBTriple c = image.GetPixelAsRGB(x, y);
        if (c.r == 255 && c.g == 255 && c.b == 255) continue;
        box.Left = std::min(box.Left, x);
        box.Top = std::min(box.Top, y);
        box.Right = std::max(box.Right, x);
        box.Bottom = std::max(box.Bottom, y);
      }
    }
    return box;
  }

  static void Screenshot(QWidget& dialog, const char* name) {
    const char* folder = std::getenv("KESTRAVA_SCREENSHOT_DIR");
    if (folder == nullptr || *folder == '\0') return;
    QTest::qWait(300);
    dialog.grab().save(QString::fromStdString((fs::path(folder) / name).string()));
  }
};

TEST_F(StampsTest, EscAfterTwoOfFivePagesLeavesTwoTokensAndUndoRestoresThem) {
  const std::string original = WhiteDocument({{200, 150}, {200, 150}, {180, 120}, {200, 150}, {220, 160}});
  auto window = Start({original});
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 5);
  const std::string stamp = StampPicture(30, 20, clRed);
  TfrmStamp dialog(*window, window.get());
  window->frmStamp = &dialog;
  std::vector<int32_t> progress;
  QObject::connect(dialog.ProgressBar1, &QProgressBar::valueChanged, [&](int value) {
    progress.push_back(value);
    // ESC typed while the second page is under way.
    if (value == 40) {
      QCoreApplication::postEvent(&dialog, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
      QCoreApplication::postEvent(&dialog, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
    }
  });
  window->AddStamp(stamp, true, 9, -20, -20, scStamp);
  window->frmStamp = nullptr;

  EXPECT_EQ(progress, (std::vector<int32_t>{0, 20, 40}));
  const std::string line = window->History.Last();
  ASSERT_EQ(line.rfind("Stamp, ", 0), 0u) << line;
  const std::vector<TUndoToken> tokens = UndoTokens(line.substr(7));
  ASSERT_EQ(tokens.size(), 2u) << line;
  EXPECT_EQ(tokens[0].Page, 0);
  EXPECT_EQ(tokens[1].Page, 1);
  EXPECT_EQ(line.back(), ' ');
  EXPECT_EQ(Changed(*window, 0), (TRect{150, 110, 179, 129}));
  EXPECT_EQ(Changed(*window, 1), (TRect{150, 110, 179, 129}));
  EXPECT_EQ(Changed(*window, 2).Right, -1);
  EXPECT_EQ(window->ProgressBar1->isVisible(), false);
  EXPECT_EQ(dialog.RzStatusPane2->text().toStdString(), "Aborted by user. Finished: 2 page(s) stamped.");

  // Undo puts both pages back; saved, the document's pixels and tags equal the original's in
  // tiffcmp (-t), which reports differences as text: no page written anew gains a page number
  // its file did not hold.
  const auto differences = [](const std::string& a, const std::string& b) {
    std::string out;
    RunTool({"tiffcmp", "-t", a, b}, &out, kestrava::test::ToolOutput::StdoutAndStderr);
    std::istringstream lines(out);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.rfind("Directory ", 0) != 0) kept += line + "\n";
    }
    return kept;
  };
  window->mnuUndoClick();
  EXPECT_EQ(window->History.Count(), 0);
  EXPECT_EQ(Changed(*window, 0).Right, -1);
  EXPECT_EQ(Changed(*window, 1).Right, -1);
  const std::string undone = (Dir / "undone.tif").string();
  ASSERT_TRUE(window->SaveAsTo(undone));
  EXPECT_EQ(differences(original, undone), "");
  // The oracle sees a stamp: the same document stamped again and saved differs.
  SelectAll(*window);
  window->AddStamp(stamp, true, 9, -20, -20, scStamp);
  const std::string stamped = (Dir / "stamped.tif").string();
  ASSERT_TRUE(window->SaveAsTo(stamped));
  EXPECT_NE(differences(original, stamped), "");
}

// A stamp placed past the page's right and bottom edges makes the page larger there: the old
// pixels keep their places, the stamp lies where it was placed, and the file written holds the
// larger page (tiffdump's size, Pillow's pixels are the window's). Undo gives the page back at
// its size.
TEST_F(StampsTest, AStampPastThePagesEdgesMakesThePageLarger) {
  auto window = Start({WhiteDocument({{200, 150}, {200, 150}})});
  const std::string stamp = StampPicture(30, 20, clRed);
  window->VavodIvMView1->DeselectNone();
  window->VavodIvMView1->SetSelectedImage(0);
  // Anchored at the bottom right corner, 10 pixels further right and down.
  window->AddStamp(stamp, false, 9, 10, 10, scStamp);
  ASSERT_EQ(window->History.Count(), 1);
  TIEBitmap page;
  ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(0, page));
  EXPECT_EQ(page.GetWidth(), 210);
  EXPECT_EQ(page.GetHeight(), 160);
  const auto colour = [&page](int32_t x, int32_t y) {
    const TIERGBTriple c = page.GetPixelAsRGB(x, y);
    return std::vector<int32_t>{c.r, c.g, c.b};
  };
  EXPECT_EQ(colour(3, 3), (std::vector<int32_t>{0, 0, 0})) << "the page's own mark";
  EXPECT_EQ(colour(100, 100), (std::vector<int32_t>{255, 255, 255}));
  for (const auto& [x, y] : {std::pair{180, 140}, std::pair{209, 159}})
    EXPECT_EQ(colour(x, y), (std::vector<int32_t>{255, 0, 0})) << "the stamp at " << x << "," << y;

  const fs::path saved = Dir / "larger.tif";
  ASSERT_TRUE(window->SaveAsTo(saved.string()));
  EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(saved, 0, 256), std::vector<double>{210});
  EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(saved, 0, 257), std::vector<double>{160});
  EXPECT_TRUE(kestrava::test::PillowPagePixels(saved.string(), 0) ==
              kestrava::test::RgbPixelsWithSize(page))
      << "Pillow's pixels are not the window's";

  window->mnuUndoClick();
  EXPECT_EQ(window->History.Count(), 0);
  TIEBitmap undone;
  ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(0, undone));
  EXPECT_EQ(undone.GetWidth(), 200);
  EXPECT_EQ(undone.GetHeight(), 150);
}

TEST_F(StampsTest, ProgressNeverShows100AndNoTargetPagesDoNothing) {
  auto window = Start({WhiteDocument({{100, 80}, {100, 80}, {100, 80}})});
  const std::string stamp = StampPicture(10, 10, clBlack);
  TfrmStamp dialog(*window, window.get());
  window->frmStamp = &dialog;
  std::vector<int32_t> progress;
  QObject::connect(dialog.ProgressBar1, &QProgressBar::valueChanged, [&](int value) { progress.push_back(value); });
  window->AddStamp(stamp, true, 1, 20, 20, scStamp);
  EXPECT_EQ(progress, (std::vector<int32_t>{0, 33, 67, 99}));
  const int32_t lines = window->History.Count();
  window->VavodIvMView1->DeselectNone();
  window->AddStamp(stamp, false, 1, 20, 20, scStamp);
  EXPECT_EQ(window->History.Count(), lines);
  EXPECT_EQ(dialog.RzStatusPane2->text().toStdString(), "Finished: 0 page(s) stamped.");
  window->frmStamp = nullptr;
}

// A page whose backup for Undo cannot be written is not stamped; the run says which pages were
// left as they were, once, when it ends.
TEST_F(StampsTest, PagesWhoseBackupCannotBeWrittenAreNotStampedAndNamed) {
  auto window = Start({WhiteDocument({{100, 80}, {100, 80}, {100, 80}})});
  const std::string stamp = StampPicture(10, 10, clBlack);
  window->VavodIvMView1->DeselectNone();
  window->VavodIvMView1->MultiSelecting = true;
  for (const int32_t page : {0, 2}) window->VavodIvMView1->SetSelectedImage(page);
  window->VavodIvMView1->MultiSelecting = false;
  {
    const kestrava::test::TemporaryFolderGone gone(Dir / "gone");
    window->AddStamp(stamp, false, 1, 20, 20, scStamp);
  }
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], "The backup for Undo of page(s) 1, 3 could not be written: The folder \"" +
                          (Dir / "gone").string() +
                          "\" does not exist. These pages were left as they were.");
  for (int32_t page = 0; page < 3; ++page) EXPECT_EQ(Changed(*window, page).Right, -1) << page;
  EXPECT_TRUE(window->History.Empty());
  EXPECT_FALSE(window->Doc.Modified);
}

TEST_F(StampsTest, ABlackAndWhitePageKeepsItsFormatOnlyForBarcodes) {
  const std::string file = (Dir / "bw.tif").string();
  {
    TIEMViewStore strip;
    for (int32_t i = 0; i < 2; ++i) {
      TIEBitmap page(200, 100, ie1g);
      page.Fill(1);
      strip.InsertImage(i);
      strip.SetImage(i, page);
      TIOParamsVals& p = *strip.GetMIO().GetParams(i);
      p.BitsPerSample = 1;
      p.SamplesPerPixel = 1;
      p.TIFF_PhotometInterpret = ioTIFF_WHITEISZERO;
      p.TIFF_Compression = ioTIFF_G4FAX;
    }
    strip.GetMIO().SaveToFileTIFF(file);
  }
  auto window = Start({file});
  const std::string stamp = StampPicture(20, 20, clBlack);
  window->VavodIvMView1->DeselectNone();
  window->VavodIvMView1->SetSelectedImage(0);
  window->AddStamp(stamp, false, 5, 0, 0, scBarcode);
  window->VavodIvMView1->DeselectNone();
  window->VavodIvMView1->SetSelectedImage(1);
  window->AddStamp(stamp, false, 5, 0, 0, scStamp);
  const std::string saved = (Dir / "bw-saved.tif").string();
  ASSERT_TRUE(window->SaveAsTo(saved));
  const std::vector<std::string> dirs = kestrava::test::TiffInfoDirectories(saved);
  ASSERT_EQ(dirs.size(), 2u);
  EXPECT_NE(dirs[0].find("Bits/Sample: 1"), std::string::npos) << dirs[0];
  EXPECT_NE(dirs[0].find("CCITT Group 4"), std::string::npos) << dirs[0];
  // The stamp dialog's stamp made it a colour page with the colour pages' compression.
  EXPECT_NE(dirs[1].find("Samples/Pixel: 3"), std::string::npos) << dirs[1];
  EXPECT_NE(dirs[1].find("Bits/Sample: 8"), std::string::npos) << dirs[1];
  EXPECT_EQ(Changed(*window, 0), (TRect{90, 40, 109, 59}));
}

TEST_F(StampsTest, AnAnnotationStampOnAProtectedPageKeepsItsMarkerAndTheClipboard) {
  const std::string file = WhiteDocument({{300, 200}, {300, 200}}, true);
  auto window = Start({file});
  // The user opens the protected page with its password.
  window->frmPasswordGet->Ask = [](TfrmPasswordGet& dialog) {
    dialog.Edit1->setText("abcd");
    return true;
  };
  window->annSetPasswordClick();
  ASSERT_EQ(window->AnnPasswordState, apsUnlocked);
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText("the user's text");
  const std::string stamp = StampObjects();
  SelectAll(*window);
  window->AddStampAnn(stamp, false, 3, -10, 10, scStamp);
  EXPECT_EQ(clipboard->text().toStdString(), "the user's text");
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  clipboard->setImage(picture);
  window->AddStampAnn(StampPicture(16, 8, clRed), false, 1, 0, 0, scStamp);
  EXPECT_EQ(clipboard->image().convertToFormat(QImage::Format_RGB32), picture);

  const std::string saved = (Dir / "annotated.tif").string();
  ASSERT_TRUE(window->SaveAsTo(saved));
  EXPECT_FALSE(kestrava::test::TiffDumpTagBytes(saved, 0, 32933).empty());
  EXPECT_TRUE(kestrava::test::TiffDumpTagBytes(saved, 0, 32932).empty());
  EXPECT_FALSE(kestrava::test::TiffDumpTagBytes(saved, 1, 32932).empty());

  TIEMViewStore strip;
  strip.GetMIO().LoadFromFileTIFF(saved);
  ASSERT_EQ(strip.ImageCount(), 2);
  TIEVectObjects objects;
  CreateVectObjects(strip.GetMIO().GetParams(0)->GetImagingAnnot(), &objects);
  // The marker, the page's box, the stamp's box and line, the picture.
  ASSERT_EQ(objects.ObjectCount(), 5);
  EXPECT_EQ(objects.GetObjText(objects.GetObjectHandle(0)), "$pw$abcd");
  EXPECT_EQ(objects.GetObjRect(objects.GetObjectHandle(2)), (TRect{250, 10, 289, 29}));
  EXPECT_EQ(objects.GetObjRect(objects.GetObjectHandle(4)), (TRect{0, 0, 15, 7}));
  // The page images are as they were.
  TIEBitmap page;
  strip.CopyToIEBitmap(1, page);
  EXPECT_EQ(page.GetPixelFormat(), ie24RGB);
  const TIERGBTriple white = page.GetPixelAsRGB(260, 20);
  EXPECT_EQ(white.r + white.g + white.b, 765);
}

// A page whose annotations are locked (its password not given) takes no stamp as annotation
// from either dialog: it is passed over, the dialog says so, and a save writes its annotations as
// they were read (tiffdump); the other page has its stamp.
TEST_F(StampsTest, AnAnnotationStampPassesOverALockedPageAndSaysSo) {
  if (!kestrava::test::HaveTool("tiffdump")) GTEST_SKIP() << "needs libtiff's tools";
  const std::string file = WhiteDocument({{300, 200}, {300, 200}}, true);
  const std::vector<uint8_t> locked = kestrava::test::TiffDumpTagBytes(file, 0, 32933);
  const std::vector<uint8_t> open = kestrava::test::TiffDumpTagBytes(file, 1, 32932);
  ASSERT_FALSE(locked.empty());
  const std::string stamp = StampObjects();
  for (const bool barcode : {false, true}) {
    SCOPED_TRACE(barcode ? "barcode stamp" : "batch stamp");
    auto window = Start({file});
    ASSERT_EQ(window->AnnPasswordState, apsLocked);
    std::string said;
    window->ShowStampDialog = [&](TStampDialog& dialog) {
      dialog.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kestrava::test::kPatienceMs));
      if (auto* batch = dynamic_cast<TfrmStamp*>(&dialog)) {
        batch->ChooseFile = [&](const std::vector<TFileFilter>&, int32_t, const std::string&) { return stamp; };
        QTest::mouseClick(batch->btnSelect, Qt::LeftButton);
      }
      dialog.RB_All->setChecked(true);
      dialog.RB_AsAnnotation->setChecked(true);
      QTest::mouseClick(dialog.btnStart, Qt::LeftButton);
      said = dialog.RzStatusPane2->text().toStdString();
      dialog.btnClose->click();
    };
    if (barcode) {
      window->mnuBarStampClick();
    } else {
      window->mnuStampClick();
    }
    EXPECT_EQ(said, "Finished: 1 page(s) stamped. 1 page(s) whose annotations are locked by a password were passed "
                    "over.");
    const std::string saved = (Dir / "stamped.tif").string();
    ASSERT_TRUE(window->SaveAsTo(saved));
    EXPECT_EQ(kestrava::test::TiffDumpTagBytes(saved, 0, 32933), locked);
    EXPECT_TRUE(kestrava::test::TiffDumpTagBytes(saved, 0, 32932).empty());
    EXPECT_GT(kestrava::test::TiffDumpTagBytes(saved, 1, 32932).size(), open.size());
    // One Undo takes back what was stamped: the page that was passed over kept no backup.
    const std::vector<std::string>& lines = window->History.GetLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Stamp, 1-", 0), 0u) << lines[0];
  }
}

TEST_F(StampsTest, TheStampSubmenuOffersTheFoldersAnnotationStampsAndPlacesTheChosenOne) {
  auto window = Start({WhiteDocument({{300, 200}})});
  const fs::path folder = Dir / "stamps";
  fs::create_directories(folder);
  fs::copy_file(StampObjects(), folder / "approved.iev");
  fs::copy_file(StampObjects(), folder / "Paid.IEV");
  StampPicture(40, 20, clRed, "stamps/logo.bmp");
  window->Settings.StampFolder = folder.string();
  // The tools switched on again, as a document opening does, build the submenu.
  window->SetA(false);
  window->SetA(true);
  QMenu* menu = window->btnStamp->menu();
  ASSERT_NE(menu, nullptr);
  menu->popup(window->mapToGlobal(QPoint(100, 100)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, kestrava::test::kPatienceMs));
  // The annotation stamps only, by name, each with its full name as hint.
  std::vector<std::string> captions, hints;
  for (const QAction* item : menu->actions()) {
    captions.push_back(item->text().toStdString());
    hints.push_back(item->toolTip().toStdString());
  }
  EXPECT_EQ(captions, (std::vector<std::string>{"approved.iev", "Paid.IEV"}));
  EXPECT_EQ(hints, (std::vector<std::string>{folder.string() + "/approved.iev", folder.string() + "/Paid.IEV"}));
  // The first item chosen with the keys.
  QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }, kestrava::test::kPatienceMs));
  EXPECT_EQ(window->StampAnnFile, folder.string() + "/approved.iev");
  EXPECT_TRUE(window->btnStamp->isChecked());
  EXPECT_TRUE(menu->actions()[0]->isChecked());
  EXPECT_FALSE(menu->actions()[1]->isChecked());
  // A click on the page places the stamp there: its lower left corner at the click.
  TVavodIvVect& view = *window->VavodIv1;
  window->SetModifiedMark(false, -2);
  const QPoint at(view.XBmp2Scr(60), view.YBmp2Scr(150));
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
  ASSERT_EQ(view.ObjectCount(), 2);
  const int32_t frame = view.GetObjectHandle(0);
  EXPECT_NEAR(view.GetObjLeft(frame), 60, 1);
  EXPECT_NEAR(view.GetObjTop(frame) + view.GetObjHeight(frame), 150, 6);
  EXPECT_EQ(window->VavodIvMView1->GetMIO().GetParams(0)->GetImagingAnnot().CountMarks(), 2);
  EXPECT_TRUE(window->Doc.Modified);
  EXPECT_TRUE(window->PageCaptions[0].Changed);
  // Rebuilt (as after saving an annotation into the folder), the menu keeps the choice.
  window->SetStampMenu();
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_TRUE(menu->actions()[0]->isChecked());
  // One Undo takes the stamp away.
  ASSERT_TRUE(window->mnuUndo->isEnabled());
  window->mnuUndoClick();
  EXPECT_EQ(view.ObjectCount(), 0);
  EXPECT_EQ(window->VavodIvMView1->GetMIO().GetParams(0)->GetImagingAnnot().CountMarks(), 0);
  // A stamp whose file went away is no choice: no item stays checked.
  fs::remove(folder / "Paid.IEV");
  menu->actions()[1]->trigger();
  EXPECT_EQ(window->StampAnnFile, "");
  window->SetStampMenu();
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_FALSE(menu->actions()[0]->isChecked());
}

// A stamp file beyond what a stamp may hold places nothing and says why, from the batch and
// from the stamp tool; the document stays as it was.
TEST_F(StampsTest, AStampThatCannotBeReadPlacesNothingAndSaysWhy) {
  auto window = Start({WhiteDocument({{300, 200}, {300, 200}})});
  const std::string file = (Dir / "boxes.iev").string();
  kestrava::test::WriteFileBytes(file, kestrava::test::BoxesStamp(kMaxStampObjects + 1));
  const std::string reason =
      "The stamp \"boxes.iev\" could not be read: There are more than 10000 objects";
  SelectAll(*window);
  window->AddStampAnn(file, true, 1, 0, 0, scStamp);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].rfind(reason, 0), 0u) << Shown[0];
  EXPECT_TRUE(window->History.Empty());
  EXPECT_FALSE(window->Doc.Modified);
  EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);

  window->StampAnnFile = file;
  window->btnStamp->setChecked(true);
  window->A17Click(window->btnStamp);
  TVavodIvVect& view = *window->VavodIv1;
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(view.XBmp2Scr(60), view.YBmp2Scr(150)));
  ASSERT_EQ(Shown.size(), 2u);
  EXPECT_EQ(Shown[1].rfind(reason, 0), 0u) << Shown[1];
  EXPECT_EQ(view.ObjectCount(), 0);
  EXPECT_FALSE(window->Doc.Modified);
}

// The same through the Batch Stamp dialog: a stamp file that cannot be read is refused as it is
// chosen (the window says why, and OK stays off); one that turns bad before OK places nothing,
// the window says why and the dialog that no page was stamped.
TEST_F(StampsTest, TheBatchStampRefusesAStampThatCannotBeReadAndSaysWhy) {
  auto window = Start({WhiteDocument({{300, 200}, {300, 200}})});
  const std::string bad = (Dir / "boxes.iev").string(), good = (Dir / "fine.iev").string();
  kestrava::test::WriteFileBytes(bad, kestrava::test::BoxesStamp(kMaxStampObjects + 1));
  kestrava::test::WriteFileBytes(good, kestrava::test::BoxesStamp(3));
  const std::string why = " could not be read: There are more than 10000 objects";
  bool ran = false;
  window->ShowStampDialog = [&](TStampDialog& d) {
    auto& dialog = static_cast<TfrmStamp&>(d);
    std::string chosen = bad;
    dialog.ChooseFile = [&](const std::vector<TFileFilter>&, int32_t, const std::string&) { return chosen; };
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kestrava::test::kPatienceMs));
    QTest::mouseClick(dialog.btnSelect, Qt::LeftButton);
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0].rfind("The stamp \"boxes.iev\"" + why, 0), 0u) << Shown[0];
    EXPECT_EQ(dialog.E_File->text().toStdString(), "");
    EXPECT_FALSE(dialog.btnStart->isEnabled());

    chosen = good;
    QTest::mouseClick(dialog.btnSelect, Qt::LeftButton);
    ASSERT_TRUE(dialog.btnStart->isEnabled());
    EXPECT_EQ(Shown.size(), 1u);
    kestrava::test::WriteFileBytes(good, kestrava::test::BoxesStamp(kMaxStampObjects + 1));
    dialog.RB_All->setChecked(true);
    QTest::mouseClick(dialog.btnStart, Qt::LeftButton);
    ASSERT_EQ(Shown.size(), 2u);
    EXPECT_EQ(Shown[1].rfind("The stamp \"fine.iev\"" + why, 0), 0u) << Shown[1];
    EXPECT_EQ(dialog.RzStatusPane2->text().toStdString(), "Finished: 0 page(s) stamped.");
    ran = true;
    dialog.btnClose->click();
  };
  window->mnuStampClick();
  ASSERT_TRUE(ran);
  EXPECT_TRUE(window->History.Empty());
  EXPECT_FALSE(window->Doc.Modified);
  EXPECT_EQ(window->VavodIv1->ObjectCount(), 0);
  EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
}

TEST_F(StampsTest, TheStampDialogChoosesAnchorsDragsAndStamps) {
  auto window = Start({WhiteDocument({{400, 300}, {500, 350}})});
  window->Settings.St_File = (Dir / "gone" / "stamp.bmp").string();
  const std::string stamp = StampPicture(40, 20, clBlue);
  bool ran = false;
  window->ShowStampDialog = [&](TStampDialog& d) {
    auto& dialog = static_cast<TfrmStamp&>(d);
    std::string asked;
    dialog.ChooseFile = [&](const std::vector<TFileFilter>& filters, int32_t index, const std::string& start) {
      EXPECT_EQ(filters[1].Patterns, "*.iev");
      EXPECT_EQ(index, 1);
      asked = start;
      return stamp;
    };
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kestrava::test::kPatienceMs));
    // The stored file is gone: no stamp, OK off, sizes shown as 100.
    EXPECT_FALSE(dialog.btnStart->isEnabled());
    EXPECT_EQ(dialog.E3->value(), 100);
    EXPECT_FALSE(dialog.RB[8]->isEnabled());
    QTest::mouseClick(dialog.btnSelect, Qt::LeftButton);
    EXPECT_EQ(asked, window->Settings.StampFolder);
    EXPECT_EQ(dialog.E_File->text().toStdString(), "stamp.bmp");
    EXPECT_TRUE(dialog.btnStart->isEnabled());
    ASSERT_TRUE(dialog.HasImageStamp());
    EXPECT_EQ(dialog.StampWidth(), 40);

    // An anchor click puts the stamp there with both offsets 0.
    dialog.E1->setValue(-3);
    QTest::mouseClick(dialog.RB[5], Qt::LeftButton);  // centre right
    EXPECT_EQ(dialog.PositionCode(), 6);
    EXPECT_EQ(dialog.E1->value(), 0);
    EXPECT_EQ(dialog.E2->value(), 0);
    EXPECT_EQ(dialog.StampLeft(), 360);
    EXPECT_EQ(dialog.StampTop(), 140);

    // A drag past the right edge stops there; one 30 pixels in shows -30.
    TVavodIvVect* view = dialog.VavodIvView1;
    view->Update();
    QCoreApplication::processEvents();
    QWidget* vp = view->viewport();
    const auto screen = [&](int32_t x, int32_t y) { return QPoint(view->XBmp2Scr(x), view->YBmp2Scr(y)); };
    QTest::mousePress(vp, Qt::LeftButton, {}, screen(370, 150));
    QTest::mouseMove(vp, screen(450, 150));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, screen(450, 150));
    EXPECT_EQ(dialog.StampLeft(), 360);
    EXPECT_EQ(dialog.E1->value(), 0);
    QTest::mousePress(vp, Qt::LeftButton, {}, screen(370, 150));
    QTest::mouseMove(vp, screen(340, 150));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, screen(340, 150));
    EXPECT_NEAR(dialog.E1->value(), -30, 1);
    dialog.E1->setValue(-30);
    EXPECT_EQ(dialog.StampLeft(), 330);
    // Only digits are typed into the offsets.
    dialog.E2->setFocus();
    dialog.E2->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(dialog.E2, "-1x2");
    EXPECT_EQ(dialog.E2->value(), 12);
    dialog.E2->setValue(0);
    Screenshot(dialog, "stamps-shot.png");

    // OK stamps the selected page, each measured by its own size; the dialog stays open.
    dialog.RB_All->setChecked(true);
    QTest::mouseClick(dialog.btnStart, Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    // It says that it has finished, and what it did.
    EXPECT_EQ(dialog.RzStatusPane2->text().toStdString(), "Finished: 2 page(s) stamped.");
    ran = true;
    dialog.btnClose->click();
  };
  window->mnuStampClick();
  ASSERT_TRUE(ran);
  EXPECT_EQ(Changed(*window, 0), (TRect{330, 140, 369, 159}));
  EXPECT_EQ(Changed(*window, 1), (TRect{430, 165, 469, 184}));
  // Closing kept the dialog's state, the X offset under the TopMargin name.
  EXPECT_EQ(window->Settings.St_TopMargin, "-30");
  EXPECT_EQ(window->Settings.St_LeftMargin, "0");
  EXPECT_EQ(window->Settings.St_Position, 6);
  EXPECT_EQ(window->Settings.St_Mode, 2);
  EXPECT_EQ(window->Settings.St_File, stamp);
}

// ESC typed while the dialog waits, on the dialog and in an offset edit, stops nothing: no stop
// is left standing, and the run that follows stamps every page.
TEST_F(StampsTest, EscInTheIdleDialogStopsNoLaterRun) {
  auto window = Start({WhiteDocument({{200, 150}, {200, 150}, {200, 150}})});
  const std::string stamp = StampPicture(30, 20, clRed);
  bool ran = false;
  window->ShowStampDialog = [&](TStampDialog& d) {
    auto& dialog = static_cast<TfrmStamp&>(d);
    dialog.ChooseFile = [&](const std::vector<TFileFilter>&, int32_t, const std::string&) { return stamp; };
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kestrava::test::kPatienceMs));
    QTest::mouseClick(dialog.btnSelect, Qt::LeftButton);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QTest::keyClick(dialog.E1->findChild<QLineEdit*>(), Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(window->Doc.AbortRequested);
    dialog.RB_All->setChecked(true);
    QTest::mouseClick(dialog.btnStart, Qt::LeftButton);
    EXPECT_EQ(dialog.RzStatusPane2->text().toStdString(), "Finished: 3 page(s) stamped.");
    ran = true;
    dialog.btnClose->click();
  };
  window->mnuStampClick();
  ASSERT_TRUE(ran);
  for (int32_t page = 0; page < 3; ++page) EXPECT_NE(Changed(*window, page).Right, -1) << page;
  EXPECT_FALSE(window->Doc.AbortRequested);
}

TEST_F(StampsTest, TheBarcodeDialogChecksCodesAndStampsThem) {
  auto window = Start({WhiteDocument({{1200, 900}})});
  WithBarcodeDialog(*window, [&](TfrmBarStamp& dialog) {
    // First use: EAN 13 "9771210107001", valid, 20 pixels inside the top right corner.
    EXPECT_EQ(dialog.EanCB->currentIndex(), 1);
    EXPECT_EQ(dialog.E_BC->text().toStdString(), "9771210107001");
    EXPECT_TRUE(dialog.CodeValid());
    EXPECT_TRUE(dialog.btnStart->isEnabled());
    EXPECT_EQ(dialog.E_BC->palette().color(QPalette::Base).rgb() & 0xFFFFFF, TfrmBarStamp::kValidColour);
    EXPECT_EQ(dialog.E3->value(), 230);
    EXPECT_EQ(dialog.E4->value(), 88);
    EXPECT_EQ(dialog.StampLeft(), 1200 - 230 - 20);
    EXPECT_EQ(dialog.StampTop(), 20);
    const QImage drawn(QString::fromStdString(dialog.ImageFile()));
    EXPECT_EQ(drawn.width(), 460);
    EXPECT_EQ(drawn.height(), 176);
    // Drawn into the program's private temporary folder under a name of its own.
    EXPECT_EQ(fs::path(dialog.ImageFile()).parent_path(), fs::path(window->TempFolder()).parent_path());
    EXPECT_EQ(fs::path(dialog.ImageFile()).filename().string().rfind("BC_", 0), 0u);

    QTest::keyClick(dialog.E_BC, Qt::Key_Backspace);
    EXPECT_FALSE(dialog.CodeValid());
    EXPECT_FALSE(dialog.btnStart->isEnabled());
    EXPECT_EQ(dialog.E_BC->palette().color(QPalette::Base).rgb() & 0xFFFFFF, TfrmBarStamp::kInvalidColour);
    QTest::keyClick(dialog.E_BC, Qt::Key_1);
    EXPECT_TRUE(dialog.CodeValid());

    struct Anchor {
      int Button, X, Y;
    };
    for (const Anchor a : {Anchor{8, -20, -20}, Anchor{4, 0, 0}, Anchor{3, 20, 0}, Anchor{0, 20, 20}}) {
      QTest::mouseClick(dialog.RB[static_cast<size_t>(a.Button)], Qt::LeftButton);
      EXPECT_EQ(dialog.E1->value(), a.X);
      EXPECT_EQ(dialog.E2->value(), a.Y);
    }
    // Code 39 between its "*" pair is valid; "*" alone is not.
    dialog.EanCB->setCurrentIndex(3);
    dialog.E_BC->setText("*KESTRAVA*");
    EXPECT_TRUE(dialog.CodeValid());
    EXPECT_EQ(dialog.E_BC->text().toStdString(), "*KESTRAVA*");
    dialog.E_BC->setText("*");
    EXPECT_FALSE(dialog.CodeValid());
    dialog.E_BC->setText("KESTRAVA");
    dialog.E3->setValue(400);
    dialog.E4->setValue(100);
    Screenshot(dialog, "barstamps-shot.png");
    QTest::mouseClick(dialog.btnStart, Qt::LeftButton);
  });
  // The bars lie inside the barcode's place, its quiet zones white.
  const TRect bars = Changed(*window, 0);
  EXPECT_GE(bars.Left, 21);
  EXPECT_LE(bars.Left, 80);
  EXPECT_LE(bars.Right, 418);
  EXPECT_GE(bars.Top, 20);
  EXPECT_LE(bars.Bottom, 119);
  EXPECT_EQ(window->Settings.BC_Type, 3);
  EXPECT_EQ(window->Settings.BC_Code, "KESTRAVA");
  EXPECT_EQ(window->Settings.BC_SWidth, "400");
  EXPECT_EQ(window->Settings.BC_Position, 1);

  const std::string out = ReadBarcodes(*window, (Dir / "barcode.png").string());
  EXPECT_NE(out.find("CODE-39:KESTRAVA"), std::string::npos) << out;
}

// A code typed as fast as a keyboard-wedge scanner types it (10 ms a key): every key draws the
// barcode again while the preview may still be reading the last drawing. No message comes up,
// and once the typing is over the preview shows the drawing of the whole code.
TEST_F(StampsTest, TheBarcodePreviewKeepsUpWithFastTyping) {
  auto window = Start({WhiteDocument({{1200, 900}})});
  WithBarcodeDialog(*window, [&](TfrmBarStamp& dialog) {
    dialog.EanCB->setCurrentIndex(dialog.EanCB->findText("Singapore Post Mail"));
    dialog.E3->setValue(400);
    dialog.E4->setValue(100);
    for (const char* code : {"408600SG1234ABCD", "SG408600X9Y8Z7", "119077KESTRAVA42", "408600", "ABCDEFGH12345678"}) {
      SCOPED_TRACE(code);
      Shown.clear();
      dialog.E_BC->setFocus();
      dialog.E_BC->selectAll();
      // The keys come as the window system delivers them, one every 10 ms, also while the
      // dialog waits for a read of the preview: queued, for whichever event loop runs then.
      const std::string keys = code;
      size_t typed = 0;
      QTimer typist;
      QObject::connect(&typist, &QTimer::timeout, &dialog, [&] {
        if (typed == keys.size()) return;
        const char c = keys[typed++];
        const int key = c >= 'A' && c <= 'Z' ? Qt::Key_A + (c - 'A') : Qt::Key_0 + (c - '0');
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
          QCoreApplication::postEvent(dialog.E_BC, new QKeyEvent(type, key, Qt::NoModifier, QString(QChar(c))));
      });
      typist.start(10);
      EXPECT_TRUE(QTest::qWaitFor(
          [&] { return dialog.E_BC->text().toStdString() == keys && !window->CommandUnderWay(); },
          kestrava::test::kPatienceMs));
      typist.stop();
      ASSERT_EQ(dialog.E_BC->text().toStdString(), code);
      EXPECT_TRUE(Shown.empty()) << Shown.front();
      ASSERT_TRUE(dialog.CodeValid());
      // The drawing is the whole code's, and the preview shows that drawing.
      TStampSource drawn;
      ASSERT_TRUE(drawn.Load(dialog.ImageFile()));
      TIEBitmap expected;
      IEQImageToPicture(DrawBarcode(dialog.EanCB->currentIndex(), code, dialog.CB_Lines->isChecked(),
                                    2 * dialog.E3->value(), 2 * dialog.E4->value()),
                        expected);
      TIEBitmap& file = const_cast<TIEBitmap&>(drawn.Image());
      ASSERT_EQ(file.GetPixelFormat(), ie24RGB);
      EXPECT_TRUE(kestrava::test::SamePixels(file, expected));
      ASSERT_TRUE(dialog.HasImageStamp());
      TIEBitmap* shown = dialog.VavodIvView1->GetLayer(1)->GetBitmap();
      ASSERT_NE(shown, nullptr);
      EXPECT_TRUE(kestrava::test::SamePixels(*shown, file));
    }
  });
}

TEST_F(StampsTest, TheBarcodeDialogStampsOpcAndFourStateCodes) {
  auto window = Start({WhiteDocument({{1200, 900}})});
  WithBarcodeDialog(*window, [&](TfrmBarStamp& dialog) {
    EXPECT_EQ(dialog.EanCB->findText("2/5 INVERT (not available)"), 13);
    EXPECT_EQ(dialog.EanCB->findText("2/5 Coop (not available)"), 33);
    const auto type = [&](const char* symbology, const char* code) {
      const int index = dialog.EanCB->findText(symbology);
      ASSERT_GE(index, 0) << symbology;
      dialog.EanCB->setCurrentIndex(index);
      dialog.E_BC->selectAll();
      QTest::keyClicks(dialog.E_BC, code);
    };
    // The published example 020489713 with its check digit 6; 3, the check digit of plain
    // Interleaved 2 of 5, is refused.
    type("OPC", "0204897133");
    EXPECT_FALSE(dialog.CodeValid());
    EXPECT_FALSE(dialog.btnStart->isEnabled());
    QTest::keyClick(dialog.E_BC, Qt::Key_Backspace);
    QTest::keyClick(dialog.E_BC, Qt::Key_6);
    EXPECT_TRUE(dialog.CodeValid());
    dialog.E3->setValue(400);
    dialog.E4->setValue(100);
    QTest::mouseClick(dialog.btnStart, Qt::LeftButton);
    // The postal code below it, at the bottom left.
    type("4 State barcode", "0123456709498765432101234567891");
    EXPECT_TRUE(dialog.CodeValid());
    EXPECT_EQ(dialog.E_BC->palette().color(QPalette::Base).rgb() & 0xFFFFFF, TfrmBarStamp::kValidColour);
    QTest::mouseClick(dialog.RB[6], Qt::LeftButton);
    dialog.E3->setValue(600);
    dialog.E4->setValue(80);
    QTest::mouseClick(dialog.btnStart, Qt::LeftButton);
  });
  EXPECT_EQ(window->Settings.BC_Type, 28);

  const std::string saved = (Dir / "barcodes.png").string();
  const std::string out = ReadBarcodes(*window, saved);
  EXPECT_NE(out.find("I2/5:0204897136"), std::string::npos) << out;
  // The bars of the tracking code's encoding example with its 11-digit routing code.
  const QImage bottomLeft = QImage(QString::fromStdString(saved)).copy(20, 900 - 20 - 80, 600, 80);
  EXPECT_EQ(kestrava::test::FourStateBars(bottomLeft),
            "AADTFFDFTDADTAADAATFDTDDAAADDTDTTDAFADADDDTFFFDDTTTADFAAADFTDAADA");
}

}  // namespace
