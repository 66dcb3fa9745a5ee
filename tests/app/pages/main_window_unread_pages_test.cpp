// A document whose third page could not be read (a compression nobody knows): the page keeps its
// place with a picture standing in for it, and every command that takes pages follows one rule
// for it. What writes TIFF pages (an extraction or an append to TIFF, the page clipboard, a page
// sent by e-mail) writes the bytes its file stores, as a save does (tiffdump: its own compression
// and the very same strip bytes); what needs pictures (an extraction to PDF or PNG) leaves it out
// and says so, and its count is of the pages written (pdfimages, the files); what changes
// pictures (turning, resizing, straightening, dividing, stamps, the bitmap editor) passes over it
// and says so, and a save writes it as its file stores it.
#include <QAction>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "app/annotate/annotation_password.h"
#include "app/annotate/sticky_note_dialog.h"
#include "app/main_window.h"
#include "app/model/editor_host.h"
#include "app/model/messages.h"
#include "app/metadata/metadata_dialog.h"
#include "app/pages/apply_to_dialog.h"
#include "app/pages/page_commands.h"
#include "app/pages/properties_dialog.h"
#include "app/stamps/stamp_dialog.h"
#include "app/transfer/path_dialog.h"
#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/ioparams_dialog.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "tests/app/mail_dialog.h"
#include "tests/app/page_view_fixture.h"
#include "tests/app/mask_dialog.h"
#include "tests/app/open_dialog.h"
#include "tests/support/image_oracles.h"
#include "tests/support/set_up.h"
#include "tests/support/test_support.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::RunTool;

constexpr int32_t kBad = 2;  // the page that cannot be read (from 0)
constexpr uint32_t kUnknownCompression = 12345;
const std::string kLeftOut = "Page(s) 3 could not be read: they are left out.";
const std::string kPassedOver = "Page(s) 3 could not be read: they are left as their file holds them.";

class UnreadPagesTest : public PageViewFixture {
 protected:
  void SetUp() override {
    if (!kestrava::test::HaveTiffTools() || !kestrava::test::HaveTool("convert"))
      GTEST_SKIP() << "needs libtiff's tools and ImageMagick";
    kestrava::test::RequireSetUp(
        RunTool({"convert", "-size", "30x20", "xc:red", "xc:lime", "xc:blue", "xc:black", "-compress", "lzw", Doc}) == 0,
        "making the document with ImageMagick");
    kestrava::test::RequireSetUp(kestrava::test::SetTiffPageTag(Doc, kBad, 259, kUnknownCompression),
                                 "damaging the third page");
    BadStrip = kestrava::test::TiffStripBytes(Doc, kBad);
    kestrava::test::RequireSetUp(!BadStrip.empty(), "reading the third page's strip");
    fs::copy_file(Doc, Original);
    fs::create_directories(Out);
  }

  // The document opened; the open has said once which page could not be read and why, and
  // what is shown from here is the commands' own.
  std::unique_ptr<TfrmMain> Open() {
    Shown.clear();
    auto window = StartOn(Doc);
    kestrava::test::RequireSetUp(window->VavodIvMView1->ImageInfoText(kBad)->Caption == "Unreadable",
                                 "the third page marked as not read");
    EXPECT_EQ(Shown, std::vector<std::string>{"Page(s) 3 could not be read: their data is damaged, or coded in a way "
                                              "this program does not read. They are marked as not read. A TIFF or DCX "
                                              "save keeps them as the file stores them."});
    Shown.clear();
    return window;
  }

