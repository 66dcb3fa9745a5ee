// Tests of the multi-page component on a window-less strip: page records kept in step with the
// strip, whole-document TIFF saves and loads of 10 to 1000 pages with per-page parameters
// (checked with libtiff's tiffinfo and tiffdump), loads before the selected page, unreadable
// pages kept through load and save, big-endian files, embedded data, and saves that fail or
// are aborted midway leaving the document untouched.
#include "io/vavodivmio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iefiles.h"
#include "core/iestreams.h"
#include "core/ietempfiles.h"
#include "core/ievirtualimagelist.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_chain_view.h"
#include "io/tiff/tiff_handler.h"
#include "io/vavodivio.h"
#include "tests/io/io_test_support.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/same_pixels.h"
#include "tests/support/tiff_tools.h"

namespace {

using kestrava::test::IOUnitTest;
using kestrava::test::ReadFileBytes;
using kestrava::test::RunTool;
using kestrava::test::SamePixels;
using kestrava::test::TempDir;
using kestrava::test::WriteFileBytes;

// Page i of a test document: three kinds in turn (bilevel, grey, colour) with content that
// depends on i, so that swapped or repeated pages show.
std::unique_ptr<TIEBitmap> MakePage(int32_t i) {
  static constexpr TIEPixelFormat kKinds[] = {ie1g, ie8g, ie24RGB};
  const TIEPixelFormat format = kKinds[i % 3];
  const int32_t width = 24 + i % 7, height = 10 + i % 5;
  auto page = std::make_unique<TIEBitmap>(width, height, format);
  page->Fill(0);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const auto v = static_cast<uint8_t>(x * 9 + y * 5 + i * 17);
      if (format == ie1g) {
        uint8_t& byte = page->GetScanline(y)[x / 8];
        const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
        byte = (v & 0x20) != 0 ? (byte | bit) : (byte & ~bit);
      } else if (format == ie8g) {
        page->SetPixel_ie8(x, y, v);
      } else {
        page->SetPixel24(x, y, v | uint32_t(255 - v) << 8 | uint32_t(i % 256) << 16);
      }
    }
  }
  return page;
}

// The parameters page i is saved with: a compression of its kind, a name and a resolution.
void SetPageParams(TIOParamsVals& p, int32_t i) {
  switch (i % 3) {
    case 0:
      p.BitsPerSample = 1;
      p.SamplesPerPixel = 1;
      p.TIFF_PhotometInterpret = ioTIFF_WHITEISZERO;
      p.TIFF_Compression = ioTIFF_G4FAX;
      break;
    case 1:
      p.BitsPerSample = 8;
      p.SamplesPerPixel = 1;
      p.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
      p.TIFF_Compression = ioTIFF_LZW;
      break;
    default:
      p.BitsPerSample = 8;
      p.SamplesPerPixel = 3;
      p.TIFF_PhotometInterpret = ioTIFF_RGB;
      p.TIFF_Compression = i % 2 ? ioTIFF_PACKBITS : ioTIFF_UNCOMPRESSED;
      break;
  }
  p.TIFF_PageName = "page " + std::to_string(i);
  p.SetDpiX(100 + i);
  p.SetDpiY(200 + i % 3);
}

// A strip holding n pages with their parameters.
void FillStrip(TIEMViewStore& strip, int32_t n, int32_t first = 0) {
  TVavodIvMIO& mio = strip.GetMIO();
  for (int32_t i = 0; i < n; ++i) {
    const int32_t at = strip.ImageCount();
    ASSERT_TRUE(strip.InsertImage(at));
    ASSERT_TRUE(strip.SetImage(at, *MakePage(first + i)));
    SetPageParams(*mio.GetParams(at), first + i);
  }
}


// Checks that strip page `at` holds document page i with its parameters.
void ExpectPage(TIEMViewStore& strip, int32_t at, int32_t i, int32_t pageCount, const std::string& fileName) {
  SCOPED_TRACE("strip page " + std::to_string(at) + " = document page " + std::to_string(i));
  TIEBitmap loaded;
  ASSERT_TRUE(strip.CopyToIEBitmap(at, loaded));
  EXPECT_TRUE(SamePixels(loaded, *MakePage(i)));
  const TIOParamsVals& p = *strip.GetMIO().GetParams(at);
  TIOParamsVals expected;
  SetPageParams(expected, i);
  EXPECT_EQ(p.TIFF_Compression, expected.TIFF_Compression);
  EXPECT_EQ(p.TIFF_PageName, expected.TIFF_PageName);
  EXPECT_EQ(p.DpiX, expected.DpiX);
  EXPECT_EQ(p.DpiY, expected.DpiY);
  EXPECT_EQ(p.TIFF_ImageIndex, at);
  EXPECT_EQ(p.ImageCount, pageCount);
  EXPECT_EQ(p.FileType, ioTIFF);
  EXPECT_EQ(p.FileName, fileName);
  EXPECT_EQ(strip.GetImageDelayTime(at), 100);
}

// Number of directories libtiff's tools find: the lines that start a directory's listing.
int32_t ToolPageCount(const std::string& tool, const std::filesystem::path& file) {
  std::string out;
  if (RunTool({tool, file.string()}, &out) != 0) return -1;
  const std::string start = tool == "tiffinfo" ? "TIFF Directory at offset" : "Directory ";
  int32_t count = 0;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(start, 0) == 0) ++count;
  }
  return count;
}

class MultiPage : public IOUnitTest {
 protected:
  // A document of `pages` pages saved by the component as le.tif, and the same turned
  // big-endian by libtiff's tiffcp as be.tif.
  void SaveLittleAndBigEndian(int32_t pages) {
    {
      TIEMViewStore source;
      FillStrip(source, pages);
      source.GetMIO().SaveToFileTIFF(little.string());
    }
    ASSERT_EQ(RunTool({"tiffcp", "-B", little.string(), big.string()}), 0);
  }

  TempDir dir;
  const std::filesystem::path little = dir / "le.tif", big = dir / "be.tif";
};

// --- Page records in step with the strip -------------------------------------------------------

TEST_F(MultiPage, RecordsFollowInsertsDeletesAndMovesOfTheStrip) {
  TIEMViewStore strip;
  TVavodIvMIO& mio = strip.GetMIO();
  ASSERT_TRUE(strip.InsertImage(0));
  // The first page of an empty strip gets the defaults only.
  EXPECT_EQ(mio.GetParams(0)->TIFF_Compression, ioTIFF_UNCOMPRESSED);
  const TIOTIFFCompression kinds[] = {ioTIFF_LZW, ioTIFF_G4FAX, ioTIFF_PACKBITS};
  mio.GetParams(0)->TIFF_Compression = kinds[0];
  for (int32_t i = 1; i < 3; ++i) {
    ASSERT_TRUE(strip.InsertImage(i));
    mio.GetParams(i)->TIFF_Compression = kinds[i];
  }
  for (int32_t i = 0; i < 3; ++i) mio.GetParams(i)->TIFF_PageName = std::to_string(i);

  // Inserting at 1: defaults, but the encoding of the page it displaces.
  ASSERT_TRUE(strip.InsertImage(1));
  ASSERT_EQ(mio.ParamsCount(), 4);
  EXPECT_EQ(mio.GetParams(1)->TIFF_Compression, ioTIFF_G4FAX);
  EXPECT_EQ(mio.GetParams(1)->TIFF_PageName, "");
  EXPECT_EQ(mio.GetParams(2)->TIFF_PageName, "1");
  // Appending takes the encoding of the last page.
  ASSERT_TRUE(strip.InsertImage(99));
  EXPECT_EQ(mio.GetParams(4)->TIFF_Compression, ioTIFF_PACKBITS);

  strip.DeleteImage(1);
  strip.DeleteImage(3);
  ASSERT_EQ(mio.ParamsCount(), 3);
  // Moving page 0 past the end appends its record.
  strip.MoveImage(0, 5);
  EXPECT_EQ(mio.GetParams(2)->TIFF_PageName, "0");
  EXPECT_EQ(mio.GetParams(0)->TIFF_PageName, "1");
  mio.ExchangeParams(0, 2);
  EXPECT_EQ(mio.GetParams(0)->TIFF_PageName, "0");
  mio.MoveParams(7, 0);  // ignored
  EXPECT_EQ(mio.GetParams(7), nullptr);

  mio.DuplicateFirstParams();
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(mio.GetParams(i)->TIFF_Compression, ioTIFF_LZW);
  EXPECT_EQ(mio.GetParams(1)->TIFF_PageName, "2");
}

