// JPEG marker list: copies of the segment data with their codes, and the order the JPEG writer
// wants them in.
#include "core/iemarkers.h"

#include <cassert>
#include <cstring>
#include <string_view>

#include "core/ielists.h"

namespace {

// Identifiers that open the data of an ICC profile chunk (APP2) and of an EXIF block (APP1),
// each followed by a zero byte.
constexpr std::string_view kICCProfileId = "ICC_PROFILE";
constexpr std::string_view kExifId = "Exif";
// In an ICC chunk, the byte after the identifier's zero is the chunk's sequence number.
constexpr size_t kICCSequenceOffset = kICCProfileId.size() + 1;

// True when data begins with text and a zero byte.
bool StartsWithId(std::span<const uint8_t> data, std::string_view text) {
  return data.size() > text.size() && std::memcmp(data.data(), text.data(), text.size()) == 0 &&
         data[text.size()] == 0;
}

bool IsICCChunk(uint8_t code, std::span<const uint8_t> data) {
  return code == kJpegMarkerAPP2 && data.size() > kICCSequenceOffset + 1 &&
         StartsWithId(data, kICCProfileId);
}

}  // namespace

std::span<const uint8_t> TIEMarkerList::GetMarkerData(int32_t i) const {
  assert(i >= 0 && i < Count());
  return markers_[i].data;
}

uint8_t TIEMarkerList::GetMarkerType(int32_t i) const {
  assert(i >= 0 && i < Count());
  return markers_[i].code;
}

int32_t TIEMarkerList::GetMarkerLength(int32_t i) const {
  assert(i >= 0 && i < Count());
  return static_cast<int32_t>(markers_[i].data.size());
}

int32_t TIEMarkerList::IndexOf(uint8_t code) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (markers_[i].code == code) return i;
  }
  return -1;
}

int32_t TIEMarkerList::AddMarker(uint8_t code, std::span<const uint8_t> data) {
  if (data.size() > static_cast<size_t>(kMaxMarkerLength)) return -1;
  markers_.push_back(Marker{code, std::vector<uint8_t>(data.begin(), data.end())});
  return Count() - 1;
}

bool TIEMarkerList::SetMarker(int32_t i, uint8_t code, std::span<const uint8_t> data) {
  assert(i >= 0 && i < Count());
  if (data.size() > static_cast<size_t>(kMaxMarkerLength)) return false;
  markers_[i] = Marker{code, std::vector<uint8_t>(data.begin(), data.end())};
  return true;
}

void TIEMarkerList::DeleteMarker(int32_t i) {
  assert(i >= 0 && i < Count());
  markers_.erase(markers_.begin() + i);
}

void TIEMarkerList::Assign(const TIEMarkerList& source) {
  if (&source != this) markers_ = source.markers_;
}

int32_t TIEMarkerList::CompareMarkers(int32_t i, int32_t j) const {
  const Marker& a = markers_[i];
  const Marker& b = markers_[j];
  if (IsICCChunk(a.code, a.data) && IsICCChunk(b.code, b.data)) {
    return int32_t{a.data[kICCSequenceOffset]} - int32_t{b.data[kICCSequenceOffset]};
  }
  return int32_t{a.code} - int32_t{b.code};
}

void TIEMarkerList::SwapMarkers(int32_t i, int32_t j) { std::swap(markers_[i], markers_[j]); }

void TIEMarkerList::Sort() {
  IEQuickSort(
      Count(), [this](int32_t i, int32_t j) { return CompareMarkers(i, j); },
      [this](int32_t i, int32_t j) { SwapMarkers(i, j); });
  const int32_t firstAPP1 = IndexOf(kJpegMarkerAPP1);
  if (firstAPP1 < 0) return;
  for (int32_t i = firstAPP1 + 1; i < Count(); ++i) {
    if (markers_[i].code == kJpegMarkerAPP1 && StartsWithId(markers_[i].data, kExifId)) {
      SwapMarkers(firstAPP1, i);
    }
  }
}
