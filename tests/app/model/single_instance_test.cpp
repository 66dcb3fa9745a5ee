// Single-instance start-up: the start decision, the instance lock, and the hand-over socket
// with well-behaved and hostile peers.
#include "app/model/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QSignalSpy>
#include <cstring>
#include <fstream>
#include <thread>

#include "app/application.h"
#include "app/model/settings_file.h"
#include "tests/support/qt_app.h"
#include "tests/support/set_up.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::ScopedEnv;
using kestrava::test::TempDir;
using kestrava::test::EnsureQtApplication;

// A start is handed over only if a window is running, OneInstance is readable and true, and WH is
// not zero. Without an argument such a start just exits; otherwise it goes on normally.
TEST(PlanStart, FollowsTheRunningWindowAndTheSettings) {
  TSettingsKey single, multi, noHandle, garbled;
  single.WriteBool("OneInstance", true);
  single.WriteInteger("WH", 4242);
  multi.WriteBool("OneInstance", false);
  multi.WriteInteger("WH", 4242);
  noHandle.WriteBool("OneInstance", true);
  // A zero stands for no window left to hand over to, so the start is normal even though an
  // instance is reported as running.
  noHandle.WriteInteger("WH", 0);
  // A text where a flag belongs cannot be read and counts as several windows allowed.
  garbled.WriteString("OneInstance", "yes");
  garbled.WriteInteger("WH", 4242);
  struct Case {
    const char* name;
    bool running;
    const TSettingsKey* key;
    std::vector<std::string> arguments;
    TStartAction action;
    std::string file;
  };
  // Only the first argument is handed over, whatever it is: /r goes out as if it were a path, and
  // the receiving check then finds it missing. A relative name is joined to the working folder, so
  // sub/a b.tif becomes /home/u/sub/a b.tif.
  const Case cases[] = {
      {"first start", false, &single, {"/docs/a.tif"}, TStartAction::NormalStart, ""},
      {"no settings key", true, nullptr, {"/docs/a.tif"}, TStartAction::NormalStart, ""},
      {"single, no argument", true, &single, {}, TStartAction::Exit, ""},
      {"single, a file", true, &single, {"/docs/a.tif", "/r"}, TStartAction::HandOver, "/docs/a.tif"},
      {"single, a relative file", true, &single, {"sub/a b.tif"}, TStartAction::HandOver, "/home/u/sub/a b.tif"},
      {"single, a switch first", true, &single, {"/r", "/docs/a.tif"}, TStartAction::HandOver, "/r"},
      {"several windows allowed", true, &multi, {"/docs/a.tif"}, TStartAction::NormalStart, ""},
      {"last window closed", true, &noHandle, {"/docs/a.tif"}, TStartAction::NormalStart, ""},
      {"unreadable switch", true, &garbled, {}, TStartAction::NormalStart, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TStartPlan plan = PlanStart(c.running, c.key, c.arguments, "/home/u");
    EXPECT_EQ(plan.Action, c.action);
    EXPECT_EQ(plan.File, c.file);
    // The handle is filled in for a hand-over alone; the other actions must leave it at 0.
    EXPECT_EQ(plan.Handle, c.action == TStartAction::HandOver ? 4242 : 0);
  }
}

// Links are followed, so a link to a file passes and a link to a folder does not. Devices and
// pipes exist but are refused.
TEST(HandOverCheck, TakesOnlyExistingRegularFiles) {
  TempDir dir;
  const std::string file = (dir / "page.tif").string();
  std::ofstream(file) << "II*";
  std::filesystem::create_symlink(file, dir / "link.tif");
  std::filesystem::create_symlink(dir.path(), dir / "link-to-folder");
  ::mkfifo((dir / "fifo").c_str(), 0600);
  struct Case {
    std::string path;
    THandOverCheck check;
  };
  // Control characters must be tested before existence: the name with a line break does not exist
  // either, yet the answer has to be ControlCharacters and not Missing. The byte 0x7f counts as
  // one too.
  const Case cases[] = {
      {file, THandOverCheck::Ok},
      {(dir / "link.tif").string(), THandOverCheck::Ok},
      {"", THandOverCheck::Empty},
      {"page.tif", THandOverCheck::NotAbsolute},
      {"/r", THandOverCheck::Missing},
      {(dir / "missing.tif").string(), THandOverCheck::Missing},
      {dir.path().string(), THandOverCheck::NotRegularFile},
      {(dir / "link-to-folder").string(), THandOverCheck::NotRegularFile},
      {"/dev/null", THandOverCheck::NotRegularFile},
      {"/dev/zero", THandOverCheck::NotRegularFile},
      {(dir / "fifo").string(), THandOverCheck::NotRegularFile},
      {file + "\n/etc/passwd", THandOverCheck::ControlCharacters},
      {std::string(file).insert(3, 1, '\x1b'), THandOverCheck::ControlCharacters},
      {file + "\x7f", THandOverCheck::ControlCharacters},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CheckHandedOverFile(c.path), c.check);
  }
}

