// The format-options dialog of the input/output components: what a component asks it to edit
// and how the program provides it. The dialog itself is the program's (it needs a display);
// it is reached through one process-wide function that the program sets at start. Without it
// no dialog can be shown and the components answer false.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TIEBitmap;
class TIOParamsVals;

// The page asked for by this bit is the page of the image's own format (the DialogPage of
// the record's file type); the other bits are the DialogPage bits of io/ioregistry.h.
inline constexpr uint16_t iedpAuto = 2;

struct TIEParamsDialogRequest {
  TIOParamsVals* Params = nullptr;  // edited by the dialog only when the user confirms
  TIEBitmap* Image = nullptr;       // shown as the preview, not changed
  uint16_t Pages = 0;               // the DialogPage bits of the pages shown
  std::string FileName;             // the record's file name
  bool LockPreview = false;         // ioppDefaultLockPreview
  bool ApplyButton = false;         // ioppApplyButton
  bool Simplified = false;          // the small form of the dialog
  // The small form's height, in inches of the screen (times its pixels per inch); the
  // options area is 122/96 inch high in it.
  double SimplifiedHeight = 3.75;
};

// Shows the dialog modally; true when it was closed with OK.
using TIEParamsDialog = std::function<bool(TIEParamsDialogRequest& request)>;
void IESetParamsDialog(TIEParamsDialog dialog);
const TIEParamsDialog& IEParamsDialog();
