// The worker thread of TVavodIvIO's asynchronous mode. One operation at a time: the thread is
// started for it, records its own id (so that the operation, when it calls itself again, sees
// that it is on the worker and runs), runs it and ends; the next hand-off or the destructor
// joins it.
#include <exception>
#include <system_error>

#include "core/iebitmap.h"
#include "io/vavodivio_thread.h"

bool TVavodIvIO::HandOff(std::function<void()> op) {
  if (!Asynchronous || GetOwnsIEBitmap() || IsInIOThread()) return false;
  TIEIOEventSink* sink = CurrentSink();
  {
    std::lock_guard<std::mutex> guard(thread_->lock);
    if (thread_->busy) return true;
    // The previous worker has finished its operation; only its exit is left to wait for.
    if (thread_->thread.joinable()) thread_->thread.join();
    thread_->busy = true;
    thread_->sink = sink;
    thread_->abortRequested = false;
    try {
      thread_->thread = std::thread([this, op = std::move(op)] {
        {
          std::lock_guard<std::mutex> started(thread_->lock);
          thread_->id = std::this_thread::get_id();
        }
        try {
          op();
        } catch (...) {
          Aborting = true;
        }
        std::lock_guard<std::mutex> ended(thread_->lock);
        thread_->busy = false;
        thread_->id = {};
        thread_->sink = nullptr;
        thread_->abortRequested = false;
      });
      return true;
    } catch (const std::system_error&) {
      thread_->busy = false;
      thread_->sink = nullptr;
    }
  }
  // No thread to be had. The operation is not run on the caller's thread instead: its work
  // may hand streams or memory of its own to operations that would then go to a worker.
  Refuse();
  return true;
}

bool TVavodIvIO::IsInIOThread() {
  std::lock_guard<std::mutex> guard(thread_->lock);
  return thread_->busy && thread_->id == std::this_thread::get_id();
}

bool TVavodIvIO::IsBusy() {
  std::lock_guard<std::mutex> guard(thread_->lock);
  return thread_->busy;
}

TIEIOEventSink* TVavodIvIO::WorkerSink() {
  std::lock_guard<std::mutex> guard(thread_->lock);
  return thread_->busy && thread_->id == std::this_thread::get_id() ? thread_->sink : nullptr;
}

void TVavodIvIO::WaitForIOThreads() {
  if (IsInIOThread()) return;
  std::thread worker;
  {
    std::lock_guard<std::mutex> guard(thread_->lock);
    worker = std::move(thread_->thread);
  }
  if (worker.joinable()) worker.join();
}

void TVavodIvIO::RequestAbort() {
  std::lock_guard<std::mutex> guard(thread_->lock);
  if (thread_->busy) thread_->abortRequested = true;
}

void TVavodIvIO::DoProgress(int32_t percent) {
  if (thread_->abortRequested.exchange(false)) Aborting = true;
  if (!OnProgress) return;
  if (TIEIOEventSink* sink = WorkerSink())
    sink->IOProgress(percent);
  else
    OnProgress(*this, percent);
}

void TVavodIvIO::DoFinishWork() {
  DoProgress(100);
  if (!OnFinishWork) return;
  if (TIEIOEventSink* sink = WorkerSink())
    sink->IOFinishWork();
  else
    OnFinishWork(*this);
}

void TVavodIvIO::UpdateAttachedImage() {
  // A platform bitmap holds no alpha: the image stands as it is, without blending.
  if (attachedBitmap_ != nullptr && IEBitmap != nullptr) IEBitmap->RemoveAlphaChannel(false, clWhite);
  if (TIEIOEventSink* sink = WorkerSink()) {
    sink->IOImageChanged(params_->DpiX, params_->DpiY);
    return;
  }
  // A view is never touched from the worker thread; without a sink it is not told.
  if (view_ != nullptr && !IsInIOThread()) view_->ImageChangeNotify();
}
