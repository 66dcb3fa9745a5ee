// The edits a user makes on a page that no Undo line records (an object drawn, a note written,
// a password set, an object moved or deleted), each made after a step on page 1 that is then
// undone from another page with Ctrl+Z, and Ctrl+S. A model says what page 1 must hold then:
// the page as its file held it before the step (its pixels, size, resolution, names and IPTC
// title, and its objects), with the later edit made on it: the objects the edit added or
// changed, taken back through the step's geometry where the step moved the page's objects (a
// turn, a resize, a crop), and without those it removed. The window and the saved file are both
// checked against it: the objects through our annotation reader (no other reader knows them), the
// annotation tag, image tags and texts through tiffdump, the IPTC title through exiftool, the
// pixels through Pillow; and the file against the window as before. The base of the tests that
// check this for each kind of step, in the window and in the bitmap editor.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "annotations/ievect.h"
#include "annotations/ievectobjects.h"
#include "annotations/imagingannot_objects.h"
#include "app/annotate/password_dialogs.h"
#include "app/annotate/sticky_note_dialog.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivmio.h"
#include "tests/app/page_view_fixture.h"
#include "tests/app/saved_as_shown.h"
#include "tests/support/exiftool_json.h"
#include "tests/support/image_oracles.h"
#include "tests/support/set_up.h"
#include "tests/support/tiff_tools.h"

class LaterEditsFixture : public PageViewFixture {
 protected:
  // The size of page 1 as it is opened: its objects lie inside it.
  static constexpr int32_t kWidth = 600, kHeight = 400;

  struct TStep {
    const char* Name;
    std::function<void()> Run;
    // The quarter turns (counter-clockwise) by which the step turned the page with its objects:
    // its undo turns back the objects drawn since as well.
    int32_t Quarters = 0;
    // The step resized the page, or kept an area of it (the area selected, whose corner
    // CropCorner holds): its undo takes the objects drawn since back to the places on the sheet
    // they were drawn at.
    bool Resized = false;
    bool Cropped = false;
    bool MovesObjects() const { return Resized || Cropped; }
    // An edit that moves an object of the page rather than adding one: an object the step made
    // is still the step's where it was moved to, and goes with the step.
    bool MovesAnObject = false;
  };
  // The top left pixel of the area the last crop kept.
  TPoint CropCorner{};

  // An annotation object as the page shows it: its kind (texts and memos alike, as a page keeps
  // them), its rectangle with its corners in order, its text.
  struct TObject {
    int32_t Kind = 0;
    TRect Rect{};
    std::string Text;
    auto Key() const { return std::tie(Kind, Rect.Left, Rect.Top, Rect.Right, Rect.Bottom, Text); }
    bool operator<(const TObject& other) const { return Key() < other.Key(); }
    bool operator==(const TObject& other) const { return Key() == other.Key(); }
    // As a failed comparison names it.
    friend void PrintTo(const TObject& o, std::ostream* out) {
      *out << "kind " << o.Kind << " (" << o.Rect.Left << ", " << o.Rect.Top << ")-("
           << o.Rect.Right << ", " << o.Rect.Bottom << ") \"" << o.Text << "\"";
    }
  };
  using TObjects = std::vector<TObject>;  // sorted: a multiset

  static TRect Ordered(const TRect& r) {
    return {std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
            std::max(r.Top, r.Bottom)};
  }

  // The objects a record's annotations make.
  static TObjects ObjectsOf(TIOParamsVals& record) {
    TIEVectObjects layer;
    CreateVectObjects(record.GetImagingAnnot(), &layer);
    TObjects objects;
    for (int32_t k = 0; k < layer.ObjectCount(); ++k) {
      const int32_t h = layer.GetObjectHandle(k);
      const TIEVObjectKind kind = layer.GetObjKind(h);
      objects.push_back({kind == vokText ? int32_t{vokMemo} : int32_t{kind},
                         Ordered(layer.GetObjRect(h)), layer.GetObjText(h)});
    }
    std::sort(objects.begin(), objects.end());
    return objects;
  }
  TObjects PageObjects(int32_t page) const {
    return ObjectsOf(*Window->VavodIvMView1->GetMIO().GetParams(page));
  }
  // Page page of a file, as our reader reads it.
  static TObjects FileObjects(const std::filesystem::path& file, int32_t page) {
    TIEMViewStore read;
    read.GetMIO().LoadFromFileTIFF(file.string());
    TIOParamsVals* record = read.GetMIO().GetParams(page);
    return record == nullptr ? TObjects{} : ObjectsOf(*record);
  }

