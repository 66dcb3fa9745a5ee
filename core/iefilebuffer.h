// File-backed pixel storage. An image larger than its memory threshold keeps its rows in a
// private temporary file; TIEFileBuffer owns that file and lends byte ranges of it out as
// ordinary heap blocks: a range is read in when mapped (if the access asks for reading) and
// written back when released (if the access recorded at mapping time allows writing).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/tstream.h"

// A file with no name in folder, open for reading and writing, that the system deletes when
// its last descriptor closes (also when the process ends abnormally): O_TMPFILE where the file
// system has it, else a fresh name from mkstemp (prefix and six characters) unlinked at once.
// The descriptor, closed on exec; -1 when no file can be made.
int IECreateUnnamedFile(const std::string& folder, const std::string& prefix);

// A file with no name, in the given folder, that the system deletes when it is closed (also
// when the process ends abnormally). Throws EFCreateError "Unable to create " + folder when
// it cannot be made.
class TIETemporaryFileStream : public THandleStream {
 public:
  explicit TIETemporaryFileStream(const std::string& folder, const std::string& prefix = "IMG");
  // The existing file fileName of the temporary folder folder (one of IECreateTempFile),
  // opened for reading and writing and held to the same reserve: a download or a copy written
  // into a named file stops at the reserve instead of filling the disk. Throws EFOpenError.
  TIETemporaryFileStream(const std::string& folder, const std::string& fileName, bool named);
  // Growing takes the disk space at once, so that later writes cannot run out of it, and is
  // refused (EStreamError) when the growth would eat into the disk's reserve.
  void SetSize(int64_t newSize) override;
  // A write that grows the file asks for the disk in steps (kTempWriteStep) and writes nothing
  // when the growth would eat into the disk's reserve. True after such a refusal.
  int64_t Write(const void* buffer, int64_t count) override;
  bool RefusedForDisk() const { return refusedForDisk_; }

 private:
  std::string folder_;
  int64_t checkedEnd_ = 0;  // writes below this end need no further check
  bool refusedForDisk_ = false;
};
// The step in which writes that grow a temporary file ask the disk for room.
inline constexpr int64_t kTempWriteStep = int64_t(16) << 20;

// A file with no name that lives in memory only (never written to a disk, gone when closed).
// Growing it takes no copy and clears nothing: the system hands out zeroed pages as they are
// first written, through the kernel's own mapping rather than the process's, which makes a large
// store filled once much cheaper than a growing heap block. Throws EFCreateError when the
// system cannot make one.
class TIEMemoryFileStream : public THandleStream {
 public:
  explicit TIEMemoryFileStream(const std::string& name);
};

// What the machine can give: temporary files and pixel memory never take the last of either.
// The most bytes left free on the disk of a temporary folder for the system and other programs;
// a small file system keeps less (IETempDiskReserveOf).
inline int64_t IETempDiskReserve = int64_t(256) << 20;
// Bytes of available memory left to the system and other programs by large blocks.
inline int64_t IEMemoryReserve = int64_t(256) << 20;
// Free bytes of the disk holding folder that an unprivileged user may take; -1 when unknown.
int64_t IEGetDiskFree(const std::string& folder);
// The free disk as reported, for tests: when not -1, what IEGetDiskFree gives for every folder,
// whatever the disk holds now.
inline int64_t IEReportedDiskFree = -1;
// Size in bytes of the file system holding folder; -1 when unknown.
int64_t IEGetDiskTotal(const std::string& folder);
// The file system's size as reported, for tests: when not -1, what IEGetDiskTotal gives for
// every folder.
inline int64_t IEReportedDiskTotal = -1;
// Bytes kept free on the disk holding folder: IETempDiskReserve, or a tenth of the size of that
// file system when that is less (IETempDiskReserve when the size is unknown).
int64_t IETempDiskReserveOf(const std::string& folder);
// Bytes of folder's disk that temporary files may still take: its free space beyond the reserve
// kept there; -1 when unknown.
int64_t IETempDiskRoom(const std::string& folder);
// True when folder's disk can take bytes more and keep its reserve (also when unknown).
bool IETempDiskCanTake(const std::string& folder, int64_t bytes);
// True when a block of bytes leaves the memory reserve available. Blocks below 64 MB are not
// worth asking the kernel about and always pass.
bool IEMemoryCanTake(int64_t bytes);

