// The one Qt application object of the app tests (off-screen), made on first use.
#pragma once

#include <QApplication>
#include <cstdlib>

namespace kestrava::test {

inline QApplication& TestApplication() {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "kestrava_app_tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: Qt's own globals go first at exit, and the application must outlive them.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace kestrava::test
