// The metadata of Canon CIFF raw files (CRW): a tree of heaps, each ending with the offset of
// its table of entries. See camera_raw.h.
//
// Heaps come from the file: a heap may name itself or an ancestor as a sub-heap, so each heap
// is walked once and the nesting is limited.
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/camera_raw.h"
#include "io/formats/format_rows.h"
#include "io/formats/jpeg.h"
#include "io/ioparams.h"
#include "platform/tstream.h"

namespace {

constexpr int32_t kReadAhead = 8192;
// The header: byte order, header length, type.
constexpr int64_t kHeaderSize = 14;
constexpr char kHeapType[] = "HEAPCCDR";
// Entries read from one heap's table at most, and how deep heaps may nest.
constexpr uint32_t kMaxEntries = 256;
// Heap() refuses depths above this and the root heap has depth 0, so at most 17 levels are walked.
constexpr int kMaxDepth = 16;
// Two bytes of type, four of data size and four of data offset, the offset counted from the start
// of the heap.
constexpr int64_t kEntrySize = 10;
// Bits 14-15 of an entry's type: 01 keeps the data (8 bytes) in the entry itself.
constexpr uint16_t kStorageMask = 0xC000;
constexpr uint16_t kInEntry = 0x4000;
// Removes the storage bits before the type is compared with the constants below: 0x5810 keeps its
// data in the entry and has type 0x1810.
constexpr uint16_t kTypeMask = 0x3FFF;
// The eight bytes that otherwise hold the size and the offset.
constexpr int64_t kInEntrySize = 8;
// Longest text read from an entry.
constexpr int64_t kMaxText = 1024;
// Entry types.
constexpr uint16_t kDescription = 0x0805, kMakeModel = 0x080A, kSoftware = 0x080B;
constexpr uint16_t kMakerNote4 = 0x102A, kMakerNote1 = 0x102D;
constexpr uint16_t kImageSize = 0x1810;
constexpr uint16_t kJpegA = 0x2007, kJpegB = 0x2008;
constexpr std::array<uint16_t, 8> kSubHeaps = {0x2800, 0x2807, 0x3000, 0x3002, 0x3003, 0x3004, 0x300A, 0x300B};
// TIFF type SHORT, for the maker-note entries.
constexpr uint16_t kShortType = 3;

struct TMakerNoteEntry {
  uint16_t tag;
  std::vector<uint16_t> values;
};

// Walks the tree of heaps once and fills the parameters. Parse() checks the header and starts
// Heap() on the root; Heap() hands each table entry to Entry(), which calls Heap() again for a
// sub-heap. Texts and pixel dimensions go straight to the parameters, while maker notes and the
// smallest preview are collected and stored by Finish() after the walk.
class TCiffParser {
 public:
  TCiffParser(TStream& stream, TIOParamsVals& params) : in_(stream), params_(params), size_(stream.Size()) {}

  // A header that fails a check returns before Finish(), so the parameters keep the preview and
  // maker note they had.
  void Parse() {
    uint8_t h[kHeaderSize];
    if (!ReadAt(0, h, kHeaderSize)) return;
    const bool typeOk = std::memcmp(h + 6, kHeapType, 8) == 0;
    const bool orderOk = (h[0] == 'I' && h[1] == 'I') || (h[0] == 'M' && h[1] == 'M');
    // Either mark is enough: a file with the heap type but an unknown byte order is read as
    // little-endian.
    if (!orderOk && !typeOk) return;
    // Must be set before the first U32() or U16(), which both depend on it.
    little_ = !(h[0] == 'M' && h[1] == 'M');
    const int64_t headerLength = U32(h + 2);
    if (headerLength < kHeaderSize || headerLength >= size_) return;
    // The root heap is everything after the header: with a header of 26 bytes in a file of 1000,
    // it starts at 26 and is 974 long.
    Heap(headerLength, size_ - headerLength, 0);
    Finish();
  }

 private:
  // Succeeds only when all count bytes were read. Comparing count with size_ - at, rather than
  // adding at and count, cannot overflow, and it also refuses a position past the end, where the
  // difference is negative.
  bool ReadAt(int64_t at, uint8_t* buffer, int64_t count) {
    if (at < 0 || count < 0 || count > size_ - at || in_.Seek(at, soBeginning) != at) return false;
    return in_.Read(buffer, count) == count;
  }
  uint32_t U32(const uint8_t* p) const {
    // The top byte is widened to unsigned before its shift, since a value of 0x80 or more shifted
    // by 24 does not fit a signed int.
    return little_ ? static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24
                   : static_cast<uint32_t>(p[3] | p[2] << 8 | p[1] << 16) | static_cast<uint32_t>(p[0]) << 24;
  }
  uint16_t U16(const uint8_t* p) const {
    return static_cast<uint16_t>(little_ ? p[0] | p[1] << 8 : p[1] | p[0] << 8);
  }

