// The main window's page commands with their undo, on a document of mixed pages (Group 4,
// LZW grey, JPEG colour, palette; two pages with annotations): command sequences undone to the
// last step leave a document that saves exactly as the untouched one (tiffcmp, and every
// page's pixels, properties and annotations by our reader); applied and saved, tiffinfo shows
// the order, sizes and compressions asked for. Then the worked examples, linked groups, and
// the faults: missing or damaged backups, ESC during a delete, an unreadable replacement.
#include <sys/stat.h>

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QLabel>
#include <QTest>
#include <QProgressBar>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>

#include "annotations/ievect.h"
#include "app/files/file_dialogs.h"
#include "app/pages/apply_to_dialog.h"
#include "app/model/messages.h"
#include "app/pages/property_rules.h"
#include "app/pages/properties_dialog.h"
#include "io/tiff/ieimagingannot.h"
#include "io/iocount.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "io/iomviewstore.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/image_oracles.h"
#include "tests/support/same_pixels.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::HaveTiffTools;
using kestrava::test::RunTool;

// The pages of the mixed document: format, size, compression and whether the page carries
// annotations.
struct TSamplePage {
  TIEPixelFormat Format;
  int32_t Width, Height;
  TIOTIFFCompression Compression;
  TIOTIFFPhotometInterpret Photometric;
  bool Annotated;
};
const TSamplePage kSamplePages[] = {
    {ie1g, 200, 120, ioTIFF_G4FAX, ioTIFF_WHITEISZERO, true},
    {ie8g, 150, 100, ioTIFF_LZW, ioTIFF_BLACKISZERO, false},
    {ie24RGB, 160, 90, ioTIFF_JPEG, ioTIFF_RGB, true},
    {ie8p, 120, 80, ioTIFF_LZW, ioTIFF_RGBPALETTE, false},
};

std::vector<uint8_t> Annotation(int32_t seed) {
  TIEImagingAnnot annot;
  TIEImagingObject& line = annot.AddMark();
  line.SetKind(ieiaStraightLine);
  line.SetBounds({10 + seed, 20, 110 + seed, 70});
  line.SetColor1(0x0000FF);
  line.SetLineSize(3);
  line.Points = {{0, 0}, {100, 50}};
  TIEImagingObject& text = annot.AddMark();
  text.SetKind(ieiaTypedText);
  text.SetBounds({5, 5, 100, 40});
  text.Text = "Paid " + std::to_string(seed);
  // The marks as the program itself writes them (a turned page's marks are written anew from
  // its objects): the line's bounds hold its points, the text has a normal weight.
  TLogFontA font = text.GetFont();
  font.lfWeight = 400;
  text.SetFont(font);
  return annot.BuildTagData();
}

