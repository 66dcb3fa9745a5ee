// EXIF blocks: made by the TIFF writer, read back by the TIFF reader, checked with exiftool;
// thumbnails, the APP1 size limit, damaged and foreign data, the TIFF header search, the
// camera-raw thumbnail choice and the field copy.
#include "io/tiff/exif_block.h"

#include <gtest/gtest.h>

#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_write.h"
#include "tests/io/tiff/tiff_write_support.h"

namespace kestrava::test {
namespace {

// Sets the fields that ExpectEXIF checks after a round trip, so a value changed here must change
// there too. It leaves EXIF_Bitmap alone; tests that need a thumbnail add one afterwards.
void FillEXIF(TIOParamsVals& p) {
  p.EXIF_HasEXIFData = true;
  p.TIFF_ImageDescription = "Harbour at dawn";
  p.EXIF_Make = "Kestrel Optics";
  p.EXIF_Model = "KX-2";
  p.EXIF_DateTime = "2024:05:06 07:08:09";
  p.EXIF_Artist = "A. Writer";
  p.EXIF_XPComment = "Wide comment";
  p.EXIF_ExifVersion = "0230";
  p.EXIF_DateTimeOriginal = "2024:01:02 03:04:05";
  p.SetEXIFExposureTime(0.004);
  p.SetEXIFFNumber(5.6);
  p.SetEXIFExposureBiasValue(-0.7);
  p.SetEXIFFlash(16);
  p.EXIF_ISOSpeedRatings = {200, 400};
  p.EXIF_UserComment = "Comment text";
  // The length is passed because the literal holds zero bytes; without it the string would end
  // after "ASCII" and lose the three zeros of the eight-byte code. The "N" reference below needs
  // its length of 2 for the same reason.
  p.EXIF_UserCommentCode = std::string("ASCII\0\0\0", 8);
  p.EXIF_GPSVersionID = "2.2.0.0";
  p.EXIF_GPSLatitudeRef = std::string("N\0", 2);
  p.EXIF_GPSLatitudeDegrees = 48;
  p.EXIF_GPSLatitudeMinutes = 30;
  p.EXIF_GPSLatitudeSeconds = 15.5;
  p.EXIF_GPSMapDatum = "WGS-84";
  p.SetEXIFXResolution(72);
  p.SetEXIFYResolution(72);
}

// The fields FillEXIF sets, as the reader gives them back.
void ExpectEXIF(const TIOParamsVals& p) {
  EXPECT_TRUE(p.EXIF_HasEXIFData);
  // FillEXIF set TIFF_ImageDescription, not this field, so the check also covers the link between
  // the two.
  EXPECT_EQ(p.EXIF_ImageDescription, "Harbour at dawn");
  EXPECT_EQ(p.EXIF_Make, "Kestrel Optics");
  EXPECT_EQ(p.EXIF_Model, "KX-2");
  EXPECT_EQ(p.EXIF_DateTime, "2024:05:06 07:08:09");
  EXPECT_EQ(p.EXIF_Artist, "A. Writer");
  EXPECT_EQ(p.EXIF_XPComment, "Wide comment");
  EXPECT_EQ(p.EXIF_ExifVersion, "0230");
  EXPECT_EQ(p.EXIF_DateTimeOriginal, "2024:01:02 03:04:05");
  EXPECT_DOUBLE_EQ(p.EXIF_ExposureTime, 0.004);
  EXPECT_NEAR(p.EXIF_FNumber, 5.6, 1e-9);
  EXPECT_NEAR(p.EXIF_ExposureBiasValue, -0.7, 1e-9);
  EXPECT_EQ(p.EXIF_Flash, 16);
  EXPECT_EQ(p.EXIF_ISOSpeedRatings, (TIOInt2{200, 400}));
  EXPECT_EQ(p.EXIF_UserComment, "Comment text");
  EXPECT_EQ(p.EXIF_GPSVersionID, "2.2.0.0");
  EXPECT_EQ(p.EXIF_GPSLatitudeRef, std::string("N\0", 2));
  EXPECT_DOUBLE_EQ(p.EXIF_GPSLatitudeSeconds, 15.5);
  EXPECT_EQ(p.EXIF_GPSMapDatum, "WGS-84");
  // FillEXIF never sets DpiX directly; 72 arrives through the X resolution.
  EXPECT_EQ(p.DpiX, 72);
}

std::unique_ptr<TIEBitmap> Thumbnail(int32_t w, int32_t h) {
  auto image = DrawImage(ie24RGB, w, h, 3);
  return image;
}

// Sizes are compared first, so the loops never ask b for a pixel outside its bounds.
bool SamePixels(TIEBitmap& a, TIEBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
  for (int32_t y = 0; y < a.GetHeight(); ++y)
    for (int32_t x = 0; x < a.GetWidth(); ++x)
      if (a.GetPixelAsRGB(x, y) != b.GetPixelAsRGB(x, y)) return false;
  return true;
}

TEST(ExifBlockTest, FieldsComeBackWithoutThumbnail) {
  TIOParamsVals params;
  FillEXIF(params);
  const std::vector<uint8_t> block = IEBuildEXIFBlock(params, true);
  // More than six bytes must be there before block[6] and begin() + 6 below can be used.
  ASSERT_GT(block.size(), 6u);
  EXPECT_TRUE(IEIsEXIFBlock(block));
  EXPECT_EQ(block[6], 'I');
  // The form without header is byte for byte the marker form minus its first six bytes. Offsets
  // inside the block therefore count from the TIFF header at byte 6, not from the start of the
  // block.
  EXPECT_EQ(IEBuildEXIFBlock(params, false), std::vector<uint8_t>(block.begin() + 6, block.end()));

  TIOParamsVals read;
  ASSERT_TRUE(IELoadEXIFFromBlock(block, read));
  ExpectEXIF(read);
  // After a load with no thumbnail the bitmap object exists but is empty, so callers test IsEmpty
  // rather than null.
  ASSERT_NE(read.EXIF_Bitmap, nullptr);
  EXPECT_TRUE(read.EXIF_Bitmap->IsEmpty());
}

// Without a JPEG encoder installed the thumbnail is stored uncompressed, exactly.
TEST(ExifBlockTest, ThumbnailComesBackUpright) {
  TIOParamsVals params;
  FillEXIF(params);
  // 80 x 60 pixels at 3 bytes each make 14400 bytes, small enough to stay within a marker block.
  params.EXIF_Bitmap = Thumbnail(80, 60);
  TIOParamsVals read;
  ASSERT_TRUE(IELoadEXIFFromBlock(IEBuildEXIFBlock(params, true), read));
  ExpectEXIF(read);
  ASSERT_NE(read.EXIF_Bitmap, nullptr);
  EXPECT_TRUE(SamePixels(*read.EXIF_Bitmap, *params.EXIF_Bitmap));
  // Orientation 6 (the camera held turned): the thumbnail comes back turned upright.
  params.SetTIFFOrientation(6);
  TIOParamsVals turned;
  ASSERT_TRUE(IELoadEXIFFromBlock(IEBuildEXIFBlock(params, true), turned));
  EXPECT_EQ(turned.EXIF_Bitmap->GetWidth(), 60);
  EXPECT_EQ(turned.EXIF_Bitmap->GetHeight(), 80);
}

// A block for an APP1 marker fits in one: a thumbnail that would not fit is left out.
TEST(ExifBlockTest, MarkerBlockDropsATooLargeThumbnail) {
  TIOParamsVals params;
  FillEXIF(params);
  params.EXIF_Bitmap = Thumbnail(200, 150);  // 90000 bytes uncompressed
  const std::vector<uint8_t> marker = IEBuildEXIFBlock(params, true);
  ASSERT_FALSE(marker.empty());
  EXPECT_LE(int64_t(marker.size()), kIEMaxEXIFMarkerBytes);
  TIOParamsVals read;
  ASSERT_TRUE(IELoadEXIFFromBlock(marker, read));
  ExpectEXIF(read);
  EXPECT_TRUE(read.EXIF_Bitmap->IsEmpty());
  // Without header (no marker) the thumbnail stays.
  EXPECT_GT(int64_t(IEBuildEXIFBlock(params, false).size()), kIEMaxEXIFMarkerBytes);
  // Fields alone too large for a marker: no block at all rather than a cut one.
  params.EXIF_UserComment = std::string(70000, 'x');
  // Dropping the thumbnail cannot help here, since the 70000-character comment alone exceeds the
  // limit, so the result is an empty vector.
  EXPECT_TRUE(IEBuildEXIFBlock(params, true).empty());
}

TEST(ExifBlockTest, ThumbnailOver400PixelsIsNotLoaded) {
  TIOParamsVals params;
  FillEXIF(params);
  // Only the width breaks the limit, by one pixel. At 401 x 20 x 3 = 24060 bytes the thumbnail
  // fits in the marker, so it is the reader that leaves it out, while the fields still load.
  params.EXIF_Bitmap = Thumbnail(401, 20);
  TIOParamsVals read;
  ASSERT_TRUE(IELoadEXIFFromBlock(IEBuildEXIFBlock(params, true), read));
  ExpectEXIF(read);
  EXPECT_TRUE(read.EXIF_Bitmap->IsEmpty());
}

// Data that is not a block, or a block without TIFF data in it, leaves the record as it was.
TEST(ExifBlockTest, ForeignAndDamagedDataAreRefused) {
  TIOParamsVals params;
  FillEXIF(params);
  const std::vector<uint8_t> good = IEBuildEXIFBlock(params, true);
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  };
  // Each row fails at a different point. "No zero after Exif" carries a plausible TIFF header,
  // leaving the fifth byte as the fault. The bad IFD offset is 0xFFFF = 65535 in a block of 14
  // bytes. The cut block keeps 14 bytes after the Exif header, fewer than the 22 that a TIFF
  // header (8), an entry count (2) and one entry (12) take.
  const std::vector<Case> cases = {
      {"empty", {}},
      {"header cut short", {'E', 'x', 'i', 'f', 0}},
      {"no zero after Exif", {'E', 'x', 'i', 'f', 'X', 0, 'I', 'I', 42, 0, 8, 0, 0, 0}},
      {"XMP marker", {'h', 't', 't', 'p', ':', '/', '/', 'n', 's'}},
      {"header only", {'E', 'x', 'i', 'f', 0, 0}},
      {"not TIFF after the header", {'E', 'x', 'i', 'f', 0, 0, 'G', 'I', 'F', '8', '9', 'a', 0, 0}},
      {"IFD offset past the end", {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0}},
      {"cut inside IFD0", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
  };
  for (const Case& c : cases) {
    TIOParamsVals read;
    // A value set beforehand shows that a refused load has not overwritten the record.
    read.EXIF_Make = "unchanged";
    EXPECT_FALSE(IELoadEXIFFromBlock(c.data, read)) << c.name;
    EXPECT_EQ(read.EXIF_Make, "unchanged") << c.name;
    EXPECT_FALSE(read.EXIF_HasEXIFData) << c.name;
  }
  EXPECT_FALSE(IEIsEXIFBlock(std::vector<uint8_t>{'E', 'x', 'i', 'f'}));
}

TEST(ExifBlockTest, FindTIFFHeader) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    int64_t expected;
  };
  // A well-formed header at 135000, past the 131072 bytes that are searched, so only its distance
  // keeps it from being found.
  std::vector<uint8_t> far(140000, 0);
  far[135000] = 'I';
  far[135001] = 'I';
  far[135002] = 42;
  far[135004] = 8;
  // Expected positions count from where the search starts, not from the start of the stream. In
  // the skipped-offset row the first header points to 0x40 = 64 in an 18-byte stream, so the
  // search goes on and accepts the one at 8.
  const std::vector<Case> cases = {
      {"at the start", {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}, 0},
      {"after junk", {1, 2, 3, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0}, 3},
      {"camera-raw version", {9, 'I', 'I', 'R', 'O', 8, 0, 0, 0, 0, 0}, 1},
      {"offset past the end skipped", {'I', 'I', 42, 0, 0x40, 0, 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0}, 8},
      {"other version", {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0}, -1},
      {"fewer than 8 bytes", {'I', 'I', 42, 0, 0, 0, 0}, -1},
      {"beyond the searched 128 KB", far, -1},
  };
  for (const Case& c : cases) {
    TMemoryStream stream;
    const std::vector<uint8_t> prefix = {7, 7};
    stream.WriteBuffer(prefix.data(), 2);
    stream.WriteBuffer(c.data.data(), int64_t(c.data.size()));
    stream.SetPosition(2);
    // Offsets are checked against the whole stream, the prefix included.
    EXPECT_EQ(IEFindTIFFHeader(stream), c.expected) << c.name;
    // The search puts the stream back where it was, whether or not it found a header.
    EXPECT_EQ(stream.Position(), 2) << c.name;
  }
}

