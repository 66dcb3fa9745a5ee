// The single-instance hand-over between real processes of the program: a second start with a
// file gives it to the running window and ends; one without a file just ends; with the setting
// off, a second window starts. The processes run off-screen in a private home.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/model/settings.h"
#include "app/model/settings_file.h"
#include "tests/support/private_home.h"
#include "tests/support/set_up.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::TempDir;
using Clock = std::chrono::steady_clock;

// How long a started program may take to come up or to end: as long as the tests wait for
// anything (a sanitizer build on a busy machine starts slowly).
constexpr auto kWait = std::chrono::milliseconds(kestrava::test::kPatienceMs);

class HandOverProcesses : public ::testing::Test {
 protected:
  HandOverProcesses() : Environment(kestrava::test::PrivateHomeEnvironment(Dir.path(), "offscreen")) {}

  ~HandOverProcesses() override {
    for (const pid_t pid : Started) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  pid_t Spawn(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {KESTRAVA_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args, env;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : Environment) env.push_back(e.data());
    env.push_back(nullptr);
    // Started in the private home, so that relative names resolve there.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addchdir_np(&actions, Dir.path().c_str());
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return -1;
    Started.push_back(pid);
    return pid;
  }

  // The exit code once the process ended within the wait, else -1.
  int WaitForExit(pid_t pid) {
    const auto deadline = Clock::now() + kWait;
    while (Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(Started, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  bool Running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

  TSettingsFile Settings() {
    TSettingsFile file(Dir / "config" / "Orlenby" / "Kestrava.ini");
    file.Load();
    return file;
  }

  // Waits until the settings hold what check looks for.
  bool WaitForSettings(const std::function<bool(const TSettingsKey&)>& check) {
    const auto deadline = Clock::now() + kWait;
    while (Clock::now() < deadline) {
      TSettingsFile file = Settings();
      if (const TSettingsKey* key = file.FindKey(kSettingsKeyPath); key != nullptr && check(*key)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  bool WaitForWindow(pid_t pid) {
    return WaitForSettings([pid](const TSettingsKey& key) {
      int32_t handle = 0;
      std::string folder;
      // The first show writes the whole key; "LastDir" tells that it has happened.
      return key.ReadInteger("WH", handle) == TSettingRead::Ok && handle == pid &&
             key.ReadString("LastDir", folder) == TSettingRead::Ok;
    });
  }

  void SetOneInstance(bool on) {
    TSettingsFile file(Dir / "config" / "Orlenby" / "Kestrava.ini");
    file.Update([on](TSettingsFile& f) {
      f.OpenKey(kSettingsKeyPath, true)->WriteBool("OneInstance", on);
      return true;
    });
  }

  TempDir Dir;
  std::vector<std::string> Environment;
  std::vector<pid_t> Started;
};

TEST_F(HandOverProcesses, SecondStartHandsItsFileToTheRunningWindow) {
  const std::string document = (Dir / "handed over.tif").string();
  ASSERT_TRUE(std::filesystem::exists(KESTRAVA_EXAMPLE_DOCUMENT));
  std::filesystem::copy_file(KESTRAVA_EXAMPLE_DOCUMENT, document);

  const pid_t first = Spawn({});
  ASSERT_GT(first, 0);
  ASSERT_TRUE(WaitForWindow(first));
  SetOneInstance(true);

  // A file: handed over, and the start ends.
  const pid_t second = Spawn({"handed over.tif"});
  ASSERT_GT(second, 0);
  EXPECT_EQ(WaitForExit(second), 0);
  EXPECT_TRUE(WaitForSettings([&](const TSettingsKey& key) { return RecentFiles(key)[0] == document; }));
  std::string param;
  Settings().FindKey(kSettingsKeyPath)->ReadString("Param", param);
  EXPECT_EQ(param, document);

  // No file: the start ends at once and leaves the running window alone.
  EXPECT_EQ(WaitForExit(Spawn({})), 0);
  EXPECT_TRUE(Running(first));

  // Several windows allowed: the start becomes a window of its own and names itself in "WH".
  SetOneInstance(false);
  const pid_t third = Spawn({document});
  ASSERT_GT(third, 0);
  EXPECT_TRUE(WaitForWindow(third));
  EXPECT_TRUE(Running(third));
  EXPECT_TRUE(Running(first));
}

}  // namespace