// A page taken whole (as the open takes a large page from its worker) lies in a temporary file
// of its own, also when it was read into memory, so that a document of many large pages does not
// hold them in memory: the strip lends it as itself, a copy shares its file, a save writes it,
// and a page set over it, or its deletion, lets it go.
TEST_F(MultiPage, APageTakenWholeStaysItsOwnUntilReplaced) {
  constexpr int32_t kWidth = 4096, kHeight = 1400;  // 17 MB of colour
  TIEMViewStore strip(true);
  ASSERT_TRUE(strip.InsertImage(0));
  ASSERT_TRUE(strip.InsertImage(1));
  TIEBitmap page;
  ASSERT_TRUE(page.Allocate(kWidth, kHeight, ie24RGB));
  ASSERT_EQ(page.GetLocation(), ieMemory);
  page.Fill(0x336699);
  ASSERT_TRUE(strip.TakeImage(0, page));
  EXPECT_EQ(strip.GetTIEBitmap(0)->GetLocation(), ieFile);
  strip.ReleaseBitmap(strip.GetTIEBitmap(0).get(), false);
  EXPECT_TRUE(page.IsEmpty());
  TIEBitmap small(10, 10, ie24RGB);
  small.Fill(0x0000FF);
  ASSERT_TRUE(strip.SetImage(1, small));
  EXPECT_EQ(strip.ImageOriginalWidth(0), kWidth);
  EXPECT_EQ(strip.ImageOriginalHeight(0), kHeight);
  const std::shared_ptr<TIEBitmap> lent = strip.GetTIEBitmap(0);
  ASSERT_NE(lent, nullptr);
  EXPECT_EQ(lent, strip.GetTIEBitmap(0)) << "the page itself, not a copy";
  lent->GetScanline(5)[0] = 0x11;  // changed in place
  EXPECT_TRUE(strip.ReleaseBitmap(lent.get(), true));
  TIEBitmap copy;
  ASSERT_TRUE(strip.CopyToIEBitmap(0, copy));
  EXPECT_EQ(copy.GetLocation(), ieFile);
  EXPECT_EQ(copy.GetScanline(5)[0], 0x11);
  EXPECT_EQ(copy.GetPixelAsRGB(100, 100), (TIERGBTriple{0x33, 0x66, 0x99}));
  copy.GetScanline(5)[0] = 0x22;  // a copy written takes a file of its own
  TIEBitmap again;
  ASSERT_TRUE(strip.CopyToIEBitmap(0, again));
  EXPECT_EQ(again.GetScanline(5)[0], 0x11);
  const auto file = dir / "taken.tif";
  strip.GetMIO().SaveToFileTIFF(file.string());
  ASSERT_FALSE(strip.GetMIO().Aborting);
  TVavodIvIO read;
  read.LoadFromFileTIFF(file.string());
  ASSERT_FALSE(read.Aborting);
  EXPECT_EQ(read.GetIEBitmap()->GetWidth(), kWidth);
  EXPECT_EQ(read.GetIEBitmap()->GetPixelAsRGB(100, 100), (TIERGBTriple{0x33, 0x66, 0x99}));
  {
    // A replacement the list cannot take (no file may grow past 16 bytes) leaves the page whole.
    const kestrava::test::FileSizeLimit full(16);
    EXPECT_FALSE(strip.SetImage(0, small));
  }
  EXPECT_EQ(strip.ImageOriginalWidth(0), kWidth);
  TIEBitmap kept;
  ASSERT_TRUE(strip.CopyToIEBitmap(0, kept));
  EXPECT_EQ(kept.GetScanline(5)[0], 0x11);
  EXPECT_EQ(kept.GetPixelAsRGB(100, 100), (TIERGBTriple{0x33, 0x66, 0x99}));
  // Replaced by a small page, which goes into the list.
  ASSERT_TRUE(strip.SetImage(0, small));
  EXPECT_EQ(strip.ImageOriginalWidth(0), 10);
  TIEBitmap replaced;
  ASSERT_TRUE(strip.CopyToIEBitmap(0, replaced));
  EXPECT_EQ(replaced.GetPixelAsRGB(3, 3), (TIERGBTriple{0, 0, 0xFF}));
  strip.DeleteImage(0);
  EXPECT_EQ(strip.ImageCount(), 1);
}

// A page lent out (as the image processor works on a page, in place) and given back changed
// when the store cannot take its new pixels keeps its old ones, also for whoever holds the
// image, and stays what its file stores.
TEST_F(MultiPage, ALentPageTheStoreCannotTakeBackKeepsItsPixels) {
  TIEMViewStore strip(true);
  FillStrip(strip, 2);
  TVavodIvMIO& mio = strip.GetMIO();
  mio.SetStoredPage(1, std::make_shared<TMemoryStream>(), false);
  ASSERT_TRUE(mio.WritesStoredPage(1));
  TIEBitmap before;
  ASSERT_TRUE(strip.CopyToIEBitmap(1, before));
  const std::shared_ptr<TIEBitmap> lent = strip.GetTIEBitmap(1);
  ASSERT_NE(lent, nullptr);
  TIEBitmap other(60, 40, ie24RGB);
  other.Fill(0x00FF00);
  lent->Assign(&other);
  {
    // No file grows past 16 bytes.
    const kestrava::test::FileSizeLimit full(16);
    EXPECT_FALSE(strip.ReleaseBitmap(lent.get(), true));
  }
  EXPECT_TRUE(SamePixels(*lent, before));
  TIEBitmap after;
  ASSERT_TRUE(strip.CopyToIEBitmap(1, after));
  EXPECT_TRUE(SamePixels(after, before));
  EXPECT_TRUE(mio.WritesStoredPage(1));
}

// A page another program wrote into a file of packed rows (as the PDF import's renderer writes
// its pages) becomes the page's image where it lies, in place of what the page held, whose
// block goes; an index without a page, or an entry of no store, is refused.
TEST_F(MultiPage, APageWhereItWasWrittenTakesItsEntry) {
  TIEMViewStore strip(true);
  ASSERT_TRUE(strip.InsertImage(0));
  TIEBitmap small(10, 10, ie24RGB);
  small.Fill(0x0000FF);
  ASSERT_TRUE(strip.SetImage(0, small));
  TIEBitmap page(30, 20, ie24RGB);
  std::string samples;
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x) {
      page.SetPixel24(x, y, static_cast<uint32_t>(x * 8 << 16 | y * 12 << 8 | 0x80));
      samples += {char(x * 8), char(y * 12), char(0x80)};
    }
  const std::shared_ptr<TIEPackedRowsFile> file = TIEPackedRowsFile::Create(IETempPath());
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(::pwrite(file->Handle(), samples.data(), samples.size(), 0), ssize_t(samples.size()));
  TIEVirtualImageList& store = strip.Images();
  TIEVirtualImageEntry* entry = store.AddPackedImage(file, 0, 30, 20);
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(strip.SetImageEntry(1, entry));
  TIEVirtualImageEntry stranger;
  EXPECT_FALSE(strip.SetImageEntry(0, &stranger));
  ASSERT_TRUE(strip.SetImageEntry(0, entry));
  EXPECT_EQ(store.ImageCount(), 1) << "the page's former block goes";
  EXPECT_EQ(strip.ImageOriginalWidth(0), 30);
  TIEBitmap back;
  ASSERT_TRUE(strip.CopyToIEBitmap(0, back));
  EXPECT_TRUE(SamePixels(back, page));
  strip.DeleteImage(0);
  EXPECT_EQ(store.ImageCount(), 0);
}

