// The entries of one IFD while the TIFF writer produces it. Each value that does not fit in
// the entry's four bytes goes to the stream at once, at the next even position, and the entry
// keeps its offset; WriteIFD then writes the entry count, the entries in ascending tag order
// and the link to the next IFD. Files are little-endian.
//
// One entry per tag: a second value for a tag already listed is dropped before anything of it
// is written, so callers add the value they prefer first.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "io/tiff/tiff_ifd.h"

class TStream;

class TIFFEntryWriter {
 public:
  // Writes go to the stream's current position (its end while a page is written). A short
  // write, or an offset past the 4 GB that classic TIFF can address, sets error; once it is
  // set nothing more is written.
  TIFFEntryWriter(TStream& stream, bool& error) : stream_(stream), error_(error) {}

  bool Has(uint16_t tag) const;
  bool Empty() const { return entries_.empty(); }

  void AddShort(uint16_t tag, uint16_t value);
  void AddLong(uint16_t tag, uint32_t value);
  void AddByte(uint16_t tag, uint8_t value);
  void AddUndefined1(uint16_t tag, uint8_t value);
  // SHORT, LONG arrays; nothing for an empty array.
  void AddShorts(uint16_t tag, std::span<const uint16_t> values);
  void AddLongs(uint16_t tag, std::span<const uint32_t> values);
  // RATIONAL (negative values stored as 0) or SRATIONAL, each value as the nearest fraction
  // within 5e-9; nothing for an empty array.
  void AddRational(uint16_t tag, double value, bool isSigned = false);
  void AddRationals(uint16_t tag, std::span<const double> values, bool isSigned = false);
  // ASCII: the text as UTF-8 with one terminating NUL (a text that already ends with NUL keeps
  // just that one); nothing for an empty text. UTF-8 keeps every character and is how other
  // programs read these tags. A text that is not well-formed UTF-8 (bytes taken from a file as
  // they were) is written as the Windows-1252 characters of its bytes, as it reads.
  void AddText(uint16_t tag, std::string_view utf8);
  // The text as UTF-16LE with a two-byte terminator, type BYTE (the Windows "XP" tags).
  void AddWideText(uint16_t tag, std::string_view utf8);
  // count values of the type taken from bytes (count x type size bytes, the last ones may
  // be padding the caller added); nothing for count 0.
  void AddBytes(uint16_t tag, uint16_t type, uint32_t count, std::span<const uint8_t> bytes);
  // An entry whose value the caller already wrote at offset (strips of data, sub-IFDs).
  void AddOffset(uint16_t tag, uint16_t type, uint32_t count, uint32_t offset);

  // Pads the stream to an even position and returns it; 0 (with error set) past 4 GB.
  uint32_t AlignedPosition();

  // Writes the IFD at the next even position: entry count, entries sorted by tag, and next
  // as the next-IFD offset. Returns the IFD's offset (0 on error) and, in linkPosition, where
  // its next-IFD field lies. The list is emptied.
  uint32_t WriteIFD(uint32_t next, int64_t* linkPosition = nullptr);

 private:
  void Add(uint16_t tag, uint16_t type, uint32_t count, std::span<const uint8_t> value);
  void Write(const void* data, int64_t count);

  TStream& stream_;
  bool& error_;
  std::vector<TIFFIFDEntry> entries_;
};
