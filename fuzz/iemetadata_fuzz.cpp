// Untrusted metadata blocks: IPTC datasets (both serialised forms), XMP markers, JPEG marker
// sorting and ICC profiles with their tag tables and transforms. A list read from any input
// must serialise and read back to the same datasets.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "core/ieicc.h"
#include "core/ieiptc.h"
#include "core/iemarkers.h"
#include "core/iexmp.h"

namespace {

volatile size_t sink;

bool SameDatasets(const TIEIPTCInfoList& a, const TIEIPTCInfoList& b) {
  // The records are written in ascending order, each record's datasets in the list's order; a
  // dataset of no bytes is written as one (a field cleared on purpose) and comes back. The
  // application record's version (2:0) is written once, as the list first holds it, ahead of
  // the record's datasets (or last when no dataset of that record or later follows); the
  // resource form writes none the list does not hold.
  std::vector<int32_t> written(static_cast<size_t>(a.Count()));
  std::iota(written.begin(), written.end(), 0);
  std::stable_sort(written.begin(), written.end(),
                   [&a](int32_t x, int32_t y) { return a.GetItemRecord(x) < a.GetItemRecord(y); });
  const auto isVersion = [&a](int32_t i) {
    return a.GetItemRecord(i) == 2 && a.GetItemDataSet(i) == 0;
  };
  int32_t version = -1;
  for (int32_t i = 0; i < a.Count() && version < 0; ++i)
    if (isVersion(i)) version = i;
  std::vector<int32_t> expected;
  bool versionPut = version < 0;
  for (const int32_t i : written) {
    if (isVersion(i)) continue;
    if (!versionPut && a.GetItemRecord(i) >= 2) {
      expected.push_back(version);
      versionPut = true;
    }
    expected.push_back(i);
  }
  if (!versionPut) expected.push_back(version);
  if (expected.size() != static_cast<size_t>(b.Count())) return false;
  for (int32_t j = 0; j < b.Count(); ++j) {
    const int32_t i = expected[static_cast<size_t>(j)];
    const auto x = a.GetItemData(i);
    const auto y = b.GetItemData(j);
    if (a.GetItemRecord(i) != b.GetItemRecord(j) || a.GetItemDataSet(i) != b.GetItemDataSet(j) ||
        !std::equal(x.begin(), x.end(), y.begin(), y.end()))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);

  TIEIPTCInfoList iptc;
  iptc.LoadFromBuffer(input);
  TIEIPTCInfoList back;
  back.LoadFromBuffer(iptc.SaveToBuffer(true));
  if (iptc.Count() > 0 && !SameDatasets(iptc, back)) __builtin_trap();
  for (int32_t i = 0; i < iptc.Count(); ++i) sink = sink + iptc.GetStringItem(i).size();

  std::string xmp;
  if (IELoadXMPFromMarker(input, xmp)) sink = sink + xmp.size();

  TIEMarkerList markers;
  for (size_t pos = 0; pos + 1 < size && markers.Count() < 64;) {
    const size_t length = std::min<size_t>(data[pos + 1], size - pos - 2);
    markers.AddMarker(data[pos], input.subspan(pos + 2, length));
    pos += 2 + length;
  }
  markers.Sort();

  TIEICC icc;
  if (icc.LoadFromBuffer(input)) {
    TIEICC srgb;
    srgb.LoadSRGBProfile();
    uint8_t pixels[64] = {};
    for (size_t i = 0; i < sizeof pixels && i < size; ++i) pixels[i] = data[i];
    for (int layout = 0; layout < IEColorRowFormatCount; ++layout) {
      const auto l = static_cast<TIEColorRowFormat>(layout);
      uint8_t out[64] = {};
      icc.Transform(srgb, l, crfBGR, 0, 0, pixels, out, 8);
      srgb.Transform(icc, crfBGR, l, 0, 0, pixels, out, 8);
    }
  }
  sink = sink + icc.Description().size() + icc.RightsNotice().size();
  return 0;
}
