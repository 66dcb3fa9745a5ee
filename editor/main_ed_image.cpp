// The bitmap editor's Image and Edit menu commands: flips, conversions, cleanup, deskew, turns,
// resize, edge detection, white balance, red-eye reduction, the adjustment previews, cut, copy,
// crop, and the histogram, information and about dialogs (see main_ed.h). Each runs inside the
// editor's busy state through the page view's processing component, which keeps its undo step.
#include <QApplication>
#include <QLabel>
#include <algorithm>
#include <string>

#include "app/model/editor_host.h"
#include "app/model/messages.h"
#include "app/model/reason_text.h"
#include "app/pages/resize_dialog.h"
#include "app/widgets/asking_window.h"
#include "core/iebitmap.h"
#include "core/iemask.h"
#include "core/iepagebudget.h"
#include "core/iereason.h"
#include "editor/about_dialog.h"
#include "editor/editor_rules.h"
#include "editor/exif_dialog.h"
#include "editor/histogram_dialog.h"
#include "editor/main_ed.h"
#include "editor/previews_hook.h"
#include "editor/rotate_dialog.h"
#include "editor/text_panel.h"
#include "processing/vavodivproc.h"

namespace {

// Deskew: the search, the smallest skew worth straightening, and the cut to the content of a
// page that is not mostly one colour.
constexpr int32_t kSkewAngleRange = 30;
constexpr double kSkewPrecision = 0.1;
constexpr double kSmallestSkew = 0.5;
// The cut runs only below this share: a page whose commonest colour covers 75 or more goes
// straight to the turn.
constexpr double kDominantShare = 75;
constexpr int32_t kContentTolerance = 185;
constexpr int64_t kMB = int64_t{1} << 20;
// Edge detection's parameters.
constexpr int32_t kEdgeWindow = 7;
constexpr double kEdgeRatio = 0.99;
constexpr double kEdgeSmoothing = 0.9;
// The previews dialog's start for each command: page, help context, pages shown.
struct TPreviewsStart {
  // Matched against the objectName of the action that was triggered, so renaming an action in the
  // form means renaming it here too.
  const char* Command;
  int32_t Page, HelpContext, Pages;
};
// A menu item and its button carry equal rows, to be changed together. mnuAdjustClick opens
// nothing for a command without a row here.
constexpr TPreviewsStart kPreviewsStarts[] = {{"mnuEffects", 3, 5, 198560}, {"btnEffects", 3, 5, 198560},
                                              {"mnuAdjust", 0, 12, 26},     {"btnAdjust", 0, 12, 26},
                                              {"mnuReduceColors", 8, 0, 32768}};

}  // namespace

// --- One-handler commands ----------------------------------------------------------------------

void TfrmMainEd::RunFlipCommand(const std::function<void()>& operation) {
  Wait();
  // The operation runs with the zoom filter off. It is not switched back on here; the flag records
  // that a restore is still due.
  if (FilterOn()) {
    IE1->SetZoomFilter(rfNone);
    FFilterRestorePending = true;
  }
  operation();
  IE1->Deselect();
  Finished();
  ResetMMenu();
}

// Serves several menu items and tells them apart by object name. Flips and deskew move the
// picture's points, so they go through ChangeGrid; the other operations leave the grid alone.
void TfrmMainEd::mnuFlipClick(QAction* sender) {
  TVavodIvProc& proc = IE1->Proc();
  const std::string name = sender->objectName().toStdString();
  for (const auto& [flip, direction] : {std::pair{"mnuFlip", 1}, std::pair{"mnuMirror", 0}}) {
    if (name == flip) {
      // RunFlipCommand finishes before the mirrored grid is returned, so ChangeGrid records it
      // against the state after the flip.
      ChangeGrid([&](const TPageGridChange& grid) {
        RunFlipCommand([&] { proc.Flip(direction); });
        return std::optional(grid.Mirrored(direction));
      });
      return;
    }
  }
  // The lambdas capture locals by reference, which holds because the chosen one runs before this
  // method returns. A name not in the map does nothing.
  const std::map<std::string, std::function<void()>> operations = {
      {"mnuNegative", [&] { proc.Negative(); }},
      {"mnuRemovePixels", [&] { proc.RemoveIsolatedPixels(0, 2); }},
      {"mnuRemoveNoise", [&] { proc.RemoveNoise(2, false); }},
      {"mnuDeskew",
       [&] {
         ChangeGrid([&](const TPageGridChange& grid) -> std::optional<TPageGridChange> {
           // A page that is already straight enough yields no new grid, so neither Grids nor the
           // undo tag changes.
           if (!Deskew()) return std::nullopt;
           // Width and height are read after Deskew, since its cut and its turn can both change
           // them.
           return grid.Straightened(Image().GetWidth(), Image().GetHeight());
         });
       }},
      {"mnuConvertTo24", [&] { proc.ConvertTo24Bit(); }},
      {"mnuConvertToGray", [&] { proc.ConvertToGray(); }},
      {"mnuConvertToBW", [&] { proc.ConvertToBWThreshold(-1); }},
  };
  if (const auto found = operations.find(name); found != operations.end()) RunFlipCommand(found->second);
}

