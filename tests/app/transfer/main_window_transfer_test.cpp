// The main window's page clipboard, off-screen (one process, one clipboard): a copy's text and
// files, Paste after the current page of another document with one Undo for all pasted pages,
// a paste into an empty window making a new document, the paste items following the clipboard
// (also when another program changes it), the Paste dispatch's order, Cut, the short cuts
// running once, and hostile page lists.
#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>

#include "annotations/ievect.h"
#include "app/model/messages.h"
#include "app/pages/page_properties.h"
#include "app/pages/properties_dialog.h"
#include "app/transfer/page_clipboard.h"
#include "app/transfer/page_files.h"
#include "core/iebitmap.h"
#include "core/iefilebuffer.h"
#include "core/ietempfiles.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivmio.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/page_documents.h"
#include "tests/support/heap_peak.h"
#include "tests/support/machine_figures.h"
#include "tests/support/same_pixels.h"
#include "tests/support/set_up.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::SamePixels;
using kestrava::test::TPageKind;

using kestrava::test::TTestPage;

// A document of every kind of page the program meets; pages 3 and 5 carry annotations.
const std::vector<TTestPage> kMixedPages = {
    {TPageKind::G4, 120, 90}, {TPageKind::Grey, 100, 80}, {TPageKind::Jpeg, 110, 70},
    {TPageKind::G4, 90, 120, true}, {TPageKind::Palette, 80, 60}, {TPageKind::G4, 130, 100, true},
};

class MainWindowTransferTest : public MainWindowFixture {
 protected:
  ~MainWindowTransferTest() override { QGuiApplication::clipboard()->clear(); }

  std::string Document(const std::string& name, const std::vector<TTestPage>& pages) {
    const std::string file = (Dir / name).string();
    kestrava::test::RequireSetUp(kestrava::test::WriteTestDocument(file, pages), "writing the test document");
    return file;
  }

  static void Select(TfrmMain& window, const std::vector<int32_t>& pages) {
    window.VavodIvMView1->DeselectNone();
    window.VavodIvMView1->MultiSelecting = true;
    for (const int32_t page : pages) window.VavodIvMView1->SetSelectedImage(page);
    window.VavodIvMView1->MultiSelecting = false;
    window.ResetMenu();
  }

  // The page files in the window's page folder.
  static std::vector<std::string> PageFiles(TfrmMain& window) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(window.PageFolder())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string ClipboardText() { return QGuiApplication::clipboard()->text().toStdString(); }

  // What page i of the window holds: its pixels and its annotation data.
  static void ExpectSamePage(TfrmMain& a, int32_t pageA, TfrmMain& b, int32_t pageB) {
    TIEBitmap imageA, imageB;
    ASSERT_TRUE(a.VavodIvMView1->CopyToIEBitmap(pageA, imageA));
    ASSERT_TRUE(b.VavodIvMView1->CopyToIEBitmap(pageB, imageB));
    EXPECT_TRUE(SamePixels(imageA, imageB));
    TIOParamsVals& recordA = *a.VavodIvMView1->GetMIO().GetParams(pageA);
    TIOParamsVals& recordB = *b.VavodIvMView1->GetMIO().GetParams(pageB);
    EXPECT_EQ(recordA.GetImagingAnnot().BuildTagData(), recordB.GetImagingAnnot().BuildTagData());
    EXPECT_EQ(a.PageProperties[pageA], b.PageProperties[pageB]);
  }

  static std::vector<std::string> Captions(TfrmMain& window) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < window.VavodIvMView1->ImageCount(); ++i)
      texts.push_back(window.VavodIvMView1->ImageTopText(i)->Caption + "|" +
                      window.VavodIvMView1->ImageBottomText(i)->Caption);
    return texts;
  }
};