// A page of the kind with a pattern that tells pages apart.
void DrawPage(TIEBitmap& image, const TSamplePage& kind, int32_t seed) {
  image.Allocate(kind.Width, kind.Height, kind.Format);
  for (int32_t y = 0; y < kind.Height; ++y) {
    uint8_t* row = image.GetScanline(y);
    for (int32_t i = 0; i < image.GetRowLen(); ++i) row[i] = static_cast<uint8_t>((i * (seed + 3) + y * 5) / 4);
  }
  if (kind.Format == ie8p) {
    for (int32_t i = 0; i < 256; ++i)
      image.SetPaletteColor(i, TIERGBTriple{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
  }
}

// Selects the pages in the strip (the last one current).
void Select(TfrmMain& window, const std::vector<int32_t>& pages) {
  TVavodIvMView& strip = *window.VavodIvMView1;
  strip.DeselectNone();
  strip.MultiSelecting = true;
  for (const int32_t page : pages) strip.SetSelectedImage(page);
  strip.MultiSelecting = false;
}

class MainWindowPageOrderTest : public MainWindowFixture {
 protected:
  // The mixed document written by our writer (or one of the pages given), page i named
  // "sheet i".
  std::string MakeDocument(const std::string& name = "mixed.tif",
                           const std::vector<TSamplePage>& pages = {std::begin(kSamplePages), std::end(kSamplePages)}) {
    const std::string file = (Dir / name).string();
    TIEMViewStore strip;
    int32_t i = 0;
    for (const TSamplePage& kind : pages) {
      TIEBitmap image;
      DrawPage(image, kind, i);
      strip.InsertImage(i);
      strip.SetImage(i, image);
      TIOParamsVals& params = *strip.GetMIO().GetParams(i);
      params.TIFF_Compression = kind.Compression;
      params.TIFF_PhotometInterpret = kind.Photometric;
      params.BitsPerSample = kind.Format == ie1g ? 1 : 8;
      params.SamplesPerPixel = kind.Format == ie24RGB ? 3 : 1;
      params.SetDpiX(100 + i);
      params.SetDpiY(100 + i);
      params.TIFF_PageName = "sheet " + std::to_string(i);
      if (kind.Annotated) params.GetImagingAnnot().ParseTagData(Annotation(i));
      ++i;
    }
    strip.GetMIO().SaveToFileTIFF(file);
    EXPECT_FALSE(strip.GetMIO().Aborting);
    return file;
  }

  // "long.tif" of the given number of like pages.
  std::string MakeLongDocument(int32_t pages) {
    return MakeDocument("long.tif", std::vector<TSamplePage>(static_cast<size_t>(pages), kSamplePages[1]));
  }

  // A window on the document, active, so that it takes keys.
  std::unique_ptr<TfrmMain> StartActive(const std::string& document) {
    auto window = Start({document});
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return window;
  }

  // A picture file made by ImageMagick; empty when it cannot be made.
  std::string MakePicture(const std::string& name, const std::vector<std::string>& arguments) {
    const std::string file = (Dir / name).string();
    std::vector<std::string> argv = {"convert"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(file);
    return RunTool(argv) == 0 ? file : std::string();
  }

  // Saves under name (a copy of the document of its own kind).
  static bool SaveTo(TfrmMain& window, const fs::path& file) { return window.SaveAsTo(file.string()); }

  // The document is consistent: strip, records, captions and properties agree in length.
  static void ExpectAligned(TfrmMain& window) {
    const int32_t count = window.VavodIvMView1->ImageCount();
    EXPECT_EQ(window.PageProperties.Count(), count);
    EXPECT_EQ(static_cast<int32_t>(window.PageCaptions.size()), count);
    EXPECT_EQ(window.VavodIvMView1->GetMIO().ParamsCount(), count);
  }

  std::vector<std::string> TopTexts(TfrmMain& window) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < window.VavodIvMView1->ImageCount(); ++i)
      texts.push_back(window.VavodIvMView1->ImageTopText(i)->Caption);
    return texts;
  }
};

// Every page of a and b read by our reader: pixels, TIFF fields and annotations equal.
void ExpectSameDocument(const std::string& a, const std::string& b) {
  const int32_t pages = CountTiffPagesInFile(a);
  ASSERT_GT(pages, 0);
  ASSERT_EQ(CountTiffPagesInFile(b), pages);
  for (int32_t i = 0; i < pages; ++i) {
    TIEBitmap first, second;
    TVavodIvIO one(first), two(second);
    one.Params().SetPageIndex(i);
    two.Params().SetPageIndex(i);
    one.LoadFromFileTIFF(a);
    two.LoadFromFileTIFF(b);
    ASSERT_FALSE(one.Aborting || two.Aborting) << i;
    EXPECT_TRUE(kestrava::test::SamePixels(first, second)) << "page " << i;
    const TIOParamsVals& p = one.Params();
    const TIOParamsVals& q = two.Params();
    EXPECT_EQ(p.TIFF_Compression, q.TIFF_Compression) << i;
    EXPECT_EQ(p.TIFF_PhotometInterpret, q.TIFF_PhotometInterpret) << i;
    EXPECT_EQ(p.DpiX, q.DpiX) << i;
    EXPECT_EQ(p.TIFF_PageName, q.TIFF_PageName) << i;
    EXPECT_EQ(p.TIFF_DocumentName, q.TIFF_DocumentName) << i;
    EXPECT_EQ(const_cast<TIOParamsVals&>(p).GetImagingAnnot().BuildTagData(),
              const_cast<TIOParamsVals&>(q).GetImagingAnnot().BuildTagData())
        << i;
  }
  if (!HaveTiffTools()) return;
  // libtiff's view: the same tags on every page (tiffinfo, the annotation tag's bytes
  // included, directory offsets aside), and the same pixels as decoded to RGBA (tiffcmp cannot
  // read subsampled JPEG pages line by line).
  const auto tags = [](const std::string& file) {
    std::string out, kept;
    RunTool({"tiffinfo", file}, &out);
    for (size_t at = 0; at < out.size();) {
      const size_t end = std::min(out.find('\n', at), out.size());
      const std::string line = out.substr(at, end - at);
      if (line.find("TIFF Directory at offset") == std::string::npos) kept += line + "\n";
      at = end + 1;
    }
    return kept;
  };
  EXPECT_EQ(tags(a), tags(b));
  const std::string rgbaA = a + ".rgba.tif", rgbaB = b + ".rgba.tif";
  ASSERT_EQ(RunTool({"tiff2rgba", "-c", "none", a, rgbaA}), 0);
  ASSERT_EQ(RunTool({"tiff2rgba", "-c", "none", b, rgbaB}), 0);
  std::string out;
  EXPECT_EQ(RunTool({"tiffcmp", rgbaA, rgbaB}, &out), 0) << out;
  fs::remove(rgbaA);
  fs::remove(rgbaB);
}

// One command of a sequence.
using TCommand = std::function<void(TfrmMain&)>;
TCommand DeletePages(std::vector<int32_t> pages) {
  return [pages](TfrmMain& w) {
    Select(w, pages);
    w.Delete1Click(w.mnuDelete);
  };
}
TCommand InsertAt(int32_t page, bool after) {
  return [page, after](TfrmMain& w) {
    w.VavodIvMView1ImageSelect(page);
    w.Insert1Click(after ? w.mnuInsertAfter : w.mnuInsertBefore);
  };
}
TCommand MoveRight(int32_t page) {
  return [page](TfrmMain& w) {
    w.VavodIvMView1ImageSelect(page);
    w.mnuMoveRight->trigger();
  };
}
TCommand MoveLeft(int32_t page) {
  return [page](TfrmMain& w) {
    w.VavodIvMView1ImageSelect(page);
    w.mnuMoveLeft->trigger();
  };
}
TCommand Replace(int32_t page, std::function<std::string()> file, int32_t frame = 0) {
  return [page, file, frame](TfrmMain& w) {
    w.VavodIvMView1ImageSelect(page);
    EXPECT_TRUE(w.ReplacePage(file(), frame));
  };
}

// The commands that change page images, and the properties dialog's lists.
TCommand Rotate(std::vector<int32_t> pages, const char* button) {
  return [pages, button](TfrmMain& w) {
    Select(w, pages);
    w.Action(button)->trigger();
  };
}
TCommand Divide(std::vector<int32_t> pages, const char* item) {
  return [pages, item](TfrmMain& w) {
    Select(w, pages);
    w.Action(item)->trigger();
  };
}
TCommand ResizePages(std::vector<int32_t> pages, int32_t width, int32_t height) {
  return [pages, width, height](TfrmMain& w) {
    Select(w, pages);
    TfrmMain::TResizeRequest request;
    request.Width = width;
    request.Height = height;
    request.Filter = rfBicubic;
    w.Resize(request);
  };
}
// A choice of the properties dialog's lists applied to all pages.
TCommand Encoding(int32_t page, const char* list, int32_t index) {
  return [page, list, index](TfrmMain& w) {
    w.VavodIvMView1ImageSelect(page);
    w.frmApplyTo->Ask = [](TfrmApplyTo& dialog) {
      dialog.RB1->setChecked(true);
      return true;
    };
    QComboBox* box = w.frmProperties->findChild<QComboBox*>(list);
    w.ComB2Enter(box);
    box->setCurrentIndex(index);
    w.ComboBox2Click(box);
  };
}

TEST_F(MainWindowPageOrderTest, CommandSequencesUndoneToTheStartSaveAsTheUntouchedDocument) {
  const std::string document = MakeDocument();
  const std::string picture = MakePicture("picture.png", {"-size", "70x50", "gradient:red-blue"});
  if (picture.empty()) GTEST_SKIP() << "needs ImageMagick";
  const std::string frames = (Dir / "frames.tif").string();
  fs::copy_file(document, frames);
  const auto png = [picture] { return picture; };
  const auto tiff = [frames] { return frames; };
  // Both documents are saved with every page encoded again (a page no command changed would
  // otherwise be written as it is stored, one that Undo put back is encoded): the pages' images
  // and properties are compared, not how they were written. Both files have one name, in two
  // folders: the pages' IPTC source takes the name of the file they are saved as.
  const fs::path untouched = Dir / "untouched" / "saved.tif", undone = Dir / "undone" / "saved.tif";
  fs::create_directories(untouched.parent_path());
  fs::create_directories(undone.parent_path());
  {
    auto window = Start({document});
    window->SetModifiedMark(true, -2);
    ASSERT_TRUE(SaveTo(*window, untouched));
  }
  struct Case {
    const char* name;
    std::vector<TCommand> commands;
  };
  const Case cases[] = {
      {"delete two pages", {DeletePages({1, 3})}},
      {"delete one page at a time", {DeletePages({0}), DeletePages({0}), DeletePages({1})}},
      {"inserts and a delete", {InsertAt(0, false), InsertAt(2, true), DeletePages({1})}},
      {"moves", {MoveRight(0), MoveLeft(3), MoveRight(2), MoveLeft(1)}},
      {"replacements", {Replace(2, png), Replace(0, tiff, 3), Replace(0, png)}},
      {"turns", {Rotate({0, 2}, "mnuRotateLeft"), Rotate({1}, "mnuRotate180"), Rotate({3, 0}, "btnRotateRight")}},
      {"divisions", {Divide({1, 3}, "mnuUnbookletV"), Divide({0}, "mnuUnbookletH")}},
      {"resizes", {ResizePages({0, 2}, 90, 50), ResizePages({1}, 33, 21)}},
      {"encodings", {Encoding(0, "ComB2", ciLZW), Encoding(2, "ComB3", piCMYK), Encoding(1, "ComB2", ciG4Fax)}},
      {"page images mixed",
       {Rotate({2}, "mnuRotateLeft"), DeletePages({1}), Divide({0}, "mnuUnbookletV"), MoveRight(0),
        ResizePages({3}, 40, 40), InsertAt(1, true), Encoding(1, "ComB3", piRGB)}},
      {"everything mixed",
       {InsertAt(1, true), MoveLeft(2), Replace(2, png), DeletePages({0, 2}), MoveRight(0), InsertAt(0, false),
        Replace(1, tiff, 1), DeletePages({3})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = Start({document});
    for (const TCommand& command : c.commands) command(*window);
    ExpectAligned(*window);
    EXPECT_TRUE(window->mnuUndo->isEnabled());
    while (!window->History.Empty()) {
      const int32_t lines = window->History.Count();
      window->mnuUndo->trigger();
      ASSERT_LT(window->History.Count(), lines) << window->History.Last();
    }
    EXPECT_FALSE(window->mnuUndo->isEnabled());
    ExpectAligned(*window);
    EXPECT_TRUE(Shown.empty()) << Shown.front();
    fs::remove(undone);
    window->SetModifiedMark(true, -2);
    ASSERT_TRUE(SaveTo(*window, undone));
    ExpectSameDocument(untouched.string(), undone.string());
  }
}

// The widths, heights and compressions of the file's pages, as tiffinfo reports them.
std::vector<std::string> TiffinfoPages(const std::string& file) {
  std::string out;
  RunTool({"tiffinfo", file}, &out);
  std::vector<std::string> pages;
  const std::regex size("Image Width: (\\d+) Image Length: (\\d+)");
  const std::regex scheme("Compression Scheme: ([^\\n]+)");
  std::smatch m;
  std::string rest = out;
  while (std::regex_search(rest, m, size)) {
    pages.push_back(m[1].str() + "x" + m[2].str());
    rest = m.suffix();
  }
  rest = out;
  for (std::string& page : pages) {
    if (!std::regex_search(rest, m, scheme)) break;
    page += " " + m[1].str();
    rest = m.suffix();
  }
  return pages;
}

TEST_F(MainWindowPageOrderTest, AppliedAndSavedTheFileHasTheOrderAndSizesAskedFor) {
  if (!HaveTiffTools()) GTEST_SKIP() << "needs libtiff's tools";
  const std::string document = MakeDocument();
  const std::string picture = MakePicture("picture.png", {"-size", "70x50", "gradient:red-blue"});
  if (picture.empty()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({document});
  // 200x120 G4, 150x100 LZW, 160x90 JPEG, 120x80 LZW palette.
  DeletePages({1})(*window);         // G4, JPEG, palette
  MoveRight(0)(*window);             // JPEG, G4, palette
  InsertAt(2, true)(*window);        // JPEG, G4, palette, new (size of page 0, format of the palette page)
  Replace(1, [picture] { return picture; })(*window);  // JPEG, picture, palette, new
  ASSERT_TRUE(window->mnuSaveClick());
  EXPECT_EQ(TiffinfoPages(document),
            (std::vector<std::string>{"160x90 JPEG", "70x50 JPEG", "120x80 LZW", "160x90 LZW"}));

  auto reopened = Start({document});
  ASSERT_EQ(reopened->VavodIvMView1->ImageCount(), 4);
  EXPECT_EQ(reopened->PageProperties[0].PageName, "sheet 2");
  EXPECT_EQ(reopened->PageProperties[1].PageIPTCSource, "picture.png");
  EXPECT_EQ(reopened->PageProperties[2].PageName, "sheet 3");
  EXPECT_EQ(reopened->PageProperties[2].PageDpiX, 103);
  EXPECT_EQ(reopened->PageProperties[3].PageName, "");
  EXPECT_EQ(reopened->PageProperties[3].PageDpiX, 103);
}

TEST_F(MainWindowPageOrderTest, DeletesLeaveOneLineAndComeBackAtTheirPlaces) {
  const std::string document = MakeDocument();
  auto window = Start({document});
  window->PageProperties[3].PageDocumentName = "edited before the delete";
  DeletePages({1, 3})(*window);
  ASSERT_EQ(window->History.Count(), 1);
  const std::string line = window->History.Last();
  const std::vector<TUndoToken> tokens = UndoTokens(SplitUndoLine(line).Arguments);
  ASSERT_EQ(tokens.size(), 2u) << line;
  EXPECT_EQ(tokens[0].Page, 1);
  EXPECT_EQ(tokens[1].Page, 3);
  EXPECT_EQ(tokens[0].Token.substr(2), tokens[1].Token.substr(2));  // one key
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 2);
  EXPECT_EQ(window->PageProperties[1].PageName, "sheet 2");
  for (const TUndoToken& token : tokens) {
    EXPECT_NE(std::find(window->Temp.begin(), window->Temp.end(), ImageBackupName(window->TempFolder(), token.Token)),
              window->Temp.end());
  }

  window->mnuUndo->trigger();
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(window->PageProperties[i].PageName, "sheet " + std::to_string(i));
  EXPECT_EQ(window->PageProperties[3].PageDocumentName, "edited before the delete");
  EXPECT_EQ(window->VavodIvMView1->ImageOriginalWidth(3), 120);
  EXPECT_EQ(TopTexts(*window), (std::vector<std::string>{"Page 1", "Page 2", "Page 3", "Page 4"}));
  EXPECT_TRUE(window->History.Empty());

  // The last page deleted comes back after the current last page.
  DeletePages({3})(*window);
  window->mnuUndo->trigger();
  EXPECT_EQ(window->PageProperties[3].PageName, "sheet 3");

  // At least one page must remain.
  DeletePages({0, 1, 2, 3})(*window);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 4);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], MsgText("MsgOnePage"));
  EXPECT_TRUE(window->History.Empty());
}

