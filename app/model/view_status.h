// What the status bar and the preview tool bar say about the page view (the page text, the
// annotation count, the zoom pane) and the keyboard commands the main window takes itself,
// whichever control has the focus.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The objects of a page the user counts as annotations: every object but the icon half of a
// sticky note (a name containing "Icon-") and the password marker (passwordState 1 or 2).
int32_t CountedAnnotations(const std::vector<std::string>& objectNames, int32_t passwordState);

struct TViewStatusInputs {
  int32_t CurrentPage = -1;  // -1: none
  int32_t PageCount = 0;
  int32_t Annotations = 0;   // as CountedAnnotations gives it
  int32_t PasswordState = 0;
  bool AnnotationsHidden = false;  // "Show all annotations" is available
  double Zoom = 100;
};

struct TViewStatus {
  std::string PageText;  // the page box's text; empty without a page
  bool PageBoxEnabled = false;
  std::string GlyphCaption;
  bool GlyphPicture = false;  // the padlock: the page's annotations carry a password
  bool GlyphHandCursor = false;
  std::string ZoomText;  // empty without a page
};

TViewStatus ViewStatus(const TViewStatusInputs& in);

// The keys of the window's own table, tested in this order: ESC, F1, Delete (only with the
// page strip focused) and the Ctrl letters that click a menu item when it is enabled (Ctrl+Z
// also only when Undo is visible).
enum class TWindowKeyAction : uint8_t { None, Abort, Help, DeletePages, ClickItem };
struct TWindowKeyCommand {
  TWindowKeyAction Action = TWindowKeyAction::None;
  std::string_view Item;      // the item clicked (ClickItem)
  bool NeedsVisible = false;  // the item must also be visible
};
// key: a Qt key code; ctrl: the Ctrl key is held (other modifiers do not matter).
TWindowKeyCommand WindowKeyCommand(int key, bool ctrl, bool stripFocused);
