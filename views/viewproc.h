// The image-processing component a view makes on first use: attached to the view, owned by it
// (so it keeps undo steps), its progress and finish reports passed on as the view's own events.
#pragma once

#include <memory>

#include "processing/vavodivproc.h"

template <class View>
std::unique_ptr<TVavodIvProc> IEMakeViewProc(View& view) {
  auto proc = std::make_unique<TVavodIvProc>(true);
  proc->SetAttachedVavodIv(&view);
  proc->OnProgress = [&view](void*, int32_t percent) {
    if (view.OnProgress) view.OnProgress(view, percent);
  };
  proc->OnFinishWork = [&view](TVavodIvProc&) {
    if (view.OnFinishWork) view.OnFinishWork(view);
  };
  return proc;
}
