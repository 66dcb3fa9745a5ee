// The bitmap editor's entry point: the main window calls it (as its TEditPageRoutine) to edit
// the selected page. It makes the editor and its dialogs, places it where it was last (moved
// onto the screens when it would lie outside them), prepares it for the page, shows it modally
// with the window's hints in its hint pane, and hands back the result, the edited image, whether
// it was turned, and the bounds to remember; the editor and its dialogs go with the call.
#pragma once

#include "app/model/editor_host.h"

TEditorResult EditPage(TEditorHost& host, const TEditorRequest& request);
