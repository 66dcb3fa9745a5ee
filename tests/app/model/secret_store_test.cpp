// The mail password in the desktop's Secret Service: nothing without a session bus; with a
// private bus and keyring (gnome-keyring), stored where secret-tool finds it.
#include "app/model/secret_store.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "tests/support/test_support.h"

namespace {

using kestrava::test::HaveTools;
using kestrava::test::RunTool;
using kestrava::test::ScopedEnv;
using kestrava::test::TempDir;

TEST(SecretServiceStore, NothingIsStoredWithoutASessionBus) {
  TempDir runtime;
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "");
  ScopedEnv folder("XDG_RUNTIME_DIR", runtime.path().string());
  TSecretServiceStore store;
  EXPECT_FALSE(store.Available());
  EXPECT_FALSE(store.Store("MailPassword", "secret"));
  EXPECT_EQ(store.Lookup("MailPassword"), std::nullopt);
}

// A session bus and an unlocked keyring of their own, stopped at the end.
class PrivateKeyring {
 public:
  explicit PrivateKeyring(const TempDir& dir)
      : Home("HOME", dir.path().string()),
        Data("XDG_DATA_HOME", (dir / "data").string()),
        Runtime("XDG_RUNTIME_DIR", (dir / "run").string()) {
    std::filesystem::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    std::string started;
    if (RunTool({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"}, &started) != 0) return;
    std::istringstream lines(started);
    std::string address;
    lines >> address >> BusPid;
    Bus = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address);
    // The keyring daemon reads its unlock password from its standard input.
    FILE* daemon = ::popen("gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1", "w");
    if (daemon == nullptr) return;
    std::fputs("test-unlock-password", daemon);
    Ready = ::pclose(daemon) == 0;
  }
  // The keyring daemon ends with its bus.
  ~PrivateKeyring() {
    if (BusPid > 0) ::kill(BusPid, SIGTERM);
  }
  bool Ready = false;

 private:
  ScopedEnv Home, Data, Runtime;
  std::unique_ptr<ScopedEnv> Bus;
  pid_t BusPid = 0;
};

// One private bus per process: the session-bus connection keeps the first address it used.
TEST(SecretServiceStore, StoresTheSecretInTheKeyringAndOutlivesTheBus) {
  if (!HaveTools({"dbus-daemon", "gnome-keyring-daemon", "secret-tool"}))
    GTEST_SKIP() << "needs dbus-daemon, gnome-keyring and secret-tool";
  TSecretServiceStore store;
  {
    TempDir dir;
    PrivateKeyring keyring(dir);
    ASSERT_TRUE(keyring.Ready);
    ASSERT_TRUE(store.Available());
    EXPECT_TRUE(store.Store("MailPassword", "p\xc3\xa4ss word"));
    std::string found;
    EXPECT_EQ(RunTool({"secret-tool", "lookup", "setting", "MailPassword"}, &found), 0);
    EXPECT_EQ(found, "p\xc3\xa4ss word");
    EXPECT_EQ(store.Lookup("MailPassword"), "p\xc3\xa4ss word");
    EXPECT_TRUE(store.Store("MailPassword", ""));
    EXPECT_EQ(store.Lookup("MailPassword"), std::nullopt);
    EXPECT_NE(RunTool({"secret-tool", "lookup", "setting", "MailPassword"}, &found), 0);
    ASSERT_TRUE(store.Store("MailPassword", "secret"));
  }
  // The bus is gone: lookups fail, and the closed connection, once the main loop hears of it,
  // leaves the process running.
  EXPECT_EQ(store.Lookup("MailPassword"), std::nullopt);
  for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  EXPECT_EQ(store.Lookup("MailPassword"), std::nullopt);
}

}  // namespace
