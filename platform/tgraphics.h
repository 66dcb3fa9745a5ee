// The drawing attributes that pens, brushes and fonts of the window system carry, with the
// values that files and settings store: line and fill styles, font styles, the 60-byte logical
// font record that annotation data embeds, and a font description with its Qt counterpart.
#pragma once

#include <cstdint>
#include <string>

#include "platform/tcolor.h"

class QFont;

enum TPenStyle : uint8_t {
  psSolid = 0,
  psDash = 1,
  psDot = 2,
  psDashDot = 3,
  psDashDotDot = 4,
  psClear = 5,
  psInsideFrame = 6,
};

// How a pen combines with the pixels under it. Only copy and not (the inverse of the pixel,
// used by rubber bands that erase themselves when drawn twice) change what is drawn.
enum TPenMode : uint8_t {
  pmBlack = 0,
  pmWhite = 1,
  pmNop = 2,
  pmNot = 3,
  pmCopy = 4,
};

enum TBrushStyle : uint8_t {
  bsSolid = 0,
  bsClear = 1,
  bsHorizontal = 2,
  bsVertical = 3,
  bsFDiagonal = 4,
  bsBDiagonal = 5,
  bsCross = 6,
  bsDiagCross = 7,
};

// A set of font styles, one bit each.
using TFontStyles = uint8_t;
inline constexpr TFontStyles fsBold = 1;
inline constexpr TFontStyles fsItalic = 2;
inline constexpr TFontStyles fsUnderline = 4;
inline constexpr TFontStyles fsStrikeOut = 8;

// Values of a logical font's quality byte.
inline constexpr uint8_t DEFAULT_QUALITY = 0;
inline constexpr uint8_t DRAFT_QUALITY = 1;
inline constexpr uint8_t PROOF_QUALITY = 2;
inline constexpr uint8_t NONANTIALIASED_QUALITY = 3;
inline constexpr uint8_t ANTIALIASED_QUALITY = 4;
inline constexpr uint8_t CLEARTYPE_QUALITY = 5;
inline constexpr uint8_t CLEARTYPE_NATURAL_QUALITY = 6;

// A logical font with 8-bit face name, byte for byte as annotation data stores it (60 bytes,
// little-endian). A negative height is the character height in pixels, a positive one the
// cell height (character height plus internal leading).
struct TLogFontA {
  int32_t lfHeight = 0;
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;  // tenths of a degree, counter-clockwise
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;  // 400 normal, 700 bold
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  char lfFaceName[32] = {};
  friend bool operator==(const TLogFontA&, const TLogFontA&) = default;
};
static_assert(sizeof(TLogFontA) == 60);

// The face name of a logical font (up to its first NUL, at most 32 bytes; Windows-1252 in the
// record, UTF-8 here).
std::string LogFontFaceName(const TLogFontA& font);
// Stores at most the first 31 bytes of the name's Windows-1252 form, NUL-terminated.
void SetLogFontFaceName(TLogFontA& font, const std::string& name);
// Bold when the weight is 700 or more, and the italic, underline and strike-out bytes; empty
// for nullptr.
TFontStyles IELogFontToFontStyles(const TLogFontA* font);

// A font as a canvas uses it: face, height in the logical-font convention, styles, colour,
// the angle of the text and the quality byte that decides smoothing.
struct TFont {
  std::string Name = "Arial";
  int32_t Height = -11;  // 8 points at 96 dots per inch
  TFontStyles Style = 0;
  TColor Color = clBlack;
  int32_t Escapement = 0;  // tenths of a degree, counter-clockwise
  uint8_t Quality = DEFAULT_QUALITY;
};

// The canvas font of a logical font, in the given colour.
TFont FontFromLogFont(const TLogFontA& font, TColor color);
// The Qt font that draws it: face, pixel size, styles, and no smoothing for the
// non-antialiased quality.
QFont ToQFont(const TFont& font);
