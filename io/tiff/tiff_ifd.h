// The structure of a TIFF file as the reader sees it: the header's byte order, the field types,
// one image file directory (IFD) loaded into a TIFFIFDContext with typed access to its tag
// values, and the walk along the chain of IFDs that finds a page and counts the pages.
//
// Every value is fetched from the stream when asked for, at base + offset, and every read is
// bounded by the stream's size: a value that does not lie wholly inside the stream counts as
// absent. A tag whose field type does not fit the kind of value asked for also counts as
// absent, so that, say, a RATIONAL ImageWidth never hands out its offset as a width.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

class TStream;

// The layout of classic TIFF: an 8-byte header (byte order "II" or "MM", version, offset of the
// first IFD), and IFDs made of a 16-bit entry count, 12-byte entries and a 32-bit link to the
// next IFD. An entry holds tag, type, count and a 4-byte field with the value itself when the
// value fits in it, else the value's offset.
inline constexpr int64_t kTIFFHeaderBytes = 8;
inline constexpr int64_t kTIFFFirstIFDField = 4;  // where the header holds the first IFD's offset
inline constexpr int64_t kTIFFCountBytes = 2;
inline constexpr int64_t kTIFFEntryBytes = 12;
inline constexpr int64_t kTIFFValueField = 8;     // where an entry's value field starts
inline constexpr int64_t kTIFFInlineBytes = 4;    // values up to this size sit in the entry
inline constexpr int64_t kTIFFLinkBytes = 4;
// No IFD can start inside the header.
inline constexpr uint32_t kTIFFFirstPossibleIFD = 8;
// The version number of classic TIFF, and that of BigTIFF, whose 8-byte offsets no classic
// reader can read.
inline constexpr uint16_t kTIFFVersion = 42;
inline constexpr uint16_t kTIFFBigTiffVersion = 43;

// A parsed header.
struct TIFFHeader {
  bool LittleEndian = true;
  uint16_t Version = kTIFFVersion;
  uint32_t FirstIFD = 0;
};

// The header held in the 8 bytes at bytes; none unless they start with "II" or "MM". Any
// version is returned: callers decide which they read.
std::optional<TIFFHeader> TIFFParseHeader(const uint8_t* bytes);
// The header at position at of the stream; none when 8 bytes cannot be read there or they are
// no header.
std::optional<TIFFHeader> TIFFReadHeader(TStream& stream, int64_t at);
// Writes a header into the 8 bytes at bytes.
void TIFFPutHeader(uint8_t* bytes, const TIFFHeader& header);

// Field types of TIFF 6.0, and the IFD type that EXIF and TIFF/EP writers use for offsets.
enum TIFFFieldType : uint16_t {
  tftByte = 1,
  tftAscii = 2,
  tftShort = 3,
  tftLong = 4,
  tftRational = 5,
  tftSByte = 6,
  tftUndefined = 7,
  tftSShort = 8,
  tftSLong = 9,
  tftSRational = 10,
  tftFloat = 11,
  tftDouble = 12,
  tftIFD = 13,
};

// Bytes of one value of the field type; 0 for a type this reader does not know.
int32_t TIFFFieldTypeSize(uint16_t type);

// One 12-byte IFD entry. The value field keeps the four bytes as stored in the file: an
// inline value (left-justified, in the file's byte order) or the offset of the value.
struct TIFFIFDEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  std::array<uint8_t, 4> Value{};
};

// Sorts entries by tag (unsigned), keeping the order of equal tags; writers list the tags of
// every IFD in ascending order.
void TIFFSortEntries(std::vector<TIFFIFDEntry>& entries);

// Longest ASCII or wide text the reader takes from a tag; longer ones are ignored.
inline constexpr uint32_t kTIFFMaxTextBytes = 0xFFFFF;

// One loaded IFD and the stream it came from.
class TIFFIFDContext {
 public:
  // The stream is shared, not owned; offsets count from base.
  TIFFIFDContext(TStream& stream, bool littleEndian, int64_t base);

  TStream& Stream() const { return *stream_; }
  bool LittleEndian() const { return littleEndian_; }
  int64_t Base() const { return base_; }
  // Bytes of the stream from base on (never negative).
  int64_t Available() const { return available_; }

  std::vector<TIFFIFDEntry> Entries;

