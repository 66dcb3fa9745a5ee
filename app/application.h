// TKestravaApplication: the program's Qt application. A C++ exception that escapes an event
// handler (a menu command, a timer, a queued call) must not leave Qt's event loop through its
// frames, which are not built to pass exceptions on; the application catches it where every
// event is delivered and hands its text to the main window, which puts the document back into
// a usable state (TfrmMain::ApplicationEvents1Exception). The program then goes on.
#pragma once

#include <QApplication>
#include <functional>
#include <string>

class TKestravaApplication : public QApplication {
 public:
  using TExceptionHandler = std::function<void(const std::string& what)>;

  TKestravaApplication(int& argc, char** argv);

  // Delivers the event; an exception that escapes its handler goes to OnException (or, with
  // none set, only to the log) and the event counts as not handled.
  bool notify(QObject* receiver, QEvent* event) override;

  // The running application when it is a TKestravaApplication, else nullptr.
  static TKestravaApplication* Instance();

  TExceptionHandler OnException;

 private:
  void Report(const std::string& what);
};
