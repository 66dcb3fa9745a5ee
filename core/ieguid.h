// GUIDs: the 16-byte identifiers of layers, their text form and random new ones.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};
  friend bool operator==(const TGUID&, const TGUID&) = default;
};
static_assert(sizeof(TGUID) == 16);

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower case.
std::string IEGUIDToStr(const TGUID& guid);
// Reads the form above in either case; false (guid unchanged) for any other text.
bool IEStrToGUID(std::string_view text, TGUID& guid);
bool IEEqualGUID(const TGUID& a, const TGUID& b);
// A new random GUID (version 4, RFC 4122 variant) from a generator seeded once per process.
TGUID IENewGUID();

// The 16 bytes as files store them: D1, D2 and D3 little-endian, then D4.
void IEGUIDToBytes(const TGUID& guid, uint8_t bytes[16]);
TGUID IEGUIDFromBytes(const uint8_t bytes[16]);