// A load (as a merge of several files runs it) puts a page of 64 MB or more into the strip
// whole, in a temporary file of its own, with its reduced preview, instead of copying it into
// the store (it was held twice); smaller pages are copied into the store as before.
TEST_F(MultiPage, ALoadTakesALargePageWholeAndCopiesSmallOnes) {
  const auto file = dir / "large.tif";
  ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                     "import sys\nfrom PIL import Image\n"
                     "small = Image.new('RGB', (10, 10), (0, 0, 255))\n"
                     "large = Image.new('RGB', (4800, 4800), (0x33, 0x66, 0x99))\n"
                     "large.paste((255, 255, 255), (0, 0, 4800, 10))\n"
                     "small.save(sys.argv[1], compression='tiff_adobe_deflate', save_all=True, append_images=[large])",
                     file.string()}),
            0)
      << "needs Pillow";
  TIEMViewStore strip(true);
  strip.GetMIO().LoadFromFile(file.string());
  ASSERT_FALSE(strip.GetMIO().Aborting) << strip.GetMIO().ErrorText;
  ASSERT_EQ(strip.ImageCount(), 2);
  EXPECT_EQ(strip.Images().ImageCount(), 1) << "only the small page is in the store";
  const std::shared_ptr<TIEBitmap> large = strip.GetTIEBitmap(1);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(large, strip.GetTIEBitmap(1)) << "the page itself, not a copy";
  EXPECT_EQ(large->GetLocation(), ieFile);
  ASSERT_NE(large->GetPreview(), nullptr);
  EXPECT_EQ(large->GetPreview()->GetPixelAsRGB(100, 100), (TIERGBTriple{0x99, 0x66, 0x33}));
  EXPECT_EQ(large->GetWidth(), 4800);
  EXPECT_EQ(large->GetPixelAsRGB(100, 3), (TIERGBTriple{255, 255, 255}));
  EXPECT_EQ(large->GetPixelAsRGB(100, 100), (TIERGBTriple{0x99, 0x66, 0x33}));
  EXPECT_TRUE(strip.ReleaseBitmap(large.get(), false));
  TIEBitmap small;
  ASSERT_TRUE(strip.CopyToIEBitmap(0, small));
  EXPECT_EQ(small.GetPixelAsRGB(3, 3), (TIERGBTriple{255, 0, 0}));
}

TEST_F(MultiPage, AttachingCatchesUpAndAGoingStripIsForgotten) {
  TVavodIvMIO mio;
  {
    TIEMViewStore strip;
    strip.InsertImage(0);
    strip.InsertImage(1);
    mio.SetAttachedMView(&strip);
    EXPECT_EQ(mio.ParamsCount(), 2);
    strip.InsertImage(0);
    EXPECT_EQ(mio.ParamsCount(), 3);
  }
  EXPECT_EQ(mio.GetAttachedMView(), nullptr);
  TMemoryStream stream;
  mio.SaveToStreamTIFF(stream);  // no strip: nothing is written
  EXPECT_EQ(stream.Size(), 0);
}

// --- Whole documents ------------------------------------------------------------------------

class MultiPageRoundTrip : public MultiPage, public ::testing::WithParamInterface<int32_t> {};

TEST_P(MultiPageRoundTrip, EveryPageAndItsParametersComeBack) {
  const int32_t n = GetParam();
  const std::filesystem::path file = dir / "doc.tif";
  {
    TIEMViewStore strip;
    FillStrip(strip, n);
    TVavodIvMIO& mio = strip.GetMIO();
    std::vector<int32_t> progress;
    mio.OnProgress = [&](TVavodIvMIO&, int32_t percent) { progress.push_back(percent); };
    mio.SaveToFile(file.string());
    ASSERT_FALSE(mio.Aborting);
    ASSERT_EQ(progress.size(), static_cast<size_t>(n) + 1);
    EXPECT_EQ(progress.back(), 100);
  }
  for (const char* tool : {"tiffinfo", "tiffdump"}) {
    if (kestrava::test::HaveTool(tool)) {
      EXPECT_EQ(ToolPageCount(tool, file), n) << tool;
    }
  }

  // The largest document is held in memory, the others in a temporary file.
  TIEMViewStore strip(n < 1000);
  TVavodIvMIO& mio = strip.GetMIO();
  mio.NativePixelFormat = true;  // grey pages stay grey
  mio.AutoAdjustDPI = false;     // the pages keep their own resolutions and pixels
  int32_t finished = 0;
  mio.OnFinishWork = [&](TVavodIvMIO&) { ++finished; };
  mio.LoadFromFile(file.string());
  ASSERT_FALSE(mio.Aborting);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(strip.GetRepaintCount(), 1);  // locked during the load
  ASSERT_EQ(strip.ImageCount(), n);
  ASSERT_EQ(mio.ParamsCount(), n);
  EXPECT_TRUE(mio.LastFileName.empty());
  for (int32_t i = 0; i < n; ++i) ExpectPage(strip, i, i, n, file.string());
}

INSTANTIATE_TEST_SUITE_P(Pages, MultiPageRoundTrip, ::testing::Values(10, 100, 1000));

TEST_F(MultiPage, ThreePagesReportProgressByThirds) {
  TIEMViewStore strip;
  FillStrip(strip, 3);
  std::vector<int32_t> progress;
  strip.GetMIO().OnProgress = [&](TVavodIvMIO&, int32_t percent) { progress.push_back(percent); };
  TMemoryStream stream;
  strip.GetMIO().SaveToStreamTIFF(stream);
  EXPECT_EQ(progress, (std::vector<int32_t>{0, 33, 66, 100}));
}

TEST_F(MultiPage, PagesReadThroughTheShortChainEqualPagesReadFromTheWholeFile) {
  TIEMViewStore strip;
  FillStrip(strip, 12);
  const std::filesystem::path file = dir / "doc.tif";
  strip.GetMIO().SaveToFileTIFF(file.string());
  TIEMViewStore loaded;
  loaded.GetMIO().LoadFromFileTIFF(file.string());
  ASSERT_EQ(loaded.ImageCount(), 12);
  for (int32_t i : {1, 7, 11}) {
    SCOPED_TRACE(i);
    TIEBitmap direct;
    TVavodIvIO io(direct);
    io.Params().TIFF_ImageIndex = i;
    io.LoadFromFileTIFF(file.string());
    ASSERT_FALSE(io.Aborting);
    TIEBitmap page;
    ASSERT_TRUE(loaded.CopyToIEBitmap(i, page));
    EXPECT_TRUE(SamePixels(page, direct));
    const TIOParamsVals& a = *loaded.GetMIO().GetParams(i);
    const TIOParamsVals& b = io.Params();
    EXPECT_EQ(a.ImageCount, b.ImageCount);
    EXPECT_EQ(a.TIFF_PageName, b.TIFF_PageName);
    EXPECT_EQ(a.StoredWidth, b.StoredWidth);
    EXPECT_EQ(a.TIFF_Compression, b.TIFF_Compression);
    EXPECT_EQ(a.TIFF_PhotometInterpret, b.TIFF_PhotometInterpret);
  }
}

