// Byte streams used by every reader and writer: an abstract stream with 64-bit positions,
// a stream over a POSIX file descriptor and two memory streams. Failures of the "buffer"
// calls are reported with the exception classes below; their text is English, for logs, and
// Error tells the cause for the program to say in its own language.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TSourceFileStream;

class EStreamError : public std::runtime_error {
 public:
  // error: the system's error number of the call that failed (ENOMEM for memory a stream could
  // not have); 0 when no call of the system failed (the data ended, a position out of range).
  explicit EStreamError(const std::string& text, int error = 0)
      : std::runtime_error(text), Error(error) {}
  int Error = 0;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class TStream {
 public:
  TStream() = default;
  virtual ~TStream();
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Reads up to count bytes; returns the number read (0 at the end, or for count <= 0).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes up to count bytes; returns the number written (less than count on failure).
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; returns the new position, or -1 (position unchanged) when the target
  // is negative or the stream cannot seek.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  // Throws EStreamError when the position cannot be set.
  void SetPosition(int64_t position);
  // Total size; the default seeks to the end and back. Returns -1 when the stream cannot seek.
  virtual int64_t Size();
  // The default throws EStreamError: a plain stream has no size to change.
  virtual void SetSize(int64_t newSize);

  // Reads or writes exactly count bytes, or throws EReadError / EWriteError.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from the current position of src; count <= 0 copies the whole of src
  // from its beginning. Returns the number copied; throws EReadError/EWriteError when short.
  int64_t CopyFrom(TStream& src, int64_t count);

  // The file held open that this stream's bytes are taken from (a page kept as its file
  // stores it, read through a view over that file); nullptr for a stream of bytes of its own.
  virtual TSourceFileStream* HeldSource() { return nullptr; }
};

// A stream over a POSIX file descriptor. The descriptor is closed on destruction only when
// the stream was told it owns it.
class THandleStream : public TStream {
 public:
  explicit THandleStream(int handle, bool ownsHandle = false);
  ~THandleStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // The file's size from fstat(2) for a regular file, without moving the position.
  int64_t Size() override;
  // Truncates or extends the file; throws EStreamError on failure.
  void SetSize(int64_t newSize) override;

  // The descriptor, for calls that do not move its position (fstat, fallocate, fsync).
  int Handle() const { return handle_; }

 protected:
  // Lets a derived class open the descriptor after construction.
  void SetHandle(int handle, bool ownsHandle);
  void CloseHandle();

 private:
  int handle_ = -1;
  bool ownsHandle_ = false;
  // The descriptor's position as this stream last moved it, -1 when unknown: asking for the
  // position, or seeking to where the stream already is, then costs no system call. Readers ask
  // for it many times per page.
  int64_t position_ = -1;
};

// A file held open, for reading only, as the source of bytes taken from it later: the pages of
// a document or of a file merged into it, kept as the file stores them and read at the offsets
// the file had when it was opened. Another program may write new contents into the same file
// meanwhile (the same inode, another layout), and bytes taken at those offsets would then be
// pieces of another file. So the file's size, modification time and change time are recorded
// when the stream is made, every read compares them with the file's own before and after it
// takes bytes (or, for a piece read as one under a THeldSourceRead, before and after the whole
// piece), and once they differ the stream counts as changed for good and reads nothing. A
// name taken from the file or given to it (a delete, a hard link) changes its change time with
// its link count and leaves its bytes as they are: the change time is compared only while the
// link count is the one recorded.
class TSourceFileStream : public THandleStream {
 public:
  // Takes over the descriptor of the regular file opened under name.
  TSourceFileStream(int handle, std::string name);

  // Nothing (0) once the file was changed; else as THandleStream.
  int64_t Read(void* buffer, int64_t count) override;
  // While a piece is read as one, the size the file had when the stream was made (a file whose
  // size differs by the end of the piece refuses it); else as THandleStream.
  int64_t Size() override;
  // False once the file's size, modification or change time differ from those it had when
  // the stream was made (or it cannot be looked at): from then on always false.
  bool Intact();
  // The name the file was opened under.
  const std::string& Name() const { return name_; }
  TSourceFileStream* HeldSource() override { return this; }