class TIEFileBuffer {
 public:
  TIEFileBuffer();
  ~TIEFileBuffer();
  TIEFileBuffer(const TIEFileBuffer&) = delete;
  TIEFileBuffer& operator=(const TIEFileBuffer&) = delete;

  bool IsOpen() const { return Stream != nullptr; }
  // Closes an open file, then makes a new one of the given size: a self-deleting temporary
  // file in the private temporary folder when onDisk, else a memory stream. False when it
  // cannot be made or sized.
  bool Open(const std::string& prefix, bool onDisk, int64_t size);
  bool SetSize(int64_t size);
  // Lends out size bytes at position as a heap block, read from the file when access holds
  // ieaRead (bytes beyond the end of the file read as 0). nullptr for a size below 1 or when
  // the memory cannot be had.
  uint8_t* Map(uint8_t access, int64_t size, int64_t position);
  // Releases a block of Map, writing it back first when its access held ieaWrite; false when
  // that write failed.
  bool Unmap(uint8_t* address);
  // Index of the first region lent out at address, -1 when none.
  int32_t FindRegion(const uint8_t* address) const;
  int32_t RegionCount() const { return static_cast<int32_t>(Regions.size()); }
  // Releases every region, the last mapped first.
  void UnmapAll();
  // Releases every region and deletes the file.
  void Close();
  // Copies count bytes at position from this file into destination's file at the same
  // position, in chunks of at most 1 MB; both first release their regions. False when either
  // is closed or the copy fails.
  bool CopyTo(TIEFileBuffer& destination, int64_t position, int64_t count);
  // Shares the file of another buffer instead of a file of its own (an open file of this one
  // is closed first): a copy of a large page that costs no second file until one of them is
  // written. Only files on the disk are shared; false, with this buffer closed, for others.
  // The regions of each buffer stay its own; they read the shared file by position, so that
  // buffers on different threads may read it at once.
  bool ShareFileOf(const TIEFileBuffer& other);
  // Another buffer shares the file.
  bool IsShared() const { return Stream != nullptr && Stream.use_count() > 1; }
  // Gives a shared file up for a private copy of its first size bytes (a new temporary file,
  // held to the disk's reserve), so that this buffer can be written without changing the
  // others'; true at once when the file is not shared. False, with the file still shared, when
  // the copy cannot be made.
  bool Unshare(int64_t size);
  // True once a write-back of a region has failed since the file was opened.
  bool HadWriteError() const { return WriteError; }
  // The folder holding the file (the file itself has no name).
  const std::string& GetFileName() const { return FileName; }

 private:
  struct TIEFileRegion {
    int64_t position;
    int64_t size;
    std::unique_ptr<uint8_t[]> address;
    uint8_t access;
  };
  bool WriteRegion(const TIEFileRegion& region);
  // count bytes at position of the file, read or written by position where the file is a
  // descriptor (shared files are); the count moved.
  int64_t ReadAt(int64_t position, uint8_t* bytes, int64_t count);
  int64_t WriteAt(int64_t position, const uint8_t* bytes, int64_t count);

  std::shared_ptr<TStream> Stream;
  std::string FileName;
  std::vector<TIEFileRegion> Regions;
  bool WriteError = false;
};

// Total (available = false) or available (true) physical memory in bytes; 0 when unknown.
int64_t IEGetMemoryInfo(bool available);
// The machine's memory as reported, for tests: when not -1, the total memory, and the most the
// available memory can be.
inline int64_t IEReportedMemory = -1;
// The available memory as reported, for tests: when not -1, the available memory whatever the
// machine has available now (still no more than IEReportedMemory when that is set).
inline int64_t IEReportedAvailableMemory = -1;
