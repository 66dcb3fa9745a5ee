// One acquisition under way: the pages of an open device read on a worker thread and handed to
// the thread that owns the strip as they arrive. A feeder gives pages until it is empty; any
// other source one page. A cancel, or an error of the device, ends it; the page being read then
// is dropped, the pages before it stay handed over.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "io/acquire_device.h"

class TIEBitmap;

// A page read, with the resolution it was scanned at (0 where the device does not say).
struct TIEAcquiredPage {
  std::unique_ptr<TIEBitmap> Image;
  int32_t DpiX = 0, DpiY = 0;
};

class TIEAcquisition {
 public:
  // How it ended.
  enum class TEnd : uint8_t { Running, Done, Cancelled, Failed };

  // Starts reading from the device (which the acquisition now owns).
  explicit TIEAcquisition(std::unique_ptr<TIEAcquireDevice> device);
  // Cancels what is still running and waits for the worker.
  ~TIEAcquisition();
  TIEAcquisition(const TIEAcquisition&) = delete;
  TIEAcquisition& operator=(const TIEAcquisition&) = delete;

  // The next page read, waiting at most waitMs for one; false when none came.
  bool Next(TIEAcquiredPage& page, int32_t waitMs);
  // The worker has ended and every page read was taken.
  bool Finished();
  // Asks the worker to stop; the page it reads is dropped.
  void Cancel() { CancelFlag = true; }
  // How far the page being read is (percent).
  int32_t Percent() const { return PagePercent; }
  // How it ended (Running until the worker has ended), why it failed, and how many pages it read.
  TEnd End();
  std::string Error();
  int32_t PagesRead();

 private:
  void Run();

  std::unique_ptr<TIEAcquireDevice> Device;
  std::atomic<bool> CancelFlag{false};
  std::atomic<int32_t> PagePercent{0};
  std::mutex Lock;
  std::condition_variable Arrived;
  std::deque<TIEAcquiredPage> Pages;
  TEnd Ending = TEnd::Running;
  std::string ErrorText;
  int32_t Read = 0;
  std::thread Worker;
};
