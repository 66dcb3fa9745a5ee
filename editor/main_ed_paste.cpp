// The bitmap editor's floating paste: a pasted image floats over the page in the hidden view
// IE5, at the page's zoom, until it is put into the page where it lies (a click on the page, a
// tool change, "Insert") or dropped (Del, "Delete"). It goes into the page from its own image,
// so the clipboard keeps what the user put there (see main_ed.h).
#include <QLabel>

#include "app/model/editor_host.h"
#include "core/iebitmap.h"
#include "editor/main_ed.h"
#include "processing/vavodivproc.h"

void TfrmMainEd::mnuPasteClick() {
  ComposeTextLayers();
  HardWait();
  if (FilterOn()) RzStatus5Click();
  Enable({"mnuUndo", "btnUndo"}, true);
  IE5->Clear();
  IE5->SetZoom(IE1->GetZoom());
  IE5->Proc().PasteFromClipboard();
  TIEBitmap& pasted = *IE5->GetIEBitmap();
  if (pasted.IsEmpty()) {
    HardFinished();
    return;
  }
  if (pasted.GetPixelFormat() != Image().GetPixelFormat()) pasted.ConvertToPixelFormat(Image().GetPixelFormat());
  const double zoom = IE1->GetZoomX() / 100;
  IE5->setGeometry(IE1->GetOffsetX(), IE1->GetOffsetY(), std::max(1, static_cast<int>(std::lround(pasted.GetWidth() * zoom))),
                   std::max(1, static_cast<int>(std::lround(pasted.GetHeight() * zoom))));
  IE5->SetZoom(IE1->GetZoom());
  IE5->SetViewXY(0, 0);
  IE5->Select(0, 0, pasted.GetWidth() - 1, pasted.GetHeight() - 1);
  IE5->show();
  IE5->raise();
  IE1ImageChange();
  FPasteState = kPasteFloating;
  HardFinished();
}

void TfrmMainEd::IE5MouseDown(TMouseButton button, int32_t x, int32_t y) {
  if (button != mbLeft) return;
  FPasteDragging = true;
  FPasteDragX = x;
  FPasteDragY = y;
}

void TfrmMainEd::IE5MouseMove(int32_t x, int32_t y) {
  if (!FPasteDragging) return;
  // The pasted image stays on the page as the view shows it.
  const int32_t left = IE1->XBmp2Scr(0), top = IE1->YBmp2Scr(0);
  const int32_t right = IE1->XBmp2Scr(Image().GetWidth()) - IE5->width();
  const int32_t bottom = IE1->YBmp2Scr(Image().GetHeight()) - IE5->height();
  IE5->move(std::clamp(IE5->x() + x - FPasteDragX, left, std::max(left, right)),
            std::clamp(IE5->y() + y - FPasteDragY, top, std::max(top, bottom)));
}

void TfrmMainEd::IE5KeyDown(int32_t& key) {
  if (key != Qt::Key_Delete) return;
  popDeleteClick();
  key = 0;
}

void TfrmMainEd::popDeleteClick() { HidePaste(); }

void TfrmMainEd::HidePaste() {
  IE5->hide();
  FPasteDragging = false;
  FPasteState = 0;
}

void TfrmMainEd::Insert() {
  if (IE5->isHidden()) return;
  HardWait();
  IE1->Deselect();
  IE1->SelectionOptions = 0;
  RzStatus3->clear();
  Wait();
  TVavodIvProc& proc = IE1->Proc();
  if (FPasteState == kPasteFloating) {
    IE5->SetSelectionVisible(false);
    // The page pixels that the floating image covers in the view.
    const int32_t x1 = IE1->XScr2Bmp(IE5->x()), y1 = IE1->YScr2Bmp(IE5->y());
    const int32_t x2 = IE1->XScr2Bmp(IE5->x() + IE5->width()) - 1, y2 = IE1->YScr2Bmp(IE5->y() + IE5->height()) - 1;
    IE1->Select(x1, y1, std::max(x1, x2), std::max(y1, y2));
    IE1->SetSelectionVisible(false);
    proc.SelPasteStretch(*IE5->GetIEBitmap(), true);
    IE1->Deselect();
    // The page keeps its kind: a pasted colour image becomes black and white or grey.
    if (PageColorClass == 1) {
      proc.ConvertToBWThreshold(-1);
      proc.ConvertTo24Bit();
    } else if (PageColorClass == 2) {
      proc.ConvertToGray();
    }
  }
  IE1->Deselect();
  RzStatus3->clear();
  HidePaste();
  Action("mnuPaste")->setEnabled(true);
  IE1->SelectionOptions = iesoAnimated | iesoSizeable | iesoMoveable;
  IE5->SetSelectionVisible(true);
  IE1->SetSelectionVisible(true);
  HardFinished();
}
