// Scanning through the main window, with SANE's "test" backend in a private configuration:
// where the scanned pages go, a new untitled document from an empty window, the properties of
// each page by its pixel format, the pages against scanimage's, ten feeder pages in order, a
// jam and ESC in the middle of a page, a stop that ends with its scan, a page the strip cannot
// store (said in the program's language, reason and all), no scanner at all; and the two
// scanning dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "app/acquire/scan_dialogs.h"
#include "app/acquire/scan_rules.h"
#include "app/model/messages.h"
#include "app/model/reason_text.h"
#include "app/options/language_file.h"
#include "app/options/languages.h"
#include "core/iebitmap.h"
#include "core/ietempfiles.h"
#include "io/acquire_device.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/page_documents.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/image_oracles.h"
#include "tests/support/sane_backend.h"
#include "tests/support/set_up.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

using kestrava::test::DiffersFromPnm;
using kestrava::test::FeederOptions;
using kestrava::test::PrivateSane;
using kestrava::test::ReadPnmFile;
using kestrava::test::SaneOptions;
using kestrava::test::ScanImage;
using kestrava::test::ScanImageBatch;
using kestrava::test::TPageKind;
using kestrava::test::TTestPage;

class ScanWindow : public MainWindowFixture {
 protected:
  void SetUp() override {
    if (!kestrava::test::HaveTool("scanimage")) GTEST_SKIP() << "scanimage is not installed";
  }

  // A window with a document of count pages 100 + 10 i pixels wide (none: an empty window),
  // page selected, scanning from test:0 through a dialog that sets options.
  std::unique_ptr<TfrmMain> Open(int32_t count, int32_t selected, const SaneOptions& options) {
    std::vector<std::string> arguments;
    if (count > 0) {
      std::vector<TTestPage> pages;
      for (int32_t i = 0; i < count; ++i) pages.push_back({TPageKind::Grey, 100 + 10 * i, 60});
      const std::string file = (Dir / "document.tif").string();
      kestrava::test::RequireSetUp(kestrava::test::WriteTestDocument(file, pages), "writing the test document");
      arguments.push_back(file);
    }
    auto window = Start(arguments);
    if (selected >= 0) window->VavodIvMView1ImageSelect(selected);
    window->Settings.ScanName = "test:0";
    window->Settings.ScanDialog = true;
    window->VavodIvMView1->GetMIO().TWainParams.OnShowDialog = [options](TIEAcquireDevice& device) {
      for (const auto& [name, value] : options) {
        TIEAcquireError error;
        EXPECT_TRUE(device.SetFromText(name, value, error)) << error.Text;
      }
      return true;
    };
    return window;
  }

  // The pages' widths in order.
  static std::vector<int32_t> Widths(TfrmMain& window) {
    std::vector<int32_t> widths;
    for (int32_t i = 0; i < window.VavodIvMView1->ImageCount(); ++i)
      widths.push_back(window.VavodIvMView1->ImageOriginalWidth(i));
    return widths;
  }

  PrivateSane Sane;
};

// One page 20 mm wide at 50 dpi: 39 pixels.
const SaneOptions kOnePage{{"resolution", "50"}, {"br-x", "20"}, {"br-y", "20"}, {"test-picture", "Grid"}};
constexpr int32_t kScanned = 39;

// Where the pages of one scan go, as a table: case.widths are the pages' widths afterwards (the
// document's pages are 100, 110, ... wide, a scanned one kScanned).
struct PlacementCase {
  const char* name;
  int32_t selected;
  bool before;
  int32_t scanned;  // pages the scan gives (more than one: from the feeder)
  std::vector<int32_t> widths;
};

