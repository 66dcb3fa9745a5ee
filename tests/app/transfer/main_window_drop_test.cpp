// Files dropped on the main window from other programs, off-screen: merged one after the other
// with one undo group ("Merge" lines of one tag), or each opened after a Close that may ask to
// save (only the last stays, a cancelled Close ends the drop); one file merged through the open
// routine; a photo turned upright by its EXIF orientation (exiftool writes it); addresses that
// are no regular local files, and drops that would move the files away, refused.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <filesystem>

#include "annotations/ievect.h"
#include "app/model/messages.h"
#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "tests/app/file_drop.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/page_documents.h"
#include "tests/support/set_up.h"
#include "tests/support/test_support.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::DropFiles;
using kestrava::test::HaveTool;
using kestrava::test::RunTool;
using kestrava::test::TPageKind;
using kestrava::test::TTestPage;

class FileDropTest : public MainWindowFixture {
 protected:
  ~FileDropTest() override { QGuiApplication::clipboard()->clear(); }

  // A TIFF of pages pages of width width (pages told apart by their widths).
  std::string Tiff(const std::string& name, int32_t pages, int32_t width) {
    const std::string file = (Dir / name).string();
    kestrava::test::RequireSetUp(kestrava::test::WriteTestDocument(file, std::vector<TTestPage>(pages, {TPageKind::Grey, width, 30})), "writing the test document");
    return file;
  }

  // The drop is taken up once it is over: waits until its work is done.
  static void Settle(TfrmMain& window) {
    for (int32_t k = 0; k < 20; ++k) QApplication::processEvents();
    WaitUntilLoaded(window);
  }

  static std::vector<int32_t> Widths(TfrmMain& window) {
    std::vector<int32_t> widths;
    for (int32_t i = 0; i < window.VavodIvMView1->ImageCount(); ++i)
      widths.push_back(window.VavodIvMView1->ImageOriginalWidth(i));
    return widths;
  }
};

TEST_F(FileDropTest, FilesMergedOneAfterTheOtherGoWithOneUndo) {
  auto window = Start({Tiff("doc.tif", 2, 50)});
  window->Settings.FPanel_Merge = true;
  QGuiApplication::clipboard()->setText("the user's own text");
  const std::string a = Tiff("a.tif", 1, 61), b = Tiff("b.tif", 2, 62), c = Tiff("c.tif", 1, 63);
  DropFiles(window->VavodIvMView1->viewport(), {a, b, c});
  Settle(*window);
  EXPECT_EQ(Widths(*window), (std::vector<int32_t>{50, 50, 61, 62, 62, 63}));
  const std::vector<std::string>& lines = window->History.GetLines();
  ASSERT_EQ(lines.size(), 3u);
  const std::string tag = UndoTag(SplitUndoLine(lines[0]).Arguments);
  EXPECT_EQ(lines[0], "Merge, " + tag + ", Start=1, Finish=2, " + a);
  EXPECT_EQ(lines[1], "Merge, " + tag + ", Start=2, Finish=4, " + b);
  EXPECT_EQ(lines[2], "Merge, " + tag + ", Start=4, Finish=5, " + c);
  EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 5);
  EXPECT_EQ(window->VavodIvMView1->ImageBottomText(3)->Caption, "b.tif");
  EXPECT_EQ(window->PageProperties.Count(), 6);
  EXPECT_EQ(window->PageProperties[3].PageIPTCSource, "b.tif");
  EXPECT_TRUE(window->Doc.Modified);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "the user's own text");

  window->mnuUndo->trigger();
  EXPECT_EQ(Widths(*window), (std::vector<int32_t>{50, 50}));
  EXPECT_TRUE(window->History.Empty());
}

TEST_F(FileDropTest, OneFileIsMergedThroughTheOpenRoutine) {
  auto window = Start({Tiff("doc.tif", 2, 50)});
  window->Settings.FPanel_Merge = true;
  const std::string a = Tiff("a.tif", 2, 61);
  DropFiles(window->VavodIv1->viewport(), {a});
  Settle(*window);
  EXPECT_EQ(Widths(*window), (std::vector<int32_t>{50, 50, 61, 61}));
  ASSERT_EQ(window->History.Count(), 1);
  EXPECT_TRUE(window->History.Last().ends_with(", Start=1, Finish=3, " + a));
  EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 3);
}

TEST_F(FileDropTest, InOpenModeEachFileFollowsACloseAndOnlyTheLastStays) {
  auto window = Start({Tiff("doc.tif", 3, 50)}, QMessageBox::No);
  window->Settings.FPanel_Merge = false;
  window->VavodIvMView1ImageSelect(1);
  window->Delete1Click(window->mnuDelete);
  ASSERT_TRUE(window->Doc.Modified);
  const std::string a = Tiff("a.tif", 1, 61), b = Tiff("b.tif", 2, 62), c = Tiff("c.tif", 1, 63);
  Shown.clear();
  DropFiles(window->VavodIvMView1->viewport(), {a, b, c});
  Settle(*window);
  EXPECT_EQ(Widths(*window), (std::vector<int32_t>{63}));
  EXPECT_EQ(window->Doc.DocFileName, c);
  EXPECT_TRUE(window->History.Empty());
  // Asked once, for the changed document; the files opened since had no changes.
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], ReplaceAll(MsgText("MsgSave1"), "%f1", "doc.tif"));
}

