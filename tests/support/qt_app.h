// The Qt application object that tests drawing text (QGuiApplication) or making widgets
// (QApplication) need: made on first use and kept for the rest of the test program.
// Header-only, so that only test programs that use it link Qt's GUI modules.
#pragma once

#include <QCoreApplication>

// Once Qt has loaded the font database, fontconfig holds a few blocks for the rest of the
// process that nothing can free; LeakSanitizer is told not to report them. Nor those that
// SANE's test backend loses when a scan is cancelled (tests/support/sane_backend.h). (A weak
// definition: every test file including this header or that one may define it, the same.)
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libsane-test.so\n";
}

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
