// The camera maker note (EXIF tag 37500) of an image, kept in its parameter record. For now
// the object holds the maker note's bytes as read; the device detection and the self-contained
// IFD form that lets the TIFF writer store it again at another offset extend this class.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class TIETagsHandler {
 public:
  TIETagsHandler() = default;
  TIETagsHandler(const TIETagsHandler&) = delete;
  TIETagsHandler& operator=(const TIETagsHandler&) = delete;

  void Clear() { rawData_.clear(); }
  void Assign(const TIETagsHandler& other) { rawData_ = other.rawData_; }
  bool IsEmpty() const { return rawData_.empty(); }

  void SetRawData(std::span<const uint8_t> data) { rawData_.assign(data.begin(), data.end()); }
  std::span<const uint8_t> RawData() const { return rawData_; }

 private:
  std::vector<uint8_t> rawData_;
};
