// A stream that shows a TIFF file with a shortened page chain, and the one walk along the chain
// that finds every page.
#include "io/tiff/tiff_chain_view.h"

#include <algorithm>

#include "io/tiff/tiff_byte_order.h"
#include "io/tiff/tiff_ifd.h"
#include "io/tiff/tiff_read.h"
#include "io/tiff/tiff_tag_numbers.h"

namespace {

// Entries looked at for a page's declared size; the size tags come early in any real IFD.
constexpr int64_t kMaxSizeEntries = 1024;

}  // namespace

// Keeps a position of its own and seeks the source before each read or write, so other users may
// move the source between calls. The source is held by reference and must outlive the view.
TIFFChainView::TIFFChainView(TStream& source, int64_t base) : source_(source), base_(base) {}

// The offset is stored already in the file's byte order, so Read can lay it over the header bytes
// without knowing that order.
void TIFFChainView::ShowFirstIFD(uint32_t ifd, bool littleEndian) {
  TIFFPut32(firstIFD_, ifd, littleEndian);
  showFirst_ = true;
}

// The position counts from base, like all positions of the view. One cut is held at a time, and a
// negative position means none.
void TIFFChainView::CutChainAt(int64_t position) { cutAt_ = position; }

void TIFFChainView::ShowWholeChain() {
  showFirst_ = false;
  cutAt_ = -1;
}

// With at 6, count 4 and field 4, bytes 6 and 7 overlap, so bytes[0] and bytes[1] take value[2]
// and value[3]. Ranges that don't meet give from >= to and nothing is copied.
void TIFFChainView::Patch(uint8_t* bytes, int64_t at, int64_t count, int64_t field, const uint8_t* value) {
  const int64_t from = std::max(at, field);
  const int64_t to = std::min(at + count, field + kTIFFLinkBytes);
  for (int64_t p = from; p < to; ++p) bytes[p - at] = value[p - field];
}

int64_t TIFFChainView::Read(void* buffer, int64_t count) {
  if (source_.Seek(base_ + position_, soBeginning) != base_ + position_) return 0;
  const int64_t got = source_.Read(buffer, count);
  if (got <= 0) return got;
  auto* bytes = static_cast<uint8_t*>(buffer);
  static constexpr uint8_t kZeroLink[kTIFFLinkBytes] = {};
  // Only the bytes really read are patched, and position_ must still be their start here, so it
  // advances afterwards.
  if (showFirst_) Patch(bytes, position_, got, kTIFFFirstIFDField, firstIFD_);
  if (cutAt_ >= 0) Patch(bytes, position_, got, cutAt_, kZeroLink);
  position_ += got;
  return got;
}

// Data goes to the file unpatched: a link written at the cut position is stored, but reads back as
// 0 until ShowWholeChain.
int64_t TIFFChainView::Write(const void* buffer, int64_t count) {
  if (source_.Seek(base_ + position_, soBeginning) != base_ + position_) return 0;
  const int64_t written = source_.Write(buffer, count);
  if (written > 0) position_ += written;
  return written;
}

// Moves only position_; the source is sought at the next transfer. A target past the end is
// accepted, while a negative one returns -1 and keeps the old position.
int64_t TIFFChainView::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target = offset;
  if (origin == soCurrent) target += position_;
  if (origin == soEnd) {
    const int64_t size = Size();
    if (size < 0) return -1;
    target += size;
  }
  if (target < 0) return -1;
  position_ = target;
  return position_;
}

int64_t TIFFChainView::Size() {
  const int64_t size = source_.Size();
  return size < 0 ? -1 : std::max<int64_t>(0, size - base_);
}

void TIFFChainView::SetSize(int64_t newSize) { source_.SetSize(base_ + newSize); }

namespace {

class TIFFOnePage final : public TStream {
 public:
  TIFFOnePage(std::shared_ptr<TStream> file, const TIFFChainPage& page, bool littleEndian)
      : file_(std::move(file)), view_(*file_, 0) {
    view_.ShowFirstIFD(page.IFD, littleEndian);
    view_.CutChainAt(page.Link);
  }
  int64_t Read(void* buffer, int64_t count) override { return view_.Read(buffer, count); }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return view_.Seek(offset, origin); }
  int64_t Size() override { return view_.Size(); }
  void SetSize(int64_t) override { throw EStreamError("A stored page cannot be changed."); }
  TSourceFileStream* HeldSource() override { return file_->HeldSource(); }

 private:
  // Must stay declared before view_, which refers to the stream it owns: members are built in this
  // order and destroyed in reverse.
  std::shared_ptr<TStream> file_;
  TIFFChainView view_;
};

}  // namespace

