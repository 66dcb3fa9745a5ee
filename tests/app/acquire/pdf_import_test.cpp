// PDF import without a window: pdfinfo's output read against Ghostscript documents, the
// resolution list, the page size check, the commands, and the rendering's pages handed over
// where the renderer wrote them.
#include "app/acquire/pdf_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "core/iebitmap.h"
#include "core/iefilebuffer.h"
#include "core/ievirtualimagelist.h"
#include "tests/core/scoped_value.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::RunTool;
using kestrava::test::ScopedEnv;
using kestrava::test::ScopedValue;
using kestrava::test::TempDir;

TEST(PdfImport, ResolutionListClampsItsPosition) {
  const std::pair<int32_t, int32_t> cases[] = {{-5, 72}, {0, 72}, {2, 120}, {6, 300}, {10, 500}, {11, 500}, {99, 500}};
  for (auto [index, dpi] : cases) EXPECT_EQ(PdfDpiOfIndex(index), dpi) << index;
}

TEST(PdfImport, PdfinfoOfAGhostscriptDocument) {
  if (!kestrava::test::HaveTools({"gs", "pdfinfo"})) GTEST_SKIP() << "Ghostscript or pdfinfo missing";
  TempDir dir;
  // A4 portrait, then a landscape page and a page turned by 90 degrees.
  std::ofstream(dir / "p.ps") << "%!PS\n<< /PageSize [595 842] >> setpagedevice showpage\n"
                                 "<< /PageSize [842 595] >> setpagedevice showpage\n"
                                 "<< /PageSize [300 200] >> setpagedevice showpage\n";
  const std::string pdf = (dir / "p.pdf").string();
  ASSERT_EQ(RunTool({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-o", pdf, (dir / "p.ps").string()}),
            0);
  const TCommand command = PdfInfoCommand(pdf);
  std::vector<std::string> argv = {command.Program};
  argv.insert(argv.end(), command.Arguments.begin(), command.Arguments.end());
  std::string output;
  ASSERT_EQ(RunTool(argv, &output), 0);
  const std::optional<TPdfInfo> info = ParsePdfInfo(output);
  ASSERT_TRUE(info.has_value()) << output;
  ASSERT_EQ(info->Pages, 3);
  ASSERT_EQ(info->PageSizes.size(), 3u);
  EXPECT_DOUBLE_EQ(info->PageSizes[0].Width, 595);
  EXPECT_DOUBLE_EQ(info->PageSizes[0].Height, 842);
  EXPECT_DOUBLE_EQ(info->PageSizes[1].Width, 842);
  EXPECT_DOUBLE_EQ(info->PageSizes[2].Height, 200);
}

TEST(PdfImport, OutputThatDoesNotDescribeEveryPageIsRefused) {
  struct Case {
    const char* name;
    const char* output;
    int32_t pages;  // -1: refused
  };
  const Case cases[] = {
      {"two pages", "Pages:           2\nPage    1 size:  10 x 20 pts\nPage    2 size:  30.5 x 40 pts (A4)\n", 2},
      {"no pages", "Pages:           0\n", 0},
      {"a size missing", "Pages:           2\nPage    1 size:  10 x 20 pts\n", -1},
      {"sizes out of order", "Pages: 2\nPage    2 size:  10 x 20 pts\nPage    1 size:  10 x 20 pts\n", -1},
      {"no count", "Page    1 size:  10 x 20 pts\n", -1},
      {"count beyond the limit", "Pages:           2147483647\n", -1},
      {"negative count", "Pages:           -3\n", -1},
      {"garbled size", "Pages: 1\nPage    1 size:  ten x 20 pts\n", -1},
      {"nothing", "", -1},
  };
  for (const Case& c : cases) {
    const std::optional<TPdfInfo> info = ParsePdfInfo(c.output);
    EXPECT_EQ(info ? info->Pages : -1, c.pages) << c.name;
  }
}

TEST(PdfImport, PageSizeAgainstTheBudget) {
  EXPECT_EQ(PdfPixels(595, 300), 2480);  // 2479.17 rounded up
  EXPECT_EQ(PdfPixels(842, 72), 842);
  EXPECT_EQ(PdfPixels(1e12, 500), 0);
  const TPdfInfo::TSize a4{595, 842};
  EXPECT_EQ(PdfPixels(842, 300), 3509);
  EXPECT_EQ(PdfPageBytes(a4, 300), int64_t{2480} * 3 * 3509);
  EXPECT_EQ(PdfPageRefusal(a4, 300), "");
  // Pages the renderer is not asked to draw: 200 inches a side at 72 dpi (622 MB), and the
  // largest page PDF allows (14400 inches a side) at 500 dpi, more than an image can hold.
  EXPECT_EQ(PdfPageRefusal({14400, 14400}, 72),
            "At 72 dpi the page is 14400 x 14400 pixels, which need about 594 MB of memory to render; a page may "
            "take at most 256 MB. A lower resolution renders it.");
  EXPECT_TRUE(PdfPageRefusal({14400.0 * 72, 14400.0 * 72}, 500).starts_with("At 500 dpi the page is 7200000 x 7200000"));
  EXPECT_FALSE(PdfPageRefusal({0, 842}, 300).empty());
  // The temporary disk an import takes: the pages that may be rendered.
  TPdfInfo info;
  info.Pages = 3;
  info.PageSizes = {a4, {14400, 14400}, a4};
  EXPECT_EQ(PdfImportBytes(info, 300), 2 * PdfPageBytes(a4, 300));
}

// A sink that keeps the pages it is handed where the renderer wrote them, as entries of a store,
// and notes how each page ended with its samples as the store reads them (red, green, blue,
// rows top first); it stops the rendering at a page if told to.
class TNotingSink : public TPdfPageSink {
 public:
  int32_t StopAt = 0;  // the page whose end stops the rendering
  std::vector<std::pair<TPdfPageRead, std::vector<uint8_t>>> Pages;
  std::vector<TPdfPageRows> Kept;  // where the pages read lie
  TIEVirtualImageList Store{"ILIST", true};

  bool Page(int32_t page, TPdfPageRead read, const TPdfPageRows* rows, TIEBitmap*, const std::string&) override {
    if (rows != nullptr) Kept.push_back(*rows);
    TIEBitmap image;
    TIEVirtualImageEntry* entry =
        rows != nullptr ? Store.AddPackedImage(rows->File, rows->Position, rows->Width, rows->Height) : nullptr;
    std::vector<uint8_t> samples;
    if (entry != nullptr && Store.CopyEntryToBitmap(entry, image)) {
      for (int32_t y = 0; y < image.GetHeight(); ++y)
        for (int32_t x = 0; x < image.GetWidth(); ++x)
          for (int32_t k = 2; k >= 0; --k) samples.push_back(image.GetScanline(y)[x * 3 + k]);
    }
    Pages.emplace_back(read, samples);
    return page != StopAt;
  }
};

// Pages are handed over where the renderer wrote them, with its samples; a page the renderer
// breaks off in (after its header and a few bytes, or writing what is not a page) fails alone
// and the next run starts after it; a sink that stops at a page ends the rendering there; and a
// run whose pages the temporary disk cannot take is not started.
TEST(PdfImport, PagesAreHandedOverWhereTheRendererWroteThem) {
  TempDir dir;
  // A stand-in renderer: pages first to last of 3 x 2 pixels, red 10 x page + x, green 100 + y,
  // blue 200 + x; page 2 breaks off after its header and four bytes, page 4 is no picture.
  std::filesystem::create_directories(dir / "bin");
  const std::string renderer = (dir / "bin" / "pdftoppm").string();
  std::ofstream(renderer) << "#!/bin/sh\n"
                             "echo \"$4-$6\" >> '" << (dir / "runs").string() << "'\n"
                             "p=$4\n"
                             "while [ $p -le $6 ]; do\n"
                             "  if [ $p = 4 ]; then printf 'P5\\n3 2\\n255\\n'; exit 0; fi\n"
                             "  printf 'P6\\n# page %d\\n3 2\\n255\\n' $p\n"
                             "  if [ $p = 2 ]; then printf '\\001\\002\\003\\004'; exit 1; fi\n"
                             "  for y in 0 1; do for x in 0 1 2; do\n"
                             "    printf \"\\\\$(printf %o $((p * 10 + x)))\\\\$(printf %o $((100 + y)))\\\\$(printf %o $((200 + x)))\"\n"
                             "  done; done\n"
                             "  p=$((p + 1))\n"
                             "done\n";
  ::chmod(renderer.c_str(), 0700);
  ScopedEnv path("PATH", (dir / "bin").string() + ":" + std::getenv("PATH"));
  TPdfInfo info;
  info.Pages = 5;
  info.PageSizes.assign(5, {3, 2});
  const auto samples = [](int32_t page) {
    std::vector<uint8_t> rgb;
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x) rgb.insert(rgb.end(), {uint8_t(page * 10 + x), uint8_t(100 + y), uint8_t(200 + x)});
    return rgb;
  };
  const auto runs = [&dir] {
    std::ifstream in(dir / "runs");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  std::atomic<bool> cancel{false};
  TNotingSink sink;
  EXPECT_TRUE(RenderPdfPages("doc.pdf", info, 72, cancel, sink));
  ASSERT_EQ(sink.Pages.size(), 5u);
  EXPECT_EQ(sink.Pages[0], std::make_pair(TPdfPageRead::Read, samples(1)));
  EXPECT_EQ(sink.Pages[1].first, TPdfPageRead::Failed);
  EXPECT_EQ(sink.Pages[2], std::make_pair(TPdfPageRead::Read, samples(3)));
  EXPECT_EQ(sink.Pages[3].first, TPdfPageRead::Failed);
  EXPECT_EQ(sink.Pages[4], std::make_pair(TPdfPageRead::Read, samples(5)));
  EXPECT_EQ(runs(), "1-5\n3-5\n5-5\n");
  // What the renderer wrote of page 2 before it broke off went back to the disk: it reads as
  // zeros after page 1's samples.
  ASSERT_EQ(sink.Kept.size(), 3u);
  std::vector<char> rest(64, 'x');
  ASSERT_EQ(::pread(sink.Kept[0].File->Handle(), rest.data(), rest.size(), sink.Kept[0].Position + 18), 24);
  EXPECT_EQ(std::count(rest.begin(), rest.begin() + 24, '\0'), 24);

  TNotingSink stopping;
  stopping.StopAt = 3;
  EXPECT_FALSE(RenderPdfPages("doc.pdf", info, 72, cancel, stopping));
  EXPECT_EQ(stopping.Pages.size(), 3u);

  // No disk keeps this much free for the system: the first run's pages cannot be stored.
  const ScopedValue reserve(IETempDiskReserve, int64_t{1} << 60);
  std::filesystem::remove(dir / "runs");
  TNotingSink full;
  full.StopAt = 1;
  EXPECT_FALSE(RenderPdfPages("doc.pdf", info, 72, cancel, full));
  ASSERT_EQ(full.Pages.size(), 1u);
  EXPECT_EQ(full.Pages[0].first, TPdfPageRead::NotStored);
  EXPECT_EQ(runs(), "") << "nothing rendered";
}

TEST(PdfImport, CommandsTakeNamesAsTheyAre) {
  const TCommand pages = PdfPagesCommand("/d/-r 9 $(x).pdf", 7, 12, 300);
  // pdftoppm through stdbuf, which gathers its output into pieces of 32 KB, saying when it has
  // written a page.
  EXPECT_EQ(pages.Program, "stdbuf");
  EXPECT_EQ(pages.Arguments, (std::vector<std::string>{"-o32K", "pdftoppm", "-r", "300", "-f", "7", "-l", "12",
                                                        "/d/-r 9 $(x).pdf", "-progress"}));
  // A relative name that looks like a switch is made absolute.
  const TCommand info = PdfInfoCommand("-opw");
  EXPECT_TRUE(info.Arguments.back().starts_with("/")) << info.Arguments.back();
  const TCommand mdi = MdiConverterCommand("/opt/conv", "/d/a b.mdi", "/t/a b.tif", "/t/log");
  EXPECT_EQ(mdi.Program, "/opt/conv");
  EXPECT_EQ(mdi.Arguments, (std::vector<std::string>{"-source", "/d/a b.mdi", "-dest", "/t/a b.tif", "-log", "/t/log",
                                                      "-overwrite", "-discardannot"}));
}

}  // namespace
