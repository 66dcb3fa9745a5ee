// Fuzz target for the parser of imaging annotation tag data. Whatever parses must build again,
// and the built data must parse whole into the same marks and build to the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "io/tiff/ieimagingannot.h"

namespace {

volatile size_t sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIEImagingAnnot annot;
  annot.ParseTagData(std::span(data, size));
  const std::vector<uint8_t> built = annot.BuildTagData();
  sink = built.size();
  TIEImagingAnnot again;
  if (!again.ParseTagData(built) || again.CountMarks() != annot.CountMarks() ||
      again.BuildTagData() != built) {
    __builtin_trap();
  }
  return 0;
}
