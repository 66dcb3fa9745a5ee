// Reading a TIFF chain into the page-chain handler: the header, every IFD of the main chain,
// the IFDs that link tags point to, the value bytes and the data blocks of each page. Every
// piece is checked against the stream before it is read and charged against a memory budget
// bound to the stream's size, so hostile offsets, counts, loops and shared data end the read
// instead of growing it.
#include <algorithm>
#include <optional>
#include <unordered_set>

#include "core/iefiles.h"
#include "core/iestreams.h"
#include "io/tiff/tiff_byte_order.h"
#include "io/tiff/tiff_handler.h"
#include "io/tiff/tiff_ifd.h"
#include "io/tiff/tiff_tag_numbers.h"
#include "platform/tstream.h"

namespace {

// EXIF and Interoperability are two levels deep; SubIFDs may add one or two more.
constexpr int32_t kMaxSubIFDDepth = 4;
// Pages may share data blocks, but a file asking for more copies than this per byte of itself
// is no real document.
constexpr int64_t kHeldBytesPerStreamByte = 4;
// Small files get at least this budget (their entries cost more than their bytes).
constexpr int64_t kMinHeldBytes = int64_t(16) << 20;
// No more can be written back: classic TIFF addresses 4 GB.
constexpr int64_t kMaxHeldBytes = 0xFFFFFFFF;
// Bookkeeping charged for each entry and block held, so that empty pieces still cost.
constexpr int64_t kPieceCost = 64;
constexpr uint16_t kMagicHdPhoto = 444;

// Old-style JPEG tables: a quantisation table of 64 bytes, and Huffman tables made of 16 code
// counts followed by as many values as the counts add up to.
constexpr int64_t kQuantTableBytes = 64;
constexpr int64_t kHuffmanCountBytes = 16;
// Above this, samples are stored as several bytes in the file's byte order.
constexpr int64_t kByteOrderFreeBits = 8;

struct TDataPair {
  uint16_t offsets;
  uint16_t byteCounts;
};
constexpr TDataPair kDataPairs[] = {{tifftag::StripOffsets, tifftag::StripByteCounts},
                                    {tifftag::TileOffsets, tifftag::TileByteCounts},
                                    {tifftag::JPEGInterchangeFormat, tifftag::JPEGInterchangeFormatLength}};
// Image and alpha planes of HD Photo files.
constexpr TDataPair kHdPhotoDataPairs[] = {{48320, 48321}, {48322, 48323}};

bool IsLinkTag(const TIETIFFEntry& e) {
  return e.Tag == tifftag::SubIFDs || e.Tag == tifftag::ExifIFD || e.Tag == tifftag::GPSIFD || e.Tag == tifftag::InteropIFD ||
         e.Type == tftIFD;
}

bool IsOffsetType(uint16_t type) { return type == tftShort || type == tftLong || type == tftIFD; }

class TChainReader {
 public:
  TChainReader(TStream& stream, const TIFFHeader& header, int64_t base)
      : stream_(stream), header_(header), base_(base) {
    const int64_t size = stream.Size();
    available_ = size > base ? size - base : 0;
    budget_ = std::min(kMaxHeldBytes, std::max(kMinHeldBytes, available_ * kHeldBytesPerStreamByte));
  }

  // The pages of the main chain, found by the page reader's walk. False when the first IFD
  // cannot be read or the budget ran out; a damaged IFD further on ends the chain.
  bool ReadChain(std::vector<TIETIFFTagList>& pages) {
    const TIFFIFDContext file(stream_, header_.LittleEndian, base_);
    TIFFWalkIFDs(file, header_.FirstIFD, [&](const TIFFChainIFD& ifd) {
      TIETIFFTagList page;
      if (!ReadIFD(ifd.Offset, 0, page)) return false;
      pages.push_back(std::move(page));
      return true;
    });
    return !exhausted_ && (header_.FirstIFD == 0 || !pages.empty());
  }

 private:
  bool Charge(int64_t bytes) {
    if (bytes > budget_) {
      exhausted_ = true;
      return false;
    }
    budget_ -= bytes;
    return true;
  }

  // count bytes at offset (from the base); false when they are not all inside the stream.
  bool ReadAt(int64_t offset, int64_t count, uint8_t* dest) {
    if (offset < 0 || count < 0 || offset > available_ || count > available_ - offset) return false;
    if (count == 0) return true;
    return stream_.Seek(base_ + offset, soBeginning) == base_ + offset && stream_.Read(dest, count) == count;
  }

