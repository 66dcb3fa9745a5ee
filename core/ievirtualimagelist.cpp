// The page-image store: block layout, free space, the mapped blocks and the lent-out images.
#include "core/ievirtualimagelist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "core/iebitmap_access.h"
#include "core/iecolors.h"
#include "core/iefilebuffer.h"
#include "core/ietempfiles.h"
#include "platform/tcolor.h"

namespace {

// Bytes of a stored palette: 256 entries of blue, green, red.
constexpr int64_t kPaletteBytes = 256 * 3;
constexpr int32_t kPaletteEntries = 256;
// Widest pixel a block describes (ieRGB48 is the widest format).
constexpr int32_t kMaxBitsPerPixel = 64;
// Images enter and leave the store through a buffer of about this size rather than through a
// copy of their whole block, so that a page never needs its size twice in memory.
constexpr int64_t kChunkBytes = int64_t(1) << 20;
// The rows of a file of packed rows are read a piece of about this size at a time: a buffer the
// heap has at hand, which the processor's cache holds while its rows are handed on (a larger
// one is mapped anew from the system for every read, and touching it first costs more than the
// read itself).
constexpr int64_t kPackedPieceBytes = int64_t(64) << 10;

// Where the parts of an image's block lie.
struct TBlockLayout {
  int64_t rowLen = 0;         // one stored pixel row (32-bit aligned)
  int64_t paletteOffset = 0;  // after the rows
  int64_t alphaOffset = 0;    // the Full flag byte; the alpha rows follow it
  int64_t alphaRowLen = 0;    // one stored alpha row (4-byte aligned)
  int64_t size = 0;
};

// The layout of a block for the shape; nothing for a shape no block can hold.
std::optional<TBlockLayout> LayoutOf(int32_t width, int32_t height, int32_t bitsPerPixel,
                                     TIEPixelFormat format, bool hasAlpha) {
  if (width <= 0 || height <= 0 || bitsPerPixel <= 0 || bitsPerPixel > kMaxBitsPerPixel ||
      !IEIsValidPixelFormat(format) || format == ieNone) {
    return std::nullopt;
  }
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  TBlockLayout l;
  l.rowLen = (static_cast<int64_t>(width) * bitsPerPixel + 31) / 32 * 4;
  l.alphaRowLen = (static_cast<int64_t>(width) + 3) / 4 * 4;
  if (l.rowLen > kMax / height) return std::nullopt;
  l.paletteOffset = l.rowLen * height;
  l.alphaOffset = l.paletteOffset + (format == ie8p ? kPaletteBytes : 0);
  l.size = l.alphaOffset;
  if (hasAlpha) {
    if (l.alphaRowLen > (kMax - l.size - 1) / height) return std::nullopt;
    l.size += 1 + l.alphaRowLen * height;
  }
  return l;
}

TBlockLayout LayoutOf(const TIEVirtualImageEntry& e) {
  return *LayoutOf(e.Width, e.Height, e.BitsPerPixel, e.PixelFormat, e.HasAlpha);
}

// The alpha channel of an image that has one; nullptr otherwise.
TIEBitmap* AlphaOf(TIEBaseBitmap& image) {
  auto* bitmap = dynamic_cast<TIEBitmap*>(&image);
  return bitmap != nullptr && bitmap->HasAlphaChannel() ? bitmap->GetAlphaChannel() : nullptr;
}

// Copies stored rows [first, first + count) between an image (row 0 on top) and a buffer of
// rows stored bottom row first, storedRowLen bytes apart (the buffer begins with stored row
// first); the shorter of the two row lengths is copied and the rest of a stored row is cleared.
// `rows` is the image's height.
void RowsToBlock(TIEBaseBitmap& image, uint8_t* block, int64_t storedRowLen, int32_t rows, int32_t first,
                 int32_t count) {
  const auto length = static_cast<size_t>(std::min<int64_t>(storedRowLen, image.GetRowLen()));
  TIEAccessScope readOnly(image, ieaRead);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* stored = block + storedRowLen * i;
    const uint8_t* row = image.GetScanline(rows - 1 - (first + i));
    if (row != nullptr) std::memcpy(stored, row, length);
    std::memset(stored + (row != nullptr ? length : 0), 0,
                static_cast<size_t>(storedRowLen) - (row != nullptr ? length : 0));
  }
}

void BlockToRows(const uint8_t* block, int64_t storedRowLen, TIEBaseBitmap& image, int32_t rows, int32_t first,
                 int32_t count) {
  const auto length = static_cast<size_t>(std::min<int64_t>(storedRowLen, image.GetRowLen()));
  TIEAccessScope writeOnly(image, ieaWrite);
  for (int32_t i = 0; i < count; ++i) {
    if (uint8_t* row = image.GetScanline(rows - 1 - (first + i))) std::memcpy(row, block + storedRowLen * i, length);
  }
}

