// PDF import without a window: pdfinfo's output read against Ghostscript documents, the
// resolution list, the page size check, the commands, and the rendering's pages handed to
// where their sink places them.
#include "app/acquire/pdf_import.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>

#include "core/iebitmap.h"
#include "core/ievirtualimagelist.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::RunTool;
using kestrava::test::ScopedEnv;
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

// A sink that writes the pages it is told to through writers into a store (asking for some of
// them in hand as well), takes the others as images, and notes how each page ended with its
// samples as stored (red, green, blue, rows top first), and which pages came in hand.
class TNotingSink : public TPdfPageSink {
 public:
  std::vector<int32_t> Written;  // pages given a writer
  std::vector<int32_t> Wanted;   // pages asked for in hand as well
  int32_t StopAt = 0;            // the page whose placing stops the rendering
  int32_t FailWritesOf = 0;      // the page whose writes fail (as on a full disk)
  std::vector<std::pair<TPdfPageRead, std::vector<uint8_t>>> Pages;
  std::vector<int32_t> InHand;   // written pages that came in an image too, with the same samples

  TIEEntryRowWriter* Place(int32_t page, int32_t width, int32_t height, bool, bool& stop, bool& inHand) override {
    stop = page == StopAt;
    inHand = std::find(Wanted.begin(), Wanted.end(), page) != Wanted.end();
    Entry = nullptr;
    if (std::find(Written.begin(), Written.end(), page) == Written.end()) return nullptr;
    Entry = Store.AddUnwrittenImage(width, height, 24, ie24RGB);
    Writer = Store.RowWriter(Entry);
    if (page == FailWritesOf) {
      // No file of this program may grow past its first byte until the page has ended.
      ::signal(SIGXFSZ, SIG_IGN);
      ::getrlimit(RLIMIT_FSIZE, &Limit);
      rlimit none = Limit;
      none.rlim_cur = 1;
      ::setrlimit(RLIMIT_FSIZE, &none);
    }
    return Writer.get();
  }
  bool Page(int32_t page, TPdfPageRead read, TIEBitmap* image, const std::string&) override {
    if (page == FailWritesOf) {
      ::setrlimit(RLIMIT_FSIZE, &Limit);
      ::signal(SIGXFSZ, SIG_DFL);
    }
    TIEBitmap fromStore;
    const bool written = read == TPdfPageRead::Read && Entry != nullptr && Store.CopyEntryToBitmap(Entry, fromStore);
    std::vector<uint8_t> samples = Samples(written ? &fromStore : image);
    if (written && image != nullptr && Samples(image) == samples) InHand.push_back(page);
    Pages.emplace_back(read, samples);
    Writer.reset();
    return true;
  }

 private:
  static std::vector<uint8_t> Samples(TIEBitmap* image) {
    std::vector<uint8_t> samples;
    for (int32_t y = 0; image != nullptr && y < image->GetHeight(); ++y)
      for (int32_t x = 0; x < image->GetWidth(); ++x)
        for (int32_t k = 2; k >= 0; --k) samples.push_back(image->GetScanline(y)[x * 3 + k]);
    return samples;
  }

  TIEVirtualImageList Store{"ILIST", true};
  rlimit Limit{};
  TIEVirtualImageEntry* Entry = nullptr;
  std::unique_ptr<TIEEntryRowWriter> Writer;
};

