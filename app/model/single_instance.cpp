// Single-instance lock and hand-over socket (see single_instance.h).
#include "app/model/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/model/settings_file.h"

namespace {

// Passes a starting process's file to a window that already runs, and holds both ends of that
// exchange. A window keeps a shared flock that Held detects from another open of the same file;
// PlanStart turns that answer and the stored settings into an action. SendHandOver then sends a
// length and a path, and THandOverServer collects them, acknowledges and waits for the
// confirmation. The server keeps each connection's progress on the socket itself, so several
// starts can be served at once. An empty folder name means that no usable folder exists, and the
// lock and socket calls refuse it.
constexpr char kLockName[] = "instance.lock";
constexpr char kAcknowledge = 0x06;
// The start's answer to the acknowledgement: it has handed the file over and ends.
constexpr char kConfirm = 0x04;
// Where a socket keeps the path it brought until the start confirms it.
constexpr char kPathProperty[] = "handedOverPath";

// The folder is ours alone: a real folder (not a link), owned by us, mode 0700.
bool PrivateFolder(const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT || ::mkdir(folder.c_str(), 0700) != 0) return false;
    // Looked up again because the umask may have cleared bits of the requested mode; the test
    // below judges what is really there.
    if (::lstat(folder.c_str(), &st) != 0) return false;
  }
  // Existing folders with another mode, such as 0750, are refused, not corrected.
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0777) == 0700;
}

std::string LockPath(const std::string& folder) { return folder + "/" + kLockName; }

// Most significant byte first: 300 is 0x0000012C and goes out as 00 00 01 2C.
void PutLength(char* out, uint32_t n) {
  out[0] = static_cast<char>(n >> 24);
  out[1] = static_cast<char>(n >> 16);
  out[2] = static_cast<char>(n >> 8);
  out[3] = static_cast<char>(n);
}

uint32_t GetLength(const char* in) {
  // Goes through unsigned char because a signed 0xC8 would widen to 0xFFFFFFC8 and overwrite the
  // higher bytes.
  const auto b = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(in[i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Writes all bytes or fails.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return; a SIGPIPE would by default end the
    // process.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// True when the socket's peer runs as this user.
bool PeerIsThisUser(qintptr descriptor) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  // The kernel supplies these credentials, not the peer's message, so the check works from either
  // end of the connection.
  return ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
         credentials.uid == ::getuid();
}

}  // namespace

std::string InstanceFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = runtime != nullptr && runtime[0] == '/'
                           ? std::string(runtime) + "/kestrava"
                           : "/tmp/kestrava-" + std::to_string(::getuid());
  return PrivateFolder(folder) ? folder : std::string();
}

std::string InstanceSocketPath(const std::string& folder, int32_t id) {
  return folder + "/" + std::to_string(id) + ".sock";
}

TInstanceLock::~TInstanceLock() {
  // Closing the descriptor releases the flock; the lock file itself stays in the folder.
  if (Fd >= 0) ::close(Fd);
}

