// What the annotation tools call of the view-dependent controls, in its plainest form until
// those are built: nothing follows the view.
#include "app/main_window.h"

void TfrmMain::VavodIv1ViewChange(int32_t) {}