TEST_F(MultiPage, PagesGoBeforeTheSelectedPage) {
  const std::filesystem::path file = dir / "three.tif";
  {
    TIEMViewStore source;
    FillStrip(source, 3, 100);
    source.GetMIO().SaveToFileTIFF(file.string());
  }
  TIEMViewStore strip(false);
  FillStrip(strip, 5);
  strip.SetSelectedImage(2);
  strip.GetMIO().NativePixelFormat = true;
  strip.GetMIO().AutoAdjustDPI = false;
  strip.GetMIO().LoadFromFileTIFF(file.string());
  ASSERT_EQ(strip.ImageCount(), 8);
  for (int32_t k = 0; k < 3; ++k) ExpectPage(strip, 2 + k, 100 + k, 3, file.string());
  TIEBitmap old;
  ASSERT_TRUE(strip.CopyToIEBitmap(5, old));
  EXPECT_TRUE(SamePixels(old, *MakePage(2)));
  EXPECT_EQ(strip.GetMIO().GetParams(5)->TIFF_PageName, "page 2");
}

// Gives page `index` of the TIFF file a compression nobody knows, in the file's byte order.
void BreakPage(const std::filesystem::path& file, size_t index) {
  std::vector<unsigned char> bytes = ReadFileBytes(file);
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  bool little = true;
  const auto chain = TIFFWalkChain(stream, little);
  ASSERT_LT(index, chain.size());
  const auto get16 = [&](size_t at) { return little ? bytes[at] | bytes[at + 1] << 8 : bytes[at] << 8 | bytes[at + 1]; };
  const size_t ifd = chain[index].IFD;
  bool patched = false;
  for (int e = 0; e < get16(ifd); ++e) {
    unsigned char* entry = bytes.data() + ifd + 2 + 12 * e;
    if (get16(ifd + 2 + 12 * e) != 259) continue;
    // A SHORT sits at the start of the value field, in the file's byte order: 12345.
    entry[8] = little ? 0x39 : 0x30;
    entry[9] = little ? 0x30 : 0x39;
    patched = true;
  }
  ASSERT_TRUE(patched);
  WriteFileBytes(file, bytes);
}

// Page `index` of each file as the page-chain handler holds it: its tags and data blocks.
void ExpectSameStoredPage(const std::filesystem::path& a, int32_t indexA, const std::filesystem::path& b,
                          int32_t indexB) {
  TIETIFFHandler first(a.string()), second(b.string());
  ASSERT_NE(first.Page(indexA), nullptr);
  ASSERT_NE(second.Page(indexB), nullptr);
  const TIETIFFTagList& x = *first.Page(indexA);
  const TIETIFFTagList& y = *second.Page(indexB);
  ASSERT_EQ(x.size(), y.size());
  for (size_t k = 0; k < x.size(); ++k) {
    EXPECT_EQ(x[k].Tag, y[k].Tag);
    EXPECT_EQ(x[k].Count, y[k].Count);
    EXPECT_EQ(x[k].Blocks, y[k].Blocks) << x[k].Tag;
    EXPECT_EQ(x[k].Data, y[k].Data) << x[k].Tag;
    if (x[k].Kind == TIETIFFValueKind::Inline) {
      EXPECT_EQ(x[k].Value, y[k].Value) << x[k].Tag;
    }
  }
}

// A page the reader cannot decode keeps its place through a load and a save over the same
// file: no page is lost, the bad page's stored bytes come back unchanged, and libtiff's tools
// count every page of the saved file.
TEST_F(MultiPage, AnUnreadablePageKeepsItsPlaceThroughLoadAndSave) {
  constexpr int32_t kPages = 200;
  constexpr int32_t kBad = 50;  // the user's page 51
  const std::filesystem::path file = dir / "doc.tif", original = dir / "original.tif";
  {
    TIEMViewStore source;
    FillStrip(source, kPages);
    source.GetMIO().SaveToFileTIFF(file.string());
  }
  BreakPage(file, kBad);
  std::filesystem::copy_file(file, original);

  TIEMViewStore strip;
  TVavodIvMIO& mio = strip.GetMIO();
  mio.NativePixelFormat = true;
  mio.AutoAdjustDPI = false;
  int32_t finished = 0;
  mio.OnFinishWork = [&](TVavodIvMIO&) { ++finished; };
  mio.LoadFromFileTIFF(file.string());
  EXPECT_TRUE(mio.Aborting);
  EXPECT_EQ(mio.ErrorText, "Page 51 could not be read; kept as stored in the file.");
  EXPECT_EQ(finished, 1);
  ASSERT_EQ(strip.ImageCount(), kPages);
  ASSERT_EQ(mio.ParamsCount(), kPages);
  for (int32_t i = 0; i < kPages; ++i) EXPECT_EQ(mio.IsPageUnreadable(i), i == kBad) << i;
  TIEBitmap none;
  EXPECT_FALSE(strip.CopyToIEBitmap(kBad, none));
  for (int32_t i : {0, kBad - 1, kBad + 1, kPages - 1}) ExpectPage(strip, i, i, kPages, file.string());

  mio.SaveToFileTIFF(file.string());
  ASSERT_FALSE(mio.Aborting) << mio.ErrorText;
  for (const char* tool : {"tiffinfo", "tiffdump"}) {
    if (kestrava::test::HaveTool(tool)) {
      EXPECT_EQ(ToolPageCount(tool, file), kPages) << tool;
    }
  }
  ExpectSameStoredPage(original, kBad, file, kBad);

  TIEMViewStore again;
  again.GetMIO().NativePixelFormat = true;
  again.GetMIO().AutoAdjustDPI = false;
  again.GetMIO().LoadFromFileTIFF(file.string());
  ASSERT_EQ(again.ImageCount(), kPages);
  for (int32_t i = 0; i < kPages; ++i) {
    EXPECT_EQ(again.GetMIO().IsPageUnreadable(i), i == kBad) << i;
    if (i != kBad) ExpectPage(again, i, i, kPages, file.string());
  }
}

