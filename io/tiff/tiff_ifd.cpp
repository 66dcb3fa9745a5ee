// TIFF directories: loading, typed tag access and the chain walk (see tiff_ifd.h).
#include "io/tiff/tiff_ifd.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "platform/tstream.h"
#include "platform/utf16.h"

namespace {

// Bytes of one IFD entry, of the entry count and of the next-IFD link.
constexpr int64_t kEntryBytes = 12;
constexpr int64_t kCountBytes = 2;
constexpr int64_t kLinkBytes = 4;
// An IFD cannot start inside the 8-byte header.
constexpr uint32_t kFirstPossibleIFD = 8;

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

void TIFFSortEntries(std::vector<TIFFIFDEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TIFFIFDEntry& a, const TIFFIFDEntry& b) { return a.Tag < b.Tag; });
}

TIFFIFDContext::TIFFIFDContext(TStream& stream, bool littleEndian, int64_t base)
    : stream_(&stream), littleEndian_(littleEndian), base_(base) {
  const int64_t size = stream.Size();
  available_ = (size < 0 || base < 0 || size < base) ? 0 : size - base;
}

uint16_t TIFFIFDContext::Get16(const uint8_t* p) const {
  return littleEndian_ ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
}

uint32_t TIFFIFDContext::Get32(const uint8_t* p) const {
  return littleEndian_ ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                       : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool TIFFIFDContext::ReadAt(int64_t offset, void* dest, int64_t count) const {
  if (offset < 0 || count < 0 || offset > available_ || count > available_ - offset) return false;
  if (count == 0) return true;
  if (stream_->Seek(base_ + offset, soBeginning) != base_ + offset) return false;
  return stream_->Read(dest, count) == count;
}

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
  if (size == 0 || uint64_t(first) + count > e.Count) return false;
  const int64_t total = size * int64_t(e.Count);
  const int64_t start = size * int64_t(first);
  const int64_t bytes = size * int64_t(count);
  if (total <= 4) {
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
  if (e == nullptr || (e->Type != tftRational && e->Type != tftSRational)) return def;
  std::vector<uint8_t> bytes;
  if (!ValueBytes(*e, i, 1, bytes)) return def;
  const uint32_t n = Get32(bytes.data());
  uint32_t d = Get32(bytes.data() + 4);
  if (e->Type == tftSRational) {
    const int32_t sd = int32_t(d) == 0 ? 1 : int32_t(d);
    return double(int32_t(n)) / double(sd);
  }
  if (d == 0) d = 1;
  return double(n) / double(d);
}

std::string TIFFIFDContext::TIFFTagText(uint16_t tag) const {
  const TIFFIFDEntry* e = Find(tag);
  std::vector<uint8_t> bytes;
  if (e == nullptr || !IsByteType(e->Type) || e->Count > kTIFFMaxTextBytes ||
      !ValueBytes(*e, 0, e->Count, bytes))
    return {};
  while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
  return std::string(bytes.begin(), bytes.end());
}

std::string TIFFIFDContext::TIFFTagInlineText(uint16_t tag) const {
  const TIFFIFDEntry* e = Find(tag);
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
  for (size_t k = 0; k + 1 < bytes.size(); k += 2) {
    const char16_t unit = char16_t(bytes[k] | bytes[k + 1] << 8);
    if (unit == 0) break;
    units.push_back(unit);
  }
  return Utf16ToUtf8(units);
}

std::vector<uint8_t> TIFFIFDContext::TIFFTagBytes(uint16_t tag) const {
  const TIFFIFDEntry* e = Find(tag);
  std::vector<uint8_t> bytes;
  if (e == nullptr || !ValueBytes(*e, 0, e->Count, bytes)) return {};
  return bytes;
}

TIFFChainWalk TIFFLoadIFD(int32_t pageIndex, uint32_t firstOffset, TIFFIFDContext& context) {
  TIFFChainWalk walk;
  context.Entries.clear();
  std::unordered_set<uint32_t> visited;
  uint32_t offset = firstOffset;
  while (offset != 0) {
    if (walk.PageCount >= kTIFFMaxPages || offset < kFirstPossibleIFD ||
        !visited.insert(offset).second) {
      walk.Damaged = true;
      break;
    }
    uint8_t countBytes[kCountBytes];
    if (!context.ReadAt(offset, countBytes, kCountBytes)) {
      walk.Damaged = true;
      break;
    }
    const int64_t n = context.Get16(countBytes);
    const int64_t entriesAt = int64_t(offset) + kCountBytes;
    // An IFD without entries, or whose entries are not all in the stream, is no page.
    if (n == 0 || entriesAt + n * kEntryBytes > context.Available()) {
      walk.Damaged = true;
      break;
    }
    if (walk.PageCount == pageIndex) {
      std::vector<uint8_t> raw(size_t(n * kEntryBytes));
      if (!context.ReadAt(entriesAt, raw.data(), n * kEntryBytes)) {
        walk.Damaged = true;
        break;
      }
      context.Entries.resize(size_t(n));
      for (size_t k = 0; k < context.Entries.size(); ++k) {
        const uint8_t* p = raw.data() + k * kEntryBytes;
        TIFFIFDEntry& e = context.Entries[k];
        e.Tag = context.Get16(p);
        e.Type = context.Get16(p + 2);
        e.Count = context.Get32(p + 4);
        std::copy(p + 8, p + 12, e.Value.begin());
      }
      walk.Found = true;
    }
    ++walk.PageCount;
    // An IFD that ends at the end of the stream is a page; the chain ends with it.
    uint8_t link[kLinkBytes];
    if (!context.ReadAt(entriesAt + n * kEntryBytes, link, kLinkBytes)) break;
    const uint32_t next = context.Get32(link);
    if (next != 0 && int64_t(next) >= context.Available()) {
      walk.Damaged = true;
      break;
    }
    offset = next;
  }
  return walk;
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
