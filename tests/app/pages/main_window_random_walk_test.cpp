// A seeded random walk through the window on a document of Group 4, grey LZW (predictor 2),
// RGB JPEG and 4-bit palette pages made by ImageMagick and tiffcp: page commands, annotation
// edits, File Info changes, batch stamps, Undos, Saves and Saves as, in an order and on pages a
// std::mt19937 picks. After it another page is shown (what is pending for the page left is
// stored) and the document saved once more; the file, read again by our reader in a strip of
// its own, must hold what the window holds, page by page: its pixels (exactly, unless the walk
// changed them and the save encodes them again as JPEG or into the fewer colours of the page's
// format), its annotation data (objects and their texts, the protected tag), its resolution,
// names, description and IPTC title. A page whose pixels and File Info the walk left as they
// were (annotations aside) keeps the stored bytes of the page it came from. libtiff's tools read
// every page, and tiffdump's page names, resolutions and sizes are the window's. Every step is
// logged, and a failing seed prints the walk as the list of what the user did.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "annotations/ievect.h"
#include "annotations/ievectobjects.h"
#include "annotations/imagingannot_objects.h"
#include "app/annotate/annotation_password.h"
#include "app/annotate/password_dialogs.h"
#include "app/annotate/sticky_note_dialog.h"
#include "app/pages/apply_to_dialog.h"
#include "app/pages/page_properties.h"
#include "app/pages/properties_dialog.h"
#include "app/pages/resize_dialog.h"
#include "app/stamps/stamp_dialog.h"
#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivmio.h"
#include "tests/app/file_info_dialog.h"
#include "tests/app/page_view_fixture.h"
#include "tests/app/save_as_dialog.h"
#include "tests/support/mixed_tiff.h"
#include "tests/support/set_up.h"
#include "tests/support/test_support.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::RunTool;

constexpr int32_t kTagWidth = 256, kTagHeight = 257, kTagBitsPerSample = 258, kTagCompression = 259,
                  kTagXResolution = 282, kTagPageName = 285, kTagPredictor = 317, kTagAnnotations = 32932;
constexpr const char* kPassword = "Walk4pw";
// How far the mean of a block of a page the walk changed may move when the save encodes the
// page again: as JPEG, or into the fewer colours of its format (black and white, a palette of
// 2 to 256 colours). Larger moves are content lost: a stamp, a turn, a resize.
constexpr double kJpegBlockLevels = 16;
constexpr double kBilevelBlockLevels = 64;
constexpr double kPaletteBlockLevels = 24;

// What the walk knows of a page of the window: the window's id of the page, the page of the
// made document it is (-1 for a page the walk made), and whether the walk changed its pixels or
// its File Info (annotations aside).
struct TWalkPage {
  int32_t Tag = 0;
  int32_t Origin = -1;
  bool PixelsChanged = true;
  bool InfoChanged = true;
};
using TWalkModel = std::vector<TWalkPage>;

// The tag a page's annotations are written under: the standard one unless they are protected;
// none without annotations.
int32_t AnnotationTag(TIOParamsVals& record) {
  if (record.GetImagingAnnot().IsEmpty()) return 0;
  return record.ImagingAnnotTag == kAnnotTagProtected ? kAnnotTagProtected : kTagAnnotations;
}

// How directory page of a file is encoded, as tiffdump reads it.
std::string Encoding(const std::string& file, int32_t page) {
  const std::vector<std::string> directories = kestrava::test::TiffDumpDirectories(file);
  if (page >= static_cast<int32_t>(directories.size())) return "(no such directory)";
  const std::string& directory = directories[static_cast<size_t>(page)];
  const auto tag = [&](int32_t number) { return kestrava::test::TiffDumpTagIn(directory, number).value_or("none"); };
  return "compression " + tag(kTagCompression) + ", " + tag(kTagBitsPerSample) + " bits, predictor " +
         tag(kTagPredictor) + ", " + std::to_string(kestrava::test::TiffStripBytes(file, page).size()) + " bytes";
}

// A pixel format by its name.
std::string FormatName(TIEBitmap& image) {
  static const char* const kNames[IEPixelFormatCount] = {"no",     "ie1g",  "ie8p",  "ie8g",     "ie16g", "ie24RGB",
                                                         "ie32f",  "ieCMYK", "ieRGB48", "ieCIELab", "ie32RGB"};
  const auto format = static_cast<int32_t>(image.GetPixelFormat());
  return format < IEPixelFormatCount ? kNames[format] : "unknown";
}