// Camera-raw TIFF data: IFD0 a large preview, IFD1 a small thumbnail; the smaller page that
// decodes is the thumbnail.
TEST(ExifBlockTest, CameraRawThumbnailIsTheSmallerPage) {
  struct Case {
    const char* name;
    int32_t w0, h0, w1, h1;
    int expected;  // page whose pixels become the thumbnail, -1 none
  };
  const Case cases[] = {
      {"large preview, small thumbnail", 600, 400, 160, 120, 1},
      {"small first page", 100, 80, 160, 120, 0},
      {"both over 400 pixels", 600, 400, 500, 410, -1},
  };
  // The two pages differ in size in every row, so SamePixels cannot take one for the other. Only
  // the first page gets the fields, so ExpectEXIF also shows that they come from IFD0 even when
  // the thumbnail comes from the second page.
  for (const Case& c : cases) {
    auto page0 = DrawImage(ie24RGB, c.w0, c.h0, 11);
    auto page1 = DrawImage(ie24RGB, c.w1, c.h1, 12);
    TMemoryStream stream;
    TIOParamsVals first;
    FillEXIF(first);
    TIEProgressInfo progress;
    ASSERT_EQ(WriteTiffPage(stream, false, page0.get(), first, progress), 1);
    TIOParamsVals second;
    // Page index 1 together with the true argument adds a second page to the stream, which the
    // returned count of 2 confirms.
    second.SetPageIndex(1);
    stream.SetPosition(0);
    ASSERT_EQ(WriteTiffPage(stream, true, page1.get(), second, progress), 2);
    stream.SetPosition(0);

    TIOParamsVals read;
    ASSERT_TRUE(IELoadEXIFFromTIFFStream(stream, read)) << c.name;
    // The load restores the position, and the tags-only load below relies on that because it does
    // not rewind.
    EXPECT_EQ(stream.Position(), 0);
    ExpectEXIF(read);
    ASSERT_NE(read.EXIF_Bitmap, nullptr);
    if (c.expected < 0) {
      EXPECT_TRUE(read.EXIF_Bitmap->IsEmpty()) << c.name;
    } else {
      EXPECT_TRUE(SamePixels(*read.EXIF_Bitmap, c.expected == 0 ? *page0 : *page1)) << c.name;
    }
    // The tags-only load leaves the bitmap empty even in the rows where a usable thumbnail exists.
    TIOParamsVals tagsOnly;
    ASSERT_TRUE(IELoadEXIFParamsFromTIFFStream(stream, tagsOnly));
    ExpectEXIF(tagsOnly);
    ASSERT_NE(tagsOnly.EXIF_Bitmap, nullptr);
    EXPECT_TRUE(tagsOnly.EXIF_Bitmap->IsEmpty());
  }
}

