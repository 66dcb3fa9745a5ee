// The zoom box's texts shared by the main window and the bitmap editor: the main window's zoom
// list ("5%" ... "500%") and the insertion of a zoom that is not in it, kept in ascending order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Clears items and puts the zoom list's ten texts into it, in order.
void ResetCBZoom(std::vector<std::string>& items);
// Adds zoom + "%" unless that text is there already: before the first item whose number (its
// text without the last character) is larger, else at the end. Returns the index of the text.
int32_t InsertToCBZoom(std::vector<std::string>& items, int32_t zoom);