TEST_F(MainWindowTransferTest, CopyPutsTheListOnTheClipboardAndWritesThePageFiles) {
  auto window = Start({Document("mixed.tif", kMixedPages)});
  Select(*window, {2, 5});
  window->CopyPages();
  const std::string text = ClipboardText();
  const std::regex form("Kestrava-Clipboard\r\n(\\d+)-(\\d+)-Kestrava-2\\.tif\r\n\\1-\\2-Kestrava-5\\.tif\r\n");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(text, parts, form)) << text;
  EXPECT_EQ(parts[1].str(), std::to_string(window->Handle()));
  // The private format holds the same lines.
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  EXPECT_EQ(data->data(kPageListMimeType).toStdString(), text);
  const std::vector<std::string> files = PageFiles(*window);
  ASSERT_EQ(files.size(), 2u);
  for (const std::string& name : files) {
    EXPECT_NE(text.find(name + "\r\n"), std::string::npos) << name;
    EXPECT_NE(std::find(window->Temp.begin(), window->Temp.end(), window->PageFolder() + name), window->Temp.end());
  }
  EXPECT_TRUE(window->mnuPaste->isEnabled());
  EXPECT_TRUE(window->btnPaste->isEnabled());
  EXPECT_EQ(window->RzStatusPane2->text().toStdString(), MsgText("MsgReady"));
  // The copy outlives the document: its files stay when the document is closed.
  ASSERT_TRUE(window->Clear1Click());
  EXPECT_EQ(PageFiles(*window), files);
}

TEST_F(MainWindowTransferTest, PastedPagesFollowTheCurrentPageAndGoWithOneUndo) {
  auto window = Start({Document("mixed.tif", kMixedPages)});
  const std::string second = Document("five.tif", std::vector<TTestPage>(5, TTestPage{TPageKind::Grey, 60, 40}));
  // The pages copied, as they are shown in the first document.
  Select(*window, {2, 5});
  window->CopyPages();
  std::vector<TIEBitmap> copied(2);
  window->VavodIvMView1->CopyToIEBitmap(2, copied[0]);
  window->VavodIvMView1->CopyToIEBitmap(5, copied[1]);
  const std::vector<uint8_t> annotation = window->VavodIvMView1->GetMIO().GetParams(5)->GetImagingAnnot().BuildTagData();
  const TPageProperties properties2 = window->PageProperties[2], properties5 = window->PageProperties[5];

  ASSERT_TRUE(window->Clear1Click());
  window->OpenFileEx(second);
  WaitUntilLoaded(*window);
  window->VavodIvMView1ImageSelect(3);
  ASSERT_TRUE(window->mnuPaste->isEnabled());
  window->mnuPaste->trigger();
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 7);
  // The pasted pages follow page 3 (the fourth) in the order of the list; the last is current.
  EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 5);
  TIEBitmap pasted;
  window->VavodIvMView1->CopyToIEBitmap(4, pasted);
  // The JPEG page went as its file stores it, not coded again on its way.
  EXPECT_TRUE(SamePixels(pasted, copied[0]));
  window->VavodIvMView1->CopyToIEBitmap(5, pasted);
  EXPECT_TRUE(SamePixels(pasted, copied[1]));
  EXPECT_EQ(window->VavodIvMView1->GetMIO().GetParams(5)->GetImagingAnnot().BuildTagData(), annotation);
  EXPECT_EQ(window->PageProperties[4], properties2);
  EXPECT_EQ(window->PageProperties[5], properties5);
  const std::string inserted = MsgText("MsgInserted");
  EXPECT_EQ(Captions(*window)[4], "Page 5|" + inserted);
  EXPECT_EQ(Captions(*window)[5], "Page 6|" + inserted);
  EXPECT_EQ(Captions(*window)[6], "Page 7|five.tif");
  EXPECT_TRUE(window->Doc.Modified);
  const std::vector<std::string>& lines = window->History.GetLines();
  ASSERT_EQ(lines.size(), 2u);
  const std::string tag = UndoTag(SplitUndoLine(lines[0]).Arguments);
  EXPECT_EQ(lines[0], "NewDroppedPage, " + tag + ", Page=4");
  EXPECT_EQ(lines[1], "NewDroppedPage, " + tag + ", Page=5");

  window->mnuUndo->trigger();
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 5);
  EXPECT_TRUE(window->History.Empty());
  EXPECT_EQ(Captions(*window)[4], "Page 5|five.tif");
}

