// The format-options dialog of the input/output components: what a component asks it to edit
// and how the program provides it. The dialog itself is the program's (it needs a display);
// it is reached through one process-wide function that the program sets at start. Without it
// no dialog can be shown and the components answer false.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/ietypes.h"
#include "platform/tgraphics.h"

class TIEBitmap;
class TIOParamsVals;

// The unit of the lengths a dialog shows (the resolution: per inch or per centimetre); the
// selectable ones let the user switch, starting on the unit named.
enum TIEDialogsMeasureUnit : uint8_t {
  ieduInches = 0,
  ieduCm = 1,
  ieduSelectableDefInches = 2,
  ieduSelectableDefCm = 3,
};

// The dialog as its owner is handed it before it shows; the program's own dialog class
// derives from it, so the owner reaches the window through that class.
class TIEParamsDialogForm {
 public:
  virtual ~TIEParamsDialogForm() = default;
};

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
  // How the preview turns the image black and white where the options need it (the image's
  // BWConversion: 0 ordered dither, 1 threshold), as the save will.
  uint8_t BWConversion = 1;
  TMsgLanguage Language = msSystem;
  TIEDialogsMeasureUnit MeasureUnit = ieduInches;
  TFont Font;  // the dialog's font
  // Called with the dialog once it is made, before it shows.
  std::function<void(TIEParamsDialogForm& form)> BeforeShow;
};

// Shows the dialog modally; true when it was closed with OK.
using TIEParamsDialog = std::function<bool(TIEParamsDialogRequest& request)>;
void IESetParamsDialog(TIEParamsDialog dialog);
const TIEParamsDialog& IEParamsDialog();