bool TInstanceLock::Acquire(const std::string& folder) {
  if (Fd >= 0 || folder.empty()) return Fd >= 0;
  // O_CLOEXEC matters for the lock: a program started from the window would otherwise inherit the
  // descriptor and keep the lock after the window ends.
  Fd = ::open(LockPath(folder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (Fd < 0) return false;
  // May wait briefly while a start's Held has the exclusive lock; shared locks do not exclude each
  // other, so several windows can hold it.
  if (::flock(Fd, LOCK_SH) != 0) {
    ::close(Fd);
    Fd = -1;
  }
  return Fd >= 0;
}

bool TInstanceLock::Held(const std::string& folder) {
  if (folder.empty()) return false;
  const int fd = ::open(LockPath(folder).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // Only EWOULDBLOCK counts as held. An exclusive lock gained here is dropped by the close. Since
  // this is a separate open, it also conflicts with a lock this same process took through Acquire.
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

TStartPlan PlanStart(bool instanceRuns, const TSettingsKey* key, const std::vector<std::string>& arguments,
                     const std::string& currentFolder) {
  TStartPlan plan;
  if (!instanceRuns || key == nullptr) return plan;
  int32_t handle = 0;
  // An unreadable handle becomes 0, which rules out a hand-over: with a file to open, the plan
  // stays a normal start.
  if (key->ReadInteger("WH", handle) != TSettingRead::Ok) handle = 0;
  bool oneInstance = false;
  if (key->ReadBool("OneInstance", oneInstance) != TSettingRead::Ok) oneInstance = false;
  if (oneInstance && arguments.empty()) {
    plan.Action = TStartAction::Exit;
  } else if (oneInstance && handle != 0) {
    plan.Action = TStartAction::HandOver;
    plan.Handle = handle;
    const std::filesystem::path file(arguments.front());
    // With the folder "/home/u", "scan.tif" becomes "/home/u/scan.tif"; parts such as ".." are
    // kept as they are.
    plan.File = file.is_absolute() ? file.string() : (std::filesystem::path(currentFolder) / file).string();
  }
  return plan;
}

bool SendHandOver(const std::string& folder, int32_t id, const std::string& file, int timeoutMs) {
  const std::string path = InstanceSocketPath(folder, id);
  sockaddr_un address{};
  // Using >= leaves room for the terminating zero that the copy below includes.
  if (folder.empty() || path.size() >= sizeof address.sun_path || file.size() > kMaxHandOverBytes) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool acknowledged = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && PeerIsThisUser(fd)) {
    char length[4];
    PutLength(length, static_cast<uint32_t>(file.size()));
    if (WriteAll(fd, length, sizeof length) && WriteAll(fd, file.data(), file.size())) {
      pollfd p{fd, POLLIN, 0};
      char reply = 0;
      // The order carries the protocol: the confirmation goes out only after the right reply came
      // in time. On any earlier failure the socket closes without it, and the window drops the
      // path.
      acknowledged = ::poll(&p, 1, timeoutMs) > 0 && ::recv(fd, &reply, 1, 0) == 1 &&
                     reply == kAcknowledge && WriteAll(fd, &kConfirm, 1);
    }
  }
  ::close(fd);
  return acknowledged;
}

THandOverCheck CheckHandedOverFile(const std::string& path) {
  if (path.empty()) return THandOverCheck::Empty;
  for (const char c : path) {
    // As signed char, the bytes of non-ASCII UTF-8 letters would be negative and count as control
    // characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return THandOverCheck::ControlCharacters;
  }
  if (path.front() != '/') return THandOverCheck::NotAbsolute;
  struct stat st {};
  // Follows links, so a link to a regular file passes, while a folder or a FIFO does not.
  if (::stat(path.c_str(), &st) != 0) return THandOverCheck::Missing;
  return S_ISREG(st.st_mode) ? THandOverCheck::Ok : THandOverCheck::NotRegularFile;
}

THandOverServer::THandOverServer(QObject* parent) : QObject(parent) {}

THandOverServer::~THandOverServer() { Close(); }

bool THandOverServer::Listen(const std::string& folder, int32_t id) {
  Close();
  if (folder.empty()) return false;
  const QString path = QString::fromStdString(InstanceSocketPath(folder, id));
  // A socket file left by a window that ended abruptly would make listen fail, as the name is
  // still taken.
  QLocalServer::removeServer(path);
  Server = new QLocalServer(this);
  // Must be set before listen, which creates the socket file with these permissions.
  Server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!Server->listen(path)) {
    Close();
    return false;
  }
  connect(Server, &QLocalServer::newConnection, this, &THandOverServer::Accept);
  return true;
}

void THandOverServer::Close() {
  if (Server == nullptr) return;
  Server->close();
  // Accepted sockets are children of the server, so unfinished hand-overs end with it.
  delete Server;
  Server = nullptr;
}

void THandOverServer::Accept() {
  while (QLocalSocket* socket = Server->nextPendingConnection()) {
    if (!PeerIsThisUser(socket->socketDescriptor())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // A peer that does not finish its message in time is dropped.
    QTimer::singleShot(kHandOverPeerTimeoutMs, socket, [socket] { socket->abort(); });
    // The timeout's abort and the normal end in Receive both lead to this signal, which frees the
    // socket.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Receive(socket); });
  }
}

// Runs whenever bytes arrive, in whatever portions, so it returns until enough are there. The
// stored property tells the two stages apart: without it the path is awaited, with it the
// confirmation.
void THandOverServer::Receive(QLocalSocket* socket) {
  // Once the path has come and been acknowledged: the start's confirmation that it has not given
  // up waiting. A start that did closes the socket instead, and the file is not opened.
  if (const QVariant path = socket->property(kPathProperty); path.isValid()) {
    char confirm = 0;
    if (socket->read(&confirm, 1) != 1) return;
    socket->disconnectFromServer();
    if (confirm == kConfirm) emit FileHandedOver(path.toString());
    return;
  }
  if (socket->bytesAvailable() < 4) return;
  char length[4];
  // Peeked, not read, so that the next call finds the length again if the path is still
  // incomplete.
  socket->peek(length, sizeof length);
  const uint32_t size = GetLength(length);
  if (size > kMaxHandOverBytes) {
    socket->abort();
    return;
  }
  // A path of 6 bytes needs 10 in the buffer before anything is consumed.
  if (socket->bytesAvailable() < 4 + static_cast<qint64>(size)) return;
  socket->read(length, sizeof length);
  // An empty path is stored too and still makes the property valid, so the exchange moves on to
  // the confirmation.
  socket->setProperty(kPathProperty, QString::fromUtf8(socket->read(size)));
  socket->write(&kAcknowledge, 1);
  socket->flush();
}