// Measures the skew, optionally cuts the page to its content, then turns it. Returns false, with
// the page untouched, when the skew is too small; the caller relies on this to decide whether the
// grid changes.
bool TfrmMainEd::Deskew() {
  TVavodIvProc& proc = IE1->Proc();
  const double angle = proc.DetectSkewAngle(0, kSkewAngleRange, kSkewPrecision, false);
  // The limits themselves count as straight: 0.5 and -0.5 leave the page alone, while 0.6 or -0.6
  // turns it.
  if (angle <= kSmallestSkew && angle >= -kSmallestSkew) return false;
  TIERGBTriple dominant;
  // Only the returned share decides; the colour found is not used further. The cut is given the
  // top left pixel's colour instead.
  if (proc.GetDominantColor(dominant) < kDominantShare) {
    TRect content;
    proc.CropToContent(kContentTolerance, true, content, Image().GetPixelAsRGB(0, 0));
  }
  proc.RotateAndCrop(angle, true, 0);
  // A straightened page cannot be undone.
  proc.ClearAllUndo();
  return true;
}

// --- Turns and resize --------------------------------------------------------------------------

bool TfrmMainEd::Turn(double angle, bool antialias, int32_t antialiasMode, TColor background) {
  // Taken before the turn, because the failure message needs the size of the picture as it was.
  const int64_t bytes = IEPageBytes(Image().GetWidth(), Image().GetHeight(),
                                    Image().GetPixelFormat(), Image().HasAlphaChannel());
  // A turned picture that finds no memory goes to the temporary disk; why that refused it too
  // is kept as every refused file is.
  IETakeFileWriteFailure();
  // Every path below reaches HardFinished before the message box opens, so the user is not asked
  // while the editor is busy.
  HardWait();
  const bool turned = IE1->Proc().Rotate(angle, antialias, antialiasMode, background);
  if (turned) IE1->Deselect();
  HardFinished();
  if (!turned) {
    // The call before the turn discarded any earlier failure, so a reason found here belongs to
    // this turn. It is empty when no file was refused.
    const std::string disk = ReasonText(IETakeFileWriteFailure());
    // The size is rounded up to whole megabytes and is at least 1: 3,000,000 bytes give 3. The
    // second placeholder includes its leading space, so an empty reason leaves no stray blank in
    // the sentence.
    const std::string text =
        FillPlaceholders(MsgText("EdMsgNotTurned"),
                         {{"%n", std::to_string(std::max<int64_t>((bytes + kMB - 1) / kMB, 1))},
                          {" %M", disk.empty() ? disk : " " + disk}});
    ShowMessage(QMessageBox::Warning, QString::fromStdString(text), QMessageBox::Ok);
  }
  return turned;
}

void TfrmMainEd::mnu90clockClick(QAction* sender) {
  // The menu actions share this handler; each carries its angle in its data.
  const int32_t angle = sender->data().toInt();
  // The grid turns with the picture, never without it.
  ChangeGrid([&](const TPageGridChange& grid) -> std::optional<TPageGridChange> {
    if (!Turn(angle, false, 0, ieUseBackgroundProperty)) return std::nullopt;
    return grid.Turned(angle, Image().GetWidth(), Image().GetHeight());
  });
}

