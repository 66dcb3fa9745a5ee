// The bitmap editor's zoom: the zoom buttons, the zoom box, the wheel and the keys that scroll,
// and the zoom filter, which is switched off while the zoom changes, a scroll bar is dragged
// or a tool is chosen (filtering is slow), and on again after the next paint, a click on its
// status pane or the end of the drag (see main_ed.h).
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QScrollBar>
#include <cstdlib>

#include "app/model/editor_host.h"
#include "app/model/messages.h"
#include "app/model/zoom_list.h"
#include "core/iebitmap.h"
#include "editor/editor_rules.h"
#include "editor/main_ed.h"

namespace {

// One wheel notch as Qt counts it.
constexpr int32_t kWheelNotch = 120;
// Page Up and Page Down scroll this many steps.
constexpr int32_t kPageSteps = 10;

// Signals stay blocked until the function returns, so refilling the list and choosing an item
// don't reach the box's handlers as if the user had picked a zoom.
void SetItems(QComboBox* box, const std::vector<std::string>& items, int32_t current) {
  const QSignalBlocker blocker(box);
  box->clear();
  for (const std::string& item : items) box->addItem(QString::fromStdString(item));
  box->setCurrentIndex(current);
}

}  // namespace

bool TfrmMainEd::FilterOn() const { return IE1->GetZoomFilter() != rfNone; }

// Gives the view the filter from the settings or none, and skips the call when it already has it.
// CheckQ then rewrites the pane, whose text RzStatus5Click and IE1MouseEnterScroll read back as
// the on/off state.
void TfrmMainEd::SetStatus(bool on) {
  const TResampleFilter wanted = on ? SettingFilter() : rfNone;
  if (IE1->GetZoomFilter() != wanted) IE1->SetZoomFilter(wanted);
  Wait(MsgText("EdMsgSmoothing"));
  CheckQ(false);
  Finished();
}

