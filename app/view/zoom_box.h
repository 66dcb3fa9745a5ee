// The zoom box's keys, shared by the main window and the bitmap editor: Enter applies the typed
// text, and keys the box does not take (anything but digits, Backspace, Tab, Enter and "%") are
// dropped before they reach it.
#pragma once

#include <functional>

class QEvent;

// For the event filter of the zoom box's line edit: true when the event was a key press that
// was taken here (Enter, after apply has run, or a key the box refuses).
bool FilterZoomBoxKey(QEvent* event, const std::function<void()>& apply);
