// Well-formed imaging annotation data for tests that carry annotations through records and
// files: a straight line and a typed text.
#pragma once

#include <cstdint>
#include <vector>

#include "io/tiff/ieimagingannot.h"

namespace kestrava::test {

inline std::vector<uint8_t> SampleAnnotationData() {
  TIEImagingAnnot annot;
  TIEImagingObject& line = annot.AddMark();
  line.SetKind(ieiaStraightLine);
  line.SetBounds({10, 20, 110, 70});
  line.SetColor1(0x0000FF);
  line.SetLineSize(3);
  line.Points = {{0, 0}, {100, 50}};
  TIEImagingObject& text = annot.AddMark();
  text.SetKind(ieiaTypedText);
  text.SetBounds({5, 5, 200, 40});
  text.Text = "Paid";
  return annot.BuildTagData();
}

}  // namespace kestrava::test
