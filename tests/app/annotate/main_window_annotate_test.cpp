// The annotation tools and commands in the window, off-screen: each tool draws its object with
// the template's settings and the page's annotations hold it at once; a burn-in is undone to the
// pixels; a note is removed and brought back whole by one undo; a stamp leaves the clipboard
// alone; notes travel over the clipboard collapsed; a locked page keeps its objects; the hover
// switch, the note tool, the keys, a pasted area and the menu state; the properties dialog
// restyles an object into the page and Undo takes it back; text typed into a new text box or
// text is stored with its formats.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <cstdlib>

#include "annotations/ievclipboard.h"
#include "annotations/iertf.h"
#include "annotations/ievect.h"
#include "annotations/imagingannot_objects.h"
#include "app/annotate/annotation_properties_dialog.h"
#include "app/annotate/annotation_tools.h"
#include "app/annotate/sticky_note_dialog.h"
#include "app/annotate/text_style_dialog.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivmio.h"
#include "tests/app/page_documents.h"
#include "tests/app/page_view_fixture.h"
#include "tests/app/save_as_dialog.h"
#include "tests/support/same_pixels.h"
#include "tests/support/set_up.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

using kestrava::test::TPageKind;

class AnnotateTest : public PageViewFixture {
 protected:
  std::unique_ptr<TfrmMain> StartWith(std::vector<kestrava::test::TTestPage> pages) {
    auto window = PageViewFixture::StartWith(std::move(pages));
    // The note editor opens and is closed at once.
    window->frmAnnNote->Ask = [this](TfrmAnnNote&) {
      ++NotesOpened;
      return false;
    };
    return window;
  }

  TIEImagingAnnot& Marks(int32_t page = 0) { return Window->VavodIvMView1->GetMIO().GetParams(page)->GetImagingAnnot(); }

  // The page's annotations as objects again, as the page would show them next time.
  std::unique_ptr<TIEVectObjects> Stored(int32_t page = 0) {
    auto layer = std::make_unique<TIEVectObjects>();
    CreateVectObjects(Marks(page), layer.get());
    return layer;
  }

  // The plain text of a memo's stored rich text, and whether its characters from (counted from
  // 0) up to before to are all bold.
  static QString PlainText(const std::string& rtf, QTextDocument& document) {
    EXPECT_TRUE(IEReadRtf(rtf, document, QFont(), Qt::black)) << rtf;
    return document.toPlainText();
  }
  static bool Bold(QTextDocument& document, int from, int to) {
    for (int at = from + 1; at <= to; ++at) {
      QTextCursor cursor(&document);
      cursor.setPosition(at);
      if (cursor.charFormat().fontWeight() < QFont::Bold) return false;
    }
    return true;
  }

  std::unique_ptr<TIEBitmap> Page(int32_t index) {
    auto image = std::make_unique<TIEBitmap>();
    EXPECT_TRUE(Window->VavodIvMView1->CopyToIEBitmap(index, *image));
    return image;
  }

  // An object on the page, written into the page's annotations as an edit would.
  int32_t AddObject(TIEVObjectKind kind, TRect rect, const std::string& name = {}, const std::string& text = {}) {
    const int32_t h = View->AddObjectFromTemplate();
    View->SetObjKind(h, kind);
    View->SetObjRect(h, rect);
    if (!name.empty()) View->SetObjName(h, name);
    if (!text.empty()) View->SetObjText(h, text);
    Window->StoreAnnotations();
    return h;
  }

  // A note as the note tool and the first drawing leave it: its body and its icon.
  std::pair<int32_t, int32_t> AddNote(int32_t number, int32_t x, int32_t y, const std::string& content) {
    const std::string n = std::to_string(number);
    const int32_t body = AddObject(vokMemo, {x, y, x + 1, y + 1}, "Note-" + n, "=$Note-" + n + "$=" + content);
    TIEBitmap picture(24, 24, ie24RGB);
    picture.Fill(double(0x00FFFF));
    const int32_t icon = View->AddObjectFromTemplate();
    View->SetObjKind(icon, vokBitmap);
    View->AssignObjBitmap(icon, &picture);
    View->SetObjRect(icon, {x - 10, y - 10, x + 13, y + 13});
    View->SetObjName(icon, "Icon-" + n);
    return {body, icon};
  }

  int32_t NotesOpened = 0;
};

TEST_F(AnnotateTest, EachToolDrawsWithItsSettingsAndThePageHoldsTheObjectAtOnce) {
  auto window = StartWith({{TPageKind::Jpeg, 400, 300}});
  window->Settings.colA = {0x0000A1, 0x0000A2, 0x00A3A3, 0x0000A4, 0x0000A5, 0x0000A6, 0x0000A7, 0x00A8A8A8};
  window->Settings.szA1 = 3;
  window->Settings.szA2 = 5;
  window->Settings.szA4 = 7;
  const struct {
    QAction* Button;
    TIEVObjectKind Kind;
    TColor Pen;
    int32_t Width;
    bool Highlight;
  } cases[] = {
      {window->btnAnnLine, vokLine, 0x0000A2, 5, false},  {window->btnAnnBox, vokBox, 0x0000A4, 7, false},
      {window->btnAnnFBox, vokBox, 0x0000A5, 1, false},   {window->btnAnnHL, vokBox, 0, 0, true},
      {window->btnAnnFH, vokPolyline, 0x0000A1, 3, false}, {window->btnAnnTextBox, vokMemo, 0x0000A7, 1, false},
  };
  int32_t row = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(c.Button->isEnabled()) << c.Button->objectName().toStdString();
    c.Button->trigger();
    const int32_t before = View->ObjectCount();
    const int32_t y = 20 + row++ * 45;
    Drag(At(30, y), At(180, y + 30));
    ASSERT_EQ(View->ObjectCount(), before + 1) << c.Button->objectName().toStdString();
    const int32_t made = View->GetObjectHandle(before);
    EXPECT_EQ(View->GetObjKind(made), c.Kind) << c.Button->objectName().toStdString();
    EXPECT_EQ(View->GetObjHighlight(made), c.Highlight) << c.Button->objectName().toStdString();
    if (c.Highlight) {
      EXPECT_EQ(View->GetObjBrushColor(made), 0x00A3A3);
    } else {
      EXPECT_EQ(View->GetObjPenColor(made), c.Pen) << c.Button->objectName().toStdString();
      EXPECT_EQ(View->GetObjPenWidth(made), c.Width) << c.Button->objectName().toStdString();
    }
    // The text box is being typed into; ending the edit leaves it on the page.
    if (c.Kind == vokMemo) {
      EXPECT_TRUE(window->TextEditActive);
      window->btnSelectObj->trigger();
      View->SetObjectMouseMode(128);
    }
    EXPECT_EQ(Marks().CountMarks(), View->ObjectCount()) << c.Button->objectName().toStdString();
    EXPECT_TRUE(window->Doc.Modified);
  }
}

TEST_F(AnnotateTest, TheImageToolPlacesOnePictureAndFallsBackToSelection) {
  auto window = StartWith({{TPageKind::Jpeg, 400, 300}});
  const std::string file = (Dir / "picture.png").string();
  QImage picture(30, 20, QImage::Format_RGB32);
  picture.fill(QColor(0, 0, 255));
  ASSERT_TRUE(picture.save(QString::fromStdString(file)));
  window->AskAnnotationPicture = [&] { return std::pair<std::string, int32_t>(file, 0); };
  window->btnAnnImage->trigger();
  EXPECT_EQ(View->GetObjectMouseMode(), 32);
  Click(At(50, 60));
  ASSERT_EQ(View->ObjectCount(), 1);
  const int32_t placed = View->GetObjectHandle(0);
  EXPECT_EQ(View->GetObjKind(placed), vokBitmap);
  EXPECT_EQ(View->GetObjWidth(placed), 30);
  EXPECT_EQ(View->GetObjHeight(placed), 20);
  EXPECT_TRUE(window->btnSelectObj->isChecked());
  EXPECT_EQ(View->GetObjectMouseMode(), 128);
  EXPECT_EQ(Marks().CountMarks(), 1);
  // Cancelled: the selection tool again.
  window->AskAnnotationPicture = [] { return std::pair<std::string, int32_t>(); };
  window->btnAnnImage->trigger();
  EXPECT_TRUE(window->btnSelectObj->isChecked());
  EXPECT_EQ(View->GetObjectMouseMode(), 128);
}

