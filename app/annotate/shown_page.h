// Steps the annotation dialogs share on the page shown in the page view.
#pragma once

#include <cstdint>

class TfrmMain;

// The page's imaging annotations rebuilt from the page view's objects (nothing without a
// selected page).
void StorePageAnnotations(TfrmMain& window);
