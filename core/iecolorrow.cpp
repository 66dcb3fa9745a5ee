// The row converter: see iecolorrow.h.
#include "core/iecolorrow.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/iecolorspace.h"
#include "core/ieencoders.h"
#include "core/ieicc.h"
#include "core/ietypes.h"

namespace {

// Bytes between two CMYK cells of the crfCMYK6 layout.
constexpr int32_t kCMYK6CellSize = 6;

// The row through the image's profile, when row colour management applies; true when done.
bool ConvertThroughProfile(const void* source, TIEColorRowFormat sourceFormat, void* dest,
                           TIEColorRowFormat destFormat, int32_t count, TIOParamsVals* params) {
  // Each false return here sends the row on to the fixed formulas in IEConvertColorRow, so a
  // missing hook, record or profile is not an error.
  if (!IEColorRowICC || params == nullptr || IEColorRowProfileSource == nullptr) return false;
  const TIEColorRowProfiles profiles = IEColorRowProfileSource(params);
  TIEICC* profile = profiles.Input;
  // The default stands in only for an absent or invalid input profile. A valid input profile that
  // is already applied stays selected and ends the attempt in the next check, so the row is not
  // converted a second time through the default.
  if (profiles.Default != nullptr && (profile == nullptr || !profile->IsValid()))
    profile = profiles.Default;
  if (profile == nullptr || !profile->IsValid() || profile->Applied()) return false;
  if (profiles.Output == nullptr || !profiles.Output->IsValid()) return false;
  // Transform's own result is passed back, so a failed transform also falls through to the
  // formulas.
  return profile->Transform(*profiles.Output, sourceFormat, destFormat, 0, 0, source, dest, count);
}

// Rows whose conversion goes to blue, green, red.
void ConvertToBGR(const uint8_t* s, TIEColorRowFormat sourceFormat, TIERGBTriple* d,
                  int32_t count) {
  switch (sourceFormat) {
    case crfRGB:
      for (int32_t i = 0; i < count; ++i, s += 3) d[i] = TIERGBTriple{s[2], s[1], s[0]};
      break;
    case crfBGR:
      // The layouts already match, so the bytes are copied as they are; memmove allows dest to
      // overlap the source.
      std::memmove(d, s, 3 * static_cast<size_t>(count));
      break;
    case crfCMYK:
      IECMYKRowToRGB(reinterpret_cast<const TIECMYK*>(s), d, count);
      break;
    case crfCMYK6: {
      // Ink amounts, inverted into the stored CMYK form.
      std::vector<TIECMYK> cmyk(static_cast<size_t>(count));
      // The stored form counts 255 as no ink, so an ink amount of 0 becomes 255 and 200 becomes
      // 55. The last two bytes of each cell are skipped.
      for (int32_t i = 0; i < count; ++i, s += kCMYK6CellSize)
        cmyk[i] = TIECMYK{static_cast<uint8_t>(255 - s[0]), static_cast<uint8_t>(255 - s[1]),
                          static_cast<uint8_t>(255 - s[2]), static_cast<uint8_t>(255 - s[3])};
      IECMYKRowToRGB(cmyk.data(), d, count);
      break;
    }
    case crfCIELab:
      // The a* and b* bytes are reread as signed: 0xF6 means -10, not 246.
      for (int32_t i = 0; i < count; ++i, s += 3)
        d[i] = IECIELabToRGB(TIECIELab{s[0], static_cast<int8_t>(s[1]), static_cast<int8_t>(s[2])});
      break;
    case crfRGB48:  // the high byte of each little-endian word
      // The low byte is dropped, not rounded: 0x12FF is stored as FF 12 and gives 0x12.
      for (int32_t i = 0; i < count; ++i, s += 6) d[i] = TIERGBTriple{s[5], s[3], s[1]};
      break;
    case crfRGB48BE:  // the high byte comes first
      for (int32_t i = 0; i < count; ++i, s += 6) d[i] = TIERGBTriple{s[4], s[2], s[0]};
      break;
    case crfYCbCr:
      for (int32_t i = 0; i < count; ++i, s += 3)
        IEYCbCrToBGR(reinterpret_cast<uint8_t*>(d + i), s[0], s[1], s[2]);
      break;
    case crfGray8:
      break;
  }
}

}  // namespace

void IEConvertColorRow(const void* source, TIEColorRowFormat sourceFormat, void* dest,
                       TIEColorRowFormat destFormat, int32_t count, TIOParamsVals* params) {
  if (count <= 0 || sourceFormat >= IEColorRowFormatCount) return;
  // The profile path comes first because it is offered every format pair, including those the
  // formulas below leave untouched.
  if (ConvertThroughProfile(source, sourceFormat, dest, destFormat, count, params)) return;
  const auto* s = static_cast<const uint8_t*>(source);
  if (destFormat == crfBGR) {
    if (sourceFormat != crfGray8) ConvertToBGR(s, sourceFormat, static_cast<TIERGBTriple*>(dest), count);
    return;
  }
  // Past this point the formulas start only from blue, green, red, which makes the cast below
  // valid.
  if (sourceFormat != crfBGR) return;
  const auto* bgr = static_cast<const TIERGBTriple*>(source);
  switch (destFormat) {
    case crfCMYK:
      IERGBRowToCMYK(bgr, static_cast<TIECMYK*>(dest), count);
      break;
    case crfCIELab:
      for (int32_t i = 0; i < count; ++i) static_cast<TIECIELab*>(dest)[i] = IERGBToCIELab(bgr[i]);
      break;
    case crfGray8:
      for (int32_t i = 0; i < count; ++i)
        static_cast<uint8_t*>(dest)[i] = static_cast<uint8_t>(IEGray8(bgr[i]));
      break;
    default:
      break;
  }
}