TEST_F(MainWindowTransferTest, APasteIntoAnEmptyWindowMakesANewDocumentWithoutUndo) {
  auto window = Start({Document("mixed.tif", kMixedPages)});
  Select(*window, {1, 3});
  window->CopyPages();
  ASSERT_TRUE(window->Clear1Click());
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 0);
  window->ResetMenu();
  EXPECT_TRUE(window->mnuPaste->isEnabled());
  window->mnuPasteClick();
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 2);
  EXPECT_TRUE(window->Doc.NewDocument);
  EXPECT_EQ(fs::path(window->Doc.DocFileName).filename(), MsgText("MsgUntitled"));
  EXPECT_TRUE(window->Doc.Modified);
  EXPECT_TRUE(window->History.Empty());
  EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 1);
  EXPECT_TRUE(window->mnuTIFFProperties->isEnabled());
  EXPECT_TRUE(window->frmProperties->isVisible());
  EXPECT_EQ(Captions(*window), (std::vector<std::string>{"Page 1|" + MsgText("MsgInserted"),
                                                          "Page 2|" + MsgText("MsgInserted")}));
  EXPECT_EQ(window->PageProperties[1].PageCompression, ioTIFF_G4FAX);
}

TEST_F(MainWindowTransferTest, ThePasteItemsFollowTheClipboardWhoeverChangesIt) {
  auto window = Start({Document("mixed.tif", kMixedPages)});
  QClipboard* clipboard = QGuiApplication::clipboard();
  const auto paste = [&] { return window->mnuPaste->isEnabled(); };
  struct Case {
    const char* name;
    std::function<void()> put;
    bool enabled;
  };
  const Case cases[] = {
      {"a page list", [&] { clipboard->setText("Kestrava-Clipboard\r\n1-2-Kestrava-3.tif\r\n"); }, true},
      {"the marker not first", [&] { clipboard->setText(" Kestrava-Clipboard\r\n1-2-Kestrava-3.tif\r\n"); }, false},
      {"a list of a drag", [&] { clipboard->setText("1-2-Kestrava-3.tif\r\n"); }, false},
      {"other text", [&] { clipboard->setText("Kestrava"); }, false},
      {"a picture",
       [&] {
         // As other programs offer pictures: a PNG file.
         QByteArray png;
         QBuffer buffer(&png);
         buffer.open(QIODevice::WriteOnly);
         QImage(8, 8, QImage::Format_RGB32).save(&buffer, "PNG");
         auto* data = new QMimeData;
         data->setData("image/png", png);
         clipboard->setMimeData(data);
       },
       true},
      {"nothing", [&] { clipboard->clear(); }, false},
  };
  for (const Case& c : cases) {
    c.put();
    EXPECT_EQ(paste(), c.enabled) << c.name;
    EXPECT_EQ(window->btnPaste->isEnabled(), c.enabled) << c.name;
    EXPECT_EQ(window->popPastePage->isEnabled(), c.enabled) << c.name;
  }
  // A marker that is not first pastes nothing either.
  clipboard->setText(" Kestrava-Clipboard\r\n1-2-Kestrava-3.tif\r\n");
  window->mnuPasteClick();
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 6);
  // Pages are not pasted into a read-only document.
  Select(*window, {0});
  window->CopyPages();
  EXPECT_TRUE(paste());
  window->Doc.DocMode = dmReadOnly;
  window->ResetMenu();
  EXPECT_FALSE(paste());
  window->PastePages();
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 6);
}