class ScanPlacement : public ScanWindow {
 protected:
  void Check(const PlacementCase& c) {
    SCOPED_TRACE(c.name);
    SaneOptions options = kOnePage;
    if (c.scanned > 1) options.emplace_back("source", "Automatic Document Feeder");
    auto window = Open(5, c.selected, options);
    window->Settings.ScanInsertBefore = c.before;
    window->mnuScanClick();
    EXPECT_EQ(Widths(*window), c.widths);
    const auto first = static_cast<int32_t>(std::find(c.widths.begin(), c.widths.end(), kScanned) - c.widths.begin());
    const int32_t last = first + c.scanned - 1;
    // The last page scanned is selected.
    EXPECT_EQ(window->VavodIvMView1->SelectedImage(), last);
    // The properties of the pages around them moved with them.
    for (int32_t i = 0; i < static_cast<int32_t>(c.widths.size()); ++i) {
      const TPageProperties& properties = window->PageProperties[i];
      if (i >= first && i <= last) {
        EXPECT_EQ(properties.PageIPTCSource, "test:0") << i;
        EXPECT_EQ(properties.PageDpiX, 50) << i;
        EXPECT_EQ(window->PageCaptions[size_t(i)].SourceName, "SCANNED") << i;
      } else {
        EXPECT_NE(properties.PageIPTCSource, "test:0") << i;
      }
    }
    EXPECT_TRUE(window->Doc.Modified);
    EXPECT_FALSE(window->Doc.NewDocument);
    EXPECT_TRUE(window->mnuScan->isEnabled());
    EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
    // One Undo takes the scan back, however many pages it gave: the document's pages are in
    // their places again with their own properties.
    window->mnuUndo->trigger();
    EXPECT_EQ(Widths(*window), (std::vector<int32_t>{100, 110, 120, 130, 140}));
    for (int32_t i = 0; i < window->PageProperties.Count(); ++i)
      EXPECT_NE(window->PageProperties[i].PageIPTCSource, "test:0") << i;
    EXPECT_TRUE(window->History.Empty());
  }
};

constexpr int32_t k = kScanned;

TEST_F(ScanPlacement, OnePageGoesNextToTheSelectedPage) {
  for (const PlacementCase& c : {
           PlacementCase{"after page 2: new page 3", 2, false, 1, {100, 110, 120, k, 130, 140}},
           PlacementCase{"before page 2: new page 2", 2, true, 1, {100, 110, k, 120, 130, 140}},
           PlacementCase{"before page 0: the first page", 0, true, 1, {k, 100, 110, 120, 130, 140}},
           PlacementCase{"after the last page", 4, false, 1, {100, 110, 120, 130, 140, k}},
       })
    Check(c);
}

TEST_F(ScanPlacement, FeederPagesGoTogetherNextToTheSelectedPage) {
  for (const PlacementCase& c : {
           PlacementCase{"ten after page 2: pages 3 to 12", 2, false, 10,
                         {100, 110, 120, k, k, k, k, k, k, k, k, k, k, 130, 140}},
           PlacementCase{"ten before page 0: the first ten", 0, true, 10,
                         {k, k, k, k, k, k, k, k, k, k, 100, 110, 120, 130, 140}},
       })
    Check(c);
}

// A scan is a step of its own in the undo log. Three pages, an empty page inserted after the
// first, the first page clicked and one page scanned after it: Ctrl+Z takes the scanned page
// away (not the empty page, whose line names the place the scanned page has taken), a save then
// writes every page as the save before the scan did (tiffdump: the same strip bytes;
// ImageMagick: the same pixels), and the next Ctrl+Z takes the empty page.
TEST_F(ScanWindow, UndoTakesTheScannedPagesAwayAsAStepOfTheirOwn) {
  if (!kestrava::test::HaveTiffTools() || !kestrava::test::HaveTool("convert"))
    GTEST_SKIP() << "needs libtiff's tools and ImageMagick";
  auto window = Open(3, -1, kOnePage);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  window->mnuInsertAfter->trigger();
  ASSERT_EQ(Widths(*window), (std::vector<int32_t>{100, 100, 110, 120}));
  const std::filesystem::path document = Dir / "document.tif", before = Dir / "before.tif";
  ASSERT_TRUE(window->mnuSaveClick());
  std::filesystem::copy_file(document, before);

  ClickThumbnail(*window, 0);
  window->mnuScan->trigger();
  ASSERT_EQ(Widths(*window), (std::vector<int32_t>{100, kScanned, 100, 110, 120}));
  QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Widths(*window), (std::vector<int32_t>{100, 100, 110, 120}));
  EXPECT_EQ(window->VavodIvMView1->ImageTopText(1)->Caption, " New Empty Page 2");
  EXPECT_EQ(window->History.Last(), "NewEmptyPage, 1");
  ASSERT_TRUE(window->mnuSaveClick());
  EXPECT_TRUE(Shown.empty()) << Shown.front();
  for (int32_t page = 0; page < 4; ++page) {
    SCOPED_TRACE(page);
    const std::vector<unsigned char> strips = kestrava::test::TiffStripBytes(before, page);
    ASSERT_FALSE(strips.empty());
    EXPECT_EQ(kestrava::test::TiffStripBytes(document, page), strips);
    const std::string pixels = kestrava::test::MagickPagePixels(before.string(), page);
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(kestrava::test::MagickPagePixels(document.string(), page), pixels);
  }

  QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Widths(*window), (std::vector<int32_t>{100, 110, 120}));
  EXPECT_TRUE(window->History.Empty());
}

