// The zoom box's texts shared by the main window and the bitmap editor: the main window's zoom
// list ("5%" ... "500%") and the insertion of a zoom that is not in it, kept in ascending order;
// the keys the box takes and what a typed entry gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Clears items and puts the zoom list's ten texts into it, in order.
void ResetCBZoom(std::vector<std::string>& items);
// Adds zoom + "%" unless that text is there already: before the first item whose number (its
// text without the last character) is larger, else at the end. Returns the index of the text.
int32_t InsertToCBZoom(std::vector<std::string>& items, int32_t zoom);

// The keys the zoom box accepts: digits, Backspace, Tab, Enter and "%".
bool ZoomBoxKeyAccepted(char32_t key);
// The zoom a typed zoom-box entry gives: a whole number from 1 to 1000, optionally followed by
// one "%" (never leading, never inside); nothing otherwise.
std::optional<int32_t> ZoomBoxEntry(const std::string& entry);
// The zoom of a list entry: its text without the last character ("150%" gives 150); 0 when that
// is no whole number above 0.
int32_t ZoomOfEntry(const std::string& item);
