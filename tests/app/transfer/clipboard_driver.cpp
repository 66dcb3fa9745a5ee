// A window of the program driven through its page clipboard commands, for tests that need two
// processes and the window system's clipboard or drag and drop between them. It reports on standard output, one
// line per step:
//
//   kestrava_clipboard_driver copy <document> <page>...
//     opens the document, selects the pages (0-based) and copies them; prints "copied", then
//     keeps serving the clipboard until its standard input closes.
//   kestrava_clipboard_driver paste <document> <page> <saved>
//     opens the document, makes the page current and waits until Paste is offered; pastes,
//     undoes the paste once, pastes again and saves the document as <saved>; prints
//     "pasted <pages>", "undone <pages>", "pasted <pages>" and "saved", then stays until its
//     standard input closes.
//   kestrava_clipboard_driver offer <document> <text file>
//     opens the document and puts the file's bytes on the clipboard as text; prints "offered",
//     then keeps serving the clipboard until its standard input closes.
//   kestrava_clipboard_driver paste-list <document>
//     opens the document and waits until Paste is offered; pastes, then prints "heap <bytes>"
//     (the most heap memory the paste held at once), "pages <pages>" and "said <message>" with
//     the message it showed, and stays until its standard input closes.
//   kestrava_clipboard_driver show <document> <left> <saved>
//     opens the document in a window at <left> on the screen; prints "page <i> <x> <y>" with
//     the screen point of each thumbnail's centre, then "shown", and "count <pages>" whenever
//     the page count changes (a drop came in); when its standard input closes, saves the
//     document as <saved> and prints "pages <pages>".
//
// Every message box is answered with Cancel and its text written to standard error. The exit
// code is 0 when every step was done.
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QFile>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/main_window.h"
#include "core/iestartup.h"
#include "tests/support/heap_peak.h"
#include "tests/support/machine_figures.h"
#include "tests/support/qt_app.h"
#include "views/ieviewunit.h"
#include "views/vavodivmview.h"

// Qt's D-Bus thread, reading from the session bus connection the window system's integration
// opens, leaves one read buffer of the bus library (1032 bytes, grown by realloc below _dbus_read)
// that LeakSanitizer finds no pointer to when the driver ends. It is allocated in Qt's own
// thread, which no code of ours runs in, and its stack shows LeakSanitizer one frame, an address
// in the library (built without frame pointers or symbols for its own functions): the library is
// the narrowest name a suppression can give it. Nothing of ours calls the bus library.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

// How long a step may take (a sanitizer build is slow).
constexpr int kStepMs = 60000;