TEST_F(MainWindowTransferTest, PasteTakesAFloatingAreaAndObjectsBeforePages) {
  auto window = Start({Document("mixed.tif", kMixedPages)});
  Select(*window, {0});
  window->CopyPages();
  const std::string list = ClipboardText();
  const auto put = [&](const char* format, bool picture) {
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(list));
    if (format != nullptr) data->setData(format, QByteArray("x"));
    if (picture) data->setImageData(QImage(4, 4, QImage::Format_RGB32));
    QGuiApplication::clipboard()->setMimeData(data);
  };
  // Annotation objects are pasted instead of pages (the annotation commands do it).
  put(kObjectsClipboardFormat, false);
  window->mnuPasteClick();
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 6);
  // A picture goes to the area paste, and the pages named beside it are pasted too.
  put(nullptr, true);
  window->mnuPasteClick();
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 7);
  // A pasted area still floating over the page is finished first, and nothing else happens.
  put(nullptr, false);
  window->VavodIv1->LayersAdd();
  window->mnuPasteClick();
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 7);
}

TEST_F(MainWindowTransferTest, CutCopiesThenDeletesWithItsUndo) {
  auto window = Start({Document("mixed.tif", kMixedPages)});
  Select(*window, {1, 4});
  TIEBitmap page1;
  window->VavodIvMView1->CopyToIEBitmap(1, page1);
  window->popCutPage->trigger();
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 4);
  ASSERT_EQ(window->History.Count(), 1);
  EXPECT_TRUE(window->History.Last().starts_with("Delete, 1-"));
  EXPECT_TRUE(IsPageClipboardText(ClipboardText()));
  // Pasted back after the first page.
  window->VavodIvMView1ImageSelect(0);
  window->mnuPasteClick();
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 6);
  TIEBitmap pasted;
  window->VavodIvMView1->CopyToIEBitmap(1, pasted);
  EXPECT_TRUE(SamePixels(pasted, page1));
  window->mnuUndo->trigger();
  window->mnuUndo->trigger();
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 6);
  EXPECT_TRUE(window->History.Empty());
}

// The page files cannot be written (the page folder is a plain file): Cut puts nothing on the
// clipboard, so it deletes nothing and adds no step to undo, and says so.
TEST_F(MainWindowTransferTest, ACutWhoseCopyFailsDeletesNothing) {
  auto window = Start({Document("mixed.tif", kMixedPages)});
  Select(*window, {1, 4});
  const fs::path folder = Dir / "run" / "pages";
  fs::remove_all(folder);
  std::ofstream(folder) << "not a folder";
  window->Action("mnuCut")->trigger();
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 6);
  EXPECT_TRUE(window->History.Empty());
  EXPECT_FALSE(window->Doc.Modified);
  EXPECT_EQ(Shown, std::vector<std::string>{"The selected page(s) could not be put on the clipboard; nothing was cut."});
}