// Pages go through a writer (and into an image too when the sink asks for them in hand) or
// into an image, as the sink places them, with the renderer's samples; a page the renderer breaks off fails alone (the next run starts after it), and a
// sink that stops on placing a page ends the rendering there.
TEST(PdfImport, PagesGoWhereTheSinkPlacesThem) {
  TempDir dir;
  // A stand-in renderer: pages first to last of 3 x 2 pixels, red 10 x page + x, green 100 + y,
  // blue 200 + x; page 2 breaks off after its header and four bytes.
  std::filesystem::create_directories(dir / "bin");
  const std::string renderer = (dir / "bin" / "pdftoppm").string();
  std::ofstream(renderer) << "#!/bin/sh\n"
                             "echo \"$4-$6\" >> '" << (dir / "runs").string() << "'\n"
                             "p=$4\n"
                             "while [ $p -le $6 ]; do\n"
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
  info.Pages = 4;
  info.PageSizes.assign(4, {3, 2});
  const auto samples = [](int32_t page) {
    std::vector<uint8_t> rgb;
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x) rgb.insert(rgb.end(), {uint8_t(page * 10 + x), uint8_t(100 + y), uint8_t(200 + x)});
    return rgb;
  };
  std::atomic<bool> cancel{false};
  TNotingSink sink;
  sink.Written = {1, 2, 4};
  sink.Wanted = {2, 3, 4};
  EXPECT_TRUE(RenderPdfPages("doc.pdf", info, 72, cancel, sink));
  EXPECT_EQ(sink.InHand, (std::vector<int32_t>{4})) << "a failed page comes in no hand";
  ASSERT_EQ(sink.Pages.size(), 4u);
  EXPECT_EQ(sink.Pages[0], std::make_pair(TPdfPageRead::Read, samples(1))) << "written";
  EXPECT_EQ(sink.Pages[1].first, TPdfPageRead::Failed);
  EXPECT_EQ(sink.Pages[2], std::make_pair(TPdfPageRead::Read, samples(3))) << "an image";
  EXPECT_EQ(sink.Pages[3], std::make_pair(TPdfPageRead::Read, samples(4))) << "written";
  std::ifstream runs(dir / "runs");
  const std::string noted((std::istreambuf_iterator<char>(runs)), std::istreambuf_iterator<char>());
  EXPECT_EQ(noted, "1-4\n3-4\n");

  TNotingSink stopping;
  stopping.StopAt = 3;
  EXPECT_FALSE(RenderPdfPages("doc.pdf", info, 72, cancel, stopping));
  EXPECT_EQ(stopping.Pages.size(), 2u);

  // A page whose writes fail is read past and not stored, in hand or not; the rendering goes
  // on in step with the renderer when the sink lets it.
  for (const std::vector<int32_t>& wanted : {std::vector<int32_t>{}, std::vector<int32_t>{3, 4}}) {
    TNotingSink failing;
    failing.Written = {1, 2, 3, 4};
    failing.Wanted = wanted;
    failing.FailWritesOf = 3;
    EXPECT_TRUE(RenderPdfPages("doc.pdf", info, 72, cancel, failing));
    ASSERT_EQ(failing.Pages.size(), 4u);
    EXPECT_EQ(failing.Pages[2], std::make_pair(TPdfPageRead::NotStored, std::vector<uint8_t>()));
    EXPECT_EQ(failing.Pages[3], std::make_pair(TPdfPageRead::Read, samples(4)));
    EXPECT_EQ(failing.InHand, wanted.empty() ? std::vector<int32_t>{} : std::vector<int32_t>{4});
  }
}

TEST(PdfImport, CommandsTakeNamesAsTheyAre) {
  const TCommand pages = PdfPagesCommand("/d/-r 9 $(x).pdf", 7, 12, 300);
  EXPECT_EQ(pages.Program, "pdftoppm");
  EXPECT_EQ(pages.Arguments, (std::vector<std::string>{"-r", "300", "-f", "7", "-l", "12", "/d/-r 9 $(x).pdf"}));
  // A relative name that looks like a switch is made absolute.
  const TCommand info = PdfInfoCommand("-opw");
  EXPECT_TRUE(info.Arguments.back().starts_with("/")) << info.Arguments.back();
  const TCommand mdi = MdiConverterCommand("/opt/conv", "/d/a b.mdi", "/t/a b.tif", "/t/log");
  EXPECT_EQ(mdi.Program, "/opt/conv");
  EXPECT_EQ(mdi.Arguments, (std::vector<std::string>{"-source", "/d/a b.mdi", "-dest", "/t/a b.tif", "-log", "/t/log",
                                                      "-overwrite", "-discardannot"}));
}

}  // namespace
