// XMP APP1 markers: recognising one and taking its packet out, and building one for a packet.
#include "core/iexmp.h"

#include <cstring>

namespace {

// The identifier is recognised by everything before its version part ("1.0/"), so other
// versions of the namespace are accepted too.
constexpr size_t kIdentifierPrefix = 24;
// Shorter data cannot hold the identifier, its zero byte and any packet.
constexpr size_t kMinMarkerLength = 30;

}  // namespace

int64_t IEFindXMPPacket(std::span<const uint8_t> data) {
  if (data.size() < kMinMarkerLength) return -1;
  if (std::memcmp(data.data(), kXMPNamespaceId.data(), kIdentifierPrefix) != 0) return -1;
  const void* zero = std::memchr(data.data(), 0, data.size());
  if (zero == nullptr) return -1;
  return static_cast<const uint8_t*>(zero) - data.data() + 1;
}

bool IELoadXMPFromMarker(std::span<const uint8_t> data, std::string& xmpInfo) {
  const int64_t start = IEFindXMPPacket(data);
  if (start < 0) return false;
  xmpInfo.assign(reinterpret_cast<const char*>(data.data()) + start, data.size() - start);
  return true;
}

std::vector<uint8_t> IEBuildXMPMarker(std::string_view xmpInfo) {
  std::vector<uint8_t> marker(kXMPNamespaceId.begin(), kXMPNamespaceId.end());
  marker.push_back(0);
  marker.insert(marker.end(), xmpInfo.begin(), xmpInfo.end());
  return marker;
}
