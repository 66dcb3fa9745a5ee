// Text recognition and barcode reading through the main window, against tesseract and zbarimg
// run directly on the same pictures: pages drawn with known words by ImageMagick, barcodes made
// by zint; the document is busy while the reader runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <fstream>

#include "annotations/ievect.h"
#include "app/model/menu_state.h"
#include "app/model/user_folders.h"
#include "app/recognise/barcode_dialog.h"
#include "core/iebitmap.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/test_support.h"
#include "views/vavodivmview.h"

namespace {

using kestrava::test::HaveTools;
using kestrava::test::RunTool;
using kestrava::test::ScopedEnv;

// The font is named by its file, so the drawing does not depend on which font names ImageMagick
// knows.
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Looks for the data file, such as eng.traineddata, in the folders TessdataFolders() gives; one
// folder that has it is enough.
bool HaveLanguage(const std::string& code) {
  for (const std::string& folder : TessdataFolders()) {
    if (std::filesystem::exists(std::filesystem::path(folder) / (code + ".traineddata"))) return true;
  }
  return false;
}

// Read as binary so that the comparison with the engine's output is byte for byte, form feeds
// included. A file that cannot be opened gives an empty text, not an error.
std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts the main window on a drawn page and catches in Opened the result files it would hand to a
// viewer, so that each can be compared with what tesseract prints when run directly on the same
// picture.
class RecogniseWindow : public MainWindowFixture {
 protected:
  // A grey page with one line of text per entry, 44 pixels high each, drawn by ImageMagick.
  std::string DrawPage(const std::string& name, const std::vector<std::string>& lines) {
    // The baseline of line i is at 60 + 60 * i, and the height leaves 40 pixels below the last
    // one: two lines stand at 60 and 120 on a page 160 high.
    std::vector<std::string> argv = {"convert", "-size", "1000x" + std::to_string(40 + 60 * lines.size()), "xc:white",
                                     "-font", kFont, "-pointsize", "40", "-fill", "black"};
    for (size_t i = 0; i < lines.size(); ++i) {
      argv.insert(argv.end(), {"-annotate", "+20+" + std::to_string(60 + 60 * i), lines[i]});
    }
    const std::string file = (Dir / name).string();
    argv.insert(argv.end(), {"-colorspace", "Gray", "-depth", "8", file});
    // An ASSERT would not compile here, as it returns without a value; a failed drawing is noted
    // and the caller goes on.
    EXPECT_EQ(RunTool(argv), 0);
    return file;
  }

  // What tesseract prints for a picture.
  static std::string Tesseract(const std::string& picture, const std::string& language) {
    std::string out;
    // The limit keeps tesseract to one OpenMP thread. The exit code is not looked at, so a failed
    // run shows only in the text the caller compares.
    RunTool({"env", "OMP_THREAD_LIMIT=1", "tesseract", picture, "stdout", "-l", language}, &out);
    return out;
  }

  std::unique_ptr<TfrmMain> StartRecognising(const std::string& file, bool richText) {
    auto window = Start({file});
    // No viewer starts: the path is only noted, in the order of opening. The lambda holds the
    // fixture, so the window must not outlive it.
    window->OpenDocumentViewer = [this](const std::string& opened) { Opened.push_back(opened); };
    // The flag is copied into the lambda because the window calls it after this function has
    // returned. True leads to an .rtf result, false to a .txt one.
    window->RichTextViewerInstalled = [richText] { return richText; };
    window->ResetMenu();
    Shown.clear();  // the note that the picture became a new TIFF document
    return window;
  }

  std::filesystem::path OcrFolder() const { return Dir / "Documents" / "OCR"; }

