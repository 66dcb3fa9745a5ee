// Steps on the page shown (see shown_page.h).
#include "app/annotate/shown_page.h"

#include "annotations/ievect.h"
#include "annotations/imagingannot_objects.h"
#include "app/main_window.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "views/vavodivmview.h"

void StorePageAnnotations(TfrmMain& window) {
  TIOParamsVals* params = window.VavodIvMView1->GetMIO().GetParams(window.VavodIvMView1->SelectedImage());
  if (params == nullptr) return;
  BuildFromVectObjects(params->GetImagingAnnot(), window.VavodIv1);
}
