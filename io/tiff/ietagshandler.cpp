// Camera maker notes: reading one by its family's layout into a self-contained little-endian
// IFD, and writing that IFD back in the family's layout (see ietagshandler.h).
#include "io/tiff/ietagshandler.h"

#include <algorithm>
#include <cstring>

#include "io/tiff/tiff_byte_order.h"
#include "io/tiff/tiff_ifd.h"
#include "io/tiff/tiff_makernote_layouts.h"
#include "platform/tstream.h"

namespace {

// Maker notes with more entries than this are taken for damage, not data.
constexpr uint32_t kMaxEntries = 256;
// A maker note this long or longer is not written: EXIF readers do not expect more.
constexpr int64_t kMaxWrittenBytes = 65001;
// Offset of the IFD that a written embedded header announces: right after the header.
constexpr uint32_t kEmbeddedIFDOffset = uint32_t(kTIFFHeaderBytes);
// The last position classic TIFF offsets can name.
constexpr int64_t kMaxOffset = 0xFFFFFFFF;

// Type sizes of maker-note values: unknown types count as bytes.
int64_t ValueSize(uint16_t type) {
  const int32_t size = TIFFFieldTypeSize(type);
  return size == 0 ? 1 : size;
}

// The byte order a device's maker note is stored in when written (rule 0: as every file this
// program writes, little-endian).
bool WrittenLittleEndian(const TIEEXIFMakerNoteDeviceInfo& device) {
  // Only a leading 'M' means big-endian, the same test that ReadFromStream makes, so a note goes
  // back in the order it was read in.
  if (device.ByteOrderRule == kMakerNoteOrderOfEmbeddedHeader) return device.EmbeddedHeader[0] != 'M';
  return device.ByteOrderRule != kMakerNoteOrderBigEndian;
}

// Copies the value bytes of one entry into order `toLittle` from order `fromLittle`.
void ConvertValue(uint8_t* bytes, size_t count, uint16_t type, bool fromLittle, bool toLittle) {
  // Works in place, and count is in bytes, not in values.
  if (fromLittle != toLittle) TIFFSwapValues(bytes, count, type);
}

void Put16(std::vector<uint8_t>& out, uint16_t v, bool le) {
  out.resize(out.size() + 2);
  TIFFPut16(out.data() + out.size() - 2, v, le);
}

void Put32(std::vector<uint8_t>& out, uint32_t v, bool le) {
  out.resize(out.size() + 4);
  TIFFPut32(out.data() + out.size() - 4, v, le);
}

}  // namespace

void TIETagsHandler::Clear() {
  rawData_.clear();
  device_ = {};
  ifd_.clear();
  entries_.clear();
}

void TIETagsHandler::Assign(const TIETagsHandler& other) {
  if (&other == this) return;
  ifd_ = other.ifd_;
  rawData_ = other.rawData_;
  device_ = other.device_;
  IndexEntries();
}

// The first layout that matches wins, so the order of the table matters where one signature begins
// another. Only the bytes that both sides have are compared: data shorter than a signature can
// match its beginning, and ReadFromStream then drops it because the IFD would start past its end.
// A layout with an empty signature is not matched.
void TIETagsHandler::DetectMakerNoteDevice() {
  device_ = {};
  for (const TIFFMakerNoteLayout& layout : kTIFFMakerNoteLayouts) {
    const size_t n = std::min(rawData_.size(), layout.Signature.size());
    if (n == 0 || std::memcmp(rawData_.data(), layout.Signature.data(), n) != 0) continue;
    device_.Signature = std::string(layout.Signature);
    device_.OffsetRule = layout.OffsetRule;
    device_.HasEmbeddedHeader = layout.EmbeddedHeader;
    device_.ByteOrderRule = layout.ByteOrderRule;
    return;
  }
}