// Unreadable pages first, last and of a big-endian file: kept in place and written back into
// the little-endian document; a page whose samples depend on the byte order they were stored
// in cannot be turned, and the save is refused, naming it, with the file as it was.
TEST_F(MultiPage, UnreadablePagesAtTheEndsAndInBigEndianFiles) {
  KESTRAVA_REQUIRE_TOOL("tiffcp");
  ASSERT_NO_FATAL_FAILURE(SaveLittleAndBigEndian(5));
  for (const auto& file : {little, big}) {
    SCOPED_TRACE(file.filename().string());
    BreakPage(file, 0);
    BreakPage(file, 4);
    const std::filesystem::path copy = dir / ("copy-" + file.filename().string());
    std::filesystem::copy_file(file, copy);
    TIEMViewStore strip;
    strip.GetMIO().LoadFromFileTIFF(file.string());
    EXPECT_EQ(strip.GetMIO().ErrorText, "Pages 1, 5 could not be read; kept as stored in the file.");
    // The same for the caller to say in its own language.
    EXPECT_EQ(strip.GetMIO().Reason.Kind, TIEReasonKind::PagesKeptStored);
    EXPECT_EQ(strip.GetMIO().Reason.Numbers, (std::vector<int64_t>{1, 5}));
    ASSERT_EQ(strip.ImageCount(), 5);
    const std::filesystem::path saved = dir / ("saved-" + file.filename().string());
    strip.GetMIO().SaveToFileTIFF(saved.string());
    ASSERT_FALSE(strip.GetMIO().Aborting) << strip.GetMIO().ErrorText;
    if (kestrava::test::HaveTool("tiffdump")) {
      EXPECT_EQ(ToolPageCount("tiffdump", saved), 5);
    }
    EXPECT_EQ(ReadFileBytes(saved)[0], 'I');
    // Other writers need an image for every page: refused, naming the pages, nothing written.
    const std::filesystem::path pdf = dir / ("saved-" + file.stem().string() + ".pdf");
    strip.GetMIO().SaveToFile(pdf.string());
    EXPECT_TRUE(strip.GetMIO().Aborting);
    EXPECT_EQ(strip.GetMIO().ErrorText, "Pages 1, 5 could not be read and cannot be written into this file; nothing was saved.");
    EXPECT_EQ(strip.GetMIO().Reason.Kind, TIEReasonKind::PagesUnwritable);
    EXPECT_EQ(strip.GetMIO().Reason.Numbers, (std::vector<int64_t>{1, 5}));
    EXPECT_FALSE(std::filesystem::exists(pdf));
    for (int32_t i : {0, 4}) {
      TIETIFFHandler turned(copy.string());
      ASSERT_TRUE(turned.SetByteOrder(true));
      const std::filesystem::path le = dir / "turned.tif";
      ASSERT_TRUE(turned.SaveToFile(le.string()));
      ExpectSameStoredPage(le, i, saved, i);
    }
  }

  // 16-bit grey samples stored big-endian.
  const std::filesystem::path deep = dir / "deep.tif", deepBig = dir / "deep-be.tif";
  {
    TIEMViewStore source;
    ASSERT_TRUE(source.InsertImage(0));
    TIEBitmap grey(8, 4, ie16g);
    grey.Fill(1000);
    ASSERT_TRUE(source.SetImage(0, grey));
    TIOParamsVals& p = *source.GetMIO().GetParams(0);
    p.BitsPerSample = 16;
    p.SamplesPerPixel = 1;
    p.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
    FillStrip(source, 1);
    source.GetMIO().SaveToFileTIFF(deep.string());
  }
  ASSERT_EQ(RunTool({"tiffcp", "-B", deep.string(), deepBig.string()}), 0);
  BreakPage(deepBig, 0);
  TIEMViewStore strip;
  strip.GetMIO().LoadFromFileTIFF(deepBig.string());
  ASSERT_EQ(strip.ImageCount(), 2);
  const std::vector<unsigned char> before = ReadFileBytes(deepBig);
  strip.GetMIO().SaveToFileTIFF(deepBig.string());
  EXPECT_TRUE(strip.GetMIO().Aborting);
  EXPECT_EQ(strip.GetMIO().ErrorText,
            "Page 1 could not be read and cannot be written into this file; nothing was saved.");
  EXPECT_EQ(ReadFileBytes(deepBig), before);
  // Once the page is given an image, it is written as any other page.
  TIEBitmap replacement(8, 4, ie8g);
  replacement.Fill(7);
  ASSERT_TRUE(strip.SetImage(0, replacement));
  strip.GetMIO().SaveToFileTIFF(deepBig.string());
  EXPECT_FALSE(strip.GetMIO().Aborting) << strip.GetMIO().ErrorText;
}

// A strip whose store has a fixed amount of room left.
class RoomyStrip : public TIEMViewStore {
 public:
  explicit RoomyStrip(int64_t room) : room_(room) {}
  int64_t StoreSpaceLeft() override { return room_; }

 private:
  int64_t room_;
};

// A stored form kept aside while its page's pixels are what it holds comes back once, to the
// page an undo puts back (also at another place: a deleted page inserted again); a page whose
// pixels were written keeps nothing, and keeping a key again forgets what it held. A page that
// could not be read is kept with its mark, changed or not, with its stored form or without one.
TEST_F(MultiPage, AStoredFormKeptAsideComesBackOnce) {
  TIEMViewStore strip;
  TVavodIvMIO& mio = strip.GetMIO();
  FillStrip(strip, 3);
  const auto first = std::make_shared<TMemoryStream>(), second = std::make_shared<TMemoryStream>();
  const auto unreadable = std::make_shared<TMemoryStream>();
  mio.SetStoredPage(0, first, false);
  mio.SetStoredPage(1, second, false);
  mio.SetStoredPage(2, unreadable, true);
  EXPECT_TRUE(mio.KeepStoredPage(0, "a"));
  mio.PageChanged(2);
  EXPECT_TRUE(mio.KeepStoredPage(2, "unreadable"));
  mio.PixelsChanged(1);
  EXPECT_FALSE(mio.KeepStoredPage(1, "changed"));
  mio.PixelsChanged(0);
  EXPECT_FALSE(mio.WritesStoredPage(0));

  // The pixels come back at once, the whole page once the undo is done.
  EXPECT_TRUE(mio.RestoreStoredPage(1, "a", true));
  EXPECT_EQ(mio.StoredImageData(1), first);
  EXPECT_FALSE(mio.WritesStoredPage(1));
  mio.SettleRestoredPages();
  EXPECT_TRUE(mio.WritesStoredPage(1));
  EXPECT_EQ(mio.StoredTIFFPage(1), first);
  EXPECT_FALSE(mio.IsPageUnreadable(1));
  EXPECT_FALSE(mio.RestoreStoredPage(0, "a", true));
  EXPECT_FALSE(mio.RestoreStoredPage(1, "changed", true));

  // The unreadable page put back at another place is written as stored whatever its image.
  EXPECT_TRUE(mio.RestoreStoredPage(0, "unreadable", true));
  EXPECT_TRUE(mio.IsPageUnreadable(0));
  mio.PageChanged(0);
  EXPECT_EQ(mio.StoredTIFFPage(0), unreadable);
  EXPECT_FALSE(mio.RestoreStoredPage(0, "unreadable", true));
  mio.SetStoredPage(2, nullptr, true);
  EXPECT_TRUE(mio.KeepStoredPage(2, "no stored form"));
  mio.ForgetStoredPage(2);
  EXPECT_TRUE(mio.RestoreStoredPage(2, "no stored form", true));
  EXPECT_TRUE(mio.IsPageUnreadable(2));
  EXPECT_EQ(mio.StoredTIFFPage(2), nullptr);

  EXPECT_TRUE(mio.KeepStoredPage(1, "b"));
  mio.PixelsChanged(1);
  EXPECT_FALSE(mio.KeepStoredPage(1, "b"));
  EXPECT_FALSE(mio.RestoreStoredPage(1, "b", true));
  EXPECT_FALSE(mio.WritesStoredPage(1));

  mio.SetStoredPage(0, second, false);
  EXPECT_TRUE(mio.KeepStoredPage(0, "c"));
  mio.ForgetKeptStoredPages();
  EXPECT_FALSE(mio.RestoreStoredPage(0, "c", true));
}