  // Grows with each result opened, so a test that starts several commands has to clear it or count
  // on from the earlier ones.
  std::vector<std::string> Opened;
};

TEST_F(RecogniseWindow, PageTextIsWhatTesseractPrintsForTheSamePicture) {
  if (!HaveTools({"tesseract", "convert"})) GTEST_SKIP() << "tesseract or ImageMagick missing";
  struct Case {
    const char* item;
    const char* language;
    std::vector<std::string> lines;
  };
  // The literals are split after some escapes because a hex escape takes in every hex digit that
  // follows: without the gap the "e" of "ere" would become part of \x9F.
  const Case cases[] = {
      {"mnuOCR_en", "eng", {"Hello World 123", "The quick brown fox"}},
      {"mnuOCR_de", "deu", {"Gr\xC3\xB6\xC3\x9F" "ere \xC3\x9C" "bungen f\xC3\xBCr B\xC3\xA4ume", "Stra\xC3\x9F" "e und H\xC3\xB6he"}},
      {"mnuOCR_nl", "nld", {"Het is een mooie dag vandaag", "Wij gaan naar huis"}},
  };
  for (const Case& c : cases) {
    // Missing language data fails the test instead of skipping it, but the other languages still
    // get their turn.
    if (!HaveLanguage(c.language)) {
      ADD_FAILURE() << "tesseract data for " << c.language << " missing (scripts/deps.sh installs it)";
      continue;
    }
    Opened.clear();
    const std::string page = DrawPage(std::string("My page ") + c.language + ".png", c.lines);
    auto window = StartRecognising(page, false);
    QAction* item = window->Action(c.item);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled()) << c.item;
    // The command is over when trigger() returns, so the result is read below without waiting.
    item->trigger();
    // The result is named after the document, without its extension and with blanks made
    // underscores: "My page eng.png" gives "My_page_eng-Page-1.txt".
    const std::filesystem::path result = OcrFolder() / (std::string("My_page_") + c.language + "-Page-1.txt");
    ASSERT_EQ(Opened, std::vector<std::string>{result.string()}) << c.item;
    const std::string expected = Tesseract(page, c.language);
    EXPECT_EQ(FileText(result), expected) << c.item;
    // Two empty texts would also be equal, so the expected one must hold the start of the first
    // line. The 5 are bytes, not letters: in German they end in the middle of the sharp s, which
    // does not matter to a search by bytes.
    EXPECT_NE(expected.find(c.lines[0].substr(0, 5)), std::string::npos) << "the oracle read the page: " << expected;
    EXPECT_TRUE(Shown.empty()) << Shown.front();
    EXPECT_FALSE(window->Doc.Modified);
  }
}

TEST_F(RecogniseWindow, RichTextResultReadsBackAsTheEnginesText) {
  if (!HaveTools({"tesseract", "convert", "unrtf"}) || !HaveLanguage("eng")) GTEST_SKIP() << "tools missing";
  const std::string page = DrawPage("letter.png", {"Dear Sir or Madam", "Thank you for your letter"});
  auto window = StartRecognising(page, true);
  window->Action("mnuOCR_en_pg")->trigger();
  const std::filesystem::path result = OcrFolder() / "letter-Page-1.rtf";
  ASSERT_EQ(Opened, std::vector<std::string>{result.string()});
  std::string text;
  ASSERT_EQ(RunTool({"unrtf", "--text", result.string()}, &text), 0);
  // unrtf puts its banner lines first; the rest is the text.
  const std::string expected = Tesseract(page, "eng");
  // The 18 is the length of the text searched for, 17 dashes and a line end, so the body starts on
  // the line after the banner.
  std::string body = text.substr(text.find("-----------------\n") + 18);
  while (!body.empty() && body.back() == '\n') body.pop_back();
  // The engine ends its text with line ends and a form feed that do not come back through the rich
  // text, so both sides are compared without their tails.
  std::string engine = expected;
  while (!engine.empty() && (engine.back() == '\n' || engine.back() == '\f')) engine.pop_back();
  EXPECT_EQ(body, engine);
}