  // Page `page` of file is the third page as its file stores it: its compression and its bytes.
  void ExpectStored(const fs::path& file, int32_t page) {
    EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(file, page, 259), std::vector<double>{kUnknownCompression}) << file;
    EXPECT_EQ(kestrava::test::TiffStripBytes(file, page), BadStrip) << file;
  }
  // Page `page` of file has the pixels of page `of` of the document.
  void ExpectPixels(const fs::path& file, int32_t page, int32_t of) {
    const std::string expected = kestrava::test::MagickPagePixels(Original, of);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(kestrava::test::MagickPagePixels(file.string(), page), expected) << file << " page " << page;
  }

  static void Select(TfrmMain& window, std::initializer_list<int32_t> pages) {
    window.VavodIvMView1->DeselectNone();
    window.VavodIvMView1->MultiSelecting = true;
    for (const int32_t page : pages) window.VavodIvMView1->SetSelectedImage(page);
    window.VavodIvMView1->MultiSelecting = false;
  }

  static size_t FilesIn(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }

  const std::string Doc = (Dir / "doc.tif").string();
  const std::string Original = (Dir / "original.tif").string();
  const fs::path Out = Dir / "out";
  std::vector<unsigned char> BadStrip;
};

// All pages by mask: into TIFF files the page goes as stored, with or without a forced format
// for the others; out of PDF and PNG files it is left out, the count says how many were written
// and the message which page was not.
TEST_F(UnreadPagesTest, ExtractionWritesItAsStoredIntoTiffAndLeavesItOutOfOtherFiles) {
  if (!kestrava::test::HaveTool("pdfimages")) GTEST_SKIP() << "needs poppler's pdfimages";
  struct Case {
    const char* item;
    const char* mask;
    bool forced;  // the others forced to PackBits RGB
    std::string message;
  };
  const std::string extracted = MsgText("MsgExtr1") + " ";
  const Case cases[] = {
      {"mp_TIFF_1all", "$F-all", false, extracted + ReplaceAll(MsgText("MsgExtr2"), "%n", "4")},
      {"mp_TIFF_1all", "$F-all", true, extracted + ReplaceAll(MsgText("MsgExtr2"), "%n", "4")},
      {"sp_TIFF_1all", "$F-##", false, extracted + ReplaceAll(MsgText("MsgExtr3"), "%n", "4")},
      {"mp_PDF_1all", "$F-all", false, extracted + ReplaceAll(MsgText("MsgExtr3"), "%n", "3") + "\n" + kLeftOut},
      {"ss_PNG_1all", "$F-##", false, extracted + ReplaceAll(MsgText("MsgExtr3"), "%n", "3") + "\n" + kLeftOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item) + (c.forced ? ", forced" : ""));
    fs::remove_all(Out);
    fs::create_directories(Out);
    Shown.clear();
    auto window = Open();
    window->Settings.ForceCompression = c.forced;
    window->Forced = {ioTIFF_PACKBITS, ioTIFF_RGB, 8, 3};
    IESetParamsDialog([](TIEParamsDialogRequest&) { return true; });
    kestrava::test::AnswerMaskDialog(*window, Out.string() + "/", {c.mask});
    window->findChild<QAction*>(c.item)->trigger();
    ASSERT_FALSE(Shown.empty());
    EXPECT_EQ(Shown.back(), c.message);
    const std::string item = c.item;
    if (item == "mp_TIFF_1all") {
      const fs::path all = Out / "doc-all.tif";
      ASSERT_EQ(kestrava::test::TiffInfoDirectories(all).size(), 4u);
      ExpectStored(all, kBad);
      for (const int32_t page : {0, 1, 3}) ExpectPixels(all, page, page);
      EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(all, 0, 259), std::vector<double>{c.forced ? 32773.0 : 5.0});
    } else if (item == "sp_TIFF_1all") {
      ASSERT_EQ(FilesIn(Out), 4u);
      ExpectStored(Out / "doc-03.tif", 0);
      ExpectPixels(Out / "doc-04.tif", 0, 3);
    } else if (item == "mp_PDF_1all") {
      std::string list;
      ASSERT_EQ(RunTool({"pdfimages", "-list", (Out / "doc-all.pdf").string()}, &list), 0);
      // A header of two lines, then one line an image: the three pages read.
      EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2 + 3) << list;
      EXPECT_EQ(list.find(" 210 "), std::string::npos) << "the stand-in picture is in the file:\n" << list;
    } else {
      ASSERT_EQ(FilesIn(Out), 3u);
      EXPECT_FALSE(fs::exists(Out / "doc-03.png"));
      ExpectPixels(Out / "doc-04.png", 0, 3);
    }
    EXPECT_FALSE(window->Doc.Modified);
  }

  // Only that page chosen for pictures: nothing to write, said before any dialog.
  Shown.clear();
  auto window = Open();
  Select(*window, {kBad});
  bool asked = false;
  QTimer::singleShot(0, window.get(), [&] {
    asked = window->frmPath->isVisible();
    if (asked) window->frmPath->reject();
  });
  window->findChild<QAction*>("ss_PNG_1sel")->trigger();
  EXPECT_FALSE(asked);
  EXPECT_EQ(Shown, std::vector<std::string>{kLeftOut});
}

