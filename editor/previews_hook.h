// What the editor's Adjust, Filters and Reduce Colors commands need of the adjustment previews
// dialog: its start, its modal run over the editor's page view, the adjusted image it leaves in
// its own left view, and whether "Apply to original image" was used meanwhile. The dialog puts
// its adjusted image into the page during the run through TfrmMainEd::ApplyPreviews.
#pragma once

#include <cstdint>

class TVavodIvView;

class TEditorPreviews {
 public:
  virtual ~TEditorPreviews() = default;

  // The dialog's captions in the active language.
  virtual void Localize() = 0;
  // The page it opens on, its help context and the pages it shows (a bit set).
  virtual void SetStart(int32_t page, int32_t helpContext, int32_t previewPages) = 0;
  // Empties both of its views.
  virtual void ClearViews() = 0;
  // Runs the dialog modally on the source view's image: 1 OK, 2 cancelled or closed.
  virtual int32_t Exec(TVavodIvView& source) = 0;
  // The view holding the adjusted image.
  virtual TVavodIvView& Adjusted() = 0;
  // "Apply to original image" was used during the last run.
  virtual bool ApplyUsed() const = 0;

  // An undo step of the page was saved during this run (set by the editor).
  bool UndoSaved = false;
};