TEST_F(MainWindowPageOrderTest, InsertedPagesAndMovesWithTheirLabels) {
  const std::string document = MakeDocument();
  auto window = Start({document});
  InsertAt(1, true)(*window);
  EXPECT_EQ(window->History.Last(), "NewEmptyPage, 2");
  EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 1);
  EXPECT_EQ(window->VavodIvMView1->ImageTopText(2)->Caption, " New Empty Page 3");
  EXPECT_EQ(window->VavodIvMView1->ImageInfoText(2)->Caption, "200 x 120");
  window->SetModifiedMark(true, 1);
  MoveRight(1)(*window);
  EXPECT_EQ(window->History.Last(), "MoveRight, 1");
  EXPECT_EQ(TopTexts(*window)[1], " New Empty Page 2");
  EXPECT_EQ(TopTexts(*window)[2], "Page 3*");
  EXPECT_EQ(window->PageProperties[2].PageName, "sheet 1");
  window->mnuUndo->trigger();
  EXPECT_EQ(TopTexts(*window)[1], "Page 2*");
  EXPECT_EQ(window->PageProperties[1].PageName, "sheet 1");
  window->mnuUndo->trigger();
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 4);
  EXPECT_TRUE(window->History.Empty());
  EXPECT_FALSE(window->mnuUndo->isEnabled());
  EXPECT_FALSE(window->btnUndo->isEnabled());
}