  // Zero-terminated texts one after another in count bytes at the position.
  std::vector<std::string> Texts(int64_t at, int64_t count, size_t wanted) {
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min(count, kMaxText)));
    std::vector<std::string> texts;
    if (!ReadAt(at, bytes.data(), static_cast<int64_t>(bytes.size()))) return texts;
    size_t i = 0;
    while (texts.size() < wanted && i < bytes.size()) {
      const auto* start = reinterpret_cast<const char*>(bytes.data() + i);
      // The bound ends a text that has no terminating zero at the end of the data.
      const size_t n = strnlen(start, bytes.size() - i);
      texts.emplace_back(start, n);
      // Steps over the terminating zero too: after a make of five characters the model starts at
      // index 6.
      i += n + 1;
    }
    // Texts the data does not hold become empty strings, so a make without a model gives an empty
    // model.
    texts.resize(wanted);
    return texts;
  }

  // start is a position in the stream, while the offsets stored inside the heap count from start.
  // The start is marked as visited before the entries are walked, so a heap that leads back to
  // itself stops here.
  void Heap(int64_t start, int64_t length, int depth) {
    if (depth > kMaxDepth || length < 4 || !visited_.insert(start).second) return;
    uint8_t b[kEntrySize];
    if (!ReadAt(start + length - 4, b, 4)) return;
    // The heap's last four bytes say where its table lies.
    const int64_t table = start + U32(b);
    if (!ReadAt(table, b, 2)) return;
    const uint32_t count = std::min<uint32_t>(U16(b), kMaxEntries);
    for (uint32_t i = 0; i < count; ++i) {
      const int64_t entry = table + 2 + kEntrySize * i;
      // An unreadable entry ends this heap only; what earlier entries gave is kept, and the parent
      // goes on with its next entry.
      if (!ReadAt(entry, b, kEntrySize)) return;
      const uint16_t type = U16(b);
      const bool inEntry = (type & kStorageMask) == kInEntry;
      const int64_t at = inEntry ? entry + 2 : start + U32(b + 6);
      // An entry whose data lies past the end of the file ends the heap.
      if (at >= size_) return;
      // A size that runs past the end of the file is cut to what is there. Since at is below
      // size_, the result is never negative.
      const int64_t dataSize = std::min<int64_t>(inEntry ? kInEntrySize : U32(b + 2), size_ - at);
      Entry(static_cast<uint16_t>(type & kTypeMask), at, dataSize, depth);
    }
  }

  void Entry(uint16_t type, int64_t at, int64_t dataSize, int depth) {
    switch (type) {
      case kDescription: params_.EXIF_ImageDescription = Texts(at, dataSize, 1)[0]; break;
      case kMakeModel: {
        const std::vector<std::string> t = Texts(at, dataSize, 2);
        params_.EXIF_Make = t[0];
        params_.EXIF_Model = t[1];
        break;
      }
      case kSoftware: params_.EXIF_Software = Texts(at, dataSize, 1)[0]; break;
      case kMakerNote4:
      case kMakerNote1: MakerNote(type == kMakerNote4 ? 4 : 1, at, dataSize); break;
      case kImageSize: {
        uint8_t b[8];
        if (dataSize >= 8 && ReadAt(at, b, 8)) {
          // Width comes first, then height. Values above INT32_MAX are capped, as the cast would
          // otherwise make them negative.
          params_.EXIF_ExifImageWidth = static_cast<int32_t>(std::min<uint32_t>(U32(b), INT32_MAX));
          params_.EXIF_ExifImageHeight = static_cast<int32_t>(std::min<uint32_t>(U32(b + 4), INT32_MAX));
        }
        break;
      }
      case kJpegA:
      case kJpegB: Preview(at, dataSize); break;
      default:
        // Only the listed types are followed as heaps; other unknown types are skipped.
        if (std::find(kSubHeaps.begin(), kSubHeaps.end(), type) != kSubHeaps.end()) Heap(at, dataSize, depth + 1);
        break;
    }
  }

  void MakerNote(uint16_t tag, int64_t at, int64_t dataSize) {
    // Takes at most 65536 bytes, or 32768 values, and drops an odd last byte.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min<int64_t>(dataSize, kMaxText * 64)) / 2 * 2);
    if (!ReadAt(at, bytes.data(), static_cast<int64_t>(bytes.size()))) return;
    TMakerNoteEntry e{tag, {}};
    for (size_t i = 0; i < bytes.size(); i += 2) e.values.push_back(U16(bytes.data() + i));
    makerNote_.push_back(std::move(e));
  }

  // The size of an embedded JPEG; the smallest in both directions is the preview.
  void Preview(int64_t at, int64_t dataSize) {
    // The size comes from the file, so it is checked before the buffer is allocated.
    if (!IEWithinFormatLimit(dataSize)) return;
    std::vector<uint8_t> bytes(static_cast<size_t>(dataSize));
    if (!ReadAt(at, bytes.data(), dataSize)) return;
    TIEMemStream jpeg(bytes.data(), dataSize);
    TIOParamsVals scratch;
    bool aborted = false;
    TIEProgressInfo progress;
    progress.Aborting = &aborted;
    TIEJpegReadOptions options;
    options.ParamsOnly = true;
    options.ReadMetadata = false;
    TIEBitmap unused;
    ReadJpeg(jpeg, nullptr, unused, scratch, progress, options);
    if (aborted || scratch.Width <= 0 || scratch.Height <= 0) return;
    // Both sides must be smaller: 160 x 120 replaces 640 x 480, but 100 x 200 does not replace 160
    // x 120. The INT32_MAX starting values let the first readable JPEG in.
    if (scratch.Width < previewWidth_ && scratch.Height < previewHeight_) {
      previewWidth_ = scratch.Width;
      previewHeight_ = scratch.Height;
      preview_ = std::move(bytes);
    }
  }

  // Runs after a walk that ended early as well, so whatever was collected is used. The old preview
  // is freed first and the bitmap stays empty when no JPEG was found.
  void Finish() {
    if (params_.EXIF_Bitmap == nullptr) params_.EXIF_Bitmap = std::make_unique<TIEBitmap>();
    params_.EXIF_Bitmap->FreeImage(true);
    if (!preview_.empty()) {
      TIEMemStream jpeg(preview_.data(), static_cast<int64_t>(preview_.size()));
      TIOParamsVals scratch;
      bool aborted = false;
      TIEProgressInfo progress;
      progress.Aborting = &aborted;
      TIEJpegReadOptions options;
      options.ReadMetadata = false;
      ReadJpeg(jpeg, nullptr, *params_.EXIF_Bitmap, scratch, progress, options);
      // The abort flag is local: a preview that fails to decode leaves an empty bitmap without
      // stopping the caller's own reading.
      if (aborted) params_.EXIF_Bitmap->FreeImage(true);
    }
    // The maker note as a little-endian IFD: SHORT entries whose values lie after the table
    // (or in the entry when they fit in four bytes).
    params_.EXIF_MakerNote.Clear();
    if (makerNote_.empty()) return;
    // Entry count and table, zero-filled. Two entries take 2 + 24 = 26 bytes, so the first values
    // stored outside the table start at offset 26.
    std::vector<uint8_t> ifd(2 + 12 * makerNote_.size());
    ifd[0] = static_cast<uint8_t>(makerNote_.size());
    ifd[1] = static_cast<uint8_t>(makerNote_.size() >> 8);
    for (size_t i = 0; i < makerNote_.size(); ++i) {
      const TMakerNoteEntry& e = makerNote_[i];
      uint8_t* p = &ifd[2 + 12 * i];
      const auto count = static_cast<uint32_t>(e.values.size());
      const uint32_t fields[3] = {e.tag, kShortType, count};
      p[0] = static_cast<uint8_t>(fields[0]), p[1] = static_cast<uint8_t>(fields[0] >> 8);
      p[2] = static_cast<uint8_t>(fields[1]), p[3] = static_cast<uint8_t>(fields[1] >> 8);
      for (int k = 0; k < 4; ++k) p[4 + k] = static_cast<uint8_t>(count >> (8 * k));
      std::vector<uint8_t> data;
      for (uint16_t v : e.values) data.insert(data.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
      // One or two SHORT values fit in the entry, and unused bytes stay zero.
      if (data.size() <= 4) {
        std::copy(data.begin(), data.end(), p + 8);
        continue;
      }
      const auto offset = static_cast<uint32_t>(ifd.size());
      // The offset is written before the values are appended, because the insert may reallocate
      // ifd and leave p dangling.
      for (int k = 0; k < 4; ++k) p[8 + k] = static_cast<uint8_t>(offset >> (8 * k));
      ifd.insert(ifd.end(), data.begin(), data.end());
    }
    params_.EXIF_MakerNote.SetIFDData(ifd);
  }

  TStream& in_;
  TIOParamsVals& params_;
  int64_t size_;
  bool little_ = true;
  // Start positions of the heaps already walked.
  std::set<int64_t> visited_;
  std::vector<TMakerNoteEntry> makerNote_;
  // The JPEG data of the smallest preview so far, empty until one qualifies.
  std::vector<uint8_t> preview_;
  int32_t previewWidth_ = INT32_MAX;
  int32_t previewHeight_ = INT32_MAX;
};

}  // namespace

void ReadCiffMetadata(TStream& stream, TIOParamsVals& params) {
  const int64_t start = stream.Position();
  TIEBufferedReadStream data(stream, kReadAhead, true);
  TCiffParser(data, params).Parse();
  // The read-ahead moves the source stream, so its position has to be restored here.
  stream.Seek(start, soBeginning);
}
