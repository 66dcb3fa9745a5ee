// The histogram box and dialog (see histogram_dialog.h).
#include "editor/histogram_dialog.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "app/model/messages.h"
#include "editor/exif_dialog.h"

namespace {

// Draws the level counts as vertical bars and lets a list choose the channel. The box copies the
// counts it is given, and its Kind is a bit mask that decides both which channels set the scale
// and which are painted. The dialog turns a list index into a mask through kChannelKinds and keeps
// the index in RememberedChannel, which showEvent puts back into list and box.
constexpr QSize kClientSize(314, 226);
constexpr QRect kPanel(8, 8, 298, 129);
constexpr QSize kBoxSize(296, 127);
constexpr QRect kChannelLabel(8, 150, 60, 21);
constexpr QRect kChannelBox(72, 148, 140, 23);
constexpr QRect kOK(120, 190, 75, 25);
// The channels of the list's items, in order.
constexpr THistogramKind kChannelKinds[] = {hkGray, hkRed, hkGreen, hkBlue};

}  // namespace

THistogramBox::THistogramBox(QWidget* parent) : QWidget(parent) {
  setObjectName("HistogramBox1");
  // paintEvent draws bars alone; the ground comes from Qt filling the widget with the palette's
  // Window colour first.
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  setPalette(palette);
}

void THistogramBox::SetHistogram(const TIEHistogram& histogram) {
  std::copy(std::begin(histogram), std::end(histogram), Counts.begin());
  update();
}

void THistogramBox::SetKind(THistogramKind kind) {
  Kind = kind;
  update();
}

// level must be 0 to 255. A channel that is not exactly red, green or blue, a combined mask
// included, reads the grey count.
int32_t THistogramBox::Count(THistogramKind channel, int32_t level) const {
  const TIEHistogramItem& item = Counts[static_cast<size_t>(level)];
  switch (channel) {
    case hkRed: return item.Red;
    case hkGreen: return item.Green;
    case hkBlue: return item.Blue;
    default: return item.Gray;
  }
}

// Takes the maximum over all shown channels, so that several channels share one scale.
int32_t THistogramBox::Highest() const {
  int32_t highest = 0;
  for (THistogramKind channel : kChannelKinds) {
    if ((Kind & channel) == 0) continue;
    for (int32_t level = 0; level < 256; ++level) highest = std::max(highest, Count(channel, level));
  }
  return highest;
}

// Scales against Highest, with 64 bits because count times height can exceed 32. A count of 100
// with a highest of 400 in a box 127 high gives 12700 / 400 = 31. The test for 0 keeps an empty
// histogram from dividing by zero.
int32_t THistogramBox::BarHeight(THistogramKind channel, int32_t level) const {
  const int32_t highest = Highest();
  if (highest == 0 || (Kind & channel) == 0) return 0;
  return static_cast<int32_t>(int64_t{Count(channel, level)} * height() / highest);
}

void THistogramBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const std::pair<THistogramKind, QColor> colours[] = {
      {hkGray, Qt::black}, {hkRed, Qt::red}, {hkGreen, Qt::darkGreen}, {hkBlue, Qt::blue}};
  for (const auto& [channel, colour] : colours) {
    if ((Kind & channel) == 0) continue;
    painter.setPen(colour);
    // Levels are spread over the width; each column shows the level under it.
    for (int32_t x = 0; x < width(); ++x) {
      // At width 296 column 295 shows level 75520 / 296 = 255, and some levels fill two columns;
      // below 256 columns some levels are skipped.
      const int32_t level = x * 256 / std::max(1, width());
      const int32_t bar = BarHeight(channel, level);
      if (bar > 0) painter.drawLine(x, height() - 1, x, height() - bar);
    }
  }
}

TfrmHistogram::TfrmHistogram(QWidget* parent, std::string itemCaption)
    : QDialog(parent), ItemCaption(std::move(itemCaption)) {
  setObjectName("frmHistogram");
  setWindowTitle("Histogram");
  setFixedSize(kClientSize);
  auto* panel = new QFrame(this);
  panel->setObjectName("Panel1");
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  panel->setGeometry(kPanel);
  HistogramBox1 = new THistogramBox(panel);
  HistogramBox1->setGeometry(QRect(QPoint(1, 1), kBoxSize));
  L1 = new QLabel("Channel:", this);
  L1->setObjectName("L1");
  L1->setGeometry(kChannelLabel);
  CB1 = new QComboBox(this);
  CB1->setObjectName("CB1");
  CB1->setGeometry(kChannelBox);
  // The order must match kChannelKinds, and showEvent relies on these four items existing when it
  // renames them.
  CB1->addItems({"RGB (Gray)", "Red", "Green", "Blue"});
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setGeometry(kOK);
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  // activated fires on a user's choice only, so the setCurrentIndex calls in showEvent and
  // CB1Change do not come back here.
  connect(CB1, &QComboBox::activated, this, [this](int index) { CB1Change(index); });
}

void TfrmHistogram::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  btnOK->setText(QString::fromStdString(MsgText("IE_OK")));
  L1->setText(QString::fromStdString(MsgText("IE_Chanell")));
  setWindowTitle(QString::fromStdString(WithoutFirstEllipsis(ItemCaption)));
  const char* const items[] = {"IE_RGBGray", "IE_Red", "IE_Green", "IE_Blue"};
  for (int i = 0; i < 4; ++i) CB1->setItemText(i, QString::fromStdString(MsgText(items[i])));
  CB1->setCurrentIndex(RememberedChannel);
  HistogramBox1->SetKind(kChannelKinds[RememberedChannel]);
}

void TfrmHistogram::CB1Change(int32_t channel) {
  // The index goes straight into kChannelKinds, here and at the next show.
  if (channel < 0 || channel > 3) return;
  RememberedChannel = channel;
  CB1->setCurrentIndex(channel);
  HistogramBox1->SetKind(kChannelKinds[channel]);
}
