// The format-options dialog off-screen: one tab per format asked, the record's values shown,
// the record changed by OK only, the resolution only where the record allows it and in the
// request's unit, the preview as the options write the picture (held while locked until
// Apply, black and white by the request's method), the small form, the request's language and
// font, and the dialog handed over before it shows.
#include "app/files/format_options_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include "app/application.h"
#include "app/model/messages.h"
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

// The resolution per inch or per centimetre as the request's unit says (with the choice of the
// two when it is selectable), converted both ways, and written back per inch on OK.
TEST_F(FormatOptionsDialogTest, TheResolutionIsShownInTheRequestsUnit) {
  Request.Pages = iedpJPEG;
  Record.DialogDpi = true;
  Record.SetDpiX(300);
  Record.SetDpiY(150);
  struct Case {
    TIEDialogsMeasureUnit Unit;
    bool Selectable, Centimetres;
  };
  for (const Case& c : {Case{ieduInches, false, false}, Case{ieduCm, false, true},
                        Case{ieduSelectableDefInches, true, false}, Case{ieduSelectableDefCm, true, true}}) {
    SCOPED_TRACE(static_cast<int>(c.Unit));
    Request.MeasureUnit = c.Unit;
    TfrmIOPreviews dialog(nullptr, Request);
    ASSERT_EQ(dialog.MeasureUnit != nullptr, c.Selectable);
    EXPECT_EQ(dialog.DpiUnit->text(), c.Centimetres ? "Dots per cm:" : "DPI:");
    EXPECT_NEAR(dialog.DpiX->value(), c.Centimetres ? 118.11 : 300, 1e-9);
    EXPECT_NEAR(dialog.DpiY->value(), c.Centimetres ? 59.06 : 150, 1e-9);
    if (c.Selectable) {
      EXPECT_EQ(dialog.MeasureUnit->currentIndex(), c.Centimetres ? 1 : 0);
      // Across to the other unit and back: the values follow.
      dialog.MeasureUnit->setCurrentIndex(c.Centimetres ? 0 : 1);
      EXPECT_NEAR(dialog.DpiX->value(), c.Centimetres ? 300 : 118.11, 1e-9);
      EXPECT_EQ(dialog.DpiUnit->text(), c.Centimetres ? "DPI:" : "Dots per cm:");
      dialog.MeasureUnit->setCurrentIndex(c.Centimetres ? 1 : 0);
    }
    TIOParamsVals written;
    dialog.Apply(written);
    EXPECT_EQ(written.DpiX, 300);
    EXPECT_EQ(written.DpiY, 150);
    dialog.DpiX->setValue(40);
    dialog.Apply(written);
    EXPECT_EQ(written.DpiX, c.Centimetres ? 102 : 40);
  }
}

// The texts of the message table in the program's language, or in English when asked; the
// request's font on every control.
TEST_F(FormatOptionsDialogTest, TheRequestsLanguageAndFont) {
  Request.Pages = iedpJPEG | iedpTIFF;
  Record.DialogDpi = true;
  Request.MeasureUnit = ieduSelectableDefInches;
  Request.Font.Name = "DejaVu Serif";
  Request.Font.Height = -15;
  Messages().SetTranslations({{"IE_Cancel", "Abbrechen"},
                              {"IE_inches", "Zoll"},
                              {"IE_Preview", "Vorschau"},
                              {"IE_Compression", "Komprimierung"}});
  const struct TTranslationsReset {
    ~TTranslationsReset() { Messages().SetTranslations({}); }
  } reset;
  for (const TMsgLanguage language : {msSystem, msEnglish}) {
    Request.Language = language;
    TfrmIOPreviews dialog(nullptr, Request);
    const bool german = language == msSystem;
    auto* cancel = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel);
    EXPECT_EQ(cancel->text(), german ? "Abbrechen" : "Cancel");
    EXPECT_EQ(dialog.MeasureUnit->itemText(0), german ? "Zoll" : "inches");
    EXPECT_EQ(dialog.windowTitle(), german ? "Vorschau" : "Preview");
    const auto* tiff = qobject_cast<QFormLayout*>(dialog.TiffCompression->parentWidget()->layout());
    ASSERT_NE(tiff, nullptr);
    const auto* label = qobject_cast<QLabel*>(tiff->labelForField(dialog.TiffCompression));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), german ? "Komprimierung:" : "Compression:");
    for (const QWidget* control : std::initializer_list<const QWidget*>{&dialog, cancel, dialog.JpegQuality}) {
      EXPECT_EQ(control->font().family(), "DejaVu Serif");
      EXPECT_EQ(control->font().pixelSize(), 15);
    }
  }
}

// Where the options make the picture black and white (a one-bit PNG), the preview does it by
// the request's method: a left-to-right ramp by a threshold stays a ramp from dark to light,
// by ordered dither it does not.
TEST_F(FormatOptionsDialogTest, ThePreviewTurnsBlackAndWhiteByTheRequestsMethod) {
  for (int32_t y = 0; y < Image.GetHeight(); ++y)
    for (int32_t x = 0; x < Image.GetWidth(); ++x) {
      const uint32_t level = static_cast<uint32_t>(x * 255 / (Image.GetWidth() - 1));
      Image.SetPixel24(x, y, level | level << 8 | level << 16);
    }
  Request.Pages = iedpPNG;
  Record.BitsPerSample = 1;
  Record.SamplesPerPixel = 1;
  const auto rising = [](const QImage& shown) {
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 1; x < shown.width(); ++x)
        if (qGray(shown.pixel(x, y)) < qGray(shown.pixel(x - 1, y))) return false;
    return true;
  };
  for (const uint8_t method : {uint8_t{1}, uint8_t{0}}) {
    Request.BWConversion = method;
    TfrmIOPreviews dialog(nullptr, Request);
    const QImage shown = Shown(dialog);
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(rising(shown), method == 1) << "method " << int{method};
  }
}

// The program's dialog is handed over before it shows.
TEST_F(FormatOptionsDialogTest, TheDialogIsHandedOverBeforeItShows) {
  Request.Pages = iedpJPEG;
  bool handed = false;
  Request.BeforeShow = [&](TIEParamsDialogForm& form) {
    auto* dialog = dynamic_cast<TfrmIOPreviews*>(&form);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isVisible());
    handed = true;
    QTimer::singleShot(0, dialog, &QDialog::reject);
  };
  EXPECT_FALSE(ShowIOPreviews(nullptr, Request));
  EXPECT_TRUE(handed);
}

}  // namespace