// A page's pixels and the rest of its directory are two things: a change of the record alone
// leaves the stored image data to the page, an undo gives the whole page back as stored only
// when the rest of the page (its DirectoryPrint) is as it was when the form was kept, and an
// undo of a change of the record alone gives nothing back once the pixels were written.
TEST_F(MultiPage, AnUndoGivesTheWholeStoredPageBackOnlyWhenNothingElseChanged) {
  TIEMViewStore strip;
  TVavodIvMIO& mio = strip.GetMIO();
  FillStrip(strip, 1);
  const auto stored = std::make_shared<TMemoryStream>();
  std::string print = "as read";
  mio.DirectoryPrint = [&print](int32_t) { return print; };
  struct Case {
    const char* name;
    bool pixelsPutBack;      // the step changed the pixels, and its undo puts them back
    const char* printAfter;  // what the rest of the page is once the undo is done
    bool wholePage;          // a save writes the stored form as it is
    bool imageData;          // a save writes the stored image data under a new directory
  };
  const Case cases[] = {
      {"PixelsPutBackNothingElseChanged", true, "as read", true, true},
      {"PixelsPutBackAnObjectDrawnSince", true, "with a text object", false, true},
      {"RecordPutBackNothingElseChanged", false, "as read", true, true},
      {"RecordPutBackAnObjectDrawnSince", false, "with a text object", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    print = "as read";
    mio.SetStoredPage(0, stored, false);
    ASSERT_TRUE(mio.KeepStoredPage(0, "step"));
    if (c.pixelsPutBack) mio.PixelsChanged(0);
    mio.PageChanged(0);
    EXPECT_EQ(mio.StoredImageData(0) != nullptr, !c.pixelsPutBack);
    print = c.printAfter;
    EXPECT_TRUE(mio.RestoreStoredPage(0, "step", c.pixelsPutBack));
    mio.SettleRestoredPages();
    EXPECT_EQ(mio.WritesStoredPage(0), c.wholePage);
    EXPECT_EQ(mio.StoredImageData(0) != nullptr, c.imageData);
  }

  // A record changed by a step and pixels written since: its undo gives nothing back.
  mio.SetStoredPage(0, stored, false);
  ASSERT_TRUE(mio.KeepStoredPage(0, "properties"));
  mio.PageChanged(0);
  mio.PixelsChanged(0);
  EXPECT_FALSE(mio.RestoreStoredPage(0, "properties", false));
  mio.SettleRestoredPages();
  EXPECT_FALSE(mio.WritesStoredPage(0));
  EXPECT_EQ(mio.StoredImageData(0), nullptr);
  // A page changed before it was kept stays changed when given back.
  mio.SetStoredPage(0, stored, false);
  mio.PageChanged(0);
  ASSERT_TRUE(mio.KeepStoredPage(0, "after an edit"));
  mio.PixelsChanged(0);
  print = "as read";
  EXPECT_TRUE(mio.RestoreStoredPage(0, "after an edit", true));
  mio.SettleRestoredPages();
  EXPECT_FALSE(mio.WritesStoredPage(0));
  EXPECT_EQ(mio.StoredImageData(0), stored);
}

// Every way a strip writes a page's pixels ends its stored image data: an image set or taken
// over, an entry of the store put in its place, and a lent image given back changed; a lent
// image given back unchanged, and a copy of a page taken whole set over it, leave it.
TEST_F(MultiPage, EveryWriteOfAPagesPixelsEndsItsStoredImageData) {
  TIEMViewStore strip;
  TVavodIvMIO& mio = strip.GetMIO();
  FillStrip(strip, 1);
  const auto stored = std::make_shared<TMemoryStream>();
  const std::function<void()> writes[] = {
      [&] { ASSERT_TRUE(strip.SetImage(0, *MakePage(3))); },
      [&] { ASSERT_TRUE(strip.TakeImage(0, *MakePage(4))); },
      [&] {
        TIEVirtualImageEntry* entry = strip.Images().AddBitmap(*MakePage(5));
        ASSERT_TRUE(strip.SetImageEntry(0, entry));
      },
      [&] {
        const std::shared_ptr<TIEBitmap> lent = strip.GetTIEBitmap(0);
        ASSERT_NE(lent, nullptr);
        lent->Fill(0);
        ASSERT_TRUE(strip.ReleaseBitmap(lent.get(), true));
      },
  };
  for (size_t k = 0; k < std::size(writes); ++k) {
    SCOPED_TRACE("write " + std::to_string(k));
    mio.SetStoredPage(0, stored, false);
    writes[k]();
    EXPECT_EQ(mio.StoredImageData(0), nullptr);
    EXPECT_FALSE(mio.WritesStoredPage(0));
  }
  mio.SetStoredPage(0, stored, false);
  const std::shared_ptr<TIEBitmap> lent = strip.GetTIEBitmap(0);
  ASSERT_NE(lent, nullptr);
  ASSERT_TRUE(strip.ReleaseBitmap(lent.get(), false));
  EXPECT_EQ(mio.StoredImageData(0), stored);
  // A page taken whole, set over itself, stays what it is.
  ASSERT_TRUE(strip.TakeImage(0, *MakePage(6)));
  mio.SetStoredPage(0, stored, false);
  const std::shared_ptr<TIEBitmap> own = strip.GetTIEBitmap(0);
  ASSERT_TRUE(strip.SetImage(0, *own));
  EXPECT_TRUE(mio.WritesStoredPage(0));
}

// Pages given their stored form by a loader of their own: a TIFF save writes each as it is
// stored (turned little-endian) until the page is changed; a page that could not be read, whose
// image only stands in for it, is written as stored whatever becomes of the image, and a PDF
// save is refused.
TEST_F(MultiPage, PagesWithTheirStoredFormAreWrittenAsStoredUntilChanged) {
  KESTRAVA_REQUIRE_TOOL("tiffcp");
  ASSERT_NO_FATAL_FAILURE(SaveLittleAndBigEndian(3));
  TIEMViewStore strip;
  TVavodIvMIO& mio = strip.GetMIO();
  FillStrip(strip, 3);
  auto file = std::make_shared<TIEWideFileStream>(big.string(), fmOpenRead);
  bool littleEndian = true;
  const std::vector<TIFFChainPage> chain = TIFFWalkChain(*file, littleEndian);
  ASSERT_EQ(chain.size(), 3u);
  ASSERT_FALSE(littleEndian);
  for (int32_t i = 0; i < 3; ++i) mio.SetStoredPage(i, TIFFOnePageStream(file, chain[size_t(i)], false), i == 2);
  // The stored pages as a little-endian file holds them.
  const std::filesystem::path turned = dir / "turned.tif", saved = dir / "saved.tif";
  TIETIFFHandler stored(big.string());
  ASSERT_TRUE(stored.SetByteOrder(true));
  ASSERT_TRUE(stored.SaveToFile(turned.string()));

  // A record changed without telling: the page is still written as stored.
  mio.GetParams(1)->TIFF_Compression = ioTIFF_UNCOMPRESSED;
  EXPECT_TRUE(mio.WritesStoredPage(1));
  mio.SaveToFileTIFF(saved.string());
  ASSERT_FALSE(mio.Aborting) << mio.ErrorText;
  for (int32_t i = 0; i < 3; ++i) ExpectSameStoredPage(turned, i, saved, i);

  // Changed: page 1 is encoded from its image, the unreadable page 2 still goes as stored.
  mio.PageChanged(1);
  mio.PageChanged(2);
  EXPECT_FALSE(mio.WritesStoredPage(1));
  EXPECT_TRUE(mio.WritesStoredPage(2));
  mio.SaveToFileTIFF(saved.string());
  ASSERT_FALSE(mio.Aborting) << mio.ErrorText;
  TIEMViewStore again;
  again.GetMIO().LoadFromFileTIFF(saved.string());
  ASSERT_EQ(again.ImageCount(), 3);
  EXPECT_EQ(again.GetMIO().GetParams(1)->TIFF_Compression, ioTIFF_UNCOMPRESSED);
  ExpectSameStoredPage(turned, 2, saved, 2);

  // A PDF cannot hold the unreadable page (PDF writing itself is the format library's; the
  // window's tests write one without it).
  const std::filesystem::path pdf = dir / "doc.pdf";
  mio.SaveToFilePDF(pdf.string());
  EXPECT_TRUE(mio.Aborting);
  EXPECT_EQ(mio.ErrorText, "Page 3 could not be read and cannot be written into this file; nothing was saved.");
  EXPECT_FALSE(std::filesystem::exists(pdf));

  // Given an image of its own, the page is an ordinary page again.
  mio.ForgetStoredPage(2);
  EXPECT_FALSE(mio.IsPageUnreadable(2));
  EXPECT_FALSE(mio.WritesStoredPage(2));
  mio.SaveToFileTIFF(saved.string());
  ASSERT_FALSE(mio.Aborting) << mio.ErrorText;
  TIEMViewStore last;
  last.GetMIO().LoadFromFileTIFF(saved.string());
  ASSERT_EQ(last.ImageCount(), 3);
  EXPECT_FALSE(last.GetMIO().IsPageUnreadable(2));
}

// Pages made by ImageMagick and tiffcp (an RGB JPEG page, a grey LZW page with predictor 2, a
// 4-bit palette LZW page), read into a strip with their stored forms, then given a new name, a
// resolution and an IPTC title: a save writes each page's stored strips and image tags as
// they are (tiffdump), under a directory that holds the new record, and tiff2rgba decodes the
// same pixels. A page asked for in another compression is encoded.
TEST_F(MultiPage, APageWhoseRecordAloneChangedKeepsItsStoredImageData) {
  KESTRAVA_REQUIRE_TOOL("tiffcp");
  KESTRAVA_REQUIRE_TOOL("convert");
  KESTRAVA_REQUIRE_TOOL("tiffdump");
  struct Made {
    std::vector<std::string> draw;
    std::vector<std::string> copy;
  };
  const Made made[] = {
      {{"gradient:red-blue", "-swirl", "90", "-depth", "8", "-type", "TrueColor"}, {"-c", "jpeg", "-r", "16"}},
      {{"gradient:gray20-white", "-colorspace", "Gray", "-depth", "8", "-type", "Grayscale"}, {"-c", "lzw:2"}},
      {{"gradient:yellow-navy", "-swirl", "60", "-colors", "16", "-depth", "4", "-type", "Palette"}, {"-c", "lzw"}},
  };
  const std::filesystem::path original = dir / "original.tif", saved = dir / "saved.tif";
  std::vector<std::string> join = {"tiffcp"};
  for (size_t k = 0; k < std::size(made); ++k) {
    const std::string drawn = (dir / ("drawn" + std::to_string(k) + ".tif")).string();
    const std::string page = (dir / ("page" + std::to_string(k) + ".tif")).string();
    std::vector<std::string> convert = {"convert", "-size", "64x40"};
    convert.insert(convert.end(), made[k].draw.begin(), made[k].draw.end());
    convert.push_back(drawn);
    ASSERT_EQ(RunTool(convert), 0);
    std::vector<std::string> copy = {"tiffcp"};
    copy.insert(copy.end(), made[k].copy.begin(), made[k].copy.end());
    copy.insert(copy.end(), {drawn, page});
    ASSERT_EQ(RunTool(copy), 0);
    join.push_back(page);
  }
  join.push_back(original.string());
  ASSERT_EQ(RunTool(join), 0);

  TIEMViewStore strip;
  TVavodIvMIO& mio = strip.GetMIO();
  mio.LoadFromFileTIFF(original.string());
  ASSERT_FALSE(mio.Aborting) << mio.ErrorText;
  ASSERT_EQ(strip.ImageCount(), 3);
  auto file = std::make_shared<TIEWideFileStream>(original.string(), fmOpenRead);
  bool littleEndian = true;
  const std::vector<TIFFChainPage> chain = TIFFWalkChain(*file, littleEndian);
  ASSERT_EQ(chain.size(), 3u);
  for (int32_t i = 0; i < 3; ++i) {
    mio.SetStoredPage(i, TIFFOnePageStream(file, chain[size_t(i)], littleEndian), false);
    TIOParamsVals& p = *mio.GetParams(i);
    p.TIFF_PageName = "renamed " + std::to_string(i);
    p.SetDpiX(300);
    p.SetDpiY(300);
    p.IPTC_Info.AddStringItem(2, 5, "Title " + std::to_string(i));
    mio.PageChanged(i);
    EXPECT_TRUE(mio.KeepsStoredImageData(i, p.TIFF_Compression, p.TIFF_PhotometInterpret, p.BitsPerSample,
                                         p.SamplesPerPixel));
  }
  mio.SaveToFileTIFF(saved.string());
  ASSERT_FALSE(mio.Aborting) << mio.ErrorText;
  using kestrava::test::TiffDumpTagIn;
  constexpr int32_t kImageTags[] = {256, 257, 258, 259, 262, 277, 278, 279, 317, 320, 347, 530};
  const std::vector<std::string> before = kestrava::test::TiffDumpDirectories(original);
  const std::vector<std::string> after = kestrava::test::TiffDumpDirectories(saved);
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(after.size(), 3u);
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("page " + std::to_string(i));
    EXPECT_EQ(kestrava::test::TiffStripBytes(saved, i), kestrava::test::TiffStripBytes(original, i));
    const std::string &was = before[size_t(i)], &is = after[size_t(i)];
    for (const int32_t tag : kImageTags) EXPECT_EQ(TiffDumpTagIn(is, tag), TiffDumpTagIn(was, tag)) << tag;
    EXPECT_EQ(kestrava::test::TiffDumpText(TiffDumpTagIn(is, 285).value_or("")),
              "renamed " + std::to_string(i) + std::string(1, '\0'));
    EXPECT_NE(TiffDumpTagIn(is, 282).value_or("").find("300"), std::string::npos);
    EXPECT_TRUE(TiffDumpTagIn(is, 33723));
  }
  EXPECT_EQ(kestrava::test::Tiff2RgbaPixels(saved, 0, dir.path()), kestrava::test::Tiff2RgbaPixels(original, 0, dir.path()));
  EXPECT_EQ(kestrava::test::Tiff2RgbaPixels(saved, 2, dir.path()), kestrava::test::Tiff2RgbaPixels(original, 2, dir.path()));

  // Asked for as LZW, the JPEG page is encoded; the others still keep their data.
  mio.GetParams(0)->TIFF_Compression = ioTIFF_LZW;
  mio.GetParams(0)->TIFF_PhotometInterpret = ioTIFF_RGB;
  mio.SaveToFileTIFF(saved.string());
  ASSERT_FALSE(mio.Aborting) << mio.ErrorText;
  EXPECT_EQ(kestrava::test::TiffDumpTagValues(saved, 0, 259), "5");
  EXPECT_EQ(kestrava::test::TiffStripBytes(saved, 2), kestrava::test::TiffStripBytes(original, 2));
}