bool WaitFor(const std::function<bool()>& done) {
  const QDeadlineTimer deadline(kStepMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

void Report(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

bool Loaded(TfrmMain& window) {
  return WaitFor([&] {
    return window.FirstPaintDone && window.Doc.Busy == TDocumentBusy::Idle && !window.LoadingPages() &&
           window.VavodIvMView1->ImageCount() > 0;
  });
}

// Keeps the window running (serving the clipboard, shown for a screenshot) until standard
// input closes.
int ShowUntilInputCloses() {
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char byte = 0;
    if (::read(STDIN_FILENO, &byte, 1) > 0) return;
    // Ends the event loop without closing the window, which would ask about unsaved changes.
    input.setEnabled(false);
    QCoreApplication::exit(0);
  });
  return QApplication::exec();
}

int Copy(TfrmMain& window, const std::vector<int32_t>& pages) {
  if (!Loaded(window)) return 1;
  TVavodIvMView& strip = *window.VavodIvMView1;
  strip.DeselectNone();
  strip.MultiSelecting = true;
  for (const int32_t page : pages) strip.SetSelectedImage(page);
  strip.MultiSelecting = false;
  window.ResetMenu();
  window.mnuCopy->trigger();
  if (!WaitFor([&] { return window.mnuPaste->isEnabled(); })) return 1;
  Report("copied");
  return ShowUntilInputCloses();
}

int Paste(TfrmMain& window, int32_t page, const std::string& saved) {
  if (!Loaded(window)) return 1;
  if (!WaitFor([&] { return window.mnuPaste->isEnabled(); })) return 1;
  const auto paste = [&] {
    window.VavodIvMView1ImageSelect(page);
    window.mnuPaste->trigger();
    Report("pasted " + std::to_string(window.VavodIvMView1->ImageCount()));
  };
  // A save starts a new undo log: the Undo comes first, then the paste again.
  paste();
  window.mnuUndo->trigger();
  Report("undone " + std::to_string(window.VavodIvMView1->ImageCount()));
  paste();
  if (!window.SaveAsTo(saved)) return 1;
  Report("saved");
  return ShowUntilInputCloses();
}

int Offer(TfrmMain& window, const std::string& file) {
  if (!Loaded(window)) return 1;
  QFile text(QString::fromStdString(file));
  if (!text.open(QIODevice::ReadOnly)) return 1;
  auto* data = new QMimeData;
  data->setData("text/plain", text.readAll());
  QGuiApplication::clipboard()->setMimeData(data);
  Report("offered");
  return ShowUntilInputCloses();
}

int PasteList(TfrmMain& window, const std::string& shown) {
  if (!Loaded(window)) return 1;
  if (!WaitFor([&] { return window.mnuPaste->isEnabled(); })) return 1;
  int64_t peak = 0;
  {
    kestrava::test::HeapPeak heap;
    window.mnuPaste->trigger();
    peak = heap.Peak();
  }
  Report("heap " + std::to_string(peak));
  Report("pages " + std::to_string(window.VavodIvMView1->ImageCount()));
  Report("said " + shown);
  return ShowUntilInputCloses();
}

int Show(TfrmMain& window, int32_t left, const std::string& saved) {
  window.setGeometry(left, 0, 620, 500);
  if (!Loaded(window)) return 1;
  QCoreApplication::processEvents();
  TVavodIvMView& strip = *window.VavodIvMView1;
  for (int32_t i = 0; i < strip.ImageCount(); ++i) {
    const QPoint centre = strip.viewport()->mapToGlobal(
        QPoint(strip.ImageX(i) - strip.GetViewX() + strip.GetThumbWidth() / 2,
               strip.ImageY(i) - strip.GetViewY() + strip.GetThumbHeight() / 2));
    Report("page " + std::to_string(i) + " " + std::to_string(centre.x()) + " " + std::to_string(centre.y()));
  }
  Report("shown");
  // The test waits for what a drop does instead of for a while.
  QTimer counting;
  int32_t count = strip.ImageCount();
  QObject::connect(&counting, &QTimer::timeout, [&] {
    if (strip.ImageCount() == count || window.Doc.Busy != TDocumentBusy::Idle) return;
    count = strip.ImageCount();
    Report("count " + std::to_string(count));
  });
  counting.start(50);
  if (ShowUntilInputCloses() != 0 || !window.SaveAsTo(saved)) return 1;
  Report("pages " + std::to_string(strip.ImageCount()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool known = (args.size() >= 3 && args[0] == "copy") ||
                     (args.size() == 4 && (args[0] == "paste" || args[0] == "show")) ||
                     (args.size() == 3 && args[0] == "offer") || (args.size() == 2 && args[0] == "paste-list");
  if (!known) {
    std::fputs("usage: kestrava_clipboard_driver copy <document> <page>... | paste <document> <page> <saved> | "
               "offer <document> <text file> | paste-list <document> | show <document> <left> <saved>\n",
               stderr);
    return 2;
  }
  IERegisterViewUnits();
  IEStaticInit();
  kestrava::test::ReportFixedMachineFigures();
  int result = 1;
  {
    TKestravaApplication app(argc, argv);
    kestrava::test::LoadFontDatabase();
    QApplication::setApplicationName("Kestrava");
    TfrmMain window(TfrmMain::TEnvironment::FromSystem({args[1]}, nullptr));
    std::string shown;
    window.ShowMessage = [&shown](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
      shown = text.toStdString();
      std::fputs((shown + "\n").c_str(), stderr);
      return QMessageBox::Cancel;
    };
    window.show();
    if (args[0] == "copy") {
      std::vector<int32_t> pages;
      for (size_t k = 2; k < args.size(); ++k) pages.push_back(std::atoi(args[k].c_str()));
      result = Copy(window, pages);
    } else if (args[0] == "paste") {
      result = Paste(window, std::atoi(args[2].c_str()), args[3]);
    } else if (args[0] == "offer") {
      result = Offer(window, args[2]);
    } else if (args[0] == "paste-list") {
      result = PasteList(window, shown);
    } else {
      result = Show(window, std::atoi(args[2].c_str()), args[3]);
    }
  }
  IEStaticFinalize();
  return result;
}