  // from less to, and both together, as multisets.
  static TObjects Less(const TObjects& from, const TObjects& to) {
    TObjects rest;
    std::set_difference(from.begin(), from.end(), to.begin(), to.end(), std::back_inserter(rest));
    return rest;
  }
  static TObjects With(const TObjects& a, const TObjects& b) {
    TObjects all = a;
    all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end());
    return all;
  }

  // Objects of a page that a turn by quarters quarter turns left width x height, where they lie
  // once the page is turned back: for each quarter turn back, the pixel (x, y) goes to
  // (y, width - 1 - x) of the page as it stands then.
  static TObjects TurnedBack(TObjects objects, int32_t quarters, int32_t width, int32_t height) {
    for (int32_t q = 0; q < (4 - quarters % 4) % 4; ++q) {
      const int32_t side = width - 1;
      for (TObject& o : objects)
        o.Rect = Ordered({o.Rect.Top, side - o.Rect.Left, o.Rect.Bottom, side - o.Rect.Right});
      std::swap(width, height);
    }
    std::sort(objects.begin(), objects.end());
    return objects;
  }

  // Objects drawn on a page of width x height that the step resized from was (its width and
  // height) or cropped at CropCorner, where they lie once the page is given back its old pixels:
  // each page pixel covers the pixels of the old page it was made of, the edges of an area go
  // where the edges of its pixels go, a line's ends to the pixel the centre of theirs falls in.
  TObjects MovedBack(TObjects objects, const TStep& step, TPoint was, int32_t width,
                     int32_t height) const {
    const double fx = step.Resized ? double(was.X) / width : 1,
                 fy = step.Resized ? double(was.Y) / height : 1;
    const TPoint corner = step.Cropped ? CropCorner : TPoint{0, 0};
    const auto edge = [](int32_t p, double f) { return int32_t(std::nearbyint(p * f)); };
    const auto centre = [](int32_t p, double f) { return int32_t(std::floor((p + 0.5) * f)); };
    for (TObject& o : objects) {
      TRect& r = o.Rect;
      if (o.Kind == vokLine) {
        r = {centre(r.Left, fx), centre(r.Top, fy), centre(r.Right, fx), centre(r.Bottom, fy)};
      } else {
        const int32_t left = edge(r.Left, fx), top = edge(r.Top, fy);
        r = {left, top, std::max(left, edge(r.Right + 1, fx) - 1),
             std::max(top, edge(r.Bottom + 1, fy) - 1)};
      }
      r = {r.Left + corner.X, r.Top + corner.Y, r.Right + corner.X, r.Bottom + corner.Y};
    }
    std::sort(objects.begin(), objects.end());
    return objects;
  }

  // The objects of the page as opened that became those of some in the page the step left:
  // the step moved every object by the same rule, which keeps their order.
  static TObjects OpenedOf(const TObjects& opened, const TObjects& stepLeft, TObjects some) {
    TObjects found;
    for (size_t i = 0; i < stepLeft.size() && i < opened.size(); ++i) {
      const auto at = std::find(some.begin(), some.end(), stepLeft[i]);
      if (at == some.end()) continue;
      some.erase(at);
      found.push_back(opened[i]);
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  // Twelve Group 4 pages of words; page 1 (600 x 400) turned by 3 degrees (for Deskew) with a box
  // and a line. The file as opened is kept as Original.
  std::unique_ptr<TfrmMain> OpenDocument() {
    std::vector<kestrava::test::TTestPage> pages(12, {kestrava::test::TPageKind::G4, 160, 120});
    pages[0] = {kestrava::test::TPageKind::G4, kWidth, kHeight, true, 3};
    kestrava::test::RequireSetUp(
        kestrava::test::WriteTestDocument((Dir / "pages.tif").string(), pages),
        "writing the test document");
    std::filesystem::copy_file(Dir / "pages.tif", Original,
                               std::filesystem::copy_options::overwrite_existing);
    auto window = StartOn((Dir / "pages.tif").string());
    window->Settings.Backup = false;
    window->activateWindow();
    kestrava::test::RequireSetUp(QTest::qWaitForWindowActive(window.get()), "the window active");
    return window;
  }

  // The window active again once a dialog has closed, as the window manager makes it, with no
  // pop-up of the dialog (its name completer) left over it.
  void BackToTheWindow() {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    Window->activateWindow();
    // The window itself, not a hidden dialog of it that the window system still holds active.
    ASSERT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == Window; },
                                kestrava::test::kPatienceMs))
        << (QApplication::activeWindow() != nullptr
                ? QApplication::activeWindow()->objectName().toStdString()
                : "none")
        << " visible "
        << (QApplication::activeWindow() != nullptr && QApplication::activeWindow()->isVisible());
  }

  // The first object of the page whose kind is kind, or -1.
  int32_t ObjectOfKind(TIEVObjectKind kind) const {
    for (int32_t k = 0; k < View->ObjectCount(); ++k) {
      if (View->GetObjKind(View->GetObjectHandle(k)) == kind) return View->GetObjectHandle(k);
    }
    return -1;
  }

  // A point of the window on one of an object's edges, away from its grips: where a press takes
  // hold of a box without a filling to drag it. Under a zoom below 100% not every window row or
  // column shows a page row or column, so the edges are tried for one the window shows.
  QPoint OnEdge(int32_t object) const {
    const TRect r = View->GetObjRect(object);
    const int32_t x = r.Left + (r.Right - r.Left) / 4;
    const int32_t y = r.Top + (r.Bottom - r.Top) / 4;
    for (const int32_t row : {r.Top, r.Bottom}) {
      for (const int dy : {0, 1, -1, 2, -2}) {
        if (View->YScr2Bmp(View->YBmp2Scr(row) + dy) == row) return At(x, row) + QPoint(0, dy);
      }
    }
    for (const int32_t column : {r.Left, r.Right}) {
      for (const int dx : {0, 1, -1, 2, -2}) {
        if (View->XScr2Bmp(View->XBmp2Scr(column) + dx) == column) return At(column, y) + QPoint(dx, 0);
      }
    }
    return At(x, r.Top);
  }

  void TakeObject(int32_t object) {
    ClickTool(Window->btnSelectObj);
    Click(OnEdge(object));
    ASSERT_TRUE(View->IsSelected(object));
  }

  // A point of the page shown, in thousandths of its width and height: the edits land on the
  // page whatever size the step left it.
  QPoint OnPage(int32_t x, int32_t y) const {
    const int32_t page = Window->VavodIvMView1->SelectedImage();
    return At(Window->VavodIvMView1->ImageOriginalWidth(page) * x / 1000,
              Window->VavodIvMView1->ImageOriginalHeight(page) * y / 1000);
  }

  // The edits, each made on the page shown.
  std::vector<TStep> LaterEdits() {
    return {
        {"text",
         [this] {
           ClickTool(Window->btnAnnText);
           Drag(OnPage(500, 625), OnPage(833, 750));
           ASSERT_TRUE(View->IsTextEditing());
           QTest::keyClicks(View->GetMemoEditor(), "AfterUndo");
           ClickTool(Window->btnSelectObj);
         }},
        {"box",
         [this] {
           ClickTool(Window->btnAnnBox);
           Drag(OnPage(533, 650), OnPage(700, 825));
         }},
        {"note",
         [this] {
           Window->frmAnnNote->Ask = [](TfrmAnnNote& editor) {
             QTest::keyClicks(editor.Memo1, "Later note");
             return true;
           };
           Window->btnAnnNote->trigger();
           Click(OnPage(750, 750));
         }},
        {"password",
         [this] {
           Window->frmPasswordSet->Ask = [](TfrmPasswordSet& dialog) {
             dialog.Edit1->setText("Later1");
             dialog.Edit2->setText("Later1");
             return dialog.btnOK->isEnabled();
           };
           Window->annSetPasswordClick();
         }},
        {"object moved",
         [this] {
           const int32_t box = ObjectOfKind(vokBox);
           ASSERT_GE(box, 0);
           TakeObject(box);
           const TRect r = View->GetObjRect(box);
           // Taken by its edge and dragged, as a hand moves the mouse.
           Drag(OnEdge(box), OnEdge(box) + QPoint(0, 40));
           ASSERT_NE(View->GetObjRect(box), r);
         },
         0, false, false, true},
        {"object deleted",
         [this] {
           const int32_t box = ObjectOfKind(vokBox);
           ASSERT_GE(box, 0);
           const int32_t before = View->ObjectCount();
           TakeObject(box);
           // The Delete key of the page view, which has the focus: a shortcut of the window.
           View->setFocus(Qt::MouseFocusReason);
           QTest::keyClick(Window->windowHandle(), Qt::Key_Delete);
           ASSERT_LT(View->ObjectCount(), before);
         }},
    };
  }

  // The tags of a directory that tell its picture and texts, as tiffdump prints them.
  static std::vector<std::optional<std::string>> PageTags(const std::string& directory) {
    std::vector<std::optional<std::string>> values;
    for (const int32_t tag : {256, 257, 258, 259, 262, 274, 277, 282, 283, 285, 269, 270, 296})
      values.push_back(kestrava::test::TiffDumpTagIn(directory, tag));
    return values;
  }

  // The step on page 1, each later edit on it, page 2 shown, Ctrl+Z (the step undone), Ctrl+S:
  // page 1 in the window and in the file is the page as it was opened with the edit made on it.
  void ExpectLaterEditsKeptThroughUndo(const TStep& step) {
    ASSERT_TRUE(kestrava::test::HaveTools({"tiffdump", "exiftool"}) &&
                kestrava::test::HavePythonModules("PIL"));
    for (const TStep& edit : LaterEdits()) {
      SCOPED_TRACE(std::string(step.Name) + ", then " + edit.Name);
      auto window = OpenDocument();
      const TObjects opened = FileObjects(Original, 0);
      ASSERT_EQ(opened.size(), 2u) << "a box and a line";
      ClickPage(0);
      const TPoint opening{window->VavodIvMView1->ImageOriginalWidth(0),
                           window->VavodIvMView1->ImageOriginalHeight(0)};
      step.Run();
      const int32_t lines = window->History.Count();
      ASSERT_GT(lines, 0);
      ClickPage(0);
      const int32_t width = window->VavodIvMView1->ImageOriginalWidth(0);
      const int32_t height = window->VavodIvMView1->ImageOriginalHeight(0);
      const TObjects stepLeft = PageObjects(0);
      // The keys go to the window, wherever a dialog of the step left them.
      ASSERT_NO_FATAL_FAILURE(BackToTheWindow());
      edit.Run();
      // Leaving the page puts what the edit did into it.
      ClickPage(1);
      const TObjects edited = PageObjects(0);
      const bool locked = window->VavodIvMView1->GetMIO().GetParams(0)->ImagingAnnotTag == 32933;
      QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
      ASSERT_EQ(window->History.Count(), lines - 1);
      // A password marker lies off the page wherever a resize or crop takes the page (a turn
      // turns it with the page's other objects).
      const auto marker = [](const TObject& o) { return o.Text.rfind("$pw", 0) == 0; };
      TObjects added = Less(edited, stepLeft), markers;
      // The step's own objects are those the page did not have before it (a step that moves the
      // page's objects makes none).
      const TObjects made =
          step.MovesObjects() || step.Quarters != 0 ? TObjects{} : Less(stepLeft, opened);
      if (edit.MovesAnObject && !Less(Less(stepLeft, edited), Less(stepLeft, made)).empty())
        added.clear();
      if (step.MovesObjects()) {
        std::copy_if(added.begin(), added.end(), std::back_inserter(markers), marker);
        std::erase_if(added, marker);
      }
      const TObjects expected =
          step.MovesObjects() && opened.size() == stepLeft.size()
              ? With(With(Less(opened, OpenedOf(opened, stepLeft, Less(stepLeft, edited))),
                          MovedBack(added, step, opening, width, height)),
                     markers)
              : With(Less(opened, TurnedBack(Less(stepLeft, edited), step.Quarters, width, height)),
                     With(TurnedBack(added, step.Quarters, width, height), markers));
      EXPECT_EQ(PageObjects(0), expected) << "in the window";
      EXPECT_EQ(window->VavodIvMView1->GetMIO().GetParams(0)->ImagingAnnotTag == 32933, locked);

      QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
      EXPECT_FALSE(window->Doc.Modified);
      EXPECT_TRUE(Shown.empty()) << Shown.front();
      const std::filesystem::path saved = Dir / "pages.tif";
      EXPECT_EQ(FileObjects(saved, 0), expected) << "in the file";
      const std::vector<std::string> was = kestrava::test::TiffDumpDirectories(Original);
      const std::vector<std::string> is = kestrava::test::TiffDumpDirectories(saved);
      ASSERT_EQ(is.size(), was.size());
      EXPECT_EQ(kestrava::test::TiffDumpTagIn(is[0], 32933).has_value(), locked);
      EXPECT_EQ(kestrava::test::TiffDumpTagIn(is[0], 32932).has_value(),
                !locked && !expected.empty());
      // The step is gone: page 1's picture, tags and IPTC title are those of the file as opened.
      EXPECT_EQ(PageTags(is[0]), PageTags(was[0]));
      EXPECT_EQ(
          kestrava::test::JsonText(
              kestrava::test::ExifToolJson({"-IPTC:ObjectName"}, saved.string()), "ObjectName"),
          "")
          << "page 1's IPTC title";
      EXPECT_TRUE(kestrava::test::PillowPagePixels(saved.string(), 0) ==
                  kestrava::test::PillowPagePixels(Original.string(), 0))
          << "page 1's pixels";
      ASSERT_NO_FATAL_FAILURE(kestrava::test::ExpectSavedAsTheWindowHolds(*window, saved));
      Shown.clear();
    }
  }

  std::filesystem::path Original = Dir / "original.tif";
};
