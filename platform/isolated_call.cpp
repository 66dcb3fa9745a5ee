// See isolated_call.h.
#include "platform/isolated_call.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

TIESharedBuffer::TIESharedBuffer(size_t size) {
  if (size == 0) return;
  // MAP_SHARED lets the parent see what the child writes; a private mapping would be copied at the
  // fork. The buffer must therefore exist before IERunIsolated is called.
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  data_ = static_cast<uint8_t*>(p);
  size_ = size;
}

TIESharedBuffer::~TIESharedBuffer() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

namespace {

int64_t NowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// Waits for the child without blocking past the deadline; 0 when it is still running.
pid_t WaitUntil(pid_t child, int& status, int64_t deadline) {
  // The pauses run 1, 2, 4, 8, 16 and then 20 ms, so a quick child is noticed soon and a slow one
  // costs little polling.
  int64_t pause = 1;
  for (;;) {
    const pid_t r = ::waitpid(child, &status, WNOHANG);
    if (r != 0 || NowMs() >= deadline) return r;
    const timespec ts{0, static_cast<long>(pause * 1000000)};
    ::nanosleep(&ts, nullptr);
    pause = std::min<int64_t>(pause * 2, 20);
  }
}

}  // namespace

TIEIsolatedResult IERunIsolated(const std::function<bool()>& work, int64_t timeoutMs) {
  // Only the calling thread exists in the child, so work must not need a lock that another thread
  // may hold.
  const pid_t child = ::fork();
  if (child < 0) return TIEIsolatedResult::NotStarted;
  if (child == 0) {
    bool ok = false;
    // An exception must not leave this block, or the child would go on running the caller's code.
    try {
      ok = work();
    } catch (...) {
      ok = false;
    }
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  const pid_t r = WaitUntil(child, status, NowMs() + std::max<int64_t>(timeoutMs, 0));
  if (r == 0) {
    ::kill(child, SIGKILL);
    // The killed child still has to be collected, or it would remain as a zombie.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return TIEIsolatedResult::TimedOut;
  }
  // The child could not be waited for (someone else took its status): its outcome is unknown.
  if (r < 0) return TIEIsolatedResult::Crashed;
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? TIEIsolatedResult::Done : TIEIsolatedResult::Failed;
  return TIEIsolatedResult::Crashed;
}
