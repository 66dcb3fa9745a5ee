// The worker of an acquisition (see acquisition.h).
#include "io/acquisition.h"

#include <chrono>

#include "core/iebitmap.h"

TIEAcquisition::TIEAcquisition(std::unique_ptr<TIEAcquireDevice> device)
    : Device(std::move(device)), Worker([this] { Run(); }) {}

TIEAcquisition::~TIEAcquisition() {
  CancelFlag = true;
  if (Worker.joinable()) Worker.join();
}

void TIEAcquisition::Run() {
  const bool feeder = Device->FeederSelected();
  TEnd end = TEnd::Done;
  std::string error;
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
      const std::lock_guard<std::mutex> guard(Lock);
      Pages.push_back(std::move(page));
      ++Read;
      Arrived.notify_all();
      if (feeder) continue;
      break;
    }
    if (read == TIEAcquireRead::Cancelled) end = TEnd::Cancelled;
    if (read == TIEAcquireRead::Failed) end = TEnd::Failed;
    break;
  }
  Device->EndScan();
  // The device is closed here, on the thread that read from it.
  Device.reset();
  const std::lock_guard<std::mutex> guard(Lock);
  Ending = end;
  ErrorText = error;
  Arrived.notify_all();
}

bool TIEAcquisition::Next(TIEAcquiredPage& page, int32_t waitMs) {
  std::unique_lock<std::mutex> guard(Lock);
  Arrived.wait_for(guard, std::chrono::milliseconds(waitMs),
                   [this] { return !Pages.empty() || Ending != TEnd::Running; });
  if (Pages.empty()) return false;
  page = std::move(Pages.front());
  Pages.pop_front();
  return true;
}

bool TIEAcquisition::Finished() {
  const std::lock_guard<std::mutex> guard(Lock);
  return Ending != TEnd::Running && Pages.empty();
}

TIEAcquisition::TEnd TIEAcquisition::End() {
  const std::lock_guard<std::mutex> guard(Lock);
  return Ending;
}

std::string TIEAcquisition::Error() {
  const std::lock_guard<std::mutex> guard(Lock);
  return ErrorText;
}

int32_t TIEAcquisition::PagesRead() {
  const std::lock_guard<std::mutex> guard(Lock);
  return Read;
}
