// The annotation items' state (see annotation_menu_state.h), decided in steps, a later step
// overriding an earlier one: visibility, the locked page, the unlocked page, the empty strip,
// the notes, the busy or read-only document and the main menu's twins.
#include "app/annotate/annotation_menu_state.h"

#include <initializer_list>

#include "app/annotate/annotation_commands.h"
#include "app/model/messages.h"

namespace {

using Names = std::initializer_list<const char*>;

// The annotation items of the pop-up menu, shown only for a page with objects.
constexpr Names kAnnotationItems = {"annSaveAs",     "annShow",   "annHide",      "annSetPassword",
                                    "annRemovePassword", "annCombine", "annCombineAll", "annDelete",
                                    "annDeleteAll",  "annProperties"};

// The items a busy or read-only document takes away.
constexpr Names kChanges = {"popUndo2",       "popCut",     "popCrop",       "annEdit",   "annResizePage",
                            "annLoad",        "annSetPassword", "annRemovePassword", "annCombine",
                            "annCombineAll",  "annDelete",  "annDeleteAll",  "annProperties"};

// The main menu's items and the pop-up items they follow.
constexpr std::pair<const char*, const char*> kTwins[] = {
    {"annCombineM", "annCombine"},   {"annDeleteM", "annDelete"},       {"annPropertiesM", "annProperties"},
    {"annHideM", "annHide"},         {"annShowM", "annShow"},           {"annSetPasswordM", "annSetPassword"},
    {"annRemovePasswordM", "annRemovePassword"}, {"annDeleteAllM", "annDeleteAll"},
    {"annCombineAllM", "annCombineAll"}};

// Collects the state over the steps of Build, where the last Set of an item wins. It keeps only a
// reference to the inputs, which must outlive it.
class TBuilder {
 public:
  explicit TBuilder(const TAnnMenuInputs& in) : In(in) {}
  void Set(Names items, bool enabled) {
    // Creates the entry or overwrites it; an item that no step sets has no entry in Enabled at
    // all.
    for (const char* item : items) State.Enabled[item] = enabled;
  }
  bool Get(const std::string& item) const {
    const auto found = State.Enabled.find(item);
    // An item not set so far counts as disabled, and asking for it adds no entry.
    return found != State.Enabled.end() && found->second;
  }
  void HideShow() {
    Set({"annHide"}, !In.ObjectsHidden);
    Set({"annShow"}, In.ObjectsHidden);
  }
  void Build();

  TAnnMenuState State;

 private:
  const TAnnMenuInputs& In;
};

void TBuilder::Build() {
  const bool objects = In.ObjectCount > 0;
  for (const char* item : kAnnotationItems) State.Visible[item] = objects;
  // May still be taken back by the kChanges step further down.
  Set({"popCrop"}, In.AreaSelected);
  const std::string password = MsgText("MsgPassword") + "...";
  if (In.AnnPasswordState == 1) {
    State.Captions["annSetPassword"] = password;
    Set({"annSetPassword"}, true);
    HideShow();
    // Overrides what HideShow has just set for annHide: on a locked page annShowMTag decides, not
    // ObjectsHidden.
    Set({"annHide"}, In.annShowMTag == 0);
    Set({"annDelete", "annCombine", "annDeleteAll", "annCombineAll", "annProperties", "annRemovePassword"}, false);
    // Objects on a locked page cannot be copied or cut, so only a selected image area counts here.
    Set({"popCopy", "popCut"}, In.AreaSelected);
  } else {
    // Both are needed: a selection and a current object that the kind and name below refer to.
    const bool current = In.SelectedCount > 0 && In.CurrentAnnObject >= 0;
    if (!current) {
      Set({"annProperties", "annDelete", "annCombine"}, false);
    } else {
      const bool plain = In.CurrentKind != vokBitmap && In.CurrentKind != vokMemo;
      const bool noteIcon = In.CurrentKind == vokBitmap && IsNoteIconName(In.CurrentName);
      // Memos and ordinary pictures have no properties here; a note is reached through its icon.
      // Several selected objects switch the item off whatever their kind.
      Set({"annProperties"}, In.SelectedCount == 1 && (plain || noteIcon));
      Set({"annDelete", "annCombine"}, true);
    }
    Set({"popCopy", "popCut"}, current || In.AreaSelected);
    HideShow();
    if (!objects) {
      // Must follow HideShow, which enables one of annHide and annShow even on a page without
      // objects.
      Set({"annDeleteAll", "annCombineAll", "annHide", "annShow"}, false);
    } else {
      Set({"annDeleteAll", "annCombineAll"}, true);
    }
    State.Captions["annSetPassword"] = MsgText("MsgSetPassword") + "...";
    // In this state a password can only be removed, not set; in the other one it can only be set,
    // and only when there are objects to protect.
    if (In.AnnPasswordState == 2) {
      Set({"annRemovePassword"}, true);
      Set({"annSetPassword"}, false);
    } else {
      Set({"annRemovePassword"}, false);
      Set({"annSetPassword"}, objects);
    }
  }
  // Runs after both branches, since their results mean nothing without a page; the caption also
  // goes back to the plain one.
  if (In.PageCount == 0) {
    State.Captions["annSetPassword"] = password;
    Set({"annSetPassword", "annHide", "annShow", "annDelete", "annCombine", "annDeleteAll", "annCombineAll",
         "annProperties", "annRemovePassword", "popCopy", "popCut"},
        false);
  }
  // Burning in leaves notes out (see BurnInObjects), so with nothing but notes there would be
  // nothing to draw.
  if (In.AllObjectsNotes) Set({"annCombineAll"}, false);
  if (In.CurrentSelected && BelongsToNote(In.CurrentName)) Set({"annCombine"}, false);
  if (In.Busy || In.DocMode != dmNormal) {
    Set(kChanges, false);
  } else {
    // Only these three are switched on here. The other names in kChanges keep what the earlier
    // steps decided.
    Set({"annResizePage", "annEdit", "annLoad"}, true);
  }
  // Follows annDelete as it stands after all steps above, so saving is also off on a locked page
  // and in a busy or read-only document, although kChanges does not name it.
  Set({"annSaveAs", "annSaveAsM"}, Get("annDelete"));
  // Has to come after every change to the pop-up items, or the main menu would show an older state
  // than the pop-up menu.
  for (const auto& [twin, item] : kTwins) State.Enabled[twin] = Get(item);
  State.Captions["annSetPasswordM"] = State.Captions["annSetPassword"];
  // Stands after the twins are copied, so only the main menu's item goes off; the pop-up's annHide
  // keeps its state.
  if (In.DocMode == dmViewOnly) Set({"annHideM"}, false);
}

}  // namespace

// The bound must match the number of names: with fewer names the array would silently end in empty
// views, with more it would not compile.
const std::string_view kAnnObjectModeHidden[17] = {
    "popUndo2",    "popPaste",     "popCrop",        "annEdit",           "annResizePage", "annLoad",
    "annExtract",  "annShow",      "annHide",        "annSetPassword",    "annRemovePassword",
    "annCombineAll", "annDeleteAll", "pop2Print",    "pop2Mail",          "mnuOCR_ann",    "popTIFFProperties"};

TAnnMenuState AnnotationMenuState(const TAnnMenuInputs& in) {
  TBuilder builder(in);
  builder.Build();
  return builder.State;
}
