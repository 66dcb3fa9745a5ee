// Writing the page-chain handler back as a TIFF file: a header, then each page as its IFD
// followed by everything it refers to (values, nested IFDs, data blocks), each page built in
// memory so that every offset is known before the IFD is written. IFDs and values start at
// even offsets; data blocks follow each other directly.
#include <algorithm>
#include <cstring>
#include <optional>

#include "io/iefilereplace.h"
#include "io/tiff/tiff_byte_order.h"
#include "io/tiff/tiff_handler.h"
#include "io/tiff/tiff_ifd.h"
#include "io/tiff/tiff_makernote_offsets.h"
#include "io/tiff/tiff_tag_numbers.h"
#include "platform/tstream.h"

namespace {

// The last offset classic TIFF can address.
constexpr int64_t kMaxOffset = 0xFFFFFFFF;
// The start-of-scan marker of a JPEG stream.
constexpr uint8_t kMarkerPrefix = 0xFF;
constexpr uint8_t kMarkerSOS = 0xDA;

// Where the start-of-scan marker of an old-style JPEG page's interchange block lies (the
// strip offset such pages need), when the page has the block and no strip offsets.
std::optional<size_t> OldJPEGScanStart(const TIETIFFTagList& list, bool le) {
  const int32_t compression = TIETIFFHandler::FindTagInList(list, tifftag::Compression);
  if (compression < 0 || TIETIFFEntryValue(list[size_t(compression)], 0, le) != kTIFFCompressOJPEG ||
      TIETIFFHandler::FindTagInList(list, tifftag::StripOffsets) >= 0)
    return std::nullopt;
  const int32_t at = TIETIFFHandler::FindTagInList(list, tifftag::JPEGInterchangeFormat);
  if (at < 0) return std::nullopt;
  const TIETIFFEntry& e = list[size_t(at)];
  if (e.Kind != TIETIFFValueKind::Blocks || e.Blocks.empty()) return std::nullopt;
  const std::vector<uint8_t>& block = e.Blocks[0];
  for (size_t i = 0; i + 1 < block.size(); ++i)
    if (block[i] == kMarkerPrefix && block[i + 1] == kMarkerSOS) return i;
  return std::nullopt;
}

// Builds the bytes of one page: the IFD at file offset start, then its data. Positions in the
// buffer are offsets from start.
class TPageWriter {
 public:
  TPageWriter(bool littleEndian, int64_t start) : le_(littleEndian), start_(start) {}

  // Appends an IFD with its data; returns the IFD's offset in the file, or nullopt when the
  // file would pass 4 GB. linkAt receives where the IFD's next-IFD field lies in the buffer.
  std::optional<uint32_t> WriteIFD(const TIETIFFTagList& list, size_t* linkAt = nullptr) {
    Align();
    const size_t ifd = out_.size();
    const std::optional<size_t> scanStart = OldJPEGScanStart(list, le_);
    const size_t n = list.size() + (scanStart ? 1 : 0);
    out_.resize(ifd + size_t(kTIFFCountBytes) + n * size_t(kTIFFEntryBytes) + size_t(kTIFFLinkBytes), 0);
    if (linkAt) *linkAt = ifd + size_t(kTIFFCountBytes) + n * size_t(kTIFFEntryBytes);

    std::vector<TIETIFFEntry> written;
    written.reserve(n);
    for (const TIETIFFEntry& e : list) {
      TIETIFFEntry out;
      out.Tag = e.Tag;
      out.Type = e.Type;
      out.Count = e.Count;
      out.Value = e.Value;
      if (!WriteValue(e, out)) return std::nullopt;
      written.push_back(out);
      if (e.Tag == tifftag::JPEGInterchangeFormat && scanStart) {
        TIETIFFEntry strip;
        strip.Tag = tifftag::StripOffsets;
        strip.Type = tftLong;
        strip.Count = 1;
        TIFFPut32(strip.Value.data(), TIFFGet32(out.Value.data(), le_) + uint32_t(*scanStart), le_);
        written.push_back(strip);
      }
    }
    TIETIFFHandler::SortTagList(written);
    uint8_t* p = out_.data() + ifd;
    TIFFPut16(p, uint16_t(n), le_);
    p += kTIFFCountBytes;
    for (const TIETIFFEntry& e : written) {
      TIFFPut16(p, e.Tag, le_);
      TIFFPut16(p + 2, e.Type, le_);
      TIFFPut32(p + 4, e.Count, le_);
      std::memcpy(p + kTIFFValueField, e.Value.data(), kTIFFInlineBytes);
      p += kTIFFEntryBytes;
    }
    return Offset(ifd);
  }

  // Pads to an even file offset.
  void Align() {
    if ((start_ + int64_t(out_.size())) % 2 != 0) out_.push_back(0);
  }

  std::vector<uint8_t>& Bytes() { return out_; }
  int64_t End() const { return start_ + int64_t(out_.size()); }

 private:
  // The file offset of a buffer position, when classic TIFF can address it.
  std::optional<uint32_t> Offset(size_t at) const {
    const int64_t offset = start_ + int64_t(at);
    if (offset > kMaxOffset) return std::nullopt;
    return uint32_t(offset);
  }

