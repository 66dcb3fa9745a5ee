// Running a call of an outside library that may crash or hang on damaged data in a child
// process: the child is a copy of this process made by fork(2), runs the call, hands back what
// it made through memory both processes share, and ends. A crash, a hang past the time limit or
// a failure in the child is a failed call here; this process goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Memory that a child made by IERunIsolated writes and this process reads afterwards. Zeroed
// when made; empty when the memory could not be had.
class TIESharedBuffer {
 public:
  explicit TIESharedBuffer(size_t size);
  ~TIESharedBuffer();
  TIESharedBuffer(const TIESharedBuffer&) = delete;
  TIESharedBuffer& operator=(const TIESharedBuffer&) = delete;

  uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  bool Empty() const { return data_ == nullptr; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

enum class TIEIsolatedResult { Done, Failed, Crashed, TimedOut, NotStarted };

// Runs work in a child process and waits at most timeoutMs for it. Done when work returned
// true; Failed when it returned false; Crashed when the child ended by a signal or otherwise;
// TimedOut when it was still running at the limit (it is then killed); NotStarted when no child
// could be made. The child ends with _exit: it runs no exit handlers and flushes nothing of
// this process's.
TIEIsolatedResult IERunIsolated(const std::function<bool()>& work, int64_t timeoutMs);
