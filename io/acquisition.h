// One acquisition under way: the pages of an open device read on a worker thread and handed to
// the thread that owns the strip as they arrive. A feeder gives pages until it is empty; any
// other source one page. The worker reads the next page once the taker is done with the one
// before (it asks Next for another page), so that a cancel given while a page is taken stops the
// scan before the next page, however slow the taker is, and at most one page read waits in
// memory. A cancel, or an error of the device, ends it; the page being read then is dropped, the
// pages before it stay handed over.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "io/acquire_device.h"

enum TIEPixelFormat : uint8_t;
class TIEBitmap;
class TIOParamsVals;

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

  // The next page read, waiting at most waitMs for one; false when none came. A call also tells
  // the worker that the taker is done with the pages it had before.
  bool Next(TIEAcquiredPage& page, int32_t waitMs);
  // The worker has ended and every page read was taken.
  bool Finished();
  // Asks the worker to stop; the page it reads is dropped.
  void Cancel();
  // How far the page being read is (percent).
  int32_t Percent() const { return PagePercent; }
  // How it ended (Running until the worker has ended), why it failed, and how many pages it read.
  TEnd End();
  TIEAcquireError Error();
  int32_t PagesRead();

 private:
  void Run();

  std::unique_ptr<TIEAcquireDevice> Device;
  std::atomic<bool> CancelFlag{false};
  std::atomic<int32_t> PagePercent{0};
  std::mutex Lock;
  std::condition_variable Arrived;
  // The taker is back for another page, or the scan is cancelled.
  std::condition_variable Wanted;
  std::deque<TIEAcquiredPage> Pages;
  TEnd Ending = TEnd::Running;
  TIEAcquireError Failure;
  int32_t Read = 0;
  int32_t Taken = 0;  // pages handed out by Next
  int32_t Done = 0;   // pages the taker is done with (those taken before its last call of Next)
  std::thread Worker;
};

// --- The steps the single-image and the multi-page components share ---

// Opens the device the settings name (the first one found when they name none), shows the
// settings' dialog over it or sets what they ask, and starts reading its pages. nullptr when
// there is no device, it cannot be opened, the device refused a setting (error says why) or
// the user cancelled the dialog (error left as it was).
std::unique_ptr<TIEAcquisition> IEStartAcquisition(const TIETWainParams& settings, TIEAcquireError& error);
// A page read, as the components store it: a 1-bit page as it is, any other made 24-bit unless
// the native pixel format is kept; its size and resolution (where the device gave one) into
// parameters.
void IEPrepareAcquiredPage(TIEAcquiredPage& page, bool nativePixelFormat, TIOParamsVals& parameters);
// BitsPerSample and SamplesPerPixel of the parameters for an image of the pixel format.
void IESetAcquiredSampleLayout(TIOParamsVals& parameters, TIEPixelFormat format);
// Hands every page of the acquisition to take as it arrives, and the page's progress to
// progress after every wait, until the acquisition has ended. Once aborting is true (a handler
// set it) the acquisition is cancelled; the page being read is dropped.
void IETakeAcquiredPages(TIEAcquisition& acquisition, const std::function<void(TIEAcquiredPage&)>& take,
                         const std::function<void(int32_t percent)>& progress, const bool& aborting);
// How an ended acquisition went: true when the device ended it; else aborting is set and error
// says why (Stopped after a cancel, unless the taker that stopped it has said why already).
bool IEAcquisitionSucceeded(TIEAcquisition& acquisition, bool& aborting, TIEAcquireError& error);