TEST_F(RecogniseWindow, SelectionIsRecognisedAloneUnlessTheStripsItemIsUsed) {
  if (!HaveTools({"tesseract", "convert"}) || !HaveLanguage("eng")) GTEST_SKIP() << "tools missing";
  const std::string page = DrawPage("two.png", {"First line here", "Second line there"});
  const std::string crop = (Dir / "crop.png").string();
  // The same area as the selection below: 1000x70 from the corner ends at column 999 and row 69,
  // between the first baseline at 60 and the letters of the second line. "+repage" drops the
  // offset of the cut from the picture.
  ASSERT_EQ(RunTool({"convert", page, "-crop", "1000x70+0+0", "+repage", crop}), 0);
  auto window = StartRecognising(page, false);
  window->VavodIv1->Select(0, 0, 999, 69);
  // This item reads the selection alone, and the suffix "-selection" keeps its result apart from
  // that of the whole page.
  window->Action("mnuOCR_en_ann")->trigger();
  const std::filesystem::path selection = OcrFolder() / "two-Page-1-selection.txt";
  ASSERT_EQ(Opened, std::vector<std::string>{selection.string()});
  EXPECT_EQ(FileText(selection), Tesseract(crop, "eng"));

  // The selection has not been taken back, yet this item reads the whole page.
  window->Action("mnuOCR_en_pg")->trigger();
  const std::filesystem::path whole = OcrFolder() / "two-Page-1.txt";
  ASSERT_EQ(Opened.size(), 2u);
  EXPECT_EQ(Opened[1], whole.string());
  EXPECT_EQ(FileText(whole), Tesseract(page, "eng"));
}

// A stand-in engine first on PATH (the language data stays Debian's).
class StandInEngine {
 public:
  // The body is shell text that gets the engine's arguments: $1 is the picture and $2 the result's
  // path without ".txt". The old PATH stays behind the new folder, so the script still finds
  // sleep, od and the like.
  StandInEngine(const std::filesystem::path& folder, const std::string& body)
      : Path("PATH", folder.string() + ":" + std::getenv("PATH")) {
    std::filesystem::create_directories(folder);
    const std::string script = (folder / "tesseract").string();
    // The stream is a temporary and closes at the end of the statement; a script still open for
    // writing could not be relied on to start.
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    ::chmod(script.c_str(), 0700);
  }

 private:
  // PATH is changed for the lifetime of this object, so it has to be made before the command is
  // triggered and live until the command is over.
  ScopedEnv Path;
};

TEST_F(RecogniseWindow, SecondTryAtOneBitAndMissingEngine) {
  if (!HaveTools({"convert"}) || !HaveLanguage("eng")) GTEST_SKIP() << "tools missing";
  const std::string page = DrawPage("grey.png", {"Anything"});
  {
    // An engine that reads only black-and-white bitmaps (bits per pixel at offset 28 of a BMP).
    StandInEngine engine(Dir / "bin", "bits=$(od -An -tu2 -j28 -N2 \"$1\" | tr -d ' ')\n"
                                      "[ \"$bits\" = 1 ] && printf 'read at %s bit\\n' \"$bits\" > \"$2.txt\"\n"
                                      "exit 0");
    // The script ends with 0 in either case and writes no text for a deeper picture, so it is the
    // missing text, not the exit code, that leads to the second try at one bit.
    auto window = StartRecognising(page, false);
    window->Action("mnuOCR_en")->trigger();
    ASSERT_EQ(Opened.size(), 1u);
    EXPECT_EQ(FileText(Opened[0]), "read at 1 bit\n");
    EXPECT_TRUE(Shown.empty()) << Shown.front();
  }
  Opened.clear();
  auto window = StartRecognising(page, false);
  ASSERT_TRUE(window->Action("mnuOCR_en")->isEnabled());
  {
    // The engine goes away after the menu was made.
    ScopedEnv path("PATH", (Dir / "empty").string());
    // PATH now names a folder this test never makes, so no engine can be found although the item
    // is still enabled; the user gets one message and no file.
    window->Action("mnuOCR_en")->trigger();
  }
  EXPECT_TRUE(Opened.empty());
  EXPECT_EQ(Shown, std::vector<std::string>{"Unknown error while recognizing."});
}

