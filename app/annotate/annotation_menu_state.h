// The state of the annotation items of the page view's pop-up menu and of the "Annotations"
// menu as a pure function of the page's objects, the selection, the password state and the
// document, and the reduction of the pop-up menu to the commands of one object.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "annotations/ievobject.h"
#include "app/model/document_state.h"

struct TAnnMenuInputs {
  int32_t PageCount = 0;
  int32_t ObjectCount = 0;
  int32_t SelectedCount = 0;
  int32_t CurrentAnnObject = -1;
  TIEVObjectKind CurrentKind = vokNone;
  std::string CurrentName;
  bool CurrentSelected = false;    // the current object is among the selected ones
  bool AllObjectsNotes = false;    // every object is part of a sticky note
  bool AreaSelected = false;
  bool ObjectsHidden = false;      // the page view draws no objects now
  int32_t annShowMTag = 0;         // 1 while the user has hidden all annotations
  int32_t AnnPasswordState = 0;    // 0 none, 1 locked, 2 unlocked
  TDocMode DocMode = dmNormal;
  bool Busy = false;               // a document operation runs
};

struct TAnnMenuState {
  std::map<std::string, bool> Enabled;
  std::map<std::string, bool> Visible;
  std::map<std::string, std::string> Captions;
};

TAnnMenuState AnnotationMenuState(const TAnnMenuInputs& in);

// The items of the page view's menu that are hidden while it is reduced to the commands of the
// object under the mouse.
extern const std::string_view kAnnObjectModeHidden[17];