// A page moved carries the modified mark and the page it passed does not; the moved page is
// still what its file stores, so that a save writes it as it is.
TEST_F(MainWindowPageOrderTest, AMovedPageIsMarkedAndKeepsItsStoredForm) {
  auto window = Start({MakeDocument()});
  MoveLeft(2)(*window);
  EXPECT_EQ(TopTexts(*window)[1], "Page 2*");
  EXPECT_EQ(TopTexts(*window)[2], "Page 3");
  EXPECT_TRUE(window->Doc.Modified);
  EXPECT_TRUE(window->VavodIvMView1->GetMIO().WritesStoredPage(1));
  EXPECT_TRUE(window->VavodIvMView1->GetMIO().WritesStoredPage(2));
}

// The replace dialog starts in the document's folder the first time, then where the user last
// chose a file.
TEST_F(MainWindowPageOrderTest, TheReplaceDialogStartsInTheDocumentsFolder) {
  std::filesystem::create_directories(Dir / "letters");
  auto window = Start({MakeDocument("letters/mixed.tif")});
  const auto folderShown = [&window] {
    std::string folder;
    QTimer::singleShot(0, window.get(), [&] {
      folder = window->OpenVavodIvDialog1->directory().absolutePath().toStdString();
      window->OpenVavodIvDialog1->reject();
    });
    window->Load1Click();
    return folder;
  };
  EXPECT_EQ(std::filesystem::canonical(folderShown()), std::filesystem::canonical(Dir / "letters"));
  window->OpenVavodIvDialog1->setProperty("kestravaFolderChosen", true);
  window->OpenVavodIvDialog1->setDirectory(QString::fromStdString(Dir.path().string()));
  EXPECT_EQ(std::filesystem::canonical(folderShown()), std::filesystem::canonical(Dir.path()));
}

TEST_F(MainWindowPageOrderTest, ADropOfSeveralFilesIsUndoneAsOneGroup) {
  const std::string document = MakeDocument();
  const std::string other = MakeDocument("other.tif");
  auto window = Start({document});
  for (int n = 0; n < 3; ++n) {
    ASSERT_TRUE(window->OpenFileEx(other));
    ASSERT_TRUE(WaitUntilLoaded(*window));
  }
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 16);
  ASSERT_EQ(window->History.Count(), 3);
  // One drop: the three merge lines share a tag. A line before them whose tag merely contains
  // it belongs to another step.
  const std::vector<std::string> lines = window->History.GetLines();
  window->History.Clear();
  window->History.Append("Merge, 771, Start=-1, Finish=0, x.tif");
  for (const std::string& line : lines) {
    const TUndoLine read = SplitUndoLine(line);
    window->History.Append(read.Word + ", 77," + read.Arguments.substr(read.Arguments.find(',') + 1));
  }
  window->mnuUndo->trigger();
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 4);
  EXPECT_EQ(window->History.Count(), 1);
  ExpectAligned(*window);
}

TEST_F(MainWindowPageOrderTest, AMissingOrDamagedBackupIsReportedAndChangesNothing) {
  const std::string document = MakeDocument();
  auto window = Start({document});
  DeletePages({1, 2})(*window);
  const std::string line = window->History.Last();
  const std::vector<TUndoToken> tokens = UndoTokens(SplitUndoLine(line).Arguments);
  ASSERT_EQ(tokens.size(), 2u);
  const std::string folder = window->TempFolder();
  const std::string image = ImageBackupName(folder, tokens[1].Token);
  const std::string info = InfoBackupName(folder, tokens[0].Token);
  const std::vector<unsigned char> imageBytes = kestrava::test::ReadFileBytes(image);
  const std::vector<unsigned char> infoBytes = kestrava::test::ReadFileBytes(info);

  struct Case {
    const char* name;
    std::function<void()> damage;
    std::string named;
  };
  const Case cases[] = {
      {"image backup missing", [&] { fs::remove(image); }, image},
      {"image backup cut short",
       [&] {
         kestrava::test::WriteFileBytes(image, std::vector<unsigned char>(imageBytes.begin(), imageBytes.begin() + 100));
       },
       image},
      {"image strip out of the file",
       [&] {
         kestrava::test::WriteFileBytes(image, imageBytes);
         ASSERT_TRUE(kestrava::test::BreakTiffPageStrip(image, 0));
       },
       image},
      {"property backup cut short",
       [&] {
         kestrava::test::WriteFileBytes(image, imageBytes);
         kestrava::test::WriteFileBytes(info, std::vector<unsigned char>(infoBytes.begin(), infoBytes.end() - 3));
       },
       info},
      // Put in the backup's place: a link to another page's backup would restore the wrong
      // image, a FIFO would hold the window for ever.
      {"image backup a link to another backup",
       [&] {
         kestrava::test::WriteFileBytes(info, infoBytes);
         fs::remove(image);
         fs::create_symlink(ImageBackupName(folder, tokens[0].Token), image);
       },
       image},
      {"property backup a FIFO",
       [&] {
         fs::remove(image);
         kestrava::test::WriteFileBytes(image, imageBytes);
         fs::remove(info);
         ASSERT_EQ(::mkfifo(info.c_str(), 0600), 0);
       },
       info},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    Shown.clear();
    window->mnuUndo->trigger();
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_NE(Shown[0].find(c.named), std::string::npos) << Shown[0];
    EXPECT_EQ(window->VavodIvMView1->ImageCount(), 2);
    EXPECT_EQ(window->History.Last(), line);
    EXPECT_TRUE(window->mnuUndo->isEnabled());
    ExpectAligned(*window);
  }
  fs::remove(info);
  kestrava::test::WriteFileBytes(info, infoBytes);
  Shown.clear();
  window->mnuUndo->trigger();
  EXPECT_TRUE(Shown.empty());
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 4);
  EXPECT_EQ(window->PageProperties[2].PageName, "sheet 2");
}

