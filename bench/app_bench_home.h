// What the benchmarks of the main window share: a private home for the windows' settings and
// user folders (removed at exit), the image units, the off-screen Qt application, and the
// surroundings a window is made with. The application is made by app_bench_main.cpp's main and
// ends there, before the program's static objects: a static application outlived Qt's own
// statics and crashed at exit.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "core/iestartup.h"
#include "views/ieviewunit.h"

struct TBenchHome {
  std::filesystem::path Path;
  TBenchHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrava-appbench-XXXXXX").string();
    Path = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(Path / "Documents");
    std::filesystem::create_directories(Path / "run");
    ::chmod((Path / "run").c_str(), 0700);
    ::setenv("HOME", Path.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (Path / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (Path / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (Path / "run").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    IERegisterViewUnits();
    IEStaticInit();
  }
  ~TBenchHome() {
    IEStaticFinalize();
    std::filesystem::remove_all(Path);
  }
};

inline TBenchHome& Home() {
  static TBenchHome home;
  return home;
}

// What a benchmark keeps beyond its runs (a window opened once for several cases) is let go
// here, after the last run and while the application still lives.
inline std::vector<std::function<void()>>& BeforeApplicationEnds() {
  static std::vector<std::function<void()>> steps;
  return steps;
}

inline QApplication& Application() {
  return *static_cast<QApplication*>(QCoreApplication::instance());
}

// A window's surroundings in the private home, with the command line's arguments.
inline TfrmMain::TEnvironment BenchEnvironment(std::vector<std::string> arguments) {
  TfrmMain::TEnvironment env;
  env.Arguments = std::move(arguments);
  env.SettingsFile = Home().Path / "config" / "Orlenby" / "Kestrava.ini";
  env.InstanceFolder = (Home().Path / "run").string();
  env.CurrentFolder = Home().Path.string();
  return env;
}

// Runs the window's events for a few milliseconds, sleeping in the event loop between them, as
// the program's own loop does: a loop of processEvents(AllEvents, ms) returns at once when
// nothing is pending, so it spins and, on one core, takes the time of the page workers.
inline void RunEventsAWhile() {
  QEventLoop loop;
  QTimer::singleShot(2, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the events until done() holds.
template <class Done>
void WaitInEventLoop(Done done) {
  while (!done()) RunEventsAWhile();
}

// A shown window without a document, its first paint done; its messages are answered at once
// (a converted document's new name, a refusal) and kept in messages when given.
inline std::unique_ptr<TfrmMain> ReadyWindow(std::string* messages = nullptr) {
  auto window = std::make_unique<TfrmMain>(BenchEnvironment({}));
  window->ShowMessage = [messages](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
    if (messages != nullptr) *messages += text.toStdString() + "\n";
    return QMessageBox::Ok;
  };
  window->show();
  WaitInEventLoop([&] { return window->FirstPaintDone; });
  QCoreApplication::processEvents();
  return window;
}

// A shown window with the document loaded.
inline std::unique_ptr<TfrmMain> OpenWindow(const std::string& document) {
  auto window = ReadyWindow();
  window->OpenFileEx(document);
  WaitInEventLoop([&] { return window->Doc.Busy == TDocumentBusy::Idle && !window->LoadingPages(); });
  QCoreApplication::processEvents();
  return window;
}

// Closes the document without asking and the window.
inline void CloseWindow(std::unique_ptr<TfrmMain>& window) {
  window->Doc.Modified = false;
  window->Clear1Click();
  window->close();
  window.reset();
  QCoreApplication::processEvents();
}
