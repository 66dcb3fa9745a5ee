// The text style window (see text_style_dialog.h).
#include "app/annotate/text_style_dialog.h"

#include <QVBoxLayout>

namespace {
// Puts a background colour button into the shared format bar and shows the two as a small tool
// window. A chosen colour goes to OnBackground, and focus returns through FocusView after a format
// is applied or the colour dialog closes.
constexpr int32_t kClientWidth = 450;
constexpr int32_t kClientHeight = 30;
}  // namespace

TfrmTxtStyle::TfrmTxtStyle(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("frmTxtStyle");
  setWindowTitle(" Text style");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  StandardToolBar = new TMemoFormatBar(this);
  layout->addWidget(StandardToolBar);
  BackGround = new TAnnColorPanel(StandardToolBar);
  BackGround->setObjectName("BackGround");
  BackGround->setToolTip("Background");
  // A widget in a toolbar is shown and hidden through its action, so the action is kept for
  // SetBackground.
  backgroundAction_ = StandardToolBar->addWidget(BackGround);
  connect(BackGround, &TAnnColorPanel::Pressed, this, &TfrmTxtStyle::BackgroundMouseDown);
  StandardToolBar->OnApplied = [this] {
    if (FocusView) FocusView();
  };
  resize(std::max(kClientWidth, sizeHint().width()), kClientHeight);
}

void TfrmTxtStyle::SetBackground(bool shown, const QColor& color) {
  backgroundAction_->setVisible(shown);
  if (shown) BackGround->SetColor(color);
}

void TfrmTxtStyle::BackgroundMouseDown() {
  QColor color = BackGround->Color();
  // The colour goes in as the current one and comes back as the choice; cancelling changes
  // nothing, yet focus still returns below.
  if (StandardToolBar->ColorDialog1(color, this)) {
    BackGround->SetColor(color);
    if (OnBackground) OnBackground(color);
  }
  if (FocusView) FocusView();
}

void TfrmTxtStyle::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (Place) Place(*this);
}