TEST_F(ScanWindow, TenFeederPagesMakeANewUntitledDocumentInOrder) {
  const SaneOptions feeder{{"source", "Automatic Document Feeder"}, {"resolution", "30"}, {"test-picture", "Color pattern"}};
  auto window = Open(0, -1, feeder);
  window->mnuScanClick();
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 10);
  EXPECT_TRUE(window->Doc.NewDocument);
  EXPECT_TRUE(window->Doc.Modified);
  EXPECT_EQ(std::filesystem::path(window->Doc.DocFileName).filename(), "untitled.tiff");
  ASSERT_EQ(ScanImageBatch("test:0", feeder, Dir.path()), 0);
  for (int32_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    TIEBitmap page;
    ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(i, page));
    const auto oracle = ReadPnmFile(Dir / ("p" + std::to_string(i + 1) + ".pnm"));
    ASSERT_TRUE(oracle.has_value());
    EXPECT_EQ(DiffersFromPnm(page, *oracle), "");
    const TPageProperties& properties = window->PageProperties[i];
    EXPECT_EQ(properties.PagePhotometric, ioTIFF_RGBPALETTE);
    EXPECT_EQ(properties.PageBitsPerSample, 8);
    EXPECT_EQ(properties.PageDpiX, 30);
    EXPECT_EQ(properties.PageIPTCSource, "test:0");
    EXPECT_EQ(window->PageCaptions[size_t(i)].SourceName, "SCANNED");
  }
  EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 9);
  // The scan made the document: there is no step before it to go back to.
  EXPECT_TRUE(window->History.Empty());
  EXPECT_FALSE(window->mnuUndo->isEnabled());
}

TEST_F(ScanWindow, WithoutTheDialogTheSettingsChooseTheKindOfPage) {
  struct Case {
    int32_t scanType;
    TIEPixelFormat format;
    TIOTIFFPhotometInterpret photometric;
    int32_t bits, samples;
    SaneOptions same;  // what scanimage is given for the same page
  };
  const Case cases[] = {
      {0, ie1g, ioTIFF_BLACKISZERO, 1, 1, {{"mode", "Gray"}, {"depth", "1"}, {"resolution", "75"}}},
      {1, ie8g, ioTIFF_RGBPALETTE, 8, 1, {{"mode", "Gray"}, {"depth", "8"}, {"resolution", "75"}}},
      {2, ie24RGB, ioTIFF_RGB, 8, 3, {{"mode", "Color"}, {"depth", "8"}, {"resolution", "75"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scanType);
    auto window = Open(0, -1, {});
    window->Settings.ScanDialog = false;
    window->Settings.ScanType = c.scanType;
    window->Settings.ScanDPI = 75;
    window->mnuScanClick();
    ASSERT_EQ(window->VavodIvMView1->ImageCount(), 1);
    TIEBitmap page;
    ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(0, page));
    EXPECT_EQ(page.GetPixelFormat(), c.format);
    ASSERT_EQ(ScanImage("test:0", c.same, Dir / "oracle.pnm"), 0);
    const auto oracle = ReadPnmFile(Dir / "oracle.pnm");
    ASSERT_TRUE(oracle.has_value());
    EXPECT_EQ(DiffersFromPnm(page, *oracle), "");
    const TPageProperties& properties = window->PageProperties[0];
    EXPECT_EQ(properties.PagePhotometric, c.photometric);
    EXPECT_EQ(properties.PageBitsPerSample, c.bits);
    EXPECT_EQ(properties.PageSamplesPerPixel, c.samples);
    EXPECT_EQ(properties.PageDpiX, 75);
    EXPECT_EQ(properties.PageDpiY, 75);
  }
}

// What the user chose in the scanner's dialog is there again at the next scan (the device
// itself opens with its defaults every time), and the status bar names what scans.
TEST_F(ScanWindow, TheOptionsDialogShowsTheLastChoiceAtTheNextScan) {
  auto window = Start({});
  window->Settings.ScanName = "test:0";
  window->Settings.ScanDialog = true;
  std::vector<std::string> shown;
  std::string status;
  window->ShowScanOptionsDialog = [&](TScanOptionsDialog& dialog) {
    status = window->RzStatusPane2->text().toStdString();
    auto* mode = qobject_cast<QComboBox*>(dialog.Control("mode"));
    auto* resolution = qobject_cast<QDoubleSpinBox*>(dialog.Control("resolution"));
    auto* width = qobject_cast<QDoubleSpinBox*>(dialog.Control("br-x"));
    EXPECT_TRUE(mode != nullptr && resolution != nullptr && width != nullptr);
    if (mode == nullptr || resolution == nullptr || width == nullptr) return false;
    shown.push_back(mode->currentText().toStdString() + " " + std::to_string(int(resolution->value())) + " " +
                    std::to_string(int(width->value())));
    if (shown.size() == 1) {
      mode->setCurrentIndex(mode->findText("Color"));
      emit mode->activated(mode->currentIndex());
      QApplication::processEvents();
      for (const auto& [name, value] : {std::pair{"resolution", 50.0}, std::pair{"br-x", 20.0}, std::pair{"br-y", 20.0}}) {
        auto* box = qobject_cast<QDoubleSpinBox*>(dialog.Control(name));
        box->setValue(value);
        emit box->editingFinished();
        QApplication::processEvents();
      }
    }
    return true;
  };
  window->mnuScanClick();
  window->mnuScanClick();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1], "Color 50 20");
  EXPECT_NE(shown[0], shown[1]);
  EXPECT_EQ(status, "Scanning through SANE...");
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 2);
  for (int32_t page = 0; page < 2; ++page) {
    TIEBitmap image;
    ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(page, image));
    EXPECT_EQ(image.GetPixelFormat(), ie24RGB) << page;
    EXPECT_EQ(image.GetWidth(), kScanned) << page;
  }
}