std::shared_ptr<TStream> TIFFOnePageStream(std::shared_ptr<TStream> file, const TIFFChainPage& page,
                                           bool littleEndian) {
  return std::make_shared<TIFFOnePage>(std::move(file), page, littleEndian);
}

// Without a valid header the result is empty, littleEndian keeps the caller's value and damaged is
// false.
std::vector<TIFFChainPage> TIFFWalkChain(TStream& stream, bool& littleEndian, bool* damaged, int32_t limit,
                                         const std::atomic<bool>* stop) {
  std::vector<TIFFChainPage> pages;
  if (damaged != nullptr) *damaged = false;
  const std::optional<TIFFHeader> header = TIFFReadHeader(stream, 0);
  if (!header) return pages;
  littleEndian = header->LittleEndian;
  const TIFFIFDContext file(stream, littleEndian, 0);
  const TIFFChainWalk walk = TIFFWalkIFDs(file, header->FirstIFD, [&](const TIFFChainIFD& ifd) {
    // The page is stored before the limit is tested, so even a limit of 0 yields the first page.
    pages.push_back({ifd.Offset, ifd.Link});
    return static_cast<int64_t>(pages.size()) < limit && (stop == nullptr || !stop->load(std::memory_order_relaxed));
  });
  if (damaged != nullptr) *damaged = walk.Damaged;
  return pages;
}

bool TIFFReadChainPage(TStream& stream, uint32_t ifd, TIFFChainPage& page, uint32_t& next) {
  const TIFFIFDContext file(stream, true, 0);
  uint8_t bytes[kTIFFLinkBytes];
  if (!file.ReadAt(ifd, bytes, kTIFFCountBytes)) return false;
  page.IFD = ifd;
  // An IFD at 8 with 3 entries of 12 bytes has its link at 8 + 2 + 36 = 46. The sum is 64-bit, so
  // an offset near 4 GB cannot wrap.
  page.Link = int64_t{ifd} + kTIFFCountBytes + file.Get16(bytes) * kTIFFEntryBytes;
  if (!file.ReadAt(page.Link, bytes, kTIFFLinkBytes)) return false;
  next = file.Get32(bytes);
  return true;
}

int64_t TIFFDeclaredPageBytes(TStream& stream, uint32_t ifd, bool littleEndian) {
  const TIFFIFDContext file(stream, littleEndian, 0);
  uint8_t count[kTIFFCountBytes];
  if (!file.ReadAt(ifd, count, kTIFFCountBytes)) return 0;
  const int64_t n = std::min<int64_t>(file.Get16(count), kMaxSizeEntries);
  std::vector<uint8_t> entries(size_t(n * kTIFFEntryBytes));
  if (!file.ReadAt(int64_t{ifd} + kTIFFCountBytes, entries.data(), n * kTIFFEntryBytes)) return 0;
  // Bits and samples start at 1, the TIFF defaults for absent tags; width and height start at 0 to
  // mark a missing size.
  int64_t width = 0, height = 0, bits = 1, samples = 1;
  for (int64_t e = 0; e < n; ++e) {
    const uint8_t* p = entries.data() + e * kTIFFEntryBytes;
    const uint16_t type = file.Get16(p + 2);
    const uint32_t values = file.Get32(p + 4);
    if ((type != tftShort && type != tftLong) || values == 0) continue;
    // The first value, in the entry or (several SHORTs beyond two) at its offset.
    uint8_t first[4];
    std::copy(p + kTIFFValueField, p + kTIFFEntryBytes, first);
    // Two SHORTs still fit in the entry's four value bytes, a third moves them all to an offset.
    // If that read fails the tag is skipped and its default stays.
    if (type == tftShort && values > 2 && !file.ReadAt(file.Get32(p + kTIFFValueField), first, 2)) continue;
    if (type == tftLong && values > 1 && !file.ReadAt(file.Get32(p + kTIFFValueField), first, 4)) continue;
    const int64_t value = type == tftShort ? file.Get16(first) : file.Get32(first);
    switch (file.Get16(p)) {
      case tifftag::ImageWidth: width = value; break;
      case tifftag::ImageLength: height = value; break;
      case tifftag::BitsPerSample: bits = value; break;
      case tifftag::SamplesPerPixel: samples = value; break;
      default: break;
    }
  }
  if (width <= 0 || height <= 0) return 0;
  // Ten pixels of 3 samples at 8 bits are 240 bits, rounded up to 8 words or 32 bytes. The clamps
  // keep the product within 64 bits.
  const int64_t rowBytes = (width * std::clamp<int64_t>(samples, 1, 16) * std::clamp<int64_t>(bits, 1, 64) + 31) / 32 * 4;
  // Compared by division, since rowBytes * height could overflow for huge declared sizes.
  if (rowBytes > IETIFFMaxImageBytes / height) return IETIFFMaxImageBytes;
  return rowBytes * height;
}
