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

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/ieicc.h"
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

// Profiles by name: "sRGB" (built in), "LAB" (the engine's Lab profile) or a system profile.
// Pillow's mode for a layout and the pixel bytes in Pillow's form.
inline std::string PillowMode(TIEColorRowFormat layout) {
  switch (layout) {
    case crfCMYK:
    case crfCMYK6:
      return "CMYK";
    case crfGray8:
      return "L";
    case crfCIELab:
      return "LAB";
    default:
      return "RGB";
  }
}

inline std::vector<uint8_t> ToPillow(TIEColorRowFormat layout, const std::vector<uint8_t>& ours) {
  std::vector<uint8_t> out;
  switch (layout) {
    case crfBGR:
      for (size_t i = 0; i < ours.size(); i += 3)
        out.insert(out.end(), {ours[i + 2], ours[i + 1], ours[i]});
      return out;
    case crfCMYK:
      for (uint8_t b : ours) out.push_back(static_cast<uint8_t>(255 - b));
      return out;
    case crfCMYK6:
      for (size_t i = 0; i < ours.size(); i += 6)
        out.insert(out.end(), ours.begin() + i, ours.begin() + i + 4);
      return out;
    case crfCIELab:  // L x 2.5 here, L x 2.55 in Pillow; a* and b* are signed bytes in both
      for (size_t i = 0; i < ours.size(); i += 3) {
        out.insert(out.end(),
                   {static_cast<uint8_t>(ours[i] * 255 / 250), ours[i + 1], ours[i + 2]});
      }
      return out;
    default:
      return ours;
  }
}

// Pillow's result in our layout; 8-bit only.
inline std::vector<uint8_t> FromPillow(TIEColorRowFormat layout,
                                       const std::vector<uint8_t>& pillow) {
  std::vector<uint8_t> out;
  switch (layout) {
    case crfBGR:
      for (size_t i = 0; i < pillow.size(); i += 3) {
        out.insert(out.end(), {pillow[i + 2], pillow[i + 1], pillow[i]});
      }
      return out;
    case crfCMYK:
      for (uint8_t b : pillow) out.push_back(static_cast<uint8_t>(255 - b));
      return out;
    case crfCIELab:
      for (size_t i = 0; i < pillow.size(); i += 3) {
        out.insert(out.end(), {static_cast<uint8_t>((pillow[i] * 250 + 127) / 255), pillow[i + 1],
                               pillow[i + 2]});
      }
      return out;
    default:
      return pillow;
  }
}

// Our 8-bit samples differ from Pillow's by at most one: we take the high byte of the
// engine's 16-bit result where Pillow rounds.
inline void ExpectClose(const std::vector<uint8_t>& got, const std::vector<uint8_t>& expected,
                        const std::string& name) {
  ASSERT_EQ(got.size(), expected.size()) << name;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_LE(std::abs(int(got[i]) - int(expected[i])), 1)
        << name << " byte " << i << ": " << int(got[i]) << " vs " << int(expected[i]);
  }
}

inline bool LoadNamed(TIEICC& icc, const std::string& name) {
  if (name == "sRGB") {
    icc.LoadSRGBProfile();
    return true;
  }
  if (name == "LAB") return icc.LoadFromBuffer(EngineLabProfileBytes());
  return icc.LoadFromBuffer(SystemProfile(name));
}

inline std::string PillowProfile(const std::string& name) {
  return name == "sRGB" || name == "LAB" ? name : std::string(kSystemProfiles) + name;
}

inline const std::vector<uint8_t> kRGB = {0,  0,  0,   255, 255, 255, 255, 0,   0,  0,   255, 0,
                                          0,  0,  255, 128, 128, 128, 10,  200, 30, 200, 150, 100,
                                          33, 66, 99,  250, 5,   128, 1,   254, 77, 90,  90,  91};
inline const std::vector<uint8_t> kCMYKInverted = {
    255, 255, 255, 255, 0, 255, 255, 255, 255, 0,   255, 255, 255, 255, 0,  255, 255, 255,
    255, 0,   0,   0,   0, 0,   200, 100, 50,  180, 128, 128, 128, 128, 20, 240, 60,  220};
inline const std::vector<uint8_t> kGray = {0, 1, 64, 100, 128, 200, 254, 255};
inline const std::vector<uint8_t> kLab = {0,   0,  0,   250, 0,   0,  100, 20, 226, 150, 196, 60,
                                          200, 60, 196, 50,  236, 10, 250, 10, 10,  150, 0,   0};

inline std::vector<uint8_t> CMYKCells(const std::vector<uint8_t>& inks) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < inks.size(); i += 4) {
    out.insert(out.end(), inks.begin() + i, inks.begin() + i + 4);
    out.insert(out.end(), {0xA5, 0x5A});
  }
  return out;
}

// The result Pillow gives for input in our layouts, in our output layout (8-bit layouts);
// empty when Pillow is not available.
inline std::optional<std::vector<uint8_t>> PillowExpected(const std::string& inProfile,
                                                          const std::string& outProfile,
                                                          TIEColorRowFormat inLayout,
                                                          TIEColorRowFormat outLayout,
                                                          const std::vector<uint8_t>& input) {
  const auto pillow =
      PillowTransform(PillowProfile(inProfile), PillowProfile(outProfile), PillowMode(inLayout),
                      PillowMode(outLayout), ToPillow(inLayout, input));
  if (!pillow) return std::nullopt;
  return FromPillow(outLayout, *pillow);
}

}  // namespace kestrava::test