// A value the scanner does not take, typed into its options dialog, is said under the options
// in the window's language, and the option keeps the device's value: the test backend's free
// text option takes at most the length of its first value.
TEST_F(ScanWindow, AValueTheScannerDoesNotTakeIsSaidInTheWindowsLanguage) {
  const std::pair<bool, std::string> languages[] = {
      {false, "The value of \"string\" is too long for the scanner."},
      {true, "Der Wert von \"string\" ist zu lang für den Scanner."},
  };
  for (const auto& [german, said] : languages) {
    SCOPED_TRACE(german ? "German" : "English");
    auto window = Start({});
    if (german) {
      ASSERT_NO_FATAL_FAILURE(SpeakGerman(*window));
    }
    window->Settings.ScanName = "test:0";
    window->Settings.ScanDialog = true;
    std::string shown;
    QString kept, typed(300, 'x');
    window->ShowScanOptionsDialog = [&](TScanOptionsDialog& dialog) {
      dialog.show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
      auto* testOptions = qobject_cast<QCheckBox*>(dialog.Control("enable-test-options"));
      EXPECT_NE(testOptions, nullptr);
      if (testOptions == nullptr) return false;
      QTest::mouseClick(testOptions, Qt::LeftButton, {}, QPoint(4, testOptions->height() / 2));
      QApplication::processEvents();
      auto* text = qobject_cast<QLineEdit*>(dialog.Control("string"));
      EXPECT_NE(text, nullptr);
      if (text == nullptr) return false;
      kept = text->text();
      text->setFocus();
      text->selectAll();
      QTest::keyClicks(text, typed);
      QTest::keyClick(text, Qt::Key_Return);
      QApplication::processEvents();
      shown = dialog.L_Error->text().toStdString();
      text = qobject_cast<QLineEdit*>(dialog.Control("string"));
      EXPECT_EQ((text != nullptr ? text->text() : QString()).toStdString(), kept.toStdString());
      return false;
    };
    window->mnuScan->trigger();
    EXPECT_FALSE(kept.isEmpty());
    EXPECT_EQ(shown, said);
    EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
  }
}

TEST_F(ScanWindow, AJamAddsNoPageAndSaysSo) {
  auto window = Open(3, 1, {{"source", "Automatic Document Feeder"}, {"read-return-value", "SANE_STATUS_JAMMED"}});
  window->mnuScanClick();
  EXPECT_EQ(Widths(*window), (std::vector<int32_t>{100, 110, 120}));
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_NE(Shown[0].find("jammed"), std::string::npos) << Shown[0];
  EXPECT_NE(Shown[0].find("0 page(s) were scanned"), std::string::npos) << Shown[0];
  EXPECT_FALSE(window->Doc.Modified);
  EXPECT_TRUE(window->mnuScan->isEnabled());
}

