// The format-options dialog as the input/output components ask for it: the pages asked (the
// image's own format for the automatic bit), the image made 24-bit or kept 1-bit, the
// replacing event, what shows the image updated after the dialog whether it showed or not,
// and for all pages of a strip the encoding fields of page 0 given to every page only when the
// dialog was confirmed, which then no longer writes them as stored.
#include "io/ioparams_dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/ioregistry.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "platform/tstream.h"
#include "tests/io/io_fakes.h"
#include "tests/io/io_test_support.h"

namespace {

class ParamsDialogTest : public kestrava::test::IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    InstallDialog();
  }
  void TearDown() override {
    IESetParamsDialog({});
    IOUnitTest::TearDown();
  }

  // The program's dialog, standing in: it records what it is asked and answers Answer (OK
  // gives the record JPEG quality 33).
  void InstallDialog() {
    IESetParamsDialog([this](TIEParamsDialogRequest& request) {
      Asked.push_back(request.Pages);
      Last = request;
      Format = request.Image->GetPixelFormat();
      LayoutShown = {request.Params->BitsPerSample, request.Params->SamplesPerPixel};
      if (request.BeforeShow) request.BeforeShow(Form);
      if (Answer) request.Params->JPEG_Quality = 33;
      return Answer;
    });
  }

  std::vector<uint16_t> Asked;
  TIEParamsDialogRequest Last;
  TIEPixelFormat Format = ieNone;
  std::pair<int32_t, int32_t> LayoutShown;  // bits a sample and samples a pixel of the record shown
  bool Answer = true;
  TIEParamsDialogForm Form;  // the dialog as its owner is handed it
};

TEST_F(ParamsDialogTest, ASingleImageAsksForItsPagesOrItsOwnFormat) {
  TVavodIvIO io;
  io.GetIEBitmap()->Allocate(8, 8, ie8g);
  io.Params().FileType = ioPNG;
  struct Case {
    uint16_t Pages, Shown;
  };
  for (const Case& c : {Case{iedpJPEG, iedpJPEG}, Case{iedpAuto, iedpPNG}, Case{iedpAuto | iedpTIFF, iedpPNG | iedpTIFF}}) {
    EXPECT_TRUE(io.DoPreviews(c.Pages));
    EXPECT_EQ(Asked.back(), c.Shown);
  }
  // Grey is shown (and so written) as colour; black and white stays as it is.
  EXPECT_EQ(Format, ie24RGB);
  io.GetIEBitmap()->Allocate(8, 8, ie1g);
  io.DoPreviews(iedpTIFF);
  EXPECT_EQ(Format, ie1g);
  // Nothing to show: no page for the format, no dialog.
  const size_t shown = Asked.size();
  io.Params().FileType = ioPXM;
  EXPECT_FALSE(io.DoPreviews(iedpAuto));
  IESetParamsDialog({});
  EXPECT_FALSE(io.DoPreviews(iedpJPEG));
  EXPECT_EQ(Asked.size(), shown);
  // The event replaces the dialog.
  io.OnDoPreviews = [](TVavodIvIO&, bool& handled) { handled = true; };
  EXPECT_TRUE(io.DoPreviews(iedpJPEG));
}

TEST_F(ParamsDialogTest, TheDialogIsToldItsLockApplyButtonAndSmallForm) {
  TVavodIvIO io;
  io.GetIEBitmap()->Allocate(8, 8, ie24RGB);
  TIEMViewStore strip;
  TIEBitmap page(8, 8, ie24RGB);
  strip.InsertImage(0);
  strip.SetImage(0, page);
  TVavodIvMIO& mio = strip.GetMIO();
  // The single-image component's small form is 3.75 inches high, the multi-page one's 330/96.
  struct Case {
    uint8_t Bits;
    bool Simplified;
  };
  for (const Case& c : {Case{0, false}, Case{1u << ioppDefaultLockPreview, true}, Case{1u << ioppApplyButton, true},
                        Case{3, false}}) {
    io.SetPreviewsParams(c.Bits);
    io.SimplifiedParamsDialogs = c.Simplified;
    mio.PreviewsParams = c.Bits;
    mio.SimplifiedParamsDialogs = c.Simplified;
    for (const double height : {3.75, 330.0 / 96}) {
      Last = {};
      EXPECT_TRUE(height == 3.75 ? io.DoPreviews(iedpJPEG) : mio.DoPreviews(0, iedpJPEG));
      EXPECT_EQ(Last.LockPreview, (c.Bits & 1) != 0);
      EXPECT_EQ(Last.ApplyButton, (c.Bits & 2) != 0);
      EXPECT_EQ(Last.Simplified, c.Simplified);
      EXPECT_DOUBLE_EQ(Last.SimplifiedHeight, height);
    }
  }
}

