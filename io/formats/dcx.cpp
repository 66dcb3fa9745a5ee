// DCX page tables around the PCX reader and writer. See dcx.h.
#include "io/formats/dcx.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <vector>

#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/format_bytes.h"
#include "io/formats/format_rows.h"
#include "io/formats/pcx.h"
#include "io/formats/spool_stream.h"
#include "io/iocontenttests.h"
#include "io/ioparams.h"
#include "platform/tstream.h"

namespace {

constexpr uint32_t kMagic = 987654321;
// Entries of the table at most, the end mark included.
constexpr int32_t kTableEntries = IEDcxMaxPages + 1;
constexpr int64_t kTableAt = 4;

// The non-zero offsets of the table at position 0 (at most kTableEntries of them).
std::vector<uint32_t> ReadTable(TStream& stream) {
  // A file shorter than a full table gives fewer bytes; the loop below then uses the complete
  // four-byte offsets only.
  std::vector<uint32_t> offsets;
  stream.Seek(kTableAt, soBeginning);
  const std::vector<uint8_t> table = IEReadStreamBytes(stream, int64_t{4} * kTableEntries);
  for (size_t at = 0; at + 4 <= table.size(); at += 4) {
    const uint32_t offset = IELe32(&table[at]);
    if (offset == 0) break;
    offsets.push_back(offset);
  }
  return offsets;
}

// Each page's size: up to the nearest larger offset of another page, or to the end.
std::vector<int64_t> PageSizes(const std::vector<uint32_t>& offsets, int64_t streamSize) {
  // The table need not be in file order: offsets 5000, 1000 and 3000 in a file of 8000 bytes give
  // sizes 3000, 2000 and 2000. Equal offsets get the same size, and an offset past the end gives
  // 0.
  std::vector<int64_t> sizes;
  for (uint32_t offset : offsets) {
    int64_t next = streamSize;
    for (uint32_t other : offsets)
      if (other > offset) next = std::min<int64_t>(next, other);
    sizes.push_back(std::max<int64_t>(0, next - offset));
  }
  return sizes;
}

// The magic and a table of offsets (ended by 0) as bytes.
std::vector<uint8_t> TableBytes(const std::vector<uint32_t>& offsets, size_t entries) {
  // The zero fill supplies the end mark, so entries must exceed the number of offsets by at least
  // one. With no offsets the result is a placeholder of the final length.
  std::vector<uint8_t> bytes(static_cast<size_t>(kTableAt) + 4 * entries, 0);
  IEPutLe32(bytes.data(), kMagic);
  for (size_t i = 0; i < offsets.size() && i < entries; ++i) IEPutLe32(&bytes[kTableAt + 4 * i], offsets[i]);
  return bytes;
}

}  // namespace

// The magic is not tested here, so the caller has to know that the stream is a DCX file.
int32_t CountDcxPages(TStream& stream) {
  const int64_t position = stream.Position();
  const auto count = static_cast<int32_t>(ReadTable(stream).size());
  stream.Seek(position, soBeginning);
  return count;
}

void ReadDcxPage(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress,
                 bool paramsOnly) {
  if (progress.IsAborting()) return;
  stream.Seek(0, soBeginning);
  const std::vector<uint32_t> offsets = IsDcxStream(stream) ? ReadTable(stream) : std::vector<uint32_t>{};
  if (offsets.empty()) {
    progress.SetAborting();
    return;
  }
  const auto count = static_cast<int32_t>(offsets.size());
  // An index outside the table picks the nearest page: 7 in a file of three pages reads the last
  // one, -1 the first.
  const int32_t index = std::clamp(params.DCX_ImageIndex, 0, count - 1);
  params.SetPageIndex(index);
  const std::vector<int64_t> sizes = PageSizes(offsets, stream.Size());
  stream.Seek(offsets[static_cast<size_t>(index)], soBeginning);
  ReadPcx(stream, image, params, sizes[static_cast<size_t>(index)], progress, paramsOnly);
  // Set after ReadPcx(), so the count of the DCX file stands whatever the PCX reader stored.
  params.SetPageCount(count);
}

// Builds the whole new file in memory and replaces the stream's contents only when every page is
// in place, so an abort before that leaves the old file as it was. An empty stream becomes a file
// of one page.
void InsertDcxPage(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  if (progress.IsAborting()) return;
  const int64_t streamSize = stream.Size();
  std::vector<uint32_t> offsets;
  if (streamSize != 0) {
    stream.Seek(0, soBeginning);
    if (!IsDcxStream(stream)) {
      progress.SetAborting();
      return;
    }
    offsets = ReadTable(stream);
  }
  const auto count = static_cast<int32_t>(offsets.size());
  if (count >= IEDcxMaxPages) {
    progress.SetAborting();
    return;
  }
  // An index past the end appends.
  const int32_t at = std::clamp(params.DCX_ImageIndex, 0, count);
  // Taken from the old table, since the pages are copied one by one below.
  const std::vector<int64_t> sizes = PageSizes(offsets, streamSize);
  TMemoryStream built;
  // The old pages, the new one and the end mark: three old pages give 5 entries, so the first page
  // starts at 4 + 20 = 24.
  const size_t entries = static_cast<size_t>(count) + 2;
  // Reserves the room for the table, whose offsets are known only once the pages are written.
  std::vector<uint8_t> table = TableBytes({}, entries);
  built.WriteBuffer(table.data(), static_cast<int64_t>(table.size()));
  std::vector<uint32_t> written;
  bool fits = true;
  // Runs one step past the last old page so that the new page can also be appended. With three
  // pages and at = 1 the order is old 0, new, old 1, old 2.
  for (int32_t p = 0; p <= count && !progress.IsAborting(); ++p) {
    if (p == at) {
      written.push_back(static_cast<uint32_t>(built.Position()));
      WritePcx(built, image, params, progress);
    }
    if (p < count) {
      written.push_back(static_cast<uint32_t>(built.Position()));
      // Pages are laid out in table order, and two entries that share an offset each get a copy of
      // their own.
      stream.Seek(offsets[static_cast<size_t>(p)], soBeginning);
      IECopyStream(built, stream, sizes[static_cast<size_t>(p)]);
    }
    // Once a position no longer fits 32 bits this stays false, and the offsets cut short by the
    // casts are never stored.
    fits = fits && built.Position() <= std::numeric_limits<uint32_t>::max();
  }
  if (progress.IsAborting() || !fits) {
    progress.SetAborting();
    return;
  }
  // Has the same length as the placeholder, so it overwrites that and no page data.
  table = TableBytes(written, entries);
  built.Seek(0, soBeginning);
  built.WriteBuffer(table.data(), static_cast<int64_t>(table.size()));
  bool failed = false;
  stream.Seek(0, soBeginning);
  // The old contents end here, so all pages must already have been copied into built.
  stream.SetSize(0);
  IEStreamWriteChecked(stream, failed, built.Memory(), built.Size());
  if (failed) progress.SetAborting();
}