// The objects of a page's annotation data, one line each: kind, rectangle, text.
std::string Objects(const TIEImagingAnnot& marks) {
  TIEVectObjects layer;
  CreateVectObjects(marks, &layer);
  std::ostringstream out;
  for (int32_t k = 0; k < layer.ObjectCount(); ++k) {
    const int32_t h = layer.GetObjectHandle(k);
    const TRect r = layer.GetObjRect(h);
    std::string text = layer.GetObjText(h);
    if (text.size() > 60) text = text.substr(0, 60) + "...";
    out << "    kind " << int32_t{layer.GetObjKind(h)} << " (" << r.Left << "," << r.Top << ")-(" << r.Right << ","
        << r.Bottom << ") \"" << text << "\"\n";
  }
  return out.str();
}

// How far two images of one size lie apart, compared as 24-bit colour: the largest difference
// of a channel, and the largest difference of a channel's mean over a block of kBlock x kBlock
// pixels. Encoding a page again (JPEG) or into fewer colours (black and white, a palette) moves
// single pixels a long way but keeps the blocks' means close; a turn, a stamp or a resize lost
// does not.
constexpr int32_t kBlock = 8;
struct TDifference {
  int32_t Largest = 0;
  double BlockLargest = 0;
};
TDifference Difference(TIEBitmap& a, TIEBitmap& b) {
  TIEBitmap ca, cb;
  ca.Assign(&a);
  cb.Assign(&b);
  ca.SetPixelFormat(ie24RGB);
  cb.SetPixelFormat(ie24RGB);
  const int32_t width = ca.GetWidth(), height = ca.GetHeight();
  const int32_t columns = (width + kBlock - 1) / kBlock, rows = (height + kBlock - 1) / kBlock;
  std::vector<int64_t> sums(static_cast<size_t>(columns * rows * 3), 0);
  std::vector<int32_t> counts(static_cast<size_t>(columns * rows), 0);
  TDifference d;
  for (int32_t y = 0; y < height; ++y) {
    const std::vector<uint8_t> row(ca.GetScanline(y), ca.GetScanline(y) + width * 3);
    const uint8_t* other = cb.GetScanline(y);
    for (int32_t x = 0; x < width; ++x) {
      const auto block = static_cast<size_t>((y / kBlock) * columns + x / kBlock);
      ++counts[block];
      for (int32_t c = 0; c < 3; ++c) {
        const auto at = static_cast<size_t>(x * 3 + c);
        const int32_t diff = int32_t{row[at]} - other[at];
        d.Largest = std::max(d.Largest, std::abs(diff));
        sums[block * 3 + static_cast<size_t>(c)] += diff;
      }
    }
  }
  for (size_t block = 0; block < counts.size(); ++block) {
    for (size_t c = 0; c < 3; ++c) {
      const double mean = std::abs(static_cast<double>(sums[block * 3 + c])) / std::max(counts[block], 1);
      d.BlockLargest = std::max(d.BlockLargest, mean);
    }
  }
  return d;
}

// The colours the pixels of an image can have, and those a page of its properties holds.
int32_t Colours(TIEBitmap& image) {
  switch (image.GetPixelFormat()) {
    case ie1g: return 2;
    case ie8p: case ie8g: return 256;
    default: return 1 << 24;
  }
}
int32_t FormatColours(const TPageProperties& page) {
  return page.PageSamplesPerPixel == 1 && page.PageBitsPerSample <= 16 ? 1 << page.PageBitsPerSample : 1 << 24;
}

class RandomWalkTest : public PageViewFixture, public ::testing::WithParamInterface<uint32_t> {
 protected:
  // A failing seed shows what the user did.
  void TearDown() override {
    if (!HasFailure()) return;
    std::cout << "The walk of seed " << GetParam() << ":\n";
    for (const std::string& line : Steps) std::cout << line << "\n";
  }

  // --- The walk's own bookkeeping ---