TEST_F(AnnotateTest, ABurnInIsUndoneToThePixels) {
  auto window = StartWith({{TPageKind::Jpeg, 120, 90}});
  const auto before = Page(0);
  View->SetObjBrushStyle(-1, bsSolid);
  View->SetObjBrushColor(-1, clRed);
  AddObject(vokBox, {10, 10, 60, 40});
  AddNote(1, 90, 60, "never burnt in");
  window->annCombineAllClick(window->annCombineAll);
  auto burnt = Page(0);
  EXPECT_EQ(burnt->GetPixelFormat(), ie24RGB);
  EXPECT_EQ(kestrava::test::PixelBytes(*burnt, 30, 20), (std::vector<uint8_t>{0, 0, 255}));
  // The note's icon left the page as it was.
  EXPECT_EQ(kestrava::test::PixelBytes(*burnt, 85, 55), kestrava::test::PixelBytes(*before, 85, 55));
  // The objects stay annotations.
  EXPECT_EQ(View->ObjectCount(), 2);
  EXPECT_EQ(window->History.Last().rfind("Edit, 0-", 0), 0u);
  window->mnuUndoClick();
  EXPECT_TRUE(kestrava::test::SamePixels(*Page(0), *before));
}

// Objects burnt into a black-and-white page leave it black and white with its Group 4
// compression, and into a grey page leave it grey, in the page strip and in the file saved, as
// tiffinfo reads it; the page's own pixels outside the objects stay as they were.
TEST_F(AnnotateTest, ABurnInKeepsBlackAndWhiteAndGreyPagesSoInTheSavedFile) {
  if (!kestrava::test::HaveTool("tiffinfo")) GTEST_SKIP() << "tiffinfo";
  auto window = StartWith({{TPageKind::G4, 120, 90}, {TPageKind::Grey, 120, 90}});
  View->SetObjBrushStyle(-1, bsSolid);
  View->SetObjBrushColor(-1, clRed);
  View->SetObjPenColor(-1, clRed);
  const TRect box{20, 20, 70, 50};
  for (const auto& [page, format] : {std::pair{0, ie1g}, std::pair{1, ie8g}}) {
    SCOPED_TRACE(page);
    window->VavodIvMView1ImageSelect(page);
    const auto before = Page(page);
    AddObject(vokBox, box);
    window->ResetMenu();
    ASSERT_TRUE(window->annCombineAllM->isEnabled());
    window->annCombineAllM->trigger();
    const auto burnt = Page(page);
    ASSERT_EQ(burnt->GetPixelFormat(), format);
    int32_t dark = 0, changedOutside = 0;
    for (int32_t y = 0; y < 90; ++y)
      for (int32_t x = 0; x < 120; ++x) {
        const bool inside = x >= box.Left && x <= box.Right && y >= box.Top && y <= box.Bottom;
        const bool near = x >= box.Left - 2 && x <= box.Right + 2 && y >= box.Top - 2 && y <= box.Bottom + 2;
        const uint8_t grey = burnt->GetPixelAsRGB(x, y).r;
        if (inside && grey < 128) ++dark;
        if (!near && !(burnt->GetPixelAsRGB(x, y) == before->GetPixelAsRGB(x, y))) ++changedOutside;
      }
    EXPECT_GT(dark, 51 * 31 * 3 / 4) << "the red box is drawn dark";
    EXPECT_EQ(changedOutside, 0);
  }
  const std::string target = (Dir / "burnt").string();
  kestrava::test::SaveAsThroughTheDialog(*window, target);
  const std::vector<std::string> pages = kestrava::test::TiffInfoDirectories(target + ".tif");
  ASSERT_EQ(pages.size(), 2u);
  for (const char* expected : {"Bits/Sample: 1", "Compression Scheme: CCITT Group 4", "Samples/Pixel: 1"})
    EXPECT_NE(pages[0].find(expected), std::string::npos) << expected << "\n" << pages[0];
  for (const char* expected : {"Bits/Sample: 8", "Samples/Pixel: 1", "min-is-black", "Compression Scheme: LZW"})
    EXPECT_NE(pages[1].find(expected), std::string::npos) << expected << "\n" << pages[1];
}

TEST_F(AnnotateTest, BeforeASaveTheBurnInWritesNoUndoLine) {
  auto window = StartWith({{TPageKind::Jpeg, 120, 90}});
  AddObject(vokBox, {10, 10, 60, 40});
  window->mnuUndoTag = 1;
  window->annCombineAllClick(window->annCombineAllM);
  window->mnuUndoTag = 0;
  EXPECT_TRUE(window->History.Empty());
  EXPECT_EQ(Page(0)->GetPixelFormat(), ie24RGB);
}

TEST_F(AnnotateTest, RemovingANoteAndOneUndoBringBothObjectsBack) {
  auto window = StartWith({{TPageKind::Grey, 200, 150}});
  AddObject(vokLine, {5, 5, 100, 5});
  const auto [body, icon] = AddNote(1, 100, 100, "hello");
  View->UnselectAllObjects();
  View->SelectObject(icon);
  window->CurrentAnnObject = icon;
  window->annDeleteClick();
  EXPECT_EQ(View->ObjectCount(), 1);
  EXPECT_EQ(View->FindObjectByName("Note-1"), -1);
  EXPECT_EQ(View->FindObjectByName("Icon-1"), -1);
  EXPECT_TRUE(window->mnuUndo->isEnabled());
  window->mnuUndoClick();
  EXPECT_EQ(View->ObjectCount(), 3);
  EXPECT_GE(View->FindObjectByName("Note-1"), 0);
  EXPECT_GE(View->FindObjectByName("Icon-1"), 0);
  EXPECT_EQ(Marks().CountMarks(), 2);  // the line and the body; icons are not stored
}

TEST_F(AnnotateTest, RemovingTheLastObjectOfAProtectedPageEndsTheProtection) {
  auto window = StartWith({{TPageKind::Grey, 200, 150}});
  const int32_t marker = AddObject(vokText, {-1000, -1000, -990, -990}, {}, "$pw$secret");
  const int32_t line = AddObject(vokLine, {5, 5, 100, 5});
  window->VavodIvMView1->GetMIO().GetParams(0)->ImagingAnnotTag = 32933;
  window->AnnPasswordState = apsUnlocked;
  View->SelectObject(marker);
  View->SelectObject(line);
  window->CurrentAnnObject = line;
  window->annDeleteClick();
  EXPECT_EQ(View->ObjectCount(), 0);
  EXPECT_EQ(window->AnnPasswordState, apsNone);
  EXPECT_EQ(window->VavodIvMView1->GetMIO().GetParams(0)->ImagingAnnotTag, 0);
}

TEST_F(AnnotateTest, OnALockedPageNoCommandChangesTheObjects) {
  auto window = StartWith({{TPageKind::Grey, 200, 150}});
  const int32_t line = AddObject(vokLine, {5, 5, 100, 5});
  AddObject(vokBox, {20, 20, 80, 80});
  const auto before = Page(0);
  window->AnnPasswordState = apsLocked;
  View->SelectObject(line);
  window->CurrentAnnObject = line;
  window->annDeleteClick();
  window->annDeleteAllClick();
  window->annCombineAllClick(window->annCombineAll);
  window->annCombineAllClick(window->annCombine);
  EXPECT_EQ(View->ObjectCount(), 2);
  EXPECT_EQ(Marks().CountMarks(), 2);
  EXPECT_TRUE(kestrava::test::SamePixels(*Page(0), *before));
  EXPECT_TRUE(window->History.Empty());
  // The menus offer the password only.
  window->SetAnnotationMenu();
  EXPECT_TRUE(window->annSetPassword->isEnabled());
  EXPECT_EQ(window->annSetPassword->text().toStdString(), "Password...");
  EXPECT_FALSE(window->annDeleteAll->isEnabled());
  EXPECT_FALSE(window->annCombineAllM->isEnabled());
}