// The pane can be clicked whenever the settings name a filter, even while the view's own filter is
// off, because the click is what turns it on again. With announce, the smoothing message appears
// if the filter is off now and the settings have one.
void TfrmMainEd::CheckQ(bool announce) {
  const bool settingOn = SettingFilter() != rfNone;
  if (FilterOn()) {
    RzStatus5->setText(QString::fromStdString(MsgText("MsgZoomON")));
    RzStatus5->setStyleSheet("color: blue");
  } else {
    RzStatus5->setText(QString::fromStdString(MsgText("MsgZoomOFF")));
    RzStatus5->setStyleSheet("color: red");
    if (announce && settingOn) RzStatus1->setText(QString::fromStdString(MsgText("EdMsgSmoothing")));
  }
  RzStatus5->setProperty("clickable", settingOn);
  RzStatus5->setCursor(settingOn ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TfrmMainEd::CheckZoom() {
  const char* const buttons[] = {"btnZoomIn", "btnZoomOut", "btnZoom100", "btnAutoZoom"};
  if (ImageEmpty()) {
    for (const char* name : buttons) Action(name)->setEnabled(false);
    RzStatus4->clear();
    return;
  }
  const double zoom = IE1->GetZoom();
  // The pane and the list get the rounded zoom, while the button tests use the exact one: at 100.4
  // the pane says 100% and btnZoom100 stays enabled.
  const auto rounded = static_cast<int32_t>(std::nearbyint(zoom));
  RzStatus4->setText(QString::fromStdString(MsgText("MsgZoom") + " " + std::to_string(rounded) + "%"));
  Action("btnZoom100")->setEnabled(zoom != 100);
  Action("btnAutoZoom")->setEnabled(!IE1->GetAutoFit());
  CB_Zoom->setEnabled(true);
  std::vector<std::string> items;
  for (int i = 0; i < CB_Zoom->count(); ++i) items.push_back(CB_Zoom->itemText(i).toStdString());
  if (items.size() >= FZoomSteps.size()) ResetCBZoom(items);
  const int32_t current = InsertToCBZoom(items, rounded);
  SetItems(CB_Zoom, items, current);
  // Both tests rely on FZoomSteps running from the smallest zoom to the largest.
  Action("btnZoomIn")->setEnabled(std::atoi(FZoomSteps.back().c_str()) > zoom);
  Action("btnZoomOut")->setEnabled(std::atoi(FZoomSteps.front().c_str()) < zoom);
}

void TfrmMainEd::BeforeZoomChange() {
  IE2->hide();
  if (!FilterOn()) return;
  IE1->SetZoomFilter(rfNone);
  // Set only if the filter was on, so a zoom change made with the filter off doesn't switch it on.
  // AfterPaint reads and clears the flag.
  FFilterRestorePending = true;
}

void TfrmMainEd::SetEditorZoom(double zoom) {
  IE1->SetAutoFit(false);
  IE1->SetZoom(zoom);
  CheckZoom();
}

void TfrmMainEd::btnZoom100Click(QAction* sender) {
  BeforeZoomChange();
  if (sender == Action("btnZoom100")) {
    IE1->SetAutoFit(false);
    IE1->SetZoom(100);
  } else {
    IE1->SetAutoFit(true);
  }
  // Lets queued layout and paint work run before CheckZoom reads the zoom. User input stays
  // queued, so a second click can't enter in the middle.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  CheckZoom();
}

void TfrmMainEd::btnZoomInClick(QAction* sender) {
  const int32_t step = sender == Action("btnZoomIn") ? 1 : -1;
  // The clamp keeps the step inside the list: in a list of 10, zooming in from index 9 stays at 9.
  const int32_t index = std::clamp(CB_Zoom->currentIndex() + step, 0, CB_Zoom->count() - 1);
  CB_Zoom->setCurrentIndex(index);
  CB_ZoomSelect();
}

void TfrmMainEd::CB_ZoomSelect() {
  BeforeZoomChange();
  const std::string text = CB_Zoom->itemText(CB_Zoom->currentIndex()).toStdString();
  // Cuts off the last character, the percent sign, so "150%" gives 150. An empty item gives 0,
  // which sets no zoom.
  const int32_t zoom = text.empty() ? 0 : std::atoi(text.substr(0, text.size() - 1).c_str());
  if (zoom > 0) SetEditorZoom(zoom);
}

void TfrmMainEd::CB_ZoomEnter() {
  const std::optional<int32_t> zoom = ZoomBoxEntry(CB_Zoom->currentText().toStdString());
  if (!zoom) return;
  BeforeZoomChange();
  SetEditorZoom(*zoom);
}

void TfrmMainEd::RzStatus5Click() {
  if (!RzStatus5->property("clickable").toBool()) return;
  SetStatus(RzStatus5->text().toStdString() != MsgText("MsgZoomON"));
}

void TfrmMainEd::IE1Paint() {
  // The filter's state machine may change the filter, which paints again: it runs after this
  // paint has finished.
  if (AfterPaintQueued) return;
  AfterPaintQueued = true;
  QMetaObject::invokeMethod(this, [this] { AfterPaint(); }, Qt::QueuedConnection);
}

void TfrmMainEd::AfterPaint() {
  // Cleared first, so that a paint caused by the filter change below can queue another pass.
  AfterPaintQueued = false;
  CheckQ(false);
  if (FFilterRestorePending) {
    // Cleared before the filter is set, or the paint that follows would restore it a second time.
    FFilterRestorePending = false;
    CheckQ(true);
    if (IE1->GetZoomFilter() != SettingFilter()) IE1->SetZoomFilter(SettingFilter());
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    RzStatus1->setText(QString::fromStdString(MsgText("MsgReady")));
  }
  CheckQ(false);
}

void TfrmMainEd::IE1MouseEnterScroll() {
  IE1->viewport()->setCursor(Qt::ArrowCursor);
  if (RzStatus5->text().toStdString() == MsgText("MsgZoomON") && Image().GetPixelFormat() != ie1g) {
    // Records that the filter was on and went off here; without the flag, IE1MouseLeaveScroll
    // would also switch on a filter that was off before the drag.
    FFilterSuspended = true;
    RzStatus5Click();
  }
}

void TfrmMainEd::IE1MouseLeaveScroll() {
  RestoreToolCursor();
  if (!FFilterSuspended) return;
  FFilterSuspended = false;
  RzStatus5Click();
}

void TfrmMainEd::IE1MouseWheel(int32_t delta, bool& handled) {
  // The window scrolls the view itself: a notch away from the user scrolls up.
  handled = true;
  if (delta == 0) return;
  // A movement smaller than a notch counts as a whole one, and larger ones are cut to whole
  // notches: 30 gives 1, 300 gives 2, -240 gives -2.
  const int32_t notches = std::abs(delta) < kWheelNotch ? (delta > 0 ? 1 : -1) : delta / kWheelNotch;
  IE1->SetViewXY(IE1->GetViewX(), IE1->GetViewY() - notches * FScrollStep);
}

void TfrmMainEd::IE1KeyDown(int32_t& key) {
  const int32_t x = IE1->GetViewX(), y = IE1->GetViewY();
  switch (key) {
    case Qt::Key_Up: IE1->SetViewXY(x, y - FScrollStep); break;
    case Qt::Key_Down: IE1->SetViewXY(x, y + FScrollStep); break;
    case Qt::Key_Left: IE1->SetViewXY(x - FScrollStep, y); break;
    case Qt::Key_Right: IE1->SetViewXY(x + FScrollStep, y); break;
    case Qt::Key_PageUp: IE1->SetViewXY(x, y - kPageSteps * FScrollStep); break;
    case Qt::Key_PageDown: IE1->SetViewXY(x, y + kPageSteps * FScrollStep); break;
    case Qt::Key_Home: IE1->SetViewXY(x, 0); break;
    case Qt::Key_End: IE1->SetViewXY(x, IE1->GetExtentY()); break;
    default: return;
  }
  // Marks the key as used; the default case returns earlier and leaves other keys to the caller.
  key = 0;
}
