// The worker of an acquisition (see acquisition.h).
#include "io/acquisition.h"

#include <chrono>

#include "core/iebitmap.h"
#include "io/ioparams.h"

namespace {

// How long the caller's loop waits for a page before it reports progress and looks at its
// abort flag again.
constexpr int32_t kAcquireWaitMs = 50;

}  // namespace

// Worker is declared last, so the other members are built before Run starts using them; a member
// declared after it could be touched by the thread before it is constructed.
TIEAcquisition::TIEAcquisition(std::unique_ptr<TIEAcquireDevice> device)
    : Device(std::move(device)), Worker([this] { Run(); }) {}

TIEAcquisition::~TIEAcquisition() {
  // Cancelling comes before the join: a feeder's worker may be waiting on Wanted for a taker that
  // will not come back, and the join would then never return.
  Cancel();
  if (Worker.joinable()) Worker.join();
}

void TIEAcquisition::Cancel() {
  CancelFlag = true;
  // Run tests the flag while it holds Lock, so taking Lock here keeps the notification from
  // falling between that test and the start of its wait, where it would be lost.
  const std::lock_guard<std::mutex> guard(Lock);
  Wanted.notify_all();
}

void TIEAcquisition::Run() {
  const bool feeder = Device->FeederSelected();
  TEnd end = TEnd::Done;
  TIEAcquireError error;
  for (;;) {
    TIEAcquiredPage page;
    page.Image = std::make_unique<TIEBitmap>();
    PagePercent = 0;
    // The resolution is read before the scan: some devices change their options while one runs.
    page.DpiX = Device->ResolutionX();
    page.DpiY = Device->ResolutionY();
    const TIEAcquireRead read =
        Device->ReadPage(*page.Image, CancelFlag, [this](int32_t percent) { PagePercent = percent; }, error);
    if (read == TIEAcquireRead::Page) {
      std::unique_lock<std::mutex> guard(Lock);
      Pages.push_back(std::move(page));
      ++Read;
      Arrived.notify_all();
      // A single-page source ends as Done here, even if a cancel arrives after its page was
      // queued.
      if (!feeder) break;
      // The next page once the taker is done with this one.
      Wanted.wait(guard, [this] { return Done >= Read || CancelFlag; });
      // After the first page Read is 1 and Done 0, so the worker waits. The Next that hands the
      // page out makes Taken 1, and only the call after it raises Done to 1. A cancel wins even
      // when Done has caught up.
      if (!CancelFlag) continue;
      end = TEnd::Cancelled;
      break;
    }
    if (read == TIEAcquireRead::Cancelled) end = TEnd::Cancelled;
    if (read == TIEAcquireRead::Failed) end = TEnd::Failed;
    // NoMorePages leaves end at Done, so a feeder that was empty from the start counts as a
    // success with no pages.
    break;
  }
  Device->EndScan();
  // The device is closed here, on the thread that read from it.
  Device.reset();
  // Ending is published only after the device is closed, so a caller that sees Finished return
  // true can open the same device again.
  const std::lock_guard<std::mutex> guard(Lock);
  Ending = end;
  Failure = error;
  Arrived.notify_all();
}

bool TIEAcquisition::Next(TIEAcquiredPage& page, int32_t waitMs) {
  std::unique_lock<std::mutex> guard(Lock);
  if (Done != Taken) {
    Done = Taken;
    Wanted.notify_all();
  }
  // The end of the worker also wakes this wait, so the last call need not sit out waitMs.
  Arrived.wait_for(guard, std::chrono::milliseconds(waitMs),
                   [this] { return !Pages.empty() || Ending != TEnd::Running; });
  if (Pages.empty()) return false;
  page = std::move(Pages.front());
  Pages.pop_front();
  ++Taken;
  return true;
}

