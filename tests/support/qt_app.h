// The Qt application object that tests drawing text (QGuiApplication) or making widgets
// (QApplication) need: made on first use and kept for the rest of the test program.
// Header-only, so that only test programs that use it link Qt's GUI modules.
#pragma once

#include <QCoreApplication>

namespace kestrava::test {

template <class Application>
void EnsureQtApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "kestrava-test";
  static char* argv[] = {name, nullptr};
  static Application* application = new Application(argc, argv);
  (void)application;
}

}  // namespace kestrava::test
