// Pages copied in one process of the program and pasted in another, through the window
// system's clipboard of a private X display (the off-screen platform shares no clipboard
// between processes), and dragged from one to the other with the mouse (xdotool). Two driven
// windows (kestrava_clipboard_driver) do the commands; the saved document is checked with
// libtiff's tools.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/page_documents.h"
#include "tests/support/private_home.h"
#include "tests/support/test_support.h"
#include "tests/support/tiff_tools.h"
#include "tests/support/view_units.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::TempDir;
using kestrava::test::TPageKind;
using kestrava::test::TTestPage;
using Clock = std::chrono::steady_clock;

// How long a driven window may take for a step (a sanitizer build starts slowly).
constexpr auto kWait = std::chrono::seconds(90);
// The tag that holds a page's annotations.
constexpr int32_t kAnnotationTag = 32932;

// A started program with pipes to its standard input and from its standard output.
struct TChild {
  pid_t Pid = -1;
  int In = -1, Out = -1;
  std::string Buffer;

  // The next line of its output, without the line end; nothing once it ended or the wait is over.
  bool ReadLine(std::string& line) {
    const auto deadline = Clock::now() + kWait;
    for (;;) {
      if (const size_t end = Buffer.find('\n'); end != std::string::npos) {
        line = Buffer.substr(0, end);
        Buffer.erase(0, end + 1);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd ready{Out, POLLIN, 0};
      if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) return false;
      char bytes[256];
      const ssize_t got = ::read(Out, bytes, sizeof bytes);
      if (got <= 0) return false;
      Buffer.append(bytes, static_cast<size_t>(got));
    }
  }

  // The exit code once it ended within the wait; -1 otherwise (it is then killed).
  int Wait() {
    const auto deadline = Clock::now() + kWait;
    while (Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(Pid, &status, WNOHANG) == Pid) {
        Pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  void CloseInput() {
    if (In >= 0) ::close(In);
    In = -1;
  }

  ~TChild() {
    CloseInput();
    if (Out >= 0) ::close(Out);
    if (Pid > 0) {
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, nullptr, 0);
    }
  }
};

class ClipboardProcesses : public ::testing::Test {
 protected:
  // The documents are written with every coder of the program.
  static void SetUpTestSuite() { kestrava::test::StartViewUnits(); }
  static void TearDownTestSuite() { kestrava::test::StopViewUnits(); }

  ClipboardProcesses() : Environment(kestrava::test::PrivateHomeEnvironment(Dir.path(), "xcb")) {}

  ~ClipboardProcesses() override {
    if (DisplayServer > 0) {
      ::kill(DisplayServer, SIGTERM);
      ::waitpid(DisplayServer, nullptr, 0);
    }
  }

  // Starts a private X display for the drivers; false when none could be started.
  bool StartDisplay() {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return false;
    std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten", "tcp"};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipe[1], 3);
    const int failed = Spawn(argv, actions, DisplayServer);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    TChild reader;
    reader.Out = pipe[0];
    std::string number;
    const bool started = failed == 0 && reader.ReadLine(number) && !number.empty();
    if (started) {
      Display = ":" + number;
      Environment.push_back("DISPLAY=" + Display);
    }
    return started;
  }

  // Starts the driver with arguments, its standard input and output piped.
  void Drive(const std::vector<std::string>& arguments, TChild& child) {
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    std::vector<std::string> argv = {Driver().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addchdir_np(&actions, Dir.path().c_str());
    const int failed = Spawn(argv, actions, child.Pid);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    child.In = in[1];
    child.Out = out[0];
    ASSERT_EQ(failed, 0);
  }

  // The driver is built beside the test program.
  static fs::path Driver() { return fs::read_symlink("/proc/self/exe").parent_path() / "kestrava_clipboard_driver"; }

  // The next count lines of the child's output, fewer when it ends or the wait is over.
  static std::vector<std::string> Lines(TChild& child, int32_t count) {
    std::vector<std::string> lines;
    for (std::string line; static_cast<int32_t>(lines.size()) < count && child.ReadLine(line);) lines.push_back(line);
    return lines;
  }

  // A directory of tiffinfo's report without the lines that tell where its parts lie and those
  // of the tags every save of the program writes for each page (page number, IPTC record).
  static std::string Description(const fs::path& file, int32_t page) {
    const std::vector<std::string> dirs = kestrava::test::TiffInfoDirectories(file);
    if (page >= static_cast<int32_t>(dirs.size())) return {};
    std::istringstream lines(dirs[static_cast<size_t>(page)]);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
      const bool left = std::any_of(std::begin(kLeftOut), std::end(kLeftOut),
                                    [&](const char* start) { return line.starts_with(start); });
      if (!left) kept += line + "\n";
    }
    return kept;
  }