  int32_t Pages() const { return Window->VavodIvMView1->ImageCount(); }
  int32_t ShownPage() const { return Window->VavodIvMView1->SelectedImage(); }
  uint32_t Pick(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Rng() % n); }

  // The ids of the selected pages, and of the page shown (the one File Info shows).
  std::vector<int32_t> SelectedTags() {
    std::vector<int32_t> tags;
    TVavodIvMView& strip = *Window->VavodIvMView1;
    for (int32_t k = 0; k < strip.MultiSelectedImagesCount(); ++k) tags.push_back(Window->PageId(strip.MultiSelectedImages(k)));
    return tags;
  }
  std::vector<int32_t> InfoTags() {
    std::vector<int32_t> tags = SelectedTags();
    if (ShownPage() >= 0) tags.push_back(Window->PageId(ShownPage()));
    return tags;
  }

  // The step changed the pages of these ids, if it wrote a line to the undo log.
  void Changed(const std::vector<int32_t>& tags, bool pixels) {
    if (Window->History.Count() <= HistoryBefore) return;
    for (TWalkPage& page : Model) {
      if (std::find(tags.begin(), tags.end(), page.Tag) == tags.end()) continue;
      (pixels ? page.PixelsChanged : page.InfoChanged) = true;
    }
  }

  // The model follows the window after a step: an Undo that shortened the log to a length the
  // walk had before brings back what the pages were then; otherwise pages are known by their
  // ids, and a page of a new id is one the walk made.
  void Follow(const TWalkModel& before) {
    const int32_t now = Window->History.Count();
    const auto known = ByHistory.find(now);
    if (now < HistoryBefore && known != ByHistory.end() && static_cast<int32_t>(known->second.size()) == Pages()) {
      Model = known->second;
      for (int32_t i = 0; i < Pages(); ++i) Model[static_cast<size_t>(i)].Tag = Window->PageId(i);
    } else {
      std::map<int32_t, TWalkPage> byTag;
      for (const TWalkPage& page : Model) byTag[page.Tag] = page;
      TWalkModel next;
      for (int32_t i = 0; i < Pages(); ++i) {
        const int32_t tag = Window->PageId(i);
        const auto found = byTag.find(tag);
        next.push_back(found != byTag.end() ? found->second : TWalkPage{tag});
      }
      Model = std::move(next);
    }
    ByHistory.erase(ByHistory.upper_bound(now), ByHistory.end());
    for (int32_t h = HistoryBefore; h < now; ++h) ByHistory.try_emplace(h, before);
    ByHistory[now] = Model;
  }

  // The window active again, so that it takes its keys.
  void Activate() {
    if (Window->isActiveWindow()) return;
    Window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(Window));
  }

  // A point of the page shown, as a share (0..1) of its width and height.
  QPoint OnPage(double x, double y) const {
    return At(static_cast<int32_t>(x * Window->VavodIvMView1->ImageOriginalWidth(ShownPage())),
              static_cast<int32_t>(y * Window->VavodIvMView1->ImageOriginalHeight(ShownPage())));
  }
  double Share() { return 0.1 + 0.8 * static_cast<double>(Pick(1000)) / 1000.0; }

  // The objects of the page shown that the user can take by their middle (boxes, texts, the
  // icons of notes, pictures); not the password marker, which lies off the page.
  std::vector<int32_t> Grabbable() const {
    std::vector<int32_t> found;
    for (int32_t k = 0; k < View->ObjectCount(); ++k) {
      const int32_t h = View->GetObjectHandle(k);
      const TIEVObjectKind kind = View->GetObjKind(h);
      const TRect r = View->GetObjRect(h);
      if (std::min(r.Left, r.Right) < 0 || std::min(r.Top, r.Bottom) < 0) continue;
      if (std::abs(r.Right - r.Left) < 4 || std::abs(r.Bottom - r.Top) < 4) continue;
      if (kind == vokBox || kind == vokMemo || kind == vokBitmap) found.push_back(h);
    }
    return found;
  }
  QPoint Middle(int32_t h) const {
    const TRect r = View->GetObjRect(h);
    return At((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }

  // --- The steps: each does what the user does and says what it did ---

  std::string SelectPage() {
    const auto page = static_cast<int32_t>(Pick(static_cast<uint32_t>(Pages())));
    const bool more = Pick(4) == 0 && ShownPage() >= 0 && ShownPage() != page;
    ClickThumbnail(*Window, page, more ? Qt::ControlModifier : Qt::NoModifier);
    return std::string(more ? "Ctrl+click" : "click") + " page " + std::to_string(page + 1) + "'s thumbnail";
  }

  // A command of the Page menu on the selected pages.
  std::string PageCommand(QAction* item, const char* said, bool changesPixels) {
    const std::vector<int32_t> tags = SelectedTags();
    item->trigger();
    if (changesPixels) Changed(tags, true);
    return said;
  }
  std::string Turn() {
    switch (Pick(3)) {
      case 0: return PageCommand(Window->mnuRotateLeft, "Page > Rotate left", true);
      case 1: return PageCommand(Window->mnuRotateRight, "Page > Rotate right", true);
      default: return PageCommand(Window->mnuRotate180, "Page > Rotate 180", true);
    }
  }
  std::string Delete() {
    if (Pages() < 5) return "(Delete passed over: few pages left)";
    return PageCommand(Window->mnuDelete, "Page > Delete", false);
  }
  std::string Insert() {
    return Pick(2) == 0 ? PageCommand(Window->mnuInsertBefore, "Page > Insert before", false)
                        : PageCommand(Window->mnuInsertAfter, "Page > Insert after", false);
  }
  std::string Move() {
    return Pick(2) == 0 ? PageCommand(Window->mnuMoveLeft, "Page > Move left", false)
                        : PageCommand(Window->mnuMoveRight, "Page > Move right", false);
  }
  std::string Divide() { return PageCommand(Window->mnuUnbookletV, "Page > Divide (left and right)", true); }

  std::string Resize() {
    if (ShownPage() < 0) return "(Resize passed over: no page shown)";
    const int32_t width = Window->VavodIvMView1->ImageOriginalWidth(ShownPage()) * static_cast<int32_t>(60 + Pick(30)) / 100;
    const std::vector<int32_t> tags = SelectedTags();
    QTimer::singleShot(0, Window, [width] {
      auto* dialog = qobject_cast<TfrmResizeMain*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      if (dialog->RB2->isVisible()) QTest::mouseClick(dialog->RB2, Qt::LeftButton, {}, QPoint(6, dialog->RB2->height() / 2));
      dialog->E1->setFocus();
      dialog->E1->selectAll();
      QTest::keyClicks(dialog->E1, QString::number(width));
      QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    Window->mnuResize->trigger();
    Changed(tags, true);
    return "Page > Resize to " + std::to_string(width) + " pixels wide, selected pages";
  }

  std::string Deskew() {
    Window->frmApplyTo->Ask = [](TfrmApplyTo& dialog) {
      QTest::mouseClick(dialog.RB2, Qt::LeftButton, {}, QPoint(6, dialog.RB2->height() / 2));
      return dialog.RB2->isChecked();
    };
    return PageCommand(Window->mnuDeskew, "Page > Deskew, selected pages", true);
  }

  std::string DrawBox() {
    if (ShownPage() < 0) return "(box passed over: no page shown)";
    const bool filled = Pick(2) == 0;
    const double x = Share(), y = Share(), w = 0.1 + 0.3 * Share(), h = 0.1 + 0.3 * Share();
    ClickTool(filled ? Window->btnAnnFBox : Window->btnAnnBox);
    Drag(OnPage(x, y), OnPage(std::min(x + w, 0.95), std::min(y + h, 0.95)));
    return std::string("draw a ") + (filled ? "filled " : "") + "box on page " + std::to_string(ShownPage() + 1);
  }

  std::string DrawText() {
    if (ShownPage() < 0) return "(text box passed over: no page shown)";
    const std::string text = "Text " + std::to_string(Steps.size() + 1);
    const double x = 0.1 + 0.4 * Share(), y = 0.1 + 0.5 * Share();
    ClickTool(Window->btnAnnTextBox);
    Drag(OnPage(x, y), OnPage(x + 0.4, y + 0.3));
    if (!View->IsTextEditing() || View->GetMemoEditor() == nullptr)
      return "draw a text box on page " + std::to_string(ShownPage() + 1) + " (no text editor opened)";
    QTest::keyClicks(View->GetMemoEditor(), QString::fromStdString(text));
    return "draw a text box on page " + std::to_string(ShownPage() + 1) + " and type \"" + text + "\" (left open)";
  }

  std::string DrawFreehand() {
    if (ShownPage() < 0) return "(freehand passed over: no page shown)";
    ClickTool(Window->btnAnnFH);
    Drag(OnPage(Share(), Share()), OnPage(Share(), Share()));
    return "draw freehand on page " + std::to_string(ShownPage() + 1);
  }

  std::string AddNote() {
    if (ShownPage() < 0) return "(note passed over: no page shown)";
    const std::string text = "Note " + std::to_string(Steps.size() + 1);
    Window->frmAnnNote->Ask = [text](TfrmAnnNote& editor) {
      QTest::keyClicks(editor.Memo1, QString::fromStdString(text));
      return true;
    };
    ClickTool(Window->btnAnnNote);
    Click(OnPage(Share(), Share()));
    return "add a sticky note \"" + text + "\" on page " + std::to_string(ShownPage() + 1);
  }

  std::string MoveObject() {
    const std::vector<int32_t> objects = ShownPage() < 0 ? std::vector<int32_t>() : Grabbable();
    if (objects.empty()) return "(move passed over: no object to take)";
    const int32_t h = objects[Pick(static_cast<uint32_t>(objects.size()))];
    const QPoint by(static_cast<int32_t>(Pick(41)) - 20, static_cast<int32_t>(Pick(41)) - 20);
    ClickTool(Window->btnSelectObj);
    const QPoint from = Middle(h);
    Drag(from, from + by);
    return "drag object " + std::to_string(h) + " on page " + std::to_string(ShownPage() + 1) + " by (" +
           std::to_string(by.x()) + "," + std::to_string(by.y()) + ") window pixels";
  }

  std::string DeleteObject() {
    const std::vector<int32_t> objects = ShownPage() < 0 ? std::vector<int32_t>() : Grabbable();
    if (objects.empty()) return "(object delete passed over: no object to take)";
    const int32_t h = objects[Pick(static_cast<uint32_t>(objects.size()))];
    ClickTool(Window->btnSelectObj);
    Click(Middle(h));
    Q_EMIT Window->mnuAnnotations->aboutToShow();
    const bool enabled = Window->annDeleteM->isEnabled();
    Window->annDeleteM->trigger();
    return "click object " + std::to_string(h) + " on page " + std::to_string(ShownPage() + 1) +
           ", Annotations > Delete" + (enabled ? "" : " (disabled)");
  }

  std::string SetPassword() {
    if (ShownPage() < 0) return "(password passed over: no page shown)";
    if (Window->AnnPasswordState != apsNone) return "(password passed over: the page has one)";
    Window->frmPasswordSet->Ask = [](TfrmPasswordSet& dialog) {
      for (QLineEdit* entry : {dialog.Edit1, dialog.Edit2}) {
        entry->clear();
        QTest::keyClicks(entry, kPassword);
      }
      return dialog.btnOK->isEnabled();
    };
    Q_EMIT Window->mnuAnnotations->aboutToShow();
    const bool enabled = Window->annSetPasswordM->isEnabled();
    Window->annSetPasswordM->trigger();
    return "Annotations > Set password on page " + std::to_string(ShownPage() + 1) + (enabled ? "" : " (disabled)");
  }

  std::string SetDpi() {
    static const char* const kDpis[] = {"72", "96", "200", "300"};
    const char* dpi = kDpis[Pick(4)];
    const std::vector<int32_t> tags = InfoTags();
    kestrava::test::ChangeInFileInfo(*Window, [dpi](TfrmProperties& d) { kestrava::test::SetResolution(d, dpi); });
    Changed(tags, false);
    return std::string("File Info: ") + dpi + " dpi, Set DPI, selected pages";
  }

  std::string PageName() {
    const std::string name = "p" + std::to_string(Steps.size() + 1);
    const int32_t shown = ShownPage();
    const std::vector<int32_t> tags = InfoTags();
    kestrava::test::ChangeInFileInfo(*Window, [name](TfrmProperties& d) {
      kestrava::test::TypeInto(d.E6, QString::fromStdString(name));
    });
    Changed(tags, false);
    return "File Info: \"" + name + "\" typed at the end of page " + std::to_string(shown + 1) + "'s name";
  }

  std::string IptcTitle() {
    const std::string title = "T" + std::to_string(Steps.size() + 1);
    const int32_t shown = ShownPage();
    const std::vector<int32_t> tags = InfoTags();
    kestrava::test::TypeIptcTitle(*Window, QString::fromStdString(title));
    Changed(tags, false);
    return "File Info > IPTC / DICOM: \"" + title + "\" typed at the end of page " + std::to_string(shown + 1) +
           "'s Document Title, OK";
  }

  std::string Stamp() {
    const bool intoImage = Pick(2) == 0;
    const std::string file = !intoImage && Pick(2) == 0 ? ObjectStamp : Picture;
    const auto anchor = static_cast<size_t>(Pick(9));
    const std::vector<int32_t> tags = SelectedTags();
    std::string said = "(the dialog did not show)";
    Window->ShowStampDialog = [&](TStampDialog& d) {
      auto& dialog = static_cast<TfrmStamp&>(d);
      dialog.ChooseFile = [file](const std::vector<TFileFilter>&, int32_t, const std::string&) { return file; };
      dialog.show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog, kestrava::test::kPatienceMs));
      QTest::mouseClick(dialog.btnSelect, Qt::LeftButton);
      if (anchor < dialog.RB.size()) QTest::mouseClick(dialog.RB[anchor], Qt::LeftButton);
      for (QRadioButton* choice : {dialog.RB_Selected, intoImage ? dialog.RB_AsImage : dialog.RB_AsAnnotation})
        QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(6, choice->height() / 2));
      QTest::mouseClick(dialog.btnStart, Qt::LeftButton);
      said = dialog.RzStatusPane2->text().toStdString();
      dialog.btnClose->click();
    };
    Window->mnuStamp->trigger();
    // The answer holds this step's choices: no later dialog may take it.
    Window->ShowStampDialog = [](TStampDialog&) {};
    if (intoImage) Changed(tags, true);
    Activate();
    return std::string("Tools > Batch Stamp: ") + fs::path(file).filename().string() + " at anchor " +
           std::to_string(anchor + 1) + (intoImage ? " into the image" : " as annotation") +
           " of the selected pages: " + said;
  }

  std::string Undo() {
    Activate();
    QTest::keyClick(Window, Qt::Key_Z, Qt::ControlModifier);
    return "Ctrl+Z";
  }

  std::string Save() {
    Activate();
    QTest::keyClick(Window, Qt::Key_S, Qt::ControlModifier);
    WaitUntilLoaded(*Window);
    return std::string("Ctrl+S") + (Window->SaveFailed ? " (failed)" : "");
  }

  std::string SaveAs() {
    const std::string name = (Dir / ("walk" + std::to_string(Steps.size() + 1) + ".tif")).string();
    kestrava::test::SaveAsThroughTheDialog(*Window, name);
    WaitUntilLoaded(*Window);
    Activate();
    return "File > Save as " + fs::path(name).filename().string() + (Window->SaveAsFailed ? " (failed)" : "");
  }

  // count steps, each picked by its weight.
  void Walk(int32_t count) {
    struct TStep {
      int32_t Weight;
      std::string (RandomWalkTest::*Run)();
    };
    const TStep steps[] = {
        {5, &RandomWalkTest::SelectPage}, {3, &RandomWalkTest::Turn},         {1, &RandomWalkTest::Delete},
        {1, &RandomWalkTest::Insert},     {2, &RandomWalkTest::Move},         {1, &RandomWalkTest::Divide},
        {1, &RandomWalkTest::Resize},     {1, &RandomWalkTest::Deskew},       {3, &RandomWalkTest::DrawBox},
        {2, &RandomWalkTest::DrawText},   {1, &RandomWalkTest::DrawFreehand}, {2, &RandomWalkTest::AddNote},
        {2, &RandomWalkTest::MoveObject}, {1, &RandomWalkTest::DeleteObject}, {1, &RandomWalkTest::SetPassword},
        {1, &RandomWalkTest::SetDpi},     {1, &RandomWalkTest::PageName},     {1, &RandomWalkTest::IptcTitle},
        {1, &RandomWalkTest::Stamp},      {6, &RandomWalkTest::Undo},         {2, &RandomWalkTest::Save},
        {1, &RandomWalkTest::SaveAs},
    };
    int32_t total = 0;
    for (const TStep& step : steps) total += step.Weight;
    for (int32_t k = 0; k < count; ++k) {
      auto chosen = static_cast<int32_t>(Pick(static_cast<uint32_t>(total)));
      const TStep* step = steps;
      while (chosen >= step->Weight) chosen -= (step++)->Weight;
      const TWalkModel before = Model;
      HistoryBefore = Window->History.Count();
      const std::string did = (this->*step->Run)();
      QCoreApplication::processEvents();
      Follow(before);
      std::string line = std::to_string(k + 1) + ". " + did + "  [" + std::to_string(Pages()) + " pages, page " +
                         std::to_string(ShownPage() + 1) + " shown, " + std::to_string(Window->History.Count()) +
                         " undo lines]";
      for (const std::string& message : Shown) line += "\n     the window said: " + message;
      Shown.clear();
      Steps.push_back(line);
      ASSERT_FALSE(HasFatalFailure()) << line;
    }
  }

  // --- After the walk: the saved file against the window ---

  // Page by page: pixels, annotation data, properties, IPTC title, and for a page the walk
  // left as it was (annotations aside) the stored bytes of the page it came from.
  void ExpectFileHoldsTheWindow(const std::string& file, const std::string& made) {
    TIEMViewStore strip;
    strip.GetMIO().LoadFromFileTIFF(file);
    ASSERT_EQ(strip.ImageCount(), Pages()) << "pages in the saved file";
    const TDefaultCompressions defaults{Window->Settings.DefColorCompression, Window->Settings.DefGrayCompression,
                                        Window->Settings.DefBWCompression};
    for (int32_t i = 0; i < Pages(); ++i) {
      const TWalkPage& walked = Model[static_cast<size_t>(i)];
      SCOPED_TRACE("page " + std::to_string(i + 1) + " (made page " + std::to_string(walked.Origin + 1) +
                   (walked.PixelsChanged ? ", pixels changed" : "") + (walked.InfoChanged ? ", File Info changed" : "") +
                   ")");
      const TPageProperties& held = Window->PageProperties[i];
      TIOParamsVals& heldRecord = *Window->VavodIvMView1->GetMIO().GetParams(i);
      TIOParamsVals& savedRecord = *strip.GetMIO().GetParams(i);
      TPageProperties saved;
      ReadTIFFParameters(savedRecord, defaults, saved);

      TIEBitmap heldImage, savedImage;
      ASSERT_TRUE(Window->VavodIvMView1->CopyToIEBitmap(i, heldImage));
      ASSERT_TRUE(strip.CopyToIEBitmap(i, savedImage));
      if (savedImage.GetWidth() != heldImage.GetWidth() || savedImage.GetHeight() != heldImage.GetHeight()) {
        ADD_FAILURE() << "the file's page is " << savedImage.GetWidth() << " x " << savedImage.GetHeight()
                      << ", the window's " << heldImage.GetWidth() << " x " << heldImage.GetHeight();
      } else {
        const TDifference d = Difference(heldImage, savedImage);
        const std::string how = "the window holds " + FormatName(heldImage) + " pixels for a page of " +
                                std::to_string(held.PageBitsPerSample) + " bit(s) x " +
                                std::to_string(held.PageSamplesPerPixel) + ", the file " + FormatName(savedImage) +
                                " pixels, " + Encoding(file, i) + "; largest difference " +
                                std::to_string(d.Largest) + ", of a block's mean " + std::to_string(d.BlockLargest);
        // A page the walk changed is encoded again: JPEG loses a little, and pixels its format
        // cannot hold (a filtered resize of a black and white page, a stamp on a palette page)
        // are put into the colours it has.
        if (walked.PixelsChanged && held.PageCompression == ioTIFF_JPEG) {
          EXPECT_LE(d.BlockLargest, kJpegBlockLevels) << how;
        } else if (walked.PixelsChanged && FormatColours(held) < Colours(heldImage)) {
          EXPECT_LE(d.BlockLargest, held.PageBitsPerSample == 1 ? kBilevelBlockLevels : kPaletteBlockLevels) << how;
        } else {
          EXPECT_EQ(d.Largest, 0) << how;
        }
      }

      EXPECT_EQ(AnnotationTag(savedRecord), AnnotationTag(heldRecord));
      EXPECT_EQ(savedRecord.GetImagingAnnot().BuildTagData(), heldRecord.GetImagingAnnot().BuildTagData())
          << "annotations, the window's:\n"
          << Objects(heldRecord.GetImagingAnnot()) << "  the file's:\n"
          << Objects(savedRecord.GetImagingAnnot());

      EXPECT_EQ(saved.PageDpiX, held.PageDpiX);
      EXPECT_EQ(saved.PageDpiY, held.PageDpiY);
      EXPECT_EQ(saved.PageName, held.PageName);
      EXPECT_EQ(saved.PageDocumentName, held.PageDocumentName);
      EXPECT_EQ(saved.PageDescription, held.PageDescription);
      EXPECT_EQ(saved.PageIPTCTitle, held.PageIPTCTitle);
      EXPECT_EQ(saved.PageCompression, held.PageCompression);

      if (walked.Origin >= 0 && !walked.PixelsChanged && !walked.InfoChanged) {
        EXPECT_TRUE(kestrava::test::TiffStripBytes(file, i) == kestrava::test::TiffStripBytes(made, walked.Origin))
            << "not the stored bytes of made page " << walked.Origin + 1 << ": the file's page is "
            << Encoding(file, i) << ", the made page " << Encoding(made, walked.Origin);
      }
    }
  }

  // libtiff's tools read every page of the file, and tiffdump's page names, resolutions and
  // sizes are the window's.
  void ExpectLibtiffAgrees(const std::string& file) {
    // Read apart: libtiff's warnings on standard error can fall into the middle of a line.
    std::string listed, warned;
    EXPECT_EQ(RunTool({"tiffinfo", file}, &listed), 0);
    RunTool({"tiffinfo", file}, &warned, kestrava::test::ToolOutput::Stderr);
    int32_t directories = 0;
    for (size_t at = listed.find("TIFF Directory at offset"); at != std::string::npos;
         at = listed.find("TIFF Directory at offset", at + 1))
      ++directories;
    EXPECT_EQ(directories, Pages()) << "tiffinfo's directories";
    EXPECT_EQ(warned.find("rror"), std::string::npos) << warned;
    std::string decoded;
    const fs::path rgba = Dir / "tiff2rgba.tif";
    EXPECT_EQ(RunTool({"tiff2rgba", "-c", "none", file, rgba.string()}, &decoded, kestrava::test::ToolOutput::StdoutAndStderr),
              0)
        << decoded;
    EXPECT_EQ(decoded.find("rror"), std::string::npos) << decoded;
    fs::remove(rgba);
    const std::vector<std::string> dumped = kestrava::test::TiffDumpDirectories(file);
    ASSERT_EQ(static_cast<int32_t>(dumped.size()), Pages()) << "tiffdump's directories";
    for (int32_t i = 0; i < Pages(); ++i) {
      SCOPED_TRACE("page " + std::to_string(i + 1) + " as tiffdump reads it");
      const std::string& directory = dumped[static_cast<size_t>(i)];
      const TPageProperties& held = Window->PageProperties[i];
      const std::string name = kestrava::test::TiffDumpText(kestrava::test::TiffDumpTagIn(directory, kTagPageName).value_or(""));
      EXPECT_EQ(name.substr(0, name.find('\0')), held.PageName);
      const std::string resolution = kestrava::test::TiffDumpTagIn(directory, kTagXResolution).value_or("0");
      EXPECT_EQ(std::lround(std::strtod(resolution.c_str(), nullptr)), held.PageDpiX) << resolution;
      EXPECT_EQ(kestrava::test::TiffDumpTagIn(directory, kTagWidth),
                std::to_string(Window->VavodIvMView1->ImageOriginalWidth(i)));
      EXPECT_EQ(kestrava::test::TiffDumpTagIn(directory, kTagHeight),
                std::to_string(Window->VavodIvMView1->ImageOriginalHeight(i)));
    }
  }

  std::mt19937 Rng;
  std::vector<std::string> Steps;  // what the walk did, one line a step
  TWalkModel Model;
  std::map<int32_t, TWalkModel> ByHistory;  // the pages as they were at each length of the undo log
  int32_t HistoryBefore = 0;               // the log's length before the step under way
  std::string Picture, ObjectStamp;         // the stamps
};