TEST_F(AnnotateTest, AStampIsPlacedAtTheClickAndTheClipboardStaysAsItWas) {
  auto window = StartWith({{TPageKind::Jpeg, 300, 200}});
  const std::string stamp = (Dir / "approved.iev").string();
  {
    TIEVectObjects objects;
    const int32_t frame = objects.AddObjectFromTemplate();
    objects.SetObjKind(frame, vokBox);
    objects.SetObjRect(frame, {7, 9, 46, 28});  // 40 x 20, moved to the origin when placed
    const int32_t text = objects.AddObjectFromTemplate();
    objects.SetObjKind(text, vokText);
    objects.SetObjRect(text, {10, 12, 40, 25});
    objects.SetObjText(text, "APPROVED");
    ASSERT_TRUE(objects.SaveObjectsToFile(stamp));
  }
  auto* data = new QMimeData;
  data->setText("the user's text");
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::green);
  data->setImageData(picture);
  QGuiApplication::clipboard()->setMimeData(data);
  // A stamp file is chosen from the tool's menu by its hint; a file that is gone is none.
  QAction* gone = window->btnStampMenu->addAction("gone");
  gone->setToolTip(QString::fromStdString((Dir / "gone.iev").string()));
  window->A17Click(gone);
  EXPECT_EQ(window->StampAnnFile, "");
  QAction* item = window->btnStampMenu->addAction("approved");
  item->setToolTip(QString::fromStdString(stamp));
  window->A17Click(item);
  EXPECT_EQ(window->StampAnnFile, stamp);
  EXPECT_TRUE(window->btnStamp->isChecked());
  EXPECT_TRUE(item->isChecked());
  Click(At(100, 150));
  ASSERT_EQ(View->ObjectCount(), 2);
  const int32_t placed = View->GetObjectHandle(0);
  EXPECT_NEAR(View->GetObjLeft(placed), 100, 1);
  EXPECT_NEAR(View->GetObjTop(placed) + View->GetObjHeight(placed), 150, 6);
  EXPECT_EQ(Marks().CountMarks(), 2);
  // The stamp stays armed: another click places another.
  Click(At(200, 60));
  EXPECT_EQ(View->ObjectCount(), 4);
  const QMimeData* now = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->text().toStdString(), "the user's text");
  EXPECT_TRUE(now->hasImage());
  EXPECT_FALSE(now->hasFormat(IEVClipboardFormat));
}

// Whatever a click places (a stamp from the tool's menu, of several objects or of one, a note, a
// picture) is one step: the first Ctrl+Z takes it away, from the view, the page's annotations,
// the status bar and the saved file, and nothing is left to undo, also when the mouse moves on
// only afterwards. The release of a quick click comes while the window still reads the stamp,
// and is not seen then.
TEST_F(AnnotateTest, WhatAClickPlacesIsTakenAwayByOneUndo) {
  const auto stampFolder = [this](const char* name, std::vector<TIEVObjectKind> kinds) {
    const std::filesystem::path folder = Dir / name;
    std::filesystem::create_directories(folder);
    TIEVectObjects objects;
    int32_t top = 0;
    for (const TIEVObjectKind kind : kinds) {
      const int32_t h = objects.AddObjectFromTemplate();
      objects.SetObjKind(h, kind);
      objects.SetObjRect(h, {0, top, 40, top + 20});
      if (kind == vokText) objects.SetObjText(h, "APPROVED");
      top += 5;
    }
    kestrava::test::RequireSetUp(objects.SaveObjectsToFile((folder / "approved.iev").string()), "writing the stamp");
    return folder.string();
  };
  // The stamp tool armed with the first stamp of its menu, as the user picks it.
  const auto firstStampOf = [this](std::string folder) {
    Window->Settings.StampFolder = std::move(folder);
    Window->SetA(false);
    Window->SetA(true);
    ASSERT_FALSE(Window->btnStampMenu->actions().isEmpty());
    Window->btnStampMenu->actions()[0]->trigger();
    ASSERT_TRUE(Window->btnStamp->isChecked());
  };
  const std::string picture = (Dir / "picture.png").string();
  QImage blue(30, 20, QImage::Format_RGB32);
  blue.fill(QColor(0, 0, 255));
  ASSERT_TRUE(blue.save(QString::fromStdString(picture)));
  const struct {
    const char* Name;
    std::function<void()> Arm;
    int32_t Objects;  // a note's icon comes with its first drawing
    int32_t Marks;
  } placings[] = {
      {"a stamp of a box and a text", [&] { firstStampOf(stampFolder("two", {vokBox, vokText})); }, 2, 2},
      {"a stamp of one box saved by the user", [&] { firstStampOf(stampFolder("one", {vokBox})); }, 1, 1},
      {"a note", [this] { ClickTool(Window->btnAnnNote); }, 2, 1},
      {"a picture",
       [&] {
         Window->AskAnnotationPicture = [&] { return std::pair<std::string, int32_t>(picture, 0); };
         ClickTool(Window->btnAnnImage);
       },
       1, 1},
  };
  const struct {
    const char* Name;
    std::function<void(QPoint)> Click;
  } clicks[] = {
      {"a click", [this](QPoint at) { Click(at); }},
      {"a quick click",
       [this](QPoint at) {
         // The release comes as soon as the window lets events through, while it may still be
         // busy with the press.
         bool released = false;
         QTimer::singleShot(0, View, [&] {
           Release(at);
           released = true;
         });
         Press(at);
         ASSERT_TRUE(QTest::qWaitFor([&] { return released; }, kestrava::test::kPatienceMs));
       }},
  };
  for (const auto& placing : placings) {
    for (const auto& click : clicks) {
      SCOPED_TRACE(std::string(placing.Name) + " by " + click.Name);
      auto window = StartWith({{TPageKind::Grey, 300, 200}});
      const std::string status = window->RzGlyph1->text().toStdString();
      placing.Arm();
      Hover(At(100, 150));
      click.Click(At(100, 150));
      View->repaint();
      QApplication::processEvents();
      ASSERT_EQ(View->ObjectCount(), placing.Objects);
      ASSERT_EQ(Marks().CountMarks(), placing.Marks);
      QTest::keyClick(View, Qt::Key_Z, Qt::ControlModifier);
      EXPECT_EQ(View->ObjectCount(), 0);
      EXPECT_EQ(Marks().CountMarks(), 0);
      EXPECT_EQ(window->RzGlyph1->text().toStdString(), status);
      EXPECT_FALSE(window->mnuUndo->isEnabled()) << "a second step is left to undo";
      Hover(At(200, 60));
      EXPECT_EQ(View->ObjectCount(), 0);
      EXPECT_FALSE(window->mnuUndo->isEnabled()) << "the mouse moving on left a step to undo";
      // Saved, the page holds no annotations.
      QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
      ASSERT_FALSE(window->Doc.Modified);
      EXPECT_FALSE(kestrava::test::TiffDumpTagValues(Dir / "pages.tif", 0, 32932).has_value());
    }
  }
}

