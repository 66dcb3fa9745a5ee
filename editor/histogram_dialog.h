// TfrmHistogram: the bitmap editor's histogram dialog. THistogramBox draws the counts of the
// 256 levels of the channels of its kind (red, green, blue, grey) over a silver ground; the
// dialog chooses the channel and remembers the choice from one showing to the next.
#pragma once

#include <QDialog>
#include <QWidget>
#include <array>
#include <cstdint>
#include <string>

#include "processing/iecolorops.h"

class QComboBox;
class QLabel;
class QPushButton;

// The channels of a histogram box (a set).
using THistogramKind = uint8_t;
inline constexpr THistogramKind hkRed = 1;
inline constexpr THistogramKind hkGreen = 2;
inline constexpr THistogramKind hkBlue = 4;
inline constexpr THistogramKind hkGray = 8;

class THistogramBox : public QWidget {
  Q_OBJECT

 public:
  explicit THistogramBox(QWidget* parent);
  void SetHistogram(const TIEHistogram& histogram);
  THistogramKind GetKind() const { return Kind; }
  void SetKind(THistogramKind kind);
  // The height in pixels of the bar of a level in the box's drawing (the highest count shown
  // fills the box); for tests.
  int32_t BarHeight(THistogramKind channel, int32_t level) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int32_t Count(THistogramKind channel, int32_t level) const;
  int32_t Highest() const;

  std::array<TIEHistogramItem, 256> Counts{};
  THistogramKind Kind = hkGray;
};

class TfrmHistogram : public QDialog {
  Q_OBJECT

 public:
  // itemCaption: the editor's histogram item (the caption is it without its first "...").
  TfrmHistogram(QWidget* parent, std::string itemCaption);

  THistogramBox* HistogramBox1 = nullptr;
  QLabel* L1 = nullptr;
  QComboBox* CB1 = nullptr;
  QPushButton* btnOK = nullptr;

  // The chosen channel: 0 grey, 1 red, 2 green, 3 blue.
  void CB1Change(int32_t channel);
  int32_t Channel() const { return RememberedChannel; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::string ItemCaption;
  int32_t RememberedChannel = 0;
};