TEST_P(RandomWalkTest, TheSavedFileHoldsWhatTheWindowHolds) {
  if (!kestrava::test::HaveTools({"tiffcp", "tiffdump", "tiffinfo", "tiff2rgba", "convert"}))
    GTEST_SKIP() << "needs libtiff's tools and ImageMagick";
  const std::string made = kestrava::test::MakeMixedTiff(Dir.path());
  Picture = (Dir / "stamp.png").string();
  ASSERT_EQ(RunTool({"convert", "-size", "36x18", "gradient:blue-green", Picture}), 0);
  {
    TIEVectObjects layer;
    const int32_t box = layer.AddObjectFromTemplate();
    layer.SetObjKind(box, vokBox);
    layer.SetObjRect(box, TRect{0, 0, 29, 14});
    const int32_t line = layer.AddObjectFromTemplate();
    layer.SetObjKind(line, vokLine);
    layer.SetObjRect(line, TRect{0, 14, 29, 0});
    ObjectStamp = (Dir / "approved.iev").string();
    ASSERT_TRUE(layer.SaveObjectsToFile(ObjectStamp));
  }
  const fs::path document = Dir / "walk.tif";
  fs::copy_file(made, document);
  auto window = StartOn(document.string());
  window->Settings.Backup = false;
  window->frmPasswordGet->Ask = [](TfrmPasswordGet& dialog) {
    dialog.Edit1->setText(kPassword);
    return true;
  };
  Activate();
  ClickThumbnail(*window, 0);

  Rng.seed(GetParam());
  for (int32_t i = 0; i < Pages(); ++i) Model.push_back({window->PageId(i), i, false, false});
  ByHistory[window->History.Count()] = Model;

  Walk(static_cast<int32_t>(25 + Pick(16)));
  if (HasFatalFailure()) return;

  // Another page shown stores what is pending for the page left, then the last save.
  const int32_t last = ShownPage();
  ClickThumbnail(*window, last == 0 ? 1 : 0);
  Steps.push_back("then: click page " + std::to_string((last == 0 ? 1 : 0) + 1) + "'s thumbnail, Ctrl+S");
  HistoryBefore = window->History.Count();
  const TWalkModel before = Model;
  Save();
  Follow(before);
  EXPECT_FALSE(window->SaveFailed);
  EXPECT_FALSE(window->Doc.Modified);
  for (const std::string& message : Shown) Steps.push_back("     the window said: " + message);
  const std::string saved = window->Doc.DocFileName;

  ExpectFileHoldsTheWindow(saved, made);
  ExpectLibtiffAgrees(saved);
}

// Seeds whose walks meet every kind of step; each seed is one walk, the same on every machine
// (std::mt19937's numbers are fixed by the standard).
INSTANTIATE_TEST_SUITE_P(Seeds, RandomWalkTest, ::testing::Values(6u, 9u, 10u, 12u, 19u));

}  // namespace