TEST_F(MainWindowTransferTest, EachShortCutRunsItsCommandOnce) {
  auto window = Start({Document("mixed.tif", kMixedPages)});
  window->activateWindow();
  Select(*window, {0, 1});
  window->VavodIvMView1->setFocus();
  QTest::keyClick(window->VavodIvMView1, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(PageFiles(*window).size(), 2u);
  QTest::keyClick(window->VavodIvMView1, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 8);
  EXPECT_EQ(window->History.Count(), 2);
  Select(*window, {7});
  QTest::keyClick(window->VavodIvMView1, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 7);
  EXPECT_EQ(PageFiles(*window).size(), 3u);
  EXPECT_EQ(window->History.Count(), 3);
}

// A list longer than the bound is refused whole with a message; a list of the bound's length
// whose lines but the last name files that are not there pastes that last page (its lines are
// not looked up one by one).
TEST_F(MainWindowTransferTest, AListBeyondTheBoundIsRefusedAndTheRealPageOfALongListGoesIn) {
  auto window = Start({Document("mixed.tif", kMixedPages)});
  Select(*window, {4});
  window->CopyPages();
  const std::string good = ReadPageList(ClipboardText()).Names.front();
  std::string text = "Kestrava-Clipboard\r\n";
  for (int32_t i = 2; i < kMaxPageListLines; ++i) text += "66-" + std::to_string(i) + "-Kestrava-1.tif\r\n";
  text += good + "\r\n";
  for (const bool over : {true, false}) {
    SCOPED_TRACE(over);
    QGuiApplication::clipboard()->setText(QString::fromStdString(over ? text + "one more line\r\n" : text));
    Shown.clear();
    window->mnuPasteClick();
    if (over) {
      EXPECT_EQ(window->VavodIvMView1->ImageCount(), 6);
      ASSERT_EQ(Shown.size(), 1u);
      EXPECT_EQ(Shown[0], "The page list is longer than any list of 100000 pages; it is not read, and nothing was pasted.");
    } else {
      EXPECT_EQ(window->VavodIvMView1->ImageCount(), 7);
      EXPECT_TRUE(Shown.empty()) << Shown[0];
      ExpectSamePage(*window, 5, *window, 4);
    }
  }
}

// A list of a million lines, whose size the clipboard gives first, is refused by that size:
// the paste does not make the text of the list to count its lines (the text alone would take
// twice the list's size), and Paste is offered for it, since its first bytes are the marker.
TEST_F(MainWindowTransferTest, AListLargerThanAnyTheProgramWritesIsRefusedUnread) {
  if (!kestrava::test::HeapPeak::Available()) GTEST_SKIP() << "no heap meter in this build";
  auto window = Start({Document("mixed.tif", kMixedPages)});
  QByteArray list = "Kestrava-Clipboard\r\n";
  for (int32_t i = 0; i < 1000000; ++i) list += "12-34-Kestrava-" + QByteArray::number(i) + ".tif\r\n";
  auto* data = new QMimeData;
  data->setData("text/plain", list);
  QGuiApplication::clipboard()->setMimeData(data);
  ASSERT_TRUE(window->mnuPaste->isEnabled());
  Shown.clear();
  {
    kestrava::test::HeapPeak heap;
    window->mnuPasteClick();
    EXPECT_LT(heap.Peak(), list.size() / 4);
  }
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], "The page list is longer than any list of 100000 pages; it is not read, and nothing was pasted.");
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 6);
  EXPECT_TRUE(window->History.Empty());
}