// The current page through the save dialog: into a TIFF file as its file stores it, into a
// PNG file not at all.
TEST_F(UnreadPagesTest, TheCurrentPageGoesOutAsStoredIntoATiffFileOnly) {
  auto window = Open();
  window->VavodIvMView1->SetSelectedImage(kBad);
  window->VavodIvMView1ImageSelect(kBad);
  for (const char* name : {"page.tif", "page.png"}) {
    SCOPED_TRACE(name);
    Shown.clear();
    const fs::path target = Out / name;
    QTimer::singleShot(0, window.get(), [&] {
      auto* box = window->SDlg1->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(box, nullptr);
      box->setText(QString::fromStdString(target.string()));
      QMetaObject::invokeMethod(window->SDlg1, "accept");
    });
    window->popExtract->trigger();
    if (target.extension() == ".tif") {
      EXPECT_EQ(Shown, std::vector<std::string>{ReplaceAll(MsgText("MsgPageExtracted"), "%f1", target.string())});
      ASSERT_EQ(kestrava::test::TiffInfoDirectories(target).size(), 1u);
      ExpectStored(target, 0);
    } else {
      EXPECT_EQ(Shown, std::vector<std::string>{kLeftOut});
      EXPECT_FALSE(fs::exists(target));
    }
  }
}

// Appended to another TIFF file, the page goes in as stored after the file's own pages.
TEST_F(UnreadPagesTest, AnAppendTakesItAsStored) {
  const fs::path target = Out / "target.tif";
  ASSERT_EQ(RunTool({"convert", "-size", "16x16", "xc:white", "xc:gray", target.string()}), 0);
  auto window = Open();
  window->Settings.Backup = false;
  Select(*window, {0, kBad});
  kestrava::test::ChooseInOpenDialog(*window, *window->mnuAppend, QString::fromStdString(target.string()));
  EXPECT_EQ(Shown.back(), ReplaceAll(ReplaceAll(MsgText("MsgAdded2"), "%n", "2"), "%f1", "target.tif"));
  ASSERT_EQ(kestrava::test::TiffInfoDirectories(target).size(), 4u);
  ExpectPixels(target, 2, 0);
  ExpectStored(target, 3);
}

// Copied to the page clipboard and pasted, the page is again one that could not be read, kept as
// stored: the thumbnail says so and a save writes its bytes. Before, the stand-in picture was
// copied and pasted as a page of its own.
TEST_F(UnreadPagesTest, ThePageClipboardCarriesItAsStoredAndAPasteKeepsItSo) {
  auto window = Open();
  Select(*window, {kBad});
  window->VavodIvMView1->SetSelectedImage(kBad);
  ASSERT_TRUE(window->CopyPages());
  EXPECT_TRUE(Shown.empty()) << Shown.front();
  window->mnuPasteClick();
  TVavodIvMView& strip = *window->VavodIvMView1;
  ASSERT_EQ(strip.ImageCount(), 5);
  EXPECT_EQ(strip.ImageInfoText(kBad + 1)->Caption, "Unreadable");
  EXPECT_TRUE(strip.GetMIO().IsPageUnreadable(kBad + 1));
  EXPECT_TRUE(Shown.empty()) << Shown.front();
  ASSERT_TRUE(window->mnuSaveClick());
  ASSERT_EQ(kestrava::test::TiffInfoDirectories(Doc).size(), 5u);
  ExpectStored(Doc, kBad);
  ExpectStored(Doc, kBad + 1);
  ExpectPixels(Doc, 4, 3);
}

