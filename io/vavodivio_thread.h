// Internal to TVavodIvIO: the state of its worker thread, shared by the files that implement
// the component.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "io/vavodivio.h"

struct TVavodIvIO::TIOThreadState {
  std::mutex lock;
  std::thread thread;
  std::thread::id id;  // the running worker's id, once it has started
  bool busy = false;   // an operation is queued or running
  TIEIOEventSink* sink = nullptr;
  std::atomic<bool> abortRequested{false};
};
