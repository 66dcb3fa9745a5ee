// The main window off-screen for tests: a private home, configuration and runtime folder, a
// window started on arguments that answers every message box and records the texts, and the
// user's ways from page to page through the strip and the page box.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/main_window.h"
#include "app/model/settings_file.h"
#include "app/options/languages.h"
#include "tests/support/qt_app.h"
#include "tests/support/set_up.h"
#include "tests/support/test_support.h"
#include "tests/support/view_units.h"
#include "views/vavodivmview.h"

class MainWindowFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { kestrava::test::StartViewUnits(); }
  static void TearDownTestSuite() { kestrava::test::StopViewUnits(); }

  MainWindowFixture()
      : Home("HOME", Dir.path().string()),
        Config("XDG_CONFIG_HOME", (Dir / "config").string()),
        Data("XDG_DATA_HOME", (Dir / "data").string()),
        Cache("XDG_CACHE_HOME", (Dir / "cache").string()) {
    kestrava::test::EnsureQtApplication<TKestravaApplication>();
    std::filesystem::create_directories(Dir / "Documents");
    std::filesystem::create_directories(Dir / "run");
    ::chmod((Dir / "run").c_str(), 0700);
  }
  // The language is the process's: English again for the tests after one that chose another.
  ~MainWindowFixture() override {
    if (SpokeGerman) Languages().SetCurrent(1033);
  }

  // The window speaks German, from the language file shipped in its program folder.
  void SpeakGerman(TfrmMain& window) {
    std::filesystem::create_directories(Dir / "program");
    std::filesystem::copy_file(kestrava::test::SourceDir() / "resources" / "lang" / "deutsch.lng",
                               Dir / "program" / "deutsch.lng", std::filesystem::copy_options::overwrite_existing);
    Languages().Scan(Dir / "program");
    SpokeGerman = true;
    window.SetSysLanguageFromLCID(1031);
    ASSERT_EQ(Languages().CurrentId(), 1031);
  }

  TfrmMain::TEnvironment Environment(std::vector<std::string> arguments) {
    TfrmMain::TEnvironment env;
    env.Arguments = std::move(arguments);
    env.SettingsFile = Dir / "config" / "Orlenby" / "Kestrava.ini";
    env.InstanceFolder = (Dir / "run").string();
    env.ProgramFolder = (Dir / "program").string();
    env.CurrentFolder = Dir.path().string();
    env.Secrets = Secrets;
    return env;
  }

  // A shown window that answers every question with Answer (set to answer here) and records
  // the texts; returned after its first paint and once the open it started has loaded.
  std::unique_ptr<TfrmMain> Start(std::vector<std::string> arguments,
                                  QMessageBox::StandardButton answer = QMessageBox::Cancel) {
    Answer = answer;
    auto window = std::make_unique<TfrmMain>(Environment(std::move(arguments)));
    window->ShowMessage = [this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
      Shown.push_back(text.toStdString());
      return Answer;
    };
    window->show();
    kestrava::test::RequireSetUp(
        QTest::qWaitFor([&] { return window->FirstPaintDone; }, kestrava::test::kPatienceMs),
        "the window's first paint");
    kestrava::test::RequireSetUp(WaitUntilLoaded(*window), "loading the document");
    return window;
  }

  // The page-loading workers have handed over every page of the open.
  static bool WaitUntilLoaded(TfrmMain& window) {
    const bool loaded = QTest::qWaitFor(
        [&] { return window.Doc.Busy == TDocumentBusy::Idle && !window.LoadingPages(); },
        kestrava::test::kPatienceMs);
    EXPECT_TRUE(loaded);
    return loaded;
  }

  // The user turns the mouse wheel over the page strip by notches of delta (down: negative).
  static void WheelOverStrip(TfrmMain& window, int32_t notches, int32_t delta = -120) {
    QWidget* strip = window.VavodIvMView1->viewport();
    const QPointF at = QRectF(strip->rect()).center();
    for (int32_t k = 0; k < notches; ++k) {
      QWheelEvent wheel(at, strip->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(strip, &wheel);
    }
  }

  // The user types a page number into the page box and presses Return.
  static void EnterPageNumber(TfrmMain& window, const std::string& number) {
    window.PgEditNr->clear();
    QTest::keyClicks(window.PgEditNr, QString::fromStdString(number));
    QTest::keyClick(window.PgEditNr, Qt::Key_Return);
  }

  // The ways the user goes on to the next page from outside the page view: six notches of the
  // wheel over the strip (one page), the strip's Right key, the page's number in the page box.
  struct TPageStep {
    const char* Name;
    std::function<void(TfrmMain&)> Go;
  };
  static std::vector<TPageStep> WaysToTheNextPage() {
    return {
        {"the mouse wheel", [](TfrmMain& w) { WheelOverStrip(w, 6); }},
        {"the strip's Right key", [](TfrmMain& w) { QTest::keyClick(w.VavodIvMView1, Qt::Key_Right); }},
        {"the page box",
         [](TfrmMain& w) { EnterPageNumber(w, std::to_string(w.VavodIvMView1->SelectedImage() + 2)); }},
    };
  }

  // The user clicks a page's thumbnail in the strip (scrolled to it first) with the modifiers.
  static void ClickThumbnail(TfrmMain& window, int32_t page, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    TVavodIvMView& strip = *window.VavodIvMView1;
    if (!strip.IsVisible(page, true)) strip.SetViewXY(strip.GetViewX(), strip.ImageY(page) - strip.GetVerticalBorder());
    const QPoint centre(strip.ImageX(page) - strip.GetViewX() + strip.GetThumbWidth() / 2,
                        strip.ImageY(page) - strip.GetViewY() + strip.GetThumbHeight() / 2);
    QTest::mouseClick(strip.viewport(), Qt::LeftButton, modifiers, centre);
  }

  int32_t SettingValue(const char* name) {
    TSettingsFile file(Dir / "config" / "Orlenby" / "Kestrava.ini");
    file.Load();
    int32_t value = -1;
    if (const TSettingsKey* key = file.FindKey(kSettingsKeyPath)) key->ReadInteger(name, value);
    return value;
  }

  kestrava::test::TempDir Dir;
  kestrava::test::ScopedEnv Home, Config, Data, Cache;
  std::vector<std::string> Shown;
  QMessageBox::StandardButton Answer = QMessageBox::Cancel;
  bool SpokeGerman = false;
  // The secret store the window is started with (none when unset).
  TSecretStore* Secrets = nullptr;
};