// The image's own memory for all its rows when it holds them exactly as a block does (rows of
// storedRowLen bytes one after another, bottom row first): an image in one block of memory.
// nullptr otherwise.
uint8_t* RowsAsStored(TIEBaseBitmap& image, int64_t storedRowLen) {
  auto* bitmap = dynamic_cast<TIEBitmap*>(&image);
  if (bitmap == nullptr || bitmap->GetLocation() != ieMemory || bitmap->GetSegmentCount() != 0 ||
      bitmap->GetRowLen() != storedRowLen || bitmap->GetHeight() < 1) {
    return nullptr;
  }
  const int32_t rows = bitmap->GetHeight();
  uint8_t* bottom = bitmap->GetScanline(rows - 1);
  const uint8_t* top = bitmap->GetScanline(0);
  if (bottom == nullptr || top != bottom + storedRowLen * (rows - 1)) return nullptr;
  return bottom;
}

// Stored rows that move between an image and the store in one piece: about kChunkBytes, at
// least one row.
int32_t ChunkRows(int64_t storedRowLen, int32_t rows, int64_t chunkBytes = kChunkBytes) {
  return static_cast<int32_t>(std::clamp<int64_t>(chunkBytes / storedRowLen, 1, rows));
}

// Sizes buffer for one piece of rows; false when the memory cannot be had.
bool SizeForRows(std::vector<uint8_t>& buffer, int32_t rows, int64_t rowLen) {
  try {
    buffer.resize(static_cast<size_t>(rows * rowLen));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// An address inside a lent image, keeping the image alive while held. Rows of the file
// location are mapped one at a time and would not stay valid: none is given for them.
std::shared_ptr<uint8_t> AddressIn(const std::shared_ptr<TIEBitmap>& owner, TIEBitmap& rows,
                                   uint8_t* address) {
  if (address == nullptr || rows.GetLocation() == ieFile) return nullptr;
  return std::shared_ptr<uint8_t>(owner, address);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Files of packed rows

std::shared_ptr<TIEPackedRowsFile> TIEPackedRowsFile::Create(const std::string& folder) {
  const int fd = folder.empty() ? -1 : IECreateUnnamedFile(folder, "PAGES");
  if (fd < 0) return nullptr;
  return std::shared_ptr<TIEPackedRowsFile>(new TIEPackedRowsFile(fd, folder));
}

TIEPackedRowsFile::~TIEPackedRowsFile() { ::close(Fd); }

int64_t TIEPackedRowsFile::Size() const {
  struct stat st {};
  return ::fstat(Fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool TIEPackedRowsFile::Reserve(int64_t position, int64_t count) {
  if (count <= 0) return true;
  if (position < 0 || !IETempDiskCanTake(Folder, count)) return false;
  return ::fallocate(Fd, FALLOC_FL_KEEP_SIZE, position, count) == 0 || errno == EOPNOTSUPP;
}

void TIEPackedRowsFile::Release(int64_t position, int64_t count) {
  if (position >= 0 && count > 0) ::fallocate(Fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, position, count);
}

bool TIEPackedRowsFile::ForEachRow(int64_t position, int32_t width, int32_t height,
                                   const std::function<void(int32_t, const uint8_t*)>& take) const {
  if (width <= 0 || height <= 0) return false;
  const int64_t rowBytes = int64_t{width} * 3;
  const int32_t step = ChunkRows(rowBytes, height, kPackedPieceBytes);
  std::vector<uint8_t> buffer;
  if (!SizeForRows(buffer, step, rowBytes)) return false;
  for (int32_t y = 0; y < height; y += step) {
    const int32_t rows = std::min(step, height - y);
    const int64_t bytes = rows * rowBytes;
    for (int64_t done = 0; done < bytes;) {
      const ssize_t n = ::pread(Fd, buffer.data() + done, static_cast<size_t>(bytes - done), position + y * rowBytes + done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += n;
    }
    for (int32_t k = 0; k < rows; ++k) take(y + k, buffer.data() + k * rowBytes);
  }
  return true;
}

bool TIEPackedRowsFile::ReadRows(int64_t position, int32_t width, int32_t height,
                                 const std::function<uint8_t*(int32_t)>& into) const {
  return ForEachRow(position, width, height, [&into, width](int32_t y, const uint8_t* row) {
    if (uint8_t* to = into(y)) IECopyRGBSwapped(to, row, width);
  });
}

// ---------------------------------------------------------------------------------------------
// Store and space

TIEVirtualImageList::TIEVirtualImageList(const std::string& prefix, bool onDisk)
    : Prefix(prefix), OnDisk(onDisk), PlannedSize(kInitialGrowthStep) {
  ResetFile();
}

TIEVirtualImageList::~TIEVirtualImageList() { Clear(); }

bool TIEVirtualImageList::AllocateStore() {
  try {
    if (OnDisk) {
      // Unnamed and private: the file disappears with its descriptor.
      Store = std::make_unique<TIETemporaryFileStream>(IETempPath(), Prefix);
    } else {
      // A memory file where the system has them, else a heap block.
      try {
        Store = std::make_unique<TIEMemoryFileStream>(Prefix);
      } catch (const std::exception&) {
        Store = std::make_unique<TMemoryStream>();
      }
    }
    errno = 0;
    Store->SetSize(PlannedSize);
  } catch (const std::exception&) {
    NoteFailure(errno);
    Store.reset();
    return false;
  }
  return true;
}

bool TIEVirtualImageList::ResetFile() {
  if (!Store) {
    Clear();
    return AllocateStore();
  }
  UnmapAll();
  // A store in memory takes no more than the machine can give (a file store checks its disk).
  if (!OnDisk && PlannedSize > Store->Size() && !IEMemoryCanTake(PlannedSize - Store->Size())) {
    NoteFailure(ENOMEM);
    return false;
  }
  try {
    errno = 0;
    Store->SetSize(PlannedSize);
  } catch (const std::exception&) {
    NoteFailure(errno);
    return false;
  }
  return true;
}

void TIEVirtualImageList::NoteFailure(int error) {
  // A call that failed without a word of the system was refused by the store itself: its disk
  // would have kept less than its reserve (or the machine less memory than it keeps free).
  Failure = error != 0 ? error : OnDisk ? ENOSPC : ENOMEM;
}

int64_t TIEVirtualImageList::SpaceLeft() const {
  const std::string folder = OnDisk ? IETempPath() : std::string();
  const int64_t free = OnDisk ? IEGetDiskFree(folder) : IEGetMemoryInfo(true);
  if (free <= 0) return -1;
  // Room already taken by the store but not yet used by images counts as well.
  const int64_t unused = std::max<int64_t>(PlannedSize - EndPosition, 0);
  return std::max<int64_t>(free - (OnDisk ? IETempDiskReserveOf(folder) : IEMemoryReserve), 0) + unused;
}

void TIEVirtualImageList::Clear() {
  // Lent-out images live on with their holders; they are only detached here.
  BitmapCache.clear();
  MappedEntries.clear();
  Entries.clear();
  FreeBlocks.clear();
  Store.reset();
  EndPosition = 0;
}

bool TIEVirtualImageList::ReserveImages(int32_t width, int32_t height, int32_t bitsPerPixel,
                                        int32_t count) {
  if (count <= 0) return true;
  const auto layout = LayoutOf(width, height, bitsPerPixel, ie24RGB, false);
  if (!layout || layout->size > (std::numeric_limits<int64_t>::max() - PlannedSize) / count) return false;
  const int64_t saved = PlannedSize;
  PlannedSize += layout->size * count;
  if (ResetFile()) return true;
  PlannedSize = saved;
  return false;
}

void TIEVirtualImageList::FreeBlock(int64_t position, int64_t size) {
  if (size <= 0) return;
  auto it = FreeBlocks.emplace(position, size).first;
  if (it != FreeBlocks.begin()) {
    auto before = std::prev(it);
    if (before->first + before->second == position) {
      before->second += it->second;
      FreeBlocks.erase(it);
      it = before;
    }
  }
  auto after = std::next(it);
  if (after != FreeBlocks.end() && it->first + it->second == after->first) {
    it->second += after->second;
    FreeBlocks.erase(after);
  }
  // Space freed at the end of the used part shortens it instead.
  if (it->first + it->second == EndPosition) {
    EndPosition = it->first;
    FreeBlocks.erase(it);
  }
}

int64_t TIEVirtualImageList::TakeFreeBlock(int64_t size) {
  for (auto it = FreeBlocks.begin(); it != FreeBlocks.end(); ++it) {
    if (it->second < size) continue;
    const int64_t position = it->first;
    const int64_t rest = it->second - size;
    FreeBlocks.erase(it);
    if (rest > 0) FreeBlocks.emplace(position + size, rest);
    return position;
  }
  return -1;
}

void TIEVirtualImageList::FreeBlockOf(const TIEVirtualImageEntry& entry) {
  if (entry.Packed) {
    entry.Packed->Release(entry.Position, entry.Size);
  } else {
    FreeBlock(entry.Position, entry.Size);
  }
}

// ---------------------------------------------------------------------------------------------
// Entries

TIEVirtualImageEntry* TIEVirtualImageList::GetEntry(int32_t index) const {
  if (index < 0 || index >= ImageCount()) return nullptr;
  return Entries[static_cast<size_t>(index)].get();
}

int32_t TIEVirtualImageList::IndexOf(const TIEVirtualImageEntry* entry) const {
  for (size_t i = 0; i < Entries.size(); ++i) {
    if (Entries[i].get() == entry) return static_cast<int32_t>(i);
  }
  return -1;
}

TIEVirtualImageEntry* TIEVirtualImageList::AddImage(int32_t width, int32_t height,
                                                    int32_t bitsPerPixel, TIEPixelFormat format,
                                                    bool hasAlpha) {
  auto entry = std::make_unique<TIEVirtualImageEntry>();
  if (!InitEntry(entry.get(), width, height, bitsPerPixel, format, hasAlpha)) return nullptr;
  Entries.push_back(std::move(entry));
  return Entries.back().get();
}

TIEVirtualImageEntry* TIEVirtualImageList::AddBitmap(TIEBaseBitmap& image) {
  auto entry = std::make_unique<TIEVirtualImageEntry>();
  if (!LayOut(entry.get(), image.GetWidth(), image.GetHeight(), image.GetBitCount(), image.GetPixelFormat(),
              AlphaOf(image) != nullptr, false)) {
    return nullptr;
  }
  if (!WriteImage(*entry, image)) {
    FreeBlock(entry->Position, entry->Size);
    return nullptr;
  }
  Entries.push_back(std::move(entry));
  return Entries.back().get();
}

TIEVirtualImageEntry* TIEVirtualImageList::AddPackedImage(const std::shared_ptr<TIEPackedRowsFile>& file,
                                                           int64_t position, int32_t width, int32_t height) {
  if (file == nullptr || position < 0 || !LayoutOf(width, height, 24, ie24RGB, false)) return nullptr;
  auto entry = std::make_unique<TIEVirtualImageEntry>();
  entry->Position = position;
  entry->Size = int64_t{width} * 3 * height;
  entry->UserData = width;
  entry->UserValue = height;
  entry->Width = width;
  entry->Height = height;
  entry->BitsPerPixel = 24;
  entry->PixelFormat = ie24RGB;
  entry->Packed = file;
  Entries.push_back(std::move(entry));
  return Entries.back().get();
}

bool TIEVirtualImageList::ReadPackedRows(const TIEVirtualImageEntry* entry,
                                         const std::function<void(int32_t, const uint8_t*)>& take) const {
  return entry != nullptr && entry->Packed && FindCachedBitmap(entry) < 0 &&
         entry->Packed->ForEachRow(entry->Position, entry->Width, entry->Height, take);
}

void TIEVirtualImageList::DeleteImage(TIEVirtualImageEntry* entry) { DeleteImageAt(IndexOf(entry)); }

void TIEVirtualImageList::DeleteImageAt(int32_t index) {
  TIEVirtualImageEntry* entry = GetEntry(index);
  if (entry == nullptr) return;
  const int32_t cached = FindCachedBitmap(entry);
  if (cached >= 0) BitmapCache.erase(BitmapCache.begin() + cached);
  ForgetMapping(entry);
  FreeBlockOf(*entry);
  Entries.erase(Entries.begin() + index);
  if (Entries.empty()) {
    PlannedSize = GrowthStep;
    EndPosition = 0;
    FreeBlocks.clear();
    ResetFile();
  }
}

// ---------------------------------------------------------------------------------------------
// Mapping

bool TIEVirtualImageList::MapImage(TIEVirtualImageEntry* entry, uint8_t accessMode) {
  if (entry == nullptr || !Store) return false;
  if (entry->Packed && (accessMode & ieaWrite) != 0) {
    // What is written to the copy goes back into the store: the image moves there first.
    TIEBitmap image;
    if (!CopyEntryToBitmap(entry, image) || !CopyBitmapToEntry(entry, image)) return false;
  }
  if (entry->Mapped && entry->AccessMode != accessMode) UnmapImage(entry);
  entry->AccessMode = accessMode;
  if (entry->Mapped) {
    const auto it = std::find(MappedEntries.begin(), MappedEntries.end(), entry);
    std::rotate(it, it + 1, MappedEntries.end());
    return true;
  }
  while (MappedCount() > kMappedLimit) UnmapOldest();
  // The copy of packed rows has the size of the image's block in the store.
  const int64_t size = entry->Packed ? LayoutOf(*entry).size : entry->Size;
  if (size <= 0 || (IEPixelBlockLimit >= 0 && size > IEPixelBlockLimit)) return false;
  std::shared_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
  if (!block) return false;
  int64_t got = 0;
  if (entry->Packed) {
    // The packed rows, top first, go to their places in the store's layout, bottom row first,
    // each padded with zeros.
    std::memset(block.get(), 0, static_cast<size_t>(size));
    uint8_t* rows = block.get();
    const int64_t rowLen = LayoutOf(*entry).rowLen;
    const int32_t height = entry->Height;
    if (!entry->Packed->ReadRows(entry->Position, entry->Width, height,
                                 [=](int32_t y) { return rows + (height - 1 - y) * rowLen; }))
      return false;
    got = size;
  } else if ((accessMode & ieaRead) != 0 && Store->Seek(entry->Position, soBeginning) == entry->Position) {
    got = std::max<int64_t>(Store->Read(block.get(), entry->Size), 0);
  }
  // Bytes past the end of the store, and a block mapped only for writing, read as zeros.
  std::memset(block.get() + got, 0, static_cast<size_t>(size - got));
  entry->Mapped = std::move(block);
  MappedEntries.push_back(entry);
  return true;
}

bool TIEVirtualImageList::UnmapImage(TIEVirtualImageEntry* entry) {
  if (entry == nullptr || !entry->Mapped) return true;
  bool ok = true;
  if ((entry->AccessMode & ieaWrite) != 0) {
    errno = 0;
    ok = Store && Store->Seek(entry->Position, soBeginning) == entry->Position &&
         Store->Write(entry->Mapped.get(), entry->Size) == entry->Size;
    if (!ok) {
      WriteError = true;
      NoteFailure(errno);
    }
  }
  ForgetMapping(entry);
  return ok;
}

void TIEVirtualImageList::ForgetMapping(TIEVirtualImageEntry* entry) {
  if (!entry->Mapped) return;
  MappedEntries.erase(std::find(MappedEntries.begin(), MappedEntries.end(), entry));
  entry->Mapped.reset();
}

void TIEVirtualImageList::UnmapOldest() {
  if (!MappedEntries.empty()) UnmapImage(MappedEntries.front());
}

void TIEVirtualImageList::UnmapAll() {
  while (!MappedEntries.empty()) UnmapOldest();
}

// ---------------------------------------------------------------------------------------------
// Layout and copies

bool TIEVirtualImageList::InitEntry(TIEVirtualImageEntry* entry, int32_t width, int32_t height,
                                    int32_t bitsPerPixel, TIEPixelFormat format, bool hasAlpha) {
  return LayOut(entry, width, height, bitsPerPixel, format, hasAlpha, true);
}

bool TIEVirtualImageList::LayOut(TIEVirtualImageEntry* entry, int32_t width, int32_t height, int32_t bitsPerPixel,
                                 TIEPixelFormat format, bool hasAlpha, bool map) {
  const auto layout = LayoutOf(width, height, bitsPerPixel, format, hasAlpha);
  if (entry == nullptr || !layout) return false;
  if (!Store && !ResetFile()) return false;
  const int64_t size = layout->size;
  UnmapImage(entry);
  const TIEVirtualImageEntry old = *entry;

  // Room: the entry's own block when the new one fits in it, else first fit, else the end.
  enum class TRoom { Own, Free, End } room = TRoom::End;
  int64_t position = -1;
  if (!old.Packed && old.Size >= size) {
    room = TRoom::Own;
    position = old.Position;
  } else if ((position = TakeFreeBlock(size)) >= 0) {
    room = TRoom::Free;
  }
  const int64_t savedStep = GrowthStep, savedPlanned = PlannedSize, savedLast = LastAppendSize;
  if (room == TRoom::End) {
    position = EndPosition;
    if (size > GrowthStep) GrowthStep = size + LastAppendSize;
    LastAppendSize = size;
    if (position + size > PlannedSize) {
      PlannedSize += GrowthStep;
      if (!ResetFile()) {
        GrowthStep = savedStep;
        PlannedSize = savedPlanned;
        LastAppendSize = savedLast;
        return false;
      }
    }
  }

  entry->Position = position;
  entry->Size = size;
  entry->HandedOut = FindCachedBitmap(entry) >= 0;
  entry->UserData = width;
  entry->UserValue = height;
  entry->HasAlpha = hasAlpha;
  entry->Width = width;
  entry->Height = height;
  entry->BitsPerPixel = bitsPerPixel;
  entry->PixelFormat = format;
  entry->Packed.reset();
  if (map && !MapImage(entry, ieaWrite)) {
    // Nothing was taken: the space goes back and the entry keeps its old layout.
    *entry = old;
    if (room == TRoom::Free) FreeBlock(position, size);
    if (room == TRoom::End) LastAppendSize = savedLast;
    return false;
  }
  switch (room) {
    case TRoom::Own: FreeBlock(position + size, old.Size - size); break;
    case TRoom::Free: FreeBlockOf(old); break;
    case TRoom::End:
      EndPosition = position + size;
      FreeBlockOf(old);
      break;
  }
  return true;
}

bool TIEVirtualImageList::BlockBytes(TIEVirtualImageEntry& entry, int64_t offset, uint8_t* bytes, int64_t count,
                                     bool write) {
  if (entry.Mapped) {
    uint8_t* mapped = entry.Mapped.get() + offset;
    std::memcpy(write ? mapped : bytes, write ? bytes : mapped, static_cast<size_t>(count));
    return true;
  }
  const int64_t at = entry.Position + offset;
  if (!Store || Store->Seek(at, soBeginning) != at) return false;
  if (write) {
    errno = 0;
    if (Store->Write(bytes, count) == count) return true;
    NoteFailure(errno);
    return false;
  }
  // Bytes past the end of the store read as zeros, as in a mapping.
  const int64_t got = std::max<int64_t>(Store->Read(bytes, count), 0);
  std::memset(bytes + got, 0, static_cast<size_t>(count - got));
  return true;
}

bool TIEVirtualImageList::TransferRows(TIEVirtualImageEntry& entry, int64_t offset, int64_t storedRowLen,
                                       TIEBaseBitmap& image, bool toStore, std::vector<uint8_t>& buffer) {
  const int32_t rows = entry.Height;
  // An image whose rows lie in memory as in the block moves in one piece, without a buffer.
  if (image.GetHeight() == rows) {
    if (uint8_t* own = RowsAsStored(image, storedRowLen)) return BlockBytes(entry, offset, own, rows * storedRowLen, toStore);
  }
  const int32_t step = ChunkRows(storedRowLen, rows);
  if (!SizeForRows(buffer, step, storedRowLen)) {
    NoteFailure(ENOMEM);
    return false;
  }
  for (int32_t first = 0; first < rows; first += step) {
    const int32_t n = std::min(step, rows - first);
    const int64_t at = offset + first * storedRowLen;
    if (toStore) {
      RowsToBlock(image, buffer.data(), storedRowLen, rows, first, n);
      if (!BlockBytes(entry, at, buffer.data(), n * storedRowLen, true)) return false;
    } else {
      if (!BlockBytes(entry, at, buffer.data(), n * storedRowLen, false)) return false;
      BlockToRows(buffer.data(), storedRowLen, image, rows, first, n);
    }
  }
  return true;
}

bool TIEVirtualImageList::WriteImage(TIEVirtualImageEntry& entry, TIEBaseBitmap& image) {
  const TBlockLayout l = LayoutOf(entry);
  std::vector<uint8_t> buffer;
  bool ok = TransferRows(entry, 0, l.rowLen, image, true, buffer);
  if (ok && entry.PixelFormat == ie8p) {
    uint8_t palette[kPaletteBytes] = {};
    if (const TIERGBTriple* entries = image.GetPaletteBuffer()) {
      const int32_t n = std::clamp(image.GetPaletteLength(), 0, kPaletteEntries);
      std::memcpy(palette, entries, static_cast<size_t>(n) * sizeof(TIERGBTriple));
    }
    ok = BlockBytes(entry, l.paletteOffset, palette, kPaletteBytes, true);
  }
  if (ok && entry.HasAlpha) {
    TIEBitmap* alpha = AlphaOf(image);
    // An alpha channel of another size cannot be stored row for row: opaque.
    const bool rows = alpha != nullptr && alpha->GetWidth() == entry.Width && alpha->GetHeight() == entry.Height;
    uint8_t full = !rows || alpha->Full ? 1 : 0;
    ok = BlockBytes(entry, l.alphaOffset, &full, 1, true);
    if (ok && rows) {
      ok = TransferRows(entry, l.alphaOffset + 1, l.alphaRowLen, *alpha, true, buffer);
    } else if (ok) {
      const int32_t step = ChunkRows(l.alphaRowLen, entry.Height);
      buffer.assign(static_cast<size_t>(step * l.alphaRowLen), 255);
      for (int32_t first = 0; ok && first < entry.Height; first += step) {
        const int32_t n = std::min(step, entry.Height - first);
        ok = BlockBytes(entry, l.alphaOffset + 1 + first * l.alphaRowLen, buffer.data(), n * l.alphaRowLen, true);
      }
    }
  }
  if (!ok) WriteError = true;
  return ok;
}

bool TIEVirtualImageList::CopyEntryToBitmap(TIEVirtualImageEntry* entry, TIEBitmap& image) {
  if (entry == nullptr || (!entry->Mapped && !Store)) return false;
  const TBlockLayout l = LayoutOf(*entry);
  if ((image.GetWidth() != entry->Width || image.GetHeight() != entry->Height ||
       image.GetPixelFormat() != entry->PixelFormat || image.IsEmpty()) &&
      !image.Allocate(entry->Width, entry->Height, entry->PixelFormat)) {
    return false;
  }
  std::vector<uint8_t> buffer;
  if (entry->Packed) {
    const TIEAccessScope writing(image, ieaWrite);
    if (!entry->Packed->ReadRows(entry->Position, entry->Width, entry->Height,
                                 [&image](int32_t y) { return image.GetScanline(y); }))
      return false;
  } else if (!TransferRows(*entry, 0, l.rowLen, image, false, buffer)) {
    return false;
  }
  if (entry->PixelFormat == ie8p && image.GetPaletteBuffer() != nullptr) {
    uint8_t palette[kPaletteBytes];
    if (!BlockBytes(*entry, l.paletteOffset, palette, kPaletteBytes, false)) return false;
    const int32_t n = std::min(image.GetPaletteLength(), kPaletteEntries);
    std::memcpy(image.GetPaletteBuffer(), palette, static_cast<size_t>(n) * sizeof(TIERGBTriple));
    image.CopyPaletteToTBitmap();
  }
  uint8_t full = 1;
  if (entry->HasAlpha && !BlockBytes(*entry, l.alphaOffset, &full, 1, false)) return false;
  if (!entry->HasAlpha || full != 0) {
    image.RemoveAlphaChannel(false, clWhite);
    return true;
  }
  TIEBitmap* alpha = image.GetAlphaChannel();
  if (alpha == nullptr || alpha->IsEmpty()) return false;
  if (!TransferRows(*entry, l.alphaOffset + 1, l.alphaRowLen, *alpha, false, buffer)) return false;
  alpha->Full = false;
  return true;
}

bool TIEVirtualImageList::CopyEntryToBitmapCached(TIEVirtualImageEntry* entry, TIEBitmap& image) {
  const int32_t cached = FindCachedBitmap(entry);
  if (cached >= 0) {
    image.Assign(BitmapCache[static_cast<size_t>(cached)].bitmap.get());
    return !image.IsEmpty();
  }
  image.FreeImage(true);
  return CopyEntryToBitmap(entry, image);
}

bool TIEVirtualImageList::CopyBitmapToEntry(TIEVirtualImageEntry* entry, TIEBaseBitmap& image) {
  if (entry == nullptr) return false;
  const int32_t width = image.GetWidth(), height = image.GetHeight(), bits = image.GetBitCount();
  const TIEPixelFormat format = image.GetPixelFormat();
  const bool hasAlpha = AlphaOf(image) != nullptr;
  // The image goes into a block of its own first, never over the entry's: a write that fails
  // part-way (a full disk, a file-size limit, a file system that takes no room ahead) leaves the
  // entry with its old block and pixels, whole. The entry moves to the new block only once
  // every byte is written, and its old block is freed then.
  TIEVirtualImageEntry written;
  if (!LayOut(&written, width, height, bits, format, hasAlpha, false)) return false;
  if (!WriteImage(written, image)) {
    FreeBlock(written.Position, written.Size);
    return false;
  }
  // A copy of the old block in memory would only be stale.
  ForgetMapping(entry);
  const TIEVirtualImageEntry old = *entry;
  // The user fields take the new size only when the layout changes.
  if (width == old.Width && height == old.Height && bits == old.BitsPerPixel && format == old.PixelFormat &&
      hasAlpha == old.HasAlpha && !old.Packed) {
    written.UserData = old.UserData;
    written.UserValue = old.UserValue;
  }
  written.HandedOut = old.HandedOut;
  written.AccessMode = old.AccessMode;
  *entry = written;
  FreeBlockOf(old);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Lending images

int32_t TIEVirtualImageList::FindCachedBitmap(const TIEVirtualImageEntry* entry) const {
  for (size_t i = 0; i < BitmapCache.size(); ++i) {
    if (BitmapCache[i].entry == entry) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t TIEVirtualImageList::FindCachedBitmap(const TIEBitmap* image) const {
  for (size_t i = 0; i < BitmapCache.size(); ++i) {
    if (BitmapCache[i].bitmap.get() == image) return static_cast<int32_t>(i);
  }
  return -1;
}

std::shared_ptr<TIEBitmap> TIEVirtualImageList::GetBitmap(TIEVirtualImageEntry* entry) {
  if (entry == nullptr) return nullptr;
  const int32_t cached = FindCachedBitmap(entry);
  if (cached >= 0) {
    TCachedBitmap& record = BitmapCache[static_cast<size_t>(cached)];
    ++record.references;
    return record.bitmap;
  }
  auto image = std::make_shared<TIEBitmap>();
  if (!CopyEntryToBitmap(entry, *image)) return nullptr;
  BitmapCache.push_back({entry, image, 1});
  entry->HandedOut = true;
  return image;
}

bool TIEVirtualImageList::ReleaseBitmap(TIEBitmap* image, bool writeBack) {
  if (image == nullptr) return false;
  // A platform bitmap may have been resized or reformatted by its canvas users.
  if (image->GetLocation() == ieTBitmap) image->UpdateFromTBitmap();
  const int32_t cached = FindCachedBitmap(image);
  if (cached < 0) return false;
  TCachedBitmap& record = BitmapCache[static_cast<size_t>(cached)];
  TIEVirtualImageEntry* entry = record.entry;
  const bool ok = !writeBack || CopyBitmapToEntry(entry, *image);
  // Whoever holds the image sees the page as the store keeps it, not pixels it could not take.
  if (!ok) CopyEntryToBitmap(entry, *image);
  if (--record.references <= 0) {
    entry->HandedOut = false;
    BitmapCache.erase(BitmapCache.begin() + cached);
  }
  return ok;
}

const TIEVirtualImageEntry* TIEVirtualImageList::LentEntry(const TIEBitmap* image) const {
  const int32_t cached = FindCachedBitmap(image);
  return cached >= 0 ? BitmapCache[static_cast<size_t>(cached)].entry : nullptr;
}

bool TIEVirtualImageList::ReleaseBitmapOfEntry(TIEVirtualImageEntry* entry, bool writeBack) {
  const int32_t cached = FindCachedBitmap(entry);
  return cached >= 0 && ReleaseBitmap(BitmapCache[static_cast<size_t>(cached)].bitmap.get(), writeBack);
}

// ---------------------------------------------------------------------------------------------
// Queries

int32_t TIEVirtualImageList::GetImageWidth(TIEVirtualImageEntry* entry) {
  const int32_t cached = FindCachedBitmap(entry);
  return cached >= 0 ? BitmapCache[static_cast<size_t>(cached)].bitmap->GetWidth() : entry->Width;
}

int32_t TIEVirtualImageList::GetImageHeight(TIEVirtualImageEntry* entry) {
  const int32_t cached = FindCachedBitmap(entry);
  return cached >= 0 ? BitmapCache[static_cast<size_t>(cached)].bitmap->GetHeight() : entry->Height;
}

TIEPixelFormat TIEVirtualImageList::GetImagePixelFormat(TIEVirtualImageEntry* entry) {
  const int32_t cached = FindCachedBitmap(entry);
  return cached >= 0 ? BitmapCache[static_cast<size_t>(cached)].bitmap->GetPixelFormat()
                     : entry->PixelFormat;
}

std::shared_ptr<uint8_t> TIEVirtualImageList::GetImageBits(TIEVirtualImageEntry* entry) {
  const int32_t cached = FindCachedBitmap(entry);
  if (cached >= 0) {
    const std::shared_ptr<TIEBitmap>& image = BitmapCache[static_cast<size_t>(cached)].bitmap;
    return AddressIn(image, *image, image->GetScanline(image->GetHeight() - 1));
  }
  if (!MapImage(entry, ieaRead)) return nullptr;
  return std::shared_ptr<uint8_t>(entry->Mapped, entry->Mapped.get());
}

std::shared_ptr<uint8_t> TIEVirtualImageList::GetImagePalette(TIEVirtualImageEntry* entry) {
  const int32_t cached = FindCachedBitmap(entry);
  if (cached >= 0) {
    const std::shared_ptr<TIEBitmap>& image = BitmapCache[static_cast<size_t>(cached)].bitmap;
    auto* palette = reinterpret_cast<uint8_t*>(image->GetPaletteBuffer());
    return palette != nullptr ? std::shared_ptr<uint8_t>(image, palette) : nullptr;
  }
  if (entry->PixelFormat != ie8p || !MapImage(entry, ieaRead)) return nullptr;
  return std::shared_ptr<uint8_t>(entry->Mapped, entry->Mapped.get() + LayoutOf(*entry).paletteOffset);
}

std::shared_ptr<uint8_t> TIEVirtualImageList::GetAlphaBits(TIEVirtualImageEntry* entry) {
  const int32_t cached = FindCachedBitmap(entry);
  if (cached >= 0) {
    const std::shared_ptr<TIEBitmap>& image = BitmapCache[static_cast<size_t>(cached)].bitmap;
    if (!image->HasAlphaChannel()) return nullptr;
    TIEBitmap* alpha = image->GetAlphaChannel();
    return AddressIn(image, *alpha, alpha->GetScanline(alpha->GetHeight() - 1));
  }
  if (!entry->HasAlpha || !MapImage(entry, ieaRead)) return nullptr;
  const TBlockLayout l = LayoutOf(*entry);
  if (entry->Mapped[l.alphaOffset] != 0) return nullptr;
  return std::shared_ptr<uint8_t>(entry->Mapped, entry->Mapped.get() + l.alphaOffset + 1);
}
