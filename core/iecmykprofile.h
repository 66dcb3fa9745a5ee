// The built-in CMYK press profile. CMYK images without a profile of their own are shown and
// produced through it. It is an ICC output profile that the program computes on first use from a
// small ink model of its own (four process inks on coated paper, with dot gain and grey-component
// replacement), so no third-party profile data is shipped.
#pragma once

#include <cstdint>
#include <vector>

// The bytes of the built-in CMYK profile (ICC version 2.1, output class, CMYK data, Lab PCS);
// empty when the colour-management library cannot build it.
std::vector<uint8_t> IEBuildCMYKProfile();
