// A stream that shows a TIFF file with a shortened page chain, and the one walk along the chain
// that finds every page.
#include "io/tiffchainview.h"

#include <algorithm>
#include <unordered_set>

#include "io/tiff/tiff_ifd.h"

namespace {

// Where the first-IFD offset lies in the header.
constexpr int64_t kFirstIFDField = 4;
constexpr int64_t kHeaderBytes = 8;
// Parts of an IFD: entry count, 12-byte entries, link.
constexpr int64_t kCountBytes = 2;
constexpr int64_t kEntryBytes = 12;
constexpr int64_t kLinkBytes = 4;
// No IFD can start inside the header.
constexpr uint32_t kFirstPossibleIFD = 8;

}  // namespace

TIFFChainView::TIFFChainView(TStream& source, int64_t base) : source_(source), base_(base) {}

// Stores the offset in the file's own byte order, since Read copies these bytes over the header
// field as they are: 0x00000108 becomes 08 01 00 00 in a little-endian file and 00 00 01 08 in a
// big-endian one.
void TIFFChainView::ShowFirstIFD(uint32_t ifd, bool littleEndian) {
  for (int i = 0; i < 4; ++i) {
    const int shift = 8 * (littleEndian ? i : 3 - i);
    firstIFD_[i] = static_cast<uint8_t>(ifd >> shift);
  }
  showFirst_ = true;
}

// The position is that of a page's 4-byte link field, counted from base_ like position_. Read then
// shows zeros there, which makes that page the last; a negative position means no cut.
void TIFFChainView::CutChainAt(int64_t position) { cutAt_ = position; }

void TIFFChainView::ShowWholeChain() {
  showFirst_ = false;
  cutAt_ = -1;
}

// Overlays the part of a 4-byte field that falls inside the bytes just read, so a read may begin
// or end in mid-field. With at = 6, count = 10 and field = 4, positions 6 and 7 take value[2] and
// value[3]; without overlap, from >= to and nothing changes.
void TIFFChainView::Patch(uint8_t* bytes, int64_t at, int64_t count, int64_t field, const uint8_t* value) {
  const int64_t from = std::max(at, field);
  const int64_t to = std::min(at + count, field + kLinkBytes);
  for (int64_t p = from; p < to; ++p) bytes[p - at] = value[p - field];
}

int64_t TIFFChainView::Read(void* buffer, int64_t count) {
  // The view keeps its own position and seeks before each transfer, so other users of the source
  // may move it in between.
  if (source_.Seek(base_ + position_, soBeginning) != base_ + position_) return 0;
  const int64_t got = source_.Read(buffer, count);
  if (got <= 0) return got;
  auto* bytes = static_cast<uint8_t*>(buffer);
  static constexpr uint8_t kZeroLink[kLinkBytes] = {};
  // Both patches need the position the read began at, so position_ advances only after them.
  if (showFirst_) Patch(bytes, position_, got, kFirstIFDField, firstIFD_);
  if (cutAt_ >= 0) Patch(bytes, position_, got, cutAt_, kZeroLink);
  position_ += got;
  return got;
}

// Bytes go to the source unpatched; a shown first IFD or a cut still covers its field when read
// back.
int64_t TIFFChainView::Write(const void* buffer, int64_t count) {
  if (source_.Seek(base_ + position_, soBeginning) != base_ + position_) return 0;
  const int64_t written = source_.Write(buffer, count);
  if (written > 0) position_ += written;
  return written;
}

int64_t TIFFChainView::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target = offset;
  if (origin == soCurrent) target += position_;
  if (origin == soEnd) {
    const int64_t size = Size();
    if (size < 0) return -1;
    target += size;
  }
  // A failed seek leaves position_ as it was.
  if (target < 0) return -1;
  position_ = target;
  return position_;
}

int64_t TIFFChainView::Size() {
  const int64_t size = source_.Size();
  return size < 0 ? -1 : std::max<int64_t>(0, size - base_);
}

void TIFFChainView::SetSize(int64_t newSize) { source_.SetSize(base_ + newSize); }

std::vector<TIFFChainPage> TIFFWalkChain(TStream& stream, bool& littleEndian) {
  std::vector<TIFFChainPage> pages;
  uint8_t header[kHeaderBytes];
  if (stream.Seek(0, soBeginning) != 0 || stream.Read(header, kHeaderBytes) != kHeaderBytes) return pages;
  if (!((header[0] == 'I' && header[1] == 'I') || (header[0] == 'M' && header[1] == 'M'))) return pages;
  littleEndian = header[0] == 'I';
  const TIFFIFDContext file(stream, littleEndian, 0);
  std::unordered_set<uint32_t> visited;
  for (uint32_t offset = file.Get32(header + kFirstIFDField); offset != 0;) {
    // The visited set ends a chain that links back to itself; the pages found so far are kept.
    if (pages.size() >= static_cast<size_t>(kTIFFMaxPages) || offset < kFirstPossibleIFD ||
        !visited.insert(offset).second) {
      break;
    }
    uint8_t bytes[kLinkBytes];
    if (!file.ReadAt(offset, bytes, kCountBytes)) break;
    const int64_t entries = file.Get16(bytes);
    // An IFD at 8 with 3 entries has its link at 8 + 2 + 36 = 46.
    const int64_t link = int64_t{offset} + kCountBytes + entries * kEntryBytes;
    if (entries == 0 || link > file.Available()) break;
    pages.push_back({offset, link});
    // An IFD that ends at the end of the data is the last page.
    if (!file.ReadAt(link, bytes, kLinkBytes)) break;
    offset = file.Get32(bytes);
    if (offset != 0 && int64_t{offset} >= file.Available()) break;
  }
  return pages;
}

bool TIFFReadChainPage(TStream& stream, uint32_t ifd, TIFFChainPage& page, uint32_t& next) {
  // Reads the fields as little-endian whatever the header says, so the caller must know the file's
  // byte order.
  const TIFFIFDContext file(stream, true, 0);
  uint8_t bytes[kLinkBytes];
  if (!file.ReadAt(ifd, bytes, kCountBytes)) return false;
  page.IFD = ifd;
  page.Link = int64_t{ifd} + kCountBytes + file.Get16(bytes) * kEntryBytes;
  if (!file.ReadAt(page.Link, bytes, kLinkBytes)) return false;
  next = file.Get32(bytes);
  return true;
}