void TIETagsHandler::ReadFromStream(TStream& stream, int32_t length, bool fileLittleEndian, int64_t headerPosition) {
  Clear();
  const int64_t start = stream.Position();
  const int64_t size = stream.Size();
  if (length <= 0 || start < 0 || size <= start) return;
  rawData_.resize(size_t(std::min<int64_t>(length, size - start)));
  // The read may bring fewer bytes than asked for, or fail with a negative result; the buffer is
  // cut to what arrived, so the size checks below see real data only.
  rawData_.resize(size_t(std::max<int64_t>(0, stream.Read(rawData_.data(), int64_t(rawData_.size())))));
  if (rawData_.size() > 1) DetectMakerNoteDevice();

  const std::span<const uint8_t> raw = rawData_;
  size_t ifdStart = device_.Signature.size();
  // The IFD is taken to start right behind the embedded header, or right behind the signature when
  // there is none.
  if (device_.HasEmbeddedHeader) {
    if (raw.size() < ifdStart + size_t(kTIFFHeaderBytes)) return Clear();
    std::copy_n(raw.begin() + ptrdiff_t(ifdStart), size_t(kTIFFHeaderBytes), device_.EmbeddedHeader.begin());
    ifdStart += size_t(kTIFFHeaderBytes);
  }
  // The file's order holds for layout rule 0 only; the other rules replace it, since such cameras
  // keep their own order whatever file surrounds the note.
  bool le = fileLittleEndian;
  if (device_.ByteOrderRule == kMakerNoteOrderOfEmbeddedHeader) le = device_.EmbeddedHeader[0] != 'M';
  else if (device_.ByteOrderRule != kMakerNoteOrderOfFile) le = device_.ByteOrderRule != kMakerNoteOrderBigEndian;

  if (raw.size() < ifdStart + size_t(kTIFFCountBytes)) return Clear();
  const uint32_t count = TIFFGet16(raw.data() + ifdStart, le);
  const size_t entriesStart = ifdStart + size_t(kTIFFCountBytes);
  // Once the whole entry table is known to lie in the data, the loop can read each entry without
  // further checks.
  if (count > kMaxEntries || entriesStart + count * size_t(kTIFFEntryBytes) > raw.size()) return Clear();

  ifd_.clear();
  Put16(ifd_, uint16_t(count), true);
  std::vector<uint8_t> values;
  // Where the values begin in the kept form, which has no link to a next IFD: with 3 entries, 2 +
  // 3 * 12 = 38.
  const size_t valuesStart = size_t(kTIFFCountBytes) + count * size_t(kTIFFEntryBytes);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = raw.data() + entriesStart + i * size_t(kTIFFEntryBytes);
    const uint16_t type = TIFFGet16(e + 2, le);
    uint32_t n = TIFFGet32(e + 4, le);
    std::array<uint8_t, 4> value{};
    std::copy_n(e + kTIFFValueField, kTIFFInlineBytes, value.begin());
    // Computed in 64 bits, as a damaged count near the 32-bit limit times the type size would wrap
    // and pass for a small value.
    const int64_t total = ValueSize(type) * int64_t(n);
    if (total <= kTIFFInlineBytes) {
      ConvertValue(value.data(), size_t(total), type, le, true);
    } else {
      const int64_t offset = TIFFGet32(e + kTIFFValueField, le);
      // Turns the stored offset into a position in the raw data. With the embedded header the
      // signature's length is added; otherwise the note's distance from the file's header is taken
      // off. For a note at stream position 1000 and a header at 12, offset 1100 becomes 1100 - 988
      // = 112.
      const int64_t place = device_.OffsetRule == kMakerNoteOffsetsFromEmbeddedHeader
                                ? offset + int64_t(device_.Signature.size())
                                : offset - (start - headerPosition);
      // The place is checked first, so that the remaining length it is subtracted from cannot go
      // negative. A value outside the note loses its count but keeps its entry, because the table
      // size, and with it valuesStart, is already fixed.
      if (place < 0 || place > int64_t(raw.size()) || total > int64_t(raw.size()) - place) {
        n = 0;
        value = {};
      } else {
        // Each entry gets a copy of its own, even where two entries share a place in the note, so
        // that converting one leaves the other alone. No padding is added here; WriteToStream
        // aligns the values.
        const size_t at = values.size();
        values.insert(values.end(), raw.begin() + place, raw.begin() + place + total);
        ConvertValue(values.data() + at, size_t(total), type, le, true);
        TIFFPut32(value.data(), uint32_t(valuesStart + at), true);
      }
    }
    Put16(ifd_, TIFFGet16(e, le), true);
    Put16(ifd_, type, true);
    Put32(ifd_, n, true);
    ifd_.insert(ifd_.end(), value.begin(), value.end());
  }
  // Appending the values right after the last entry is what makes the positions stored in the
  // entries true.
  ifd_.insert(ifd_.end(), values.begin(), values.end());
  IndexEntries();
}

// The raw data and device layout stay as they were, so WriteToStream wraps the new IFD in the
// layout held at that time.
void TIETagsHandler::SetIFDData(std::span<const uint8_t> data) {
  ifd_.assign(data.begin(), data.end());
  IndexEntries();
}