void TfrmMainEd::mnuAnyAngleClick() {
  ChangeGrid([&](const TPageGridChange& grid) -> std::optional<TPageGridChange> {
    HardWait();
    TfrmRotate& dialog = frmRotate();
    // The preview shows the page at the preview's width.
    TIEBitmap preview;
    const int32_t w = dialog.IE->width();
    // Keeps the page's proportions: at a preview width of 300, a 2000 by 3000 page gets a height
    // of 450. The inner maximum prevents a division by zero, the outer one keeps a very flat page
    // at least one pixel high.
    const int32_t h = std::max<int32_t>(1, static_cast<int32_t>(std::lround(double(w) * Image().GetHeight() /
                                                                            std::max(1, Image().GetWidth()))));
    IE1->Proc().ResampleTo(preview, w, h, rfNone);
    dialog.SetPreview(preview);
    if (ExecAsked(dialog) != QDialog::Accepted) {
      HardFinished();
      return std::nullopt;
    }
    // Turn enters and leaves the busy state itself and reports its own failure, so a refusal only
    // has to leave the grid as it is.
    if (!Turn(dialog.Angle(), dialog.Antialias(), 2, dialog.BackgroundColour()))
      return std::nullopt;
    return grid.Turned(dialog.Angle(), Image().GetWidth(), Image().GetHeight());
  });
}

// Runs an operation that may move the picture's points and records the resulting grid. The
// operation gets the grid valid before it and returns the new one, or nothing when the picture did
// not change.
void TfrmMainEd::ChangeGrid(
    const std::function<std::optional<TPageGridChange>(const TPageGridChange&)>& operation) {
  if (HasTextLayers()) UpdateSelection();
  const std::optional<TPageGridChange> next = operation(EditorGrid());
  if (!next) return;
  Grids.push_back(*next);
  // The tag is the index of the entry just added: with three grids stored, the fourth gets tag 3.
  // EditorGrid looks the grid up by it, so entries must keep their positions while tags refer to
  // them.
  IE1->Proc().UndoTag = static_cast<int32_t>(Grids.size()) - 1;
}

// A tag outside the list means no recorded change applies, and a fresh grid of the bitmap's
// present size is returned.
TPageGridChange TfrmMainEd::EditorGrid() const {
  const int32_t tag = IE1->Proc().UndoTag;
  if (tag >= 0 && tag < static_cast<int32_t>(Grids.size())) return Grids[static_cast<size_t>(tag)];
  return {IE1->GetIEBitmap()->GetWidth(), IE1->GetIEBitmap()->GetHeight()};
}

void TfrmMainEd::mnuResizeClick() {
  TfrmResizeMain dialog(this, Image().GetWidth(), Image().GetHeight(), Host.ZoomFilter(), true);
  dialog.setWindowTitle(QString::fromStdString(MsgText("Resize")));
  if (ExecAsked(dialog) != QDialog::Accepted) return;
  const int32_t width = dialog.NewWidth(), height = dialog.NewHeight();
  if (width <= 0 || height <= 0) return;
  ChangeGrid([&](const TPageGridChange& grid) -> std::optional<TPageGridChange> {
    HardWait();
    // Kept from before the resample, as the grid's move needs both the old and the new size.
    const int32_t oldWidth = Image().GetWidth(), oldHeight = Image().GetHeight();
    IE1->Proc().Resample(width, height, dialog.Filter());
    IE1->Update();
    IE1->Fit();
    HardFinished();
    // A resample that found no memory leaves the image as it was.
    if (Image().GetWidth() != width || Image().GetHeight() != height) return std::nullopt;
    return grid.Moved(TPageGridMove::Resize(oldWidth, oldHeight, width, height));
  });
}

// --- Edge detection, white balance, red eye ----------------------------------------------------

void TfrmMainEd::mnuEdgeClick() {
  HardWait();
  IE1->Proc().EdgeDetect(kEdgeWindow, 0, kEdgeRatio, kEdgeSmoothing, true);
  HardFinished();
}

void TfrmMainEd::mnuBalanceClick() {
  // Pictures in other pixel formats are left alone without a message.
  if (Image().GetPixelFormat() != ie24RGB) return;
  HardWait();
  // Corners are inclusive: an 800 by 600 page gives 0, 0 to 799, 599. With a selection they become
  // the mask's bounding box, whatever the selection's shape.
  int32_t x1 = 0, y1 = 0, x2 = Image().GetWidth() - 1, y2 = Image().GetHeight() - 1;
  if (IE1->GetSelected()) {
    const TIEMask& mask = *IE1->GetSelectionMask();
    x1 = mask.GetX1();
    y1 = mask.GetY1();
    x2 = mask.GetX2();
    y2 = mask.GetY2();
  }
  const TBalanceShift shift = WhiteBalanceShift(Image(), x1, y1, x2, y2);
  // Only the region is counted, but the whole image is shifted.
  IE1->Deselect();
  IE1->Proc().IntensityRGBall(shift.Red, shift.Green, shift.Blue);
  HardFinished();
}