  bool ReadCopy(int64_t offset, int64_t count, std::vector<uint8_t>& out) {
    if (offset < 0 || count < 0 || offset > available_ || count > available_ - offset) return false;
    if (!Charge(count + kPieceCost)) return false;
    out.resize(size_t(count));
    return ReadAt(offset, count, out.data());
  }

  // Reads the entries of the IFD at offset (its link is not followed).
  bool ReadIFD(uint32_t offset, int32_t depth, TIETIFFTagList& list) {
    if (exhausted_ || offset < kTIFFFirstPossibleIFD || !visited_.insert(offset).second) return false;
    uint8_t countBytes[kTIFFCountBytes];
    if (!ReadAt(offset, kTIFFCountBytes, countBytes)) return false;
    const int64_t n = TIFFGet16(countBytes, header_.LittleEndian);
    std::vector<uint8_t> raw;
    if (!ReadCopy(int64_t(offset) + kTIFFCountBytes, n * kTIFFEntryBytes, raw) || !Charge(n * kPieceCost)) return false;

    // A tag listed twice keeps its first entry: a second one would keep offsets of this file.
    std::unordered_set<uint16_t> tags;
    for (int64_t i = 0; i < n && !exhausted_; ++i) {
      TIETIFFEntry e;
      if (tags.insert(TIFFGet16(raw.data() + i * kTIFFEntryBytes, header_.LittleEndian)).second &&
          ReadEntry(raw.data() + i * kTIFFEntryBytes, depth, e))
        list.push_back(std::move(e));
    }
    DropOldJPEGStripTags(list);
    ReadDataPairs(list);
    ReadOldJPEGTables(list);
    TIETIFFHandler::SortTagList(list);
    return !exhausted_;
  }

  bool ReadEntry(const uint8_t* raw, int32_t depth, TIETIFFEntry& e) {
    const bool le = header_.LittleEndian;
    e.Tag = TIFFGet16(raw, le);
    e.Type = TIFFGet16(raw + 2, le);
    e.Count = TIFFGet32(raw + 4, le);
    // A value of unknown size cannot be told from an offset, so it cannot be carried over.
    const int64_t size = TIFFFieldTypeSize(e.Type);
    if (size == 0) return false;
    const int64_t total = size * int64_t(e.Count);
    std::copy(raw + kTIFFValueField, raw + kTIFFEntryBytes, e.Value.begin());
    if (total > kTIFFInlineBytes) {
      if (!ReadCopy(TIFFGet32(raw + kTIFFValueField, le), total, e.Data)) return false;
      // Value keeps the offset the bytes were read from.
      e.Kind = TIETIFFValueKind::Copy;
    }
    return !IsLinkTag(e) || ReadLinkedIFDs(e, depth);
  }

  // Replaces the offsets of a link tag by the IFDs they point to; the values that do not
  // lead to a readable IFD are dropped, and the entry with them when none does.
  bool ReadLinkedIFDs(TIETIFFEntry& e, int32_t depth) {
    if (depth >= kMaxSubIFDDepth || !IsOffsetType(e.Type)) return false;
    for (uint32_t i = 0; i < e.Count && !exhausted_; ++i) {
      TIETIFFTagList sub;
      if (ReadIFD(uint32_t(TIETIFFEntryValue(e, i, header_.LittleEndian)), depth + 1, sub))
        e.SubIFDs.push_back(std::move(sub));
    }
    if (e.SubIFDs.empty()) return false;
    e.Kind = TIETIFFValueKind::SubIFD;
    e.Count = uint32_t(e.SubIFDs.size());
    if (e.Type == tftShort) e.Type = tftLong;
    e.Data.clear();
    e.Value = {};
    return true;
  }

  // Old-style JPEG pages with a JPEG interchange block keep their image and tables in it; the
  // strip offset into it and the table offsets are dropped and the strip offset recreated when
  // writing.
  void DropOldJPEGStripTags(TIETIFFTagList& list) const {
    const int32_t compression = TIETIFFHandler::FindTagInList(list, tifftag::Compression);
    if (compression < 0 || TIETIFFEntryValue(list[size_t(compression)], 0, header_.LittleEndian) != kTIFFCompressOJPEG ||
        TIETIFFHandler::FindTagInList(list, tifftag::JPEGInterchangeFormat) < 0)
      return;
    std::erase_if(list, [](const TIETIFFEntry& e) {
      return e.Tag == tifftag::StripOffsets || e.Tag == tifftag::JPEGQTables || e.Tag == tifftag::JPEGDCTables ||
             e.Tag == tifftag::JPEGACTables;
    });
  }

