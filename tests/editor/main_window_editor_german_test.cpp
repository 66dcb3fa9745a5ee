// The bitmap editor in German: opened from the main window with German chosen, the editor and
// every dialog and panel it opens (the adjustments, any angle, resize, histogram, image
// properties, about, the text layer panel) show no text they showed in English and no text of
// the English message table; every text the German file gives the editor's windows reaches its
// object; the tool panel's title shows whole in either language.
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QStyle>
#include <QStyleOptionDockWidget>
#include <QTest>

#include "app/main_window.h"
#include "app/options/language_file.h"
#include "app/options/languages.h"
#include "app/options/window_translation.h"
#include "editor/about_dialog.h"
#include "editor/edit_page.h"
#include "editor/main_ed.h"
#include "editor/rotate_dialog.h"
#include "editor/text_panel.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/page_documents.h"
#include "tests/app/shown_texts.h"

namespace {

using kestrava::test::Named;
using kestrava::test::ShownTexts;
using kestrava::test::TShownTexts;
using kestrava::test::TWindowWatch;

using TWindowTexts = std::map<std::string, TShownTexts>;

class MainWindowEditorGerman : public MainWindowFixture {
 protected:
  std::unique_ptr<TfrmMain> StartOnPage() {
    const std::string file = (Dir / "page.tif").string();
    kestrava::test::RequireSetUp(kestrava::test::WriteTestDocument(file, {{kestrava::test::TPageKind::Grey, 120, 90}}),
                                 "writing the test document");
    auto window = Start({file});
    window->EditPageRoutine = EditPage;
    return window;
  }

  // Opens the editor from the window's Edit item, each of its dialogs from its menus, and its
  // text layer panel, and takes what each shows.
  static TWindowTexts OpenTheEditor(TfrmMain& window) {
    TWindowTexts seen;
    TWindowWatch editorShown(Named("frmMainEd"), [&](QWidget& shown) {
      auto& editor = static_cast<TfrmMainEd&>(shown);
      seen["frmMainEd"] = ShownTexts(editor);
      const std::pair<const char*, const char*> dialogs[] = {
          {"mnuAdjust", "frmPreviews"},      {"mnuAnyAngle", "frmRotate"},   {"mnuResize", "frmResizeMain"},
          {"mnuHistogram", "frmHistogram"}, {"mnuInformation", "frmExif"}, {"mnuAbout", "frmAboutEd"}};
      for (const auto& [item, name] : dialogs) {
        TWindowWatch watch(Named(name), [&, name = name](QWidget& dialog) {
          seen[name] = ShownTexts(dialog);
          static_cast<QDialog&>(dialog).reject();
        });
        editor.Action(item)->trigger();
        EXPECT_TRUE(watch.Saw()) << name;
      }
      editor.Action("btnText")->trigger();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&editor.frmText(), kestrava::test::kPatienceMs));
      seen["frmText"] = ShownTexts(editor.frmText());
      editor.Action("mnuExit")->trigger();
    });
    window.mnuEditPage->trigger();
    EXPECT_TRUE(editorShown.Saw());
    return seen;
  }
};

TEST_F(MainWindowEditorGerman, NoEditorWindowShowsAnEnglishTextInGerman) {
  auto window = StartOnPage();
  const TWindowTexts english = OpenTheEditor(*window);
  window = StartOnPage();
  ASSERT_NO_FATAL_FAILURE(SpeakGerman(*window));
  const TWindowTexts german = OpenTheEditor(*window);
  EXPECT_EQ(german.size(), 8u);
  for (const auto& [name, texts] : german) {
    const auto before = english.find(name);
    ASSERT_NE(before, english.end()) << name;
    for (const std::string& left : kestrava::test::EnglishLeft(name, before->second, texts))
      ADD_FAILURE() << name << " " << left;
  }
}

// The header of the editor's tool panel shows its title whole, in English and in German, as the
// style draws it in the panel's width (it read "Werkze..." in German).
TEST_F(MainWindowEditorGerman, TheToolPanelShowsItsTitleWhole) {
  for (const bool german : {false, true}) {
    SCOPED_TRACE(german ? "German" : "English");
    auto window = StartOnPage();
    if (german) {
      ASSERT_NO_FATAL_FAILURE(SpeakGerman(*window));
    }
    QString title, shown;
    TWindowWatch editorShown(Named("frmMainEd"), [&](QWidget& w) {
      auto& editor = static_cast<TfrmMainEd&>(w);
      QDockWidget& tools = *editor.TBTools;
      QStyleOptionDockWidget option;
      option.initFrom(&tools);
      option.rect = QRect(0, 0, tools.width(), tools.fontMetrics().height() + 4);
      option.title = title = tools.windowTitle();
      option.closable = tools.features().testFlag(QDockWidget::DockWidgetClosable);
      option.movable = tools.features().testFlag(QDockWidget::DockWidgetMovable);
      option.floatable = tools.features().testFlag(QDockWidget::DockWidgetFloatable);
      const QRect text =
          tools.style()->subElementRect(QStyle::SE_DockWidgetTitleBarText, &option, &tools);
      shown = tools.fontMetrics().elidedText(title, Qt::ElideRight, text.width());
      editor.Action("mnuExit")->trigger();
    });
    window->mnuEditPage->trigger();
    ASSERT_TRUE(editorShown.Saw());
    EXPECT_EQ(title.toStdString(), german ? "Werkzeuge" : "Tools");
    EXPECT_EQ(shown.toStdString(), title.toStdString());
  }
}

// The German file's texts of the editor's windows, each on its object as the file has it (the
// editor builds a few texts of its own when it shows).
TEST_F(MainWindowEditorGerman, EveryTextOfTheGermanFileForTheEditorReachesItsObject) {
  auto window = StartOnPage();
  ASSERT_NO_FATAL_FAILURE(SpeakGerman(*window));
  const TLanguageFile* german = Languages().CurrentFile();
  ASSERT_NE(german, nullptr);
  TfrmMainEd editor(*window, window.get());
  for (QWidget* shown : std::initializer_list<QWidget*>{&editor, &editor.frmText(), &editor.frmRotate(),
                                                         &editor.frmAboutEd()}) {
    TranslateWindow(*shown, german);
    for (const std::string& missing : kestrava::test::SectionTextsNotShown(*german, *shown)) ADD_FAILURE() << missing;
  }
}

}  // namespace
