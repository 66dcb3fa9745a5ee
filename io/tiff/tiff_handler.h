// A whole TIFF file held in memory as its chain of pages, for editing the chain without
// decoding pixels: pages of another file are inserted, pages and tags deleted, tags set or
// copied from another handler, and the result written back as a new, compact file.
//
// Each page is a list of raw IFD entries in the file's byte order. An entry keeps its value in
// the entry when it takes at most four bytes, otherwise a copy of the value bytes; the EXIF,
// GPS, Interoperability and SubIFDs links keep the IFDs they point to as nested lists; the
// offsets tag of a strip, tile or JPEG-interchange data pair keeps the data blocks themselves.
// Every offset is thus resolved on reading and recomputed on writing, so no written offset can
// point at data of the old file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class TStream;

struct TIETIFFEntry;
// The entries of one IFD.
using TIETIFFTagList = std::vector<TIETIFFEntry>;

// What an entry's value refers to.
enum class TIETIFFValueKind : uint8_t {
  Inline,  // the value itself, in Value
  Copy,    // a copy of the value bytes, in Data
  SubIFD,  // one nested tag list per value, in SubIFDs (the entry's count is their number)
  Blocks,  // one data block per value, in Blocks (the offsets tag of a data pair; type LONG)
};

struct TIETIFFEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  TIETIFFValueKind Kind = TIETIFFValueKind::Inline;
  // Left-justified, in the handler's byte order; for a copy read from a file, the offset it was
  // read from (maker notes need it to move their own offsets).
  std::array<uint8_t, 4> Value{};
  std::vector<uint8_t> Data;       // count x type size bytes, in the handler's byte order
  std::vector<TIETIFFTagList> SubIFDs;
  std::vector<std::vector<uint8_t>> Blocks;
};

// A value given to TIETIFFHandler::SetTagValue: an integer, a real or a text.
using TIETIFFValue = std::variant<int64_t, double, std::string>;

// Value i of an inline or copied entry read by its type: BYTE, ASCII and UNDEFINED as unsigned
// bytes, SBYTE signed, SHORT unsigned and SSHORT signed 16-bit, LONG (and IFD) unsigned and
// SLONG signed 32-bit. Other types, nested lists, data blocks and i past the count give 0.
int64_t TIETIFFEntryValue(const TIETIFFEntry& entry, uint32_t i, bool littleEndian);

class TIETIFFHandler {
 public:
  // Empty, little-endian, magic 42.
  TIETIFFHandler() = default;
  // Loaded with LoadFromFile / LoadFromStream (empty when that fails).
  explicit TIETIFFHandler(const std::string& fileName);
  explicit TIETIFFHandler(TStream& stream);

  // Replaces the contents with the file's chain. False, with nothing changed, when the file
  // does not exist or the data is no classic TIFF (see LoadFromStream); a file that exists but
  // cannot be opened raises the file stream's exception.
  bool LoadFromFile(const std::string& fileName);
  // Reads the TIFF data that starts at the stream position (offsets count from there). False,
  // with nothing changed, for a header other than "II"/"MM", a BigTIFF header, a first IFD that
  // cannot be read, or a file that would need more memory than its size justifies.
  bool LoadFromStream(TStream& stream);

  // Inserts every page of another file before page index (index = CountPages() or more
  // appends). An empty handler takes the file's byte order and magic. A file of the other byte
  // order is converted when its pixel data does not depend on the byte order (at most 8 bits
  // per sample, no maker note); otherwise, and for a file of another magic number or a
  // negative index, nothing is inserted and the result is false.
  bool InsertPagesFromFile(const std::string& fileName, int32_t pageIndex);
  bool InsertPagesFromStream(TStream& stream, int32_t pageIndex);

