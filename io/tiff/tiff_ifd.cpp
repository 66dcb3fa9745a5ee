// TIFF directories: loading, typed tag access and the chain walk (see tiff_ifd.h).
#include "io/tiff/tiff_ifd.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <unordered_set>

#include "io/tiff/tiff_byte_order.h"
#include "platform/tstream.h"
#include "platform/utf16.h"

namespace {

// Reads TIFF directories from a stream and turns their entries into integers, fractions, text or
// raw bytes. TIFFParseHeader yields the byte order and first offset, a TIFFIFDContext is built for
// that order, and TIFFLoadIFD fills its Entries by way of TIFFWalkIFDs. The accessors then look an
// entry up with Find, check its field type, and fetch bytes through ValueBytes, which picks the
// inline field or a bounded ReadAt. Entries hold undecoded value fields, so the accessors need the
// stream to stay alive and the byte order to match.
bool IsIntegerType(uint16_t type) {
  switch (type) {
    case tftByte:
    case tftShort:
    case tftLong:
    case tftSByte:
    case tftSShort:
    case tftSLong:
    case tftIFD:
      return true;
    default:
      return false;
  }
}

bool IsByteType(uint16_t type) {
  return type == tftByte || type == tftAscii || type == tftSByte || type == tftUndefined;
}

}  // namespace

// ValueBytes takes the 0 for an unknown type as failure, so such an entry's value field is not
// followed as an offset.
int32_t TIFFFieldTypeSize(uint16_t type) {
  switch (type) {
    case tftByte:
    case tftAscii:
    case tftSByte:
    case tftUndefined:
      return 1;
    case tftShort:
    case tftSShort:
      return 2;
    case tftLong:
    case tftSLong:
    case tftFloat:
    case tftIFD:
      return 4;
    case tftRational:
    case tftSRational:
    case tftDouble:
      return 8;
    default:
      return 0;
  }
}

// Find takes the first of several equal tags, so a stable sort keeps the same duplicate winning.
void TIFFSortEntries(std::vector<TIFFIFDEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TIFFIFDEntry& a, const TIFFIFDEntry& b) { return a.Tag < b.Tag; });
}

TIFFIFDContext::TIFFIFDContext(TStream& stream, bool littleEndian, int64_t base)
    : stream_(&stream), littleEndian_(littleEndian), base_(base) {
  const int64_t size = stream.Size();
  // Measured once, here. An unknown size or a base outside the stream leaves 0, which makes every
  // read of one or more bytes fail.
  available_ = (size < 0 || base < 0 || size < base) ? 0 : size - base;
}

uint16_t TIFFIFDContext::Get16(const uint8_t* p) const { return TIFFGet16(p, littleEndian_); }

uint32_t TIFFIFDContext::Get32(const uint8_t* p) const { return TIFFGet32(p, littleEndian_); }

bool TIFFIFDContext::ReadAt(int64_t offset, void* dest, int64_t count) const {
  // Subtracting instead of adding offset and count keeps the test free of overflow. With 100 bytes
  // available, offset 96 allows a count of 4 but not 5.
  if (offset < 0 || count < 0 || offset > available_ || count > available_ - offset) return false;
  if (count == 0) return true;
  // The stream is shared, so its position may have moved since the last read and is set each time.
  if (stream_->Seek(base_ + offset, soBeginning) != base_ + offset) return false;
  return stream_->Read(dest, count) == count;
}

// The pointer leads into Entries and is valid only until that vector changes.
const TIFFIFDEntry* TIFFIFDContext::Find(uint16_t tag) const {
  const int32_t i = TIFFFindTag(tag);
  return i < 0 ? nullptr : &Entries[size_t(i)];
}

int32_t TIFFIFDContext::TIFFFindTag(uint16_t tag) const {
  for (size_t i = 0; i < Entries.size(); ++i)
    if (Entries[i].Tag == tag) return int32_t(i);
  return -1;
}