namespace {

// Collects the pages in a spool and writes the document in End(), because the table in front of
// the pages grows with their number. Once a page is refused for its count, the stream's position
// or the 32-bit limit, End() writes nothing at all.
class TDcxDocument final : public TIEDocumentWriter {
 public:
  explicit TDcxDocument(TStream& stream) : stream_(stream), start_(stream.Position()) {}

  void AddPage(TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) override {
    if (progress.IsAborting()) return;
    if (pages_.size() >= static_cast<size_t>(IEDcxMaxPages) || start_ < 0) {
      refused_ = true;
      progress.SetAborting();
      return;
    }
    if (spool_ == nullptr) spool_ = IECreateSpoolStream();
    const int64_t at = spool_->Position();
    WritePcx(*spool_, image, params, progress);
    // Offsets are 32-bit: the pages must end below 4 GB.
    if (kTableAt + 4 * int64_t{kTableEntries} + spool_->Position() > std::numeric_limits<uint32_t>::max()) {
      refused_ = true;
      progress.SetAborting();
    }
    if (progress.IsAborting()) {
      // Cuts a failed page off the spool, so that the next one starts where this one did. If
      // refused_ is not set, End() still writes the earlier pages.
      spool_->SetSize(at);
      spool_->Seek(at, soBeginning);
      return;
    }
    pages_.push_back(at);
  }

  // False means that the stored bytes were not taken and nothing was added. True means that the
  // page was added or that the abort flag is set.
  bool AddStoredPage(TStream& stored, TIOParamsVals&, TIEProgressInfo& progress) override {
    if (progress.IsAborting()) return true;
    const int64_t size = stored.Size();
    // A PCX page starts with its manufacturer byte 10 and a 128-byte header.
    uint8_t first = 0;
    stored.Seek(0, soBeginning);
    if (size < 128 || stored.Read(&first, 1) != 1 || first != 10) return false;
    if (pages_.size() >= static_cast<size_t>(IEDcxMaxPages) || start_ < 0) {
      refused_ = true;
      progress.SetAborting();
      return true;
    }
    if (spool_ == nullptr) spool_ = IECreateSpoolStream();
    const int64_t at = spool_->Position();
    stored.Seek(0, soBeginning);
    try {
      spool_->CopyFrom(stored, size);
    } catch (const std::exception&) {
      // A failed copy is no abort: the partial page is removed and the document can go on.
      spool_->SetSize(at);
      spool_->Seek(at, soBeginning);
      return false;
    }
    if (kTableAt + 4 * int64_t{kTableEntries} + spool_->Position() > std::numeric_limits<uint32_t>::max()) {
      refused_ = true;
      progress.SetAborting();
      return true;
    }
    pages_.push_back(at);
    return true;
  }

  void End(TIOParamsVals&) override {
    // A page in pages_ also means that the spool exists, so spool_ needs no test below.
    if (refused_ || pages_.empty()) return;
    const size_t entries = pages_.size() + 1;
    // The pages follow the table directly: two pages need 3 entries, so base is 16, and spool
    // positions 0 and 5000 become offsets 16 and 5016, counted from start_.
    const int64_t base = kTableAt + 4 * static_cast<int64_t>(entries);
    std::vector<uint32_t> offsets;
    for (int64_t at : pages_) offsets.push_back(static_cast<uint32_t>(base + at));
    const std::vector<uint8_t> table = TableBytes(offsets, entries);
    stream_.Seek(start_, soBeginning);
    stream_.WriteBuffer(table.data(), static_cast<int64_t>(table.size()));
    spool_->Seek(0, soBeginning);
    stream_.CopyFrom(*spool_, spool_->Size());
  }

 private:
  TStream& stream_;
  int64_t start_;
  std::unique_ptr<TStream> spool_;
  std::vector<int64_t> pages_;  // where each page starts in the spool
  bool refused_ = false;
};

}  // namespace

// The writer keeps a reference to the stream, which must outlive it; nothing is written there
// before End().
std::unique_ptr<TIEDocumentWriter> BeginDcxDocument(TStream& stream, TIOParamsVals&) {
  return std::make_unique<TDcxDocument>(stream);
}
