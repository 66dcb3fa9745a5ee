// The page view's status texts and the window's key table (see view_status.h).
#include "app/model/view_status.h"

#include <QtCore/qnamespace.h>

#include <algorithm>
#include <cmath>

#include "app/model/messages.h"
#include "app/model/page_navigation.h"

// Turns plain values of the page view into texts and flags, and a key press into a command,
// without touching any control or keeping state between calls. The annotation count is worked out
// from object names on its own and comes back in through the inputs of ViewStatus.
// WindowKeyCommand only names what should happen; clicking the item or checking that it is enabled
// is left to the caller.
int32_t CountedAnnotations(const std::vector<std::string>& objectNames, int32_t passwordState) {
  int32_t count = 0;
  for (const std::string& name : objectNames) {
    if (name.find("Icon-") == std::string::npos) ++count;
  }
  if (passwordState == 1 || passwordState == 2) --count;
  // An empty list with passwordState 1 would come to -1; the count stops at 0.
  return std::max(count, 0);
}

TViewStatus ViewStatus(const TViewStatusInputs& in) {
  TViewStatus status;
  // An index past the last page, such as 3 with 3 pages, counts as no page, just like -1.
  const bool page = in.CurrentPage >= 0 && in.CurrentPage < in.PageCount;
  if (page) status.PageText = PageBoxText(in.CurrentPage, in.PageCount);
  status.PageBoxEnabled = !status.PageText.empty();
  if (in.Annotations > 0) {
    status.GlyphHandCursor = in.AnnotationsHidden;
    status.GlyphCaption = status.PageText + ",  " + MsgText("MsgAnnotations") + " " + std::to_string(in.Annotations);
    status.GlyphPicture = in.PasswordState != 0;
  } else {
    status.GlyphCaption = status.PageText;
  }
  if (page) {
    // With the default rounding mode halves go to the even number: 12.5 shows "12%", 13.5 shows
    // "14%".
    status.ZoomText = MsgText("MsgZoom") + " " + std::to_string(static_cast<int64_t>(std::nearbyint(in.Zoom))) + "%";
  }
  return status;
}

TWindowKeyCommand WindowKeyCommand(int key, bool ctrl, bool stripFocused) {
  // These keys are answered before ctrl is looked at, so Ctrl+F1 is still Help.
  switch (key) {
    case Qt::Key_Escape:
      return {TWindowKeyAction::Abort, {}, false};
    case Qt::Key_F1:
      return {TWindowKeyAction::Help, "mnuHelp2", false};
    case Qt::Key_Delete:
      return stripFocused ? TWindowKeyCommand{TWindowKeyAction::DeletePages, "btnDelete", false} : TWindowKeyCommand{};
    default:
      break;
  }
  if (!ctrl) return {};
  struct TCtrlKey {
    int Key;
    std::string_view Item;
  };
  // The items are string literals, so the view in the returned command stays valid after the call.
  static constexpr TCtrlKey kCtrlKeys[] = {
      {Qt::Key_P, "mnuPrint"}, {Qt::Key_M, "mnuMail"},  {Qt::Key_N, "mnuTIFF"}, {Qt::Key_O, "mnuOpen"},
      {Qt::Key_S, "mnuSave"},  {Qt::Key_Z, "mnuUndo"},  {Qt::Key_C, "mnuCopy"}, {Qt::Key_V, "mnuPaste"},
      {Qt::Key_X, "mnuCut"},   {Qt::Key_I, "annCombineAllM"},
  };
  for (const TCtrlKey& entry : kCtrlKeys) {
    if (entry.Key == key) return {TWindowKeyAction::ClickItem, entry.Item, entry.Key == Qt::Key_Z};
  }
  return {};
}
