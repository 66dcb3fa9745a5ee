// The annotation items' state over the cases that matter: a page without objects, a locked
// page, a selected note icon or text box, notes only, read-only, view-only and busy documents,
// an empty strip.
#include <gtest/gtest.h>

#include "app/annotate/annotation_menu_state.h"

namespace {

// A page of two objects, a line selected and current.
TAnnMenuInputs LineSelected() {
  // Fields not set here keep the defaults of TAnnMenuInputs. Most cases below start from this page
  // and change only a field or two, so a new default or value here shifts the ground under all of
  // them.
  TAnnMenuInputs in;
  in.PageCount = 2;
  in.ObjectCount = 2;
  in.SelectedCount = 1;
  in.CurrentAnnObject = 0;
  in.CurrentKind = vokLine;
  in.CurrentSelected = true;
  return in;
}

bool On(const TAnnMenuState& state, const std::string& item) {
  // An item missing from the map counts as disabled. Names in a case's Disabled list therefore
  // need exact spelling, since an unknown name reads as off too, while an unknown name in an
  // Enabled list fails.
  const auto found = state.Enabled.find(item);
  return found != state.Enabled.end() && found->second;
}

// Only the items a case lists are checked; the state of the others is left open.
struct Case {
  const char* Name;
  TAnnMenuInputs In;
  std::vector<std::string> Enabled;
  std::vector<std::string> Disabled;
};

TEST(AnnotationMenuState, Cases) {
  std::vector<Case> cases;
  {
    Case c{"line selected", LineSelected(), {}, {}};
    c.Enabled = {"annProperties", "annPropertiesM", "annDelete", "annDeleteM", "annCombine", "annCombineM",
                 "annSaveAs", "annSaveAsM", "annDeleteAll", "annCombineAll", "annHide", "annSetPassword",
                 "annSetPasswordM", "popCopy", "popCut", "annEdit", "annLoad", "annResizePage"};
    // These three each wait for something this page lacks: hidden objects, a password already
    // entered, and a selected area.
    c.Disabled = {"annShow", "annRemovePassword", "popCrop"};
    cases.push_back(c);
  }
  {
    Case c{"locked", LineSelected(), {}, {}};
    // 1 stands for a locked page and 2, in a later case, for one whose password was given. While
    // locked, the line is still selected, yet the items that would change or copy it are off.
    c.In.AnnPasswordState = 1;
    c.In.ObjectsHidden = true;
    c.Enabled = {"annSetPassword", "annSetPasswordM", "annShow", "annHide", "annShowM"};
    c.Disabled = {"annDelete", "annCombine", "annDeleteAll", "annCombineAll", "annProperties", "annRemovePassword",
                  "annSaveAs", "popCopy", "popCut"};
    cases.push_back(c);
  }
  {
    Case c{"locked with an area", LineSelected(), {"popCopy", "popCut", "popCrop"}, {}};
    c.In.AnnPasswordState = 1;
    // A selected area brings copy and cut back on a locked page, where a selected object alone
    // leaves them off.
    c.In.AreaSelected = true;
    cases.push_back(c);
  }
  {
    Case c{"locked while hidden by the user", LineSelected(), {"annShow"}, {"annHide"}};
    c.In.AnnPasswordState = 1;
    c.In.ObjectsHidden = true;
    // Lock and hidden flag are the same as in the "locked" case, where annHide is on; the tag
    // alone turns it off here.
    c.In.annShowMTag = 1;
    cases.push_back(c);
  }
  {
    Case c{"unlocked", LineSelected(), {"annRemovePassword", "annRemovePasswordM"}, {"annSetPassword"}};
    c.In.AnnPasswordState = 2;
    cases.push_back(c);
  }
  {
    Case c{"note icon selected", LineSelected(), {"annProperties", "annDelete"}, {"annCombine", "annCombineM"}};
    c.In.CurrentKind = vokBitmap;
    // The name is all that tells a note's icon from a picture. The next case has the same kind
    // without this name, and there properties and combine come out the other way round.
    c.In.CurrentName = "Icon-1";
    cases.push_back(c);
  }
  {
    Case c{"picture selected", LineSelected(), {"annDelete", "annCombine"}, {"annProperties"}};
    c.In.CurrentKind = vokBitmap;
    cases.push_back(c);
  }
  {
    Case c{"text box selected", LineSelected(), {"annDelete", "annCombine"}, {"annProperties", "annPropertiesM"}};
    c.In.CurrentKind = vokMemo;
    cases.push_back(c);
  }
  {
    Case c{"two selected", LineSelected(), {"annDelete"}, {"annProperties"}};
    // Properties need a single selected object; deleting works on several.
    c.In.SelectedCount = 2;
    cases.push_back(c);
  }
  {
    Case c{"nothing selected", LineSelected(), {"annDeleteAll", "annCombineAll"},
           {"annProperties", "annDelete", "annCombine", "annSaveAs", "popCopy"}};
    // The current object and its selected flag are left set on purpose of the case: a count of 0
    // is enough to turn these items off.
    c.In.SelectedCount = 0;
    cases.push_back(c);
  }
  {
    Case c{"only notes", LineSelected(), {"annDeleteAll"}, {"annCombineAll", "annCombineAllM"}};
    // Notes are never burnt in, so there is nothing to combine, but they can still be deleted.
    c.In.AllObjectsNotes = true;
    cases.push_back(c);
  }
  {
    Case c{"no objects", TAnnMenuInputs{}, {"annEdit"}, {"annDeleteAll", "annCombineAll", "annHide", "annShow",
                                                         "annSetPassword", "annDelete"}};
    c.In.PageCount = 1;
    cases.push_back(c);
  }
  {
    Case c{"read-only", LineSelected(), {"annHide", "annHideM"},
           {"annDelete", "annCombine", "annDeleteAll", "annCombineAll", "annProperties", "annSetPassword",
            "annEdit", "annLoad", "annResizePage", "popUndo2", "popCut", "annSaveAs"}};
    c.In.DocMode = dmReadOnly;
    cases.push_back(c);
  }
  {
    Case c{"view-only", LineSelected(), {"annHide"}, {"annHideM", "annDelete", "annSetPassword"}};
    // Unlike read-only, view-only also turns annHideM off, so the two twins of one command differ
    // here.
    c.In.DocMode = dmViewOnly;
    cases.push_back(c);
  }
  {
    Case c{"busy", LineSelected(), {"annHide"}, {"annDelete", "annDeleteAll", "annEdit", "annProperties"}};
    c.In.Busy = true;
    cases.push_back(c);
  }
  {
    Case c{"empty strip", TAnnMenuInputs{}, {}, {"annSetPassword", "annHide", "annShow", "annDelete",
                                                 "annDeleteAll", "popCopy", "popCut", "annRemovePassword"}};
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    const TAnnMenuState state = AnnotationMenuState(c.In);
    // The checks do not stop at a failure, so one run reports every wrong item, each with its case
    // and name.
    for (const std::string& item : c.Enabled) EXPECT_TRUE(On(state, item)) << c.Name << ": " << item;
    for (const std::string& item : c.Disabled) EXPECT_FALSE(On(state, item)) << c.Name << ": " << item;
  }
}

TEST(AnnotationMenuState, TheAnnotationItemsShowOnlyForAPageWithObjects) {
  TAnnMenuInputs in;
  in.PageCount = 1;
  for (int32_t objects : {0, 1}) {
    in.ObjectCount = objects;
    const TAnnMenuState state = AnnotationMenuState(in);
    // at() throws for an absent item, so the state must hold an entry for each of these even when
    // the page has no objects.
    for (const char* item : {"annSaveAs", "annShow", "annHide", "annSetPassword", "annRemovePassword", "annCombine",
                             "annCombineAll", "annDelete", "annDeleteAll", "annProperties"})
      EXPECT_EQ(state.Visible.at(item), objects == 1) << item;
  }
}

TEST(AnnotationMenuState, ThePasswordItemReadsPasswordWhileLocked) {
  TAnnMenuInputs in = LineSelected();
  EXPECT_EQ(AnnotationMenuState(in).Captions.at("annSetPassword"), "Set password to annotations...");
  in.AnnPasswordState = 1;
  const TAnnMenuState locked = AnnotationMenuState(in);
  EXPECT_EQ(locked.Captions.at("annSetPassword"), "Password...");
  EXPECT_EQ(locked.Captions.at("annSetPasswordM"), "Password...");
  // An empty strip gets the short caption too, although nothing is locked there.
  EXPECT_EQ(AnnotationMenuState(TAnnMenuInputs{}).Captions.at("annSetPassword"), "Password...");
}

}  // namespace
