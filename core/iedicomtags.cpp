// DICOM data element list. Each value is kept with one zero byte after it, so text values can
// be read as zero-terminated strings.
#include "core/iedicomtags.h"

#include <cassert>
#include <limits>

const TIEDICOMTag& TIEDICOMTags::GetTag(int32_t i) const {
  assert(i >= 0 && i < Count());
  return tags_[i];
}

int32_t TIEDICOMTags::IndexOf(uint16_t group, uint16_t element) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (tags_[i].Group == group && tags_[i].Element == element) return i;
  }
  return -1;
}

int32_t TIEDICOMTags::AddTag(uint16_t group, uint16_t element, std::string_view vr,
                             std::vector<uint8_t> value) {
  if (value.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return -1;
  TIEDICOMTag tag;
  tag.Group = group;
  tag.Element = element;
  if (vr.size() == 2) {
    tag.VR[0] = vr[0];
    tag.VR[1] = vr[1];
  }
  tag.Length = static_cast<int32_t>(value.size());
  if (!value.empty()) {
    tag.Data = std::move(value);
    tag.Data.push_back(0);
  }
  tags_.push_back(std::move(tag));
  return Count() - 1;
}

void TIEDICOMTags::Assign(const TIEDICOMTags& source) {
  if (&source != this) tags_ = source.tags_;
}
