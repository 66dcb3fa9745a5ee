// The program's own TIFF reader reads back what the writer wrote: every stored form gives the
// image again in its own pixel format, and the page's parameters and metadata come back.
#include <gtest/gtest.h>

#include "core/iebitmap.h"
#include "core/ieicc.h"
#include "core/iemask.h"
#include "core/iestreams.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/tiff/tiff_lzw.h"
#include "io/tiff/tiff_read.h"
#include "tests/io/tiff/annotation_sample.h"
#include "tests/io/tiff/tiff_write_support.h"

namespace kestrava::test {
namespace {

// Writes images with the TIFF writer into memory, reads them back with the program's own reader
// and compares the two. Read fills a ReadBack with the image, parameters, alpha mask, page count
// and abort flag, and FirstDifferentPixel compares the pixels. The parameterised test does this
// for each storage case, with the LZW coder installed globally around it. Two further tests cover
// a very large Deflate page and a page inserted between two others with its metadata. Abort flags
// are asserted before the results are used.
struct ReadBack {
  TIEBitmap image;
  TIOParamsVals params;
  std::unique_ptr<TIEMask> mask;
  int32_t pages = 0;
  bool aborted = false;
};

// Reads page `index` of the file in memory in the pixel format it was stored from.
void Read(const std::vector<uint8_t>& file, int32_t index, ReadBack& out) {
  TIEMemStream stream(file.data(), int64_t(file.size()));
  // The native format has to be asked for before the read, since FirstDifferentPixel treats a
  // different pixel format as a difference.
  out.params.IsNativePixelFormat = true;
  out.params.SetPageIndex(index);
  TIEProgressInfo progress;
  progress.Aborting = &out.aborted;
  ReadTiffPage(&out.image, stream, out.pages, &out.params, progress, &out.mask);
}

// Index of the first pixel whose samples differ, or -1.
int64_t FirstDifferentPixel(TIEBitmap& a, TIEBitmap& b) {
  // Images of different size or format count as differing from pixel 0 on, so callers need no
  // check of their own.
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetPixelFormat() != b.GetPixelFormat())
    return 0;
  // Rounded up to whole bytes: a bilevel row 10 pixels wide takes (10 + 7) / 8 = 2.
  const size_t bytes = (size_t(a.GetWidth()) * size_t(IEBitsPerPixel[a.GetPixelFormat()]) + 7) / 8;
  for (int32_t y = 0; y < a.GetHeight(); ++y) {
    const uint8_t* p = a.GetScanline(y);
    // Copied before b's row is fetched, so the comparison does not rely on a's pointer outlasting
    // that call.
    std::vector<uint8_t> row(p, p + bytes);
    const uint8_t* q = b.GetScanline(y);
    for (size_t i = 0; i < bytes; ++i) {
      // The last byte of a bilevel row holds padding bits past the width.
      const bool padding = a.GetPixelFormat() == ie1g && i + 1 == bytes && a.GetWidth() % 8 != 0;
      // Keeps the leading bits that are pixels: for a width of 10 the last byte holds 2, and 0xFF
      // << 6 cut to a byte is 0xC0.
      const uint8_t keep = padding ? uint8_t(0xFF << (8 - a.GetWidth() % 8)) : 0xFF;
      // Byte offset turned into a pixel: byte 7 of a 24-bit row is 56 / 24 = pixel 2. For bilevel
      // rows this is the first pixel of the differing byte, not the exact one.
      if ((row[i] & keep) != (q[i] & keep)) return int64_t(y) * a.GetWidth() + int64_t(i * 8 / size_t(IEBitsPerPixel[a.GetPixelFormat()]));
    }
  }
  return -1;
}

class TiffRoundTripTest : public ::testing::TestWithParam<StorageCase> {
 protected:
  // The writer's LZW coder is a global hook, while the reader's is set in the parameters of each
  // read. The hook is cleared afterwards so that it does not leak into other tests of the process.
  void SetUp() override { IEGlobalTIFFLZWCompress = TIFFLZWCompress; }
  void TearDown() override { IEGlobalTIFFLZWCompress = nullptr; }
};

TEST_P(TiffRoundTripTest, ReaderGivesTheImageBack) {
  const StorageCase& c = GetParam();
  const auto [w, h] = PageSize(c);
  auto image = DrawCaseImage(c);
  TIOParamsVals params;
  AskFor(c, params);
  const WriteResult written = WriteToMemory(image.get(), params);
  ASSERT_EQ(written.pages, 1);

  ReadBack back;
  back.params.TIFF_LZWDecompress = TIFFLZWDecompress;
  Read(written.bytes, 0, back);
  ASSERT_FALSE(back.aborted);
  EXPECT_EQ(back.pages, 1);
  // Both Deflate choices are stored under the same tag, 32946, so the reader can't tell which was
  // asked for and reports ioTIFF_ZIP.
  EXPECT_EQ(back.params.TIFF_Compression, c.compression == ioTIFF_DEFLATE ? ioTIFF_ZIP : c.compression);
  EXPECT_EQ(back.params.TIFF_FillOrder, c.fillOrder);
  EXPECT_EQ(FirstDifferentPixel(back.image, *image), -1) << "format " << int(back.image.GetPixelFormat());
  // The pixel comparison sees only palette indexes; wrong colours behind them would pass without
  // this.
  if (c.format == ie8p) {
    for (int32_t i = 0; i < 256; ++i) {
      TIERGBTriple a{}, b{};
      image->GetPaletteColor(i, a);
      back.image.GetPaletteColor(i, b);
      EXPECT_EQ(a, b) << "palette entry " << i;
    }
  }
  // A mask must come back exactly when the case has alpha; asserted because the loop below
  // dereferences it.
  ASSERT_EQ(back.mask != nullptr, c.alpha);
  if (c.alpha) {
    // One flag ends both loops at the first mismatch, giving one failure instead of up to one per
    // pixel.
    bool same = true;
    for (int32_t y = 0; y < h && same; ++y)
      for (int32_t x = 0; x < w && same; ++x) same = back.mask->GetPixel(x, y) == image->GetAlpha(x, y);
    EXPECT_TRUE(same);
  }
}

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Formats, TiffRoundTripTest, ::testing::ValuesIn(kStorageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The page's parameters and metadata, over a document of three pages with a page inserted
// between the others.
// A Deflate page too large to be deflated in one call (67 MB of grey rows) goes through the
// zlib stream row by row, and reads back whole.
TEST(TiffRoundTripDeflateTest, PageTooLargeToDeflateAtOnceStreams) {
  // 8200 * 8200 = 67,240,000 bytes. The test checks only the result, not which path the writer
  // took, so a smaller side could quietly lose what it is for.
  constexpr int32_t kSide = 8200;
  TIEBitmap image(kSide, kSide, ie8g);
  for (int32_t y = 0; y < kSide; ++y) {
    uint8_t* row = image.GetScanline(y);
    // Blocks of 64 by 32 pixels, each 37 above its left neighbour, modulo 256: the block at x =
    // 448, y = 0 holds 7 * 37 = 259, stored as 3.
    for (int32_t x = 0; x < kSide; ++x) row[x] = uint8_t((x / 64 + y / 32) * 37);
  }
  TIOParamsVals params;
  params.SamplesPerPixel = 1;
  params.TIFF_Compression = ioTIFF_ZIP;
  params.TIFF_ZIPCompression = 0;
  const WriteResult written = WriteToMemory(&image, params);
  ASSERT_EQ(written.pages, 1);
  ReadBack back;
  Read(written.bytes, 0, back);
  ASSERT_FALSE(back.aborted);
  EXPECT_EQ(FirstDifferentPixel(back.image, image), -1);
}

TEST(TiffRoundTripMetadataTest, ParametersAndMetadataComeBack) {
  // Optional here: without the profile only the ICC checks are left out.
  const std::vector<uint8_t> icc = ReadFileBytes("/usr/share/color/icc/ghostscript/default_rgb.icc");
  auto image = DrawImage(ie24RGB, 90, 70);
  TIOParamsVals params;
  // Two different resolutions, so that swapped axes would show.
  params.SetDpiX(200);
  params.SetDpiY(100);
  params.TIFF_DocumentName = "Contract 12";
  params.TIFF_PageName = "Annex";
  params.TIFF_ImageDescription = "Signed copy";
  params.TIFF_PageNumber = 1;
  params.TIFF_PageCount = 3;
  params.TIFF_Compression = ioTIFF_PACKBITS;
  params.IPTC_Info.AddStringItem(2, 5, "Object");
  params.IPTC_Info.AddStringItem(2, 120, "Caption");
  params.XMP_Info = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  const std::vector<uint8_t> annotations = SampleAnnotationData();
  params.GetImagingAnnot().ParseTagData(annotations);
  params.ImagingAnnotTag = 32933;
  if (!icc.empty()) params.GetInputICC().LoadFromBuffer(icc);

  // Pages "first" and "last" first, the page under test inserted between them.
  auto other = DrawImage(ie1g, 64, 32);
  TIOParamsVals plain;
  plain.BitsPerSample = 1;
  plain.SamplesPerPixel = 1;
  plain.TIFF_Compression = ioTIFF_G4FAX;
  plain.TIFF_PageName = "first";
  WriteResult file = WriteToMemory(other.get(), plain);
  plain.TIFF_PageName = "last";
  // Index 1 in a file of one page appends "last". The next write uses index 1 again and so pushes
  // "last" to index 2.
  plain.SetPageIndex(1);
  file = WriteToMemory(other.get(), plain, &file.bytes);
  params.SetPageIndex(1);
  file = WriteToMemory(image.get(), params, &file.bytes);
  ASSERT_EQ(file.pages, 3);
  {
    TIEMemStream stream(file.bytes.data(), int64_t(file.bytes.size()));
    EXPECT_EQ(CountTiffPages(stream), 3);
  }

  ReadBack back;
  Read(file.bytes, 1, back);
  ASSERT_FALSE(back.aborted);
  const TIOParamsVals& p = back.params;
  EXPECT_EQ(p.DpiX, 200);
  EXPECT_EQ(p.DpiY, 100);
  EXPECT_EQ(p.TIFF_DocumentName, "Contract 12");
  EXPECT_EQ(p.TIFF_PageName, "Annex");
  EXPECT_EQ(p.TIFF_ImageDescription, "Signed copy");
  EXPECT_EQ(p.TIFF_PageNumber, 1);
  EXPECT_EQ(p.TIFF_PageCount, 3);
  EXPECT_EQ(p.TIFF_Compression, ioTIFF_PACKBITS);
  EXPECT_EQ(p.IPTC_Info.GetStringItem(p.IPTC_Info.IndexOf(2, 5)), "Object");
  EXPECT_EQ(p.IPTC_Info.GetStringItem(p.IPTC_Info.IndexOf(2, 120)), "Caption");
  EXPECT_EQ(p.XMP_Info, params.XMP_Info);
  EXPECT_EQ(p.ImagingAnnotTag, 32933);
  ASSERT_NE(p.ImagingAnnot, nullptr);
  // Rebuilt from the parsed annotations, the tag data must match the original byte for byte.
  EXPECT_EQ(p.ImagingAnnot->BuildTagData(), annotations);
  if (!icc.empty()) {
    ASSERT_NE(p.InputICC, nullptr);
    // With both ends given, std::equal also fails on different lengths.
    EXPECT_TRUE(std::equal(icc.begin(), icc.end(), p.InputICC->Data().begin(), p.InputICC->Data().end()));
  }
  EXPECT_EQ(FirstDifferentPixel(back.image, *image), -1);
  // The insertion must leave both neighbours readable and unchanged, at their new places 0 and 2.
  for (const int32_t page : {0, 2}) {
    ReadBack neighbour;
    Read(file.bytes, page, neighbour);
    EXPECT_EQ(neighbour.params.TIFF_PageName, page == 0 ? "first" : "last");
    EXPECT_EQ(FirstDifferentPixel(neighbour.image, *other), -1) << page;
  }
}

}  // namespace
}  // namespace kestrava::test