  // The table offsets of old-style JPEG pages that keep their tables outside an interchange
  // block become blocks holding the tables, so that the tables move with the page. A table
  // that the file does not hold whole is not carried: its length could not be told again.
  void ReadOldJPEGTables(TIETIFFTagList& list) {
    for (const uint16_t tag : {tifftag::JPEGQTables, tifftag::JPEGDCTables, tifftag::JPEGACTables}) {
      const auto lengthOf = [&](uint32_t, int64_t offset) {
        if (tag == tifftag::JPEGQTables) return kQuantTableBytes;
        uint8_t counts[kHuffmanCountBytes] = {};
        ReadAt(offset, kHuffmanCountBytes, counts);
        int64_t length = kHuffmanCountBytes;
        for (const uint8_t c : counts) length += c;
        return length;
      };
      LoadBlocks(list, tag, lengthOf, [](uint32_t, int64_t) { return false; });
    }
  }

  void ReadDataPairs(TIETIFFTagList& list) {
    for (const TDataPair& pair : kDataPairs) ReadDataPair(list, pair);
    if (header_.Version == kMagicHdPhoto)
      for (const TDataPair& pair : kHdPhotoDataPairs) ReadDataPair(list, pair);
  }

  // Loads the blocks of a data pair into its offsets entry. A block that runs past the end of
  // the stream is cut there and its byte count lowered to match, so the page stays consistent.
  void ReadDataPair(TIETIFFTagList& list, const TDataPair& pair) {
    const bool le = header_.LittleEndian;
    const auto countsOf = [&]() -> TIETIFFEntry* {
      const int32_t at = TIETIFFHandler::FindTagInList(list, pair.byteCounts);
      if (at < 0) return nullptr;
      TIETIFFEntry& e = list[size_t(at)];
      return IsOffsetType(e.Type) && e.Kind != TIETIFFValueKind::SubIFD ? &e : nullptr;
    };
    LoadBlocks(
        list, pair.offsets,
        [&](uint32_t i, int64_t) {
          const TIETIFFEntry* counts = countsOf();
          return counts ? TIETIFFEntryValue(*counts, i, le) : 0;
        },
        [&](uint32_t i, int64_t length) {
          if (TIETIFFEntry* counts = countsOf()) SetEntryValue(*counts, i, uint32_t(length), le);
          return true;
        });
  }

  // Replaces the offsets of the tag's entry by the blocks they point to, each of the length
  // lengthOf(i, offset) gives. A block that runs past the end of the stream is cut there and
  // reported to cut, which says whether the entry is kept with it; an entry whose values are
  // no offsets is dropped.
  template <typename Length, typename Cut>
  void LoadBlocks(TIETIFFTagList& list, uint16_t tag, Length lengthOf, Cut cut) {
    const int32_t at = TIETIFFHandler::FindTagInList(list, tag);
    if (at < 0 || exhausted_) return;
    if (!IsOffsetType(list[size_t(at)].Type) || list[size_t(at)].Kind == TIETIFFValueKind::SubIFD) {
      list.erase(list.begin() + at);
      return;
    }
    std::vector<std::vector<uint8_t>> blocks;
    for (uint32_t i = 0; i < list[size_t(at)].Count; ++i) {
      const int64_t offset = TIETIFFEntryValue(list[size_t(at)], i, header_.LittleEndian);
      int64_t length = std::max<int64_t>(0, lengthOf(i, offset));
      const int64_t inside = offset < available_ ? available_ - offset : 0;
      if (length > inside) {
        length = inside;
        if (!cut(i, length)) {
          list.erase(list.begin() + at);
          return;
        }
      }
      std::vector<uint8_t> block;
      if (!ReadCopy(length == 0 ? 0 : offset, length, block)) return;
      blocks.push_back(std::move(block));
    }
    TIETIFFEntry& e = list[size_t(at)];
    e.Blocks = std::move(blocks);
    e.Kind = TIETIFFValueKind::Blocks;
    e.Type = tftLong;
    e.Data.clear();
    e.Value = {};
  }

  static void SetEntryValue(TIETIFFEntry& e, uint32_t i, uint32_t value, bool le) {
    const size_t size = size_t(TIFFFieldTypeSize(e.Type));
    uint8_t* p = e.Kind == TIETIFFValueKind::Copy ? e.Data.data() : e.Value.data();
    p += size * i;
    if (size == 2) TIFFPut16(p, uint16_t(value), le);
    else TIFFPut32(p, value, le);
  }

