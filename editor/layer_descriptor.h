// The layer descriptor of the bitmap editor: everything the editor knows about a text layer
// (its kind, position, size, font, colours, fill, border, angle and text) held in one string,
// kept as the layer's description. It is a comma-separated list: the kind first ("Text" or
// "Rounded Rectangle"), then key=value fields in a fixed order, "Txt" last. A comma inside the
// text is written as "=&#130;". Values are found by the first occurrence of their key anywhere
// in the descriptor, which is why the fixed order matters ("W=" comes before "BorderW=").
//
// Descriptors are UTF-8 here (the layer stream stores them as UTF-16); keys and numbers are
// ASCII, so counting bytes and counting characters agree wherever a count matters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/tcolor.h"

inline constexpr std::string_view kTextKind = "Text";
inline constexpr std::string_view kRoundedRectangleKind = "Rounded Rectangle";
// How a comma of the text is stored.
inline constexpr std::string_view kCommaEscape = "=&#130;";
// The text of a new layer.
inline constexpr std::string_view kNewLayerText = "-Text-";
// The template of new text layers when the "TxtInit" setting gives none: "%X", "%Y" and "%T"
// become the anchor point and the text.
inline constexpr std::string_view kTextTemplate =
    "Text,X=%X,Y=%Y,W=100,H=50,Transp=255,FName=Arial,FSize=36,FColor=0,FBold=0,FItalic=0,FUnderline=0,"
    "FStrikeout=0,BorderColor=128,BorderW=2,AutoSize=1,Fill=1,GradColor1=16777215,GradColor2=255,Angle=0,"
    "Antialiasing=1,Visible=1,Spacing=1,Txt=%T";
// The keys of a text layer in the order they are written.
inline constexpr std::array<std::string_view, 23> kTextKeys = {
    "X",     "Y",         "W",         "H",       "Transp",      "FName",   "FSize",      "FColor",
    "FBold", "FItalic",   "FUnderline", "FStrikeout", "BorderColor", "BorderW", "AutoSize",   "Fill",
    "GradColor1", "GradColor2", "Angle", "Antialiasing", "Visible", "Spacing", "Txt"};
// At most this many characters of a value are read as a number.
inline constexpr size_t kIntValueLength = 8;
// The largest shown width or height of a layer.
inline constexpr int32_t kMaxLayerSide = 32767;

// The value of key: the first occurrence of key + "=", at most 8 characters after it cut before
// their first comma, read as a decimal integer; 0 when the key is missing or the value is not
// an integer.
int32_t ReadPropInt(std::string_view descriptor, std::string_view key);
// With an empty key the kind (the part before the first comma). Otherwise the rest after the
// first key + "=", cut before its first comma; "Txt" runs to the end. Empty when missing.
std::string ReadPropStr(std::string_view descriptor, std::string_view key);
// The descriptor with the value after the first occurrence of keyWithEquals ("X=") replaced:
// what comes before the key, the key, the value, and from the first comma after the key to the
// end (nothing when the key is the last field). A missing key leaves the descriptor as it is.
std::string SetPropValue(std::string_view descriptor, std::string_view keyWithEquals, std::string_view value);

// The text holds a Hebrew or Samaritan letter (U+0590-05FF, U+0800-083F, U+FB1D-FB40).
bool IsRightToLeftText(std::string_view text);
// The text holds an Arabic, Syriac, Thaana or N'Ko letter (U+0600-07FF).
bool IsArabicRangeText(std::string_view text);

// The text with its commas escaped for the descriptor, and back.
std::string EscapeCommas(std::string_view text);
std::string UnescapeCommas(std::string_view text);

// Every value of a text layer; Txt as stored (commas escaped).
struct TTextLayerProps {
  int32_t X = 0, Y = 0, W = 100, H = 50, Transp = 255;
  std::string FName = "Arial";
  int32_t FSize = 36;
  TColor FColor = 0;
  int32_t FBold = 0, FItalic = 0, FUnderline = 0, FStrikeout = 0;
  TColor BorderColor = 128;
  int32_t BorderW = 2, AutoSize = 1, Fill = 1;
  TColor GradColor1 = 16777215, GradColor2 = 255;
  int32_t Angle = 0, Antialiasing = 1, Visible = 1, Spacing = 1;
  std::string Txt;
  bool operator==(const TTextLayerProps&) const = default;
};
// All values as ReadPropInt and ReadPropStr read them.
TTextLayerProps ReadTextProps(std::string_view descriptor);
// "Text," and every key in the fixed order.
std::string WriteTextDescriptor(const TTextLayerProps& props);

// Every value of a rounded-rectangle layer: its place and shown size, opacity, corner size, the
// fill (FillType 0 solid in BackgrColor, 1 to 4 the gradients of a text's "Fill", 5 none), the
// border, the angle and whether it shows.
struct TShapeLayerProps {
  int32_t X = 0, Y = 0, W = 0, H = 0, Transp = 0, Radius = 0, FillType = 0;
  TColor BackgrColor = 0;
  int32_t BorderW = 0;
  TColor BorderColor = 0, GradColor1 = 0, GradColor2 = 0;
  int32_t Angle = 0, Visible = 0;
  bool operator==(const TShapeLayerProps&) const = default;
};
// All values as ReadPropInt reads them.
TShapeLayerProps ReadShapeProps(std::string_view descriptor);
// "Rounded Rectangle," and the keys X, Y, W, H, Transp, Radius, FillType, BackgrColor, BorderW,
// BorderColor, GradColor1, GradColor2, Angle, Visible in this order.
std::string WriteShapeDescriptor(const TShapeLayerProps& props);

// A "TxtInit" setting that can serve as the template of new text layers: kind "Text", every key
// in the fixed order with a value the properties panel can write (integers of at most 8
// characters inside the panel's ranges, colours of 24 bits, a font name). The setting comes
// from a file the user can edit, so anything else gives the built-in template.
bool IsUsableTxtInit(std::string_view descriptor);
// The descriptor of a new text layer at the anchor point: a copy of the text layer below it
// (below, when it is a text layer: text and style kept), else the "TxtInit" setting when it is
// usable, else the built-in template, with the text "-Text-".
std::string NewTextLayerDescriptor(std::string_view below, std::string_view txtInit, int32_t x, int32_t y);
