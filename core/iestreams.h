// Stream classes of the imaging core and the small stream procedures the readers and writers
// share: a file stream by name and mode, a read-ahead stream, a stream over a caller's memory
// block, a counting stream, length-prefixed strings, text lines, copy and checked write.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/tstream.h"

// A file stream. Mode fmCreate creates (or truncates) the file; any other mode opens an
// existing file (see IEFileOpenW). Failure throws EFCreateError "Cannot create file "%s". %s"
// or EFOpenError "Cannot open file "%s". %s" with the absolute file name and the system's
// message. The descriptor is closed on destruction.
class TIEWideFileStream : public THandleStream {
 public:
  TIEWideFileStream(const std::string& fileName, uint16_t mode);
  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
};

// A read-only stream with a read-ahead buffer over another stream (not owned), for readers
// that fetch many small pieces. The source's size is taken once at construction and nothing
// beyond it is ever delivered; reads and seeks clipped there set EndReached. With relative
// set, the source's current position is this stream's position 0.
class TIEBufferedReadStream : public TStream {
 public:
  TIEBufferedReadStream(TStream& source, int32_t bufferSize, bool relative = false);
  ~TIEBufferedReadStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  // Throws EStreamError "TIEBufferedReadStream cannot write!".
  int64_t Write(const void* buffer, int64_t count) override;
  // A target before position 0 becomes 0; one at or past the end becomes the end and sets
  // EndReached. Never fails.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return sourceSize_ - origin_; }

  // Replaces the buffer by one of n bytes (at least 1); the data is read again when needed.
  void SetBufferSize(int32_t n);
  bool EndReached() const { return endReached_; }

 private:
  // Reads the source from position_ into the buffer, never past the source size.
  void FillBuffer();

  TStream& source_;
  std::unique_ptr<uint8_t[]> buffer_;
  int32_t bufferSize_ = 0;
  int32_t filled_ = 0;     // valid bytes in the buffer
  int32_t index_ = 0;      // offset in the buffer of the byte at position_
  int64_t position_ = 0;   // absolute source position of the next byte to deliver
  int64_t sourceSize_ = 0;
  int64_t origin_ = 0;
  bool endReached_ = false;
};

// A stream over a memory block that the caller owns and frees. Reads and seeks as a memory
// stream; SetSize does nothing and Write writes nothing (returns 0).
class TIEMemStream : public TCustomMemoryStream {
 public:
  TIEMemStream(const void* memory, int64_t size) : TCustomMemoryStream(memory, size) {}
  void SetSize(int64_t) override {}
};

// A stream that stores nothing and only counts: it measures how many bytes a writer would
// produce. Size is the highest position ever reached; reads deliver zero bytes.
class TNulStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }

 private:
  // Moves the position by count (when that stays representable) and grows the size.
  int64_t Advance(int64_t count);

  int64_t position_ = 0;
  int64_t size_ = 0;
};

// Length-prefixed strings: an int32 little-endian count, then the characters with no zero.
// ANSI strings store Windows-1252 bytes, wide strings UTF-16LE code units; in the program
// both are UTF-8. Writes throw EWriteError when the stream takes fewer bytes. Reads throw
// EReadError when the stream ends early, including when the count is negative or larger than
// what remains in the stream (memory grows only with the bytes actually read).
void IEStreamWriteAnsiString(TStream& stream, const std::string& text);
std::string IEStreamReadAnsiString(TStream& stream);
void IEStreamWriteWideString(TStream& stream, const std::string& text);
std::string IEStreamReadWideString(TStream& stream);
// The text as Windows-1252 bytes followed by CR LF, with no count.
void IEStreamWriteLine(TStream& stream, const std::string& text);

// Copies count bytes from the source's position (count 0: the whole source from its start),
// clipped to what remains in the source; returns the number copied. Read and write errors
// of the streams (EReadError, EWriteError) pass to the caller.
int64_t IECopyStream(TStream& destination, TStream& source, int64_t count);

// Writes count bytes; when the stream takes fewer, error becomes true. Never clears the flag.
void IEStreamWriteChecked(TStream& stream, bool& error, const void* buffer, int64_t count);