void TfrmMainEd::mnuRedEyeClick() {
  if (!IE1->GetSelected() || Image().GetPixelFormat() != ie24RGB) return;
  HardWait();
  TVavodIvProc& proc = IE1->Proc();
  // ReduceRedEye writes into the bitmap directly, so the undo step is saved by hand, and before
  // the pixels change. The view update, change notice and undo buttons below are likewise done
  // explicitly.
  proc.SaveUndo(TIEUndoSource::ieuImage);
  ReduceRedEye(Image(), *IE1->GetSelectionMask());
  IE1->Update();
  IE1->Deselect();
  IE1ImageChange();
  Enable({"mnuUndo", "btnUndo"}, proc.CanUndo());
  HardFinished();
}

// --- The adjustment previews ---------------------------------------------------------------------

TEditorPreviews* TfrmMainEd::frmPreviews() {
  // Made on first use through the MakePreviews hook. Without a hook the result is null, which both
  // callers check.
  if (!Previews && MakePreviews) Previews = MakePreviews(*this);
  return Previews.get();
}

void TfrmMainEd::mnuAdjustClick(QAction* sender) {
  TEditorPreviews* dialog = frmPreviews();
  const std::string name = sender->objectName().toStdString();
  const TPreviewsStart* start = nullptr;
  for (const TPreviewsStart& s : kPreviewsStarts)
    if (name == s.Command) start = &s;
  if (dialog == nullptr || start == nullptr) return;
  HardWait();
  // Remembered so that cancelling can restore it, even after Apply was used in the dialog.
  const bool wasModified = FModified;
  dialog->Localize();
  dialog->SetStart(start->Page, start->HelpContext, start->Pages);
  dialog->ClearViews();
  // Shared with ApplyPreviews, which sets it at the first Apply. It must be cleared for each
  // opening, or the new session would save no undo step.
  dialog->UndoSaved = false;
  if (HasTextLayers()) {
    // The adjustments are meant for the page, which is layer 0, not for a text layer that happens
    // to be current.
    IE1->SetCurrentLayer(0);
    // The layer panel is placed again at its next showing.
    frmText().LayerIndex = 0;
    frmText().Placed = false;
  }
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  const int32_t result = dialog->Exec(*IE1);
  if (result == 1) {
    HardWait();
    // If Apply already saved the state, no second step is added, so the whole dialog session is
    // undone at once.
    if (!dialog->UndoSaved) IE1->Proc().SaveUndo(TIEUndoSource::ieuImage);
    TakeAdjusted(*dialog, true);
    HardFinished();
  } else if (result == 2) {
    dialog->ClearViews();
    // One undo is enough however often Apply was pressed, because only the first press saved a
    // step.
    if (dialog->ApplyUsed()) mnuUndoClick();
    FModified = wasModified;
    MarkCaption(FModified);
    Enable({"mnuApply", "btnApply"}, FModified);
  } else {
    QApplication::beep();
  }
}

void TfrmMainEd::ApplyPreviews() {
  TEditorPreviews* dialog = frmPreviews();
  if (dialog == nullptr) return;
  HardWait();
  if (!dialog->UndoSaved) {
    IE1->Proc().SaveUndo(TIEUndoSource::ieuImage);
    dialog->UndoSaved = true;
  }
  // The selection stays, so that a further Apply or the final acceptance reaches the same area.
  TakeAdjusted(*dialog, false);
  HardFinished();
}

void TfrmMainEd::TakeAdjusted(TEditorPreviews& dialog, bool dropSelection) {
  TIEBitmap& adjusted = *dialog.Adjusted().GetIEBitmap();
  if (IE1->GetSelected()) {
    // The adjusted image replaces the selected area. The dialog adjusts an image of the page's
    // size with the selection at its place: only the selection's box of it goes back, so that
    // the area keeps its place and size (the merge stretches what it gets into the box).
    TIEBitmap& page = *IE1->GetIEBitmap();
    const TIEMask& mask = *IE1->GetSelectionMask();
    if (adjusted.GetWidth() == page.GetWidth() && adjusted.GetHeight() == page.GetHeight() && !mask.IsEmpty()) {
      // The mask's corners are inclusive, hence the added 1: columns 10 to 109 are 100 wide.
      const int32_t w = mask.GetX2() - mask.GetX1() + 1, h = mask.GetY2() - mask.GetY1() + 1;
      TIEBitmap area(w, h, adjusted.GetPixelFormat());
      // For a format with a palette, the copied pixels are only indices and need the same colours
      // in the new bitmap.
      adjusted.CopyPaletteTo(&area);
      adjusted.CopyRectTo(area, mask.GetX1(), mask.GetY1(), 0, 0, w, h);
      IE1->Proc().Merge(area, 0);
    } else {
      IE1->Proc().Merge(adjusted, 0);
    }
    if (dropSelection) IE1->Deselect();
  } else {
    IE1->AssignImage(adjusted);
  }
}