TEST_F(MainWindowPageOrderTest, EscapeDuringADeleteKeepsTheDocumentWholeWithALineForThePagesDone) {
  const std::string document = MakeDocument();
  auto window = Start({document});
  QTest::keyPress(window.get(), Qt::Key_Escape);
  DeletePages({0, 1, 3})(*window);
  QTest::keyRelease(window.get(), Qt::Key_Escape);
  // The last selected page was done before the stop was seen.
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 3);
  ExpectAligned(*window);
  const std::vector<TUndoToken> tokens = UndoTokens(SplitUndoLine(window->History.Last()).Arguments);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].Page, 3);
  EXPECT_EQ(window->RzStatusPane2->text().toStdString(), MsgText("MsgAborted"));
  window->mnuUndo->trigger();
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 4);
  EXPECT_EQ(window->PageProperties[3].PageName, "sheet 3");
}

// The page names of a saved document as libtiff reads them, in page order.
std::vector<std::string> SavedPageNames(const std::string& file) {
  std::string out;
  EXPECT_EQ(RunTool({"tiffinfo", file}, &out), 0) << out;
  std::vector<std::string> names;
  const std::regex name("PageName: (.*)");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), name); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  return names;
}

// The page names the window holds, in page order.
std::vector<std::string> ShownPageNames(TfrmMain& window) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < window.PageProperties.Count(); ++i) names.push_back(window.PageProperties[i].PageName);
  return names;
}

// The Edit menu opened from the menu bar while the Delete key deletes many pages, and closed
// with ESC during the delete or once it is over. The menu takes its ESC, so the delete goes on;
// the Delete key's press, which reaches the open menu when the delete is over, is the menu's
// too and deletes nothing more. Exactly the selected pages go, one Undo brings them back, and
// the saves that follow write what the window shows, with no stop left over.
TEST_F(MainWindowPageOrderTest, AMenuOpenDuringADeleteTakesItsKeysAndStopsNothing) {
  if (!HaveTiffTools()) GTEST_SKIP() << "needs libtiff's tools";
  constexpr int32_t kPages = 40;
  // Pages 10 to 31 selected, the last one current: once they are gone, the page after them is.
  std::vector<int32_t> selected;
  std::vector<std::string> all, kept;
  for (int32_t i = 0; i < kPages; ++i) {
    all.push_back("sheet " + std::to_string(i));
    if (i >= 9 && i <= 30) {
      selected.push_back(i);
    } else {
      kept.push_back(all.back());
    }
  }
  for (const bool escapeDuring : {true, false}) {
    SCOPED_TRACE(escapeDuring ? "ESC during the delete" : "ESC after the delete");
    const std::string document = MakeLongDocument(kPages);
    auto window = StartActive(document);
    Shown.clear();
    Select(*window, selected);
    window->VavodIvMView1->setFocus();
    QMenuBar* bar = window->menuBar();
    QMenu* edit = window->findChild<QMenu*>("mnuEditMenu");
    bool opened = false;
    const auto closeMenu = [] {
      if (QWidget* menu = QApplication::activePopupWidget()) QTest::keyClick(menu, Qt::Key_Escape);
    };
    // The first events let through by the delete open the menu (and the next close it).
    QTimer::singleShot(0, window.get(), [&] {
      QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(edit->menuAction()).center());
      opened = QApplication::activePopupWidget() == edit;
      if (escapeDuring) QTimer::singleShot(0, window.get(), closeMenu);
    });
    // The key as the window gets it, offered to the shortcuts before it reaches the control;
    // the delete is over when it returns.
    QTest::keyClick(window->windowHandle(), Qt::Key_Delete);
    ASSERT_TRUE(opened);
    EXPECT_EQ(QApplication::activePopupWidget() == edit, !escapeDuring);
    closeMenu();
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr);

    EXPECT_EQ(ShownPageNames(*window), kept);
    ExpectAligned(*window);
    EXPECT_EQ(window->RzStatusPane2->text().toStdString(), MsgText("MsgReady"));
    ASSERT_EQ(window->History.Count(), 1);
    EXPECT_EQ(UndoTokens(SplitUndoLine(window->History.Last()).Arguments).size(), selected.size());

    EXPECT_TRUE(window->mnuSaveClick());
    EXPECT_TRUE(Shown.empty()) << Shown.front();
    EXPECT_EQ(SavedPageNames(document), kept);
    window->mnuUndo->trigger();
    EXPECT_EQ(ShownPageNames(*window), all);
    EXPECT_TRUE(window->History.Empty());
    EXPECT_TRUE(window->mnuSaveClick());
    EXPECT_EQ(SavedPageNames(document), all);
  }
}

// ESC pressed while many pages are deleted stops the delete before the next page. The stop
// ends with the delete, also when the window never gets the key's release (another window took
// the keyboard meanwhile): the first Save after it saves what the window shows.
TEST_F(MainWindowPageOrderTest, TheStopOfADeleteEndsWithIt) {
  if (!HaveTiffTools()) GTEST_SKIP() << "needs libtiff's tools";
  constexpr int32_t kPages = 30;
  const std::string document = MakeLongDocument(kPages);
  auto window = StartActive(document);
  std::vector<int32_t> selected;
  for (int32_t i = 5; i < 25; ++i) selected.push_back(i);
  Select(*window, selected);
  window->VavodIvMView1->setFocus();
  Shown.clear();
  // ESC once the progress has moved: the first page's backups are written (every backup is
  // written before the first page goes).
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, window.get(), [&] {
    if (window->ProgressBar1->value() <= 0) return;
    poll.stop();
    QTest::keyPress(window->windowHandle(), Qt::Key_Escape);
  });
  poll.start(0);
  QTest::keyClick(window->windowHandle(), Qt::Key_Delete);
  ASSERT_FALSE(poll.isActive());
  const int32_t left = window->VavodIvMView1->ImageCount();
  EXPECT_GT(left, kPages - static_cast<int32_t>(selected.size()));
  EXPECT_LT(left, kPages);
  EXPECT_EQ(window->RzStatusPane2->text().toStdString(), MsgText("MsgAborted"));

  EXPECT_TRUE(window->mnuSaveClick());
  EXPECT_TRUE(Shown.empty()) << Shown.front();
  EXPECT_EQ(SavedPageNames(document), ShownPageNames(*window));
}