// ESC while the feeder goes on, pressed as the first scanned page comes into the window: that
// page stays, the scan ends before the next one, and the window says how many went in. (The
// scanner reads the next page only once the window has taken the one before, so that the stop
// comes at the same place however slow the window is.)
TEST_F(ScanWindow, EscWhileTheFeederGoesOnKeepsThePagesDone) {
  auto window = Open(1, 0, FeederOptions());
  TVavodIvMIO& mio = window->VavodIvMView1->GetMIO();
  const auto windowsOwn = mio.OnAfterAcquireBitmap;
  mio.OnAfterAcquireBitmap = [&](TVavodIvMIO& component, int32_t index) {
    windowsOwn(component, index);
    if (window->VavodIvMView1->ImageCount() == 2) QTest::keyClick(window.get(), Qt::Key_Escape);
  };
  window->mnuScanClick();
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 2);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_NE(Shown[0].find("Scanning was stopped. 1 page(s) were scanned"), std::string::npos) << Shown[0];
  EXPECT_TRUE(window->Doc.Modified);
  EXPECT_TRUE(window->mnuScan->isEnabled());
}

// ESC pressed as the first feeder page comes in, its release never reaching the window (it
// goes to the message that follows, or to another program): the scan stops there, the stop
// ends with it, and the next scan gives every page of the feeder.
TEST_F(ScanWindow, AStopEndsWithItsScanAndTheNextScanRunsWhole) {
  auto window = Open(1, 0, FeederOptions());
  TVavodIvMIO& mio = window->VavodIvMView1->GetMIO();
  const auto windowsOwn = mio.OnAfterAcquireBitmap;
  bool pressed = false;
  mio.OnAfterAcquireBitmap = [&](TVavodIvMIO& component, int32_t index) {
    windowsOwn(component, index);
    if (!pressed) QTest::keyPress(window.get(), Qt::Key_Escape);
    pressed = true;
  };
  window->mnuScanClick();
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 2);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_NE(Shown[0].find("Scanning was stopped."), std::string::npos) << Shown[0];
  EXPECT_FALSE(window->Doc.AbortRequested);
  EXPECT_FALSE(mio.Aborting);
  EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);

  window->mnuScanClick();
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 12);
  EXPECT_EQ(Shown.size(), 1u);
  EXPECT_EQ(window->RzStatusPane2->text().toStdString(), "Ready");
}

// The temporary disk fills up during a scan (a limit on the size of the files the program
// writes stands in for it). The page the strip cannot store leaves no empty page, the feeder
// gives no further page, the pages before it stay as scanimage scans them, and the window says
// why and is ready again. Pages of 124 KB go into the strip's store beside the document's page
// until it has to grow past the limit; pages of 496 KB make it grow at the first.
TEST_F(ScanWindow, APageTheStripCannotStoreEndsTheScanAndTheWindowSaysWhy) {
  struct Case {
    const char* name;
    const char* dpi;
    bool somePagesFit;
  };
  const Case cases[] = {{"after some pages", "100", true}, {"at the first page", "200", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown.clear();
    const SaneOptions feeder{{"source", "Automatic Document Feeder"}, {"resolution", c.dpi}, {"test-picture", "Grid"}};
    auto window = Open(1, 0, feeder);
    TVavodIvMIO& mio = window->VavodIvMView1->GetMIO();
    int32_t arrived = 0;
    mio.OnAcquireBitmap = [&](TVavodIvMIO&, TIEBitmap&, bool&) { ++arrived; };
    {
      const kestrava::test::FileSizeLimit full(400 * 1024);
      window->mnuScanClick();
    }
    const int32_t scanned = window->VavodIvMView1->ImageCount() - 1;
    if (c.somePagesFit) {
      EXPECT_GE(scanned, 1);
      EXPECT_LT(scanned, 10);
    } else {
      EXPECT_EQ(scanned, 0);
    }
    EXPECT_EQ(arrived, scanned + 1);
    ASSERT_EQ(Shown.size(), 1u);
    // The folder of the store and the cause the system gave.
    const std::string folder = IETempPath();
    EXPECT_NE(Shown[0].find("The scanned page could not be stored in the temporary folder \"" +
                            folder + "\". " + StoreFailureText(folder, EFBIG) + " "),
              std::string::npos)
        << Shown[0];
    EXPECT_NE(Shown[0].find(std::to_string(scanned) + " page(s) were scanned"), std::string::npos) << Shown[0];
    EXPECT_EQ(window->RzStatusPane2->text().toStdString(), "Ready");
    EXPECT_FALSE(window->ProgressBar1->isVisible());
    EXPECT_TRUE(window->mnuScan->isEnabled());
    EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
    EXPECT_EQ(window->Doc.Modified, scanned > 0);
    // Every page has its image, properties and captions; the document's page comes first.
    ASSERT_EQ(window->PageProperties.Count(), scanned + 1);
    ASSERT_EQ(window->PageCaptions.size(), size_t(scanned + 1));
    EXPECT_EQ(window->VavodIvMView1->ImageOriginalWidth(0), 100);
    if (scanned == 0) continue;
    ASSERT_EQ(ScanImageBatch("test:0", feeder, Dir.path()), 0);
    for (int32_t k = 1; k <= scanned; ++k) {
      SCOPED_TRACE(k);
      TIEBitmap page;
      ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(k, page));
      const auto oracle = ReadPnmFile(Dir / ("p" + std::to_string(k) + ".pnm"));
      ASSERT_TRUE(oracle.has_value());
      EXPECT_EQ(DiffersFromPnm(page, *oracle), "");
      EXPECT_EQ(window->PageProperties[k].PageIPTCSource, "test:0");
    }
  }
}

