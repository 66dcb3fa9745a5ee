// Where a message or dialog opens: on top of, and owned by, the window that asks it (the dialog
// that runs, else the active window, else the window it was made for), kept on top while a
// window kept on top is shown, and given back to its own window when it closes.
#include "app/widgets/asking_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "app/application.h"
#include "tests/support/qt_app.h"
#include "tests/support/set_up.h"

namespace {

// What the dialog running looked like.
struct TSeen {
  QWidget* Parent = nullptr;
  QWindow* TransientParent = nullptr;
  bool KeptOnTop = false;
  bool Modal = false;
};

// Runs dialog through ExecAsked and notes, while it runs, its owner, the window it is shown
// over and its flags; then closes it.
TSeen RunAndLook(QDialog& dialog) {
  TSeen seen;
  QTimer::singleShot(0, [&] {
    kestrava::test::RequireSetUp(
        QTest::qWaitFor([&] { return QApplication::activeModalWidget() == &dialog; }, kestrava::test::kPatienceMs),
        "the dialog running");
    seen.Parent = dialog.parentWidget();
    seen.TransientParent = dialog.windowHandle() != nullptr ? dialog.windowHandle()->transientParent() : nullptr;
    seen.KeptOnTop = dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    seen.Modal = dialog.isModal();
    dialog.reject();
  });
  ExecAsked(dialog);
  return seen;
}

class AskingWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { kestrava::test::EnsureQtApplication<TKestravaApplication>(); }

  AskingWindow() {
    Main.resize(400, 300);
    Main.show();
    Main.activateWindow();
    kestrava::test::RequireSetUp(QTest::qWaitForWindowActive(&Main), "the main window active");
    Tool.resize(200, 100);
  }

  // Shows the tool window and makes it the active one, as a click into it does.
  void ActivateTool() {
    Tool.show();
    Tool.activateWindow();
    // (A tool window counts as active while its owner is: wait for the program's active window.)
    kestrava::test::RequireSetUp(
        QTest::qWaitFor([&] { return QApplication::activeWindow() == &Tool; }, kestrava::test::kPatienceMs),
        "the tool window active");
  }

  QMainWindow Main;
  // A window kept on top, as File Info is.
  QDialog Tool{&Main, Qt::Tool | Qt::WindowStaysOnTopHint};
};

TEST_F(AskingWindow, AQuestionFromAToolWindowOpensOnItAndGoesBackToItsOwnWindow) {
  ActivateTool();
  QMessageBox question(QMessageBox::Question, "Kestrava", "All pages?", QMessageBox::Yes | QMessageBox::No, &Main);
  const Qt::WindowFlags own = question.windowFlags();
  const TSeen seen = RunAndLook(question);
  EXPECT_EQ(seen.Parent, &Tool);
  ASSERT_NE(Tool.windowHandle(), nullptr);
  EXPECT_EQ(seen.TransientParent, Tool.windowHandle());
  EXPECT_TRUE(seen.KeptOnTop);
  EXPECT_TRUE(seen.Modal);
  // Closed, it is the main window's again, as it was made.
  EXPECT_EQ(question.parentWidget(), &Main);
  EXPECT_EQ(question.windowFlags(), own);
}

TEST_F(AskingWindow, ADialogOfTheMainWindowIsKeptOnTopWhileAToolWindowIsShown) {
  struct Case {
    const char* name;
    bool toolShown;
  };
  for (const Case c : {Case{"tool window shown", true}, Case{"no tool window", false}}) {
    SCOPED_TRACE(c.name);
    Tool.setVisible(c.toolShown);
    Main.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &Main; }, kestrava::test::kPatienceMs));
    QDialog dialog(&Main);
    const TSeen seen = RunAndLook(dialog);
    EXPECT_EQ(seen.Parent, &Main);
    EXPECT_EQ(seen.TransientParent, Main.windowHandle());
    EXPECT_EQ(seen.KeptOnTop, c.toolShown);
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  }
}

TEST_F(AskingWindow, AMessageFromARunningDialogOpensOnThatDialog) {
  QDialog outer(&Main);
  TSeen seen;
  QTimer::singleShot(0, [&] {
    kestrava::test::RequireSetUp(
        QTest::qWaitFor([&] { return QApplication::activeModalWidget() == &outer; }, kestrava::test::kPatienceMs),
        "the outer dialog running");
    QMessageBox message(QMessageBox::Warning, "Kestrava", "Not so.", QMessageBox::Ok, &Main);
    seen = RunAndLook(message);
    outer.reject();
  });
  ExecAsked(outer);
  EXPECT_EQ(seen.Parent, &outer);
  EXPECT_EQ(seen.TransientParent, outer.windowHandle());
  EXPECT_FALSE(seen.KeptOnTop);
}

}  // namespace