  TStream& stream_;
  TIFFHeader header_;
  int64_t base_;
  int64_t available_ = 0;
  int64_t budget_ = 0;
  bool exhausted_ = false;
  std::unordered_set<uint32_t> visited_;
};

// Whether the pages' data blocks and values read the same in the other byte order once their
// numbers are swapped: samples of at most 8 bits, and no maker note (whose offsets and numbers
// may follow the byte order of the file around it).
bool ByteOrderFree(const TIETIFFTagList& list, bool le) {
  for (const TIETIFFEntry& e : list) {
    if (e.Tag == tifftag::MakerNote) return false;
    if (e.Tag == tifftag::BitsPerSample)
      for (uint32_t i = 0; i < e.Count; ++i)
        if (TIETIFFEntryValue(e, i, le) > kByteOrderFreeBits) return false;
    for (const TIETIFFTagList& sub : e.SubIFDs)
      if (!ByteOrderFree(sub, le)) return false;
  }
  return true;
}

// Swaps every number of the lists to the other byte order. Data blocks are left as they are,
// and so is IPTC data, which is a byte stream even where a file types it LONG.
void SwapByteOrder(TIETIFFTagList& list) {
  for (TIETIFFEntry& e : list) {
    if (e.Tag == tifftag::IPTC) continue;
    if (e.Kind == TIETIFFValueKind::Inline)
      TIFFSwapValues(e.Value.data(), size_t(TIFFFieldTypeSize(e.Type)) * e.Count, e.Type);
    else if (e.Kind == TIETIFFValueKind::Copy)
      TIFFSwapValues(e.Data.data(), e.Data.size(), e.Type);
    for (TIETIFFTagList& sub : e.SubIFDs) SwapByteOrder(sub);
  }
}

}  // namespace

bool TIETIFFHandler::LoadFromFile(const std::string& fileName) {
  if (!IEFileExists(fileName)) return false;
  TIEWideFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  return LoadFromStream(stream);
}

bool TIETIFFHandler::LoadFromStream(TStream& stream) { return ReadFromStream(stream, 0, true); }

bool TIETIFFHandler::InsertPagesFromFile(const std::string& fileName, int32_t pageIndex) {
  if (!IEFileExists(fileName)) return false;
  TIEWideFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  return InsertPagesFromStream(stream, pageIndex);
}

bool TIETIFFHandler::InsertPagesFromStream(TStream& stream, int32_t pageIndex) {
  return ReadFromStream(stream, pageIndex, false);
}

bool TIETIFFHandler::ReadFromStream(TStream& stream, int32_t pageIndex, bool replace) {
  if (pageIndex < 0) return false;
  const int64_t base = stream.Position();
  std::optional<TIFFHeader> header;
  std::vector<TIETIFFTagList> pages;
  // Everything is read into memory here, in many small reads, as one piece: a file held under
  // the stream (a page kept as its document's file stores it) is looked at before and after.
  const bool read = ReadAsOnePiece(stream, [&] {
    header = TIFFReadHeader(stream, base);
    // BigTIFF has 8-byte offsets: read as classic TIFF it would be misread.
    return header && header->Version != kTIFFBigTiffVersion && TChainReader(stream, *header, base).ReadChain(pages);
  });
  if (!read) return false;

  if (replace || pages_.empty()) {
    pages_.clear();
    littleEndian_ = header->LittleEndian;
    magic_ = header->Version;
  } else if (header->Version != magic_) {
    return false;
  } else if (header->LittleEndian != littleEndian_) {
    for (const TIETIFFTagList& page : pages)
      if (!ByteOrderFree(page, header->LittleEndian)) return false;
    for (TIETIFFTagList& page : pages) SwapByteOrder(page);
  }
  const size_t at = std::min(size_t(pageIndex), pages_.size());
  pages_.insert(pages_.begin() + ptrdiff_t(at), std::make_move_iterator(pages.begin()),
                std::make_move_iterator(pages.end()));
  return true;
}

bool TIETIFFHandler::SetByteOrder(bool littleEndian) {
  if (littleEndian == littleEndian_) return true;
  for (const TIETIFFTagList& page : pages_)
    if (!ByteOrderFree(page, littleEndian_)) return false;
  for (TIETIFFTagList& page : pages_) SwapByteOrder(page);
  littleEndian_ = littleEndian;
  return true;
}