// Sent by e-mail as a selected page, it goes as stored.
TEST_F(UnreadPagesTest, APageSentByEmailGoesAsStored) {
  auto window = Open();
  Select(*window, {1, kBad});
  std::vector<std::string> attached;
  kestrava::test::AnswerMailDialog(*window, false, [&](const TIEMailMessage& message) { attached = message.Attachments; });
  window->pop2Mail->trigger();
  ASSERT_EQ(attached.size(), 2u);
  EXPECT_EQ(fs::path(attached[1]).filename(), "doc-3.tif");
  ExpectPixels(attached[0], 0, 1);
  ExpectStored(attached[1], 0);
}

// The commands that change pictures pass over the page and say so; the other pages change, and
// a save writes the page as its file stores it.
TEST_F(UnreadPagesTest, CommandsThatChangePicturesPassItOverAndSaySo) {
  const std::string stamp = (Dir / "stamp.bmp").string();
  {
    TIEBitmap picture(6, 4, ie24RGB);
    picture.Fill(clBlue);
    TVavodIvIO io(picture);
    io.SaveToFile(stamp);
    ASSERT_FALSE(io.Aborting);
  }
  struct Case {
    const char* name;
    std::function<void(TfrmMain&)> command;
    std::vector<std::string> said;
    int32_t badAfter;  // where the page is afterwards
    bool changes;      // the other pages change
  };
  const Case cases[] = {
      {"rotate", [](TfrmMain& w) { Select(w, {0, 1, kBad, 3}); w.btnRotateRight->trigger(); }, {kPassedOver}, kBad,
       true},
      {"resize",
       [](TfrmMain& w) {
         TfrmMain::TResizeRequest request;
         request.Width = 60;
         request.Height = 40;
         request.AllPages = true;
         w.Resize(request);
       },
       {kPassedOver}, kBad, true},
      {"deskew", [](TfrmMain& w) { w.Deskew(true); }, {kPassedOver}, kBad, false},
      {"divide", [](TfrmMain& w) { Select(w, {1, kBad}); w.mnuUnbookletV->trigger(); }, {kPassedOver}, kBad + 1,
       true},
      // The stamp dialog says it in its status line, after what it stamped.
      {"stamp",
       [&](TfrmMain& w) {
         w.ShowStampDialog = [&](TStampDialog& d) {
           auto& dialog = static_cast<TfrmStamp&>(d);
           dialog.ChooseFile = [&](const std::vector<TFileFilter>&, int32_t, const std::string&) { return stamp; };
           dialog.show();
           ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kestrava::test::kPatienceMs));
           QTest::mouseClick(dialog.btnSelect, Qt::LeftButton);
           dialog.RB_All->setChecked(true);
           QTest::mouseClick(dialog.btnStart, Qt::LeftButton);
           EXPECT_EQ(dialog.RzStatusPane2->text().toStdString(), "Finished: 3 page(s) stamped. " + kPassedOver);
           dialog.btnClose->click();
         };
         w.mnuStampClick();
       },
       {}, kBad, true},
      // Not opened on the page, and, opened on another, it cannot put an edit into it either.
      {"the bitmap editor",
       [](TfrmMain& w) {
         w.EditPageRoutine = [](TEditorHost&, const TEditorRequest&) {
           ADD_FAILURE() << "the editor opened on the page";
           return TEditorResult{};
         };
         w.VavodIvMView1->SetSelectedImage(kBad);
         w.mnuEditPage->trigger();
         w.VavodIvMView1->SetSelectedImage(0);
         w.EditPageRoutine = [](TEditorHost& host, const TEditorRequest&) {
           TIEBitmap edited(30, 20, ie24RGB);
           edited.Fill(clWhite);
           EXPECT_FALSE(host.PutEditedPage(kBad, edited, TPageGridChange(30, 20)));
           return TEditorResult{};
         };
         w.mnuEditPage->trigger();
       },
       {kPassedOver, kPassedOver}, kBad, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::copy_file(Original, Doc, fs::copy_options::overwrite_existing);
    Shown.clear();
    auto window = Open();
    window->Settings.Backup = false;
    c.command(*window);
    EXPECT_EQ(Shown, c.said);
    EXPECT_EQ(window->VavodIvMView1->ImageInfoText(c.badAfter)->Caption, "Unreadable");
    EXPECT_FALSE(window->PageCaptions[static_cast<size_t>(c.badAfter)].Changed);
    EXPECT_EQ(window->Doc.Modified, c.changes);
    if (!c.changes) continue;
    Shown.clear();
    ASSERT_TRUE(window->mnuSaveClick());
    EXPECT_TRUE(Shown.empty()) << Shown.front();
    ExpectStored(Doc, c.badAfter);
  }
}

