// The imaging annotations of one TIFF page (tags 32932 and 32933), kept in the page's
// parameter record. For now the object holds the tag's bytes exactly as read, so that a page
// loaded and saved again keeps its annotations; the mark-level model (parsing into marks,
// building from them, conversion to and from vector objects) extends this class.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class TIOParamsVals;

class TIEImagingAnnot {
 public:
  // owner: the parameter record that holds the object, or nullptr.
  explicit TIEImagingAnnot(TIOParamsVals* owner = nullptr) : owner_(owner) {}
  TIEImagingAnnot(const TIEImagingAnnot&) = delete;
  TIEImagingAnnot& operator=(const TIEImagingAnnot&) = delete;

  TIOParamsVals* Owner() const { return owner_; }

  void Clear() { tagData_.clear(); }
  // Copies the other object's annotations; the owner stays this object's own.
  void Assign(const TIEImagingAnnot& other) { tagData_ = other.tagData_; }
  bool IsEmpty() const { return tagData_.empty(); }

  // Takes the data of an annotation tag as read from a page.
  void ParseTagData(std::span<const uint8_t> data) { tagData_.assign(data.begin(), data.end()); }
  // The data to store in the page's annotation tag; empty when there are no annotations.
  std::vector<uint8_t> BuildTagData() const { return tagData_; }

 private:
  TIOParamsVals* owner_;
  std::vector<uint8_t> tagData_;
};