// The lock itself decides, not the presence of its file: Held is false before any window, true
// while two share it, and false again although the file stays behind.
TEST(InstanceLock, HeldWhileAWindowLives) {
  TempDir dir;
  const std::string folder = dir.path().string();
  EXPECT_FALSE(TInstanceLock::Held(folder));
  {
    // The inner block ends the life of both locks, which releases them before the checks that
    // follow.
    TInstanceLock first, second;
    ASSERT_TRUE(first.Acquire(folder));
    ASSERT_TRUE(second.Acquire(folder));  // every window holds it shared
    EXPECT_TRUE(TInstanceLock::Held(folder));
  }
  // A lock file left behind by windows that are gone is not held.
  EXPECT_TRUE(std::filesystem::exists(dir / "instance.lock"));
  EXPECT_FALSE(TInstanceLock::Held(folder));
  // An empty name is what InstanceFolder returns when it has no usable folder, so it must read as
  // not held.
  EXPECT_FALSE(TInstanceLock::Held(""));
}

// The folder is created on first use with access for its owner only. If something else is already
// in its place, the answer is an empty name and not a repaired folder.
TEST(InstanceFolder, IsPrivateOrNotUsed) {
  TempDir dir;
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  const std::string folder = InstanceFolder();
  EXPECT_EQ(folder, (dir / "kestrava").string());
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The mask keeps the nine permission bits and drops the file type that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A folder others can enter is not used, nor is a link in its place.
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(InstanceFolder(), "");
  std::filesystem::remove(folder);
  std::filesystem::create_directory(dir / "elsewhere");
  ::chmod((dir / "elsewhere").c_str(), 0700);
  // The target has mode 0700 as required, so being a link is the only reason left for the refusal.
  // The real folder had to be removed first, as a link cannot be made over it.
  std::filesystem::create_directory_symlink(dir / "elsewhere", folder);
  EXPECT_EQ(InstanceFolder(), "");
}

// Provides a private folder for the sockets and the Qt application whose event loop the server
// depends on. The server works in the test's thread, so peers run in threads of their own.
class HandOverTest : public ::testing::Test {
 protected:
  HandOverTest() : Folder(Dir.path().string()) {
    EnsureQtApplication<TKestravaApplication>();
    ::chmod(Folder.c_str(), 0700);
  }

