// The page view's status texts and the window's key table.
#include "app/model/view_status.h"

#include <gtest/gtest.h>

#include <QtCore/qnamespace.h>

#include "app/model/messages.h"

namespace {

// Of the five names, Line-1, Line-2 and Note-7 count with a second argument of 2 or 1, giving 3.
// With 0 one more counts, giving 4.
TEST(ViewStatus, NoteIconsAndThePasswordMarkerAreNotCounted) {
  const std::vector<std::string> page = {"Line-1", "Line-2", "Note-7", "Icon-7", "Password"};
  EXPECT_EQ(CountedAnnotations(page, 2), 3);
  EXPECT_EQ(CountedAnnotations(page, 1), 3);
  EXPECT_EQ(CountedAnnotations(page, 0), 4);
  EXPECT_EQ(CountedAnnotations({}, 1), 0);

  TViewStatusInputs in;
  // The page index starts at 0, so 1 is shown as page 2.
  in.CurrentPage = 1;
  in.PageCount = 4;
  in.Annotations = 3;
  in.PasswordState = 2;
  // Tells rounding from truncation: 37.6 must be shown as 38, not 37.
  in.Zoom = 37.6;
  const TViewStatus status = ViewStatus(in);
  EXPECT_EQ(status.PageText, "Pg. 2 of 4");
  EXPECT_TRUE(status.PageBoxEnabled);
  // The caption joins the page text and the count with a comma and two blanks. The words come from
  // MsgText, so rewording a message doesn't break the test.
  EXPECT_EQ(status.GlyphCaption, "Pg. 2 of 4,  " + MsgText("MsgAnnotations") + " 3");
  EXPECT_TRUE(status.GlyphPicture);
  EXPECT_EQ(status.ZoomText, MsgText("MsgZoom") + " 38%");
}

TEST(ViewStatus, WithoutAPageTheTextsAreEmpty) {
  TViewStatusInputs in;
  // CurrentPage keeps its default, which stands for no page. The page count of 3 must not bring up
  // any text, and the zoom is blank too.
  in.PageCount = 3;
  const TViewStatus status = ViewStatus(in);
  EXPECT_EQ(status.PageText, "");
  EXPECT_FALSE(status.PageBoxEnabled);
  EXPECT_EQ(status.GlyphCaption, "");
  EXPECT_FALSE(status.GlyphPicture);
  EXPECT_EQ(status.ZoomText, "");
}

TEST(WindowKeys, TheTableTakesItsKeysOnly) {
  struct Case {
    const char* name;
    int key;
    bool ctrl, strip;
    TWindowKeyAction action;
    std::string_view item;
  };
  // Delete acts only while strip is true, and letters need Ctrl. A key that isn't taken gives None
  // with an empty item, so callers can tell it from a command.
  const Case cases[] = {
      {"Esc", Qt::Key_Escape, false, false, TWindowKeyAction::Abort, ""},
      {"F1", Qt::Key_F1, false, false, TWindowKeyAction::Help, "mnuHelp2"},
      {"Delete in the strip", Qt::Key_Delete, false, true, TWindowKeyAction::DeletePages, "btnDelete"},
      {"Delete elsewhere", Qt::Key_Delete, false, false, TWindowKeyAction::None, ""},
      {"Ctrl+M", Qt::Key_M, true, false, TWindowKeyAction::ClickItem, "mnuMail"},
      {"Ctrl+I", Qt::Key_I, true, false, TWindowKeyAction::ClickItem, "annCombineAllM"},
      {"C without Ctrl", Qt::Key_C, false, false, TWindowKeyAction::None, ""},
      {"Ctrl+Q", Qt::Key_Q, true, false, TWindowKeyAction::None, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TWindowKeyCommand command = WindowKeyCommand(c.key, c.ctrl, c.strip);
    EXPECT_EQ(command.Action, c.action);
    EXPECT_EQ(command.Item, c.item);
  }
  // NeedsVisible differs between the Ctrl commands: it is set for Z but not for C.
  EXPECT_TRUE(WindowKeyCommand(Qt::Key_Z, true, false).NeedsVisible);
  EXPECT_FALSE(WindowKeyCommand(Qt::Key_C, true, false).NeedsVisible);
}

}  // namespace