TEST_F(RecogniseWindow, EscStopsTheEngine) {
  if (!HaveTools({"convert"}) || !HaveLanguage("eng")) GTEST_SKIP() << "tools missing";
  const std::string page = DrawPage("slow.png", {"Anything"});
  // The engine tells its process id as it starts, then takes its time; one that ran to its end
  // would leave a mark.
  const std::filesystem::path pidFile = Dir / "engine.pid", finished = Dir / "engine.finished";
  // The id is written under another name and then moved into place, so whoever sees the file finds
  // the whole number in it and not an empty file.
  StandInEngine engine(Dir / "bin", "echo $$ > \"" + pidFile.string() + ".new\"; mv \"" + pidFile.string() + ".new\" \"" +
                                        pidFile.string() + "\"\nsleep 30\nprintf 'late' > \"$2.txt\"\ntouch \"" +
                                        finished.string() + "\"");
  auto window = StartRecognising(page, false);
  // ESC is pressed once the engine runs.
  QTimer watch;
  // The timer can fire during trigger() because the window goes on handling events while the
  // engine runs.
  QObject::connect(&watch, &QTimer::timeout, window.get(), [&] {
    if (!std::filesystem::exists(pidFile)) return;
    // Stopped before the key is sent, so that events handled meanwhile cannot press it a second
    // time.
    watch.stop();
    QTest::keyClick(window.get(), Qt::Key_Escape);
  });
  watch.start(20);
  window->Action("mnuOCR_en")->trigger();
  watch.stop();
  // Stays 0 if the file was never written, which the check below tells apart from an engine that
  // was stopped.
  int pid = 0;
  std::ifstream(pidFile) >> pid;
  ASSERT_GT(pid, 0) << "the engine never started";
  EXPECT_TRUE(kestrava::test::WaitForProcessEnd(pid));
  // The mark comes only after the sleep, so its absence counts because the process is known to
  // have ended by now.
  EXPECT_FALSE(std::filesystem::exists(finished)) << "the engine ran to its end";
  EXPECT_TRUE(Opened.empty());
  // Stopping is the user's wish and not an error: no result opens, no message shows, and the page
  // strip can be used again.
  EXPECT_TRUE(Shown.empty()) << Shown.front();
  EXPECT_TRUE(window->VavodIvMView1->isEnabled());
}

TEST_F(RecogniseWindow, PagesOfOneCommandAreReadInOneEngineRunEachGivingItsOwnText) {
  if (!HaveTools({"tesseract", "convert"}) || !HaveLanguage("eng")) GTEST_SKIP() << "tools missing";
  const std::vector<std::string> pages = {DrawPage("p1.png", {"First page of the letter", "Kind regards"}),
                                          DrawPage("p2.png", {"Second page 2041"}),
                                          DrawPage("p3.png", {"Third and last page", "Invoice total 80"})};
  const std::string document = (Dir / "My letter.tif").string();
  ASSERT_EQ(RunTool({"convert", pages[0], pages[1], pages[2], document}), 0);
  // The real engine, each run's first argument noted.
  const std::string real = FindProgram("tesseract");
  StandInEngine engine(Dir / "bin", "echo \"$1\" >> '" + (Dir / "runs").string() + "'\nexec '" + real + "' \"$@\"");
  auto window = StartRecognising(document, false);
  // The command takes the selected pages; without this line it would read just one.
  window->mnuSelectAllClick();
  window->Action("mnuOCR_en")->trigger();
  std::ifstream runs(Dir / "runs");
  std::vector<std::string> lines;
  for (std::string line; std::getline(runs, line);) lines.push_back(line);
  // The script adds one line for each start, so the number of lines is the number of runs.
  EXPECT_EQ(lines.size(), 1u) << "one run for the three pages";
  ASSERT_EQ(Opened.size(), 3u);
  for (size_t k = 0; k < pages.size(); ++k) {
    const std::filesystem::path result = OcrFolder() / ("My_letter-Page-" + std::to_string(k + 1) + ".txt");
    EXPECT_EQ(Opened[k], result.string());
    // Each result is compared with a run on its own page's picture, so texts given to the wrong
    // page would show.
    EXPECT_EQ(FileText(result), Tesseract(pages[k], "eng")) << "page " << k + 1;
  }
  EXPECT_TRUE(Shown.empty()) << Shown.front();
  // The status bar says where the text went.
  EXPECT_NE(window->RzStatusPane1->text().toStdString().find("page(s) 1, 2, 3 is in the folder \"" +
                                                             OcrFolder().string() + "\""),
            std::string::npos)
      << window->RzStatusPane1->text().toStdString();
  EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
}

