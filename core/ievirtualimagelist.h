// TIEVirtualImageList: the store of the page images behind the thumbnail strip. Every image is
// kept as one block of raw rows, palette and alpha rows inside one backing store, a private
// self-deleting temporary file or a file in memory (chosen once, at creation). Only a few blocks
// are held in memory at a time: a block is read in ("mapped") on demand and written back when it
// is released, and the least recently mapped block makes room for a new one. An image another
// program wrote into a file of packed rows (TIEPackedRowsFile) may stay there instead, read
// from there until it is written, when it moves into the store.
//
// Images enter and leave the store a bounded number of rows at a time, so that a page never
// needs its size twice in memory; only the address queries map a whole block.
//
// Block layout, all parts back to back:
//   1. the pixel rows, bottom row first, each width x bits per pixel rounded up to 32 bits;
//   2. for ie8p only: the palette, 256 entries of 3 bytes (blue, green, red);
//   3. with alpha: one byte, the alpha channel's Full flag, then the alpha rows, bottom row
//      first, each width bytes rounded up to a multiple of 4.
//
// Ownership. Entries belong to the list and are handed out as plain handles that stay valid
// until the entry is deleted or the list cleared. Images lent out by GetBitmap and addresses
// from the address queries are shared: they stay valid for as long as the caller holds them,
// even after the entry is deleted or its block released (they then no longer write to the
// store). Sizes and positions are 64-bit. Every failure (store, mapping, allocation) is
// reported by the result; a failed add leaves no entry behind.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

enum TIEPixelFormat : uint8_t;
class TIEBaseBitmap;
class TIEBitmap;
class TIEPackedRowsFile;
class TStream;

// One image of the list.
struct TIEVirtualImageEntry {
  int64_t Position = 0;     // offset of the block in the store
  int64_t Size = 0;         // size of the block
  bool HandedOut = false;   // a bitmap of the cache stands for this entry
  int64_t UserData = 0;     // kept for the list's user; the width when laid out
  int64_t UserValue = 0;    // kept for the list's user; the height when laid out
  bool HasAlpha = false;    // the block holds an alpha part
  uint8_t AccessMode = 0;   // of the current or last mapping: ieaRead, ieaWrite or both
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerPixel = 0;
  TIEPixelFormat PixelFormat{};  // ieNone until laid out

 private:
  friend class TIEVirtualImageList;
  std::shared_ptr<uint8_t[]> Mapped;  // the block's copy in memory; empty when not mapped
  // The file of packed rows holding the image (Position and Size are its part there), or
  // nullptr for a block of the store.
  std::shared_ptr<TIEPackedRowsFile> Packed;
};

// A file that another program writes images into (a renderer writing its pages), whose images
// a list takes as they lie there instead of copying them into its store: each is a run of rows
// top row first, every row 3 x width bytes of red, green and blue with no padding (the samples
// of a binary PPM picture). The file has no name and goes when the last image in it goes (or
// the program ends, however it ends); the disk under an image that leaves it is given back at
// once. Reads are by position, so that another thread may watch the file grow meanwhile.
class TIEPackedRowsFile {
 public:
  // A new empty file in folder; nullptr when none can be made there.
  static std::shared_ptr<TIEPackedRowsFile> Create(const std::string& folder);
  ~TIEPackedRowsFile();
  TIEPackedRowsFile(const TIEPackedRowsFile&) = delete;
  TIEPackedRowsFile& operator=(const TIEPackedRowsFile&) = delete;

