// The pending entries of one IFD of the TIFF writer (see tiff_write_entries.h).
#include "io/tiff/tiff_write_entries.h"

#include <algorithm>
#include <array>
#include <limits>

#include "core/ienumtext.h"
#include "core/iestreams.h"
#include "platform/ansicodepage.h"
#include "platform/utf16.h"

namespace {

// Rationals are the nearest fraction within this distance.
constexpr double kRationalTolerance = 5e-9;
// Classic TIFF offsets are 32-bit.
constexpr int64_t kMaxOffset = std::numeric_limits<uint32_t>::max();

// Appends the low bytes of value, least significant first, whatever the host's byte order: 0x1234
// with bytes 2 gives 34 12.
void PutLE(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

}  // namespace

bool TIFFEntryWriter::Has(uint16_t tag) const {
  return std::any_of(entries_.begin(), entries_.end(), [tag](const TIFFIFDEntry& e) { return e.Tag == tag; });
}

// The error flag belongs to the caller and is shared by reference, so one failure also silences
// other writers built on the same flag.
void TIFFEntryWriter::Write(const void* data, int64_t count) {
  if (!error_) IEStreamWriteChecked(stream_, error_, data, count);
}

// May write a byte, so call it before the data whose offset is wanted: at position 101 it writes
// one zero and returns 102.
uint32_t TIFFEntryWriter::AlignedPosition() {
  if (error_) return 0;
  int64_t position = stream_.Position();
  if (position >= 0 && position % 2 != 0) {
    const uint8_t zero = 0;
    Write(&zero, 1);
    ++position;
  }
  if (position < 0 || position > kMaxOffset) error_ = true;
  return error_ ? 0 : uint32_t(position);
}

// The test for a listed tag comes before any output, so a dropped value leaves no bytes behind.
void TIFFEntryWriter::Add(uint16_t tag, uint16_t type, uint32_t count, std::span<const uint8_t> value) {
  if (count == 0 || Has(tag)) return;
  TIFFIFDEntry entry;
  entry.Tag = tag;
  entry.Type = type;
  entry.Count = count;
  // The size in bytes decides, not the count: two SHORTs (4 bytes) stay in the entry, three (6
  // bytes) go to the stream.
  if (value.size() <= size_t(kTIFFInlineBytes)) {
    std::copy(value.begin(), value.end(), entry.Value.begin());
  } else {
    const uint32_t offset = AlignedPosition();
    Write(value.data(), int64_t(value.size()));
    for (int i = 0; i < 4; ++i) entry.Value[size_t(i)] = uint8_t(offset >> (8 * i));
  }
  entries_.push_back(entry);
}

// The data is already in the stream here, so if the tag is listed the entry is dropped but those
// bytes remain, with nothing pointing to them.
void TIFFEntryWriter::AddOffset(uint16_t tag, uint16_t type, uint32_t count, uint32_t offset) {
  if (count == 0 || Has(tag)) return;
  TIFFIFDEntry entry{tag, type, count, {}};
  for (int i = 0; i < 4; ++i) entry.Value[size_t(i)] = uint8_t(offset >> (8 * i));
  entries_.push_back(entry);
}

void TIFFEntryWriter::AddShort(uint16_t tag, uint16_t value) { AddShorts(tag, std::span(&value, 1)); }

void TIFFEntryWriter::AddLong(uint16_t tag, uint32_t value) { AddLongs(tag, std::span(&value, 1)); }

void TIFFEntryWriter::AddByte(uint16_t tag, uint8_t value) { Add(tag, tftByte, 1, std::span(&value, 1)); }

void TIFFEntryWriter::AddUndefined1(uint16_t tag, uint8_t value) {
  Add(tag, tftUndefined, 1, std::span(&value, 1));
}

void TIFFEntryWriter::AddShorts(uint16_t tag, std::span<const uint16_t> values) {
  std::vector<uint8_t> bytes;
  for (uint16_t v : values) PutLE(bytes, v, 2);
  Add(tag, tftShort, uint32_t(values.size()), bytes);
}

void TIFFEntryWriter::AddLongs(uint16_t tag, std::span<const uint32_t> values) {
  std::vector<uint8_t> bytes;
  for (uint32_t v : values) PutLE(bytes, v, 4);
  Add(tag, tftLong, uint32_t(values.size()), bytes);
}

void TIFFEntryWriter::AddRational(uint16_t tag, double value, bool isSigned) {
  AddRationals(tag, std::span(&value, 1), isSigned);
}

void TIFFEntryWriter::AddRationals(uint16_t tag, std::span<const double> values, bool isSigned) {
  std::vector<uint8_t> bytes;
  for (double v : values) {
    int32_t numerator = 0, denominator = 1;
    // Each value becomes two 32-bit halves, 8 bytes in all, so even a single rational is stored
    // outside the entry. The cast to uint32_t below keeps the bit pattern of a negative numerator.
    IEDoubleToRational(isSigned ? v : std::max(v, 0.0), kRationalTolerance, numerator, denominator);
    PutLE(bytes, uint32_t(numerator), 4);
    PutLE(bytes, uint32_t(denominator), 4);
  }
  Add(tag, isSigned ? tftSRational : tftRational, uint32_t(values.size()), bytes);
}

void TIFFEntryWriter::AddText(uint16_t tag, std::string_view utf8) {
  std::string text = Utf8OrAnsiToUtf8(utf8);
  if (text.empty()) return;
  // The count includes the terminator: "abc" is stored with count 4 and still fits in the entry.
  if (text.back() != '\0') text.push_back('\0');
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  Add(tag, tftAscii, uint32_t(text.size()), std::span(p, text.size()));
}

void TIFFEntryWriter::AddWideText(uint16_t tag, std::string_view utf8) {
  if (utf8.empty()) return;
  std::vector<uint8_t> bytes;
  // The count is in bytes because the type is BYTE: "AB" gives 4 bytes of text plus 2 of
  // terminator, count 6.
  for (char16_t unit : Utf8ToUtf16(utf8)) PutLE(bytes, unit, 2);
  PutLE(bytes, 0, 2);
  Add(tag, tftByte, uint32_t(bytes.size()), bytes);
}

void TIFFEntryWriter::AddBytes(uint16_t tag, uint16_t type, uint32_t count, std::span<const uint8_t> bytes) {
  Add(tag, type, count, bytes);
}

// Call this after all Add calls, since values stored outside the entries must already have their
// offsets.
uint32_t TIFFEntryWriter::WriteIFD(uint32_t next, int64_t* linkPosition) {
  TIFFSortEntries(entries_);
  const uint32_t offset = AlignedPosition();
  std::vector<uint8_t> bytes;
  PutLE(bytes, uint32_t(entries_.size()), kTIFFCountBytes);
  for (const TIFFIFDEntry& e : entries_) {
    PutLE(bytes, e.Tag, 2);
    PutLE(bytes, e.Type, 2);
    PutLE(bytes, e.Count, 4);
    bytes.insert(bytes.end(), e.Value.begin(), e.Value.end());
  }
  PutLE(bytes, next, kTIFFLinkBytes);
  Write(bytes.data(), int64_t(bytes.size()));
  // The link is the last field: with two entries at offset 100 the IFD takes 2 + 24 + 4 = 30 bytes
  // and the link lies at 126. After an error this position means nothing, so check the returned
  // offset first.
  if (linkPosition != nullptr) *linkPosition = int64_t(offset) + int64_t(bytes.size()) - kTIFFLinkBytes;
  entries_.clear();
  return error_ ? 0 : offset;
}
