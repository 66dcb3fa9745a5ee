// Running a piece of a test in a child process: as another user, on a small disk of its own,
// or to be killed at a moment of the test's choosing. The child does only what its body does
// and ends with _exit, so that nothing of the test program runs twice.
#pragma once

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace kestrava::test {

// Somebody else: the owner given to files in the cases that need another user.
inline constexpr uid_t kOtherUser = 65534;
inline constexpr gid_t kOtherGroup = 65534;

// What a body run in a child process came to.
enum class ChildResult { Passed, Failed, Skipped };

namespace detail {
inline constexpr int kSkippedExit = 77;

inline ChildResult WaitChild(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return ChildResult::Failed;
  if (WEXITSTATUS(status) == kSkippedExit) return ChildResult::Skipped;
  return WEXITSTATUS(status) == 0 ? ChildResult::Passed : ChildResult::Failed;
}
}  // namespace detail

// Runs body in a child process as the other user; true when it returned true there.
inline bool AsOtherUser(const std::function<bool()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    const bool ok = setgid(kOtherGroup) == 0 && setuid(kOtherUser) == 0 && body();
    _exit(ok ? 0 : 1);
  }
  return detail::WaitChild(child) == ChildResult::Passed;
}

// Runs body in a child process in a mount namespace of its own, with folder covered by an
// empty in-memory file system of `bytes` bytes: a small disk that fills up. Skipped where the
// process may not mount (only the superuser may).
inline ChildResult OnASmallDisk(const std::filesystem::path& folder, int64_t bytes, const std::function<bool()>& body) {
  if (geteuid() != 0) return ChildResult::Skipped;
  const pid_t child = fork();
  if (child == 0) {
    const std::string options = "size=" + std::to_string(bytes);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      _exit(detail::kSkippedExit);
    }
    _exit(body() ? 0 : 1);
  }
  return detail::WaitChild(child);
}

// A child process running body, killed with SIGKILL when the object goes (or by Kill).
class KilledChild {
 public:
  explicit KilledChild(const std::function<void()>& body) : pid_(fork()) {
    if (pid_ == 0) {
      body();
      _exit(0);
    }
  }
  ~KilledChild() { Kill(); }
  KilledChild(const KilledChild&) = delete;
  KilledChild& operator=(const KilledChild&) = delete;

  // Kills the child and waits for it; true when it was still running.
  bool Kill() {
    if (pid_ <= 0) return false;
    const bool running = ::kill(pid_, SIGKILL) == 0;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return running && WIFSIGNALED(status);
  }

 private:
  pid_t pid_;
};

}  // namespace kestrava::test
