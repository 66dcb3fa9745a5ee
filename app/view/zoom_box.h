// The zoom box's keys, shared by the main window and the bitmap editor: Enter applies the typed
// text, and keys the box does not take (anything but digits, Backspace, Tab, Enter and "%") are
// dropped before they reach it.
#pragma once

#include <functional>

class QComboBox;
class QEvent;

// For an event filter of the zoom box: true when the event was a key press that was taken here
// (Enter, after apply has run, or a key the box refuses).
bool FilterZoomBoxKey(QEvent* event, const std::function<void()>& apply);

// Filters the keys of an editable zoom box, Enter running apply. A key typed into the box goes
// to the box itself, which hands it on to its line edit without passing any filter of the line
// edit: the filter sits on both.
void WatchZoomBoxKeys(QComboBox& box, std::function<void()> apply);
