// The row converter that the TIFF and JPEG readers and the TIFF writer call for each row of
// samples: it turns a row of one TIEColorRowFormat layout into another, through the image's
// ICC profile when colour management of rows is on, else by fixed formulas.
#pragma once

#include <cstdint>

#include "core/iecolorrowformat.h"

class TIEICC;
class TIOParamsVals;

// The profiles of a parameter record that the converter looks at: the input profile embedded
// in the file, the default input profile and the output (display) profile; each may be absent.
struct TIEColorRowProfiles {
  TIEICC* Input = nullptr;
  TIEICC* Default = nullptr;
  TIEICC* Output = nullptr;
};

// How the converter reaches the profiles of a parameter record. The parameter record belongs to
// the input/output layer, which installs this when it starts; without it rows are converted
// by the formulas only.
using TIEColorRowProfileSource = TIEColorRowProfiles (*)(TIOParamsVals* params);
inline TIEColorRowProfileSource IEColorRowProfileSource = nullptr;

// When on, IEConvertColorRow first tries the image's ICC profile.
inline bool IEColorRowICC = false;

// Converts count pixels from source (laid out as sourceFormat) into dest (destFormat):
//   - with IEColorRowICC on, parameters given and a valid input profile (or, when that is absent
//     or not valid, the default input profile) not yet applied and a valid output profile, the
//     profile transform converts the row;
//   - otherwise to blue, green, red (crfBGR) from every layout, and from crfBGR to crfCMYK,
//     crfCIELab and crfGray8. Any other pair leaves dest untouched.
// The source row is never changed.
void IEConvertColorRow(const void* source, TIEColorRowFormat sourceFormat, void* dest,
                       TIEColorRowFormat destFormat, int32_t count, TIOParamsVals* params);

// The procedure through which readers and writers call the row converter.
using TIEColorRowConverterProc = void (*)(const void* source, TIEColorRowFormat sourceFormat,
                                          void* dest, TIEColorRowFormat destFormat,
                                          int32_t count, TIOParamsVals* params);
inline TIEColorRowConverterProc IEColorRowConverter = IEConvertColorRow;
