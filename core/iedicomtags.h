// The data elements of a DICOM file (group, element, value representation, value), filled by
// the DICOM reader and carried in the image's parameter record.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

struct TIEDICOMTag {
  uint16_t Group = 0;
  uint16_t Element = 0;
  char VR[2] = {0, 0};  // value representation; zero when not given
  int32_t Length = 0;   // bytes of the value
  // The value followed by one zero byte (text values rely on it); empty when there is none.
  std::vector<uint8_t> Data;

  // Address of the value, nullptr when there is none.
  const uint8_t* Value() const { return Data.empty() ? nullptr : Data.data(); }
};

class TIEDICOMTags {
 public:
  int32_t Count() const { return static_cast<int32_t>(tags_.size()); }
  // i must lie inside 0..Count()-1 (checked by an assertion only).
  const TIEDICOMTag& GetTag(int32_t i) const;
  // First index with both numbers, -1 when none.
  int32_t IndexOf(uint16_t group, uint16_t element) const;

  // Appends an element and takes over its value (an empty vector: no value). The value
  // representation is kept only when it has exactly two characters. Returns the index, or -1
  // when the value is longer than a 32-bit length can say.
  int32_t AddTag(uint16_t group, uint16_t element, std::string_view vr, std::vector<uint8_t> value);
  void Clear() { tags_.clear(); }
  void Assign(const TIEDICOMTags& source);

 private:
  std::vector<TIEDICOMTag> tags_;
};