  // Index of the first entry with the tag, or -1.
  int32_t TIFFFindTag(uint16_t tag) const;
  // The first value of an integer tag (BYTE, SHORT, LONG, their signed forms, IFD); def when
  // absent.
  int64_t TIFFTagValue(uint16_t tag, int64_t def) const;
  // Value i of an integer tag, inline or at the offset; def when absent or i is past the count.
  int64_t TIFFTagValueAt(uint16_t tag, uint32_t i, int64_t def) const;
  // All values of an integer tag as unsigned 32-bit numbers; empty when absent.
  std::vector<uint32_t> TIFFTagValues(uint16_t tag) const;
  // A RATIONAL (unsigned) or SRATIONAL (signed) value as numerator / denominator, or a FLOAT
  // or DOUBLE value as it is (not a number, infinite ...); 0 (def) when absent. A fraction
  // with a zero denominator is no number and counts as absent: taking it as 1 would make up a
  // value the file does not hold.
  double TIFFTagRational(uint16_t tag) const;
  double TIFFTagRationalAt(uint16_t tag, uint32_t i, double def) const;
  // The bytes of a byte-sized tag (ASCII, BYTE, SBYTE, UNDEFINED) with trailing zero bytes
  // removed; empty when absent or longer than kTIFFMaxTextBytes. Bytes as stored (the caller
  // decides their character set).
  std::string TIFFTagText(uint16_t tag) const;
  // An inline text of at most four bytes, exactly count bytes with zero bytes kept.
  std::string TIFFTagInlineText(uint16_t tag) const;
  // UTF-16LE text (the Windows "XP" tags): the units before the two-byte terminator, as UTF-8.
  std::string TIFFTagWideText(uint16_t tag) const;
  // The value bytes of any tag (count times the type size), inline or at the offset; empty
  // when absent, of an unknown type, or not wholly inside the stream.
  std::vector<uint8_t> TIFFTagBytes(uint16_t tag) const;

  // Reads count bytes at base + offset; false (nothing promised in dest) when they do not lie
  // wholly inside the stream.
  bool ReadAt(int64_t offset, void* dest, int64_t count) const;
  // Numbers of the file's byte order.
  uint16_t Get16(const uint8_t* p) const;
  uint32_t Get32(const uint8_t* p) const;

 private:
  const TIFFIFDEntry* Find(uint16_t tag) const;
  // Where the entry's value bytes start: the entry itself (inline) or the stream; false when
  // the size is unknown or the bytes are not inside the stream.
  bool ValueBytes(const TIFFIFDEntry& e, uint32_t first, uint32_t count, std::vector<uint8_t>& out) const;

  TStream* stream_;
  bool littleEndian_;
  int64_t base_;
  int64_t available_;
};

// Most pages walked in one chain; a longer chain is cut there.
inline constexpr int32_t kTIFFMaxPages = 65536;

// The result of a walk along a chain of IFDs.
struct TIFFChainWalk {
  bool Found = false;     // the IFD of the requested index was loaded into the context
  int32_t PageCount = 0;  // IFDs in the chain
  bool Damaged = false;   // the chain ended at a loop, a bad offset or a truncated IFD
};

// One IFD met on a walk along a chain, offsets counted from the context's base.
struct TIFFChainIFD {
  uint32_t Offset = 0;  // where the IFD starts
  int64_t Entries = 0;  // its entry count, at least 1
  int64_t Link = 0;     // where its link to the next IFD lies
};

// The one walk along a chain of IFDs, used by every piece of code that reads a page chain, so
// that all of them find the same pages. Calls visit for every IFD in chain order; visit
// returns false to stop the walk there. The rules: an IFD is a page when it has entries and
// they all lie inside the stream; an IFD without entries, an IFD offset inside the header, a
// loop, an IFD not wholly inside the stream, a link pointing past the end of the stream, or
// more than kTIFFMaxPages IFDs end the chain and mark it damaged. A page whose link lies past
// the end of the stream is the last one, and the chain is not damaged.
TIFFChainWalk TIFFWalkIFDs(const TIFFIFDContext& file, uint32_t firstOffset,
                           const std::function<bool(const TIFFChainIFD&)>& visit);

// Walks the chain that starts at firstOffset, loading the IFD of pageIndex (-1 loads none)
// into context. The walk always runs to the end of the chain, so the page count is complete
// whatever page was asked for.
TIFFChainWalk TIFFLoadIFD(int32_t pageIndex, uint32_t firstOffset, TIFFIFDContext& context);

// The four bytes of GPSVersionID as dotted decimal text ("2.2.0.0").
std::string TIFFGPSVersionToText(std::span<const uint8_t> bytes);
// Dotted text back to one byte per number; a piece that is no number gives 0.
std::vector<uint8_t> TIFFTextToGPSVersion(const std::string& text);