 private:
  struct TStamp {
    int64_t Size = -1;
    int64_t Modified = 0, ModifiedNs = 0;
    int64_t Changed = 0, ChangedNs = 0;
    uint64_t Links = 0;
  };
  TStamp Now() const;

  friend class THeldSourceRead;

  std::string name_;
  TStamp opened_;
  bool intact_ = true;
  // The pieces being read as one (THeldSourceRead): their reads are not compared one by one.
  int32_t pieces_ = 0;
};

// One piece of bytes (a page's stored form, read whole into memory) taken from the file held
// under a stream, if there is one, under one comparison of the file before the piece and one
// after it, in place of the two around each of its reads: a page read in many small reads then
// costs two looks at the file, not two per read. The bytes read meanwhile are the file's only
// when Intact() says so after the last of them; a change between the two comparisons refuses
// them as a change during any read would, and the file counts as changed for good.
class THeldSourceRead {
 public:
  explicit THeldSourceRead(TStream& stream);
  ~THeldSourceRead();
  THeldSourceRead(const THeldSourceRead&) = delete;
  THeldSourceRead& operator=(const THeldSourceRead&) = delete;

  // Whether the bytes read since this began are the held file's: it is compared now. Always true
  // for a stream that holds no file.
  [[nodiscard]] bool Intact();

 private:
  TSourceFileStream* source_;
};

// The result of read(), which takes a piece whole from stream, read as one (THeldSourceRead);
// an empty result (false, none) when the file held under the stream changed meanwhile.
template <typename Read>
auto ReadAsOnePiece(TStream& stream, Read read) -> decltype(read()) {
  THeldSourceRead held(stream);
  auto result = read();
  if (!held.Intact()) return {};
  return result;
}

// A readable, seekable stream over a block of memory it does not own. Writing is refused
// (Write returns 0) unless a derived class provides it.
class TCustomMemoryStream : public TStream {
 public:
  TCustomMemoryStream() = default;
  TCustomMemoryStream(const void* data, int64_t size) { SetPointer(const_cast<void*>(data), size); }

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }

  void* Memory() const { return memory_; }
  void SaveToStream(TStream& dest);
  // Throws EFCreateError when the file cannot be created, EWriteError when writing fails.
  void SaveToFile(const std::string& fileName);

 protected:
  void SetPointer(void* memory, int64_t size);
  int64_t CurrentPosition() const { return position_; }
  void SetCurrentPosition(int64_t position) { position_ = position; }

 private:
  uint8_t* memory_ = nullptr;
  int64_t size_ = 0;
  int64_t position_ = 0;
};

// A growable memory stream that owns its buffer. Writing past the end extends it; a gap
// left by seeking past the end reads back as zeros.
class TMemoryStream : public TCustomMemoryStream {
 public:
  TMemoryStream() = default;

  int64_t Write(const void* buffer, int64_t count) override;
  // Throws EStreamError when the memory cannot be had.
  void SetSize(int64_t newSize) override;

  void Clear();
  // Replaces the contents with the whole of src (from its beginning); position 0 after.
  void LoadFromStream(TStream& src);
  // Throws EFOpenError when the file cannot be opened, EReadError when reading fails.
  void LoadFromFile(const std::string& fileName);

 private:
  // Sets the size, keeping the contents; the new bytes are zero up to clearTo (from there on
  // the caller writes them at once). False when the memory cannot be had.
  bool Resize(int64_t newSize, int64_t clearTo);

  struct TFree {
    void operator()(uint8_t* block) const { std::free(block); }
  };
  // A C block, so that a large stream grows by remapping its pages rather than copying them.
  std::unique_ptr<uint8_t, TFree> buffer_;
  int64_t capacity_ = 0;
};