  std::optional<uint32_t> Append(const std::vector<uint8_t>& bytes, bool aligned) {
    if (aligned) Align();
    const size_t at = out_.size();
    if (End() + int64_t(bytes.size()) > kMaxOffset + 1) return std::nullopt;
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return Offset(at);
  }

  // An array of offsets in the entry itself (one) or written aligned (several).
  bool PutOffsets(const std::vector<uint32_t>& offsets, TIETIFFEntry& out) {
    out.Count = uint32_t(offsets.size());
    out.Value = {};
    if (offsets.size() == 1) {
      TIFFPut32(out.Value.data(), offsets[0], le_);
      return true;
    }
    if (offsets.empty()) return true;
    std::vector<uint8_t> bytes(offsets.size() * 4);
    for (size_t i = 0; i < offsets.size(); ++i) TIFFPut32(bytes.data() + 4 * i, offsets[i], le_);
    const std::optional<uint32_t> at = Append(bytes, true);
    if (!at) return false;
    TIFFPut32(out.Value.data(), *at, le_);
    return true;
  }

  bool WriteValue(const TIETIFFEntry& e, TIETIFFEntry& out) {
    std::vector<uint32_t> offsets;
    switch (e.Kind) {
      case TIETIFFValueKind::Inline:
        return true;
      case TIETIFFValueKind::Copy: {
        std::optional<uint32_t> at;
        if (e.Tag == tifftag::MakerNote && e.Type == tftUndefined) {
          // The note's own offsets move with it.
          std::vector<uint8_t> note = e.Data;
          Align();
          TIFFMoveMakerNote(note, TIFFGet32(e.Value.data(), le_), uint32_t(std::min(End(), kMaxOffset)), le_);
          at = Append(note, false);
        } else {
          at = Append(e.Data, true);
        }
        if (at) TIFFPut32(out.Value.data(), *at, le_);
        return at.has_value();
      }
      case TIETIFFValueKind::SubIFD:
        for (const TIETIFFTagList& sub : e.SubIFDs) {
          const std::optional<uint32_t> at = WriteIFD(sub);
          if (!at) return false;
          offsets.push_back(*at);
        }
        return PutOffsets(offsets, out);
      case TIETIFFValueKind::Blocks:
        for (const std::vector<uint8_t>& block : e.Blocks) {
          const std::optional<uint32_t> at = Append(block, false);
          if (!at) return false;
          offsets.push_back(*at);
        }
        return PutOffsets(offsets, out);
    }
    return false;
  }

  bool le_;
  int64_t start_;
  std::vector<uint8_t> out_;
};

}  // namespace

bool TIETIFFHandler::SaveToStream(TStream& stream, int32_t pageIndex) {
  const bool all = pageIndex < 0 || pageIndex >= CountPages();
  const size_t first = all ? 0 : size_t(pageIndex);
  const size_t last = all ? pages_.size() : first + 1;

  uint8_t header[kTIFFHeaderBytes];
  TIFFPutHeader(header, {littleEndian_, magic_, first < last ? uint32_t(kTIFFHeaderBytes) : 0});
  stream.WriteBuffer(header, kTIFFHeaderBytes);

  // Each page's bytes are written once the next page's offset is known.
  int64_t position = kTIFFHeaderBytes;
  for (size_t i = first; i < last; ++i) {
    const std::optional<std::vector<uint8_t>> bytes = PageBytes(i, position, i + 1 < last);
    if (!bytes) return false;
    stream.WriteBuffer(bytes->data(), int64_t(bytes->size()));
    position += int64_t(bytes->size());
  }
  return true;
}

std::optional<uint32_t> TIETIFFHandler::WritePage(TStream& stream, int32_t pageIndex, int64_t offset) {
  if (pageIndex < 0 || pageIndex >= CountPages() || offset < 0 || offset % 2 != 0) return std::nullopt;
  const std::optional<std::vector<uint8_t>> bytes = PageBytes(size_t(pageIndex), offset, false);
  if (!bytes) return std::nullopt;
  stream.WriteBuffer(bytes->data(), int64_t(bytes->size()));
  return uint32_t(offset);
}

std::optional<std::vector<uint8_t>> TIETIFFHandler::PageBytes(size_t index, int64_t offset, bool linkNext) {
  // A page read from a directory none of whose entries could be used has nothing to write: a
  // directory without entries is no directory to a reader, which would lose the pages after it.
  if (pages_[index].empty()) return std::nullopt;
  SortTagList(pages_[index]);
  TPageWriter page(littleEndian_, offset);
  size_t linkAt = 0;
  if (!page.WriteIFD(pages_[index], &linkAt)) return std::nullopt;
  if (linkNext) {
    // The next page follows at the next even offset.
    page.Align();
    if (page.End() > kMaxOffset) return std::nullopt;
    TIFFPut32(page.Bytes().data() + linkAt, uint32_t(page.End()), littleEndian_);
  }
  return std::move(page.Bytes());
}

bool TIETIFFHandler::SaveToFile(const std::string& fileName, int32_t pageIndex) {
  return IEWriteFileReplacing(fileName, [&](TStream& stream) { return SaveToStream(stream, pageIndex); });
}
