// One ICC colour profile: the profile's bytes as found in a file (TIFF tag 34675, JPEG
// "ICC_PROFILE" markers, PSD resources) or the built-in sRGB profile, the profile opened by the
// colour engine (Little CMS 2), and a cached transform from this profile to a target profile.
// Every parameter record owns up to three of them (input, default input and output profile);
// the row converter and the readers translate pixels through Transform.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/iecolorrowformat.h"

class TIEBitmap;
class TStream;
enum TIEPixelFormat : uint8_t;

// True when the colour engine is available. It is linked in, so this is always true; callers
// written for an optional engine keep working unchanged.
bool IEMscmsLoad();

class TIEICC {
 public:
  TIEICC() = default;
  ~TIEICC();
  TIEICC(const TIEICC&) = delete;
  TIEICC& operator=(const TIEICC&) = delete;

  // Keeps a copy of the bytes and opens them; false when the engine cannot open them (the bytes
  // are kept all the same, with the description and rights notice read from them).
  bool LoadFromBuffer(std::span<const uint8_t> data);
  // Copies the source's bytes and opens them. A source holding the built-in sRGB profile
  // (no bytes) gives the built-in sRGB profile again.
  void Assign(const TIEICC& source);
  // Opens the engine's built-in sRGB profile; no bytes are kept and no texts read.
  void LoadSRGBProfile();
  // Opens the kept bytes, then reads the description and rights notice.
  void OpenProfile();
  // Frees the transform and closes the profile; the bytes stay.
  void CloseProfile();
  // Back to empty: profile closed, bytes freed, Applied cleared.
  void Clear();

  // True when a profile is open.
  bool IsValid() const { return profile_ != nullptr; }
  bool IsTransformReady() const { return transform_ != nullptr; }
  // Deletes the transform when there is one and marks the profile as applied to the pixels.
  void FreeTransform();
  // Set when a transform of this profile was freed: pixels were converted with it, so writers
  // do not store the profile again.
  bool Applied() const { return applied_; }

  // Writes the bytes, preceded by their count as int32 little-endian unless raw. False when the
  // stream took fewer bytes.
  bool SaveToStream(TStream& stream, bool raw) const;

  // Converts count pixels from source (laid out as inLayout) to destination (outLayout) from
  // this profile to target. The transform is made on first use and kept while the layouts,
  // intent and flags stay the same; intent and flags only decide when to remake it. The source
  // is never changed and is read whole before the destination is written, so both may be the
  // same row. True when a transform exists after the call.
  bool Transform(const TIEICC& target, TIEColorRowFormat inLayout, TIEColorRowFormat outLayout,
                 int32_t intent, int32_t flags, const void* source, void* destination,
                 int32_t count);
  // Converts the whole image in place from this profile to target into the target pixel format
  // (ie8g, ie24RGB, ieCMYK, ieRGB48, ieCIELab). False, image unchanged, for another format on
  // either side or when no transform can be made between the profiles for those layouts.
  bool ConvertBitmap(TIEBitmap& bitmap, TIEPixelFormat targetFormat, const TIEICC& target);

  // Reads the description ("desc") and rights notice ("cprt") from the profile's tag table.
  void ReadInfo();

  std::span<const uint8_t> Data() const { return data_; }
  int32_t DataLength() const { return static_cast<int32_t>(data_.size()); }
  const std::string& Description() const { return description_; }
  const std::string& RightsNotice() const { return rightsNotice_; }

 private:
  void ReadTagText(const char* signature, int64_t offset, int64_t size);

  std::vector<uint8_t> data_;
  void* profile_ = nullptr;    // cmsHPROFILE
  void* transform_ = nullptr;  // cmsHTRANSFORM
  bool builtInSRGB_ = false;
  bool applied_ = false;
  TIEColorRowFormat inLayout_ = crfRGB;
  TIEColorRowFormat outLayout_ = crfRGB;
  int32_t intent_ = 0;
  int32_t flags_ = 0;
  std::string description_;
  std::string rightsNotice_;
};