// ESC stops a paste before the next page and says how many pages went in; those stay, with
// their undo lines. A page the load budget refuses is named with the budget's reason, and the
// other pages go in.
TEST_F(MainWindowTransferTest, APasteStoppedOrRefusedSaysSo) {
  auto window = Start({Document("mixed.tif", kMixedPages)});
  Select(*window, {0, 1, 2});
  window->CopyPages();
  const int32_t listener = window->VavodIvMView1->RegisterChangeListener([&](TIEMViewChange change, int32_t, int32_t, bool) {
    if (change == TIEMViewChange::Insert) QTest::keyClick(window.get(), Qt::Key_Escape);
  });
  Shown.clear();
  window->mnuPasteClick();
  window->VavodIvMView1->UnregisterChangeListener(listener);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 7);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], "Aborted by user: 1 of 3 page(s) were pasted.");
  EXPECT_EQ(window->History.Count(), 1);
  EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);

  // The second of the three pages is one the budget cannot place: 64 MB, with less room than
  // that in memory and on the temporary disk.
  const std::vector<std::string> names = ReadPageList(ClipboardText()).Names;
  ASSERT_EQ(names.size(), 3u);
  const std::string folder = window->PageFolder();
  {
    TIEMViewStore strip;
    TIEBitmap large(8192, 8192, ie8g);
    large.Fill(128);
    strip.InsertImage(0);
    strip.SetImage(0, large);
    TIOParamsVals& record = *strip.GetMIO().GetParams(0);
    record.BitsPerSample = 8;
    record.SamplesPerPixel = 1;
    record.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
    record.TIFF_Compression = ioTIFF_LZW;
    TPageProperties properties;
    ReadTIFFParameters(record, TDefaultCompressions{}, properties);
    fs::remove(folder + names[1]);
    const int fd = ::open((folder + names[1]).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_TRUE(WritePageFile(folder, names[1], strip, 0, &properties));
  }
  Shown.clear();
  {
    const kestrava::test::RoomLeft room(int64_t{64} << 20, int64_t{16} << 20);
    window->mnuPasteClick();
  }
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 9);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].rfind("Page(s) 2 of the list could not be pasted. Page 2: The document needs about 64 MB of "
                           "temporary space; 65536 MB are free, and 65520 MB are kept free for the system.",
                           0),
            0u)
      << Shown[0];

  // With room, the large page goes into the strip whole, as it was read, with the preview its
  // reading made off the window's thread; only the small pages are copied into the store.
  Shown.clear();
  TVavodIvMView& strip = *window->VavodIvMView1;
  const int32_t before = strip.ImageCount(), stored = strip.Images().ImageCount();
  window->mnuPasteClick();
  EXPECT_TRUE(Shown.empty()) << Shown[0];
  ASSERT_EQ(strip.ImageCount(), before + 3);
  EXPECT_EQ(strip.Images().ImageCount(), stored + 2);
  int32_t large = 0;
  for (int32_t i = 0; i < strip.ImageCount(); ++i)
    if (strip.ImageOriginalWidth(i) == 8192) large = i;
  const std::shared_ptr<TIEBitmap> page = strip.GetTIEBitmap(large);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page, strip.GetTIEBitmap(large)) << "the page itself, not a copy";
  EXPECT_NE(page->GetPreview(), nullptr);
  strip.ReleaseBitmap(page.get(), false);
}

