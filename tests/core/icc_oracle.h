// Test helpers for colour-profile tests: profiles made by Little CMS itself or shipped with the
// system, and the expected result of a conversion computed by Pillow's ImageCms. Header-only:
// the test programs are built from *_test.cpp files alone.
//
// SystemProfile(name): bytes of a Ghostscript profile (Debian package libgs-common), empty when
//   it is not installed.
// EngineSRGBProfileBytes(): the engine's built-in sRGB profile saved as a version 2.1 profile
//   (with a textual description), made directly through Little CMS.
// EngineLabProfileBytes(): the engine's Lab identity profile (D50), made directly through
//   Little CMS.
// PillowTransform(in, out, inMode, outMode, pixels): pixels converted by Pillow; profiles are
//   "sRGB", "LAB" or a file path; modes are Pillow's ("RGB", "CMYK", "L", "LAB"). Same rendering
//   as the program: perceptual intent, high-precision precalculation. Empty when Pillow is not
//   available.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace kestrava::test {

inline const char kSystemProfiles[] = "/usr/share/color/icc/ghostscript/";

namespace icc_detail {

inline std::vector<uint8_t> SaveProfile(cmsHPROFILE profile) {
  std::vector<uint8_t> bytes;
  cmsUInt32Number size = 0;
  if (profile && cmsSaveProfileToMem(profile, nullptr, &size)) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  }
  if (profile) cmsCloseProfile(profile);
  return bytes;
}

inline constexpr char kPillowScript[] = R"(
import sys
from PIL import Image, ImageCms
def profile(s):
    return ImageCms.createProfile(s) if s in ("sRGB", "LAB") else ImageCms.getOpenProfile(s)
inp, outp, inmode, outmode, data = sys.argv[1:6]
data = bytes.fromhex(data)
n = len(data) // {"RGB": 3, "CMYK": 4, "L": 1, "LAB": 3}[inmode]
t = ImageCms.buildTransform(profile(inp), profile(outp), inmode, outmode, flags=0x400)
sys.stdout.write(ImageCms.applyTransform(Image.frombytes(inmode, (n, 1), data), t).tobytes().hex())
)";

}  // namespace icc_detail

inline std::vector<uint8_t> SystemProfile(const std::string& name) {
  const std::filesystem::path path = std::string(kSystemProfiles) + name;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  return ReadFileBytes(path);
}

inline std::vector<uint8_t> EngineSRGBProfileBytes() {
  cmsHPROFILE p = cmsCreate_sRGBProfile();
  if (p) cmsSetProfileVersion(p, 2.1);
  return icc_detail::SaveProfile(p);
}

inline std::vector<uint8_t> EngineLabProfileBytes() {
  return icc_detail::SaveProfile(cmsCreateLab4Profile(nullptr));
}

inline std::optional<std::vector<uint8_t>> PillowTransform(const std::string& inProfile,
                                                           const std::string& outProfile,
                                                           const std::string& inMode,
                                                           const std::string& outMode,
                                                           const std::vector<uint8_t>& pixels) {
  static const char kPython[] = "/usr/bin/python3";
  std::error_code ec;
  if (!std::filesystem::exists(kPython, ec)) return std::nullopt;
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : pixels) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  std::string out;
  if (RunTool(
          {kPython, "-c", icc_detail::kPillowScript, inProfile, outProfile, inMode, outMode, hex},
          &out) != 0) {
    return std::nullopt;
  }
  std::vector<uint8_t> result;
  for (size_t i = 0; i + 1 < out.size(); i += 2) {
    result.push_back(static_cast<uint8_t>(std::stoi(out.substr(i, 2), nullptr, 16)));
  }
  return result;
}

}  // namespace kestrava::test
