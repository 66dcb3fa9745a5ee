// Program entry: a start either hands its file to the main window that already runs (with the
// single-instance setting on) and ends at once, or starts the imaging units and runs a main
// window of its own until it closes.
#include <QApplication>
#include <filesystem>
#include <string>
#include <vector>

#include "annotations/ievectunit.h"
#include "app/application.h"
#include "app/main_window.h"
#include "app/model/secret_store.h"
#include "app/model/settings_file.h"
#include "app/model/single_instance.h"
#include "core/iestartup.h"
#include "editor/edit_page.h"
#include "views/ieviewunit.h"

namespace {

// How long a start waits for the running window to take its file.
constexpr int kHandOverWaitMs = 3000;

// True when the start is done: the running window took the file, or there is nothing to do.
bool HandedOver(const std::vector<std::string>& arguments) {
  const std::string folder = InstanceFolder();
  TSettingsFile settings(TSettingsFile::DefaultPath());
  settings.Load();
  std::error_code ec;
  const TStartPlan plan = PlanStart(TInstanceLock::Held(folder), settings.FindKey(kSettingsKeyPath), arguments,
                                    std::filesystem::current_path(ec).string());
  switch (plan.Action) {
    case TStartAction::Exit:
      return true;
    case TStartAction::HandOver:
      settings.Update([&](TSettingsFile& file) {
        file.OpenKey(kSettingsKeyPath, true)->WriteString("Param", plan.File);
        return true;
      });
      return SendHandOver(folder, plan.Handle, plan.File, kHandOverWaitMs);
    case TStartAction::NormalStart:
      break;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (HandedOver(arguments)) return 0;

  IERegisterViewUnits();
  IERegisterAnnotationUnits();
  IEStaticInit();
  TKestravaApplication app(argc, argv);
  QApplication::setApplicationName("Kestrava");
  int result = 0;
  {
    TSecretServiceStore secrets;
    TfrmMain window(TfrmMain::TEnvironment::FromSystem(arguments, &secrets));
    window.EditPageRoutine = EditPage;
    window.show();
    result = QApplication::exec();
  }
  IEStaticFinalize();
  return result;
}
