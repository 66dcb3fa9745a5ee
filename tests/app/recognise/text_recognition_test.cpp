// Text recognition without a window: the language of each item, the result names, reading the
// engine's file, and the rich text made of its text, read back by unrtf and by our own reader.
#include "app/recognise/text_recognition.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QTextDocument>
#include <filesystem>
#include <fstream>

#include "annotations/iertf.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::TempDir;

// The language comes from the code between mnuOCR_ and an optional _pg or _ann, so mnuOCR_cz_ann
// gives ces. Only _pg asks for whole pages, and it does so whatever stands before it:
// popSomething_pg has no known language and falls back to eng, yet still counts as a whole-pages
// item.
TEST(TextRecognition, EachItemRecognisesInItsOwnLanguage) {
  struct Case {
    const char* item;
    const char* language;
    bool wholePages;
  };
  const Case cases[] = {
      {"mnuOCR_en", "eng", false},       {"mnuOCR_de_pg", "deu", true},  {"mnuOCR_fr_ann", "fra", false},
      {"mnuOCR_es", "spa", false},       {"mnuOCR_it", "ita", false},    {"mnuOCR_pt_pg", "por", true},
      {"mnuOCR_pl", "pol", false},       {"mnuOCR_cz_ann", "ces", false}, {"mnuOCR_nl", "nld", false},
      {"mnuOCR_se_pg", "swe", true},     {"mnuOCR_rus_ann", "rus", false},
      // Anything else reads English.
      {"mnuOCR_barcode", "eng", false},  {"mnuOCR_xx", "eng", false},   {"popSomething_pg", "eng", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OcrLanguageOfItem(c.item), c.language) << c.item;
    EXPECT_EQ(OcrWholePagesItem(c.item), c.wholePages) << c.item;
  }
  // Captions are looked up by the item's short code, de, not by the engine's deu. An unknown code
  // gives an empty caption here, where OcrLanguageOfItem would fall back to English.
  EXPECT_EQ(OcrLanguageCaption("de"), "German (\xC3\xA4,\xC3\xB6,\xC3\x9F etc.)");
  EXPECT_EQ(OcrLanguageCaption("nl"), "Dutch");
  EXPECT_EQ(OcrLanguageCaption("xx"), "");
}

TEST(TextRecognition, ResultNamesFollowTheDocumentsName) {
  struct Case {
    const char* document;
    int32_t page;
    bool selection, richText;
    const char* expected;
  };
  // Folder and last extension go, and each blank becomes its own underscore: "a b  c.d.tiff" gives
  // a_b__c.d, with two underscores for two blanks. The page number is used as passed, without an
  // offset. The literal with the umlauts is split before its e because a hex escape would
  // otherwise take that letter as another digit.
  const Case cases[] = {
      {"/home/u/My scan.tif", 1, false, true, "My_scan-Page-1.rtf"},
      {"/home/u/My scan.tif", 2, false, true, "My_scan-Page-2.rtf"},
      {"/home/u/a b  c.d.tiff", 3, true, false, "a_b__c.d-Page-3-selection.txt"},
      // A character above code 125 anywhere in the name: the page's random number.
      {"/home/u/Gr\xC3\xB6\xC3\x9F" "e.tif", 1, false, false, "4242-Page-1.txt"},
      {"/home/u/tilde~.tif", 1, false, false, "4242-Page-1.txt"},
      // No name yet: the untitled text as it stands.
      {"", 1, false, false, "untitled.tiff-Page-1.txt"},
  };
  for (const Case& c : cases) {
    // The random number is passed in as 4242, so the fallback name can be predicted. A tilde is
    // code 126 and already triggers it. The untitled text skips the extension cut, hence
    // untitled.tiff-Page-1.txt.
    EXPECT_EQ(OcrResultName(OcrBaseName(c.document, 4242, "untitled.tiff"), c.page, c.selection, c.richText), c.expected)
        << c.document;
  }
}

TEST(TextRecognition, EngineCommandPassesNamesAsTheyAre) {
  // Program and arguments stay separate, so the blanks, quotes and semicolon in the output name
  // must arrive as one unquoted argument.
  const TCommand command = TesseractCommand("/tmp/x/3-12_tmp.bmp", "/tmp/x/my \"doc\"; rm -rf ~-Page-4", "nld");
  EXPECT_EQ(command.Program, "tesseract");
  const std::vector<std::string> expected = {"/tmp/x/3-12_tmp.bmp", "/tmp/x/my \"doc\"; rm -rf ~-Page-4", "-l", "nld"};
  EXPECT_EQ(command.Arguments, expected);
  // The variable holds OpenMP in the engine to one thread per process.
  EXPECT_EQ(command.Environment, std::vector<std::string>{"OMP_THREAD_LIMIT=1"});
}

TEST(TextRecognition, ListOfBitmapsForOneRun) {
  // Every name ends with a line feed, the last one too, and a blank inside a name is allowed.
  // Below, one unusable name empties the whole list, even though /t/ok.bmp before it is fine.
  EXPECT_EQ(OcrPageList({"/t/0-1_tmp.bmp", "/t/a b/1-2_tmp.bmp"}), "/t/0-1_tmp.bmp\n/t/a b/1-2_tmp.bmp\n");
  // Names the engine would read otherwise than they are: the run cannot be made.
  for (const char* name : {"/t/a\nb.bmp", "/t/a\rb.bmp", " /t/a.bmp", "/t/a.bmp ", "/t/a.bmp\t", ""})
    EXPECT_EQ(OcrPageList({"/t/ok.bmp", name}), "") << name;
}

