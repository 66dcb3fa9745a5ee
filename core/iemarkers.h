// The JPEG marker segments (APPn, COM ...) that a loaded JPEG brings along and the JPEG writer
// writes back: per marker its code byte and its data (without the 0xFF, the code and the
// length field of the segment).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Marker codes the metadata code looks for.
inline constexpr uint8_t kJpegMarkerAPP1 = 0xE1;   // EXIF, XMP
inline constexpr uint8_t kJpegMarkerAPP2 = 0xE2;   // ICC profile chunks
inline constexpr uint8_t kJpegMarkerAPP13 = 0xED;  // Photoshop resources (IPTC)

class TIEMarkerList {
 public:
  // A segment's 16-bit length field also counts its own two bytes.
  static constexpr int32_t kMaxMarkerLength = 65533;

  int32_t Count() const { return static_cast<int32_t>(markers_.size()); }
  // Index arguments must lie inside 0..Count()-1 (checked by assertions only).
  std::span<const uint8_t> GetMarkerData(int32_t i) const;
  uint8_t GetMarkerType(int32_t i) const;
  int32_t GetMarkerLength(int32_t i) const;
  // First index with the code, -1 when none.
  int32_t IndexOf(uint8_t code) const;

  // Appends a copy of the data; returns its index, or -1 (nothing added) when the data is
  // longer than one segment can hold.
  int32_t AddMarker(uint8_t code, std::span<const uint8_t> data);
  // Replaces marker i; false (marker unchanged) when the data is too long for a segment.
  bool SetMarker(int32_t i, uint8_t code, std::span<const uint8_t> data);
  void DeleteMarker(int32_t i);
  void Clear() { markers_.clear(); }
  void Assign(const TIEMarkerList& source);

  // Order of Sort: by code; ICC profile chunks (APP2 "ICC_PROFILE") by their sequence number.
  int32_t CompareMarkers(int32_t i, int32_t j) const;
  void SwapMarkers(int32_t i, int32_t j);
  // Sorts by CompareMarkers, then brings EXIF APP1 markers to the place of the first APP1
  // marker, as the JPEG writer wants them.
  void Sort();

 private:
  struct Marker {
    uint8_t code = 0;
    std::vector<uint8_t> data;
  };
  std::vector<Marker> markers_;
};