bool TIEAcquisition::Finished() {
  const std::lock_guard<std::mutex> guard(Lock);
  // The worker may end while its last page is still queued, so both conditions are needed.
  return Ending != TEnd::Running && Pages.empty();
}

TIEAcquisition::TEnd TIEAcquisition::End() {
  const std::lock_guard<std::mutex> guard(Lock);
  return Ending;
}

TIEAcquireError TIEAcquisition::Error() {
  const std::lock_guard<std::mutex> guard(Lock);
  return Failure;
}

int32_t TIEAcquisition::PagesRead() {
  const std::lock_guard<std::mutex> guard(Lock);
  return Read;
}

std::unique_ptr<TIEAcquisition> IEStartAcquisition(const TIETWainParams& settings, TIEAcquireError& error) {
  std::string name = settings.SelectedSource;
  if (name.empty()) {
    const std::vector<TIEAcquireSource> sources = IEListAcquireSources();
    if (sources.empty()) {
      error = {TIEAcquireProblem::NoScanner, 0, {}, "No scanner was found."};
      return nullptr;
    }
    name = sources.front().Name;
  }
  std::unique_ptr<TIEAcquireDevice> device = TIEAcquireDevice::Open(name, error);
  if (device == nullptr) return nullptr;
  if (settings.VisibleDialog) {
    if (settings.OnShowDialog && !settings.OnShowDialog(*device)) return nullptr;
  } else if (!settings.ApplyTo(*device, error)) {
    return nullptr;
  }
  return std::make_unique<TIEAcquisition>(std::move(device));
}

void IEPrepareAcquiredPage(TIEAcquiredPage& page, bool nativePixelFormat, TIOParamsVals& parameters) {
  TIEBitmap& image = *page.Image;
  if (!nativePixelFormat && image.GetPixelFormat() != ie1g) image.ConvertToPixelFormat(ie24RGB);
  parameters.Width = image.GetWidth();
  parameters.Height = image.GetHeight();
  if (page.DpiX > 0) parameters.SetDpiX(page.DpiX);
  if (page.DpiY > 0) parameters.SetDpiY(page.DpiY);
}

void IESetAcquiredSampleLayout(TIOParamsVals& parameters, TIEPixelFormat format) {
  // For example, ieRGB48 gives 16 bits in 3 samples and ie24RGB 8 in 3; formats not named here
  // count as 8 bits in 1 sample.
  parameters.BitsPerSample = format == ie1g ? 1 : format == ie16g || format == ieRGB48 ? 16 : 8;
  parameters.SamplesPerPixel = format == ie24RGB || format == ieRGB48 ? 3 : 1;
}

void IETakeAcquiredPages(TIEAcquisition& acquisition, const std::function<void(TIEAcquiredPage&)>& take,
                         const std::function<void(int32_t percent)>& progress, const bool& aborting) {
  bool stopAsked = false;
  while (!acquisition.Finished()) {
    TIEAcquiredPage page;
    if (acquisition.Next(page, kAcquireWaitMs)) take(page);
    progress(acquisition.Percent());
    // A handler that sets aborting is noticed before Next is called again, so a feeder's worker
    // wakes to the cancel and not to a request for another page. The loop then runs on until the
    // worker has ended.
    if (aborting && !stopAsked) {
      acquisition.Cancel();
      stopAsked = true;
    }
  }
}

// Call it once Finished is true: an acquisition still Running falls into the default case and
// would count as a success.
bool IEAcquisitionSucceeded(TIEAcquisition& acquisition, bool& aborting, TIEAcquireError& error) {
  switch (acquisition.End()) {
    case TIEAcquisition::TEnd::Cancelled:
      aborting = true;
      if (error.Problem == TIEAcquireProblem::None)
        error = {TIEAcquireProblem::Stopped, 0, {}, "Scanning was stopped."};
      return false;
    case TIEAcquisition::TEnd::Failed:
      aborting = true;
      error = acquisition.Error();
      return false;
    default:
      return true;
  }
}
