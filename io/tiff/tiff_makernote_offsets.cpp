// Moving the offsets of a maker note with the note (see tiff_makernote_offsets.h).
#include "io/tiff/tiff_makernote_offsets.h"

#include <algorithm>
#include <optional>

#include "io/tiff/tiff_byte_order.h"
#include "io/tiff/tiff_ifd.h"
#include "io/tiff/tiff_makernote_layouts.h"

namespace {

// Where a note's IFD may start, nearest first: at the start of the note (cameras that write no
// signature) or where the IFD of a known layout whose offsets count from the file starts
// (after a signature of 6, 8 or 12 bytes, lengths that the cameras missing from the table share).
std::vector<size_t> IFDStarts() {
  std::vector<size_t> starts{0};
  for (const TIFFMakerNoteLayout& layout : kTIFFMakerNoteLayouts)
    if (layout.OffsetRule == kMakerNoteOffsetsFromFile) starts.push_back(layout.IFDStart());
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}
// More entries than this are taken for data that is no IFD.
constexpr uint32_t kMaxEntries = 256;

// The positions of the offset fields of an IFD at start whose out-of-line values lie in the
// note after the IFD when the note is at oldOffset; empty when the bytes there are no IFD of
// known field types or when fewer than half of its values lie there (a value stored elsewhere
// in the file, as some cameras do with a thumbnail, is not part of the note).
std::vector<size_t> OffsetFields(const std::vector<uint8_t>& note, size_t start, bool le, uint32_t oldOffset) {
  std::vector<size_t> fields;
  if (start + kTIFFCountBytes > note.size()) return fields;
  const uint32_t count = TIFFGet16(note.data() + start, le);
  const size_t valuesStart = start + kTIFFCountBytes + count * kTIFFEntryBytes;
  if (count == 0 || count > kMaxEntries || valuesStart > note.size()) return fields;
  size_t outside = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = note.data() + start + kTIFFCountBytes + i * kTIFFEntryBytes;
    const int64_t size = TIFFFieldTypeSize(TIFFGet16(e + 2, le));
    if (size == 0) return {};
    const int64_t total = size * int64_t(TIFFGet32(e + 4, le));
    if (total <= kTIFFInlineBytes) continue;
    const int64_t place = int64_t(TIFFGet32(e + kTIFFValueField, le)) - int64_t(oldOffset);
    if (place < int64_t(valuesStart) || place > int64_t(note.size()) - total) ++outside;
    else fields.push_back(size_t(e + kTIFFValueField - note.data()));
  }
  if (outside > fields.size()) fields.clear();
  return fields;
}

// Canon notes end with a TIFF header whose offset field holds the note's own offset, which
// readers use to tell whether the note was moved.
void MoveFooter(std::vector<uint8_t>& note, uint32_t oldOffset, uint32_t newOffset) {
  if (note.size() < size_t(kTIFFHeaderBytes)) return;
  uint8_t* footer = note.data() + note.size() - kTIFFHeaderBytes;
  std::optional<TIFFHeader> header = TIFFParseHeader(footer);
  if (header && header->Version == kTIFFVersion && header->FirstIFD == oldOffset) {
    header->FirstIFD = newOffset;
    TIFFPutHeader(footer, *header);
  }
}

}  // namespace

bool TIFFMoveMakerNote(std::vector<uint8_t>& note, uint32_t oldOffset, uint32_t newOffset, bool littleEndian) {
  if (oldOffset == newOffset || uint64_t(newOffset) + note.size() > UINT32_MAX) return false;
  static const std::vector<size_t> starts = IFDStarts();
  for (const size_t start : starts) {
    for (const bool le : {littleEndian, !littleEndian}) {
      const std::vector<size_t> fields = OffsetFields(note, start, le, oldOffset);
      if (fields.empty()) continue;
      for (const size_t at : fields)
        TIFFPut32(note.data() + at, TIFFGet32(note.data() + at, le) - oldOffset + newOffset, le);
      MoveFooter(note, oldOffset, newOffset);
      return true;
    }
  }
  return false;
}
