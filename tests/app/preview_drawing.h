// What the strip's thumbnail and the page view fitted to the window draw a large page from: a
// black marker put in place of the page's reduced preview shows whether each draws it (drawing
// from the page's rows instead would show the page).
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <memory>

#include "app/main_window.h"
#include "core/iebitmap.h"
#include "views/vavodivmview.h"
#include "views/vavodivview.h"

namespace kestrava::test {

// Page `page` is the page shown: its preview exists, the view's copy shares it, and the
// thumbnail and the view both draw the marker that replaces it.
inline void ExpectDrawnFromPreview(TfrmMain& window, int32_t page) {
  TVavodIvMView& strip = *window.VavodIvMView1;
  const std::shared_ptr<TIEBitmap> image = strip.GetTIEBitmap(page);
  ASSERT_NE(image, nullptr);
  ASSERT_NE(image->GetPreview(), nullptr) << "the page has no preview";
  TIEBitmap& shown = *window.VavodIv1->GetIEBitmap();
  EXPECT_EQ(shown.GetPreview(), image->GetPreview()) << "the view's copy shares it";
  auto marker = std::make_shared<TIEBitmap>(IEPreviewSide, IEPreviewSide, ie8g);
  marker->Fill(0);
  image->SetPreview(marker);
  shown.SetPreview(marker);
  strip.ReleaseBitmap(image.get(), false);
  strip.RedrawThumbnail(page);
  const QImage cells = strip.Render();
  EXPECT_EQ(qGray(cells.pixel(strip.ImageX(page) - strip.GetViewX() + strip.GetThumbWidth() / 2,
                              strip.ImageY(page) - strip.GetViewY() + strip.GetThumbHeight() / 2)),
            0);
  window.VavodIv1->Update();
  const QImage view = window.VavodIv1->grab().toImage();
  EXPECT_EQ(qGray(view.pixel(view.width() / 2, view.height() / 2)), 0);
  EXPECT_EQ(image->GetPreview(), marker.get()) << "nothing asked for a row to write";
}

}  // namespace kestrava::test