bool TIFFIFDContext::ValueBytes(const TIFFIFDEntry& e, uint32_t first, uint32_t count,
                                std::vector<uint8_t>& out) const {
  const int64_t size = TIFFFieldTypeSize(e.Type);
  // The sum is taken in 64 bits, so a large first plus count cannot wrap round and pass.
  if (size == 0 || uint64_t(first) + count > e.Count) return false;
  const int64_t total = size * int64_t(e.Count);
  const int64_t start = size * int64_t(first);
  const int64_t bytes = size * int64_t(count);
  // The size of the whole value, not of the part asked for, decides where it is stored. Item 2 of
  // three LONGs is only 4 bytes, but the total is 12, so the field holds an offset and the item is
  // read 8 bytes after it. Two SHORTs total 4 and sit in the entry. A count of 0 also lands here
  // and gives empty bytes with success.
  if (total <= kTIFFInlineBytes) {
    out.assign(e.Value.begin() + start, e.Value.begin() + start + bytes);
    return true;
  }
  // The whole value must lie in the stream, checked before anything is allocated.
  const int64_t offset = Get32(e.Value.data());
  if (offset > available_ || total > available_ - offset) return false;
  out.resize(size_t(bytes));
  return ReadAt(offset + start, out.data(), bytes);
}

int64_t TIFFIFDContext::TIFFTagValue(uint16_t tag, int64_t def) const {
  return TIFFTagValueAt(tag, 0, def);
}

namespace {

// Callers have already passed IsIntegerType, so the default covers just LONG and IFD. The
// narrowing casts restore the sign: an SBYTE of 0xFF becomes -1, not 255.
int64_t IntegerFrom(const TIFFIFDContext& c, uint16_t type, const uint8_t* p) {
  switch (type) {
    case tftByte:
      return p[0];
    case tftSByte:
      return int8_t(p[0]);
    case tftShort:
      return c.Get16(p);
    case tftSShort:
      return int16_t(c.Get16(p));
    case tftSLong:
      return int32_t(c.Get32(p));
    default:
      return c.Get32(p);
  }
}

}  // namespace

int64_t TIFFIFDContext::TIFFTagValueAt(uint16_t tag, uint32_t i, int64_t def) const {
  const TIFFIFDEntry* e = Find(tag);
  if (e == nullptr || !IsIntegerType(e->Type) || i >= e->Count) return def;
  std::vector<uint8_t> bytes;
  if (!ValueBytes(*e, i, 1, bytes)) return def;
  return IntegerFrom(*this, e->Type, bytes.data());
}

std::vector<uint32_t> TIFFIFDContext::TIFFTagValues(uint16_t tag) const {
  std::vector<uint32_t> values;
  const TIFFIFDEntry* e = Find(tag);
  std::vector<uint8_t> bytes;
  if (e == nullptr || !IsIntegerType(e->Type) || !ValueBytes(*e, 0, e->Count, bytes)) return values;
  const size_t size = size_t(TIFFFieldTypeSize(e->Type));
  values.resize(e->Count);
  for (size_t k = 0; k < values.size(); ++k)
    values[k] = uint32_t(IntegerFrom(*this, e->Type, bytes.data() + k * size));
  return values;
}

double TIFFIFDContext::TIFFTagRational(uint16_t tag) const { return TIFFTagRationalAt(tag, 0, 0); }

double TIFFIFDContext::TIFFTagRationalAt(uint16_t tag, uint32_t i, double def) const {
  const TIFFIFDEntry* e = Find(tag);
  if (e == nullptr || (e->Type != tftRational && e->Type != tftSRational && e->Type != tftFloat &&
                       e->Type != tftDouble))
    return def;
  std::vector<uint8_t> bytes;
  if (!ValueBytes(*e, i, 1, bytes)) return def;
  // Some writers store these values as floating point numbers, which every reader takes.
  if (e->Type == tftFloat) return double(std::bit_cast<float>(Get32(bytes.data())));
  if (e->Type == tftDouble) {
    // Get32 orders the bytes within each half, but the order of the halves depends on the file
    // too: low word first in little-endian, high word first in big-endian. For 1.0 a big-endian
    // file holds 0x3FF00000, then 0.
    const uint64_t low = Get32(bytes.data() + (littleEndian_ ? 0 : 4));
    const uint64_t high = Get32(bytes.data() + (littleEndian_ ? 4 : 0));
    return std::bit_cast<double>(high << 32 | low);
  }
  const uint32_t n = Get32(bytes.data());
  const uint32_t d = Get32(bytes.data() + 4);
  if (d == 0) return def;
  // Both parts are signed here: 0xFFFFFFFF over 2 gives -0.5, where the unsigned form would give
  // about 2147483647.5.
  if (e->Type == tftSRational) return double(int32_t(n)) / double(int32_t(d));
  return double(n) / double(d);
}

