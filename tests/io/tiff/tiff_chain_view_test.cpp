// Tests of the shortened-chain stream view and of the one walk along a TIFF page chain: reads of
// any size and alignment see the patched fields, everything else passes through, and the walk
// ends damaged chains exactly where the page reader's count ends them.
#include "io/tiff/tiff_chain_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "io/iomviewstore.h"
#include "io/tiff/tiff_read.h"
#include "io/vavodivmio.h"
#include "core/iebitmap.h"
#include "tests/io/io_test_support.h"

namespace {

using kestrava::test::IOUnitTest;

TEST(TIFFChainView, PatchedFieldsShowInReadsOfEverySizeAndPlace) {
  TMemoryStream file;
  std::vector<uint8_t> bytes(64);
  // The bytes run from 0x40 to 0x7F, all different and none zero, so a byte that is shifted, left
  // unpatched or wrongly zeroed shows up in the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x40 + i);
  file.WriteBuffer(bytes.data(), 64);
  TIFFChainView view(file, 0);
  // The offset of the first IFD fills bytes 4 to 7 of a TIFF header; the flag picks little-endian,
  // so 0x11223344 must read as 44 33 22 11.
  view.ShowFirstIFD(0x11223344, true);
  // A next-IFD link of zero ends a chain, so the cut must show as four zero bytes at 30 to 33.
  view.CutChainAt(30);
  std::vector<uint8_t> expected = bytes;
  const uint8_t first[4] = {0x44, 0x33, 0x22, 0x11};
  std::memcpy(expected.data() + 4, first, 4);
  std::memset(expected.data() + 30, 0, 4);
  // Reads start before, inside and after both patched fields and may end inside them. The furthest
  // one ends at byte 51 of 64, so each must deliver its full count.
  for (int64_t at = 0; at < 40; ++at) {
    for (int64_t count = 1; count <= 12; ++count) {
      std::vector<uint8_t> got(static_cast<size_t>(count));
      ASSERT_EQ(view.Seek(at, soBeginning), at);
      ASSERT_EQ(view.Read(got.data(), count), count);
      EXPECT_EQ(std::memcmp(got.data(), expected.data() + at, static_cast<size_t>(count)), 0) << at << "+" << count;
    }
  }
  // A second call replaces the first patch; in big-endian order 0x11 comes first.
  view.ShowFirstIFD(0x11223344, false);
  uint8_t header[8];
  view.Seek(0, soBeginning);
  view.Read(header, 8);
  EXPECT_EQ(header[4], 0x11);
  EXPECT_EQ(header[7], 0x44);
  view.ShowWholeChain();
  view.Seek(28, soBeginning);
  view.Read(header, 8);
  EXPECT_EQ(std::memcmp(header, bytes.data() + 28, 8), 0);
}

TEST(TIFFChainView, PositionsCountFromTheBaseAndWritesPassThrough) {
  TMemoryStream file;
  const std::vector<uint8_t> bytes(20, 7);
  file.WriteBuffer(bytes.data(), 20);
  TIFFChainView view(file, 12);
  EXPECT_EQ(view.Size(), 8);
  // The end of the view, 8, is offset 20 of the file, so the write below appends and the file
  // grows to 23 bytes.
  EXPECT_EQ(view.Seek(0, soEnd), 8);
  const uint8_t more[3] = {1, 2, 3};
  EXPECT_EQ(view.Write(more, 3), 3);
  EXPECT_EQ(file.Size(), 23);
  EXPECT_EQ(static_cast<const uint8_t*>(file.Memory())[21], 2);
  // Offset 11 of the file exists but lies before the base, so the view has to turn this position
  // down itself.
  EXPECT_EQ(view.Seek(-1, soBeginning), -1);
}

class ChainWalk : public IOUnitTest {};

TEST_F(ChainWalk, EndsDamagedChainsWhereThePageReaderEndsThem) {
  TIEMViewStore strip;
  for (int32_t i = 0; i < 5; ++i) {
    strip.InsertImage(i);
    TIEBitmap page(8 + i, 4, ie8g);
    page.Fill(40 * i);
    strip.SetImage(i, page);
  }
  TMemoryStream original;
  strip.GetMIO().SaveToStreamTIFF(original);
  bool little = false;
  const std::vector<TIFFChainPage> pages = TIFFWalkChain(original, little);
  ASSERT_EQ(pages.size(), 5u);
  EXPECT_TRUE(little);

  struct Case {
    const char* name;
    int32_t linkPage;   // page whose link is changed, -1 none
    uint32_t linkTo;    // 0xFFFFFFFF: to the IFD of page 1
    int64_t truncateAt; // -1: keep the size
    int32_t count;      // pages both find
  };
  // A loop from page 3 to page 1 still counts pages 0 to 3, and only page 4 is lost. Cutting 10
  // bytes into the last IFD leaves its entry count and 8 bytes of a 12-byte entry, so that page is
  // dropped. Cutting at its link field leaves all entries whole, and the page counts although the
  // link is gone.
  const Case cases[] = {
      {"Sound", -1, 0, -1, 5},
      {"LoopBackToPageOne", 3, 0xFFFFFFFF, -1, 4},
      {"LinkPastTheEnd", 2, 0x7FFFFFF0, -1, 3},
      {"LinkIntoTheHeader", 1, 4, -1, 2},
      {"LastIFDCutShort", -1, 0, pages[4].IFD + 10, 4},
      {"EndsRightAfterTheLastEntries", -1, 0, pages[4].Link, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream file;
    original.Seek(0, soBeginning);
    file.LoadFromStream(original);
    auto* bytes = static_cast<uint8_t*>(file.Memory());
    if (c.linkPage >= 0) {
      const uint32_t to = c.linkTo == 0xFFFFFFFF ? pages[1].IFD : c.linkTo;
      // The link is copied in the host's byte order, which must match the little-endian file
      // checked above.
      std::memcpy(bytes + pages[static_cast<size_t>(c.linkPage)].Link, &to, 4);
    }
    if (c.truncateAt >= 0) file.SetSize(c.truncateAt);
    file.Seek(0, soBeginning);
    EXPECT_EQ(CountTiffPages(file), c.count);
    EXPECT_EQ(static_cast<int32_t>(TIFFWalkChain(file, little).size()), c.count);
  }
}

}  // namespace