TEST_F(AnnotateTest, ACopiedNotePastesAsACollapsedMemoWithoutItsMarker) {
  auto window = StartWith({{TPageKind::Grey, 200, 150}});
  const auto [body, icon] = AddNote(1, 60, 60, "{\\rtf1 hello}");
  View->UnselectAllObjects();
  View->SelectObject(icon);
  window->CurrentAnnObject = icon;
  window->mnuCopyClick();
  ASSERT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(IEVClipboardFormat));
  QApplication::processEvents();
  window->annPasteClick();
  // The page's objects were rebuilt from its annotations (the body) and the copy added.
  ASSERT_EQ(View->ObjectCount(), 2);
  const int32_t pasted = View->GetObjectHandle(1);
  EXPECT_EQ(View->GetObjKind(pasted), vokMemo);
  EXPECT_EQ(View->GetObjText(pasted), "{\\rtf1 hello}");
  EXPECT_EQ(View->GetObjWidth(pasted), 2);
  EXPECT_EQ(View->GetObjLeft(pasted), 80);
  EXPECT_FALSE(View->IsSelected(pasted));
  EXPECT_EQ(Marks().CountMarks(), 2);
  // Drawn, it becomes the next note with an icon of its own.
  View->repaint();
  QApplication::processEvents();
  EXPECT_EQ(View->GetObjText(pasted), "=$Note-2$={\\rtf1 hello}");
  EXPECT_GE(View->FindObjectByName("Icon-1"), 0);
  EXPECT_GE(View->FindObjectByName("Icon-2"), 0);
}

TEST_F(AnnotateTest, CopyAndPasteOfABoxShiftsItAndSelectsIt) {
  auto window = StartWith({{TPageKind::Grey, 200, 150}});
  const int32_t box = AddObject(vokBox, {10, 20, 50, 60});
  View->SelectObject(box);
  window->CurrentAnnObject = box;
  window->mnuCopyClick();
  QApplication::processEvents();
  EXPECT_TRUE(window->mnuPaste->isEnabled());
  window->mnuPasteClick();
  ASSERT_EQ(View->ObjectCount(), 2);
  const int32_t pasted = View->GetObjectHandle(1);
  EXPECT_EQ(View->GetObjRect(pasted), (TRect{20, 30, 60, 70}));
  EXPECT_TRUE(View->IsSelected(pasted));
  EXPECT_EQ(window->CurrentAnnObject, pasted);
  // One undo takes the paste back.
  window->mnuUndoClick();
  EXPECT_EQ(View->ObjectCount(), 1);
  EXPECT_EQ(Marks().CountMarks(), 1);
}

TEST_F(AnnotateTest, HoveringAnObjectWithADrawingToolLetsTheUserTakeHoldOfIt) {
  auto window = StartWith({{TPageKind::Grey, 300, 200}});
  AddObject(vokBox, {100, 50, 200, 150});
  window->btnAnnBox->trigger();
  EXPECT_EQ(View->GetObjectMouseMode(), 8);
  Hover(At(100, 100));
  EXPECT_EQ(View->GetObjectMouseMode(), 128);
  Hover(At(20, 20));
  EXPECT_EQ(View->GetObjectMouseMode(), 8);
  window->AnnPasswordState = apsLocked;
  Hover(At(100, 100));
  EXPECT_EQ(View->GetObjectMouseMode(), 0);
  Hover(At(20, 20));
  EXPECT_EQ(View->GetObjectMouseMode(), 0);
}

TEST_F(AnnotateTest, TheNoteToolMakesANoteOnlyOnEmptySpace) {
  auto window = StartWith({{TPageKind::Grey, 300, 200}});
  AddObject(vokBox, {100, 50, 200, 150});
  window->btnAnnNote->trigger();
  EXPECT_EQ(View->GetObjectMouseMode(), 0);
  Click(At(100, 100));
  EXPECT_EQ(View->ObjectCount(), 1);
  window->btnAnnNote->trigger();
  Click(At(30, 40));
  ASSERT_EQ(View->ObjectCount(), 2);
  const int32_t note = View->GetObjectHandle(1);
  EXPECT_EQ(View->GetObjKind(note), vokMemo);
  EXPECT_EQ(View->GetObjText(note), "=$Note-1$=");
  EXPECT_NEAR(View->GetObjLeft(note), 30, 1);
  EXPECT_EQ(NotesOpened, 1);
  EXPECT_TRUE(window->btnSelectObj->isChecked());
  EXPECT_EQ(View->GetObjectMouseMode(), 128);
  EXPECT_TRUE(window->mnuUndo->isEnabled());
  EXPECT_EQ(Marks().CountMarks(), 2);
  // Its icon comes with the first drawing.
  View->repaint();
  QApplication::processEvents();
  EXPECT_GE(View->FindObjectByName("Icon-1"), 0);
  window->mnuUndoClick();
  EXPECT_EQ(View->ObjectCount(), 1);
}

// The note window opens on the press, so the release of that click goes to the note window and
// never reaches the page view: the moves after OK carry no button and must move nothing.
TEST_F(AnnotateTest, AfterTheNoteWindowTheMouseMovesNeitherTheNoteNorABand) {
  auto window = StartWith({{TPageKind::Grey, 300, 200}});
  window->frmAnnNote->Ask = [this](TfrmAnnNote& editor) {
    ++NotesOpened;
    editor.show();
    QTest::keyClicks(editor.Memo1, "Call back");
    QTest::mouseClick(editor.btnOK, Qt::LeftButton);
    return editor.result() == QDialog::Accepted;
  };
  window->btnAnnNote->trigger();
  Press(At(60, 80));
  ASSERT_EQ(NotesOpened, 1);
  View->repaint();
  QApplication::processEvents();
  const int32_t body = View->FindObjectByName("Note-1");
  const int32_t icon = View->FindObjectByName("Icon-1");
  ASSERT_GE(body, 0);
  ASSERT_GE(icon, 0);
  const TRect bodyAt = View->GetObjRect(body), iconAt = View->GetObjRect(icon);
  for (const QPoint p : {At(100, 100), At(150, 120), At(220, 160)}) Hover(p);
  EXPECT_EQ(View->GetObjRect(icon), iconAt) << "the icon does not follow the pointer";
  EXPECT_EQ(View->GetObjRect(body), bodyAt);
  // The page holds the note where it lies.
  auto stored = Stored();
  ASSERT_EQ(stored->ObjectCount(), 1);
  EXPECT_EQ(stored->GetObjLeft(stored->GetObjectHandle(0)), View->GetObjLeft(body));
  EXPECT_EQ(stored->GetObjTop(stored->GetObjectHandle(0)), View->GetObjTop(body));

  // A double click on the icon opens the note again; after OK no rubber band follows the mouse.
  const TRect iconNow = View->GetObjRect(icon);
  const QPoint onIcon = At((iconNow.Left + iconNow.Right) / 2, (iconNow.Top + iconNow.Bottom) / 2);
  Click(onIcon);
  ASSERT_TRUE(View->IsSelected(icon));
  Send(QEvent::MouseButtonDblClick, onIcon, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(NotesOpened, 2);
  for (const QPoint p : {At(200, 150), At(250, 170), At(280, 190)}) Hover(p);
  EXPECT_TRUE(View->IsSelected(icon)) << "no band selection from the double click";
  EXPECT_EQ(View->SelectedCount(), 1);
  EXPECT_EQ(View->GetObjRect(icon), iconNow);
}

// The note window's font box shows the face the note's text is drawn in, also when the note's
// own face is not on the screen.
TEST_F(AnnotateTest, TheNoteWindowShowsTheFaceOfItsText) {
  auto window = StartWith({{TPageKind::Grey, 300, 200}});
  QString shown, drawn;
  window->frmAnnNote->Ask = [&](TfrmAnnNote& editor) {
    editor.show();
    shown = editor.StandardToolBar->FontName->currentText();
    drawn = QFontInfo(editor.Memo1->document()->defaultFont()).family();
    editor.hide();
    return false;
  };
  window->btnAnnNote->trigger();
  Click(At(60, 80));
  EXPECT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown, drawn.left(32));
}