std::string TIFFIFDContext::TIFFTagText(uint16_t tag) const {
  const TIFFIFDEntry* e = Find(tag);
  std::vector<uint8_t> bytes;
  if (e == nullptr || !IsByteType(e->Type) || e->Count > kTIFFMaxTextBytes ||
      !ValueBytes(*e, 0, e->Count, bytes))
    return {};
  while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
  // Only trailing zeros are gone; a zero between two strings in one value stays in the result.
  return std::string(bytes.begin(), bytes.end());
}

std::string TIFFIFDContext::TIFFTagInlineText(uint16_t tag) const {
  const TIFFIFDEntry* e = Find(tag);
  // At one byte per item, a count of 1 to 4 guarantees that the text is in the entry, so the
  // stream is not touched.
  if (e == nullptr || !IsByteType(e->Type) || e->Count < 1 || e->Count > 4) return {};
  return std::string(e->Value.begin(), e->Value.begin() + e->Count);
}

std::string TIFFIFDContext::TIFFTagWideText(uint16_t tag) const {
  const TIFFIFDEntry* e = Find(tag);
  std::vector<uint8_t> bytes;
  if (e == nullptr || !IsByteType(e->Type) || e->Count > kTIFFMaxTextBytes ||
      !ValueBytes(*e, 0, e->Count, bytes))
    return {};
  std::u16string units;
  // An odd last byte has no partner and is dropped.
  for (size_t k = 0; k + 1 < bytes.size(); k += 2) {
    // Low byte first whatever the file's own byte order, so Get16 would be wrong here in a
    // big-endian file.
    const char16_t unit = char16_t(bytes[k] | bytes[k + 1] << 8);
    if (unit == 0) break;
    units.push_back(unit);
  }
  return Utf16ToUtf8(units);
}

std::vector<uint8_t> TIFFIFDContext::TIFFTagBytes(uint16_t tag) const {
  const TIFFIFDEntry* e = Find(tag);
  std::vector<uint8_t> bytes;
  // No type check beyond a known size; multi-byte numbers stay in the file's byte order for the
  // caller to decode.
  if (e == nullptr || !ValueBytes(*e, 0, e->Count, bytes)) return {};
  return bytes;
}

TIFFChainWalk TIFFWalkIFDs(const TIFFIFDContext& file, uint32_t firstOffset,
                           const std::function<bool(const TIFFChainIFD&)>& visit) {
  TIFFChainWalk walk;
  std::unordered_set<uint32_t> visited;
  for (uint32_t offset = firstOffset; offset != 0;) {
    uint8_t countBytes[kTIFFCountBytes];
    // The insert both records the offset and detects a loop, as it fails for an offset already
    // seen.
    if (walk.PageCount >= kTIFFMaxPages || offset < kTIFFFirstPossibleIFD || !visited.insert(offset).second ||
        !file.ReadAt(offset, countBytes, kTIFFCountBytes)) {
      walk.Damaged = true;
      break;
    }
    TIFFChainIFD ifd;
    ifd.Offset = offset;
    ifd.Entries = file.Get16(countBytes);
    // An IFD at 8 with 10 entries has its link at 8 + 2 + 120 = 130. That is also where the
    // entries end, so the next test may allow equality with the stream's end.
    ifd.Link = int64_t(offset) + kTIFFCountBytes + ifd.Entries * kTIFFEntryBytes;
    if (ifd.Entries == 0 || ifd.Link > file.Available()) {
      walk.Damaged = true;
      break;
    }
    // Counted before the visit, so a page at which visit stops the walk is included.
    ++walk.PageCount;
    if (!visit(ifd)) break;
    uint8_t link[kTIFFLinkBytes];
    // The entries were complete, so a missing or cut-off link just ends the chain without marking
    // damage.
    if (!file.ReadAt(ifd.Link, link, kTIFFLinkBytes)) break;
    offset = file.Get32(link);
    if (offset != 0 && int64_t(offset) >= file.Available()) {
      walk.Damaged = true;
      break;
    }
  }
  return walk;
}

