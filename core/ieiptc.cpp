// IPTC-IIM dataset list and its two serialised forms: the Photoshop "8BIM" IPTC resource of
// JPEG APP13 markers, and the bare dataset stream of the TIFF IPTC tag and the PSD resource.
// All numbers in the stream are big-endian.
#include "core/ieiptc.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

#include "platform/ansicodepage.h"

namespace {

// Every dataset starts with this tag byte.
constexpr uint8_t kDatasetTag = 0x1C;
// Header bytes before the dataset's data: tag, record, dataset, 2-byte length.
constexpr size_t kDatasetHeader = 5;
// Longest data that the standard 2-byte length can say; longer data takes an extended length.
constexpr size_t kMaxStandardLength = 0x7FFF;
// An extended length: this flag with the count of length bytes that follow (we write 4).
constexpr uint16_t kExtendedLengthFlag = 0x8000;
constexpr size_t kExtendedLengthBytes = 4;
// Record and dataset numbers are stored in one byte each.
constexpr int32_t kMaxNumber = 255;

// The Photoshop resource header of an APP13 marker: signature with its zero byte, "8BIM",
// resource id 0x0404 (IPTC-NAA), an empty padded name, then the 4-byte resource size.
constexpr std::string_view kPhotoshopSignature{"Photoshop 3.0\0", 14};
constexpr std::string_view kIPTCResourceId{"8BIM\x04\x04", 6};
constexpr size_t kResourceSizeOffset = 22;
constexpr size_t kPhotoshopHeaderSize = 26;

// The record-version dataset (2:0, value 2) that opens a bare dataset stream whose list holds
// no version of its own.
constexpr uint8_t kRecordVersion[] = {kDatasetTag, 2, 0, 0x00, 0x02, 0x00, 0x02};

// Dataset 1:90 names the coded character set; "ESC % G" declares UTF-8.
constexpr int32_t kEnvelopeRecord = 1;
constexpr int32_t kCodedCharacterSet = 90;
constexpr std::string_view kUTF8Designation = "\x1B%G";
constexpr int32_t kApplicationRecord = 2;

// Datasets of the application record that hold binary data rather than text: the record
// version, the rasterized caption and the object preview's format, version and data.
bool IsBinaryDataset(int32_t record, int32_t dataset) {
  return record == kApplicationRecord &&
         (dataset == 0 || dataset == 125 || dataset == 200 || dataset == 201 || dataset == 202);
}

uint64_t ReadBigEndian(const uint8_t* p, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}

void AppendBigEndian(std::vector<uint8_t>& out, uint64_t value, size_t bytes) {
  for (size_t i = bytes; i-- > 0;) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Position just after the IPTC resource's name and size fields in a Photoshop resource block,
// or 0 when there is no complete IPTC resource header.
size_t FindIPTCResourceData(std::span<const uint8_t> buffer) {
  if (buffer.size() < kIPTCResourceId.size()) return 0;
  for (size_t p = 0; p + kIPTCResourceId.size() <= buffer.size(); ++p) {
    if (std::memcmp(buffer.data() + p, kIPTCResourceId.data(), kIPTCResourceId.size()) != 0) {
      continue;
    }
    // The name is a Pascal string padded to an even length (length byte included).
    size_t pos = p + kIPTCResourceId.size();
    if (pos >= buffer.size()) return 0;
    size_t nameBytes = size_t{1} + buffer[pos];
    nameBytes += nameBytes & 1;
    pos += nameBytes + 4;
    return pos <= buffer.size() ? pos : 0;
  }
  return 0;
}

}  // namespace

int32_t TIEIPTCInfoList::GetItemRecord(int32_t i) const {
  assert(i >= 0 && i < Count());
  return items_[i].record;
}

int32_t TIEIPTCInfoList::GetItemDataSet(int32_t i) const {
  assert(i >= 0 && i < Count());
  return items_[i].dataset;
}

TIEIPTCItem TIEIPTCInfoList::GetItemHeader(int32_t i) const {
  assert(i >= 0 && i < Count());
  const Item& item = items_[i];
  return {item.record, item.dataset, static_cast<int32_t>(item.data.size())};
}

std::span<const uint8_t> TIEIPTCInfoList::GetItemData(int32_t i) const {
  assert(i >= 0 && i < Count());
  return items_[i].data;
}

bool TIEIPTCInfoList::IsUTF8() const {
  const int32_t i = IndexOf(kEnvelopeRecord, kCodedCharacterSet);
  if (i < 0) return false;
  const std::vector<uint8_t>& d = items_[i].data;
  return d.size() >= kUTF8Designation.size() &&
         std::memcmp(d.data(), kUTF8Designation.data(), kUTF8Designation.size()) == 0;
}

std::vector<uint8_t> TIEIPTCInfoList::EncodeText(std::string_view text) const {
  const std::string bytes = IsUTF8() ? std::string(text) : Utf8ToAnsi(text);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::string TIEIPTCInfoList::GetStringItem(int32_t i) const {
  if (i < 0 || i >= Count()) return {};
  const std::vector<uint8_t>& d = items_[i].data;
  const std::string_view bytes(reinterpret_cast<const char*>(d.data()), d.size());
  return IsUTF8() ? std::string(bytes) : AnsiToUtf8(bytes);
}

void TIEIPTCInfoList::SetStringItem(int32_t i, std::string_view text) {
  assert(i >= 0 && i < Count());
  items_[i].data = EncodeText(text);
  changed_ = true;
}

void TIEIPTCInfoList::SetBufferItem(int32_t i, std::span<const uint8_t> data) {
  assert(i >= 0 && i < Count());
  items_[i].data.assign(data.begin(), data.end());
  changed_ = true;
}

int32_t TIEIPTCInfoList::AddStringItem(int32_t record, int32_t dataset, std::string_view text) {
  return AddBufferItem(record, dataset, EncodeText(text));
}

int32_t TIEIPTCInfoList::AddBufferItem(int32_t record, int32_t dataset,
                                       std::span<const uint8_t> data) {
  if (record < 0 || record > kMaxNumber || dataset < 0 || dataset > kMaxNumber) return -1;
  if (data.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return -1;
  items_.push_back(Item{record, dataset, std::vector<uint8_t>(data.begin(), data.end())});
  changed_ = true;
  return Count() - 1;
}

void TIEIPTCInfoList::DeclareUTF8() {
  if (IsUTF8()) return;
  for (Item& item : items_) {
    if (item.record != kApplicationRecord || IsBinaryDataset(item.record, item.dataset)) continue;
    const std::string_view bytes(reinterpret_cast<const char*>(item.data.data()), item.data.size());
    if (IsUtf8(bytes)) continue;
    const std::string text = AnsiToUtf8(bytes);
    item.data.assign(text.begin(), text.end());
  }
  const std::vector<uint8_t> designation(kUTF8Designation.begin(), kUTF8Designation.end());
  const int32_t i = IndexOf(kEnvelopeRecord, kCodedCharacterSet);
  if (i >= 0) {
    items_[i].data = designation;
  } else {
    items_.insert(items_.begin(), Item{kEnvelopeRecord, kCodedCharacterSet, designation});
  }
  changed_ = true;
}

int32_t TIEIPTCInfoList::IndexOf(int32_t record, int32_t dataset) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (items_[i].record == record && items_[i].dataset == dataset) return i;
  }
  return -1;
}

void TIEIPTCInfoList::Clear() {
  items_.clear();
  changed_ = true;
}

void TIEIPTCInfoList::Assign(const TIEIPTCInfoList& source) {
  if (&source != this) items_ = source.items_;
  changed_ = true;
}

std::vector<uint8_t> TIEIPTCInfoList::SaveToBuffer(bool withHeader) const {
  if (items_.empty()) return {};
  std::vector<uint8_t> out;
  if (withHeader) {
    out.insert(out.end(), kPhotoshopSignature.begin(), kPhotoshopSignature.end());
    out.insert(out.end(), kIPTCResourceId.begin(), kIPTCResourceId.end());
    out.resize(kPhotoshopHeaderSize, 0);  // empty name (2 bytes) and the size, set below
  }
  uint64_t total = 0;
  const auto put = [&](const Item& item) {
    out.push_back(kDatasetTag);
    out.push_back(static_cast<uint8_t>(item.record));
    out.push_back(static_cast<uint8_t>(item.dataset));
    const size_t length = item.data.size();
    if (length <= kMaxStandardLength) {
      AppendBigEndian(out, length, 2);
      total += length + kDatasetHeader;
    } else {
      AppendBigEndian(out, kExtendedLengthFlag | kExtendedLengthBytes, 2);
      AppendBigEndian(out, length, kExtendedLengthBytes);
      total += length + kDatasetHeader + kExtendedLengthBytes;
    }
    out.insert(out.end(), item.data.begin(), item.data.end());
  };
  // The application record opens with its version: the one the list holds, as it holds it;
  // without one, version 2 in a bare stream (an APP13 resource goes without).
  const int32_t heldVersion = IndexOf(kApplicationRecord, 0);
  const auto putVersion = [&] {
    if (heldVersion >= 0) {
      put(items_[static_cast<size_t>(heldVersion)]);
    } else if (!withHeader) {
      out.insert(out.end(), std::begin(kRecordVersion), std::end(kRecordVersion));
    }
  };
  // Records go out in ascending order (the envelope before the application record), as
  // readers expect: the character set of the envelope applies to the datasets after it.
  std::vector<const Item*> ordered;
  ordered.reserve(items_.size());
  for (const Item& item : items_) ordered.push_back(&item);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Item* a, const Item* b) { return a->record < b->record; });
  bool versionWritten = false;
  for (const Item* entry : ordered) {
    const Item& item = *entry;
    if (!versionWritten && item.record >= kApplicationRecord) {
      putVersion();
      versionWritten = true;
    }
    if (item.record == kApplicationRecord && item.dataset == 0) continue;
    put(item);
  }
  if (!versionWritten) putVersion();
  // The resource size field and the TIFF tag count are 32-bit.
  if (total > std::numeric_limits<uint32_t>::max()) return {};
  if (out.size() % 2 != 0) out.push_back(0);
  if (withHeader) {
    for (size_t i = 0; i < 4; ++i) {
      out[kResourceSizeOffset + i] = static_cast<uint8_t>(total >> (8 * (3 - i)));
    }
  }
  return out;
}

