// Steps the annotation dialogs share on the page shown in the page view.
#pragma once

#include <cstdint>

class TfrmMain;

// The page's imaging annotations rebuilt from the page view's objects (nothing without a
// selected page).
void StorePageAnnotations(TfrmMain& window);

// The object an annotation dialog (the note window, the annotation properties) was opened for:
// the page shown then (its PageId, which no other page of this or a later document gets) and
// the object's handle among the page view's objects as they were then. What the dialog gives
// goes into that object only.
struct TObjectTarget {
  int32_t Page = 0;
  uint64_t Handles = 0;  // the page view's HandleSerial
  int32_t Object = -1;
};
// The target of an object of the page view now.
TObjectTarget ObjectTarget(TfrmMain& window, int32_t object);
// The page view still shows the target's page with the objects it had, the object among them:
// false once the document was closed or replaced, another page was shown or the page's objects
// were built anew.
bool TargetStillShown(TfrmMain& window, const TObjectTarget& target);