// The same in German: the message and the reason in it both come in the program's language.
TEST_F(ScanWindow, InGermanThePageTheStripCannotStoreIsSaidInGerman) {
  std::filesystem::create_directories(Dir / "program");
  std::filesystem::copy_file(kestrava::test::SourceDir() / "resources" / "lang" / "deutsch.lng",
                             Dir / "program" / "deutsch.lng");
  TSettingsFile settings(Dir / "config" / "Orlenby" / "Kestrava.ini");
  ASSERT_TRUE(settings.Update([](TSettingsFile& f) {
    f.OpenKey(kSettingsKeyPath, true)->WriteInteger("Language", 1031);
    return true;
  }));
  // The language is the process's: English again for the tests after this one.
  struct TEnglishAgain {
    ~TEnglishAgain() { Languages().SetCurrent(1033); }
  } englishAgain;
  const SaneOptions feeder{{"source", "Automatic Document Feeder"}, {"resolution", "200"}, {"test-picture", "Grid"}};
  auto window = Open(1, 0, feeder);
  ASSERT_EQ(Languages().CurrentId(), 1031);
  {
    const kestrava::test::FileSizeLimit full(400 * 1024);
    window->mnuScanClick();
  }
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 1);
  ASSERT_EQ(Shown.size(), 1u);
  const std::string folder = IETempPath();
  EXPECT_EQ(Shown[0], "Die gescannte Seite konnte im temporären Ordner \"" + folder +
                          "\" nicht gespeichert werden. " + StoreFailureText(folder, EFBIG) +
                          " 0 Seite(n) wurden gescannt; die Seite, die gerade gescannt wurde, "
                          "wurde nicht behalten.");
}

TEST_F(ScanWindow, TheFirstScanAsksForTheScanner) {
  auto window = Open(0, -1, kOnePage);
  window->Settings.ScanName.clear();
  int32_t asked = 0;
  TIETWainParams& params = window->VavodIvMView1->GetMIO().TWainParams;
  params.OnSelectSource = [&](const std::vector<TIEAcquireSource>& sources, int32_t current) {
    ++asked;
    EXPECT_EQ(sources.size(), 2u);
    EXPECT_EQ(current, -1);
    return 1;
  };
  window->mnuScanClick();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(window->Settings.ScanName, "test:1");
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 1);
  // Remembered: the next scan does not ask.
  window->mnuScanClick();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 2);
}

TEST_F(ScanWindow, WithoutAnyScannerTheChoiceSaysSo) {
  PrivateSane none(false);
  auto window = Open(2, 0, kOnePage);
  window->mnuScanClick();
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], "No scanner was found.");
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 2);
  EXPECT_FALSE(window->Doc.Modified);
  EXPECT_TRUE(window->mnuScan->isEnabled());
  EXPECT_TRUE(window->mnuSelectScanner->isEnabled());
}

TEST_F(ScanWindow, ACancelledDialogChangesNothing) {
  auto window = Open(2, 0, {});
  window->VavodIvMView1->GetMIO().TWainParams.OnShowDialog = [](TIEAcquireDevice&) { return false; };
  window->mnuScanClick();
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 2);
  EXPECT_TRUE(Shown.empty());
  EXPECT_FALSE(window->Doc.Modified);
}

// --- The dialogs --------------------------------------------------------------------------------

TEST_F(ScanWindow, TheSourceDialogListsTheDevicesAndGivesTheChosenOne) {
  const std::vector<TIEAcquireSource> sources = IEListAcquireSources();
  ASSERT_EQ(sources.size(), 2u);
  TScanSourceDialog dialog(sources, 1);
  ASSERT_EQ(dialog.LB_Sources->count(), 2);
  EXPECT_EQ(dialog.LB_Sources->currentRow(), 1);
  EXPECT_TRUE(dialog.LB_Sources->item(0)->text().contains("test:0"));
  QTimer::singleShot(0, &dialog, [&] {
    dialog.LB_Sources->setCurrentRow(0);
    dialog.Buttons->button(QDialogButtonBox::Ok)->click();
  });
  dialog.exec();
  EXPECT_EQ(dialog.Chosen(), 0);
  TScanSourceDialog cancelled(sources, 0);
  QTimer::singleShot(0, &cancelled, [&] { cancelled.Buttons->button(QDialogButtonBox::Cancel)->click(); });
  cancelled.exec();
  EXPECT_EQ(cancelled.Chosen(), -1);
}

