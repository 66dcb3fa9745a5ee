// The load budget: where a page goes, what a document needs, and the checked page allocation.
// See iepagebudget.h.
#include "core/iepagebudget.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "core/iebitmap.h"
#include "core/iefilebuffer.h"
#include "core/ietempfiles.h"

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMB = int64_t(1) << 20;
// A page in memory leaves room for this many copies of itself, itself included.
constexpr int64_t kPageCopiesInMemory = 2;
// A page in memory takes at most this share of the machine's memory (one part in four): the
// rest is for the working copies an edit makes, the window and the machine's other programs.
// A larger page goes to the temporary disk, where copies of it share its file until written.
constexpr int64_t kMemoryPerPage = 4;

// Whole MB that hold bytes (rounded up).
int64_t UpToMB(int64_t bytes) { return bytes / kMB + (bytes % kMB != 0 ? 1 : 0); }

// a + b, or kMax when that overflows (both at least 0).
int64_t Sum(int64_t a, int64_t b) { return a > kMax - b ? kMax : a + b; }

// Bytes of temporary disk that may still be taken: the free space beyond the reserve; -1 when
// the disk cannot be asked.
int64_t FreeTemporaryDisk() { return IETempDiskRoom(IETempPath()); }

// The reason of the last refusal given on this thread, until it is taken.
thread_local TIEReason lastRefusal;

TIEBudgetAnswer Refused(TIEBudgetAnswer answer) {
  lastRefusal = answer.Reason;
  return answer;
}

TIEBudgetAnswer Refusal(int64_t needed, int64_t free) {
  TIEBudgetAnswer answer;
  answer.Place = TIEPagePlace::Refused;
  answer.Needed = needed;
  answer.Free = free;
  answer.Reason = IEBudgetReason(needed, free);
  return Refused(std::move(answer));
}

// Allocates the image, every byte 0 when zeroed is set, where the budget placed it: a page sent
// to disk goes there whatever the image's own threshold says, which stays the image's for what
// it allocates later.
bool AllocateAt(TIEBitmap& image, int64_t width, int64_t height, TIEPixelFormat format, TIEPagePlace place,
                bool zeroed = true) {
  const int64_t threshold = image.MemoryThreshold;
  if (place == TIEPagePlace::Disk) image.MemoryThreshold = 0;
  const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  const bool allocated = zeroed ? image.AllocateCleared(w, h, format) : image.Allocate(w, h, format);
  image.MemoryThreshold = threshold;
  image.Full = false;
  return allocated;
}

}  // namespace

int64_t IEPageBytes(int64_t width, int64_t height, TIEPixelFormat format, bool alpha) {
  constexpr int64_t kMaxSide = std::numeric_limits<int32_t>::max();
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || format == ieNone ||
      !IEIsValidPixelFormat(format)) {
    return -1;
  }
  const int64_t rowBytes = (width * IEBitsPerPixel[format] + 31) / 32 * 4;
  const int64_t alphaRowBytes = alpha ? (width + 3) / 4 * 4 : 0;
  if (rowBytes + alphaRowBytes > kMax / height) return -1;
  return (rowBytes + alphaRowBytes) * height;
}

TIEBudgetAnswer IEAskPageBytes(int64_t pageBytes) {
  if (pageBytes < 0) return Refusal(kMax, FreeTemporaryDisk());
  TIEBudgetAnswer answer;
  const int64_t total = IEGetMemoryInfo(false);
  if (pageBytes <= IEDefaultMemoryThreshold() && (total <= 0 || pageBytes <= total / kMemoryPerPage) &&
      pageBytes <= kMax / kPageCopiesInMemory && IEMemoryCanTake(pageBytes * kPageCopiesInMemory)) {
    return answer;
  }
  answer.Place = TIEPagePlace::Disk;
  answer.Needed = pageBytes;
  answer.Free = FreeTemporaryDisk();
  if (answer.Free >= 0 && pageBytes > answer.Free) return Refusal(pageBytes, answer.Free);
  return answer;
}

TIEBudgetAnswer IEAskPageBudget(int64_t width, int64_t height, TIEPixelFormat format, bool alpha) {
  return IEAskPageBytes(IEPageBytes(width, height, format, alpha));
}

TIEBudgetAnswer IEAskDocumentBudget(int64_t count, int64_t width, int64_t height, TIEPixelFormat format,
                                    bool alpha) {
  const int64_t pageBytes = IEPageBytes(width, height, format, alpha);
  TIEBudgetAnswer answer = IEAskPageBytes(pageBytes);
  if (!answer.Allowed() || count < 1) return answer;
  // The strip's file takes every page; a page of its own file needs its room beside them.
  const int64_t strip = pageBytes > kMax / count ? kMax : pageBytes * count;
  answer.Needed = Sum(strip, answer.Needed);
  answer.Free = FreeTemporaryDisk();
  if (answer.Free >= 0 && answer.Needed > answer.Free) return Refusal(answer.Needed, answer.Free);
  return answer;
}