// What the user types goes where the keyboard is: into a new note's window, and into a new text
// box also when a window that closed left the keyboard elsewhere (not into a font box).
TEST_F(AnnotateTest, TypedKeysGoIntoANewNoteAndANewTextBox) {
  auto window = StartWith({{TPageKind::Grey, 400, 300}});
  // The user types once the window shows: the keys go to the focus of the active window.
  const auto typeWhereTheKeyboardIs = [](QWidget& shown, const char* text) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.isActiveWindow(); }, kestrava::test::kPatienceMs));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClicks(focus, text);
  };
  window->frmAnnNote->Ask = [&](TfrmAnnNote& editor) {
    QTimer::singleShot(0, &editor, [&] {
      typeWhereTheKeyboardIs(editor, "Call back");
      editor.btnOK->click();
    });
    return editor.exec() == QDialog::Accepted;
  };
  window->btnAnnNote->trigger();
  Click(At(60, 80));
  ASSERT_GE(View->ObjectCount(), 1);
  const std::string text = View->GetObjText(View->GetObjectHandle(0));  // the body, made first
  const size_t rtf = text.find("{\\rtf");
  QTextDocument document;
  EXPECT_EQ(rtf == std::string::npos ? QString() : PlainText(text.substr(rtf), document), "Call back") << text;
  // The letters picked no font in the format bar.
  EXPECT_EQ(window->frmAnnNote->StandardToolBar->FontName->currentText(),
            QFontInfo(window->frmAnnNote->Memo1->document()->defaultFont()).family().left(32));

  QWidget elsewhere;
  elsewhere.show();
  elsewhere.activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return elsewhere.isActiveWindow(); }, kestrava::test::kPatienceMs));
  window->btnAnnTextBox->trigger();
  Drag(At(40, 140), At(300, 220));
  ASSERT_TRUE(View->IsTextEditing());
  typeWhereTheKeyboardIs(*window, "Total");
  EXPECT_EQ(View->GetMemoEditor()->toPlainText(), "Total");
}

TEST_F(AnnotateTest, ANoteIsSavedIntoAnAnnotationFileAsAPlainMemo) {
  auto window = StartWith({{TPageKind::Grey, 200, 150}});
  const auto [body, icon] = AddNote(4, 60, 70, "{\\rtf1 kept}");
  const std::string file = (Dir / "Documents" / "note.iev").string();
  window->AskAnnotationFileName = [&] { return file; };
  window->CurrentAnnObject = icon;
  window->annSaveAsClick();
  TIEVectObjects saved;
  ASSERT_TRUE(saved.LoadObjectsFromFile(file));
  ASSERT_EQ(saved.ObjectCount(), 1);
  const int32_t memo = saved.GetObjectHandle(0);
  EXPECT_EQ(saved.GetObjKind(memo), vokMemo);
  EXPECT_EQ(saved.GetObjText(memo), "{\\rtf1 kept}");
  // At the origin, of size 0 (the file keeps the corners in order).
  EXPECT_EQ(std::max(saved.GetObjRecord(memo)->Left, saved.GetObjRecord(memo)->Right), 0);
  EXPECT_EQ(std::max(saved.GetObjRecord(memo)->Top, saved.GetObjRecord(memo)->Bottom), 0);
}