// The context is both the source of the walk and its destination. The walk uses only its stream,
// byte order and size, so filling Entries midway does not disturb it.
TIFFChainWalk TIFFLoadIFD(int32_t pageIndex, uint32_t firstOffset, TIFFIFDContext& context) {
  context.Entries.clear();
  bool found = false, unreadable = false;
  int32_t index = 0;
  TIFFChainWalk walk = TIFFWalkIFDs(context, firstOffset, [&](const TIFFChainIFD& ifd) {
    // Pages are numbered from 0 in chain order; an index of -1 or past the end matches none and
    // leaves Entries empty.
    if (index++ != pageIndex) return true;
    std::vector<uint8_t> raw(size_t(ifd.Entries * kTIFFEntryBytes));
    unreadable = !context.ReadAt(ifd.Offset + kTIFFCountBytes, raw.data(), int64_t(raw.size()));
    // Stopping here leaves Entries empty and the page count ending at this page. The walk itself
    // sees an ordinary stop, so the damage is added to its result afterwards.
    if (unreadable) return false;
    context.Entries.resize(size_t(ifd.Entries));
    for (size_t k = 0; k < context.Entries.size(); ++k) {
      const uint8_t* p = raw.data() + k * kTIFFEntryBytes;
      TIFFIFDEntry& e = context.Entries[k];
      e.Tag = context.Get16(p);
      e.Type = context.Get16(p + 2);
      e.Count = context.Get32(p + 4);
      // Copied undecoded, because only type and count tell whether these bytes are a value or an
      // offset.
      std::copy(p + kTIFFValueField, p + kTIFFEntryBytes, e.Value.begin());
    }
    found = true;
    return true;
  });
  walk.Found = found;
  walk.Damaged = walk.Damaged || unreadable;
  return walk;
}

std::optional<TIFFHeader> TIFFParseHeader(const uint8_t* bytes) {
  const bool ii = bytes[0] == 'I' && bytes[1] == 'I';
  const bool mm = bytes[0] == 'M' && bytes[1] == 'M';
  if (!ii && !mm) return std::nullopt;
  // The byte order just found is needed to read the rest: after "II", the bytes 2A 00 give version
  // 42.
  return TIFFHeader{ii, TIFFGet16(bytes + 2, ii), TIFFGet32(bytes + kTIFFFirstIFDField, ii)};
}

std::optional<TIFFHeader> TIFFReadHeader(TStream& stream, int64_t at) {
  uint8_t bytes[kTIFFHeaderBytes];
  // The position is absolute in the stream, unlike the base-relative offsets of a context.
  if (at < 0 || stream.Seek(at, soBeginning) != at || stream.Read(bytes, kTIFFHeaderBytes) != kTIFFHeaderBytes)
    return std::nullopt;
  return TIFFParseHeader(bytes);
}

void TIFFPutHeader(uint8_t* bytes, const TIFFHeader& header) {
  bytes[0] = bytes[1] = header.LittleEndian ? 'I' : 'M';
  TIFFPut16(bytes + 2, header.Version, header.LittleEndian);
  TIFFPut32(bytes + kTIFFFirstIFDField, header.FirstIFD, header.LittleEndian);
}

std::string TIFFGPSVersionToText(std::span<const uint8_t> bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += '.';
    text += std::to_string(bytes[i]);
  }
  return text;
}

std::vector<uint8_t> TIFFTextToGPSVersion(const std::string& text) {
  std::vector<uint8_t> bytes;
  size_t start = 0;
  while (true) {
    // The loop body runs at least once, so empty text gives a single 0 byte.
    const size_t dot = text.find('.', start);
    const std::string_view piece(text.data() + start, (dot == std::string::npos ? text.size() : dot) - start);
    int value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    bytes.push_back(error == std::errc() && end == piece.data() + piece.size() ? uint8_t(value) : 0);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return bytes;
}