  // The screen point of the centre of each page's thumbnail, as a driven window shows it.
  static std::vector<std::pair<int32_t, int32_t>> Thumbnails(TChild& child) {
    std::vector<std::pair<int32_t, int32_t>> centres;
    for (std::string line; child.ReadLine(line) && line != "shown";) {
      std::istringstream words(line);
      std::string word;
      int32_t page = 0, x = 0, y = 0;
      if (words >> word >> page >> x >> y && word == "page") centres.emplace_back(x, y);
    }
    return centres;
  }

  TempDir Dir;
  std::string Display;  // the private display, once started

 private:
  static constexpr const char* kLeftOut[] = {"TIFF Directory at offset", "===", "  Rows/Strip", "  Page Number",
                                             "  RichTIFFIPTC"};

  int Spawn(std::vector<std::string>& argv, const posix_spawn_file_actions_t& actions, pid_t& pid) {
    std::vector<char*> args, env;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : Environment) env.push_back(e.data());
    env.push_back(nullptr);
    return ::posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
  }

  std::vector<std::string> Environment;
  pid_t DisplayServer = -1;
};

TEST_F(ClipboardProcesses, PagesCopiedInOneProcessArePastedInAnotherWithOneUndo) {
  if (!kestrava::test::HaveTools({"Xvfb", "convert"}) || !kestrava::test::HaveTiffTools())
    GTEST_SKIP() << "needs Xvfb, ImageMagick and libtiff's tools";
  ASSERT_TRUE(StartDisplay());
  // Page 2 is a JPEG colour page, page 5 an annotated G4 page.
  const std::vector<TTestPage> mixed = {
      {TPageKind::G4, 120, 90}, {TPageKind::Grey, 100, 80}, {TPageKind::Jpeg, 110, 70},
      {TPageKind::G4, 90, 120, true}, {TPageKind::Grey, 80, 60}, {TPageKind::G4, 130, 100, true},
  };
  const fs::path source = Dir / "mixed.tif", target = Dir / "five.tif", saved = Dir / "pasted.tif";
  ASSERT_TRUE(kestrava::test::WriteTestDocument(source.string(), mixed));
  ASSERT_TRUE(kestrava::test::WriteTestDocument(target.string(), std::vector<TTestPage>(5, {TPageKind::Grey, 60, 40})));

  TChild copier;
  Drive({"copy", source.string(), "2", "5"}, copier);
  ASSERT_EQ(Lines(copier, 1), std::vector<std::string>{"copied"});
  TChild paster;
  Drive({"paste", target.string(), "2", saved.string()}, paster);
  // Both pages after the third page; one Undo takes both out.
  EXPECT_EQ(Lines(paster, 4), (std::vector<std::string>{"pasted 7", "undone 5", "pasted 7", "saved"}));
  paster.CloseInput();
  EXPECT_EQ(paster.Wait(), 0);
  copier.CloseInput();
  EXPECT_EQ(copier.Wait(), 0);

  ASSERT_EQ(kestrava::test::TiffInfoDirectories(saved).size(), 7u);
  // Pages nobody changed go as their file stores them: the JPEG page is never coded again.
  struct {
    int32_t Pasted, Original;
  } const pages[] = {{3, 2}, {4, 5}};
  for (const auto& page : pages) {
    SCOPED_TRACE("page " + std::to_string(page.Original));
    const std::vector<unsigned char> pasted = kestrava::test::Tiff2RgbaPixels(saved, page.Pasted, Dir.path());
    ASSERT_FALSE(pasted.empty());
    EXPECT_TRUE(pasted == kestrava::test::Tiff2RgbaPixels(source, page.Original, Dir.path()));
    const std::vector<unsigned char> strips = kestrava::test::TiffStripBytes(saved, page.Pasted);
    EXPECT_FALSE(strips.empty());
    EXPECT_TRUE(strips == kestrava::test::TiffStripBytes(source, page.Original));
    EXPECT_EQ(Description(saved, page.Pasted), Description(source, page.Original));
    EXPECT_EQ(kestrava::test::TiffDumpTagBytes(saved, page.Pasted, kAnnotationTag),
              kestrava::test::TiffDumpTagBytes(source, page.Original, kAnnotationTag));
  }
  EXPECT_FALSE(kestrava::test::TiffDumpTagBytes(saved, 4, kAnnotationTag).empty());
  // The pages around them are the document's own.
  EXPECT_EQ(Description(saved, 2), Description(target, 2));
  EXPECT_EQ(Description(saved, 5), Description(target, 3));
}