bool TIEIPTCInfoList::LoadFromBuffer(std::span<const uint8_t> buffer) {
  items_.clear();
  changed_ = false;
  const size_t size = buffer.size();
  if (size == 0) return false;

  size_t pos = 0;
  const std::string_view signature = kPhotoshopSignature.substr(0, kPhotoshopSignature.size() - 1);
  if (size >= signature.size() &&
      std::memcmp(buffer.data(), signature.data(), signature.size()) == 0) {
    pos = FindIPTCResourceData(buffer);
    if (pos == 0) return false;
  }
  // The first dataset starts at the next tag byte.
  while (pos < size && buffer[pos] != kDatasetTag) ++pos;

  while (pos < size) {
    // A dataset of no bytes may end the buffer.
    if (buffer[pos] != kDatasetTag || pos + kDatasetHeader > size) break;
    const int32_t record = buffer[pos + 1];
    const int32_t dataset = buffer[pos + 2];
    const uint16_t lengthField = static_cast<uint16_t>(ReadBigEndian(&buffer[pos + 3], 2));
    size_t dataStart = pos + kDatasetHeader;
    uint64_t length = lengthField;
    if (lengthField & kExtendedLengthFlag) {
      const size_t lengthBytes = lengthField & ~kExtendedLengthFlag;
      if (lengthBytes == 0 || lengthBytes > kExtendedLengthBytes ||
          dataStart + lengthBytes > size) {
        break;
      }
      length = ReadBigEndian(&buffer[dataStart], lengthBytes);
      // A 4-byte length with its top bit set is taken as a negative number and its magnitude
      // used, as older writers expect.
      if (lengthBytes == kExtendedLengthBytes && length > std::numeric_limits<int32_t>::max()) {
        length = (uint64_t{1} << 32) - length;
      }
      dataStart += lengthBytes;
    }
    if (length > size - dataStart) break;
    AddBufferItem(record, dataset, buffer.subspan(dataStart, static_cast<size_t>(length)));
    pos = dataStart + static_cast<size_t>(length);
  }
  changed_ = false;
  return !items_.empty();
}
