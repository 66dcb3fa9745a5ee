// Going to a page from the page box of the preview tool bar, and the progress shown while the
// page strip loads or draws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The box's text for the selected page: "MsgPageOf" with %n1 the page number and %n2 the count.
std::string PageBoxText(int32_t selected, int32_t pageCount);

// The page (0-based) a typed entry asks for, or -1 when it changes nothing. The entry is either
// the box's own form ("Pg. 5 of 9": the number after the text's first blank, up to the next
// blank) or a bare number; anything else counts as 0. Pages outside 1..pageCount and the
// selected page are ignored.
int32_t PageFromPageBox(std::string_view typed, int32_t pageCount, int32_t selected);

// What the status bar shows of a running strip operation.
struct TProgressDisplay {
  bool BarVisible = false;
  int32_t BarValue = 0;
  std::string Status;           // the text of the status pane
  bool ProcessEvents = false;   // the window should let pending events through now
  // While several files are merged: their number - 1 (-1 otherwise) and the 1-based number
  // of the file being merged (0 otherwise).
  int32_t MergeTag = -1;
  int32_t MergeFileNumber = 0;
};

// Merging: mergeTag = number of files - 1 (-1 when not merging) and fileNumber the 1-based file
// being merged; the bar then runs over the whole merge.
int32_t StripProgressValue(int32_t percent, int32_t mergeTag, int32_t fileNumber);
// Updates the display for one progress report.
void ShowStripProgress(TProgressDisplay& display, int32_t percent, int32_t mergeTag, int32_t fileNumber);
