// The file-type filters of the open dialogs, in the program's own form (description and a
// ";"-separated pattern list per entry) and in the form Qt's file dialogs take; and where a
// dialog goes over the main window.
#pragma once

#include <string>
#include <vector>

#include "app/model/window_placement.h"

struct TFileFilter {
  std::string Description;
  std::string Patterns;  // "*.jpg;*.jpeg"
};

// The 16 entries of the open dialogs: all graphics, the formats from GIF to Zsoft Paintbrush,
// all files. withPdfAndMdi adds PDF and MDI to the TIFF entry (and so to all graphics).
std::vector<TFileFilter> OpenDialogFilters(bool withPdfAndMdi);

// "description|patterns|" for every entry, in order.
std::string FilterString(const std::vector<TFileFilter>& filters);

// Each entry as Qt writes a name filter: the description without a pattern list of its own,
// then the patterns in parentheses, separated by blanks ("JPEG (*.jpg *.jpeg)").
std::vector<std::string> QtNameFilters(const std::vector<TFileFilter>& filters);

// A name chosen without extension gets the first extension of the filter chosen.
std::string WithFilterExtension(const std::string& name, const TFileFilter& filter);

// A dialog of that size centred over the main window (offsets truncated toward zero; a dialog
// larger than the window gets a negative offset).
TScreenRect CenterOver(const TScreenRect& mainWindow, int32_t dialogWidth, int32_t dialogHeight);
