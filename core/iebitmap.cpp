// The image container: storage allocation and the choice of location, row addressing,
// palette, alpha channel, and the copies and hand-overs that move rows between images and
// locations.
#include "core/iebitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <tuple>

#include "core/iebitmap_access.h"
#include "core/ieencoders.h"
#include "core/iefilebuffer.h"
#include "core/iememory.h"
#include "platform/tbitmap.h"
#include "platform/tcanvas.h"

namespace {

// File-located rows from this size up are shared by a copy rather than copied.
constexpr int64_t kSharedRowsFloor = int64_t(16) << 20;

// Threshold of a new image when the physical memory cannot be asked.
constexpr int64_t kFallbackMemoryThreshold = 33554432;
// Images larger than physical memory / this go to a file.
constexpr double kMemoryThresholdDivisor = 1.3;
// The single block starts on this boundary; the block is allocated with twice as much slack.
constexpr uintptr_t kPixelAlignment = 64;
// Aligning moves the start by at most 63 bytes, so the rows still fit behind it.
constexpr int64_t kPixelBlockSlack = 2 * kPixelAlignment;
// Segmented allocation starts with this many segments and doubles on failure.
constexpr int64_t kFirstSegmentCount = 4;
// Beyond the first try, segments smaller than this are not worth having: the file is better.
constexpr int64_t kMinSegmentSize = 10485760;
// Upper bound of the segment table; 65536 segments of at least 10 MB exceed any real memory,
// so a request that needs more is refused before its table grows huge.
constexpr int64_t kMaxSegmentCount = 65536;
// Alpha value of an opaque pixel.
constexpr uint8_t kOpaqueAlpha = 255;

// A negative IEPixelBlockLimit means no limit. The limit applies to one block, so a segmented
// image may exceed it in total.
bool WithinBlockLimit(int64_t size) { return IEPixelBlockLimit < 0 || size <= IEPixelBlockLimit; }

// One block by allocation method (an ieamAuto block left uncleared when asked); nullptr when it
// cannot be had.
uint8_t* AllocateBlock(uint8_t method, int64_t size, bool uncleared) {
  // The second test refuses sizes near the int64 maximum before they reach an allocator.
  if (!WithinBlockLimit(size) || size > std::numeric_limits<int64_t>::max() / 2) return nullptr;
  switch (method) {
    case ieamHeap: return static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    case ieamGlobalZero: return static_cast<uint8_t*>(IEGlobalAllocZero(size));
    default: return static_cast<uint8_t*>(uncleared ? IEAutoAllocUncleared(size) : IEAutoAlloc(size));
  }
}

// The method must be the one the block was allocated with, since blocks of IEAutoAlloc go back
// through IEAutoFree and the others through free. That is why an image remembers BlockMethod apart
// from AllocationMethod, which may change later.
void FreeBlock(uint8_t method, uint8_t* block) {
  if (method == ieamAuto) {
    IEAutoFree(block);
  } else {
    std::free(block);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and destruction

int64_t IEDefaultMemoryThreshold() {
  // An override of -1 means that none is set; other values, 0 included, are taken as they are.
  if (IEMemoryThresholdOverride != -1) return IEMemoryThresholdOverride;
  const int64_t total = IEGetMemoryInfo(false);
  // With 16 GiB of memory, 17179869184 / 1.3 puts the threshold at about 13.2 billion bytes.
  return total > 0 ? static_cast<int64_t>(static_cast<double>(total) / kMemoryThresholdDivisor)
                   : kFallbackMemoryThreshold;
}

// The threshold is read once here, so a later change of IEMemoryThresholdOverride does not reach
// an image that already exists.
TIEBitmap::TIEBitmap() : FileBuffer(std::make_unique<TIEFileBuffer>()) { MemoryThreshold = IEDefaultMemoryThreshold(); }

// The result of Allocate is not reported: after a failure the image has size 0 x 0, which IsEmpty
// shows.
TIEBitmap::TIEBitmap(int32_t width, int32_t height, TIEPixelFormat format) : TIEBitmap() {
  Allocate(width, height, format);
}

std::unique_ptr<TIEBitmap> TIEBitmap::CreateAsAlphaChannel(int32_t width, int32_t height,
                                                           TIEBitmapLocation location) {
  auto alpha = std::make_unique<TIEBitmap>();
  alpha->IsAlphaChannel = true;
  // A platform bitmap is not used for alpha rows; an image located in one gets its alpha channel
  // in memory.
  alpha->Location = location == ieTBitmap ? ieMemory : location;
  alpha->Allocate(width, height, ie8g);
  alpha->FillAllBytes(kOpaqueAlpha);
  // Set after Allocate, which clears Full whenever it gets new storage.
  alpha->Full = true;
  return alpha;
}

TIEBitmap::~TIEBitmap() { FreeImage(true); }

// ---------------------------------------------------------------------------------------------
// Storage

bool TIEBitmap::Allocate(int32_t width, int32_t height, TIEPixelFormat format) {
  // An empty image is never "unchanged": asking again for a failed size fails again.
  if (!ReallocPending && !IsEmpty() && width == Width && height == Height && format == PixelFormat) {
    // The storage stays as it is, with its old pixels; callers that need zeros use
    // AllocateCleared.
    return true;
  }
  // A bitmap that belongs to someone else is resized in place rather than released, hence
  // ExternalBitmap as keepBitmap.
  const bool ok = Reallocate(width, height, format, true, ExternalBitmap);
  ReallocPending = false;
  return ok;
}

bool TIEBitmap::AllocateCleared(int32_t width, int32_t height, TIEPixelFormat format) {
  // Worked out before Allocate, which clears ReallocPending and sets the new size; afterwards a
  // kept image could not be told from a fresh one.
  const bool kept = !ReallocPending && !IsEmpty() && width == Width && height == Height && format == PixelFormat;
  if (!Allocate(width, height, format)) return false;
  // Kept storage holds old pixels and must be filled. New storage is filled only when its
  // allocator did not already deliver zeros, which saves a pass over a large image.
  if (kept || !StorageStartsZero()) FillAllBytes(0);
  return true;
}

// The pixels may start as old memory, so the caller must write each row in full. The flag reaches
// AllocateInMemory, where it matters for ieamAuto blocks, and is dropped again so that the next
// plain Allocate does not inherit it.
bool TIEBitmap::AllocateForOverwrite(int32_t width, int32_t height, TIEPixelFormat format) {
  Overwriting = true;
  const bool ok = Allocate(width, height, format);
  Overwriting = false;
  return ok;
}

// The answer holds just after an allocation, before a row is written: it looks at where the
// storage came from, not at the bytes.
bool TIEBitmap::StorageStartsZero() const {
  switch (Location) {
    case ieFile:
      return true;  // a new file reads as zeros
    case ieMemory:
      if (SegmentCount > 0) return true;
      return BlockMethod == ieamGlobalZero ||
             (BlockMethod == ieamAuto && PixelBlock != nullptr && IEAutoAllocOrigin(PixelBlock) == kAutoAllocZeroed);
    default:
      return false;
  }
}

// Gives up the old storage before asking for the new, so the two do not take memory at the same
// time. The price is that a failure leaves an empty image and the old pixels are gone. With
// keepBitmap the platform bitmap survives, and only the row pointers into it are dropped.
bool TIEBitmap::Reallocate(int32_t width, int32_t height, TIEPixelFormat format, bool freeAlpha,
                           bool keepBitmap) {
  if (keepBitmap) {
    if (freeAlpha) AlphaChannel.reset();
    FreeScanlineCache();
  } else {
    FreeImage(freeAlpha);
  }
  Width = width;
  Height = height;
  PixelFormat = format;
  if (!AllocateStorage()) {
    // A zero size makes IsEmpty true, so that Allocate does not take the failed size for an
    // unchanged one.
    Width = 0;
    Height = 0;
    return false;
  }
  return true;
}

bool TIEBitmap::AllocateStorage() {
  if (Width <= 0 || Height <= 0 || PixelFormat == ieNone || !IEIsValidPixelFormat(PixelFormat)) {
    return false;
  }
  if (PixelFormat == ie8p) {
    try {
      // Cleared, so that a palette nobody filled reads as black rather than as old memory.
      Palette.assign(256, TIERGBTriple{});
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  if (!UpdateLayout()) return false;
  // Widened before multiplying: 50000 rows of 60000 bytes are 3000000000 bytes, more than an int32
  // holds.
  const int64_t size = static_cast<int64_t>(RowLen) * Height;

  // A size equal to the threshold keeps the location it had.
  if (Location == ieFile && size < MemoryThreshold) {
    // The location follows the size in both directions, so a caller that wants rows in a file
    // whatever their size has to lower MemoryThreshold first, as MoveRowsToFile does.
    Location = ieMemory;
  } else if (Location == ieMemory && size > MemoryThreshold) {
    Location = ieFile;
  }

  bool ok = false;
  switch (Location) {
    case ieFile:
      ok = AllocateInFile(size);
      if (ok) break;
      // Without a file the rows are tried in memory even above the threshold.
      Location = ieMemory;
      [[fallthrough]];
    case ieMemory:
      // What the machine cannot give without swapping or failing later is not taken: the rows
      // go to the file location instead, or nowhere.
      ok = IEMemoryCanTake(size) && (AllocateInMemory(size) || AllocateSegments());
      // Memory refused the size, or a file failed before it; with IEFileFallback the file gets a
      // try here, and Location names it before the rows are addressed.
      if (!ok && IEFileFallback) {
        Location = ieFile;
        ok = AllocateInFile(size);
      }
      break;
    case ieTBitmap:
      ok = AllocateInTBitmap(size);
      break;
  }
  // New storage has unknown contents, so callers that know better set Full again afterwards.
  if (ok) Full = false;
  return ok;
}

bool TIEBitmap::UpdateLayout() {
  BitCount = IEBitsPerPixel[PixelFormat];
  ChannelCount = IEChannelsPerPixel[PixelFormat];
  RowLen = IEBitmapRowLen(Width, BitCount, BitAlignment);
  // A negative row length is taken as a failure and stored as 0, which the row methods and IsEmpty
  // treat as no image.
  if (RowLen >= 0) return true;
  RowLen = 0;
  return false;
}

bool TIEBitmap::AllocateInFile(int64_t size) { return FileBuffer->Open("IMG", true, size); }

bool TIEBitmap::AllocateInMemory(int64_t size) {
  uint8_t* block = AllocateBlock(AllocationMethod, size + kPixelBlockSlack, Overwriting);
  if (block == nullptr) return false;
  PixelBlock = block;
  BlockMethod = AllocationMethod;
  // The deleter captures the method by value, because the block may outlive this image when a copy
  // shares it.
  BlockOwner = std::shared_ptr<uint8_t>(block, [method = BlockMethod](uint8_t* b) { FreeBlock(method, b); });
  const auto address = reinterpret_cast<uintptr_t>(block);
  // An address with remainder 16 is moved on by 48 bytes; the outer remainder turns 64 into 0 for
  // an address already aligned. PixelBlock keeps the unaligned start.
  Pixels = block + ((kPixelAlignment - address % kPixelAlignment) % kPixelAlignment);
  return true;
}

// Splits the rows over equal segments when no single block can be had, doubling their number after
// each failure. With 10000 rows of 30000 bytes it tries 4 segments of 75000000 bytes, then 8 and
// 16; 32 would mean 313 rows or 9390000 bytes each, below kMinSegmentSize, so it gives up.
bool TIEBitmap::AllocateSegments() {
  if (!IESegmentedAllocation) return false;
  for (int64_t n = kFirstSegmentCount;;) {
    // Rounded up so that the last rows have a place: 10 rows in 4 segments give 3 rows each, and
    // the last segment holds one row.
    const int64_t rowsPerSegment = (Height + n - 1) / n;
    const int64_t segmentSize = rowsPerSegment * RowLen;
    if (n > kFirstSegmentCount && segmentSize < kMinSegmentSize) return false;
    try {
      Segments.assign(static_cast<size_t>(n), nullptr);
    } catch (const std::bad_alloc&) {
      return false;
    }
    bool all = true;
    for (auto& segment : Segments) {
      // The zeroed allocator is what lets StorageStartsZero answer true for segments.
      segment = WithinBlockLimit(segmentSize) ? static_cast<uint8_t*>(IEGlobalAllocZero(segmentSize))
                                              : nullptr;
      if (segment == nullptr) {
        all = false;
        break;
      }
    }
    if (all) {
      SegmentCount = static_cast<int32_t>(n);
      RowsPerSegment = static_cast<int32_t>(rowsPerSegment);
      return true;
    }
    // The segments already obtained are returned before smaller ones are tried, since they would
    // take the memory the next round needs.
    FreeSegments();
    n *= 2;
    // Past this point a segment would hold about one row, or the table would grow too long.
    if (n >= Height || n > kMaxSegmentCount) return false;
  }
}

bool TIEBitmap::AllocateInTBitmap(int64_t size) {
  const int64_t physical = IEGetMemoryInfo(false);
  // A physical size that could not be found out does not refuse the bitmap.
  if (physical > 0 && size > physical) return false;
  TPixelFormat format = pf24bit;
  switch (PixelFormat) {
    case ie1g: format = pf1bit; break;
    case ie8p:
    case ie8g: format = pf8bit; break;
    case ie16g:
      // A platform bitmap has no 16-bit grey: the image becomes 8-bit grey.
      format = pf8bit;
      PixelFormat = ie8g;
      break;
    case ie24RGB: format = pf24bit; break;
    case ie32RGB: format = pf32bit; break;
    default: return false;
  }
  try {
    // A bitmap already present is reused, which is how an external one keeps its identity through
    // Reallocate.
    if (VclBitmap == nullptr) {
      OwnedBitmap = std::make_unique<TBitmap>();
      VclBitmap = OwnedBitmap.get();
    }
    // Shrinking to 1 x 1 first means the format changes work on one pixel instead of on the old
    // image.
    if (!VclBitmap->SetSize(1, 1) || !VclBitmap->SetPixelFormat(pfDevice) ||
        !VclBitmap->SetPixelFormat(format) || !VclBitmap->SetSize(Width, Height)) {
      return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Set again because 16-bit grey has become 8-bit grey above, and UpdateLayout counted 16 bits.
  BitCount = IEBitsPerPixel[PixelFormat];
  ChannelCount = IEChannelsPerPixel[PixelFormat];
  // The platform bitmap lays its rows out itself (always 32-bit aligned).
  RowLen = VclBitmap->RowBytes();
  // The grey palette is also the mark by which UpdateFromTBitmap tells ie8g from ie8p; without it
  // the image would turn into a palette image at the next GetPixelFormat.
  if (PixelFormat == ie8g) IESetGrayPalette(VclBitmap);
  BuildScanlineCache();
  return true;
}

// Segments come from IEGlobalAllocZero, whose blocks are released with free.
void TIEBitmap::FreeSegments() {
  for (uint8_t* segment : Segments) std::free(segment);
  Segments.clear();
  SegmentCount = 0;
  RowsPerSegment = 0;
}

void TIEBitmap::FreePixelBlock() {
  // Dropping the owner frees the block only when no copy shares it. Pixels from EncapsulateMemory
  // belong to the caller, so just the pointers go.
  if (!ExternalPixels) BlockOwner.reset();
  PixelBlock = nullptr;
  Pixels = nullptr;
}

// Releases the rows wherever they lie, and leaves palette, alpha channel and size to the caller.
// Mapped regions go before the file closes, and ExternalPixels is cleared after FreePixelBlock has
// read it. An external platform bitmap is let go without being destroyed, because OwnedBitmap does
// not hold it.
void TIEBitmap::FreeStorage() {
  Preview.reset();
  ReleaseFileRegions();
  FileBuffer->Close();
  FreePixelBlock();
  OwnedBitmap.reset();
  VclBitmap = nullptr;
  FreeScanlineCache();
  FreeSegments();
  ExternalPixels = false;
  ExternalBitmap = false;
}

// Location, PixelFormat and the row order stay, so a following Allocate starts from the same
// location.
void TIEBitmap::FreeImage(bool freeAlpha) {
  if (freeAlpha) AlphaChannel.reset();
  Palette.clear();
  FreeStorage();
  Width = 0;
  Height = 0;
  RowLen = 0;
  BitCount = 0;
  ChannelCount = 0;
  Full = false;
}

bool TIEBitmap::IsEmpty() const { return Width == 0 || Height == 0 || RowLen == 0 || BitCount == 0; }

void TIEBitmap::ReleaseMappedRow() {
  // One unpinned row is mapped at a time, so a pointer from GetScanline in a file image ends with
  // the next GetScanline call.
  if (MappedRow != nullptr) FileBuffer->Unmap(MappedRow);
  MappedRow = nullptr;
}

void TIEBitmap::ReleaseFileRegions() {
  ReleaseMappedRow();
  // Pointers from GetPinnedScanline are invalid from here on, also for rows not yet unpinned.
  for (const TIEPinnedRow& pinned : PinnedRows) FileBuffer->Unmap(pinned.region);
  PinnedRows.clear();
}

// ---------------------------------------------------------------------------------------------
// Size and layout

int32_t TIEBitmap::GetWidth() {
  // The platform bitmap can be changed without going through this class, so this and the other
  // layout getters read it again before they answer.
  if (Location == ieTBitmap) UpdateFromTBitmap();
  return Width;
}

int32_t TIEBitmap::GetHeight() {
  if (Location == ieTBitmap) UpdateFromTBitmap();
  return Height;
}

int32_t TIEBitmap::GetBitCount() {
  if (Location == ieTBitmap) UpdateFromTBitmap();
  return BitCount;
}

TIEPixelFormat TIEBitmap::GetPixelFormat() {
  if (Location == ieTBitmap) UpdateFromTBitmap();
  return PixelFormat;
}

int32_t TIEBitmap::GetRowLen() {
  if (Location == ieTBitmap) UpdateFromTBitmap();
  return RowLen;
}

int32_t TIEBitmap::GetChannelCount() {
  if (Location == ieTBitmap) UpdateFromTBitmap();
  return ChannelCount;
}

// ---------------------------------------------------------------------------------------------
// Rows

int32_t TIEBitmap::StorageRow(int32_t y) const { return TopDown != 0 ? Height - y - 1 : y; }

// The product is taken in 64 bits because a file image may be larger than 2 GiB.
int64_t TIEBitmap::FileOffset(int32_t row) const { return static_cast<int64_t>(row) * RowLen; }

// Returns nullptr for a row out of range or one that cannot be had, so callers must test it. In a
// single block of 4 rows, y = 0 lies at 3 x RowLen without TopDown; with TopDown its storage row
// is 3 and it lies at offset 0. A write access can replace shared storage, which makes row
// pointers taken earlier unfit for writing.
uint8_t* TIEBitmap::GetScanline(int32_t y) {
  if (y < 0 || y >= Height || RowLen == 0) return nullptr;
  // A row that may be written makes the preview stale.
  if ((AccessMode & ieaWrite) != 0) Preview.reset();
  const int32_t row = StorageRow(y);
  switch (Location) {
    case ieMemory:
      if (SegmentCount > 0) {
        // With 3 rows per segment, storage row 7 is the second row of segment 2.
        return Segments[static_cast<size_t>(row / RowsPerSegment)] +
               static_cast<int64_t>(row % RowsPerSegment) * RowLen;
      }
      // Rows shared with a copy are made this image's own before they are written.
      if ((AccessMode & ieaWrite) != 0 && BlockOwner != nullptr && BlockOwner.use_count() > 1) {
        if (!OwnRows()) return nullptr;
        // OwnRows may have moved the rows to a file; the second call then takes the file branch.
        if (Location == ieFile) return GetScanline(y);
      }
      // The single block lies bottom-up, like a device-independent bitmap.
      return Pixels + static_cast<int64_t>(RowLen) * (Height - row - 1);
    case ieFile:
      ReleaseMappedRow();
      // A file shared with a copy is separated before the row is mapped for writing, or the change
      // would show in the other image too.
      if ((AccessMode & ieaWrite) != 0 && !OwnRows()) return nullptr;
      MappedRow = FileBuffer->Map(AccessMode, RowLen, FileOffset(row));
      return MappedRow;
    case ieTBitmap:
      // The test guards against a platform bitmap that has fewer rows than Height says.
      return static_cast<size_t>(row) < RowCache.size() ? RowCache[static_cast<size_t>(row)] : nullptr;
  }
  return nullptr;
}

// For callers that need several rows of a file image at once: each region stays mapped until
// UnpinScanline or ReleaseFileRegions. In the other locations this is plain GetScanline and
// nothing is recorded.
uint8_t* TIEBitmap::GetPinnedScanline(int32_t y) {
  if (Location != ieFile) return GetScanline(y);
  if (y < 0 || y >= Height || RowLen == 0) return nullptr;
  if ((AccessMode & ieaWrite) != 0) Preview.reset();
  ReleaseMappedRow();
  if ((AccessMode & ieaWrite) != 0 && !OwnRows()) return nullptr;
  uint8_t* region = FileBuffer->Map(AccessMode, RowLen, FileOffset(StorageRow(y)));
  if (region != nullptr) PinnedRows.push_back({y, region});
  return region;
}

void TIEBitmap::UnpinScanline(int32_t y) {
  if (Location != ieFile) return;
  // A row pinned twice has two entries, and one call removes one of them, so pins and unpins must
  // pair up.
  const auto found = std::find_if(PinnedRows.begin(), PinnedRows.end(),
                                  [y](const TIEPinnedRow& pinned) { return pinned.row == y; });
  if (found == PinnedRows.end()) return;
  FileBuffer->Unmap(found->region);
  PinnedRows.erase(found);
}

void TIEBitmap::BuildScanlineCache() {
  RowCache.clear();
  if (VclBitmap == nullptr) return;
  const int32_t rows = VclBitmap->GetHeight();
  RowCache.resize(static_cast<size_t>(std::max(rows, 0)));
  // These pointers hold as long as the platform bitmap keeps its memory; UpdateFromTBitmap checks
  // for that.
  for (int32_t y = 0; y < rows; ++y) RowCache[static_cast<size_t>(y)] = VclBitmap->ScanLine(y);
}

void TIEBitmap::FreeScanlineCache() {
  RowCache.clear();
  RowCache.shrink_to_fit();
}

void TIEBitmap::FillAllBytes(uint8_t value) {
  TIEAccessScope writeOnly(*this, ieaWrite);
  for (int32_t y = 0; y < Height; ++y) {
    // RowLen includes the padding at the end of the row, which is filled as well. A row that
    // cannot be had is skipped silently.
    if (uint8_t* row = GetScanline(y)) std::memset(row, value, static_cast<size_t>(RowLen));
  }
}

// ---------------------------------------------------------------------------------------------
// Palette

TIERGBTriple* TIEBitmap::GetPaletteBuffer() { return Palette.empty() ? nullptr : Palette.data(); }

int32_t TIEBitmap::GetPaletteLength() { return static_cast<int32_t>(Palette.size()); }

void TIEBitmap::GetPaletteColor(int32_t i, TIERGBTriple& colour) {
  // An index out of range leaves colour as the caller set it.
  if (i >= 0 && static_cast<size_t>(i) < Palette.size()) colour = Palette[static_cast<size_t>(i)];
}

void TIEBitmap::SetPaletteColor(int32_t i, const TIERGBTriple& colour) {
  if (i < 0 || static_cast<size_t>(i) >= Palette.size()) return;
  Palette[static_cast<size_t>(i)] = colour;
  CopyPaletteToTBitmap();
}

void TIEBitmap::CopyPaletteTo(TIEBaseBitmap* destination) {
  auto* target = dynamic_cast<TIEBitmap*>(destination);
  if (target == nullptr || target == this) return;
  // The target's palette goes even when this image has none, so the target does not keep colours
  // of an earlier image.
  if (!target->Palette.empty()) {
    target->Palette.clear();
    target->PaletteColorCount = 256;
  }
  if (Palette.empty()) return;
  target->Palette = Palette;
  target->PaletteColorCount = PaletteColorCount;
  target->CopyPaletteToTBitmap();
}

void TIEBitmap::CopyPaletteToTBitmap() {
  if (Location != ieTBitmap || VclBitmap == nullptr || Palette.empty()) return;
  std::vector<TRGBQuad> table;
  table.reserve(Palette.size());
  // TRGBQuad starts with blue, so the fields are named here instead of copying the triple as a
  // block.
  for (const TIERGBTriple& c : Palette) table.push_back({c.b, c.g, c.r, 0});
  VclBitmap->SetColorTable(table);
}

// ---------------------------------------------------------------------------------------------
// Alpha channel

TIEBitmap* TIEBitmap::GetAlphaChannel() {
  if (IsAlphaChannel) return nullptr;
  // Created on first use, opaque and with the size the image has now; asking an image without one
  // therefore allocates.
  if (!AlphaChannel) AlphaChannel = CreateAsAlphaChannel(Width, Height, Location);
  return AlphaChannel.get();
}

void TIEBitmap::SetAlphaChannel(std::unique_ptr<TIEBitmap> image) {
  // An alpha channel never has an alpha channel of its own.
  if (IsAlphaChannel) return;
  // The mark keeps GetAlphaChannel from creating a nested channel, and makes UpdateFromTBitmap
  // read 8 bits as grey.
  if (image) image->IsAlphaChannel = true;
  AlphaChannel = std::move(image);
}

void TIEBitmap::RemoveAlphaChannel(bool merge, TColor background) {
  if (IsAlphaChannel || !AlphaChannel) return;
  // Blending works on three bytes per pixel; in other formats the channel is dropped and the
  // pixels stay as they are.
  if (merge && PixelFormat == ie24RGB && !IsEmpty()) {
    const TColor rgb = ColorToRGB(background);
    // Stored order blue, green, red; a TColor has red in its low byte.
    const int bg[3] = {static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                       static_cast<int>(rgb & 0xFF)};
    TIEAccessScope readAlpha(*AlphaChannel, ieaRead);
    // The channel may differ in size from the image; pixels it does not cover keep their colour.
    const int32_t rows = std::min(Height, AlphaChannel->Height);
    const int32_t columns = std::min(Width, AlphaChannel->Width);
    for (int32_t y = 0; y < rows; ++y) {
      uint8_t* pixel = GetScanline(y);
      const uint8_t* alpha = AlphaChannel->GetScanline(y);
      if (pixel == nullptr || alpha == nullptr) continue;
      for (int32_t x = 0; x < columns; ++x, pixel += 3) {
        // A black sample on a white background with alpha 128 gives (0 - 255) * 128 >> 8 = -128,
        // hence 255 - 128 = 127.
        for (int c = 0; c < 3; ++c) {
          // Arithmetic shift: the division rounds toward minus infinity for negative values.
          pixel[c] = static_cast<uint8_t>(bg[c] + (((pixel[c] - bg[c]) * alpha[x]) >> 8));
        }
      }
    }
  }
  AlphaChannel.reset();
}

// ---------------------------------------------------------------------------------------------
// Copies, relocation and wrapped storage

void TIEBitmap::CopyRowsFrom(TIEBitmap* source) {
  if (PixelFormat != source->PixelFormat) {
    // Only a platform bitmap changes the format it is given (16-bit grey becomes 8-bit grey):
    // the samples are converted rather than copied byte for byte.
    TIEBitmap converted;
    converted.Location = ieMemory;
    converted.MemoryThreshold = source->MemoryThreshold;
    if (converted.Allocate(source->Width, source->Height, PixelFormat) &&
        converted.CopyAndConvertFormat(*source)) {
      // The second call finds equal formats and so does not convert again: the temporary image
      // starts in memory and can at most move to a file, and neither changes its format.
      CopyRowsFrom(&converted);
    }
    return;
  }
  TIEAccessScope readSource(*source, ieaRead);
  TIEAccessScope writeThis(*this, ieaWrite);
  const int32_t rows = std::min(Height, source->Height);
  if (Location == ieFile && source->Location == ieFile && RowLen == source->RowLen &&
      TopDown == source->TopDown && rows == Height) {
    ReleaseFileRegions();
    source->ReleaseFileRegions();
    // With the same row length and order the files match byte for byte and can be copied whole. If
    // that fails, the loop below copies row by row.
    if (source->FileBuffer->CopyTo(*FileBuffer, 0, static_cast<int64_t>(RowLen) * Height)) return;
  }
  // Row lengths can differ for the same width, as when a platform bitmap pads to 32 bits and the
  // other image does not; the shorter one bounds the copy.
  const auto length = static_cast<size_t>(std::min(RowLen, source->RowLen));
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t* to = GetScanline(y);
    const uint8_t* from = source->GetScanline(y);
    if (to != nullptr && from != nullptr) std::memcpy(to, from, length);
  }
}

// Lets a copy of a large image start without copying pixels: both images refer to one file or
// block until one of them asks for write access and OwnRows separates it. 3000 rows of 12000 bytes
// (36000000) are shared, 1000 rows of 3000 bytes are copied. Segments, the caller's own pixels and
// platform bitmaps are not shared.
bool TIEBitmap::ShareRowsOf(TIEBitmap* source) {
  const bool inFile = source->Location == ieFile && source->FileBuffer->IsOpen();
  const bool inBlock = source->Location == ieMemory && source->BlockOwner != nullptr && source->SegmentCount == 0 &&
                       !source->ExternalPixels;
  if ((!inFile && !inBlock) || Location == ieTBitmap || int64_t{source->RowLen} * source->Height < kSharedRowsFloor)
    return false;
  if (inFile) source->ReleaseFileRegions();
  // From here on the old storage is gone, so after a false the caller has to allocate anew, as
  // Assign and AssignImage do. The refusals above leave this image untouched.
  FreeStorage();
  if (inFile && !FileBuffer->ShareFileOf(*source->FileBuffer)) return false;
  // Copying BlockOwner raises its use count, which is how GetScanline sees that the block is
  // shared.
  if (inBlock)
    std::tie(BlockOwner, PixelBlock, BlockMethod, Pixels) =
        std::tie(source->BlockOwner, source->PixelBlock, source->BlockMethod, source->Pixels);
  Location = source->Location;
  Width = source->Width;
  Height = source->Height;
  PixelFormat = source->PixelFormat;
  BitCount = source->BitCount;
  ChannelCount = source->ChannelCount;
  RowLen = source->RowLen;
  BitAlignment = source->BitAlignment;
  TopDown = source->TopDown;
  Full = false;
  return true;
}

// Returns true at once when nothing is shared. Otherwise this image gets its own copy, in memory
// if the threshold and the machine allow it, else in a file; Location may thus change under the
// caller.
bool TIEBitmap::OwnRows() {
  const int64_t size = static_cast<int64_t>(RowLen) * Height;
  if (Location == ieFile) return !FileBuffer->IsShared() || FileBuffer->Unshare(size);
  if (Location != ieMemory || BlockOwner == nullptr || BlockOwner.use_count() < 2) return true;
  // The shared block stays with the others; this image takes a copy of it.
  const std::shared_ptr<uint8_t> shared = BlockOwner;
  // AllocateInMemory overwrites these fields, so the old values are kept for the copy and for
  // going back.
  uint8_t* const sharedBlock = PixelBlock;
  uint8_t* const sharedPixels = Pixels;
  const uint8_t sharedMethod = BlockMethod;
  if (size <= MemoryThreshold && IEMemoryCanTake(size) && AllocateInMemory(size)) {
    std::memcpy(Pixels, sharedPixels, static_cast<size_t>(size));
    return true;
  }
  if (!AllocateInFile(size)) {
    // Still shared: the copy could not be had.
    std::tie(BlockOwner, PixelBlock, BlockMethod, Pixels) = std::tie(shared, sharedBlock, sharedMethod, sharedPixels);
    return false;
  }
  // The single block lies bottom-up; the file holds storage row r at r x RowLen.
  BlockOwner.reset();
  PixelBlock = nullptr;
  Pixels = nullptr;
  Location = ieFile;
  for (int32_t row = 0; row < Height; ++row) {
    uint8_t* to = FileBuffer->Map(ieaWrite, RowLen, FileOffset(row));
    if (to == nullptr) return false;
    std::memcpy(to, sharedPixels + static_cast<int64_t>(RowLen) * (Height - row - 1), static_cast<size_t>(RowLen));
    FileBuffer->Unmap(to);
  }
  return true;
}

void TIEBitmap::Assign(TIEBaseBitmap* source) {
  auto* from = dynamic_cast<TIEBitmap*>(source);
  if (from == nullptr || from == this) return;
  // The storage now comes from a copy, so the next Allocate must not take an equal size as a
  // reason to keep it.
  ReallocPending = true;
  if (Location == ieTBitmap && from->IsEmpty()) return;
  BitAlignment = from->BitAlignment;
  const bool keepBitmap = Location == ieTBitmap;
  if (ShareRowsOf(from)) {
    // Reallocate drops the old alpha channel in the other branch; sharing bypasses it, so it is
    // done here.
    AlphaChannel.reset();
  } else if (!Reallocate(from->Width, from->Height, from->PixelFormat, true, keepBitmap)) {
    return;
  } else {
    CopyRowsFrom(from);
  }
  // Has to follow the copy, because both ways of getting the rows clear Full.
  Full = from->Full;
  if (!IsAlphaChannel) {
    if (from->AlphaChannel) {
      // The recursion ends one level down, since the channel is marked IsAlphaChannel and skips
      // this block.
      GetAlphaChannel()->Assign(from->AlphaChannel.get());
    } else {
      RemoveAlphaChannel(false, clWhite);
    }
  }
  from->CopyPaletteTo(this);
  BWConversion = from->BWConversion;
  // Set last: writing the rows drops the preview.
  Preview = Location == ieTBitmap ? nullptr : from->Preview;
}

// Takes pixels and palette but leaves this image's own alpha channel in place, unlike Assign. An
// empty source changes nothing.
void TIEBitmap::AssignImage(TIEBitmap* source) {
  if (source == nullptr || source == this || source->IsEmpty()) return;
  ReallocPending = true;
  const bool keepBitmap = Location == ieTBitmap;
  if (!ShareRowsOf(source)) {
    if (!Reallocate(source->Width, source->Height, source->PixelFormat, false, keepBitmap)) return;
    CopyRowsFrom(source);
  }
  Full = false;
  source->CopyPaletteTo(this);
  Preview = Location == ieTBitmap ? nullptr : source->Preview;
}

// Frees no pixel block or segment itself: it is for an image whose storage has just been moved
// away. The new file buffer is needed because MoveStorageTo leaves the pointer null, while
// FreeStorage uses it without a test.
void TIEBitmap::ResetStorageFields() {
  Width = 0;
  Height = 0;
  BitCount = 0;
  ChannelCount = 0;
  RowLen = 0;
  PixelFormat = ieNone;
  MappedRow = nullptr;
  Palette.clear();
  AlphaChannel.reset();
  Pixels = nullptr;
  PixelBlock = nullptr;
  VclBitmap = nullptr;
  OwnedBitmap.reset();
  RowCache.clear();
  PinnedRows.clear();
  Segments.clear();
  SegmentCount = 0;
  RowsPerSegment = 0;
  FileBuffer = std::make_unique<TIEFileBuffer>();
  Preview.reset();
  Full = false;
  ExternalBitmap = false;
  ExternalPixels = false;
  ReallocPending = true;
}

// Hands over rows, palette and alpha channel without copying pixels; whatever the receiver held is
// freed first. Row pointers stay with their storage, including the mapped regions, which belong to
// the file buffer that moves along. MemoryThreshold and AccessMode are not moved, so the receiver
// keeps its own.
void TIEBitmap::MoveStorageTo(TIEBitmap* destination) {
  if (destination == nullptr || destination == this) return;
  TIEBitmap& d = *destination;
  d.FreeImage(true);
  d.Width = Width;
  d.Height = Height;
  d.BitCount = BitCount;
  d.ChannelCount = ChannelCount;
  d.MappedRow = MappedRow;
  d.RowLen = RowLen;
  d.PixelFormat = PixelFormat;
  d.Palette = std::move(Palette);
  d.AlphaChannel = std::move(AlphaChannel);
  d.IsAlphaChannel = IsAlphaChannel;
  d.Pixels = Pixels;
  d.PixelBlock = PixelBlock;
  d.BlockMethod = BlockMethod;
  d.BlockOwner = std::move(BlockOwner);
  d.VclBitmap = VclBitmap;
  d.OwnedBitmap = std::move(OwnedBitmap);
  d.Location = Location;
  d.Full = Full;
  d.ExternalBitmap = ExternalBitmap;
  d.ExternalPixels = ExternalPixels;
  d.RowCache = std::move(RowCache);
  d.SegmentCount = SegmentCount;
  d.RowsPerSegment = RowsPerSegment;
  d.Segments = std::move(Segments);
  d.FileBuffer = std::move(FileBuffer);
  d.Preview = std::move(Preview);
  d.PinnedRows = std::move(PinnedRows);
  d.BWConversion = BWConversion;
  d.BitAlignment = BitAlignment;
  d.AllocationMethod = AllocationMethod;
  // The row order belongs to the storage: the receiver must read the rows the way they lie.
  d.TopDown = TopDown;
  ResetStorageFields();
}

void TIEBitmap::MoveRowsToFile() {
  if (AlphaChannel != nullptr) AlphaChannel->MoveRowsToFile();
  if (Location != ieMemory) return;
  const int64_t threshold = MemoryThreshold;
  // Without this, AllocateStorage would bring an image smaller than the threshold straight back to
  // memory; no size is below 0. The old value returns afterwards for later allocations.
  MemoryThreshold = 0;
  SetLocation(ieFile);
  MemoryThreshold = threshold;
}

void TIEBitmap::SetLocation(TIEBitmapLocation location) {
  if (location == Location) return;
  ReallocPending = true;
  TIEBitmap held;
  // The old rows wait in held while the new storage is allocated, so both exist for a time. The
  // alpha channel waits there too, out of reach of Allocate, which would delete it.
  MoveStorageTo(&held);
  Location = location;
  if (!held.IsEmpty()) {
    if (!Allocate(held.Width, held.Height, held.PixelFormat)) {
      // The rows cannot go there: keep them where they were.
      held.MoveStorageTo(this);
      return;
    }
    CopyRowsFrom(&held);
    Palette = held.Palette;
    CopyPaletteToTBitmap();
    Full = held.Full;
    // The same pixels: their reduced preview still shows them.
    Preview = std::move(held.Preview);
  }
  // Also done for an empty image, which has no rows to copy but may have an alpha channel.
  IsAlphaChannel = held.IsAlphaChannel;
  AlphaChannel = std::move(held.AlphaChannel);
}

// Wraps the caller's pixels without copying them. They stay the caller's property, must outlive
// their use here, and must hold height rows of the length that UpdateLayout works out from width,
// format and BitAlignment. With freeFirst the old image is gone even when the arguments are then
// refused.
void TIEBitmap::EncapsulateMemory(uint8_t* pixels, int32_t width, int32_t height,
                                  TIEPixelFormat format, bool freeFirst, bool topDown) {
  if (freeFirst) FreeImage(true);
  if (pixels == nullptr || !IEIsValidPixelFormat(format) || format == ieNone || width <= 0 ||
      height <= 0) {
    return;
  }
  // The old storage is replaced; only palette and alpha channel may stay.
  FreeStorage();
  Full = false;
  Width = width;
  Height = height;
  PixelFormat = format;
  if (!UpdateLayout()) {
    Width = 0;
    Height = 0;
    return;
  }
  Location = ieMemory;
  // Keeps FreePixelBlock from freeing the buffer and ShareRowsOf from sharing it with an image
  // that might live longer.
  ExternalPixels = true;
  Pixels = pixels;
  PixelBlock = pixels;
  // With topDown row 0 lies at the start of the buffer, otherwise at its end.
  TopDown = topDown ? 1 : 0;
  if (PixelFormat == ie8p && Palette.empty()) Palette.assign(256, TIERGBTriple{});
}

// Brings the fields in line with the platform bitmap, which decides on size, format and palette in
// this location. The layout getters call it; GetScanline does not, so after an outside change a
// getter has to run before rows are read.
void TIEBitmap::UpdateFromTBitmap() {
  if (VclBitmap == nullptr) return;
  TIEPixelFormat format = ie24RGB;
  switch (VclBitmap->GetPixelFormat()) {
    case pf1bit: format = ie1g; break;
    // Eight bits alone do not tell grey from palette colours, so the colour table decides, except
    // for an alpha channel, which is grey by definition.
    case pf8bit: format = IsAlphaChannel || IEIsGrayPalette(VclBitmap) ? ie8g : ie8p; break;
    // The device layout has four bytes per pixel like pf32bit.
    case pfDevice:
    case pf32bit: format = ie32RGB; break;
    case pf24bit: format = ie24RGB; break;
  }
  const int32_t width = VclBitmap->GetWidth();
  const int32_t height = VclBitmap->GetHeight();
  if (width != Width || height != Height || format != PixelFormat) {
    Width = width;
    Height = height;
    PixelFormat = format;
    BitCount = IEBitsPerPixel[format];
    ChannelCount = IEChannelsPerPixel[format];
    RowLen = VclBitmap->RowBytes();
    // An alpha channel of the old size no longer matches its image; one that still fits keeps its
    // values.
    if (AlphaChannel && (AlphaChannel->Width != width || AlphaChannel->Height != height)) {
      // New alpha rows are opaque rather than whatever the allocator left there.
      if (AlphaChannel->Allocate(width, height, ie8g)) {
        AlphaChannel->FillAllBytes(kOpaqueAlpha);
        AlphaChannel->Full = true;
      }
    }
    BuildScanlineCache();
  }
  // The bitmap may have moved its memory without changing size or format, which would leave the
  // cached pointers dangling. Comparing the first row's address detects that without walking the
  // rows.
  if (Height > 0 && (RowCache.empty() || VclBitmap->ScanLine(0) != RowCache.front())) {
    BuildScanlineCache();
  }
  if (PixelFormat == ie8p) {
    // The platform bitmap's colour table is the palette of record.
    const std::vector<TRGBQuad> table = VclBitmap->GetColorTable();
    // The palette grows to fit but does not shrink: with 256 entries and a table of 16, entries 16
    // to 255 keep their colours.
    if (Palette.size() < table.size()) Palette.resize(table.size());
    for (size_t i = 0; i < table.size(); ++i) {
      Palette[i] = TIERGBTriple{table[i].rgbBlue, table[i].rgbGreen, table[i].rgbRed};
    }
  }
}