  // The descriptor, for the program that writes the file.
  int Handle() const { return Fd; }
  // The bytes written so far; -1 when the file cannot be looked at.
  int64_t Size() const;
  // Sets count bytes of the disk aside from position on (the size stays what was written), so
  // that writes there cannot fail for want of room. False, with nothing set aside, when the
  // disk cannot take them and keep its reserve; a file system that sets nothing aside ahead
  // takes the writes as they come.
  bool Reserve(int64_t position, int64_t count);
  // Gives the disk under count bytes from position back; they read as zeros afterwards.
  void Release(int64_t position, int64_t count);
  // Hands the rows of the image of the shape whose top row lies at position to take(y, row) as
  // they lie in the file (y from the top; red, green, blue, 3 x width bytes, valid during the
  // call), a bounded piece of the file read at a time. False when the file holds fewer bytes.
  bool ForEachRow(int64_t position, int32_t width, int32_t height,
                  const std::function<void(int32_t, const uint8_t*)>& take) const;
  // The rows of ForEachRow turned to blue, green, red, into the rows into(y) gives (3 x width
  // bytes each, written before the next is asked for; nullptr skips a row).
  bool ReadRows(int64_t position, int32_t width, int32_t height, const std::function<uint8_t*(int32_t)>& into) const;

 private:
  TIEPackedRowsFile(int fd, const std::string& folder) : Fd(fd), Folder(folder) {}

  int Fd;
  std::string Folder;
};

class TIEVirtualImageList {
 public:
  // Growth step of a new list, and how many further blocks stay mapped beside the newest.
  static constexpr int64_t kInitialGrowthStep = 262144;
  static constexpr int32_t kMappedLimit = 10;

  // prefix names the store; onDisk chooses a temporary file (true) or a file in memory (false).
  // Whether the store could be made is told by IsStoreAllocated; adding retries it.
  TIEVirtualImageList(const std::string& prefix, bool onDisk);
  ~TIEVirtualImageList();
  TIEVirtualImageList(const TIEVirtualImageList&) = delete;
  TIEVirtualImageList& operator=(const TIEVirtualImageList&) = delete;

  // --- Store and space ---
  bool IsStoreAllocated() const { return Store != nullptr; }
  bool IsOnDisk() const { return OnDisk; }
  // Releases every mapping (written back as its mode says) and sizes the store to the planned
  // size, making the store first when there is none (after emptying the list). False when the
  // store cannot be made or sized.
  bool ResetFile();
  // Deletes every entry and lent-out record, and releases the store (its file is deleted).
  void Clear();
  // Grows the planned size by count x height x row length (palette and alpha not counted) and
  // sizes the store. False, with the planned size as it was, when the store cannot take it.
  bool ReserveImages(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t count);
  int64_t GetPlannedSize() const { return PlannedSize; }
  int64_t GetEndPosition() const { return EndPosition; }
  int64_t GetGrowthStep() const { return GrowthStep; }
  // The free blocks, position to size, in position order; adjacent blocks are always merged.
  const std::map<int64_t, int64_t>& GetFreeBlocks() const { return FreeBlocks; }
  // Bytes the store can still grow by: the free disk of its temporary folder beyond the reserve
  // kept there (IETempDiskReserveOf), or the available memory beyond IEMemoryReserve; -1 when
  // unknown.
  int64_t SpaceLeft() const;
  // True once writing a block back to the store has failed.
  bool HadWriteError() const { return WriteError; }
  // Why the store last could not take pixels (grow, or have a block written): the system's
  // error number of the call that failed (EFBIG for a file larger than a file may be, ENOSPC
  // for a full disk, and also when the temporary disk would have been left less than its
  // reserve, ENOMEM when memory ran short); 0 while nothing has failed.
  int LastFailure() const { return Failure; }

