// Platform colour values: red in the low byte (0x00BBGGRR), as files and settings store them.
// Values 0x800000nn name the desktop's system colours, which resolve through a fixed table.
#pragma once

#include <cstdint>

using TColor = uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clBlue = 0xFF0000;
// The marker bit of a system colour; the low byte is the system colour index.
inline constexpr TColor clSystemColor = 0x80000000;

// The plain RGB form of a colour: system colours become their table value (black for an
// unknown index); any other value keeps its low three bytes.
TColor ColorToRGB(TColor color);
