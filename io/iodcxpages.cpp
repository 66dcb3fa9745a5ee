// DCX page tables and stored pages (see iodcxpages.h).
#include "io/iodcxpages.h"

#include <algorithm>

#include "platform/tstream.h"

namespace {

// The table follows the 4-byte magic number.
constexpr int64_t kTableAt = 4;

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// A read-only window onto a shared file, with a position of its own. Several parts can use one
// file in turn because Read seeks before it reads; the file's own position moves with each such
// read.
class TStreamPart final : public TStream {
 public:
  TStreamPart(std::shared_ptr<TStream> file, int64_t offset, int64_t size)
      : file_(std::move(file)), offset_(offset), size_(size) {}
  int64_t Read(void* buffer, int64_t count) override {
    // With size 100, position 90 and count 32 this gives 10. A position past the end or a negative
    // count gives 0.
    const int64_t n = std::clamp<int64_t>(size_ - position_, 0, std::max<int64_t>(count, 0));
    if (n == 0) return 0;
    file_->Seek(offset_ + position_, soBeginning);
    const int64_t read = file_->Read(buffer, n);
    if (read > 0) position_ += read;
    return read;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : size_;
    // A refused seek leaves the position as it was. Going past the end is allowed, and Read then
    // returns 0.
    if (base + offset < 0) return -1;
    position_ = base + offset;
    return position_;
  }
  int64_t Size() override { return size_; }
  void SetSize(int64_t) override { throw EStreamError("A stored page cannot be changed."); }
  TSourceFileStream* HeldSource() override { return file_->HeldSource(); }

 private:
  std::shared_ptr<TStream> file_;
  int64_t offset_;
  int64_t size_;
  int64_t position_ = 0;
};

}  // namespace

std::vector<TDcxPageSpan> IEDcxPageSpans(TStream& stream) {
  std::vector<TDcxPageSpan> pages;
  const int64_t streamSize = stream.Size();
  stream.Seek(kTableAt, soBeginning);
  std::vector<uint8_t> table(static_cast<size_t>(4 * kDcxTableEntries));
  const int64_t read = std::max<int64_t>(stream.Read(table.data(), static_cast<int64_t>(table.size())), 0);
  // An entry cut short is dropped: 10 bytes read yield two offsets.
  for (size_t at = 0; at + 4 <= static_cast<size_t>(read); at += 4) {
    const uint32_t offset = Le32(&table[at]);
    if (offset == 0) break;
    // The size stays 0 until all offsets are known, since a later entry may be the nearest larger
    // one.
    pages.push_back({offset, 0});
  }
  for (TDcxPageSpan& page : pages) {
    int64_t next = streamSize;
    for (const TDcxPageSpan& other : pages)
      if (other.Offset > page.Offset) next = std::min(next, other.Offset);
    // Offsets 4100, 9000 and 6000 in a stream of 12000 bytes give sizes 1900, 3000 and 3000. Equal
    // offsets get equal sizes, and an offset past the end gets 0.
    page.Size = std::max<int64_t>(0, next - page.Offset);
  }
  return pages;
}

std::shared_ptr<TStream> IEStreamPart(std::shared_ptr<TStream> file, int64_t offset, int64_t size) {
  return std::make_shared<TStreamPart>(std::move(file), offset, size);
}