TEST_F(MainWindowTransferTest, HostilePageListsPasteOnlyTheirGoodLines) {
  auto window = Start({Document("mixed.tif", kMixedPages)});
  Select(*window, {0});
  window->CopyPages();
  const std::string good = ReadPageList(ClipboardText()).Names.front();
  const std::string folder = window->PageFolder();
  // Valid page files outside the folder, where hostile lines lead: a paste that opened any of
  // them would bring in a page.
  fs::copy_file(folder + good, Dir / "77-1-Kestrava-1.tif");
  fs::copy_file(folder + good, Dir / "outside.tif");
  fs::create_symlink(Dir / "outside.tif", folder + "77-1-Kestrava-2.tif");
  kestrava::test::WriteFileBytes(folder + "77-1-Kestrava-3.tif", {'n', 'o', ' ', 'T', 'I', 'F', 'F'});
  {
    std::ofstream big(folder + "77-1-Kestrava-4.tif");
  }
  fs::resize_file(folder + "77-1-Kestrava-4.tif", static_cast<uintmax_t>(MaxPageFileBytes() + 1));
  const std::string forty(40, '7');
  struct Case {
    const char* name;
    std::string line;
  };
  const Case cases[] = {
      {"a path up out of the folder", "../77-1-Kestrava-1.tif"},
      {"a path up to a file without a page file name", "../../outside.tif"},
      {"an absolute path", (Dir / "outside.tif").string()},
      {"an absolute path to a page file name", (Dir / "77-1-Kestrava-1.tif").string()},
      {"forty digits of window", forty + "-1-Kestrava-1.tif"},
      {"forty digits of page", "77-1-Kestrava-" + forty + ".tif"},
      {"a link planted in the page folder", "77-1-Kestrava-2.tif"},
      {"a .tif that holds no TIFF", "77-1-Kestrava-3.tif"},
      {"an oversized file", "77-1-Kestrava-4.tif"},
      {"a name of no file", "77-1-Kestrava-5.tif"},
      {"control characters", "77-1-Kestrava-1.tif\x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t before = window->VavodIvMView1->ImageCount();
    QGuiApplication::clipboard()->setText(
        QString::fromStdString("Kestrava-Clipboard\r\n" + c.line + "\r\n" + good + "\r\n" + c.line + "\r\n"));
    window->mnuPasteClick();
    EXPECT_EQ(window->VavodIvMView1->ImageCount(), before + 1);
  }
}

// A page nobody changed travels as its file stores it: copied and pasted, or dragged from a
// window of another process and dropped, into another document and saved there, its JPEG data
// is the very data of the file it came from (never decoded and coded again), with its
// resolution in its own unit; libtiff decodes the same pixels from both files.
TEST_F(MainWindowTransferTest, AnUntouchedPageArrivesAsItsFileStoresIt) {
  if (!kestrava::test::HaveTiffTools() || !kestrava::test::HaveTool("convert"))
    GTEST_SKIP() << "needs libtiff's tools and ImageMagick";
  const fs::path source = Dir / "photos.tif";
  ASSERT_EQ(kestrava::test::RunTool({"convert", "-seed", "7", "-size", "160x120", "plasma:", "-seed", "9", "plasma:",
                                     "-units", "PixelsPerCentimeter", "-density", "40", "-compress", "jpeg",
                                     "-quality", "60", source.string()}),
            0);
  const fs::path saved = Dir / "two.tif";
  struct Case {
    const char* name;
    bool dropped;
  };
  for (const Case c : {Case{"pasted", false}, Case{"dropped", true}}) {
    SCOPED_TRACE(c.name);
    auto window = Start({source.string()});
    window->Settings.Backup = false;
    Select(*window, {1});
    std::string list;
    if (c.dropped) {
      // Written as a drag of another process's window writes them.
      const std::string folder = window->PageFolder();
      const TPageFileBatch batch = ReservePageFiles(folder, static_cast<uint32_t>(::getppid()), {1}, true);
      ASSERT_EQ(batch.Names.size(), 1u);
      ASSERT_TRUE(WritePageFile(folder, batch.Names[0], *window->VavodIvMView1, 1, &window->PageProperties[1]));
      list = PageListText(batch.Names, false);
    } else {
      window->mnuCopy->trigger();
    }
    ASSERT_TRUE(window->Clear1Click());
    window->OpenFileEx(Document(saved.filename(), std::vector<TTestPage>(2, TTestPage{TPageKind::Grey, 60, 40})));
    ASSERT_TRUE(WaitUntilLoaded(*window));
    window->VavodIvMView1ImageSelect(0);
    if (c.dropped) {
      QMimeData data;
      data.setData(kPageListMimeType, QByteArray(list.data(), static_cast<qsizetype>(list.size())));
      QWidget* strip = window->VavodIvMView1->viewport();
      window->DropTarget1Drop(strip, data, strip->rect().bottomRight());
      // Another window's pages are read once the drop is over.
      QCoreApplication::processEvents();
    } else {
      ASSERT_TRUE(window->mnuPaste->isEnabled());
      window->mnuPaste->trigger();
    }
    ASSERT_EQ(window->VavodIvMView1->ImageCount(), 3);
    int32_t arrived = 0;
    while (arrived < 3 && window->VavodIvMView1->ImageOriginalWidth(arrived) != 160) ++arrived;
    ASSERT_LT(arrived, 3);
    ASSERT_TRUE(window->mnuSaveClick());
    const std::vector<unsigned char> strips = kestrava::test::TiffStripBytes(saved, arrived);
    EXPECT_FALSE(strips.empty());
    EXPECT_TRUE(strips == kestrava::test::TiffStripBytes(source, 1)) << "the JPEG data was coded again";
    EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(saved, arrived, 296), std::vector<double>{3});
    EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(saved, arrived, 282), std::vector<double>{40});
    const std::vector<unsigned char> pixels = kestrava::test::Tiff2RgbaPixels(saved, arrived, Dir.path());
    EXPECT_FALSE(pixels.empty());
    EXPECT_TRUE(pixels == kestrava::test::Tiff2RgbaPixels(source, 1, Dir.path()));
  }
}

}  // namespace
