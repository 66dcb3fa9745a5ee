// Reasons told by exceptions and the record of file writes that failed (see iereason.h).
#include "core/iereason.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "platform/iedownload.h"
#include "platform/tstream.h"

namespace {

// Why the first file write that failed on this thread since it was last taken failed.
thread_local TIEReason FirstFailure;

// The reason of an exception, or none when only its words tell it.
TIEReason ExceptionReason(const std::exception& e, TIEReasonKind kind) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr)
    return {TIEReasonKind::OutOfMemory, {}, {}, e.what(), nullptr, 0};
  const auto* stream = dynamic_cast<const EStreamError*>(&e);
  if (stream == nullptr || stream->Error == 0) return {};
  if (stream->Error == ENOMEM) return {TIEReasonKind::OutOfMemory, {}, {}, e.what(), nullptr, 0};
  const std::string words = std::strerror(stream->Error);
  return {kind, {stream->Error}, words, words, nullptr, 0};
}

}  // namespace

TIEReason IEReadFailure(const std::exception& e) {
  TIEReason reason = ExceptionReason(e, TIEReasonKind::ReadFailed);
  return reason.Empty() ? IEReadFailure(std::string(e.what())) : reason;
}

TIEReason IEWriteFailure(const std::exception& e) {
  TIEReason reason = ExceptionReason(e, TIEReasonKind::WriteFailed);
  return reason.Empty() ? IEWriteFailure(std::string(e.what())) : reason;
}

TIEReason IEDownloadFailure(const TIEDownloadResult& result) {
  return {TIEReasonKind::DownloadFailed,
          {static_cast<int64_t>(result.Problem), result.Figures[0], result.Figures[1]},
          result.Detail,
          result.Error,
          nullptr,
          0};
}

TIEReason IEFileNotWritten(int error, std::string folder) {
  return {TIEReasonKind::FileNotWritten, {error}, std::move(folder),
          std::strerror(error),          nullptr, 0};
}

void IENoteFileWriteFailure(TIEReason reason) {
  if (FirstFailure.Empty()) FirstFailure = std::move(reason);
}

TIEReason IETakeFileWriteFailure() { return std::exchange(FirstFailure, TIEReason{}); }