TEST_F(ScanWindow, TheOptionsDialogShowsAndSetsTheDevicesOptions) {
  TIEAcquireError failure;
  auto device = TIEAcquireDevice::Open("test:0", failure);
  ASSERT_NE(device, nullptr) << failure.Text;
  TIEAcquireError error;
  // (Without a test.conf the backend starts at a resolution below its range.)
  ASSERT_TRUE(device->SetNumber("resolution", 75, error)) << error.Text;
  TScanOptionsDialog dialog(*device);
  auto* mode = qobject_cast<QComboBox*>(dialog.Control("mode"));
  auto* depth = qobject_cast<QComboBox*>(dialog.Control("depth"));
  auto* resolution = qobject_cast<QDoubleSpinBox*>(dialog.Control("resolution"));
  auto* hand = qobject_cast<QCheckBox*>(dialog.Control("hand-scanner"));
  ASSERT_NE(mode, nullptr);
  ASSERT_NE(depth, nullptr);
  ASSERT_NE(resolution, nullptr);
  ASSERT_NE(hand, nullptr);
  EXPECT_EQ(mode->currentText(), "Gray");
  EXPECT_EQ(resolution->value(), 75);
  EXPECT_EQ(resolution->maximum(), 1200);
  // Three-pass scanning is for colour only: off until colour is chosen.
  ASSERT_NE(dialog.Control("three-pass"), nullptr);
  EXPECT_FALSE(dialog.Control("three-pass")->isEnabled());
  mode->setCurrentIndex(mode->findText("Color"));
  emit mode->activated(mode->currentIndex());
  QApplication::processEvents();
  EXPECT_EQ(device->Option("mode")->Text, "Color");
  ASSERT_NE(dialog.Control("three-pass"), nullptr);
  EXPECT_TRUE(dialog.Control("three-pass")->isEnabled());

  resolution = qobject_cast<QDoubleSpinBox*>(dialog.Control("resolution"));
  resolution->setValue(300);
  emit resolution->editingFinished();
  QApplication::processEvents();
  EXPECT_EQ(device->ResolutionX(), 300);
  EXPECT_TRUE(dialog.L_Error->text().isEmpty());
}

// Not a check: with KESTRAVA_SCAN_SHOT naming a PNG file and a real display (Xvfb), the window
// after one scanned page, with the scanner's options dialog open over it for the next scan, is
// written there.
TEST_F(ScanWindow, Screenshot) {
  const char* shot = std::getenv("KESTRAVA_SCAN_SHOT");
  if (shot == nullptr || QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "no screenshot asked for";
  auto window = Open(2, 1, {{"mode", "Color"}, {"resolution", "75"}, {"test-picture", "Color pattern"}});
  window->move(0, 0);
  window->resize(1100, 760);
  window->mnuScanClick();
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 3);
  window->VavodIvMView1->GetMIO().TWainParams.OnShowDialog = [&](TIEAcquireDevice& device) {
    TScanOptionsDialog dialog(device, window.get());
    dialog.show();
    dialog.move(window->geometry().center() - dialog.rect().center());
    QTest::qWait(800);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromUtf8(shot)));
    return false;
  };
  window->mnuScanClick();
}

// --- Rules without a window ---------------------------------------------------------------------

