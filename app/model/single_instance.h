// Single-instance start-up: a start either hands its file to a main window that already runs
// and ends, or becomes a window itself. The pieces, all per user and private to the user:
//  - the instance folder, $XDG_RUNTIME_DIR/kestrava (or /tmp/kestrava-<uid>), mode 0700 and
//    owned by the user, or not used at all;
//  - the instance lock, a file of that folder that every running window holds locked (shared);
//    a start that cannot lock it exclusively knows that a window runs;
//  - one local socket per window, named by the window's id (the setting "WH"), on which the
//    window takes hand-overs: a length-prefixed path, answered by one acknowledging byte, which
//    the start confirms with one byte of its own. The window opens the file only once the start
//    has confirmed: a start that gave up waiting (and opens a window of its own) never does, so
//    that a file is never opened by both.
// A receiving window accepts only peers of its own user and only absolute paths of existing
// regular files without control characters.
#pragma once

#include <QObject>
#include <cstdint>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;
class TSettingsKey;

// The instance folder, made when missing; empty when no folder safe to use exists.
std::string InstanceFolder();

// The socket of the window with that id in the folder.
std::string InstanceSocketPath(const std::string& folder, int32_t id);

// The lock every running window holds while it lives.
class TInstanceLock {
 public:
  TInstanceLock() = default;
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  // Takes the shared lock; false when the lock file cannot be opened.
  bool Acquire(const std::string& folder);
  // True when some process holds the lock (a window of this user runs).
  static bool Held(const std::string& folder);

 private:
  int Fd = -1;
};

// What a start does (steps 1 to 4 of the start).
enum class TStartAction : uint8_t { NormalStart, Exit, HandOver };
struct TStartPlan {
  TStartAction Action = TStartAction::NormalStart;
  int32_t Handle = 0;    // the window to hand over to
  std::string File;      // the first argument made absolute against the start's folder
};
// instanceRuns: the lock is held; key: the settings key, nullptr when it does not exist;
// arguments: without the program name; currentFolder: where relative names are resolved.
TStartPlan PlanStart(bool instanceRuns, const TSettingsKey* key, const std::vector<std::string>& arguments,
                     const std::string& currentFolder);

// Hands the file to the window with that id; true when the window acknowledged it within
// timeoutMs and took the start's confirmation. A missing, stale or foreign socket gives false,
// and so does a window that did not answer in time: it will not open the file.
bool SendHandOver(const std::string& folder, int32_t id, const std::string& file, int timeoutMs);

// Why a handed-over path is refused.
enum class THandOverCheck : uint8_t { Ok, Empty, NotAbsolute, ControlCharacters, Missing, NotRegularFile };
THandOverCheck CheckHandedOverFile(const std::string& path);

// Limits on what a peer may send.
inline constexpr uint32_t kMaxHandOverBytes = 4096;
inline constexpr int kHandOverPeerTimeoutMs = 2000;

// The receiving end: listens on the window's socket and reports every complete hand-over.
class THandOverServer : public QObject {
  Q_OBJECT

 public:
  explicit THandOverServer(QObject* parent = nullptr);
  ~THandOverServer() override;

  // Listens on the socket of id in folder (a stale socket of that name is replaced).
  bool Listen(const std::string& folder, int32_t id);
  void Close();

 signals:
  // A peer of this user sent a path (as sent; check it with CheckHandedOverFile).
  void FileHandedOver(const QString& path);

 private:
  void Accept();
  void Receive(QLocalSocket* socket);

  QLocalServer* Server = nullptr;
};
