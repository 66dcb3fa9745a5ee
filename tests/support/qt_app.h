// The Qt application object that tests drawing text (QGuiApplication) or making widgets
// (QApplication) need: made on first use and kept for the rest of the test program, with its
// font database loaded, and Qt's thread pool ended and its font cache emptied when the program
// ends. Header-only, so that only test programs that use it link Qt's GUI modules.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QThread>
#include <QThreadPool>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/leaks_ignored.h"
#include "tests/support/set_up.h"

namespace kestrava::test {

// Loads Qt's font database, which has fontconfig read its configuration once for the process.
// LeakSanitizer finds no pointer to a few blocks of that configuration, which fontconfig keeps
// for the process (a direct leak of 288 bytes from FcInitLoadConfigAndFonts, below
// QFontconfigDatabase::populateFontDatabase; fontconfig holds some of its blocks through
// offsets, not pointers). It leaves out what this one load allocates, and reports whatever the
// program leaks through fontconfig or Qt's fonts later.
inline void LoadFontDatabase() {
  const TLeaksIgnored fontconfigConfiguration;
  (void)QFontDatabase::families();
}

// True while a thread of Qt's thread pool is still in the process, however far it is in ending.
inline bool PoolThreadsInProcess() {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name == "Thread (pooled)") return true;
  }
  return false;
}

// Ends the threads of Qt's thread pool, as the program does when its application goes (the test
// programs keep theirs for good), and waits until they have left the process. Qt's image
// conversions and scaling run on the pool, and its threads stay for 30 seconds after their last
// work; each holds GLib's per-thread block (2032 bytes from g_malloc0) of its event loop, which
// it frees only in its last thread-key destructors, after Qt has reported it finished.
// LeakSanitizer, checking at the end of a test program that still had such threads, reported
// that block as lost; with the pool ended and its threads gone, no thread of Qt is left holding
// one.
inline void EndQtThreadPool() {
  QThreadPool::globalInstance()->waitForDone();
  const QDeadlineTimer patience(kPatienceMs);
  while (PoolThreadsInProcess() && !patience.hasExpired()) QThread::yieldCurrentThread();
}

// Empties Qt's font cache of this thread, as the application does when it goes. Its font engines
// keep the patterns fontconfig matched for them (the fallback fonts of a text, among others);
// fontconfig holds a pattern's values through offsets, not pointers, so LeakSanitizer, checking
// at the end of a program whose application stays, found no pointer to them and reported them
// as lost.
inline void EmptyFontCache() { QFont::cleanup(); }

// What the program's application does of these when it goes.
inline void EndQt() {
  EndQtThreadPool();
  EmptyFontCache();
}

template <class Application>
void EnsureQtApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "kestrava-test";
  static char* argv[] = {name, nullptr};
  static Application* application = new Application(argc, argv);
  (void)application;
  LoadFontDatabase();
  // Made now, so that the pool is still there when the program ends and the handler runs.
  (void)QThreadPool::globalInstance();
  (void)QFontMetrics(QFont()).height();  // and the font cache
  std::atexit(EndQt);
}

}  // namespace kestrava::test
