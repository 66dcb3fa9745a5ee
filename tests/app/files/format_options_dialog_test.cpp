// The format-options dialog off-screen: one tab per format asked, the record's values shown,
// the record changed by OK only, the resolution only where the record allows it, the preview
// as the options write the picture (held while locked until Apply), and the small form.
#include "app/files/format_options_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include "app/application.h"
#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/ioregistry.h"
#include "tests/support/qt_app.h"
#include "tests/support/view_units.h"

namespace {

class FormatOptionsDialogTest : public ::testing::Test {
 protected:
  // The writers the preview uses.
  static void SetUpTestSuite() { kestrava::test::StartViewUnits(); }
  static void TearDownTestSuite() { kestrava::test::StopViewUnits(); }
  FormatOptionsDialogTest() : Image(40, 20, ie24RGB) {
    kestrava::test::EnsureQtApplication<TKestravaApplication>();
    Request.Params = &Record;
    Request.Image = &Image;
    // Fine detail, which coarse JPEG coding visibly changes.
    for (int32_t y = 0; y < Image.GetHeight(); ++y) {
      uint8_t* row = Image.GetScanline(y);
      for (int32_t x = 0; x < Image.GetWidth() * 3; ++x) row[x] = static_cast<uint8_t>((x * 37 + y * 91) % 256);
    }
  }
  static QImage Shown(const TfrmIOPreviews& dialog) { return dialog.Preview->pixmap().toImage(); }
  TIOParamsVals Record;
  TIEBitmap Image;
  TIEParamsDialogRequest Request;
};

TEST_F(FormatOptionsDialogTest, OneTabPerFormatWithTheRecordsValues) {
  Record.JPEG_Quality = 42;
  Record.TIFF_Compression = ioTIFF_G4FAX;
  Record.PNG_Compression = 7;
  Request.Pages = iedpJPEG | iedpTIFF | iedpPNG;
  TfrmIOPreviews dialog(nullptr, Request);
  ASSERT_EQ(dialog.Pages->count(), 3);
  EXPECT_EQ(dialog.Pages->tabText(0), "TIFF");
  EXPECT_EQ(dialog.JpegQuality->value(), 42);
  EXPECT_EQ(dialog.TiffCompression->currentText(), "Group 4");
  EXPECT_EQ(dialog.PngCompression->value(), 7);
  EXPECT_EQ(dialog.GifInterlaced, nullptr);
  EXPECT_FALSE(dialog.Preview->pixmap().isNull());
  // The record does not let this dialog change the resolution.
  EXPECT_EQ(dialog.DpiX, nullptr);
}

TEST_F(FormatOptionsDialogTest, OkWritesTheRecordCancelLeavesIt) {
  Request.Pages = iedpJPEG | iedpBMP | iedpTGA;
  Record.DialogDpi = true;
  Record.SetDpiX(150);
  Record.SetDpiY(75);
  for (const bool ok : {false, true}) {
    const int32_t quality = Record.JPEG_Quality;
    const uint8_t bmp = Record.BMP_Compression;
    const bool tga = Record.TGA_Compressed;
    QTimer::singleShot(0, [ok] {
      auto* dialog = qobject_cast<TfrmIOPreviews*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      ASSERT_NE(dialog->DpiX, nullptr);
      EXPECT_EQ(dialog->DpiX->value(), 150);
      EXPECT_EQ(dialog->DpiY->value(), 75);
      dialog->DpiX->setValue(300);
      dialog->DpiY->setValue(200);
      dialog->JpegQuality->setValue(15);
      dialog->JpegProgressive->setChecked(true);
      dialog->BmpRle->setChecked(true);
      dialog->TgaRle->setChecked(false);
      dialog->findChild<QDialogButtonBox*>()->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(ShowIOPreviews(nullptr, Request), ok);
    if (!ok) {
      EXPECT_EQ(Record.JPEG_Quality, quality);
      EXPECT_EQ(Record.BMP_Compression, bmp);
      EXPECT_EQ(Record.TGA_Compressed, tga);
      EXPECT_EQ(Record.DpiX, 150);
      EXPECT_EQ(Record.DpiY, 75);
    } else {
      EXPECT_EQ(Record.DpiX, 300);
      EXPECT_EQ(Record.DpiY, 200);
      EXPECT_EQ(Record.JPEG_Quality, 15);
      EXPECT_TRUE(Record.JPEG_Progressive);
      EXPECT_EQ(Record.BMP_Compression, 1);
      EXPECT_FALSE(Record.TGA_Compressed);
    }
  }
}

TEST_F(FormatOptionsDialogTest, TheLockedPreviewFollowsTheOptionsOnlyOnApply) {
  Request.Pages = iedpJPEG;
  Request.LockPreview = true;
  Request.ApplyButton = true;
  TfrmIOPreviews dialog(nullptr, Request);
  EXPECT_TRUE(dialog.LockPreview->isChecked());
  EXPECT_FALSE(dialog.btnApply->isHidden());
  const QImage first = Shown(dialog);
  dialog.JpegQuality->setValue(1);
  EXPECT_EQ(Shown(dialog), first);
  dialog.btnApply->click();
  const QImage coarse = Shown(dialog);
  EXPECT_NE(coarse, first);
  // Unlocked, every change shows at once.
  dialog.LockPreview->setChecked(false);
  dialog.JpegQuality->setValue(100);
  EXPECT_NE(Shown(dialog), coarse);
  // Without the request's Apply there is no button, and the preview starts unlocked.
  Request.LockPreview = false;
  Request.ApplyButton = false;
  TfrmIOPreviews plain(nullptr, Request);
  EXPECT_TRUE(plain.btnApply->isHidden());
  EXPECT_FALSE(plain.LockPreview->isChecked());
}

TEST_F(FormatOptionsDialogTest, TheSmallFormHasTheAskedHeightAndAShortOptionsArea) {
  Request.Pages = iedpTIFF | iedpJPEG;
  Request.Simplified = true;
  Request.SimplifiedHeight = 330.0 / 96;
  TfrmIOPreviews small(nullptr, Request);
  small.show();
  const int ppi = small.logicalDpiY();
  EXPECT_EQ(small.Pages->height(), ppi * 122 / 96);
  EXPECT_EQ(small.height(), static_cast<int>(ppi * 330.0 / 96));
  EXPECT_EQ(small.Preview->height(), ppi * 122 / 96);
  Request.Simplified = false;
  TfrmIOPreviews full(nullptr, Request);
  full.show();
  EXPECT_GT(full.Preview->height(), small.Preview->height());
}

}  // namespace
