// GUID text, byte form and generation.
#include "core/ieguid.h"

#include <cstdio>
#include <mutex>
#include <random>

namespace {

// Length of "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
constexpr size_t kGUIDTextLength = 38;

// Returns -1 for a character that is not a hex digit, which ReadHex uses as its validity check.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads digits hexadecimal digits at text[at]; false when one is not a digit.
bool ReadHex(std::string_view text, size_t at, int digits, uint32_t& value) {
  // There is no bounds check here, so the caller must ensure that at + digits stays within text.
  // More than 8 digits would shift the leading ones out of value.
  value = 0;
  for (int i = 0; i < digits; ++i) {
    const int v = HexValue(text[at + i]);
    if (v < 0) return false;
    value = (value << 4) | static_cast<uint32_t>(v);
  }
  return true;
}

}  // namespace

std::string IEGUIDToStr(const TGUID& g) {
  char text[kGUIDTextLength + 1];
  std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.D1, g.D2, g.D3,
                g.D4[0], g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
  return text;
}

bool IEStrToGUID(std::string_view text, TGUID& guid) {
  // The length is tested first, which keeps the fixed indexes here and in the ReadHex calls inside
  // the text.
  if (text.size() != kGUIDTextLength || text[0] != '{' || text[9] != '-' || text[14] != '-' ||
      text[19] != '-' || text[24] != '-' || text[37] != '}') {
    return false;
  }
  // Parsed into a local, so a bad digit late in the text leaves the caller's guid untouched.
  TGUID g;
  uint32_t v = 0;
  if (!ReadHex(text, 1, 8, g.D1)) return false;
  if (!ReadHex(text, 10, 4, v)) return false;
  g.D2 = static_cast<uint16_t>(v);
  if (!ReadHex(text, 15, 4, v)) return false;
  g.D3 = static_cast<uint16_t>(v);
  // Offsets of the D4 digit pairs; the step from 22 to 25 skips the dash at 24.
  constexpr size_t kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kByteAt[i], 2, v)) return false;
    g.D4[i] = static_cast<uint8_t>(v);
  }
  guid = g;
  return true;
}

bool IEEqualGUID(const TGUID& a, const TGUID& b) { return a == b; }

TGUID IENewGUID() {
  static std::mutex m;
  static std::mt19937_64 engine = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  uint8_t bytes[16];
  {
    // Drawing a number changes the shared engine's state, so concurrent callers must take turns.
    std::lock_guard lock(m);
    for (int i = 0; i < 16; i += 8) {
      const uint64_t r = engine();
      for (int k = 0; k < 8; ++k) bytes[i + k] = static_cast<uint8_t>(r >> (8 * k));
    }
  }
  TGUID g = IEGUIDFromBytes(bytes);
  // The top four bits become the version: 0xABCD turns into 0x4BCD.
  g.D3 = static_cast<uint16_t>((g.D3 & 0x0FFF) | 0x4000);
  // The top two bits become binary 10, the variant: 0xFF turns into 0xBF.
  g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);
  return g;
}

void IEGUIDToBytes(const TGUID& g, uint8_t bytes[16]) {
  // Shifts make the byte order independent of the host: 0x11223344 is stored as 44 33 22 11.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(g.D1 >> (8 * i));
  bytes[4] = static_cast<uint8_t>(g.D2);
  bytes[5] = static_cast<uint8_t>(g.D2 >> 8);
  bytes[6] = static_cast<uint8_t>(g.D3);
  bytes[7] = static_cast<uint8_t>(g.D3 >> 8);
  for (int i = 0; i < 8; ++i) bytes[8 + i] = g.D4[i];
}

TGUID IEGUIDFromBytes(const uint8_t bytes[16]) {
  TGUID g;
  // Each byte is widened to unsigned before shifting, because a byte of 0x80 or more shifted by 24
  // would not fit a signed int.
  g.D1 = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
  g.D2 = static_cast<uint16_t>(bytes[4] | bytes[5] << 8);
  g.D3 = static_cast<uint16_t>(bytes[6] | bytes[7] << 8);
  for (int i = 0; i < 8; ++i) g.D4[i] = bytes[8 + i];
  return g;
}
