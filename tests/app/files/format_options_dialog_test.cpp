// The format-options dialog off-screen: one tab per format asked, the record's values shown,
// and the record changed by OK only.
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

namespace {

class FormatOptionsDialogTest : public ::testing::Test {
 protected:
  FormatOptionsDialogTest() : Image(40, 20, ie24RGB) {
    kestrava::test::EnsureQtApplication<TKestravaApplication>();
    Request.Params = &Record;
    Request.Image = &Image;
  }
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
}

TEST_F(FormatOptionsDialogTest, OkWritesTheRecordCancelLeavesIt) {
  Request.Pages = iedpJPEG | iedpBMP | iedpTGA;
  for (const bool ok : {false, true}) {
    const int32_t quality = Record.JPEG_Quality;
    const uint8_t bmp = Record.BMP_Compression;
    const bool tga = Record.TGA_Compressed;
    QTimer::singleShot(0, [ok] {
      auto* dialog = qobject_cast<TfrmIOPreviews*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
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
    } else {
      EXPECT_EQ(Record.JPEG_Quality, 15);
      EXPECT_TRUE(Record.JPEG_Progressive);
      EXPECT_EQ(Record.BMP_Compression, 1);
      EXPECT_FALSE(Record.TGA_Compressed);
    }
  }
}

}  // namespace