// A page list of a million lines offered by another program is refused by the size its owner
// states before the text comes over: the paste holds nothing near the list's size, and says
// why nothing was pasted.
TEST_F(ClipboardProcesses, AListLargerThanAnyTheProgramWritesIsRefusedBeforeItComesOver) {
  if (!kestrava::test::HaveTools({"Xvfb"})) GTEST_SKIP() << "needs Xvfb";
  ASSERT_TRUE(StartDisplay());
  const fs::path document = Dir / "five.tif", list = Dir / "list.txt";
  ASSERT_TRUE(kestrava::test::WriteTestDocument(document.string(), std::vector<TTestPage>(5, {TPageKind::Grey, 60, 40})));
  {
    std::ofstream out(list, std::ios::binary);
    out << "Kestrava-Clipboard\r\n";
    for (int32_t i = 0; i < 1000000; ++i) out << "12-34-Kestrava-" << i << ".tif\r\n";
  }
  const auto size = static_cast<int64_t>(fs::file_size(list));

  TChild offerer;
  Drive({"offer", document.string(), list.string()}, offerer);
  ASSERT_EQ(Lines(offerer, 1), std::vector<std::string>{"offered"});
  TChild paster;
  Drive({"paste-list", document.string()}, paster);
  const std::vector<std::string> lines = Lines(paster, 3);
  ASSERT_EQ(lines.size(), 3u);
  ASSERT_TRUE(lines[0].starts_with("heap "));
  EXPECT_LT(std::stoll(lines[0].substr(5)), size / 4);
  EXPECT_EQ(lines[1], "pages 5");
  EXPECT_EQ(lines[2], "said The page list is longer than any list of 100000 pages; it is not read, and nothing was pasted.");
  paster.CloseInput();
  EXPECT_EQ(paster.Wait(), 0);
  offerer.CloseInput();
  EXPECT_EQ(offerer.Wait(), 0);
}

TEST_F(ClipboardProcesses, PagesDraggedToAWindowOfAnotherProcessGoInWhereTheyAreDropped) {
  if (!kestrava::test::HaveTools({"Xvfb", "xdotool", "convert"}) || !kestrava::test::HaveTiffTools())
    GTEST_SKIP() << "needs Xvfb, xdotool, ImageMagick and libtiff's tools";
  ASSERT_TRUE(StartDisplay());
  const fs::path source = Dir / "three.tif", target = Dir / "two.tif", saved = Dir / "dropped.tif";
  ASSERT_TRUE(kestrava::test::WriteTestDocument(
      source.string(), {{TPageKind::G4, 100, 80}, {TPageKind::G4, 110, 80}, {TPageKind::G4, 120, 80, true}}));
  ASSERT_TRUE(kestrava::test::WriteTestDocument(target.string(), std::vector<TTestPage>(2, {TPageKind::Grey, 60, 40})));
  TChild from, to;
  Drive({"show", source.string(), "0", (Dir / "unchanged.tif").string()}, from);
  const std::vector<std::pair<int32_t, int32_t>> pages = Thumbnails(from);
  Drive({"show", target.string(), "640", saved.string()}, to);
  const std::vector<std::pair<int32_t, int32_t>> onto = Thumbnails(to);
  ASSERT_EQ(pages.size(), 3u);
  ASSERT_EQ(onto.size(), 2u);

  // The mouse, as a user moves it: page 3 is clicked, pressed, moved ten times and more with the
  // button held, carried onto the second page of the other window and let go there.
  const auto at = [](int32_t x, int32_t y) { return std::vector<std::string>{"mousemove", std::to_string(x), std::to_string(y)}; };
  std::vector<std::string> gesture = {"xdotool"};
  const auto add = [&](const std::vector<std::string>& words) { gesture.insert(gesture.end(), words.begin(), words.end()); };
  const auto [x0, y0] = pages[2];
  const auto [x1, y1] = onto[1];
  add(at(x0, y0));
  add({"click", "1", "sleep", "0.5", "mousedown", "1"});
  for (int32_t k = 1; k <= 14; ++k) add(at(x0 + 3 * k, y0 + k)), add({"sleep", "0.1"});
  for (int32_t k = 1; k <= 10; ++k) add(at(x0 + (x1 - x0) * k / 10, y0 + (y1 - y0) * k / 10)), add({"sleep", "0.3"});
  add({"sleep", "1", "mouseup", "1"});
  {
    kestrava::test::ScopedEnv display("DISPLAY", Display);
    ASSERT_EQ(kestrava::test::RunTool(gesture), 0);
  }
  EXPECT_EQ(Lines(to, 1), std::vector<std::string>{"count 3"});
  to.CloseInput();
  EXPECT_EQ(Lines(to, 1), std::vector<std::string>{"pages 3"});
  EXPECT_EQ(to.Wait(), 0);
  from.CloseInput();
  EXPECT_EQ(Lines(from, 1), std::vector<std::string>{"pages 3"});
  EXPECT_EQ(from.Wait(), 0);

  // The page went in at the page it was dropped on, with its annotations.
  ASSERT_EQ(kestrava::test::TiffInfoDirectories(saved).size(), 3u);
  EXPECT_EQ(Description(saved, 1), Description(source, 2));
  EXPECT_EQ(kestrava::test::Tiff2RgbaPixels(saved, 1, Dir.path()), kestrava::test::Tiff2RgbaPixels(source, 2, Dir.path()));
  EXPECT_TRUE(kestrava::test::TiffStripBytes(saved, 1) == kestrava::test::TiffStripBytes(source, 2));
  EXPECT_EQ(Description(saved, 2), Description(target, 1));
}

}  // namespace
