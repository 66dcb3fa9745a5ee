// XMP packets in JPEG files: an APP1 marker whose data is the XMP namespace identifier with its
// zero byte, followed by the packet text. The packet itself lives in the parameter record's
// XMP_Info text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The identifier that opens an XMP APP1 marker (written with one zero byte after it).
inline constexpr std::string_view kXMPNamespaceId = "http://ns.adobe.com/xap/1.0/";

// Offset of the packet inside APP1 marker data, or -1 when the data is not an XMP marker
// (too short, another identifier, or no zero byte ending the identifier).
int64_t IEFindXMPPacket(std::span<const uint8_t> data);
// When data is an XMP marker: xmpInfo = the packet (to the end of the data), true. Else false
// and xmpInfo unchanged.
bool IELoadXMPFromMarker(std::span<const uint8_t> data, std::string& xmpInfo);
// The APP1 marker data for a packet: the identifier, a zero byte, the packet text.
std::vector<uint8_t> IEBuildXMPMarker(std::string_view xmpInfo);