TEST_F(RecogniseWindow, TheDocumentIsBusyWhileTheEngineRunsAndTheDesktopIsAskedOffTheWindowThread) {
  if (!HaveTools({"tesseract", "convert"}) || !HaveLanguage("eng")) GTEST_SKIP() << "tools missing";
  const std::string first = DrawPage("a.png", {"Busy page one"}), second = DrawPage("b.png", {"Busy page two"});
  const std::string document = (Dir / "busy.tif").string();
  ASSERT_EQ(RunTool({"convert", first, second, document}), 0);
  const std::string started = (Dir / "started").string(), go = (Dir / "go").string();
  const std::string real = FindProgram("tesseract");
  // The engine waits for the test before it reads the pages.
  StandInEngine engine(Dir / "bin", ": > '" + started + "'\nwhile [ ! -e '" + go + "' ]; do sleep 0.05; done\nexec '" +
                                        real + "' \"$@\"");
  auto window = StartRecognising(document, false);
  int32_t asked = 0;
  bool offThread = false;
  // Replaces the answer set by StartRecognising. It may run on another thread, so what it writes
  // is read only after the commands are over.
  window->RichTextViewerInstalled = [&] {
    ++asked;
    offThread = QThread::currentThread() != QCoreApplication::instance()->thread();
    return false;
  };
  // The starting values are the opposite of what is expected below, so the test fails if the timer
  // never got to look.
  TDocumentBusy during = TDocumentBusy::Idle;
  int32_t pagesDuring = -1;
  bool closeEnabled = true;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, window.get(), [&] {
    if (!std::filesystem::exists(started)) return;
    // Stopped first, so that the steps below run once even if the commands they trigger handle
    // events.
    poll.stop();
    during = window->Doc.Busy;
    closeEnabled = window->Action("mnuClose")->isEnabled();
    // A delete and another recognition meanwhile do nothing.
    window->Action("mnuDelete")->trigger();
    window->Action("mnuOCR_de")->trigger();
    pagesDuring = window->VavodIvMView1->ImageCount();
    // Comes last, once everything has been looked at; without this file the engine would wait for
    // ever and trigger() would not return.
    std::ofstream(go).close();
  });
  poll.start();
  window->Action("mnuOCR_en")->trigger();
  EXPECT_EQ(during, TDocumentBusy::Recognising);
  EXPECT_FALSE(closeEnabled);
  EXPECT_EQ(pagesDuring, 2);
  // One result only: the German recognition triggered meanwhile was dropped, not put off until
  // later.
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_EQ(FileText(Opened[0]), Tesseract(first, "eng"));
  EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
  EXPECT_TRUE(window->Action("mnuClose")->isEnabled());
  // The desktop was asked once, not on the window's thread.
  window->Action("mnuOCR_en")->trigger();
  // The second run does not wait, as "go" is still there. The count of questions stays at 1, so
  // the first answer was kept.
  EXPECT_EQ(Opened.size(), 2u);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(offThread);
}

