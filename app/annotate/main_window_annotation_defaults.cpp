// What the annotation tools call of the stamp menu and the view-dependent controls, in their
// plainest form until those are built: no stamp files listed, nothing follows the view.
#include "app/main_window.h"

void TfrmMain::SetStampMenu() {}

void TfrmMain::VavodIv1ViewChange(int32_t) {}