// --- Clipboard and crop --------------------------------------------------------------------------

void TfrmMainEd::mnuCutClick() {
  HardWait();
  // The cut area takes the editor's background colour, not the view's.
  IE1->SetBackground(BackgroundPaint);
  IE1->Proc().SelCutToClip(true);
  // Put back straight after the cut, so the editor's paint colour does not remain as the view's
  // background.
  IE1->SetBackground(Host.MainBackground());
  IE1->Deselect();
  RzStatus3->clear();
  CheckClipbrd();
  HardFinished();
}

void TfrmMainEd::mnuCopyClick() {
  HardWait();
  IE1->Proc().SelCopyToClip(true);
  IE1->Deselect();
  RzStatus3->clear();
  CheckClipbrd();
  HardFinished();
}

void TfrmMainEd::mnuCropClick() {
  ChangeGrid([&](const TPageGridChange& grid) -> std::optional<TPageGridChange> {
    HardWait();
    // The image becomes the selection's bounding box: its corner is the crop's.
    const int32_t oldWidth = Image().GetWidth(), oldHeight = Image().GetHeight();
    const TIEMask& mask = *IE1->GetSelectionMask();
    // Read before CropSel and Deselect, which change the selection. A box starting at -5 counts
    // from 0, since there are no pixels to the left of the page.
    const int32_t left = std::max(mask.GetX1(), 0), top = std::max(mask.GetY1(), 0);
    IE1->Proc().CropSel(false);
    IE1->Deselect();
    FModified = true;
    ResetMMenu();
    HardFinished();
    // An unchanged size is taken as no crop, as when the whole page was selected, and the grid
    // stays.
    if (Image().GetWidth() == oldWidth && Image().GetHeight() == oldHeight) return std::nullopt;
    return grid.Moved(TPageGridMove::Crop(oldWidth, oldHeight, left, top, Image().GetWidth(),
                                          Image().GetHeight()));
  });
}

// --- Dialogs -------------------------------------------------------------------------------------

std::vector<std::string> TfrmMainEd::GetImageInfo() {
  const int32_t page = Host.SelectedPage();
  // Layer 0 is the page itself, so the size reported is right even while a text layer is current.
  // Samples and bits come from the host's selected page.
  TIEBitmap& image = *IE1->GetLayer(0)->GetBitmap();
  return ImageInfoLines(image.GetWidth(), image.GetHeight(), Host.PageSamplesPerPixel(page),
                        Host.PageBitsPerSample(page), image.GetPixelFormat() == ieRGB48, PageColorClass);
}

void TfrmMainEd::mnuHistogramClick() {
  TfrmHistogram& dialog = frmHistogram();
  TIEHistogram histogram;
  IE1->Proc().GetHistogram(histogram);
  dialog.HistogramBox1->SetHistogram(histogram);
  ExecAsked(dialog);
}

void TfrmMainEd::mnuInformationClick() { ExecAsked(frmExif()); }

void TfrmMainEd::mnuAboutClick() { ExecAsked(frmAboutEd()); }

TfrmRotate& TfrmMainEd::frmRotate() {
  if (Rotate == nullptr) {
    Rotate = new TfrmRotate(this);
    // mnuAnyAngleClick enters the busy state before it builds the preview; it ends here, once the
    // dialog is on screen and needs input.
    Rotate->OnShown = [this] { HardFinished(); };
  }
  return *Rotate;
}

TfrmHistogram& TfrmMainEd::frmHistogram() {
  if (Histogram == nullptr) Histogram = new TfrmHistogram(this, Action("mnuHistogram")->text().toStdString());
  return *Histogram;
}

TfrmExif& TfrmMainEd::frmExif() {
  if (Exif == nullptr) {
    // The dialog gets a function rather than finished lines, because it is made once and kept
    // while the image may change between openings.
    Exif = new TfrmExif(this, Action("mnuInformation")->text().toStdString(), [this] { return GetImageInfo(); });
  }
  return *Exif;
}

TfrmAboutEd& TfrmMainEd::frmAboutEd() {
  if (AboutEd == nullptr) AboutEd = new TfrmAboutEd(this, Action("mnuAbout")->text().toStdString());
  return *AboutEd;
}
