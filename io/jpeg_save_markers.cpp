// The metadata markers of a JPEG save (see jpeg_save_markers.h). An APP13 marker holds
// Photoshop image resources after its signature: each one "8BIM", a 16-bit id, a name (a
// length byte and the characters, padded to an even total), a 32-bit data size and the data,
// padded to an even size. All numbers are big-endian.
#include "io/jpeg_save_markers.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/iemarkers.h"
#include "core/iexmp.h"
#include "io/ioparams.h"
#include "io/tiff/exif_block.h"

namespace {

constexpr std::string_view kPhotoshopSignature{"Photoshop 3.0\0", 14};
constexpr std::string_view kResourceSignature = "8BIM";
// Signature, id and the name's length byte: the least a resource starts with.
constexpr size_t kResourceHeadBytes = 7;
constexpr uint16_t kResolutionResource = 0x03ED;
constexpr uint16_t kIPTCResource = 0x0404;
// The resolution resource: horizontal 16.16 resolution, its unit (1: pixels per inch), the
// unit it is shown in (1: inches), then the same three for the vertical resolution.
constexpr size_t kResolutionBytes = 16;
// A resolution has 16 integer bits in 16.16 fixed point.
constexpr int32_t kMaxFixedResolution = 65535;

struct TResource {
  uint16_t id = 0;
  size_t start = 0;  // where its "8BIM" is
  size_t data = 0;   // where its data begins
  uint32_t size = 0;
  size_t end = 0;    // after its padded data (or the end of the marker)
};

// The resources of an APP13 marker in order, up to the first one that does not lie within the
// data; no value when the data does not start with the Photoshop signature.
std::optional<std::vector<TResource>> Resources(std::span<const uint8_t> data) {
  if (data.size() < kPhotoshopSignature.size() ||
      std::memcmp(data.data(), kPhotoshopSignature.data(), kPhotoshopSignature.size()) != 0)
    return std::nullopt;
  std::vector<TResource> resources;
  size_t at = kPhotoshopSignature.size();
  while (data.size() - at >= kResourceHeadBytes &&
         std::memcmp(data.data() + at, kResourceSignature.data(), kResourceSignature.size()) == 0) {
    TResource r;
    r.start = at;
    r.id = static_cast<uint16_t>(data[at + 4] << 8 | data[at + 5]);
    const size_t nameBytes = (size_t{data[at + 6]} + 2) & ~size_t{1};
    const size_t sizeAt = at + 6 + nameBytes;
    if (sizeAt + 4 > data.size()) break;
    r.size = static_cast<uint32_t>(data[sizeAt]) << 24 | static_cast<uint32_t>(data[sizeAt + 1]) << 16 |
             static_cast<uint32_t>(data[sizeAt + 2]) << 8 | data[sizeAt + 3];
    r.data = sizeAt + 4;
    if (r.size > data.size() - r.data) break;
    r.end = std::min(data.size(), r.data + r.size + (r.size & 1));
    resources.push_back(r);
    at = r.end;
  }
  return resources;
}

void PutBigEndian(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

void PutResolution(uint8_t* at, int32_t dpi) {
  PutBigEndian(at, static_cast<uint32_t>(std::clamp(dpi, 0, kMaxFixedResolution)) << 16, 4);
  PutBigEndian(at + 4, 1, 2);  // pixels per inch
  PutBigEndian(at + 6, 1, 2);  // shown in inches
}

// The APP13 data with its IPTC resource replaced by the one of block (a Photoshop signature
// followed by one IPTC resource; empty: no IPTC resource), every other resource kept in its
// place. Bytes after the last resource that can be read stay at the end. Empty when nothing
// would be left but the signature.
std::vector<uint8_t> WithIPTCResource(std::span<const uint8_t> marker, const std::vector<TResource>& resources,
                                      std::span<const uint8_t> block) {
  const std::span<const uint8_t> iptc = block.empty() ? block : block.subspan(kPhotoshopSignature.size());
  std::vector<uint8_t> out(marker.begin(), marker.begin() + kPhotoshopSignature.size());
  bool placed = false;
  for (const TResource& r : resources) {
    if (r.id != kIPTCResource) {
      out.insert(out.end(), marker.begin() + r.start, marker.begin() + r.end);
    } else if (!placed) {
      out.insert(out.end(), iptc.begin(), iptc.end());
      placed = true;
    }
  }
  if (!placed) out.insert(out.end(), iptc.begin(), iptc.end());
  const size_t parsed = resources.empty() ? kPhotoshopSignature.size() : resources.back().end;
  out.insert(out.end(), marker.begin() + parsed, marker.end());
  if (out.size() == kPhotoshopSignature.size()) out.clear();
  return out;
}

// The IPTC list into the first APP13 marker. A marker that holds no Photoshop resources, or
// one that would grow past a marker's size with the list, is replaced by the list's own.
void UpdateIPTCMarker(TIOParamsVals& params) {
  TIEMarkerList& markers = params.JPEG_MarkerList;
  const TIEIPTCInfoList& iptc = params.IPTC_Info;
  if (!iptc.Changed() && (iptc.Count() == 0 || markers.Count() > 0)) return;
  const std::vector<uint8_t> block = iptc.SaveToBuffer(true);
  const int32_t i = markers.IndexOf(kJpegMarkerAPP13);
  if (i < 0) {
    if (!block.empty()) markers.AddMarker(kJpegMarkerAPP13, block);
    return;
  }
  const std::span<const uint8_t> marker = markers.GetMarkerData(i);
  const std::optional<std::vector<TResource>> resources = Resources(marker);
  std::vector<uint8_t> data = resources ? WithIPTCResource(marker, *resources, block) : block;
  if (!data.empty() && markers.SetMarker(i, kJpegMarkerAPP13, data)) return;
  if (block.empty() || !markers.SetMarker(i, kJpegMarkerAPP13, block)) markers.DeleteMarker(i);
}

template <typename Predicate>
void DeleteFirstMarker(TIEMarkerList& markers, uint8_t code, Predicate matches) {
  for (int32_t i = 0; i < markers.Count(); ++i) {
    if (markers.GetMarkerType(i) == code && matches(markers.GetMarkerData(i))) {
      markers.DeleteMarker(i);
      return;
    }
  }
}

}  // namespace

void IEUpdateJpegResolutionMarker(TIEMarkerList& markers, int32_t dpiX, int32_t dpiY) {
  const int32_t i = markers.IndexOf(kJpegMarkerAPP13);
  if (i < 0) return;
  const std::span<const uint8_t> marker = markers.GetMarkerData(i);
  const std::optional<std::vector<TResource>> resources = Resources(marker);
  if (!resources) return;
  for (const TResource& r : *resources) {
    if (r.id != kResolutionResource || r.size < kResolutionBytes) continue;
    std::vector<uint8_t> data(marker.begin(), marker.end());
    PutResolution(data.data() + r.data, dpiX);
    PutResolution(data.data() + r.data + kResolutionBytes / 2, dpiY);
    markers.SetMarker(i, kJpegMarkerAPP13, data);
    return;
  }
}

void IEPrepareJpegSaveMarkers(TIOParamsVals& params) {
  TIEMarkerList& markers = params.JPEG_MarkerList;
  UpdateIPTCMarker(params);
  if (params.EXIF_HasEXIFData) {
    // A block too large for a marker is not made: the stale one goes all the same.
    const std::vector<uint8_t> exif = IEBuildEXIFBlock(params, true);
    DeleteFirstMarker(markers, kJpegMarkerAPP1, [](std::span<const uint8_t> data) { return IEIsEXIFBlock(data); });
    if (!exif.empty()) markers.AddMarker(kJpegMarkerAPP1, exif);
  }
  DeleteFirstMarker(markers, kJpegMarkerAPP1,
                    [](std::span<const uint8_t> data) { return IEFindXMPPacket(data) >= 0; });
  if (!params.XMP_Info.empty()) markers.AddMarker(kJpegMarkerAPP1, IEBuildXMPMarker(params.XMP_Info));
}