TEST(ExifBlockTest, CopyFollowsTheLinkedFields) {
  TIOParamsVals source;
  FillEXIF(source);
  source.TIFF_ImageDescription = "From the page";
  // Differs from the TIFF description on purpose: the copy must take the TIFF field and ignore
  // this one.
  source.EXIF_ImageDescription = "stale";
  source.SetEXIFOrientation(8);
  source.SetEXIFXResolution(96.7);
  source.EXIF_Bitmap = Thumbnail(10, 10);
  source.EXIF_HasEXIFData = true;
  TIOParamsVals target;
  IECopyEXIFParams(source, target);
  EXPECT_EQ(target.EXIF_ImageDescription, "From the page");
  EXPECT_EQ(target.EXIF_Make, "Kestrel Optics");
  EXPECT_EQ(target.EXIF_GPSMapDatum, "WGS-84");
  EXPECT_EQ(target.EXIF_Tags, source.EXIF_Tags);
  EXPECT_EQ(target.TIFF_Orientation, 8);
  EXPECT_DOUBLE_EQ(target.EXIF_XResolution, 96.7);
  // The resolution keeps its fraction, but the linked whole-number DPI is cut, not rounded: 96.7
  // gives 96.
  EXPECT_EQ(target.DpiX, 96);
  // The copy carries neither the data flag nor the thumbnail, though the source has both.
  EXPECT_FALSE(target.EXIF_HasEXIFData);
  EXPECT_EQ(target.EXIF_Bitmap, nullptr);
}

// exiftool reads the block as the TIFF data it is.
TEST(ExifBlockTest, ExifToolReadsTheBlock) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
  TempDir dir;
  TIOParamsVals params;
  FillEXIF(params);
  params.EXIF_Bitmap = Thumbnail(64, 48);
  // Built without the Exif header, the block starts with the TIFF header and can be saved as a
  // TIFF file.
  SaveBytes(dir / "block.tif", IEBuildEXIFBlock(params, false));
  std::string out;
  // Three -s options print bare values, one per line, and -n keeps numbers unformatted, so the
  // exposure reads 0.004 and not 1/250. The IFD1 width shows that the thumbnail sits in the second
  // directory.
  RunTool({"exiftool", "-s", "-s", "-s", "-n", "-Make", "-ExposureTime", "-GPSMapDatum", "-IFD1:ImageWidth",
             (dir / "block.tif").string()},
            &out, ToolOutput::StdoutAndStderr);
  // Error output lands in the same string, so a warning from exiftool would fail the comparison
  // too.
  EXPECT_EQ(out, "Kestrel Optics\n0.004\nWGS-84\n64\n");
}

}  // namespace
}  // namespace kestrava::test