TEST(TextRecognition, TextsOfAListRunArePagesKnownToHaveEnded) {
  // tesseract 5 puts a form feed between the pages of a list and says "Page N : name" (N from
  // 0) on standard error as it starts each one.
  const std::string log3 = "Page 0 : /t/a.bmp\nEstimating resolution as 300\nPage 1 : /t/b.bmp\nPage 2 : /t/c.bmp\n";
  struct Case {
    const char* name;
    std::string text, log;
    size_t pages;
    // Both false means the process was killed or crashed; exited alone means it stopped by itself
    // with an error.
    bool endedWell, exited;
    std::vector<std::string> texts;
  };
  // Three form feeds make four texts, the third one empty. After a failure the log decides what is
  // complete: if Page 2 was the last to start, pages 0 and 1 have ended and their texts are kept.
  // If only Page 0 started, there are none, which differs from the single empty text of a good run
  // on a blank page.
  const Case cases[] = {
      {"every page", "one\n\ftwo\n\f\fthree\n", "", 4, true, true, {"one\n", "two\n", "", "three\n"}},
      {"one page, no text", "", "", 1, true, true, {""}},
      {"a page short", "one\n\ftwo\n", log3, 3, true, true, {"one\n", "two\n"}},
      {"the third image unreadable", "one\n\ftwo\n", "Page 0 : a\nPage 1 : b\nImage file c cannot be read!\n", 3, false,
       true, {"one\n", "two\n"}},
      {"failed inside the third page", "one\n\ftwo\n", log3 + "Error during processing.\n", 3, false, true,
       {"one\n", "two\n"}},
      {"failed inside the first page", "", "Page 0 : a\n", 3, false, true, {}},
      {"killed or crashed", "one\n\ftwo\n", log3, 3, false, false, {}},
  };
  // A killed run gives nothing, although its text and log equal those of "a page short", which
  // keeps two texts.
  for (const Case& c : cases) EXPECT_EQ(OcrListTexts(c.text, c.log, c.pages, c.endedWell, c.exited), c.texts) << c.name;
}

TEST(TextRecognition, EngineTextIsReadOnlyFromASaneRegularFile) {
  TempDir dir;
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // read.
  std::ofstream(dir / "page.txt") << "Hello World\n\f";
  EXPECT_EQ(ReadEngineText((dir / "page.txt").string()), "Hello World\n\f");
  EXPECT_EQ(ReadEngineText((dir / "missing.txt").string()), std::nullopt);
  // The link's target was just read successfully, so the refusal can only come from the link
  // itself.
  std::filesystem::create_symlink(dir / "page.txt", dir / "link.txt");
  EXPECT_EQ(ReadEngineText((dir / "link.txt").string()), std::nullopt);
  std::ofstream(dir / "huge.txt").close();
  // Growing the file to one byte over the limit needs no data written, but the file must already
  // exist.
  std::filesystem::resize_file(dir / "huge.txt", kOcrMaxTextBytes + 1);
  EXPECT_EQ(ReadEngineText((dir / "huge.txt").string()), std::nullopt);
}

TEST(TextRecognition, RichTextReadsBackAsTheText) {
  kestrava::test::EnsureQtApplication<QApplication>();
  // Umlauts and other letters, the RTF specials, a tab, and the engine's page-ending form feed.
  const std::string text =
      "Gr\xC3\xB6\xC3\x9F" "e {und} C:\\Pfad \xC5\x82\xC4\x9B\n"
      "second\tline end\n\f";
  const std::string rtf = OcrRichText(text);
  QTextDocument document;
  ASSERT_TRUE(IEReadRtf(rtf, document, QFont(), QColor(Qt::black)));
  // The page-ending form feed is dropped, while the line feed before it and the tab survive.
  EXPECT_EQ(document.toPlainText().toStdString(),
            "Gr\xC3\xB6\xC3\x9F" "e {und} C:\\Pfad \xC5\x82\xC4\x9B\nsecond\tline end\n");

  // The skip stands here so that the check with our own reader runs even without unrtf.
  if (!kestrava::test::HaveTool("unrtf")) GTEST_SKIP() << "unrtf missing";
  TempDir dir;
  std::ofstream(dir / "a.rtf", std::ios::binary) << OcrRichText("Hello World 123\nsecond {line}\n\f");
  std::string plain;
  ASSERT_EQ(kestrava::test::RunTool({"unrtf", "--text", (dir / "a.rtf").string()}, &plain), 0);
  // A search, not an equality, because unrtf may put text of its own around the document's.
  EXPECT_NE(plain.find("Hello World 123\nsecond {line}\n"), std::string::npos) << plain;
}

TEST(TextRecognition, RichTextHandlerIsADesktopEntry) {
  // One line feed after the name is accepted, but a line feed alone counts as no handler.
  EXPECT_TRUE(RichTextHandlerNamed("libreoffice-writer.desktop\n"));
  EXPECT_FALSE(RichTextHandlerNamed(""));
  EXPECT_FALSE(RichTextHandlerNamed("\n"));
}

}  // namespace