  // Connects a raw peer, sends bytes and closes.
  void RawPeer(const std::string& bytes, int32_t id) {
    // Capturing by reference is fine because the thread is joined before the function returns.
    std::thread peer([&] {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string path = InstanceSocketPath(Folder, id);
      // Copies the closing zero as well; the path must fit into sun_path, so the folder name has
      // to stay short.
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      ::close(fd);
    });
    // The server reads only while events are processed here, and the peer may still be sending.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    peer.join();
    // After the join the peer has closed its end; this second round lets the server notice the
    // remaining bytes and the close.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  // Must stay ahead of Folder, which is initialised from it.
  TempDir Dir;
  std::string Folder;
};

// Blanks, quotes, a leading dash in a word and letters outside ASCII must arrive byte for byte.
// The file need not exist, since the signal carries the path alone.
TEST_F(HandOverTest, PathReachesTheRunningWindowUnchanged) {
  THandOverServer server;
  ASSERT_TRUE(server.Listen(Folder, 777));
  QSignalSpy spy(&server, &THandOverServer::FileHandedOver);
  const std::string file = "/docs/ünïcödé folder/a 'quoted' \"name\" -rf.tif";
  bool sent = false;
  // Sending waits for the server's answer, so it cannot share the thread in which spy.wait runs
  // the events. The flag is read only after the join.
  std::thread sender([&] { sent = SendHandOver(Folder, 777, file, kestrava::test::kPatienceMs); });
  ASSERT_TRUE(spy.wait(kestrava::test::kPatienceMs));
  sender.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(spy.takeFirst().at(0).toString().toStdString(), file);
}

TEST_F(HandOverTest, NoWindowOrAStaleSocketMeansNoHandOver) {
  EXPECT_FALSE(SendHandOver(Folder, 12345, "/docs/a.tif", 500));
  // A socket file whose listener is gone.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = InstanceSocketPath(Folder, 999);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Binding creates the socket file, but without a call to listen nobody can connect; closing
  // leaves the file behind.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(SendHandOver(Folder, 999, "/docs/a.tif", 500));
  // A new window of that id replaces the stale socket.
  THandOverServer server;
  EXPECT_TRUE(server.Listen(Folder, 999));
  EXPECT_FALSE(SendHandOver("", 999, "/docs/a.tif", 500));
  // One byte over the limit is refused on the sending side.
  EXPECT_FALSE(SendHandOver(Folder, 999, std::string(kMaxHandOverBytes + 1, 'x'), 500));
}

TEST_F(HandOverTest, HostilePeersAreDroppedWithoutAHandOver) {
  THandOverServer server;
  ASSERT_TRUE(server.Listen(Folder, 778));
  QSignalSpy spy(&server, &THandOverServer::FileHandedOver);
  // A message is a four-byte length, most significant byte first, and then the path. This one
  // announces 65536 bytes. The explicit 4 is needed because the literal starts with a zero byte.
  const std::string tooLong = std::string("\x00\x01\x00\x00", 4) + std::string(70000, 'a');
  // In turn: text whose first four bytes make a huge length, the oversized message, half a length,
  // a length of 16 followed by only 6 bytes, and a peer that says nothing.
  for (const std::string& bytes : {std::string("GET / HTTP/1.0\r\n\r\n"), tooLong, std::string("\x00\x00", 2),
                                   std::string("\x00\x00\x00\x10/short", 10), std::string()}) {
    RawPeer(bytes, 778);
  }
  EXPECT_EQ(spy.count(), 0);
  // The server still serves a proper peer afterwards.
  bool sent = false;
  std::thread sender([&] { sent = SendHandOver(Folder, 778, "/docs/after.tif", kestrava::test::kPatienceMs); });
  ASSERT_TRUE(spy.wait(kestrava::test::kPatienceMs));
  sender.join();
  EXPECT_TRUE(sent);
}

// A start that gave up waiting opens a window of its own: the running window, free only later,
// does not open the file as well. The start that sent a whole path and did not confirm it is
// taken so too.
TEST_F(HandOverTest, AStartThatGaveUpWaitingIsNotOpenedLater) {
  THandOverServer server;
  ASSERT_TRUE(server.Listen(Folder, 779));
  QSignalSpy spy(&server, &THandOverServer::FileHandedOver);
  // The window is busy (its events wait) for longer than the start waits.
  bool sent = true;
  std::thread sender([&] { sent = SendHandOver(Folder, 779, "/docs/late.tif", 200); });
  // Joining without processing events keeps the server from answering within the 200 ms.
  sender.join();
  EXPECT_FALSE(sent);
  // Now the server gets to the waiting connection and must see that its sender has gone.
  for (int i = 0; i < 30; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(spy.count(), 0);
  const std::string path = "/docs/unconfirmed.tif";
  std::string bytes(4, '\0');
  // The path has 21 bytes, so the last of the four length bytes is enough. The message is
  // complete; what is missing is the sender's confirmation, as RawPeer closes straight after
  // sending.
  bytes[3] = static_cast<char>(path.size());  // the length, most significant byte first
  RawPeer(bytes + path, 779);
  EXPECT_EQ(spy.count(), 0);
  // A start that waits is served.
  std::thread waiting(
      [&] { sent = SendHandOver(Folder, 779, "/docs/in time.tif", kestrava::test::kPatienceMs); });
  ASSERT_TRUE(spy.wait(kestrava::test::kPatienceMs));
  waiting.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(spy.takeFirst().at(0).toString().toStdString(), "/docs/in time.tif");
}

}  // namespace
