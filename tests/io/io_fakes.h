// Stand-ins for what the input/output component talks to: a page view, the sink of a worker
// thread's reports, and a plug-in format whose reader can be held at a gate, so that tests can
// see an operation while it runs on the worker thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "core/layers/ielayers.h"
#include "io/ioparams.h"
#include "io/ioregistry.h"
#include "io/ioview.h"
#include "tests/support/set_up.h"

namespace kestrava::test {

// Waits as long as the tests wait for anything; only a hung worker ever reaches it.
inline constexpr std::chrono::milliseconds kWorkerPatience{kPatienceMs};

class FakeView : public TIEIOView {
 public:
  FakeView() : image(std::make_unique<TIEBitmap>(4, 3, ie24RGB)) {}
  ~FakeView() {
    if (client != nullptr) client->ViewDestroying();
  }
  TIEBitmap* GetIEBitmap() override { return layers != nullptr ? layers->GetWorkingImage() : image.get(); }
  TColor GetBackground() override { return background; }
  int32_t GetDpiX() override { return dpiX; }
  int32_t GetDpiY() override { return dpiY; }
  void SetDpiX(int32_t dpi) override {
    dpiX = dpi;
    dpiThreads.push_back(std::this_thread::get_id());
  }
  void SetDpiY(int32_t dpi) override {
    dpiY = dpi;
    dpiThreads.push_back(std::this_thread::get_id());
  }
  void ImageChangeNotify() override { ++notifies; }
  void AddIOClient(TIEIOViewClient* c) override { client = c; }
  void RemoveIOClient(TIEIOViewClient* c) override {
    if (client == c) client = nullptr;
  }
  TIEIOEventSink* GetIOEventSink() override { return sink; }
  TIELayers* GetIOLayers() override { return layers.get(); }

  std::unique_ptr<TIEBitmap> image;
  // A view with layers when set (its working image is then the view's image).
  std::unique_ptr<TIELayers> layers;
  TColor background = clRed;
  int32_t dpiX = 72;
  int32_t dpiY = 72;
  int notifies = 0;
  std::vector<std::thread::id> dpiThreads;
  TIEIOViewClient* client = nullptr;
  TIEIOEventSink* sink = nullptr;
};

// Records what a worker thread reports, and on which thread.
class FakeSink : public TIEIOEventSink {
 public:
  void IOImageChanged(int32_t dpiX, int32_t dpiY) override {
    Record("image " + std::to_string(dpiX) + "x" + std::to_string(dpiY));
  }
  void IOProgress(int32_t percent) override { Record("progress " + std::to_string(percent)); }
  void IOFinishWork() override {
    Record("finish");
    std::lock_guard<std::mutex> guard(lock_);
    finished_ = true;
    cv_.notify_all();
  }
  bool WaitFinish() {
    std::unique_lock<std::mutex> guard(lock_);
    return cv_.wait_for(guard, kWorkerPatience, [this] { return finished_; });
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> guard(lock_);
    return events_;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> guard(lock_);
    return threads_;
  }

 private:
  void Record(const std::string& event) {
    std::lock_guard<std::mutex> guard(lock_);
    events_.push_back(event);
    threads_.push_back(std::this_thread::get_id());
  }
  std::mutex lock_;
  std::condition_variable cv_;
  bool finished_ = false;
  std::vector<std::string> events_;
  std::vector<std::thread::id> threads_;
};

// A plug-in format (extension "BLK") whose reader makes a 2 x 2 image, reporting progress per
// row, and can be held at a gate until the test opens it. The reader stops early when the
// abort flag is set and throws when asked to.
class GatedFormat {
 public:
  static constexpr TIOFileType kType = 100;

  GatedFormat() {
    auto record = std::make_unique<TIEFileFormatInfo>();
    record->FileType = kType;
    record->FullName = "Gated";
    record->Extensions = "BLK";
    record->Reader = [this](TStream&, TIEBitmap& image, TIOParamsVals& params, bool, TIEProgressInfo& progress) {
      Read(image, params, progress);
    };
    IERegisterFileFormat(std::move(record));
  }
  ~GatedFormat() { IEUnregisterFileFormat(kType); }

  void Hold() { open_ = false; }
  void Open() {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = true;
    cv_.notify_all();
  }
  bool WaitEntered(int count) {
    std::unique_lock<std::mutex> guard(lock_);
    return cv_.wait_for(guard, kWorkerPatience, [&] { return entered_ >= count; });
  }
  int Entered() {
    std::lock_guard<std::mutex> guard(lock_);
    return entered_;
  }
  int RowsRead() {
    std::lock_guard<std::mutex> guard(lock_);
    return rows_;
  }
  bool throwOnRead = false;

 private:
  void Read(TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) {
    {
      std::unique_lock<std::mutex> guard(lock_);
      ++entered_;
      cv_.notify_all();
      cv_.wait_for(guard, kWorkerPatience, [this] { return open_; });
    }
    if (throwOnRead) throw std::runtime_error("reader failed");
    constexpr int kRows = 2;
    image.Allocate(2, kRows, ie24RGB);
    params.Width = 2;
    params.Height = kRows;
    progress.PercentPerUnit = 100.0 / kRows;
    for (int row = 0; row < kRows; ++row) {
      progress.Report(row);
      if (progress.IsAborting()) return;
      std::lock_guard<std::mutex> guard(lock_);
      ++rows_;
    }
  }

  std::mutex lock_;
  std::condition_variable cv_;
  bool open_ = true;
  int entered_ = 0;
  int rows_ = 0;
};

}  // namespace kestrava::test