  // --- Entries ---
  int32_t ImageCount() const { return static_cast<int32_t>(Entries.size()); }
  TIEVirtualImageEntry* GetEntry(int32_t index) const;
  // Position in the list, -1 for an entry that is not one of the list's.
  int32_t IndexOf(const TIEVirtualImageEntry* entry) const;
  // A new entry at the end of the list with its block mapped for writing; nullptr (and no
  // entry) for an invalid shape or when the store or the mapping fails.
  TIEVirtualImageEntry* AddImage(int32_t width, int32_t height, int32_t bitsPerPixel,
                                 TIEPixelFormat format, bool hasAlpha);
  // An entry holding image's pixels, palette and alpha channel; nullptr as for AddImage.
  TIEVirtualImageEntry* AddBitmap(TIEBaseBitmap& image);
  // A new entry at the end of the list for the ie24RGB image of the shape whose packed rows
  // lie in file from position on: it is read from there (turned into the store's order as it
  // is read) until it is written, when it moves into the store and its part of the file is
  // given back. nullptr for an invalid shape.
  TIEVirtualImageEntry* AddPackedImage(const std::shared_ptr<TIEPackedRowsFile>& file, int64_t position, int32_t width,
                                       int32_t height);
  // For an entry read from a file of packed rows (AddPackedImage) and not lent out: its rows as
  // they lie there (red, green, blue, top row first) handed to take one at a time, without a
  // copy of the image in memory. False for any other entry or when the file holds fewer bytes.
  bool ReadPackedRows(const TIEVirtualImageEntry* entry, const std::function<void(int32_t, const uint8_t*)>& take) const;
  // Deletes an entry: its block becomes free (its part of a packed file goes back to the
  // disk), a lent-out bitmap is detached from it (its holders keep it), and the handle dies.
  // Deleting the last entry shrinks the store back to one growth step.
  void DeleteImage(TIEVirtualImageEntry* entry);
  void DeleteImageAt(int32_t index);

  // --- Mapping ---
  // Makes the block's copy available with the access mode (ieaRead, ieaWrite, ieaReadWrite),
  // releasing the least recently mapped blocks beyond the limit first. False when the memory
  // for the copy cannot be had (a block above IEPixelBlockLimit counts as such). The copy of
  // an image in a packed file has the store's layout; mapped for writing, the image moves into
  // the store first.
  bool MapImage(TIEVirtualImageEntry* entry, uint8_t accessMode);
  // Releases the copy, writing it back when its mode includes writing; false when that write
  // failed.
  bool UnmapImage(TIEVirtualImageEntry* entry);
  void UnmapOldest();
  void UnmapAll();
  int32_t MappedCount() const { return static_cast<int32_t>(MappedEntries.size()); }

  // --- Copies ---
  // Lays an entry out for an image of the shape: finds room (first fit among the free blocks,
  // else at the end, growing the store) and maps it for writing. False, with the entry and
  // the space as they were, when the shape is invalid or the store or the mapping fails.
  bool InitEntry(TIEVirtualImageEntry* entry, int32_t width, int32_t height, int32_t bitsPerPixel,
                 TIEPixelFormat format, bool hasAlpha);
  // image <- entry: size, format, rows, palette and alpha channel. False when the block cannot
  // be read or image cannot be allocated.
  bool CopyEntryToBitmap(TIEVirtualImageEntry* entry, TIEBitmap& image);
  // The same from the lent-out bitmap of the entry when there is one.
  bool CopyEntryToBitmapCached(TIEVirtualImageEntry* entry, TIEBitmap& image);
  // entry <- image, written into a new block first: the entry moves to it once every byte is
  // written, and its old block (or its part of a packed file) is freed then. False, with the
  // entry, its block and its pixels as they were, when no block can be had or the write fails.
  bool CopyBitmapToEntry(TIEVirtualImageEntry* entry, TIEBaseBitmap& image);

  // --- Lending images ---
  // The image of the entry, shared with the list; asking again for the same entry gives the
  // same image and counts one more lending. nullptr when the block cannot be read.
  std::shared_ptr<TIEBitmap> GetBitmap(TIEVirtualImageEntry* entry);
  // Gives a lent image back, stored into its entry first when writeBack is set. The entry
  // stops lending it after as many releases as it was lent. False when writing back failed or
  // the image is not lent out by this list. Pixels the store could not take are not the
  // entry's: the image then takes back what the entry holds, for every holder of it.
  bool ReleaseBitmap(TIEBitmap* image, bool writeBack);
  // The entry whose copy image is (GetBitmap), nullptr for an image not lent by the list.
  const TIEVirtualImageEntry* LentEntry(const TIEBitmap* image) const;
  bool ReleaseBitmapOfEntry(TIEVirtualImageEntry* entry, bool writeBack);
  // Index of the entry's record among the lent images, -1 when none.
  int32_t FindCachedBitmap(const TIEVirtualImageEntry* entry) const;

