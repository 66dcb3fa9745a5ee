// Whether a printed PDF file is whole, checked against qpdf: a file Ghostscript wrote is whole,
// also with blanks after its end; what a full disk (a file cut short) or a lost block makes of
// it is not, and qpdf finds each of those damaged too.
#include "app/print/print_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/tstream.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::HaveTools;
using kestrava::test::ReadFileBytes;
using kestrava::test::RunTool;
using kestrava::test::TempDir;
using kestrava::test::WriteFileBytes;
using Bytes = std::vector<unsigned char>;

TEST(PdfFileWhole, AWholeFileAndWhatAFullDiskOrALostBlockMakesOfIt) {
  if (!HaveTools({"gs", "qpdf"})) GTEST_SKIP() << "Ghostscript or qpdf missing";
  TempDir dir;
  const std::string whole = (dir / "whole.pdf").string();
  ASSERT_EQ(RunTool({"gs", "-q", "-dSAFER", "-sDEVICE=pdfwrite", "-o", whole, "-c",
                     "newpath 72 72 moveto 300 400 lineto stroke showpage showpage"}),
            0);
  const Bytes written = ReadFileBytes(whole);
  ASSERT_GT(written.size(), 1000u);
  const auto text = [](const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); };
  struct Case {
    const char* name;
    std::function<Bytes(Bytes)> make;
    bool whole;
  };
  const Case cases[] = {
      {"as written", [](Bytes b) { return b; }, true},
      {"with line ends and blanks after its end",
       [&](Bytes b) {
         const Bytes tail = text("\r\n  \n");
         b.insert(b.end(), tail.begin(), tail.end());
         return b;
       },
       true},
      {"cut short in its last lines", [](Bytes b) { return Bytes(b.begin(), b.end() - 9); }, false},
      {"cut short before its table", [](Bytes b) { return Bytes(b.begin(), b.begin() + b.size() / 2); }, false},
      {"empty", [](Bytes) { return Bytes(); }, false},
      {"a block lost on its way", [](Bytes b) { return b.erase(b.begin() + 200, b.begin() + 264), b; }, false},
      {"an end that points at no table", [&](Bytes) { return text("%PDF-1.4\nstartxref\n0\n%%EOF\n"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = c.make(written);
    const std::string file = (dir / "case.pdf").string();
    WriteFileBytes(file, bytes);
    std::string report;
    EXPECT_EQ(RunTool({"qpdf", "--check", file}, &report) == 0, c.whole) << report;
    TCustomMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(PdfFileWhole(stream), c.whole);
  }
}

}  // namespace
