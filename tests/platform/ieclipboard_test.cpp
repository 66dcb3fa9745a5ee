// Tests of the clipboard over Qt's (under QT_QPA_PLATFORM=offscreen a clipboard inside the test
// process): items put together come back by exact name, and a format is found by name without
// regard to case.
#include "platform/ieclipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "tests/support/qt_app.h"

namespace {

TEST(IEClipboard, ItemsComeBackByNameAndFormatsAreFoundWithoutCase) {
  kestrava::test::EnsureQtApplication<QGuiApplication>();
  ASSERT_TRUE(IEOpenClipboard());
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0, 1, 2};
  const std::vector<uint8_t> raw = {0, 0, 255};
  ASSERT_TRUE(IESetClipboardItems({{"image/png", png}, {"VAVODIV RAW FORMAT", raw}}));
  EXPECT_EQ(IEGetClipboardData("image/png"), png);
  EXPECT_EQ(IEGetClipboardData("VAVODIV RAW FORMAT"), raw);
  EXPECT_FALSE(IEGetClipboardData("image/bmp").has_value());
  EXPECT_EQ(IEFindClipboardFormat("IMAGE/PNG"), "image/png");
  EXPECT_EQ(IEFindClipboardFormat("image/bmp"), "");
  // What another program put there is read the same way.
  auto* data = new QMimeData;
  data->setData("application/x-Vavodiv-Vect", "objects");
  QGuiApplication::clipboard()->setMimeData(data);
  EXPECT_EQ(IEFindClipboardFormat("APPLICATION/X-VAVODIV-VECT"), "application/x-Vavodiv-Vect");
  EXPECT_EQ(IEGetClipboardData("application/x-Vavodiv-Vect"), (std::vector<uint8_t>{'o', 'b', 'j', 'e', 'c', 't', 's'}));
  EXPECT_FALSE(IEGetClipboardData("image/png").has_value());
}

}  // namespace
