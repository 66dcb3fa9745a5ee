// Steps on the page shown (see shown_page.h).
#include "app/annotate/shown_page.h"

#include "annotations/ievect.h"
#include "annotations/imagingannot_objects.h"
#include "app/main_window.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "views/vavodivmview.h"

// Call it after changing the objects and while their page is still selected, since it writes to
// the page selected at the time of the call.
void StorePageAnnotations(TfrmMain& window) {
  TIOParamsVals* params = window.VavodIvMView1->GetMIO().GetParams(window.VavodIvMView1->SelectedImage());
  if (params == nullptr) return;
  BuildFromVectObjects(params->GetImagingAnnot(), window.VavodIv1);
}

namespace {

// The PageId of the page shown, 0 when none is.
int32_t ShownPageId(TfrmMain& window) {
  const int32_t page = window.VavodIvMView1->SelectedImage();
  return page >= 0 && page < window.VavodIvMView1->ImageCount() ? window.PageId(page) : 0;
}

}  // namespace

TObjectTarget ObjectTarget(TfrmMain& window, int32_t object) {
  return TObjectTarget{ShownPageId(window), window.VavodIv1->HandleSerial(), object};
}

bool TargetStillShown(TfrmMain& window, const TObjectTarget& target) {
  // The page alone is not enough: once its objects are built anew, the same handle number could
  // name another object, which the serial rules out. The record lookup then catches an object that
  // was removed.
  return ShownPageId(window) == target.Page &&
         window.VavodIv1->HandleSerial() == target.Handles && window.VavodIv1->GetObjRecord(target.Object) != nullptr;
}