// A save writes the page as its file stores it, so an object put on it would be lost: the page
// takes none. A tool chosen on another page draws, places or opens nothing on it and says so;
// there the object tools can be chosen no more, as on a page whose annotations are locked; and
// objects on the clipboard are not pasted onto it. A save writes its bytes and no annotation.
TEST_F(UnreadPagesTest, ItTakesNoAnnotationObjectAndSaysSo) {
  auto window = Open();
  window->Settings.Backup = false;
  int32_t notes = 0;
  window->frmAnnNote->Ask = [&](TfrmAnnNote&) {
    ++notes;
    return true;
  };
  // A box on page 1, copied to the clipboard.
  ClickTool(window->btnAnnBox);
  Drag(At(2, 2), At(20, 15));
  ClickTool(window->btnSelectObj);
  Click(At(2, 8));
  ASSERT_EQ(View->SelectedCount(), 1);
  View->setFocus();
  QTest::keyClick(View, Qt::Key_C, Qt::ControlModifier);
  const auto marks = [&] { return window->VavodIvMView1->GetMIO().GetParams(kBad)->GetImagingAnnot().CountMarks(); };
  struct Case {
    const char* name;
    QAction* tool;
    bool drag;
  };
  const Case cases[] = {{"rectangle", window->btnAnnBox, true},
                        {"freehand", window->btnAnnFH, true},
                        {"text box", window->btnAnnTextBox, true},
                        {"note", window->btnAnnNote, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown.clear();
    ClickPage(0);
    ClickTool(c.tool);
    ASSERT_TRUE(c.tool->isChecked());
    ClickPage(kBad);
    for (QAction* tool : window->TBToolbar4->actions()) {
      if (!tool->isCheckable()) continue;
      EXPECT_EQ(tool->isEnabled(), tool == window->btnSelectArea || tool == window->btnHand)
          << tool->objectName().toStdString();
    }
    if (c.drag) {
      Drag(At(20, 20), At(120, 90));
    } else {
      Click(At(20, 20));
    }
    EXPECT_EQ(Shown, std::vector<std::string>{kPassedOver});
    EXPECT_EQ(View->ObjectCount(), 0);
    EXPECT_EQ(marks(), 0);
    EXPECT_FALSE(window->TextEditActive);
  }
  EXPECT_EQ(notes, 0);
  for (const auto& [name, paste] : std::vector<std::pair<const char*, std::function<void()>>>{
           {"Ctrl+V in the page view",
            [&] {
              View->setFocus();
              QTest::keyClick(View, Qt::Key_V, Qt::ControlModifier);
            }},
           {"the page view's Paste", [&] { window->popPaste->trigger(); }}}) {
    SCOPED_TRACE(name);
    Shown.clear();
    paste();
    EXPECT_EQ(Shown, std::vector<std::string>{kPassedOver});
    EXPECT_EQ(View->ObjectCount(), 0);
    EXPECT_EQ(marks(), 0);
  }
  EXPECT_FALSE(window->PageCaptions[static_cast<size_t>(kBad)].Changed);
  ASSERT_TRUE(window->mnuSaveClick());
  ExpectStored(Doc, kBad);
  EXPECT_TRUE(kestrava::test::TiffDumpTagBytes(Doc, kBad, kAnnotTagStandard).empty());
  EXPECT_FALSE(kestrava::test::TiffDumpTagBytes(Doc, 0, kAnnotTagStandard).empty());
}

// File Info shows the page's fields but takes no change on it (a save would write its stored
// directory as it is), and says why; a change made on another page for every page passes it over
// and says so. The save writes the other pages with the change and this one as its file stores
// it (tiffdump).
TEST_F(UnreadPagesTest, FileInfoTakesNoChangeOnItAndAChangeForEveryPagePassesItOver) {
  auto window = Open();
  window->Settings.Backup = false;
  window->frmApplyTo->Ask = [](TfrmApplyTo& dialog) {
    dialog.RB1->setChecked(true);
    return true;
  };
  window->mnuTIFFPropertiesClick();
  TfrmProperties& d = *window->frmProperties;
  ClickPage(kBad);
  EXPECT_FALSE(d.Gr3TIFF->isEnabled());
  EXPECT_EQ(d.Gr3TIFF->toolTip().toStdString(), kPassedOver);
  QTest::keyClicks(d.E6, "lost");
  EXPECT_TRUE(d.E6->text().isEmpty());
  QTest::mouseClick(d.btnMetaData, Qt::LeftButton);
  auto* title = window->frmMetaData->findChild<QLineEdit*>("T_Title");
  ASSERT_NE(title, nullptr);
  EXPECT_FALSE(title->isEnabled());
  QTest::keyClicks(title, "lost");
  EXPECT_FALSE(window->frmMetaData->Modified);
  window->frmMetaData->btnCancelClick();
  // Were a change to reach it all the same, it is refused and said.
  Shown.clear();
  d.E6->setText("lost");
  window->ComboBox2Click(d.E6);
  EXPECT_EQ(Shown, std::vector<std::string>{kPassedOver});
  EXPECT_TRUE(d.E6->text().isEmpty());
  EXPECT_TRUE(window->PageProperties[kBad].PageName.empty());
  EXPECT_FALSE(window->Doc.Modified);

  // On page 1, both resolutions 200 for every page.
  ClickPage(0);
  window->mnuTIFFPropertiesClick();
  EXPECT_TRUE(d.Gr3TIFF->isEnabled());
  EXPECT_TRUE(d.Gr3TIFF->toolTip().isEmpty());
  Shown.clear();
  window->ComB2Enter(d.E_DPIX);
  d.E_DPIX->setFocus();
  d.E_DPIX->selectAll();
  QTest::keyClicks(d.E_DPIX, "200");
  d.E_DPIY->setText("200");
  d.E_DPIY->setModified(true);
  QTest::mouseClick(d.btn_SetDPI, Qt::LeftButton);
  EXPECT_EQ(Shown, std::vector<std::string>{kPassedOver});
  EXPECT_EQ(window->PageProperties[3].PageDpiX, 200);
  EXPECT_NE(window->PageProperties[kBad].PageDpiX, 200);
  EXPECT_FALSE(window->PageCaptions[static_cast<size_t>(kBad)].Changed);
  ASSERT_TRUE(window->mnuSaveClick());
  ExpectStored(Doc, kBad);
  EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(Doc, kBad, 282), kestrava::test::TiffDumpTagNumbers(Original, kBad, 282));
  for (const int32_t page : {0, 1, 3}) EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(Doc, page, 282), std::vector<double>{200}) << page;
}

