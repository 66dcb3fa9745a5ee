// PostScript and PDF through the input/output components: one-image saves, the PDF document
// commands of the single-image component, and whole-strip saves of the multi-page component
// with aborts, failures and empty strips; outside readers (qpdf, pdfinfo) count the pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/iebitmap.h"
#include "io/formats/format_codecs.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "tests/io/formats/document_pages.h"
#include "tests/io/io_fakes.h"
#include "tests/io/io_test_support.h"

namespace kestrava::test {
namespace {

// Saves small generated pages through TVavodIvIO and TVavodIvMIO and checks the files and streams
// that come out. SetUp installs the format codecs before each test, and Fill builds strips from
// MakeDocumentPage. Results are judged by the Aborting flag, by the raw bytes that FileText
// returns, and by the page count of PdfPages where its tools exist. Two tests first put "old" into
// the target, so that a save that failed can be told from one that replaced the file.
std::string FileText(const std::filesystem::path& file) {
  const std::vector<unsigned char> bytes = ReadFileBytes(file);
  return {bytes.begin(), bytes.end()};
}

class DocumentSaves : public IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    IEInstallFormatCodecs();
  }
  // Pages of the PDF file as pdfinfo counts them after qpdf found it sound; -1 otherwise.
  static int32_t PdfPages(const std::filesystem::path& file) {
    // A missing tool gives -2, apart from the -1 of a bad file, so callers can leave out the page
    // count on such machines and still fail on a damaged PDF.
    if (!HaveTool("qpdf") || !HaveTool("pdfinfo")) return -2;
    std::string out;
    if (RunTool({"qpdf", "--check", file.string()}, &out) != 0) return -1;
    std::smatch pages;
    // The match keeps iterators into out, so out must stay unchanged until pages[1] has been read.
    if (RunTool({"pdfinfo", file.string()}, &out) != 0 || !std::regex_search(out, pages, std::regex("Pages: +([0-9]+)")))
      return -1;
    return std::stoi(pages[1]);
  }
  // A strip of n pages in turn bilevel, grey and colour.
  static void Fill(TIEMViewStore& strip, int32_t n) {
    static constexpr TIEPixelFormat kKinds[] = {ie1g, ie8g, ie24RGB};
    for (int32_t i = 0; i < n; ++i) {
      // A failed ASSERT returns from this helper only; the calling test goes on with a strip
      // filled in part.
      ASSERT_TRUE(strip.InsertImage(i));
      ASSERT_TRUE(strip.SetImage(i, *MakeDocumentPage(kKinds[i % 3], 40, 30, i)));
      strip.GetMIO().GetParams(i)->PDF_Compression = 5;
    }
  }
  // gtest builds a new fixture for each test, so the directory listing in the lost-page test sees
  // that test's files alone.
  TempDir dir;
};

TEST_F(DocumentSaves, OneImageSavesKeepTheImageItsOwnFormat) {
  TVavodIvIO io;
  ASSERT_TRUE(io.GetIEBitmap()->Allocate(30, 20, ie8g));
  io.GetIEBitmap()->Fill(90);
  const std::filesystem::path pdf = dir / "one.pdf";
  const std::filesystem::path ps = dir / "one.ps";
  io.SaveToFilePDF(pdf.string());
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params().FileType, ioPDF);
  // FileType is still ioPDF from the save before, so the ioPS expected below has to come from the
  // extension.
  io.SaveToFile(ps.string());
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params().FileType, ioPS);
  // The writers got a 24-bit copy; the image is still grey.
  EXPECT_EQ(io.GetIEBitmap()->GetPixelFormat(), ie8g);
  EXPECT_EQ(io.Params().SamplesPerPixel, 3);
  EXPECT_NE(FileText(ps).find("%%Pages: 1     \r\n"), std::string::npos);
  const int32_t pages = PdfPages(pdf);
  if (pages != -2) { EXPECT_EQ(pages, 1); }
  TMemoryStream stream;
  io.SaveToStreamPS(stream);
  EXPECT_FALSE(io.Aborting);
  // The stream's memory is not zero-terminated, hence the explicit length, which is that of the
  // expected text.
  EXPECT_EQ(std::string(static_cast<const char*>(stream.Memory()), 14), "%!PS-Adobe-3.0");
}