TEST_F(RecogniseWindow, BarcodeWindowShowsWhatZbarimgPrints) {
  if (!HaveTools({"zint", "zbarimg"})) GTEST_SKIP() << "zint or zbarimg missing";
  struct Case {
    const char* name;
    const char* symbology;  // zint's number
    const char* data;
  };
  // What is expected comes from zbarimg and not from the data, as the two can differ: zint adds
  // the check digit to the 12 digits of the EAN-13.
  const Case cases[] = {
      {"EAN-13", "13", "590123412345"},
      {"Code 128", "20", "ABC-123 xyz"},
      {"Code 39", "8", "CODE39 TEST"},
      {"QR", "58", "https://example.org/a?b=1"},
  };
  for (const Case& c : cases) {
    const std::string picture = (Dir / (std::string("code") + c.symbology + ".png")).string();
    ASSERT_EQ(RunTool({"zint", "-b", c.symbology, "--scale=2", "-d", c.data, "-o", picture}), 0) << c.name;
    std::string expected;
    RunTool({"zbarimg", "--nodbus", picture}, &expected);
    // With nothing read by zbarimg itself there would be nothing to compare the window with.
    ASSERT_FALSE(expected.empty()) << c.name;

    auto window = Start({picture});
    Shown.clear();
    TIEBitmap* page = window->VavodIv1->GetIEBitmap();
    // The item needs a selected area, so the whole page is selected; the corners are inclusive,
    // hence the - 1.
    window->VavodIv1->Select(0, 0, page->GetWidth() - 1, page->GetHeight() - 1);
    QAction* item = window->Action("mnuOCR_barcode");
    ASSERT_TRUE(item->isEnabled()) << c.name;
    std::string shown, copied;
    // Stands in for showing the window. The dialog is only used inside this call, so its texts are
    // copied out and its button is clicked here.
    window->ShowBarcodeWindow = [&](TfrmBAR& bar) {
      // The label holds the symbology with its colon and the edit the rest; with the line end
      // added they make up zbarimg's line again.
      shown = bar.Lbl1->text().toStdString() + bar.E_Code->text().toStdString() + "\n";
      bar.btnCopy->click();
      copied = QApplication::clipboard()->text().toStdString();
    };
    item->trigger();
    EXPECT_EQ(shown, expected) << c.name;
    EXPECT_EQ(copied, expected.substr(expected.find(':') + 1, expected.size() - expected.find(':') - 2)) << c.name;
    EXPECT_TRUE(Shown.empty()) << c.name << ": " << Shown.front();
    EXPECT_FALSE(window->red_line->isVisible());
  }
}