  // --- Queries (from the lent image while there is one, else from the entry) ---
  int32_t GetImageWidth(TIEVirtualImageEntry* entry);
  int32_t GetImageHeight(TIEVirtualImageEntry* entry);
  TIEPixelFormat GetImagePixelFormat(TIEVirtualImageEntry* entry);
  // The stored bottom row (the start of the block), the palette (ie8p), and the bottom alpha
  // row (nullptr without alpha or when the stored alpha is fully opaque). Each address keeps
  // its memory alive while held; nullptr when the block cannot be read. For a lent image the
  // addresses are its own (none when its rows are in a file), valid while its storage stays.
  std::shared_ptr<uint8_t> GetImageBits(TIEVirtualImageEntry* entry);
  std::shared_ptr<uint8_t> GetImagePalette(TIEVirtualImageEntry* entry);
  std::shared_ptr<uint8_t> GetAlphaBits(TIEVirtualImageEntry* entry);

  int64_t GetEntryUserData(const TIEVirtualImageEntry* entry) const { return entry->UserData; }
  void SetEntryUserData(TIEVirtualImageEntry* entry, int64_t value) { entry->UserData = value; }
  int64_t GetEntryUserValue(const TIEVirtualImageEntry* entry) const { return entry->UserValue; }
  void SetEntryUserValue(TIEVirtualImageEntry* entry, int64_t value) { entry->UserValue = value; }

 private:
  struct TCachedBitmap {
    TIEVirtualImageEntry* entry;
    std::shared_ptr<TIEBitmap> bitmap;
    int32_t references;
  };

  bool AllocateStore();
  // Returns a block to the free space, merging it with its neighbours and with the end.
  void FreeBlock(int64_t position, int64_t size);
  // Takes size bytes from the first free block that holds them; -1 when none does.
  int64_t TakeFreeBlock(int64_t size);
  // Gives an entry's block back: to the store's free space, or to the disk of its packed file.
  void FreeBlockOf(const TIEVirtualImageEntry& entry);
  // InitEntry, mapping the new block for writing only when map is set.
  bool LayOut(TIEVirtualImageEntry* entry, int32_t width, int32_t height, int32_t bitsPerPixel,
              TIEPixelFormat format, bool hasAlpha, bool map);
  // Moves count bytes at offset of the entry's block between bytes and the block's mapped copy
  // when it has one, else the store; false when the store fails.
  bool BlockBytes(TIEVirtualImageEntry& entry, int64_t offset, uint8_t* bytes, int64_t count, bool write);
  // Moves the rows of image to (toStore) or from the rows part at offset of the entry's block,
  // a bounded number of rows at a time through buffer.
  bool TransferRows(TIEVirtualImageEntry& entry, int64_t offset, int64_t storedRowLen, TIEBaseBitmap& image,
                    bool toStore, std::vector<uint8_t>& buffer);
  // Writes image (same shape) into the entry's block; false, with WriteError set, on failure.
  bool WriteImage(TIEVirtualImageEntry& entry, TIEBaseBitmap& image);
  // Notes why the store could not take bytes (Failure): the error number of the call that
  // failed, cleared before it.
  void NoteFailure(int error);
  int32_t FindCachedBitmap(const TIEBitmap* image) const;
  // Drops the mapping without writing it back.
  void ForgetMapping(TIEVirtualImageEntry* entry);

  std::string Prefix;
  bool OnDisk;
  std::unique_ptr<TStream> Store;
  int64_t PlannedSize = 0;
  std::vector<std::unique_ptr<TIEVirtualImageEntry>> Entries;
  std::vector<TIEVirtualImageEntry*> MappedEntries;  // least recently mapped first
  std::map<int64_t, int64_t> FreeBlocks;
  int64_t EndPosition = 0;
  int64_t GrowthStep = kInitialGrowthStep;
  std::vector<TCachedBitmap> BitmapCache;
  int64_t LastAppendSize = 0;
  bool WriteError = false;
  int Failure = 0;
};