  // Writes the pages (pageIndex outside 0..CountPages()-1: all of them, else only that page)
  // as a TIFF file that begins at the stream position; offsets count from there. Tags are
  // sorted first. False when the file would pass the 4 GB that classic TIFF can address;
  // errors of the stream pass to the caller.
  bool SaveToStream(TStream& stream, int32_t pageIndex = -1);
  // Writes one page (its IFD, then everything it refers to) at the stream position, which is
  // offset bytes from the start of the TIFF data the page joins; its next-IFD link is 0. The
  // IFD's offset, or nothing when the page would pass the 4 GB that classic TIFF addresses
  // (or the index is outside the pages). Errors of the stream pass to the caller.
  std::optional<uint32_t> WritePage(TStream& stream, int32_t pageIndex, int64_t offset);
  // The same into a new file in the target's folder that replaces the target only once it is
  // complete: on any failure the target is left as it was. Errors of the file system raise
  // EFCreateError or EWriteError.
  bool SaveToFile(const std::string& fileName, int32_t pageIndex = -1);

  int32_t CountPages() const { return int32_t(pages_.size()); }
  void Clear();
  // Nothing for an index outside the pages.
  void DeletePage(int32_t index);
  // The tag list of a page; nullptr outside the pages.
  TIETIFFTagList* Page(int32_t index);
  const TIETIFFTagList* Page(int32_t index) const;

  bool LittleEndian() const { return littleEndian_; }
  // Turns every page to the byte order, under the rule of InsertPagesFromStream: false, with
  // nothing changed, when a page's data depends on the byte order it was stored in.
  bool SetByteOrder(bool littleEndian);
  uint16_t Magic() const { return magic_; }

  // Deletes an entry with everything it refers to; nothing for an index outside the list.
  void DeleteTagAt(int32_t page, int32_t index);
  static void DeleteTagFromList(TIETIFFTagList& list, int32_t index);
  // Index of the first entry with the tag, or -1 (also for a page that does not exist).
  int32_t FindTag(int32_t page, uint16_t tag) const;
  static int32_t FindTagInList(const TIETIFFTagList& list, uint16_t tag);

  // TIETIFFEntryValue of an entry of the list; 0 for an index outside the list.
  int64_t GetTagValue(const TIETIFFTagList& list, int32_t index, uint32_t i) const;
  // The same for the first entry with the tag; 0 when the tag is absent.
  int64_t GetTagValueByTag(const TIETIFFTagList& list, uint16_t tag, uint32_t i) const;

  // Replaces every entry of the tag by one value of the type: an integer for BYTE, SBYTE,
  // SHORT, SSHORT, LONG and SLONG; a number for RATIONAL and SRATIONAL (stored over the
  // denominator 10000, or the largest of 1000, 100, 10, 1 that keeps the numerator in range),
  // FLOAT and DOUBLE; a text for ASCII (UTF-8 with its NUL, as the page writer stores texts;
  // a number is written as text). False, with the list unchanged, for UNDEFINED or unknown
  // types and for a value the type cannot hold.
  bool SetTagValue(TIETIFFTagList& list, uint16_t tag, const TIETIFFValue& value, uint16_t type);

  // Deep copy of entry index of a page of source into a page of this handler, replacing an
  // entry with the same tag. False, with nothing changed, when a page or the entry does not
  // exist or the byte orders differ.
  bool CopyTag(int32_t sourcePage, int32_t index, int32_t targetPage, const TIETIFFHandler& source);
  bool CopyTagToList(TIETIFFTagList& target, const TIETIFFTagList& sourceList, int32_t index,
                     const TIETIFFHandler& source);

  // Ascending by tag number, equal tags in their order.
  void SortPageTags(int32_t page);
  static void SortTagList(TIETIFFTagList& list);

 private:
  bool ReadFromStream(TStream& stream, int32_t pageIndex, bool replace);
  // The bytes of page index written at offset: its IFD at offset (which is even), then its
  // data; with linkNext the link names the next even offset after them. Nothing past 4 GB.
  std::optional<std::vector<uint8_t>> PageBytes(size_t index, int64_t offset, bool linkNext);

  bool littleEndian_ = true;
  uint16_t magic_ = 42;
  std::vector<TIETIFFTagList> pages_;
};