// While the reader runs the window goes on, but the document is busy: the pages cannot be
// deleted, the document is neither saved nor closed, and the window does not close (which would
// ask about the changes and start a save in the middle of the command).
TEST_F(RecogniseWindow, TheDocumentIsBusyWhileTheReaderRuns) {
  if (!HaveTools({"convert"})) GTEST_SKIP() << "ImageMagick missing";
  const std::string document = (Dir / "three.tif").string();
  ASSERT_EQ(RunTool({"convert", "-size", "200x100", "xc:white", "xc:gray", "xc:black", document}), 0);
  const std::filesystem::path bin = Dir / "bin", started = Dir / "started", go = Dir / "go";
  std::filesystem::create_directories(bin);
  // Written by hand because StandInEngine makes only a script named tesseract. It waits for "go"
  // in the same way and then prints one symbol line.
  std::ofstream(bin / "zbarimg") << "#!/bin/sh\n: > '" << started.string() << "'\n"
                                 << "while [ ! -e '" << go.string() << "' ]; do sleep 0.05; done\n"
                                 << "echo 'QR-Code:late'\n";
  ::chmod((bin / "zbarimg").c_str(), 0700);
  ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));
  // Any question would be answered with Yes and noted in Shown, so a save started by mistake would
  // not go unseen.
  auto window = Start({document}, QMessageBox::Yes);
  // Marked as changed so that closing has something to ask about; with an unchanged document the
  // refusals below would prove less.
  window->SetModifiedMark(true, 0);
  window->VavodIv1->Select(10, 10, 150, 80);
  std::string shown;
  window->ShowBarcodeWindow = [&](TfrmBAR& bar) { shown = bar.E_Code->text().toStdString(); };
  // Checks inside the timer's lambda are passed over in silence if it never gets to them; this
  // flag makes that a failure.
  bool tried = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, window.get(), [&] {
    if (!std::filesystem::exists(started)) return;
    poll.stop();
    window->VavodIvMView1ImageSelect(1);
    window->Delete1Click(window->btnDelete);
    EXPECT_EQ(window->VavodIvMView1->ImageCount(), 3);
    EXPECT_FALSE(window->Clear1Click());
    EXPECT_FALSE(window->mnuSaveClick());
    EXPECT_FALSE(window->SaveAsClick(window->mnuSaveAs));
    // close() gives false when the window refuses, and the window has to stay visible.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(Shown.empty()) << Shown.front();
    tried = true;
    std::ofstream(go) << "go";
  });
  poll.start(20);
  window->Action("mnuOCR_barcode")->trigger();
  ASSERT_TRUE(tried);
  EXPECT_EQ(shown, "late");
  EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 3);
  EXPECT_TRUE(window->Doc.Modified);
  // Once the reader is done the same call goes through: the question about the changes is answered
  // with No, and the document closes.
  Answer = QMessageBox::No;
  EXPECT_TRUE(window->Clear1Click());
}

TEST_F(RecogniseWindow, NoBarcodeGivesTheSummary) {
  if (!HaveTools({"zbarimg", "convert"})) GTEST_SKIP() << "zbarimg or ImageMagick missing";
  const std::string picture = DrawPage("words.png", {"No barcode here"});
  auto window = Start({picture});
  Shown.clear();
  EXPECT_FALSE(window->Action("mnuOCR_barcode")->isEnabled()) << "no area selected";
  window->VavodIv1->Select(10, 10, 400, 90);
  ASSERT_TRUE(window->Action("mnuOCR_barcode")->isEnabled());
  bool windowShown = false;
  window->ShowBarcodeWindow = [&](TfrmBAR&) { windowShown = true; };
  // The box carries the item's caption, or the part after " - " of a caption that has one.
  std::vector<std::string> captions;
  // Takes the place of the fixture's own function, so it has to fill Shown itself. The caption is
  // read while the box is up, because it is back to the product name once the command is over.
  window->ShowMessage = [&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons) {
    Shown.push_back(text.toStdString());
    captions.push_back(window->MessageCaption.toStdString());
    EXPECT_EQ(buttons, QMessageBox::Ok);
    return QMessageBox::Ok;
  };
  window->Action("mnuOCR_barcode")->trigger();
  EXPECT_FALSE(windowShown);
  ASSERT_EQ(Shown.size(), 1u) << Shown[0];
  // Only the start is compared, as the seconds at the end change from run to run.
  EXPECT_TRUE(Shown[0].starts_with("Scanned 0 barcode symbols from 1 images. in ")) << Shown[0];
  // The "&" marks the shortcut key in a menu text and must not reach the box; with the part before
  // " - " gone as well, the caption is "Barcodes" both times.
  window->Action("mnuOCR_barcode")->setText("Tools - Bar&codes");
  window->Action("mnuOCR_barcode")->trigger();
  EXPECT_EQ(captions, (std::vector<std::string>{"Barcodes", "Barcodes"}));
  EXPECT_EQ(window->MessageCaption.toStdString(), "Kestrava") << "other boxes keep the product name";
}

}  // namespace
