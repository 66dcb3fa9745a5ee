// The page-chain handler's pages and tags: lookup, typed values, setting, copying, sorting and
// deleting entries (reading and writing are in tiff_handler_read.cpp and
// tiff_handler_write.cpp).
#include "io/tiff/tiff_handler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "io/tiff/tiff_byte_order.h"
#include "io/tiff/tiff_ifd.h"
#include "platform/ansicodepage.h"

namespace {

// Denominators tried for a rational, most precise first: four decimals are kept when the
// numerator stays in range, fewer for large values.
constexpr uint32_t kRationalDenominators[] = {10000, 1000, 100, 10, 1};

// Callers may pass the -1 of a failed FindTagInList straight on: the sign is tested before the
// cast to size_t, which would turn -1 into a huge number.
bool ValidIndex(const TIETIFFTagList& list, int32_t index) {
  return index >= 0 && size_t(index) < list.size();
}

// The numerator over the first denominator that keeps it in the type's range.
bool MakeRational(double value, bool isSigned, uint32_t& numerator, uint32_t& denominator) {
  // NaN and infinities have no numerator over any denominator, so they are refused here.
  if (!std::isfinite(value)) return false;
  const double low = isSigned ? -double(std::numeric_limits<int32_t>::max()) : 0.0;
  const double high = isSigned ? double(std::numeric_limits<int32_t>::max())
                               : double(std::numeric_limits<uint32_t>::max());
  for (const uint32_t d : kRationalDenominators) {
    // Digits past the chosen denominator are cut off, not rounded. As SRATIONAL, 300000.0 would
    // need 3000000000 over 10000, which is past the signed maximum, so it becomes 300000000 over
    // 1000; as RATIONAL the first denominator already fits.
    const double n = std::trunc(value * d);
    if (n < low || n > high) continue;
    numerator = isSigned ? uint32_t(int32_t(n)) : uint32_t(n);
    denominator = d;
    return true;
  }
  // Reached when even the denominator 1 leaves the range, as for a negative whole number in an
  // unsigned RATIONAL.
  return false;
}

// The integer range of an integer field type.
bool IntegerRange(uint16_t type, int64_t& low, int64_t& high) {
  // The result also tells EncodeValue whether the type is an integer type at all. IFD is not in
  // the list, so no link entry can be made through SetTagValue.
  switch (type) {
    case tftByte:
      low = 0, high = 0xFF;
      return true;
    case tftSByte:
      low = -0x80, high = 0x7F;
      return true;
    case tftShort:
      low = 0, high = 0xFFFF;
      return true;
    case tftSShort:
      low = -0x8000, high = 0x7FFF;
      return true;
    case tftLong:
      low = 0, high = 0xFFFFFFFF;
      return true;
    case tftSLong:
      low = std::numeric_limits<int32_t>::min(), high = std::numeric_limits<int32_t>::max();
      return true;
    default:
      return false;
  }
}

// Takes only the two number alternatives; std::get would throw for a text, which EncodeValue sorts
// out beforehand. With %g a real keeps six significant digits: 1234567.0 gives "1.23457e+06".
std::string NumberText(const TIETIFFValue& value) {
  if (const auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
  char text[32];
  std::snprintf(text, sizeof text, "%g", std::get<double>(value));
  return text;
}

// The value bytes of a new entry of count 1 (or of an ASCII text), in the byte order given.
bool EncodeValue(const TIETIFFValue& value, uint16_t type, bool le, std::vector<uint8_t>& bytes,
                 uint32_t& count) {
  // Only ASCII changes this count. It counts bytes there, including the closing NUL, so "abc" has
  // a count of 4.
  count = 1;
  if (type == tftAscii) {
    const std::string text =
        Utf8OrAnsiToUtf8(std::holds_alternative<std::string>(value) ? std::get<std::string>(value) : NumberText(value));
    bytes.assign(text.begin(), text.end());
    bytes.push_back(0);
    count = uint32_t(bytes.size());
    return true;
  }
  if (std::holds_alternative<std::string>(value)) return false;
  const double real = std::holds_alternative<double>(value) ? std::get<double>(value) : double(std::get<int64_t>(value));
  int64_t low = 0, high = 0;
  if (IntegerRange(type, low, high)) {
    // A real is taken only when it is a whole number in range.
    if (std::holds_alternative<double>(value) && (real != std::trunc(real) || real < double(low) || real > double(high)))
      return false;
    const int64_t v = std::holds_alternative<int64_t>(value) ? std::get<int64_t>(value) : int64_t(real);
    if (v < low || v > high) return false;
    bytes.assign(size_t(TIFFFieldTypeSize(type)), 0);
    // The casts keep the low bits, so a negative number is stored in two's complement: -2 as
    // SSHORT becomes 0xFFFE.
    if (bytes.size() == 1) bytes[0] = uint8_t(v);
    else if (bytes.size() == 2) TIFFPut16(bytes.data(), uint16_t(v), le);
    else TIFFPut32(bytes.data(), uint32_t(v), le);
    return true;
  }
  switch (type) {
    case tftRational:
    case tftSRational: {
      uint32_t n = 0, d = 1;
      if (!MakeRational(real, type == tftSRational, n, d)) return false;
      bytes.assign(8, 0);
      TIFFPut32(bytes.data(), n, le);
      TIFFPut32(bytes.data() + 4, d, le);
      return true;
    }
    case tftFloat: {
      const float f = float(real);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      bytes.assign(4, 0);
      TIFFPut32(bytes.data(), bits, le);
      return true;
    }
    case tftDouble: {
      uint64_t bits;
      std::memcpy(&bits, &real, 8);
      bytes.assign(8, 0);
      // Shifting takes the bytes from the lowest up whatever the machine's own order. For 1.0 the
      // top byte 0x3F lands at index 7 in little-endian data and at index 0 in big-endian data.
      for (size_t i = 0; i < 8; ++i) bytes[le ? i : 7 - i] = uint8_t(bits >> (8 * i));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// Finds where value i lies, checks that the entry really holds it there, then widens it by type.
// Entries of kind SubIFD or Blocks leave the pointer null and give 0, so a 0 does not prove that a
// zero is stored.
int64_t TIETIFFEntryValue(const TIETIFFEntry& entry, uint32_t i, bool littleEndian) {
  const int32_t size = TIFFFieldTypeSize(entry.Type);
  if (i >= entry.Count || size == 0) return 0;
  const uint8_t* p = nullptr;
  // The products are taken in 64 bits: a count of 0x80000000 with 2-byte values would wrap to 0 in
  // 32 bits and pass as inline.
  if (entry.Kind == TIETIFFValueKind::Inline && uint64_t(entry.Count) * uint64_t(size) <= 4)
    p = entry.Value.data() + size_t(i) * size_t(size);
  else if (entry.Kind == TIETIFFValueKind::Copy && (uint64_t(i) + 1) * uint64_t(size) <= entry.Data.size())
    p = entry.Data.data() + size_t(i) * size_t(size);
  if (p == nullptr) return 0;
  switch (entry.Type) {
    case tftByte:
    case tftAscii:
    case tftUndefined:
      return p[0];
    case tftSByte:
      // The cast to the signed type of the same width makes the widening to int64_t carry the
      // sign: 0xFF gives -1 here but 255 as BYTE. SSHORT and SLONG work the same way.
      return int8_t(p[0]);
    case tftShort:
      return TIFFGet16(p, littleEndian);
    case tftSShort:
      return int16_t(TIFFGet16(p, littleEndian));
    case tftLong:
    case tftIFD:
      return TIFFGet32(p, littleEndian);
    case tftSLong:
      return int32_t(TIFFGet32(p, littleEndian));
    default:
      return 0;
  }
}

TIETIFFHandler::TIETIFFHandler(const std::string& fileName) { LoadFromFile(fileName); }

TIETIFFHandler::TIETIFFHandler(TStream& stream) { LoadFromStream(stream); }

// With no pages left, the next insertion takes over the byte order and magic of its file, so the
// values set here hold only until then.
void TIETIFFHandler::Clear() {
  pages_.clear();
  littleEndian_ = true;
  magic_ = 42;
}

void TIETIFFHandler::DeletePage(int32_t index) {
  if (index >= 0 && index < CountPages()) pages_.erase(pages_.begin() + index);
}

// The pointer goes straight into the page vector, so inserting or deleting pages can leave it
// dangling; fetch it again afterwards.
TIETIFFTagList* TIETIFFHandler::Page(int32_t index) {
  return index >= 0 && index < CountPages() ? &pages_[size_t(index)] : nullptr;
}

const TIETIFFTagList* TIETIFFHandler::Page(int32_t index) const {
  return index >= 0 && index < CountPages() ? &pages_[size_t(index)] : nullptr;
}

void TIETIFFHandler::DeleteTagAt(int32_t page, int32_t index) {
  if (TIETIFFTagList* list = Page(page)) DeleteTagFromList(*list, index);
}

void TIETIFFHandler::DeleteTagFromList(TIETIFFTagList& list, int32_t index) {
  if (ValidIndex(list, index)) list.erase(list.begin() + index);
}

int32_t TIETIFFHandler::FindTag(int32_t page, uint16_t tag) const {
  const TIETIFFTagList* list = Page(page);
  return list ? FindTagInList(*list, tag) : -1;
}

// A linear search, because lists need not be sorted: SetTagValue and CopyTagToList append at the
// end.
int32_t TIETIFFHandler::FindTagInList(const TIETIFFTagList& list, uint16_t tag) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].Tag == tag) return int32_t(i);
  return -1;
}

// The bytes are read in this handler's byte order, so the list must be one of its own or share
// that order.
int64_t TIETIFFHandler::GetTagValue(const TIETIFFTagList& list, int32_t index, uint32_t i) const {
  return ValidIndex(list, index) ? TIETIFFEntryValue(list[size_t(index)], i, littleEndian_) : 0;
}

int64_t TIETIFFHandler::GetTagValueByTag(const TIETIFFTagList& list, uint16_t tag, uint32_t i) const {
  // An absent tag yields index -1, which GetTagValue turns into 0. Use FindTagInList to tell that
  // from a stored 0.
  return GetTagValue(list, FindTagInList(list, tag), i);
}

bool TIETIFFHandler::SetTagValue(TIETIFFTagList& list, uint16_t tag, const TIETIFFValue& value, uint16_t type) {
  std::vector<uint8_t> bytes;
  TIETIFFEntry entry;
  // Encoding comes before any change to the list, which is what leaves it untouched on failure.
  if (!EncodeValue(value, type, littleEndian_, bytes, entry.Count)) return false;
  entry.Tag = tag;
  entry.Type = type;
  // The kind must follow the size, since TIETIFFEntryValue reads inline values only up to four
  // bytes. The text "abc" with its NUL fits in Value, while "abcd" needs five bytes and goes to
  // Data.
  if (bytes.size() <= 4) {
    std::copy(bytes.begin(), bytes.end(), entry.Value.begin());
  } else {
    entry.Kind = TIETIFFValueKind::Copy;
    entry.Data = std::move(bytes);
  }
  // Erasing every match also removes duplicates, along with any nested IFDs or data blocks they
  // held. The new entry goes to the end, so indexes found earlier may no longer fit.
  std::erase_if(list, [tag](const TIETIFFEntry& e) { return e.Tag == tag; });
  list.push_back(std::move(entry));
  return true;
}

bool TIETIFFHandler::CopyTag(int32_t sourcePage, int32_t index, int32_t targetPage, const TIETIFFHandler& source) {
  const TIETIFFTagList* from = source.Page(sourcePage);
  TIETIFFTagList* to = Page(targetPage);
  return from && to && CopyTagToList(*to, *from, index, source);
}

bool TIETIFFHandler::CopyTagToList(TIETIFFTagList& target, const TIETIFFTagList& sourceList, int32_t index,
                                   const TIETIFFHandler& source) {
  // Value and Data are copied as raw bytes without swapping, so both handlers must use the same
  // byte order.
  if (!ValidIndex(sourceList, index) || source.littleEndian_ != littleEndian_) return false;
  // Copied before the target changes: the source list may be the target itself.
  TIETIFFEntry copy = sourceList[size_t(index)];
  // The lambda compares with the tag of the copy, so the move may only follow once the erasing is
  // done.
  std::erase_if(target, [&copy](const TIETIFFEntry& e) { return e.Tag == copy.Tag; });
  target.push_back(std::move(copy));
  return true;
}

void TIETIFFHandler::SortPageTags(int32_t page) {
  if (TIETIFFTagList* list = Page(page)) SortTagList(*list);
}

void TIETIFFHandler::SortTagList(TIETIFFTagList& list) {
  // Stability keeps the first of several equal tags first, so FindTagInList finds the same entry
  // before and after sorting. Nested lists in SubIFDs are not touched.
  std::stable_sort(list.begin(), list.end(), [](const TIETIFFEntry& a, const TIETIFFEntry& b) { return a.Tag < b.Tag; });
}