// Each component's black-and-white method, language, unit and font reach the dialog; the
// single-image component hands the dialog to its owner before it shows, and only when it shows.
TEST_F(ParamsDialogTest, TheDialogTakesTheComponentsLookAndItsOwnerSeesItFirst) {
  TFont font;
  font.Name = "DejaVu Serif";
  font.Height = -15;
  const auto expectLook = [&](TMsgLanguage language, TIEDialogsMeasureUnit unit) {
    EXPECT_EQ(Last.BWConversion, 0);
    EXPECT_EQ(Last.Language, language);
    EXPECT_EQ(Last.MeasureUnit, unit);
    EXPECT_EQ(Last.Font.Name, "DejaVu Serif");
    EXPECT_EQ(Last.Font.Height, -15);
  };
  TVavodIvIO io;
  io.GetIEBitmap()->Allocate(8, 8, ie24RGB);
  io.SetBWConversion(0);
  io.MsgLanguage = msEnglish;
  io.DialogsMeasureUnit = ieduSelectableDefCm;
  io.SetPreviewFont(font);
  std::vector<const TIEParamsDialogForm*> handed;
  io.OnIOPreview = [&](TVavodIvIO& sender, TIEParamsDialogForm& form) {
    EXPECT_EQ(&sender, &io);
    handed.push_back(&form);
  };
  EXPECT_TRUE(io.DoPreviews(iedpTIFF));
  expectLook(msEnglish, ieduSelectableDefCm);
  EXPECT_EQ(handed, std::vector<const TIEParamsDialogForm*>{&Form});
  io.Params().FileType = ioPXM;
  EXPECT_FALSE(io.DoPreviews(iedpAuto));
  EXPECT_EQ(handed.size(), 1u);

  TIEMViewStore strip;
  TIEBitmap page(8, 8, ie24RGB);
  strip.InsertImage(0);
  strip.SetImage(0, page);
  TVavodIvMIO& mio = strip.GetMIO();
  // The strip's dialog is the small form unless its caller asks for every option.
  EXPECT_TRUE(mio.SimplifiedParamsDialogs);
  mio.BWConversion = 0;
  mio.DialogsMeasureUnit = ieduCm;
  mio.PreviewFont = font;
  EXPECT_TRUE(mio.DoPreviews(0, iedpJPEG));
  expectLook(msSystem, ieduCm);
  EXPECT_TRUE(Last.Simplified);
}

// After the dialog, whether it was confirmed, cancelled or not shown at all (no page to show,
// as for an image whose own format has none, or no dialog in the program), the attached view is
// told that its image changed (it was made 24-bit for the dialog) and the strip is drawn again;
// an event that replaces the dialog leaves both alone.
TEST_F(ParamsDialogTest, WhatShowsTheImageIsUpdatedAfterTheDialogShownOrNot) {
  struct Case {
    const char* Name;
    uint16_t Pages;
    bool Dialog, Answer, Handled, Result;
    int Updates;
  };
  const Case cases[] = {
      {"confirmed", iedpJPEG, true, true, false, true, 1},
      {"cancelled", iedpJPEG, true, false, false, false, 1},
      {"no page to show", 0, true, true, false, false, 1},
      {"no dialog in the program", iedpJPEG, false, true, false, false, 1},
      {"replaced by the event", iedpJPEG, true, true, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!c.Dialog) IESetParamsDialog({});
    Answer = c.Answer;
    const auto replace = [&c](auto&, bool& handled) { handled = c.Handled; };

    kestrava::test::FakeView view;
    view.image->Allocate(8, 8, ie8g);
    TVavodIvIO io;
    io.SetAttachedVavodIv(&view);
    io.OnDoPreviews = replace;
    EXPECT_EQ(io.DoPreviews(c.Pages), c.Result);
    EXPECT_EQ(view.notifies, c.Updates);
    EXPECT_EQ(view.image->GetPixelFormat(), c.Handled ? ie8g : ie24RGB);

    TIEMViewStore strip;
    TIEBitmap page(8, 8, ie24RGB);
    strip.InsertImage(0);
    strip.SetImage(0, page);
    strip.SetSelectedImage(0);
    strip.GetMIO().OnDoPreviews = replace;
    const int32_t drawn = strip.GetRepaintCount();
    EXPECT_EQ(strip.GetMIO().DoPreviews(-1, c.Pages), c.Result);
    EXPECT_EQ(strip.GetRepaintCount() - drawn, c.Updates);
    InstallDialog();
  }
}