TEST_F(AnnotateTest, TheKeysAndTheWheelScrollByTheStep) {
  auto window = StartWith({{TPageKind::Grey, 300, 3000}});
  View->SetAutoFit(false);
  View->SetZoom(100);
  QApplication::processEvents();
  ASSERT_GT(View->GetExtentY(), View->GetClientHeight());
  View->setFocus();
  QTest::keyClick(View, Qt::Key_Home);
  EXPECT_EQ(View->GetViewY(), 0);
  QTest::keyClick(View, Qt::Key_Down);
  EXPECT_EQ(View->GetViewY(), 40);
  QTest::keyClick(View, Qt::Key_PageDown);
  EXPECT_EQ(View->GetViewY(), 440);
  QTest::keyClick(View, Qt::Key_End);
  EXPECT_EQ(View->GetViewY(), View->GetExtentY() - View->GetClientHeight());
  // The page's last row is in view.
  EXPECT_EQ(View->YScr2Bmp(View->GetClientHeight() - 1), 2999);
  QTest::keyClick(View, Qt::Key_Home);
  EXPECT_EQ(View->GetViewY(), 0);
  QWheelEvent down(QPointF(10, 10), View->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(View->viewport(), &down);
  EXPECT_EQ(View->GetViewY(), 40);
}

// The page view's scroll bars show where the view is, whatever moved it: "+" up to 100 %, the
// keys (each press moving the view once), the hand dragging the page across both axes; and a
// bar's thumb dragged moves the view to where the bar then stands.
TEST_F(AnnotateTest, TheScrollBarsShowWhereTheViewIsAndMoveIt) {
  auto window = StartWith({{TPageKind::Grey, 1700, 2200}});
  int32_t moves = 0;
  View->OnViewChange = [&](TVavodIvView&, int32_t change) { moves += change == ievcScroll ? 1 : 0; };
  QScrollBar& across = *View->horizontalScrollBar();
  QScrollBar& down = *View->verticalScrollBar();
  const auto barsShowTheView = [&] {
    QApplication::processEvents();
    EXPECT_TRUE(across.isVisible());
    EXPECT_TRUE(down.isVisible());
    EXPECT_EQ(across.value(), View->GetViewX());
    EXPECT_EQ(down.value(), View->GetViewY());
  };
  Click(At(850, 1100));
  for (int32_t i = 0; i < 20 && View->GetZoomX() < 100; ++i) QTest::keyClick(View, Qt::Key_Plus);
  ASSERT_EQ(View->GetZoomX(), 100);
  barsShowTheView();
  const int32_t lastX = View->GetExtentX() - View->GetClientWidth();
  const int32_t lastY = View->GetExtentY() - View->GetClientHeight();
  ASSERT_GT(lastX, 0);
  ASSERT_GT(lastY, 0);
  // Each press of a key moves the view by the scroll step (ten of them a page) or to an end, no
  // further than the page goes, and only once.
  constexpr int32_t step = TfrmMain::ScrollStep;
  const auto by = [&](int32_t dx, int32_t dy) {
    return [=](TPoint at) { return TPoint{std::clamp(at.X + dx, 0, lastX), std::clamp(at.Y + dy, 0, lastY)}; };
  };
  const struct {
    Qt::Key Key;
    int32_t Presses;
    std::function<TPoint(TPoint)> To;  // where a press moves the view from where it is
  } keys[] = {
      {Qt::Key_End, 1, [&](TPoint at) { return TPoint{at.X, lastY}; }},
      {Qt::Key_Right, 60, by(step, 0)},
      {Qt::Key_Home, 1, [](TPoint at) { return TPoint{at.X, 0}; }},
      {Qt::Key_PageDown, 2, by(0, 10 * step)},
      {Qt::Key_Down, 2, by(0, step)},
      {Qt::Key_PageUp, 1, by(0, -10 * step)},
      {Qt::Key_Up, 3, by(0, -step)},
      {Qt::Key_Left, 3, by(-step, 0)},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(QKeySequence(k.Key).toString().toStdString());
    for (int32_t i = 0; i < k.Presses; ++i) {
      const TPoint from{View->GetViewX(), View->GetViewY()};
      const TPoint to = k.To(from);
      moves = 0;
      QTest::keyClick(View, k.Key);
      EXPECT_EQ(View->GetViewX(), to.X);
      EXPECT_EQ(View->GetViewY(), to.Y);
      EXPECT_EQ(moves, to == from ? 0 : 1);
      barsShowTheView();
    }
  }
  // The hand drags the page up and to the left: the view goes the other way, on both axes at once.
  ClickTool(window->btnHand);
  const TPoint handFrom{View->GetViewX(), View->GetViewY()};
  Drag(QPoint(300, 300), QPoint(200, 220));
  EXPECT_EQ(View->GetViewX(), handFrom.X + 100);
  EXPECT_EQ(View->GetViewY(), handFrom.Y + 80);
  barsShowTheView();
  // The vertical bar's thumb dragged down by 100 pixels.
  QStyleOptionSlider thumb;
  thumb.initFrom(&down);
  thumb.orientation = Qt::Vertical;
  thumb.minimum = down.minimum();
  thumb.maximum = down.maximum();
  thumb.sliderPosition = thumb.sliderValue = down.value();
  thumb.pageStep = down.pageStep();
  thumb.singleStep = down.singleStep();
  const QPoint grip =
      down.style()->subControlRect(QStyle::CC_ScrollBar, &thumb, QStyle::SC_ScrollBarSlider, &down).center();
  const int32_t before = View->GetViewY();
  moves = 0;
  QTest::mousePress(&down, Qt::LeftButton, Qt::NoModifier, grip);
  for (int32_t part = 1; part <= 4; ++part) QTest::mouseMove(&down, grip + QPoint(0, 25 * part));
  QTest::mouseRelease(&down, Qt::LeftButton, Qt::NoModifier, grip + QPoint(0, 100));
  EXPECT_GT(View->GetViewY(), before);
  EXPECT_GT(moves, 0);
  barsShowTheView();
}

TEST_F(AnnotateTest, ClickingThePageOutsideAPastedAreaPutsItIntoThePage) {
  auto window = StartWith({{TPageKind::Jpeg, 120, 90}});
  const int32_t layer = View->LayersAdd();
  TIEBitmap area(20, 10, ie24RGB);
  area.Fill(double(clBlue));
  View->GetLayer(layer)->GetBitmap()->Assign(&area);
  View->GetLayer(layer)->PosX = 30;
  View->GetLayer(layer)->PosY = 40;
  window->VavodIv1LayerNotify(layer, ielMoving);
  EXPECT_EQ(View->GetLayer(layer)->PosX, 30);
  View->GetLayer(layer)->PosX = 110;
  View->GetLayer(layer)->PosY = -5;
  window->VavodIv1LayerNotify(layer, ielMoving);
  EXPECT_EQ(View->GetLayer(layer)->PosX, 100);
  EXPECT_EQ(View->GetLayer(layer)->PosY, 0);
  window->VavodIv1LayerNotify(0, ielSelected);
  EXPECT_EQ(View->LayersCount(), 1);
  auto page = Page(0);
  EXPECT_EQ(kestrava::test::PixelBytes(*page, 105, 5), (std::vector<uint8_t>{255, 0, 0}));
  EXPECT_TRUE(window->Doc.Modified);
  EXPECT_TRUE(window->btnSelectArea->isChecked() || View->GetMouseInteract() == (miSelect | miMoveLayers | miResizeLayers));
}

TEST_F(AnnotateTest, HiddenAnnotationsStayHiddenOnEveryPageUntilShown) {
  auto window = StartWith({{TPageKind::Grey, 120, 90, true}, {TPageKind::Grey, 120, 90, true}});
  EXPECT_FALSE(View->GetObjectsHidden());
  window->annHideClick();
  EXPECT_TRUE(View->GetObjectsHidden());
  window->VavodIvMView1ImageSelect(1);
  EXPECT_TRUE(View->GetObjectsHidden());
  window->annShowClick();
  EXPECT_FALSE(View->GetObjectsHidden());
  EXPECT_EQ(window->annShowMTag, 0);
}

TEST_F(AnnotateTest, ThePopupShowsTheAnnotationItemsForAPageWithObjects) {
  auto window = StartWith({{TPageKind::Grey, 120, 90}, {TPageKind::Grey, 120, 90, true}});
  window->SetAnnotationMenu();
  EXPECT_FALSE(window->annDelete->isVisible());
  window->VavodIvMView1ImageSelect(1);
  window->SetAnnotationMenu();
  EXPECT_TRUE(window->annDeleteAll->isVisible());
  EXPECT_TRUE(window->annDeleteAll->isEnabled());
  EXPECT_FALSE(window->annDelete->isEnabled());
  View->SelectObject(View->GetObjectHandle(0));
  window->CurrentAnnObject = View->GetObjectHandle(0);
  window->SetAnnotationMenu();
  EXPECT_TRUE(window->annDelete->isEnabled());
  EXPECT_TRUE(window->annDeleteM->isEnabled());
  // Over the single selected object the menu keeps the object's commands only.
  window->SetAnnMenuView(true);
  EXPECT_FALSE(window->annDeleteAll->isVisible());
  EXPECT_TRUE(window->annDelete->isVisible());
  window->SetAnnMenuView(false);
  EXPECT_TRUE(window->annDeleteAll->isVisible());
}

TEST_F(AnnotateTest, InReadOnlyModeObjectsCannotBeSelected) {
  auto window = StartWith({{TPageKind::Grey, 120, 90, true}});
  window->Doc.DocMode = dmReadOnly;
  window->btnSelectObjClick();
  EXPECT_EQ(View->GetObjectMouseMode(), 0);
  window->SetAnnotationMenu();
  EXPECT_FALSE(window->annDeleteAll->isEnabled());
  EXPECT_TRUE(window->annHideM->isEnabled());
  window->Doc.DocMode = dmViewOnly;
  window->SetAnnotationMenu();
  EXPECT_FALSE(window->annHideM->isEnabled());
}

TEST_F(AnnotateTest, PropertiesOnOKRestyleTheObjectIntoThePageAndUndoTakesItBack) {
  auto window = StartWith({{TPageKind::Grey, 400, 300}});
  TfrmAnnotationProperties& dialog = *window->frmAnnotationProperties;
  constexpr TColor kOld = 0x0000C0, kNew = 0xC00000;
  // Each kind of object gets the group box of its kind; what the box offers changes.
  const struct {
    const char* Name;
    TIEVObjectKind Kind;
    TBrushStyle Brush;
    bool Highlight;
    TRect Rect;
    QGroupBox* TfrmAnnotationProperties::*Box;
    TAnnColorPanel* TfrmAnnotationProperties::*Panel;
    TColor Pen, BrushColour;  // after OK
    int32_t Width;
  } cases[] = {
      {"line", vokLine, bsClear, false, {20, 30, 180, 30}, &TfrmAnnotationProperties::Box9,
       &TfrmAnnotationProperties::col9, kNew, kOld, 6},
      {"rectangle", vokBox, bsClear, false, {20, 60, 180, 100}, &TfrmAnnotationProperties::Box9,
       &TfrmAnnotationProperties::col9, kNew, kOld, 6},
      {"highlight", vokBox, bsSolid, true, {20, 120, 180, 160}, &TfrmAnnotationProperties::Box7,
       &TfrmAnnotationProperties::col7, kOld, kNew, 3},
      {"solid rectangle", vokBox, bsSolid, false, {20, 180, 180, 220}, &TfrmAnnotationProperties::Box10,
       &TfrmAnnotationProperties::col10, kNew, kNew, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    View->SetObjPenColor(-1, kOld);
    View->SetObjBrushColor(-1, kOld);
    View->SetObjPenWidth(-1, 3);
    View->SetObjBrushStyle(-1, c.Brush);
    View->SetObjHighlight(-1, c.Highlight);
    const int32_t object = AddObject(c.Kind, c.Rect);
    const int32_t index = View->ObjectCount() - 1;
    window->SetModifiedMark(false, -2);
    // Chosen with the mouse, opened from the menu.
    window->btnSelectObj->trigger();
    Click(At(c.Rect.Left, c.Rect.Top));
    ASSERT_EQ(window->CurrentAnnObject, object);
    window->SetAnnotationMenu();
    ASSERT_TRUE(window->annPropertiesM->isEnabled());
    const int32_t undoSteps = View->GetObjUndoCount();
    bool asked = false;
    dialog.ColDlg = [](QColor& colour, QWidget*) {
      colour = QColor(0, 0, 0xC0);
      return true;
    };
    dialog.Ask = [&](TfrmAnnotationProperties& d) {
      asked = true;
      EXPECT_FALSE((d.*c.Box)->isHidden());
      EXPECT_EQ((d.*c.Panel)->Color(), QColor(0xC0, 0, 0));
      d.col9Click(*(d.*c.Panel));
      d.E9UD->setValue(6);
      return true;
    };
    window->annPropertiesM->trigger();
    ASSERT_TRUE(asked);
    EXPECT_EQ(View->GetObjPenColor(object), c.Pen);
    EXPECT_EQ(View->GetObjBrushColor(object), c.BrushColour);
    EXPECT_EQ(View->GetObjPenWidth(object), c.Width);
    // The page holds the new look at once (a line or an outline keeps its pen, a filled mark
    // its colour) and is marked changed.
    const bool outline = c.Box == &TfrmAnnotationProperties::Box9;
    const auto look = [&](const TIEVectObjects& layer) {
      const int32_t h = layer.GetObjectHandle(index);
      return outline ? std::pair(layer.GetObjPenColor(h), layer.GetObjPenWidth(h)) : std::pair(layer.GetObjBrushColor(h), 0);
    };
    auto stored = Stored();
    ASSERT_EQ(stored->ObjectCount(), View->ObjectCount());
    EXPECT_EQ(look(*stored), outline ? std::pair(kNew, 6) : std::pair(kNew, 0));
    EXPECT_TRUE(window->Doc.Modified);
    EXPECT_TRUE(window->PageCaptions[0].Changed);
    EXPECT_EQ(View->GetObjUndoCount(), undoSteps + 1);
    EXPECT_TRUE(window->mnuUndo->isEnabled());
    // One Undo brings the old look back, in the page too.
    window->mnuUndoClick();
    const int32_t back = View->GetObjectHandle(index);
    EXPECT_EQ(View->GetObjPenColor(back), kOld);
    EXPECT_EQ(View->GetObjBrushColor(back), kOld);
    EXPECT_EQ(View->GetObjPenWidth(back), 3);
    EXPECT_EQ(look(*Stored()), outline ? std::pair(kOld, 3) : std::pair(kOld, 0));
    // Cancel changes nothing and takes no undo step.
    window->CurrentAnnObject = back;
    dialog.Ask = [](TfrmAnnotationProperties& d) {
      d.E9UD->setValue(40);
      return false;
    };
    const int32_t steps = View->GetObjUndoCount();
    window->annPropertiesClick();
    EXPECT_EQ(View->GetObjPenWidth(back), 3);
    EXPECT_EQ(View->GetObjUndoCount(), steps);
  }
  // A text box gets the text style window instead, with its background button.
  View->SetObjBrushStyle(-1, bsSolid);
  const int32_t box = AddObject(vokMemo, {220, 30, 380, 90}, {}, "boxed");
  dialog.Ask = [](TfrmAnnotationProperties&) {
    ADD_FAILURE() << "the properties dialog opened for a text box";
    return false;
  };
  window->CurrentAnnObject = box;
  window->annPropertiesClick();
  EXPECT_TRUE(window->frmTxtStyle->isVisible());
  EXPECT_EQ(window->frmTxtStyle->Tag, box);
  window->frmTxtStyle->hide();
}

// File > Close answered No after a page command and object edits, the last of them a page
// turn, a box drawn or a text still being typed: nothing is left to undo (the Undo items and
// button off, the undo log and the view's object steps empty), and Ctrl+Z on the document
// opened next changes nothing of it.
TEST_F(AnnotateTest, CloseWithoutSavingLeavesNothingToUndo) {
  enum class Last { PageTurned, BoxDrawn, TextBeingTyped };
  for (const Last last : {Last::PageTurned, Last::BoxDrawn, Last::TextBeingTyped}) {
    SCOPED_TRACE(static_cast<int>(last));
    auto window = StartWith({{TPageKind::Grey, 400, 300}, {TPageKind::G4, 300, 200}});
    const std::string file = window->Doc.DocFileName;
    Answer = QMessageBox::No;
    const auto box = [&] {
      window->Action("btnAnnBox")->trigger();
      Drag(At(20, 20), At(120, 90));
    };
    if (last != Last::PageTurned) window->Action("mnuRotateLeft")->trigger();
    box();
    if (last == Last::PageTurned) window->Action("mnuRotateLeft")->trigger();
    if (last == Last::TextBeingTyped) {
      window->btnAnnTextBox->trigger();
      Drag(At(40, 150), At(300, 220));
      ASSERT_TRUE(window->TextEditActive);
      QTest::keyClicks(View->GetMemoEditor(), "Draft");
    }
    ASSERT_TRUE(window->Doc.Modified);
    ASSERT_TRUE(window->mnuUndo->isEnabled());
    window->Action("mnuClose")->trigger();
    ASSERT_EQ(window->VavodIvMView1->ImageCount(), 0);
    const auto nothingToUndo = [&] {
      for (const char* item : {"mnuUndo", "btnUndo", "popUndo", "popUndo2"})
        EXPECT_FALSE(window->Action(item)->isEnabled()) << item;
      EXPECT_EQ(window->History.Count(), 0);
      EXPECT_EQ(View->GetObjUndoCount(), 0);
    };
    nothingToUndo();
    // The same file opened again: as it is stored, and Ctrl+Z finds nothing of the closed one.
    ASSERT_TRUE(window->OpenFileEx(file));
    ASSERT_TRUE(WaitUntilLoaded(*window));
    nothingToUndo();
    const int32_t objects = View->ObjectCount();
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(View->ObjectCount(), objects);
    EXPECT_EQ(window->VavodIvMView1->ImageCount(), 2);
    EXPECT_FALSE(window->Doc.Modified);
  }
}

TEST_F(AnnotateTest, TextTypedIntoANewTextBoxIsStoredWithItsFormatsAndUndoTakesTheBoxBack) {
  auto window = StartWith({{TPageKind::Grey, 400, 300}});
  window->btnAnnTextBox->trigger();
  Drag(At(40, 40), At(300, 120));
  ASSERT_EQ(View->ObjectCount(), 1);
  const int32_t box = View->GetObjectHandle(0);
  ASSERT_TRUE(window->TextEditActive);
  QTextEdit* editor = View->GetMemoEditor();
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(editor->isVisible());
  // While the text is edited the style window is up, the Delete shortcut is the editor's and
  // the page view has no popup.
  TfrmTxtStyle& style = *window->frmTxtStyle;
  EXPECT_TRUE(style.isVisible());
  EXPECT_EQ(style.Tag, box);
  EXPECT_TRUE(window->annDelete->shortcut().isEmpty());
  QTest::keyClicks(editor, "Total due");
  EXPECT_EQ(editor->toPlainText(), "Total due");
  // The last word bold through the style window.
  for (int k = 0; k < 3; ++k) QTest::keyClick(editor, Qt::Key_Left, Qt::ShiftModifier);
  style.StandardToolBar->BoldButton->click();
  QTest::keyClick(editor, Qt::Key_End);
  QTest::keyClick(editor, Qt::Key_Backspace);
  QTest::keyClicks(editor, "e!");
  // A press on the page outside ends the editing.
  Click(At(350, 250));
  EXPECT_FALSE(window->TextEditActive);
  EXPECT_FALSE(View->IsTextEditing());
  EXPECT_FALSE(style.isVisible());
  EXPECT_EQ(window->annDelete->shortcut(), QKeySequence(Qt::Key_Delete));
  ASSERT_EQ(View->ObjectCount(), 1);
  QTextDocument document;
  EXPECT_EQ(PlainText(View->GetObjText(box), document), "Total due!");
  EXPECT_FALSE(Bold(document, 0, 6));
  EXPECT_TRUE(Bold(document, 6, 9));
  // The page holds it as typed.
  auto stored = Stored();
  ASSERT_EQ(stored->ObjectCount(), 1);
  QTextDocument kept;
  EXPECT_EQ(PlainText(stored->GetObjText(stored->GetObjectHandle(0)), kept), "Total due!");
  EXPECT_TRUE(Bold(kept, 6, 9));
  EXPECT_TRUE(window->Doc.Modified);
  // Undo takes the new box away, from the page too.
  ASSERT_TRUE(window->mnuUndo->isEnabled());
  window->mnuUndoClick();
  EXPECT_EQ(View->ObjectCount(), 0);
  EXPECT_EQ(Marks().CountMarks(), 0);
}

TEST_F(AnnotateTest, TheTextToolMakesATextWithoutBackgroundInItsSettings) {
  auto window = StartWith({{TPageKind::Grey, 400, 300}});
  window->Settings.colA = {0, 0, 0, 0, 0, 0x0000B6, 0x0000B7, 0x00B8B8B8};
  window->Settings.szA5 = 20;
  window->Settings.szA6 = 9;
  ASSERT_TRUE(window->btnAnnText->isEnabled());
  window->btnAnnText->trigger();
  EXPECT_EQ(View->GetObjectMouseMode(), 4096);
  Drag(At(40, 40), At(300, 120));
  ASSERT_EQ(View->ObjectCount(), 1);
  const int32_t text = View->GetObjectHandle(0);
  ASSERT_TRUE(View->IsTextEditing());
  QTest::keyClicks(View->GetMemoEditor(), "Draft");
  window->btnSelectObj->trigger();
  EXPECT_FALSE(View->IsTextEditing());
  EXPECT_FALSE(window->TextEditActive);
  // A memo without background or border, in the text colour and size of its settings: not the
  // text box.
  EXPECT_EQ(View->GetObjKind(text), vokMemo);
  EXPECT_EQ(View->GetObjBrushStyle(text), bsClear);
  EXPECT_EQ(View->GetObjRecord(text)->MemoBorderStyle, 5);
  EXPECT_EQ(View->GetObjPenColor(text), 0x0000B6);
  EXPECT_EQ(View->GetObjFontHeight(text), IEAnnotKeptFontHeight(AnnTextFontHeight(View->logicalDpiY(), 20, View->GetZoomY())));
  QTextDocument document;
  EXPECT_EQ(PlainText(View->GetObjText(text), document), "Draft");
  auto stored = Stored();
  ASSERT_EQ(stored->ObjectCount(), 1);
  EXPECT_EQ(stored->GetObjBrushStyle(stored->GetObjectHandle(0)), bsClear);
  QTextDocument kept;
  EXPECT_EQ(PlainText(stored->GetObjText(stored->GetObjectHandle(0)), kept), "Draft");
  // Its properties are the style window's, without a background button.
  window->CurrentAnnObject = text;
  window->annPropertiesClick();
  EXPECT_TRUE(window->frmTxtStyle->isVisible());
  bool background = false;
  for (QAction* action : window->frmTxtStyle->StandardToolBar->actions()) {
    if (window->frmTxtStyle->StandardToolBar->widgetForAction(action) == window->frmTxtStyle->BackGround)
      background = action->isVisible();
  }
  EXPECT_FALSE(background);
  window->frmTxtStyle->hide();
}

// A text or text box drawn lower than one line of its font would show nothing of what is typed,
// neither while it is edited nor on the page: it is made one line high.
TEST_F(AnnotateTest, ATextDrawnLowerThanALineIsMadeOneLineHigh) {
  auto window = StartWith({{TPageKind::Grey, 400, 300}});
  window->Settings.colA = {0, 0, 0, 0, 0, 0x0000FF, 0x0000FF, 0x00FFFFFF};
  window->Settings.szA5 = 24;
  window->Settings.szA6 = 24;
  View->SetAutoFit(false);
  View->SetZoom(100);
  for (QAction* tool : {window->btnAnnText, window->btnAnnTextBox}) {
    SCOPED_TRACE(tool->objectName().toStdString());
    View->ClearObjects();
    tool->trigger();
    Drag(At(40, 100), At(300, 106));
    ASSERT_EQ(View->ObjectCount(), 1);
    const int32_t text = View->GetObjectHandle(0);
    QTextEdit* editor = View->GetMemoEditor();
    ASSERT_TRUE(editor != nullptr && editor->isVisible());
    QTest::keyClicks(editor, "Draft");
    // The line shows in the editor: its cursor lies inside the editor's window.
    EXPECT_TRUE(editor->viewport()->rect().contains(editor->cursorRect())) << "the typed line is out of sight";
    Click(At(350, 250));
    ASSERT_FALSE(View->IsTextEditing());
    EXPECT_GE(View->GetObjHeight(text), std::abs(View->GetObjFontHeight(text)));
    // The page view shows red text inside the object.
    const QImage shown = View->Render();
    const TRect r = View->GetObjRect(text);
    int32_t red = 0;
    const QRect box = QRect(QPoint(View->XBmp2Scr(r.Left), View->YBmp2Scr(r.Top)),
                            QPoint(View->XBmp2Scr(r.Right), View->YBmp2Scr(r.Bottom)))
                          .normalized()
                          .intersected(shown.rect());
    ASSERT_FALSE(box.isEmpty());
    for (int32_t y = box.top(); y <= box.bottom(); ++y)
      for (int32_t x = box.left(); x <= box.right(); ++x) {
        const QColor c = shown.pixelColor(x, y);
        if (c.red() > 150 && c.green() < 100 && c.blue() < 100) ++red;
      }
    EXPECT_GT(red, 20) << "the text is drawn";
    QTextDocument document;
    EXPECT_EQ(PlainText(View->GetObjText(text), document), "Draft");
  }
}

// Not a test: with KESTRAVA_ANNOTATION_SHOT naming a PNG file, every tool's annotation is drawn
// on a page and the window is written there (run under a real display for a picture).
TEST_F(AnnotateTest, Screenshot) {
  const char* shot = std::getenv("KESTRAVA_ANNOTATION_SHOT");
  if (shot == nullptr) GTEST_SKIP() << "KESTRAVA_ANNOTATION_SHOT not set";
  auto window = StartWith({{TPageKind::Jpeg, 620, 460}});
  window->resize(1100, 760);
  QApplication::processEvents();
  const struct {
    QAction* Button;
    int32_t Top;
  } tools[] = {{window->btnAnnFH, 30},  {window->btnAnnLine, 90},   {window->btnAnnHL, 150},
               {window->btnAnnBox, 210}, {window->btnAnnFBox, 270}, {window->btnAnnTextBox, 330}};
  window->Settings.szA5 = 18;
  window->Settings.szA6 = 14;
  for (const auto& tool : tools) {
    tool.Button->trigger();
    Drag(At(40, tool.Top), At(260, tool.Top + (tool.Button == window->btnAnnTextBox ? 80 : 40)));
    if (window->TextEditActive) {
      window->btnSelectObj->trigger();
      View->SetObjectMouseMode(128);
    }
  }
  const int32_t memo = View->GetObjectHandle(View->ObjectCount() - 1);
  View->SetObjText(memo, "A text box");
  window->btnAnnText->trigger();
  Drag(At(320, 40), At(600, 120));
  window->btnSelectObj->trigger();
  View->SetObjectMouseMode(128);
  View->SetObjText(View->GetObjectHandle(View->ObjectCount() - 1), "Text annotation");
  AddNote(1, 420, 300, "note");
  View->UnselectAllObjects();
  window->btnAnnBox->setChecked(true);
  View->Update();
  QApplication::processEvents();
  QTest::qWait(300);
  EXPECT_TRUE(window->grab().save(shot));
}

}  // namespace