TIEBudgetAnswer IEAskDecodeBudget(int64_t workBytes, int64_t pageBytes) {
  TIEBudgetAnswer answer = IEAskPageBytes(pageBytes);
  if (!answer.Allowed()) return answer;
  if (workBytes < 0) workBytes = kMax;
  const int64_t inMemory = Sum(workBytes, answer.Place == TIEPagePlace::Memory ? pageBytes : 0);
  if (workBytes <= IEDefaultMemoryThreshold() && IEMemoryCanTake(inMemory)) return answer;
  const int64_t available = IEGetMemoryInfo(true);
  TIEBudgetAnswer refusal;
  refusal.Place = TIEPagePlace::Refused;
  refusal.Needed = inMemory;
  refusal.Free = available > 0 ? std::max<int64_t>(available - IEMemoryReserve, 0) : -1;
  refusal.Reason = IEMemoryBudgetReason(inMemory, refusal.Free);
  return Refused(std::move(refusal));
}

TIEReason IETakeBudgetRefusal() { return std::exchange(lastRefusal, TIEReason()); }

void IEKeepRefusal(TIEReason reason) { lastRefusal = std::move(reason); }

TIEReason IEMemoryBudgetReason(int64_t needed, int64_t available) {
  const int64_t need = UpToMB(needed), have = std::max<int64_t>(available, 0) / kMB;
  return {TIEReasonKind::NoMemory, {need, have}, {},
          "The picture needs about " + std::to_string(need) + " MB of memory to decode; " + std::to_string(have) +
              " MB are available. Nothing was loaded.",
          nullptr, 0};
}

TIEReason IESizeLimitReason(int64_t width, int64_t height, int64_t needed, int64_t limit) {
  const int64_t need = UpToMB(needed), most = std::max<int64_t>(limit, 0) / kMB;
  return {TIEReasonKind::TooLarge, {width, height, need, most}, {},
          "The picture is too large: " + std::to_string(width) + " x " + std::to_string(height) +
              " pixels need about " + std::to_string(need) + " MB of memory to decode; a picture may take at most " +
              std::to_string(most) + " MB. Nothing was loaded.",
          nullptr, 0};
}

TIEReason IEBudgetReason(int64_t needed, int64_t room) {
  // The disk's free space is the room beyond the reserve and what it has of the reserve; a disk
  // smaller than the reserve has room for nothing, but is not shown as holding 0 MB.
  const std::string folder = IETempPath();
  const int64_t disk = IEGetDiskFree(folder);
  const int64_t reserve = IETempDiskReserveOf(folder);
  const int64_t free = Sum(std::max<int64_t>(room, 0), std::clamp<int64_t>(disk, 0, reserve));
  const int64_t need = UpToMB(needed);
  return {TIEReasonKind::NoTempRoom, {need, free / kMB, reserve / kMB}, {},
          "The document needs about " + std::to_string(need) + " MB of temporary space; " +
              std::to_string(free / kMB) + " MB are free, and " + std::to_string(reserve / kMB) +
              " MB are kept free for the system. Nothing was loaded.",
          nullptr, 0};
}

TIEBudgetAnswer IEAllocatePage(TIEBitmap& image, int64_t width, int64_t height, TIEPixelFormat format, bool alpha,
                               bool zeroed) {
  TIEBudgetAnswer answer = IEAskPageBudget(width, height, format, alpha);
  if (answer.Allowed() && !AllocateAt(image, width, height, format, answer.Place, zeroed)) {
    answer = Refusal(IEPageBytes(width, height, format, alpha), FreeTemporaryDisk());
  }
  if (answer.Allowed() && alpha) {
    auto channel = std::make_unique<TIEBitmap>();
    if (!AllocateAt(*channel, width, height, ie8g, answer.Place)) {
      answer = Refusal(IEPageBytes(width, height, format, alpha), FreeTemporaryDisk());
    } else {
      image.SetAlphaChannel(std::move(channel));
    }
  }
  if (!answer.Allowed()) image.FreeImage(true);
  return answer;
}

bool IEDataCanFill(int64_t storedBytes, int64_t expansion, int64_t decodedBytes) {
  if (decodedBytes <= kIESmallPageBytes) return true;
  if (storedBytes <= 0 || expansion <= 0) return false;
  return storedBytes >= kMax / expansion || decodedBytes <= storedBytes * expansion;
}
