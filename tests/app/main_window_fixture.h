// The main window off-screen for tests: a private home, configuration and runtime folder, a
// window started on arguments that answers every message box and records the texts.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/main_window.h"
#include "app/model/settings_file.h"
#include "tests/support/qt_app.h"
#include "tests/support/set_up.h"
#include "tests/support/test_support.h"
#include "tests/support/view_units.h"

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
  // The secret store the window is started with (none when unset).
  TSecretStore* Secrets = nullptr;
};
