// Photoshop image resources as an APP13 marker holds them, built byte by byte for the tests of
// the JPEG save's markers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kestrava::test::photoshop {

using Bytes = std::vector<uint8_t>;

inline constexpr uint16_t kResolution = 0x03ED;
inline constexpr uint16_t kIPTC = 0x0404;
inline constexpr uint16_t kURL = 0x040B;

// One resource: "8BIM", the id, the name padded to an even total, the size, the padded data.
inline Bytes Resource(uint16_t id, const std::string& name, const Bytes& data) {
  Bytes r = {'8', 'B', 'I', 'M', uint8_t(id >> 8), uint8_t(id), uint8_t(name.size())};
  r.insert(r.end(), name.begin(), name.end());
  if (name.size() % 2 == 0) r.push_back(0);
  for (int shift = 24; shift >= 0; shift -= 8) r.push_back(uint8_t(data.size() >> shift));
  r.insert(r.end(), data.begin(), data.end());
  if (data.size() % 2 != 0) r.push_back(0);
  return r;
}

// The data of an APP13 marker: the signature and the resources in order.
inline Bytes Marker(std::initializer_list<Bytes> resources) {
  const std::string signature("Photoshop 3.0\0", 14);
  Bytes m(signature.begin(), signature.end());
  for (const Bytes& r : resources) m.insert(m.end(), r.begin(), r.end());
  return m;
}

// The 16 bytes of a resolution resource: 16.16 resolutions in pixels per inch, shown in inches.
inline Bytes Resolution(int dpiX, int dpiY) {
  return {uint8_t(dpiX >> 8), uint8_t(dpiX), 0, 0, 0, 1, 0, 1, uint8_t(dpiY >> 8), uint8_t(dpiY), 0, 0, 0, 1, 0, 1};
}

}  // namespace kestrava::test::photoshop
