// The program's Qt application (see application.h).
#include "app/application.h"

#include <QtGlobal>
#include <exception>

TKestravaApplication::TKestravaApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TKestravaApplication* TKestravaApplication::Instance() {
  return dynamic_cast<TKestravaApplication*>(QCoreApplication::instance());
}

bool TKestravaApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    Report(e.what());
  } catch (...) {
    Report("an exception of unknown type");
  }
  return false;
}

void TKestravaApplication::Report(const std::string& what) {
  qWarning("Kestrava: a command stopped on an error: %s", what.c_str());
  if (!OnException) return;
  try {
    OnException(what);
  } catch (...) {
    // The handler's own failure must not leave through the event loop either.
  }
}