// Ten grey pages declare 10000 bytes each and take 30000 each in a strip that shows them as
// colour: a store without room for what they declare refuses the load before it starts, one
// without room for what they take refuses it on the way; either way the strip keeps only its
// own two pages.
TEST_F(MultiPage, ALoadTheStoreHasNoRoomForIsRefusedWhole) {
  const std::filesystem::path file = dir / "grey.tif";
  {
    TIEMViewStore source;
    for (int32_t i = 0; i < 10; ++i) {
      ASSERT_TRUE(source.InsertImage(i));
      TIEBitmap page(100, 100, ie8g);
      page.Fill(20 * i);
      ASSERT_TRUE(source.SetImage(i, page));
      TIOParamsVals& p = *source.GetMIO().GetParams(i);
      p.BitsPerSample = 8;
      p.SamplesPerPixel = 1;
      p.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
      p.TIFF_Compression = ioTIFF_LZW;
    }
    source.GetMIO().SaveToFileTIFF(file.string());
  }
  struct Case {
    const char* name;
    int64_t room;
    int32_t pages;  // in the strip after the load
    const char* error;
  };
  const Case cases[] = {
      {"NoRoomForWhatTheyDeclare", 50000, 2,
       "The document needs about 1 MB of temporary space; 256 MB are free, and 256 MB are kept free for the "
       "system. Nothing was loaded."},
      {"NoRoomForWhatTheyTake", 200000, 2,
       "The document needs about 1 MB of temporary space; 256 MB are free, and 256 MB are kept free for the "
       "system. Nothing was loaded."},
      {"Room", 400000, 12, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoomyStrip strip(c.room);
    FillStrip(strip, 2);
    strip.SetSelectedImage(1);
    strip.GetMIO().LoadFromFileTIFF(file.string());
    EXPECT_EQ(strip.GetMIO().Aborting, c.pages == 2);
    EXPECT_EQ(strip.GetMIO().ErrorText, c.error);
    ASSERT_EQ(strip.ImageCount(), c.pages);
    ASSERT_EQ(strip.GetMIO().ParamsCount(), c.pages);
    EXPECT_EQ(strip.GetMIO().GetParams(c.pages - 1)->TIFF_PageName, "page 1");
    TIEBitmap last;
    ASSERT_TRUE(strip.CopyToIEBitmap(c.pages - 1, last));
    EXPECT_TRUE(SamePixels(last, *MakePage(1)));
  }
}

TEST_F(MultiPage, BigEndianFilesFromLibtiffLoadPageByPage) {
  KESTRAVA_REQUIRE_TOOL("tiffcp");
  ASSERT_NO_FATAL_FAILURE(SaveLittleAndBigEndian(9));
  TIEMViewStore strip;
  strip.GetMIO().NativePixelFormat = true;
  strip.GetMIO().AutoAdjustDPI = false;
  strip.GetMIO().LoadFromFileTIFF(big.string());
  ASSERT_FALSE(strip.GetMIO().Aborting);
  ASSERT_EQ(strip.ImageCount(), 9);
  for (int32_t i = 0; i < 9; ++i) {
    TIEBitmap page;
    ASSERT_TRUE(strip.CopyToIEBitmap(i, page));
    EXPECT_TRUE(SamePixels(page, *MakePage(i))) << i;
    EXPECT_EQ(strip.GetMIO().GetParams(i)->TIFF_PageName, "page " + std::to_string(i));
  }
}

TEST_F(MultiPage, ADocumentInsideAStreamKeepsItsOffsetsFromItsStart) {
  TIEMViewStore source;
  FillStrip(source, 4);
  TMemoryStream stream;
  const std::vector<uint8_t> before(37, 0xAB);
  stream.WriteBuffer(before.data(), 37);
  source.GetMIO().SaveToStreamTIFF(stream);
  ASSERT_FALSE(source.GetMIO().Aborting);
  EXPECT_EQ(static_cast<const uint8_t*>(stream.Memory())[37], 'I');
  stream.Seek(37, soBeginning);
  TIEMViewStore strip;
  strip.GetMIO().NativePixelFormat = true;
  strip.GetMIO().AutoAdjustDPI = false;
  strip.GetMIO().LoadFromStreamTIFF(stream);
  ASSERT_EQ(strip.ImageCount(), 4);
  for (int32_t i = 0; i < 4; ++i) ExpectPage(strip, i, i, 4, "");
}

// --- Saves that do not complete leave the document as it was ------------------------------------

TEST_F(MultiPage, AFailedOrAbortedSaveLeavesTheOriginalAndNoStrayFile) {
  const std::filesystem::path file = dir / "doc.tif";
  {
    TIEMViewStore strip;
    FillStrip(strip, 3);
    strip.GetMIO().SaveToFileTIFF(file.string());
  }
  const std::vector<unsigned char> original = ReadFileBytes(file);
  struct Case {
    const char* name;
    bool emptyPage;     // page 4 has no image: the save fails there
    int32_t abortAt;    // progress value at which the handler aborts; -1 never
  };
  const Case cases[] = {{"PageWithoutImage", true, -1}, {"AbortedByTheUser", false, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEMViewStore strip;
    FillStrip(strip, 6, 50);
    if (c.emptyPage) strip.InsertImage(4);
    TVavodIvMIO& mio = strip.GetMIO();
    int32_t finished = 0;
    mio.OnFinishWork = [&](TVavodIvMIO&) { ++finished; };
    mio.OnProgress = [&](TVavodIvMIO& sender, int32_t percent) {
      if (c.abortAt >= 0 && percent >= c.abortAt && percent < 100) sender.Aborting = true;
    };
    mio.SaveToFile(file.string());
    EXPECT_TRUE(mio.Aborting);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(ReadFileBytes(file), original);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
}

TEST_F(MultiPage, AStripWithoutPagesWritesNothing) {
  TIEMViewStore strip;
  TVavodIvMIO& mio = strip.GetMIO();
  int32_t finished = 0;
  mio.OnFinishWork = [&](TVavodIvMIO&) { ++finished; };
  TMemoryStream stream;
  mio.SaveToStreamTIFF(stream);
  EXPECT_FALSE(mio.Aborting);
  EXPECT_EQ(stream.Size(), 0);
  const std::filesystem::path file = dir / "none.tif";
  mio.SaveToFileTIFF(file.string());
  EXPECT_TRUE(mio.Aborting);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(finished, 2);
}

// --- Dispatch by name ----------------------------------------------------------------------------

// The one rule by which a name stands for the kind a whole document is saved as: its last
// extension, without regard to case; nothing else is a document kind.
TEST_F(MultiPage, ANameStandsForTheKindOfDocumentItIsSavedAs) {
  struct Case {
    const char* name;
    TIOFileType kind;
  };
  const Case cases[] = {
      {"a.tif", ioTIFF},       {"A.TIFF", ioTIFF},      {"/x/b.fax", ioTIFF},  {"c.G3F", ioTIFF},
      {"d.g3n", ioTIFF},       {"e.dcx", ioDCX},        {"f.Pdf", ioPDF},      {"g.ps", ioPS},
      {"h.eps", ioPS},         {"i.gif", ioGIF},        {"j.ico", ioICO},      {"k.avi", ioAVI},
      {"l.xif", ioUnknown},    {"m.png", ioUnknown},    {"n.jpg", ioUnknown},  {"o.pcx", ioUnknown},
      {"p.tif.v2", ioUnknown}, {"q", ioUnknown},        {"r.tif/s", ioUnknown}, {"", ioUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(IEDocumentFileType(c.name), c.kind) << c.name;
  // Every kind lists the extensions that stand for it, and only those.
  for (const TIEDocumentKind& kind : IEDocumentKinds())
    for (const std::string& extension : kind.Extensions) EXPECT_EQ(IEDocumentFileType("x" + extension), kind.FileType);
}

TEST_F(MultiPage, NamesChooseTheLoaderAndTheWriter) {
  TIEMViewStore strip;
  FillStrip(strip, 2);
  TVavodIvMIO& mio = strip.GetMIO();
  struct Case {
    const char* name;
    const char* file;
    bool aborting;
    bool written;
  };
  const Case saves[] = {
      {"Empty", "   ", true, false},
      {"TiffUpperCase", "a.TIFF", false, true},
      {"FaxExtension", "b.g3f", false, true},
      {"XifIsNotSaved", "c.xif", false, false},
      {"UnknownDoesNothing", "d.xyz", false, false},
      {"IconCodecNotInstalled", "e.ico", true, false},
  };
  for (const Case& c : saves) {
    SCOPED_TRACE(c.name);
    const std::string name = c.file[0] == ' ' ? c.file : (dir / c.file).string();
    mio.SaveToFile(name);
    EXPECT_EQ(mio.Aborting, c.aborting);
    EXPECT_EQ(std::filesystem::exists(name), c.written);
  }
  // "scan.XIF" is read as TIFF.
  std::filesystem::copy_file(dir / "a.TIFF", dir / "scan.XIF");
  TIEMViewStore other;
  other.GetMIO().LoadFromFile((dir / "scan.XIF").string());
  EXPECT_FALSE(other.GetMIO().Aborting);
  EXPECT_EQ(other.ImageCount(), 2);
  other.GetMIO().LoadFromFile("  ");
  EXPECT_TRUE(other.GetMIO().Aborting);
  other.GetMIO().LoadFromFileByContent((dir / "b.g3f").string());
  EXPECT_EQ(other.ImageCount(), 4);
  other.GetMIO().LoadFromFile((dir / "missing.tif").string());
  EXPECT_TRUE(other.GetMIO().Aborting);
  EXPECT_EQ(other.ImageCount(), 4);
}

}  // namespace