void TIETagsHandler::IndexEntries() {
  entries_.clear();
  if (ifd_.size() < size_t(kTIFFCountBytes)) return;
  const size_t count = TIFFGet16(ifd_.data(), true);
  // The announced count is not relied on: with 30 bytes and a count of 5, two entries end at 26
  // and a third would end at 38, so two are indexed.
  for (size_t i = 0; i < count && size_t(kTIFFCountBytes) + (i + 1) * size_t(kTIFFEntryBytes) <= ifd_.size(); ++i) {
    const uint8_t* e = ifd_.data() + size_t(kTIFFCountBytes) + i * size_t(kTIFFEntryBytes);
    TIEMakerNoteEntry entry;
    entry.Tag = TIFFGet16(e, true);
    entry.Type = TIFFGet16(e + 2, true);
    entry.Count = TIFFGet32(e + 4, true);
    std::copy_n(e + kTIFFValueField, kTIFFInlineBytes, entry.Value.begin());
    entries_.push_back(entry);
  }
}

// The note is put together in memory and reaches the stream in one write at the end, so giving up
// on the way leaves the stream untouched. Under rule 0 the offsets depend on the current position,
// so the result is valid only where it is written.
int32_t TIETagsHandler::WriteToStream(TStream& stream) const {
  if (entries_.empty()) return 0;
  const int64_t start = stream.Position();
  if (start < 0) return 0;
  const bool le = WrittenLittleEndian(device_);
  const bool fromHeader = device_.OffsetRule == kMakerNoteOffsetsFromEmbeddedHeader;

  std::vector<uint8_t> out(device_.Signature.begin(), device_.Signature.end());
  const size_t headerAt = out.size();
  if (device_.HasEmbeddedHeader) {
    out.insert(out.end(), device_.EmbeddedHeader.begin(), device_.EmbeddedHeader.end());
    // The header is kept as read, and its offset field may name another place than the one where
    // the IFD is written now.
    TIFFPut32(out.data() + headerAt + kTIFFFirstIFDField, kEmbeddedIFDOffset, le);
  }
  // Where offsets count from, as a position in out (negative: before the maker note).
  const int64_t origin = fromHeader ? int64_t(headerAt) : -start;

  const size_t ifdAt = out.size();
  // Count, entries and link are reserved as zeros before any value is appended, since values must
  // follow them; the link stays 0, meaning no further IFD.
  out.resize(ifdAt + size_t(kTIFFCountBytes) + entries_.size() * size_t(kTIFFEntryBytes) + size_t(kTIFFLinkBytes), 0);
  TIFFPut16(out.data() + ifdAt, uint16_t(entries_.size()), le);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const TIEMakerNoteEntry& entry = entries_[i];
    uint32_t count = entry.Count;
    std::array<uint8_t, 4> value = entry.Value;
    const int64_t total = ValueSize(entry.Type) * int64_t(count);
    if (total <= kTIFFInlineBytes) {
      ConvertValue(value.data(), size_t(total), entry.Type, true, le);
    } else {
      const int64_t from = TIFFGet32(entry.Value.data(), true);
      // Positions are checked again here, because SetIFDData accepts an IFD without looking at its
      // values.
      if (from > int64_t(ifd_.size()) || total > int64_t(ifd_.size()) - from) {
        count = 0;
        value = {};
      } else {
        // TIFF wants values at even offsets, and it is the offset that counts, not the place in
        // the buffer: for a note at stream position 1001 and 50 bytes so far, 1051 is odd, so a
        // zero byte moves the value to 1052.
        if ((int64_t(out.size()) - origin) % 2 != 0) out.push_back(0);
        const int64_t offset = int64_t(out.size()) - origin;
        if (offset > kMaxOffset) return 0;
        const size_t at = out.size();
        out.insert(out.end(), ifd_.begin() + from, ifd_.begin() + from + total);
        ConvertValue(out.data() + at, size_t(total), entry.Type, true, le);
        TIFFPut32(value.data(), uint32_t(offset), le);
      }
    }
    // The entry's address is taken only now, as appending the value may have moved the buffer.
    uint8_t* e = out.data() + ifdAt + size_t(kTIFFCountBytes) + i * size_t(kTIFFEntryBytes);
    TIFFPut16(e, entry.Tag, le);
    TIFFPut16(e + 2, entry.Type, le);
    TIFFPut32(e + 4, count, le);
    std::copy(value.begin(), value.end(), e + kTIFFValueField);
    // Tested after each entry, so that a note with many large values is given up early instead of
    // being built to its full size.
    if (int64_t(out.size()) >= kMaxWrittenBytes) return 0;
  }
  if (int64_t(out.size()) >= kMaxWrittenBytes) return 0;
  stream.WriteBuffer(out.data(), int64_t(out.size()));
  return int32_t(out.size());
}