TEST_F(DocumentSaves, AsynchronousSavesOfAnAttachedImageRunOnTheWorkerThread) {
  TIEBitmap image;
  image.Assign(MakeDocumentPage(ie24RGB, 20, 10).get());
  // The image and the sink are declared before io and so destroyed after it, as io is handed both.
  FakeSink sink;
  TVavodIvIO io(image);
  io.SetIOEventSink(&sink);
  io.Asynchronous = true;
  io.OnFinishWork = [](TVavodIvIO&) {};
  for (const char* name : {"async.ps", "async.pdf"}) {
    SCOPED_TRACE(name);
    io.SaveToFile((dir / name).string());
    // The save runs on another thread, so neither the flag nor the file may be looked at before
    // this returns.
    io.WaitForIOThreads();
    EXPECT_FALSE(io.Aborting);
    EXPECT_TRUE(std::filesystem::exists(dir / name));
  }
  // With no recorded thread the loop below would pass without checking anything.
  ASSERT_FALSE(sink.Threads().empty());
  for (std::thread::id id : sink.Threads()) EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(DocumentSaves, PdfDocumentCommandsCollectPagesUntilTheEnd) {
  const std::filesystem::path file = dir / "doc.pdf";
  const std::filesystem::path second = dir / "second.pdf";
  TVavodIvIO io;
  io.BeginPDFDocument(file.string());
  for (int32_t i = 0; i < 3; ++i) {
    io.GetIEBitmap()->Assign(MakeDocumentPage(i % 2 ? ie24RGB : ie1g, 40, 30, i).get());
    io.AddPDFDocumentPage();
    EXPECT_FALSE(io.Aborting);
  }
  // Nothing is written before the end; a new document first ends the open one.
  EXPECT_FALSE(std::filesystem::exists(file));
  io.BeginPDFDocument(second.string());
  ASSERT_TRUE(std::filesystem::exists(file));
  const int32_t pages = PdfPages(file);
  if (pages != -2) { EXPECT_EQ(pages, 3); }
  // The bitmap still holds the last page of the first document, which now becomes the only page of
  // the second.
  io.AddPDFDocumentPage();
  {
    // EndPDFDocument is not called for this component: its destructor at the end of the block has
    // to write the file.
    TVavodIvIO destroyed;
    destroyed.BeginPDFDocument((dir / "third.pdf").string());
    destroyed.GetIEBitmap()->Assign(MakeDocumentPage(ie1g, 8, 8).get());
    destroyed.AddPDFDocumentPage();
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "third.pdf"));
  io.EndPDFDocument();
  EXPECT_FALSE(io.Aborting);
  EXPECT_TRUE(std::filesystem::exists(second));
}

TEST_F(DocumentSaves, ADocumentThatLostAPageLeavesTheFileAsItWas) {
  const std::filesystem::path file = dir / "doc.pdf";
  WriteFileBytes(file, {'o', 'l', 'd'});
  TVavodIvIO io;
  io.BeginPDFDocument(file.string());
  io.GetIEBitmap()->Assign(MakeDocumentPage(ie1g, 40, 30).get());
  io.AddPDFDocumentPage();
  io.Params().PDF_PaperWidth = 0;  // refused by the writer
  io.AddPDFDocumentPage();
  EXPECT_TRUE(io.Aborting);
  // The third page is acceptable again, yet the document must still fail, because the refused page
  // is missing from it.
  io.Params().PDF_PaperWidth = 595;
  io.AddPDFDocumentPage();
  io.EndPDFDocument();
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(FileText(file), "old");
  // One entry means that doc.pdf is alone and no temporary file was left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(DocumentSaves, StripSavesReplaceTheFileOnlyWhenEveryPageWasWritten) {
  for (const char* extension : {".pdf", ".ps", ".eps"}) {
    SCOPED_TRACE(extension);
    const std::filesystem::path file = dir / (std::string("doc") + extension);
    WriteFileBytes(file, {'o', 'l', 'd'});
    TIEMViewStore strip;
    Fill(strip, 5);
    TVavodIvMIO& mio = strip.GetMIO();
    int32_t finished = 0;
    mio.OnFinishWork = [&](TVavodIvMIO&) { ++finished; };
    mio.OnProgress = [&](TVavodIvMIO& sender, int32_t percent) {
      // A report of 100 does not set the flag, so the handler cannot mark a completed save as
      // aborted.
      if (percent >= 40 && percent < 100) sender.Aborting = true;
    };
    mio.SaveToFile(file.string());
    EXPECT_TRUE(mio.Aborting);
    EXPECT_EQ(FileText(file), "old");

    // The stream form ends the document of the pages written before the abort.
    TMemoryStream stream;
    if (std::string(extension) == ".pdf") mio.SaveToStreamPDF(stream);
    else mio.SaveToStreamPS(stream);
    EXPECT_TRUE(mio.Aborting);
    const std::string text(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
    if (std::string(extension) == ".pdf") {
      EXPECT_NE(text.find("/Count 3\n"), std::string::npos);
      EXPECT_EQ(text.substr(text.size() - 6), "%%EOF\n");
    } else {
      EXPECT_NE(text.find("%%Pages: 3     \r\n"), std::string::npos);
      EXPECT_EQ(text.substr(text.size() - 7), "%%EOF\r\n");
    }

    // Aborting is still true from the stream save and nothing here clears it, so the next save has
    // to reset it itself.
    mio.OnProgress = nullptr;
    mio.SaveToFile(file.string());
    EXPECT_FALSE(mio.Aborting);
    // Aborted file save, aborted stream save and full save: OnFinishWork is called after each of
    // them.
    EXPECT_EQ(finished, 3);
    if (std::string(extension) == ".pdf") {
      const int32_t pages = PdfPages(file);
      if (pages != -2) { EXPECT_EQ(pages, 5); }
    } else {
      EXPECT_NE(FileText(file).find("%%Pages: 5     \r\n"), std::string::npos);
    }
  }
}

TEST_F(DocumentSaves, AStripWithoutPagesWritesNoDocument) {
  TIEMViewStore strip;
  TVavodIvMIO& mio = strip.GetMIO();
  for (const char* name : {"none.pdf", "none.ps"}) {
    mio.SaveToFile((dir / name).string());
    EXPECT_TRUE(mio.Aborting);
    EXPECT_FALSE(std::filesystem::exists(dir / name));
  }
  TMemoryStream stream;
  mio.SaveToStreamPDF(stream);
  // An empty strip aborts a file save but not a stream save, which just writes nothing.
  EXPECT_FALSE(mio.Aborting);
  EXPECT_EQ(stream.Size(), 0);
}

}  // namespace
}  // namespace kestrava::test