// A page of JPEG data that cannot be decoded (every strip's start marker damaged) under a good
// directory: File Info shows what that directory says, as tiffinfo reads it (its size,
// compression, resolution and page name), not the values of the picture standing in for it (it
// showed 210 x 297 pixels, G4FAX and 0 dpi where the file stores 850 x 1100, JPEG and 100 dpi),
// as opened and as pasted from the page clipboard.
class UnreadJpegPageTest : public PageViewFixture {};

TEST_F(UnreadJpegPageTest, FileInfoShowsWhatTheFileStoresOfAPageThatCouldNotBeDecoded) {
  if (!kestrava::test::HaveTiffTools() || !kestrava::test::HaveTools({"convert", "tiffset"}))
    GTEST_SKIP() << "needs libtiff's tools and ImageMagick";
  const fs::path rgb = Dir / "rgb.tif", grey = Dir / "grey.tif", jpeg = Dir / "jpeg.tif", doc = Dir / "doc.tif";
  kestrava::test::RequireSetUp(
      RunTool({"convert", "-size", "850x1100", "xc:white", "-fill", "red", "-draw", "rectangle 100,100 700,900", "-alpha",
               "off", "-type", "TrueColor", "-depth", "8", "-units", "PixelsPerInch", "-density", "100", "-compress",
               "none", rgb.string()}) == 0 &&
          RunTool({"convert", "-size", "120x90", "xc:gray", "-depth", "8", "-compress", "lzw", grey.string()}) == 0 &&
          RunTool({"tiffcp", "-c", "jpeg", rgb.string(), jpeg.string()}) == 0 &&
          RunTool({"tiffcp", grey.string(), jpeg.string(), doc.string()}) == 0 &&
          RunTool({"tiffset", "-d", "1", "-s", "285", "Scan 2", doc.string()}) == 0,
      "making the document with ImageMagick and tiffcp");
  // Each strip of the JPEG page starts with something else than a JPEG stream.
  std::vector<unsigned char> bytes = kestrava::test::ReadFileBytes(doc);
  for (const double offset : kestrava::test::TiffDumpTagNumbers(doc, 1, 273)) {
    kestrava::test::RequireSetUp(offset + 2 <= static_cast<double>(bytes.size()), "finding the JPEG strips");
    bytes[static_cast<size_t>(offset)] = bytes[static_cast<size_t>(offset) + 1] = 0;
  }
  kestrava::test::WriteFileBytes(doc, bytes);

  const std::vector<std::string> directories = kestrava::test::TiffInfoDirectories(doc);
  ASSERT_EQ(directories.size(), 2u);
  std::smatch size, resolution, compression, name;
  ASSERT_TRUE(std::regex_search(directories[1], size, std::regex("Image Width: (\\d+) Image Length: (\\d+)")));
  ASSERT_TRUE(std::regex_search(directories[1], resolution, std::regex("Resolution: (\\d+), (\\d+)")));
  ASSERT_TRUE(std::regex_search(directories[1], compression, std::regex("Compression Scheme: (\\S+)")));
  ASSERT_TRUE(std::regex_search(directories[1], name, std::regex("PageName: (.+)")));

  auto window = StartOn(doc.string());
  ASSERT_EQ(window->VavodIvMView1->ImageInfoText(1)->Caption, "Unreadable") << "the JPEG page is not read";
  window->mnuTIFFPropertiesClick();
  TfrmProperties& d = *window->frmProperties;
  const auto expectStored = [&](int32_t page) {
    ClickPage(page);
    EXPECT_EQ(d.E_WH->text().toStdString(), size[1].str() + " x " + size[2].str() + " pixels") << page;
    EXPECT_EQ(d.ComB2->currentText().toStdString(), compression[1].str()) << page;
    EXPECT_EQ(d.E_DPIX->text().toStdString(), resolution[1].str()) << page;
    EXPECT_EQ(d.E_DPIY->text().toStdString(), resolution[2].str()) << page;
    EXPECT_EQ(d.E6->text().toStdString(), name[1].str()) << page;
  };
  expectStored(1);
  // The readable page shows its own.
  ClickPage(0);
  EXPECT_EQ(d.E_WH->text().toStdString(), "120 x 90 pixels");
  // A copy of the page pasted after it is described by what it stores as well.
  ClickPage(1);
  ASSERT_TRUE(window->CopyPages());
  window->mnuPasteClick();
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 3);
  ASSERT_EQ(window->VavodIvMView1->ImageInfoText(2)->Caption, "Unreadable");
  expectStored(2);
}

}  // namespace