// The pages given the encoding are no longer written as their file stored them (a DCX page's
// PCX bytes here), so that a save writes them with it.
TEST_F(ParamsDialogTest, AllPagesTakePageZerosEncodingOnlyOnOk) {
  TIEMViewStore strip;
  TVavodIvMIO& mio = strip.GetMIO();
  const auto stored = [&mio] {
    std::vector<bool> stored;
    for (int32_t i = 0; i < mio.ParamsCount(); ++i) stored.push_back(mio.WritesStoredDcxPage(i));
    return stored;
  };
  const auto store = [&mio] {
    for (int32_t i = 0; i < mio.ParamsCount(); ++i) mio.SetStoredPage(i, std::make_shared<TMemoryStream>(), false, ioDCX);
  };
  for (int32_t i = 0; i < 3; ++i) {
    TIEBitmap page(10 + i, 10, ie24RGB);
    strip.InsertImage(i);
    strip.SetImage(i, page);
    mio.GetParams(i)->JPEG_Quality = 70 + i;
    mio.GetParams(i)->SetDpiX(100 + i);
  }
  store();
  strip.SetSelectedImage(-1);
  Answer = false;
  EXPECT_FALSE(mio.DoPreviews(-1, iedpJPEG));
  EXPECT_EQ(mio.GetParams(1)->JPEG_Quality, 71);
  EXPECT_EQ(mio.GetParams(2)->JPEG_Quality, 72);
  EXPECT_EQ(strip.SelectedImage(), 0);
  EXPECT_EQ(stored(), (std::vector<bool>{true, true, true}));
  Answer = true;
  EXPECT_TRUE(mio.DoPreviews(-1, iedpJPEG));
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(mio.GetParams(i)->JPEG_Quality, 33);
    EXPECT_EQ(mio.GetParams(i)->DpiX, 100 + i);
  }
  EXPECT_EQ(stored(), (std::vector<bool>{false, false, false}));
  // One page: only its record.
  store();
  mio.GetParams(1)->JPEG_Quality = 50;
  mio.GetParams(2)->JPEG_Quality = 60;
  EXPECT_TRUE(mio.DoPreviews(2, iedpJPEG));
  EXPECT_EQ(mio.GetParams(2)->JPEG_Quality, 33);
  EXPECT_EQ(mio.GetParams(1)->JPEG_Quality, 50);
  EXPECT_EQ(stored(), (std::vector<bool>{true, true, false}));
}

// Options chosen for all pages keep each page's own pixel layout, and the preview shows the
// selected page with its own: a colour page after a black-and-white page 0 is previewed, and
// written, in colour.
TEST_F(ParamsDialogTest, AllPagesKeepTheirLayoutAndThePreviewShowsTheSelectedPagesOwn) {
  TIEMViewStore strip;
  TVavodIvMIO& mio = strip.GetMIO();
  const std::vector<std::pair<int32_t, int32_t>> layouts{{1, 1}, {8, 3}, {8, 1}};
  const TIEPixelFormat formats[] = {ie1g, ie24RGB, ie8g};
  for (int32_t i = 0; i < 3; ++i) {
    TIEBitmap page(10, 10, formats[i]);
    strip.InsertImage(i);
    strip.SetImage(i, page);
    mio.GetParams(i)->BitsPerSample = layouts[static_cast<size_t>(i)].first;
    mio.GetParams(i)->SamplesPerPixel = layouts[static_cast<size_t>(i)].second;
  }
  const auto pageLayouts = [&mio] {
    std::vector<std::pair<int32_t, int32_t>> now;
    for (int32_t i = 0; i < mio.ParamsCount(); ++i) now.emplace_back(mio.GetParams(i)->BitsPerSample, mio.GetParams(i)->SamplesPerPixel);
    return now;
  };
  for (const bool answer : {false, true}) {
    SCOPED_TRACE(answer ? "OK" : "Cancel");
    Answer = answer;
    for (int32_t shown = 0; shown < 3; ++shown) {
      strip.SetSelectedImage(shown);
      EXPECT_EQ(mio.DoPreviews(-1, iedpPCX), answer);
      EXPECT_EQ(LayoutShown, layouts[static_cast<size_t>(shown)]) << shown;
      EXPECT_EQ(pageLayouts(), layouts);
      EXPECT_EQ(mio.GetParams(2)->JPEG_Quality == 33, answer);
    }
  }
}

}  // namespace