// A range taken with Shift starts at the page the user is on, however the user got there (the
// page box, the Previous/Next buttons, the strip's arrow keys, a command), not at a page clicked
// long before: on page 19 of 20, Shift+click on page 20 (or Shift+Right) and Delete take pages 19
// and 20 and leave the other 18. A selection a command puts back keeps where its range started.
TEST_F(MainWindowPageOrderTest, AShiftRangeStartsAtTheCurrentPageHoweverItWasReached) {
  constexpr int32_t kPages = 20;
  std::vector<std::string> kept;
  for (int32_t i = 0; i < kPages - 2; ++i) kept.push_back("sheet " + std::to_string(i));
  const auto clickButton = [](QAction* action) {
    QToolBar* bar = nullptr;
    for (QObject* owner : action->associatedObjects()) bar = bar != nullptr ? bar : qobject_cast<QToolBar*>(owner);
    ASSERT_NE(bar, nullptr);
    QWidget* button = bar->widgetForAction(action);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
  };
  struct Case {
    const char* name;
    std::function<void(TfrmMain&)> reach;  // from page 2 (index 1), on to page 19 (index 18)
    bool byKey;                            // the range is taken with Shift+Right instead of a click
  };
  const Case cases[] = {
      {"the page box", [&](TfrmMain& w) { EnterPageNumber(w, "19"); }, false},
      {"the Next button",
       [&](TfrmMain& w) {
         for (int32_t i = 1; i < 18; ++i) clickButton(w.btnNextPage);
       },
       false},
      {"the Previous button",
       [&](TfrmMain& w) {
         EnterPageNumber(w, "20");
         clickButton(w.btnPreviousPage);
       },
       false},
      {"the strip's arrow keys",
       [](TfrmMain& w) {
         for (int32_t i = 1; i < 18; ++i) QTest::keyClick(w.VavodIvMView1, Qt::Key_Right);
       },
       false},
      {"the page box, then a turn of the page",
       [&](TfrmMain& w) {
         EnterPageNumber(w, "19");
         w.mnuRotateRight->trigger();
       },
       false},
      {"the page box, then Shift+Right", [&](TfrmMain& w) { EnterPageNumber(w, "19"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = StartActive(MakeLongDocument(kPages));
    TVavodIvMView& strip = *window->VavodIvMView1;
    ClickThumbnail(*window, 1, Qt::NoModifier);
    ASSERT_EQ(strip.SelectedImage(), 1);
    strip.setFocus();
    c.reach(*window);
    ASSERT_EQ(strip.SelectedImage(), 18);
    ASSERT_EQ(strip.MultiSelectedImagesCount(), 1);
    if (c.byKey) {
      QTest::keyClick(&strip, Qt::Key_Right, Qt::ShiftModifier);
    } else {
      ClickThumbnail(*window, 19, Qt::ShiftModifier);
    }
    EXPECT_EQ(strip.SelectedImage(), 19);
    EXPECT_EQ(strip.MultiSelectedImagesCount(), 2);
    window->mnuDelete->trigger();
    EXPECT_EQ(ShownPageNames(*window), kept);
    EXPECT_EQ(window->PgEditNr->text(), "Pg. 18 of 18");
  }
}

// Shift ranges after a command that put the selection back start where they started before it.
TEST_F(MainWindowPageOrderTest, ACommandThatPutsTheSelectionBackKeepsWhereItsRangeStarted) {
  constexpr int32_t kPages = 8;
  auto window = StartActive(MakeLongDocument(kPages));
  TVavodIvMView& strip = *window->VavodIvMView1;
  ClickThumbnail(*window, 1, Qt::NoModifier);
  ClickThumbnail(*window, 3, Qt::ShiftModifier);
  ASSERT_EQ(strip.MultiSelectedImagesCount(), 3);
  // A turn of the selected pages goes through every one of them and selects them again.
  window->mnuRotateRight->trigger();
  ASSERT_EQ(strip.SelectedImage(), 3);
  ASSERT_EQ(strip.MultiSelectedImagesCount(), 3);
  ClickThumbnail(*window, 5, Qt::ShiftModifier);
  std::vector<int32_t> selected;
  for (int32_t k = 0; k < strip.MultiSelectedImagesCount(); ++k) selected.push_back(strip.MultiSelectedImages(k));
  EXPECT_EQ(selected, (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

// The user picks an item of a menu of the menu bar with the mouse.
void ChooseFromMenu(TfrmMain& window, QAction* item) {
  QMenu* menu = nullptr;
  for (QObject* owner : item->associatedObjects()) {
    auto* candidate = qobject_cast<QMenu*>(owner);
    if (candidate != nullptr && window.menuBar()->actions().contains(candidate->menuAction())) menu = candidate;
  }
  ASSERT_NE(menu, nullptr) << item->objectName().toStdString();
  QMenuBar* bar = window.menuBar();
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(menu->menuAction()).center());
  ASSERT_EQ(QApplication::activePopupWidget(), menu);
  QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// After an Undo and after a move, a Shift range starts at the page the user is on, not at a
// page the command passed through or the index the page left: Shift+Right and Delete take that
// page and the next one, and the saved file holds the other 18 of 20.
TEST_F(MainWindowPageOrderTest, AShiftRangeAfterAnUndoOrAMoveStartsAtTheCurrentPage) {
  if (!HaveTiffTools()) GTEST_SKIP() << "needs libtiff's tools";
  constexpr int32_t kPages = 20;
  struct Case {
    const char* name;
    std::function<void(TfrmMain&)> act;
    std::vector<int32_t> gone;  // the pages the range takes, as numbered before
  };
  const Case cases[] = {
      // The undo of the turn selects pages 1 and 2 on its way and puts page 4 back.
      {"a turn of pages 1 and 2 undone on page 4",
       [](TfrmMain& w) {
         ClickThumbnail(w, 0, Qt::NoModifier);
         ClickThumbnail(w, 1, Qt::ShiftModifier);
         ChooseFromMenu(w, w.mnuRotateRight);
         ClickThumbnail(w, 3, Qt::NoModifier);
         QTest::keyClick(w.windowHandle(), Qt::Key_Z, Qt::ControlModifier);
         ASSERT_TRUE(w.History.Empty());
       },
       {3, 4}},
      // Page 4 moved left stands third: the range is it and page 3, now after it.
      {"page 4 moved left",
       [](TfrmMain& w) {
         ClickThumbnail(w, 3, Qt::NoModifier);
         ChooseFromMenu(w, w.mnuMoveLeft);
       },
       {3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string document = MakeLongDocument(kPages);
    auto window = StartActive(document);
    TVavodIvMView& strip = *window->VavodIvMView1;
    c.act(*window);
    strip.setFocus();
    QTest::keyClick(&strip, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(strip.MultiSelectedImagesCount(), 2);
    ChooseFromMenu(*window, window->mnuDelete);
    std::vector<std::string> kept;
    for (int32_t i = 0; i < kPages; ++i) {
      if (std::find(c.gone.begin(), c.gone.end(), i) == c.gone.end()) kept.push_back("sheet " + std::to_string(i));
    }
    EXPECT_EQ(ShownPageNames(*window), kept);
    ASSERT_TRUE(window->mnuSaveClick());
    EXPECT_EQ(SavedPageNames(document), kept);
  }
}

// Edit > Select all selects every page and leaves the user on the page shown: the strip's
// current page, the page view and the page box agree, and Shift+Right and Delete take that page
// and the next one. After Deselect all, with no page shown, Select all shows the first page.
TEST_F(MainWindowPageOrderTest, SelectAllKeepsThePageShownCurrent) {
  constexpr int32_t kPages = 5;
  std::vector<TSamplePage> layout;
  for (int32_t i = 0; i < kPages; ++i) layout.push_back({ie8g, 100 + 10 * i, 80, ioTIFF_LZW, ioTIFF_BLACKISZERO, false});
  struct Case {
    const char* name;
    std::function<void(TfrmMain&)> before;  // from page 3 (index 2)
    int32_t current;                       // after Select all
  };
  const Case cases[] = {
      {"on page 3", [](TfrmMain&) {}, 2},
      {"after Deselect all", [](TfrmMain& w) { ChooseFromMenu(w, w.mnuDeselectAll); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = StartActive(MakeDocument("pages.tif", layout));
    TVavodIvMView& strip = *window->VavodIvMView1;
    ClickThumbnail(*window, 2, Qt::NoModifier);
    c.before(*window);
    ChooseFromMenu(*window, window->mnuSelectAll);
    EXPECT_EQ(strip.MultiSelectedImagesCount(), kPages);
    EXPECT_EQ(strip.SelectedImage(), c.current);
    EXPECT_EQ(window->VavodIv1->GetIEBitmap()->GetWidth(), 100 + 10 * c.current) << "the page shown";
    EXPECT_EQ(window->PgEditNr->text().toStdString(), "Pg. " + std::to_string(c.current + 1) + " of 5");
    strip.setFocus();
    QTest::keyClick(&strip, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(strip.MultiSelectedImagesCount(), 2);
    EXPECT_EQ(window->VavodIv1->GetIEBitmap()->GetWidth(), 100 + 10 * (c.current + 1)) << "the page shown";
    ChooseFromMenu(*window, window->mnuDelete);
    std::vector<std::string> kept;
    for (int32_t i = 0; i < kPages; ++i) {
      if (i != c.current && i != c.current + 1) kept.push_back("sheet " + std::to_string(i));
    }
    EXPECT_EQ(ShownPageNames(*window), kept);
  }
}

// Page 3 of four cannot be read (a compression nobody knows): deleted or replaced and then
// given back by Ctrl+Z (also after a save), it is again what it was, marked unreadable in the
// strip, and a save writes it as its file stores it (tiffdump: its own compression and the very
// same strip bytes), not as the placeholder picture; the other pages keep their pixels
// (ImageMagick).
TEST_F(MainWindowPageOrderTest, UndoGivesAnUnreadablePageBackAsItIsStored) {
  if (!HaveTiffTools()) GTEST_SKIP() << "needs libtiff's tools";
  const std::string original =
      MakePicture("original.tif", {"-size", "30x20", "xc:red", "xc:lime", "xc:blue", "xc:black", "-compress", "lzw"});
  const std::string picture = MakePicture("picture.png", {"-size", "70x50", "gradient:red-blue"});
  if (original.empty() || picture.empty()) GTEST_SKIP() << "needs ImageMagick";
  constexpr int32_t kBad = 2;
  constexpr uint32_t kUnknownCompression = 12345;
  ASSERT_TRUE(kestrava::test::SetTiffPageTag(original, kBad, 259, kUnknownCompression));
  const std::vector<unsigned char> badStrip = kestrava::test::TiffStripBytes(original, kBad);
  ASSERT_FALSE(badStrip.empty());

  struct Case {
    const char* name;
    std::function<void(TfrmMain&)> command;
  };
  const Case cases[] = {
      {"Delete", [](TfrmMain& w) { QTest::keyClick(w.windowHandle(), Qt::Key_Delete); }},
      {"Replace page", [&](TfrmMain& w) { EXPECT_TRUE(w.ReplacePage(picture, 0)); }},
      // The file saved without the page is no longer where its bytes come from.
      {"Delete, then Save",
       [](TfrmMain& w) {
         QTest::keyClick(w.windowHandle(), Qt::Key_Delete);
         EXPECT_TRUE(w.mnuSaveClick());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path document = Dir / "document.tif";
    fs::copy_file(original, document, fs::copy_options::overwrite_existing);
    auto window = StartActive(document.string());
    TVavodIvMView& strip = *window->VavodIvMView1;
    ASSERT_EQ(strip.ImageCount(), 4);
    ASSERT_EQ(strip.ImageInfoText(kBad)->Caption, "Unreadable");
    // The open has said once that the page could not be read; what follows says nothing more.
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_TRUE(Shown[0].starts_with("Page(s) 3 could not be read:")) << Shown[0];
    Shown.clear();
    ClickThumbnail(*window, kBad, Qt::NoModifier);
    c.command(*window);
    ASSERT_EQ(window->History.Count(), 1);
    EXPECT_TRUE(PagesThatFailedToLoad(window->PageCaptions).empty());

    QTest::keyClick(window->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(window->History.Empty());
    ASSERT_EQ(strip.ImageCount(), 4);
    EXPECT_EQ(strip.ImageInfoText(kBad)->Caption, "Unreadable");
    EXPECT_TRUE(strip.GetMIO().IsPageUnreadable(kBad));
    EXPECT_EQ(PagesThatFailedToLoad(window->PageCaptions), std::vector<int32_t>{kBad});
    ASSERT_TRUE(window->mnuSaveClick());
    EXPECT_TRUE(Shown.empty()) << Shown.front();

    EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(document, kBad, 259), std::vector<double>{kUnknownCompression});
    EXPECT_EQ(kestrava::test::TiffStripBytes(document, kBad), badStrip);
    for (const int32_t page : {0, 1, 3}) {
      const std::string before = kestrava::test::MagickPagePixels(original, page);
      ASSERT_FALSE(before.empty()) << page;
      EXPECT_EQ(kestrava::test::MagickPagePixels(document.string(), page), before) << page;
    }
  }
}

TEST_F(MainWindowPageOrderTest, AReplacementIsBackedUpOnlyOnceItHasBeenRead) {
  const std::string document = MakeDocument();
  auto window = Start({document});
  const std::string garbage = (Dir / "garbage.png").string();
  kestrava::test::WriteFileBytes(garbage, {0x89, 'P', 'N', 'G', 1, 2, 3});
  window->VavodIvMView1ImageSelect(1);
  const size_t temp = window->Temp.size();
  for (const std::string& file : {garbage, (Dir / "missing.png").string()}) {
    Shown.clear();
    EXPECT_FALSE(window->ReplacePage(file, 0));
    EXPECT_EQ(Shown.size(), 1u);
  }
  EXPECT_TRUE(window->History.Empty());
  EXPECT_EQ(window->Temp.size(), temp);
  EXPECT_EQ(window->VavodIvMView1->ImageOriginalWidth(1), 150);

  // A picture turned by its EXIF orientation (6: turned right) comes in upright.
  const std::string turned = MakePicture("turned.jpg", {"-size", "40x20", "xc:red"});
  if (turned.empty() || RunTool({"exiftool", "-q", "-overwrite_original", "-Orientation#=6", turned}) != 0) return;
  ASSERT_TRUE(window->ReplacePage(turned, 0));
  EXPECT_EQ(window->VavodIvMView1->ImageOriginalWidth(1), 20);
  EXPECT_EQ(window->VavodIvMView1->ImageOriginalHeight(1), 40);
  EXPECT_EQ(window->VavodIvMView1->GetMIO().GetParams(1)->EXIF_Orientation, 0);
  EXPECT_EQ(window->VavodIvMView1->ImageBottomText(1)->Caption, "turned.jpg");
  EXPECT_TRUE(window->History.Last().starts_with("Load, 1-"));
  window->mnuUndo->trigger();
  EXPECT_EQ(window->VavodIvMView1->ImageOriginalWidth(1), 150);
  EXPECT_EQ(window->VavodIvMView1->ImageBottomText(1)->Caption, "mixed.tif");
}

TEST_F(MainWindowPageOrderTest, EscapeStopsTheReadOfAReplacementAndChangesNothing) {
  const std::string document = MakeDocument();
  // Large enough to be read in many steps.
  const std::string big = MakePicture("big.tif", {"-size", "1500x2000", "gradient:white-black", "-compress", "lzw"});
  if (big.empty()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({document});
  window->VavodIvMView1ImageSelect(1);
  const size_t temp = window->Temp.size();
  // ESC tapped (pressed and let go) while the picture is read: the command lets events through
  // once before the read, which posts the key events; they arrive during the read.
  QMetaObject::invokeMethod(
      window.get(),
      [&] {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
          QCoreApplication::postEvent(window.get(), new QKeyEvent(type, Qt::Key_Escape, Qt::NoModifier));
      },
      Qt::QueuedConnection);
  EXPECT_FALSE(window->ReplacePage(big, 0));
  EXPECT_EQ(Shown, std::vector<std::string>{MsgText("MsgAborted")});
  EXPECT_EQ(window->VavodIvMView1->ImageOriginalWidth(1), 150);
  EXPECT_TRUE(window->History.Empty());
  EXPECT_EQ(window->Temp.size(), temp);
  EXPECT_FALSE(window->Doc.AbortRequested);
  EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
  // An ESC before the command (the one that closed its dialog) does not stop it.
  Shown.clear();
  QTest::keyClick(window.get(), Qt::Key_Escape);
  ASSERT_TRUE(window->ReplacePage(big, 0));
  EXPECT_TRUE(Shown.empty());
  EXPECT_EQ(window->VavodIvMView1->ImageOriginalWidth(1), 1500);
}

TEST_F(MainWindowPageOrderTest, TheDpiSettingReachesTheReplacementAndThePreview) {
  const std::string document = MakeDocument();
  // A fax-like picture: twice the resolution across as down.
  const std::string fax = MakePicture("fax.tif", {"-size", "40x20", "xc:white", "-units", "PixelsPerInch",
                                                  "-density", "200x100"});
  if (fax.empty()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({document});
  TOpenVavodIvDialog& dialog = *window->OpenVavodIvDialog1;
  const auto previewText = [&] { return dialog.findChild<QLabel*>("PreviewText")->text().toStdString(); };
  struct Case {
    bool dpi;
    int32_t height;  // of the page and the preview: made square, or as stored
  };
  for (const Case c : {Case{false, 20}, Case{true, 40}}) {
    SCOPED_TRACE(c.dpi);
    window->Settings.DPI = c.dpi;
    window->ResetMView();
    window->VavodIvMView1ImageSelect(1);
    ASSERT_TRUE(window->ReplacePage(fax, 0));
    EXPECT_EQ(window->VavodIvMView1->ImageOriginalWidth(1), 40);
    EXPECT_EQ(window->VavodIvMView1->ImageOriginalHeight(1), c.height);
    dialog.Preview(fax);
    EXPECT_EQ(previewText(), "40 x " + std::to_string(c.height) + " pixels");
  }
}

TEST_F(MainWindowPageOrderTest, ObjectEditsAreUndoneBeforeTheLog) {
  const std::string document = MakeDocument();
  auto window = Start({document});
  MoveRight(0)(*window);
  int32_t edits = 2;
  window->ObjUndoCount = [&] { return edits; };
  window->ObjUndoNewest = [&] { --edits; };
  window->mnuUndo->trigger();
  window->mnuUndo->trigger();
  EXPECT_EQ(edits, 0);
  EXPECT_EQ(window->History.Count(), 1);
  EXPECT_EQ(window->PageProperties[1].PageName, "sheet 0");
  window->mnuUndo->trigger();
  EXPECT_TRUE(window->History.Empty());
  EXPECT_EQ(window->PageProperties[0].PageName, "sheet 0");
}

TEST_F(MainWindowPageOrderTest, PropertyChangesComeBackFromTheirBackups) {
  const std::string document = MakeDocument();
  auto window = Start({document});
  const std::string folder = window->TempFolder();
  // As the properties dialog writes them: one field of page 1, then the encodings of all pages.
  const std::string pid = window->PID;
  const TPropertyBackup name = WriteProperties(folder, pid, 2, 1, window->PageProperties[1].PageName);
  window->History.Append(name.LogLine);
  window->PageProperties[1].PageName = "renamed";
  const TPropertyBackup encodings = WriteProperties2(folder, "5" + pid, window->PageProperties);
  window->History.Append(encodings.LogLine);
  for (int32_t i = 0; i < 4; ++i) window->PageProperties[i].PageDpiY = 600;

  window->mnuUndo->trigger();
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(window->PageProperties[i].PageDpiY, 100 + i);
  window->mnuUndo->trigger();
  EXPECT_EQ(window->PageProperties[1].PageName, "sheet 1");
  EXPECT_NE(window->PID, pid);  // the next change of that field writes a new backup
  EXPECT_TRUE(window->History.Empty());

  window->History.Append("Properties, 1-2-1 ");
  window->mnuUndo->trigger();
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_NE(Shown[0].find(folder + "1-2-1.txt"), std::string::npos) << Shown[0];
  EXPECT_EQ(window->History.Count(), 1);
}

}  // namespace
