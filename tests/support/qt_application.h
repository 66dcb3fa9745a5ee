// The one QApplication of a widget test program: made by a global test environment before the
// first test and destroyed after the last one, while Qt's own globals still exist. Header-only:
// only the widget test programs link Qt Widgets.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace kestrava::test {

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { App(); }
  void TearDown() override { Holder().reset(); }
  static QApplication& App() {
    static int argc = 1;
    static char name[] = "kestrava_tests";
    static char* argv[] = {name, nullptr};
    if (!Holder()) Holder() = std::make_unique<QApplication>(argc, argv);
    return *Holder();
  }

 private:
  static std::unique_ptr<QApplication>& Holder() {
    static std::unique_ptr<QApplication> app;
    return app;
  }
};

inline ::testing::Environment* const kQtApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

inline QApplication& EnsureQApplication() { return QtApplicationEnvironment::App(); }

}  // namespace kestrava::test