TEST_F(FileDropTest, ACancelledCloseEndsTheDrop) {
  const std::string doc = Tiff("doc.tif", 3, 50);
  auto window = Start({doc}, QMessageBox::Cancel);
  window->VavodIvMView1ImageSelect(1);
  window->Delete1Click(window->mnuDelete);
  DropFiles(window->VavodIvMView1->viewport(), {Tiff("a.tif", 1, 61), Tiff("b.tif", 1, 62)});
  Settle(*window);
  EXPECT_EQ(Widths(*window), (std::vector<int32_t>{50, 50}));
  EXPECT_EQ(window->Doc.DocFileName, doc);
  EXPECT_EQ(window->History.Count(), 1);
}

TEST_F(FileDropTest, FilesDroppedOnAnEmptyWindowOpenTheFirstAndMergeTheRest) {
  auto window = Start({});
  window->Settings.FPanel_Merge = true;
  const std::string a = Tiff("a.tif", 1, 61), b = Tiff("b.tif", 1, 62);
  DropFiles(window->VavodIvMView1->viewport(), {a, b});
  Settle(*window);
  EXPECT_EQ(Widths(*window), (std::vector<int32_t>{61, 62}));
  // The first file is the document; the window had nothing to undo to.
  EXPECT_EQ(window->Doc.DocFileName, a);
  EXPECT_TRUE(window->History.Empty());
}

TEST_F(FileDropTest, APhotoIsMergedUprightByItsOrientation) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "needs exiftool";
  auto window = Start({Tiff("doc.tif", 1, 50)});
  window->Settings.FPanel_Merge = true;
  // A 40 x 20 photo whose orientation says it is to be turned by 90 degrees clockwise, as JPEG
  // and as TIFF with EXIF data (which an open alone leaves as stored).
  const std::string photo = (Dir / "photo.jpg").string(), tiffPhoto = (Dir / "photo.tif").string();
  {
    TIEBitmap image(40, 20, ie24RGB);
    image.Fill(clWhite);
    image.FillRect(0, 0, 9, 19, double{clRed});
    TVavodIvIO io(image);
    io.SaveToFileJpeg(photo);
    io.SaveToFileTIFF(tiffPhoto);
  }
  ASSERT_EQ(RunTool({"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=6", photo}), 0);
  ASSERT_EQ(RunTool({"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=6", "-ExposureTime=0.01", tiffPhoto}), 0);
  const std::string other = Tiff("other.tif", 1, 33);
  DropFiles(window->VavodIvMView1->viewport(), {photo, other, tiffPhoto});
  Settle(*window);
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 4);
  for (const int32_t page : {1, 3}) {
    ASSERT_EQ(window->VavodIvMView1->ImageOriginalWidth(page), 20) << page;
    ASSERT_EQ(window->VavodIvMView1->ImageOriginalHeight(page), 40) << page;
    EXPECT_EQ(window->VavodIvMView1->GetMIO().GetParams(page)->EXIF_Orientation, 0) << page;
  }
  // Turned clockwise: the red left edge is at the top.
  TIEBitmap turned;
  ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(3, turned));
  turned.SetPixelFormat(ie24RGB);
  EXPECT_EQ(turned.GetPixel24(10, 2), (TIERGBTriple{0, 0, 255}));
  EXPECT_EQ(turned.GetPixel24(10, 30), (TIERGBTriple{255, 255, 255}));
  TIOParamsVals& record = *window->VavodIvMView1->GetMIO().GetParams(1);
  EXPECT_EQ(record.EXIF_Orientation, 0);
  EXPECT_EQ(window->PageProperties[1].PageIPTCSource, "photo.jpg");
  EXPECT_EQ(window->PageProperties[1].PageCompression, GetDefCompression(pkColor, TDefaultCompressions{
                                                                                     window->Settings.DefColorCompression,
                                                                                     window->Settings.DefGrayCompression,
                                                                                     window->Settings.DefBWCompression}));
}

TEST_F(FileDropTest, WhatIsNoRegularLocalFileOrWouldBeMovedIsRefused) {
  auto window = Start({Tiff("doc.tif", 1, 50)});
  window->Settings.FPanel_Merge = true;
  const std::string a = Tiff("a.tif", 1, 61);
  fs::create_directory(Dir / "folder.tif");
  fs::create_symlink(a, Dir / "link.tif");
  // A drop that only moves files would let their program delete them.
  DropFiles(window->VavodIvMView1->viewport(), {a}, Qt::MoveAction);
  Settle(*window);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 1);
  EXPECT_TRUE(fs::exists(a));
  // Folders are passed over; a link to a file brings the file.
  DropFiles(window->VavodIvMView1->viewport(), {(Dir / "folder.tif").string(), (Dir / "missing.tif").string()});
  Settle(*window);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 1);
  DropFiles(window->VavodIvMView1->viewport(), {(Dir / "link.tif").string()});
  Settle(*window);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 2);
}

}  // namespace