// Every problem a scan can end with, and every reason an option does not take a value, is said
// from the message table, in English and in German, with the device or option it concerns, the
// value refused and the device's status in the language too.
TEST(ScanRules, EveryProblemIsSaidInTheProgramsLanguage) {
  struct Case {
    TIEAcquireProblem problem;
    int32_t status;
    std::string english;
    std::string german;
    int32_t error = 0;  // the system's error number of a page not stored
  };
  const Case cases[] = {
      {TIEAcquireProblem::NoLibrary, 0, "The scanner library could not be started.",
       "Die Scanner-Bibliothek konnte nicht gestartet werden."},
      {TIEAcquireProblem::NoScanner, 0, "No scanner was found.", "Es wurde kein Scanner gefunden."},
      {TIEAcquireProblem::NotOpened, 11,
       "The scanner \"dev\" could not be opened: Access to resource has been denied.",
       "Der Scanner \"dev\" konnte nicht geöffnet werden: Zugriff auf das Gerät verweigert."},
      {TIEAcquireProblem::SettingRefused, 4,
       "The scanner did not take the value of \"dev\": Invalid argument.",
       "Der Scanner hat den Wert von \"dev\" nicht angenommen: Ungültiges Argument."},
      {TIEAcquireProblem::NoSuchOption, 0, "The scanner has no option \"dev\".",
       "Der Scanner hat keine Option \"dev\"."},
      {TIEAcquireProblem::OptionKind, 0, "The option \"dev\" does not take such a value.",
       "Die Option \"dev\" nimmt keinen solchen Wert an."},
      {TIEAcquireProblem::OptionInactive, 0, "The option \"dev\" is not in use now.",
       "Die Option \"dev\" ist gerade nicht in Gebrauch."},
      {TIEAcquireProblem::OptionFixed, 0, "The option \"dev\" cannot be set.",
       "Die Option \"dev\" kann nicht eingestellt werden."},
      {TIEAcquireProblem::NotANumber, 0, "The value of \"dev\" is not a number.",
       "Der Wert von \"dev\" ist keine Zahl."},
      {TIEAcquireProblem::NotYesOrNo, 0, "The value of \"dev\" is yes or no.",
       "Der Wert von \"dev\" ist ja oder nein."},
      {TIEAcquireProblem::ValueTooLong, 0, "The value of \"dev\" is too long for the scanner.",
       "Der Wert von \"dev\" ist zu lang für den Scanner."},
      {TIEAcquireProblem::ValueNotOffered, 0, "The scanner does not offer \"Sepia\" for \"dev\".",
       "Der Scanner bietet \"Sepia\" für \"dev\" nicht an."},
      {TIEAcquireProblem::DeviceFailed, 6, "The scanner stopped: Document feeder jammed.",
       "Der Scanner hat angehalten: Papierstau im Vorlageneinzug."},
      {TIEAcquireProblem::DeviceFailed, 99, "The scanner stopped: Status 99 of the scanner.",
       "Der Scanner hat angehalten: Status 99 des Scanners."},
      {TIEAcquireProblem::PageUnreadable, 0, "The scanner sent a page that cannot be read.",
       "Der Scanner hat eine Seite geschickt, die nicht gelesen werden kann."},
      {TIEAcquireProblem::PageTooLarge, 0, "The page is larger than a page may be.",
       "Die Seite ist größer, als eine Seite sein darf."},
      {TIEAcquireProblem::NoRoom, 0,
       "There is no room for the page in memory or on the temporary disk.",
       "Für die Seite ist weder im Speicher noch auf dem temporären Datenträger Platz."},
      {TIEAcquireProblem::NotStored, 0,
       "The scanned page could not be stored in the temporary folder \"dev\". "
       "It could not be written: Input/output error.",
       "Die gescannte Seite konnte im temporären Ordner \"dev\" nicht gespeichert werden. "
       "Sie konnte nicht geschrieben werden: Input/output error.",
       EIO},
      {TIEAcquireProblem::Stopped, 0, "Scanning was stopped.", "Das Scannen wurde angehalten."},
      {TIEAcquireProblem::Failed, 0, "The scan failed.", "Das Scannen ist fehlgeschlagen."},
  };
  const std::optional<TLanguageFile> german =
      LoadLanguageFile(kestrava::test::SourceDir() / "resources" / "lang" / "deutsch.lng");
  ASSERT_TRUE(german);
  for (const Case& c : cases) {
    const TIEAcquireError error{c.problem, c.status, "dev", "the device's own English words",
                                "Sepia", c.error};
    SCOPED_TRACE(c.english);
    Messages().SetTranslations({});
    EXPECT_EQ(ScanProblemText(error), c.english);
    Messages().SetTranslations(german->Messages);
    EXPECT_EQ(ScanProblemText(error), c.german);
  }
  Messages().SetTranslations({});
  EXPECT_EQ(ScanProblemText(TIEAcquireError{}), "");
}

TEST(ScanRules, TheLastDeviceOfTheRememberedNameIsChosen) {
  const std::vector<TIEAcquireSource> sources{{"a", "", "", ""}, {"b", "", "", ""}, {"a", "", "", ""}};
  EXPECT_EQ(FindScanSource(sources, "a"), 2);
  EXPECT_EQ(FindScanSource(sources, "b"), 1);
  EXPECT_EQ(FindScanSource(sources, "c"), -1);
  EXPECT_EQ(FindScanSource(sources, ""), -1);
}

}  // namespace
