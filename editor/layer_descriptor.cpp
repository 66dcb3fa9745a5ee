// The layer descriptor's routines (see layer_descriptor.h).
#include "editor/layer_descriptor.h"

#include <charconv>
#include <limits>

#include "platform/utf16.h"

namespace {

// A whole decimal integer filling the text (an optional sign, then digits).
std::optional<int32_t> Integer(std::string_view text) {
  // std::from_chars takes a minus sign but no plus sign, so a leading plus is dropped first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  // Rejects an empty text or a lone "+", a number outside 32 bits, and trailing characters as in
  // "12a", where parsing stops before the end.
  if (text.empty() || error != std::errc() || at != end) return std::nullopt;
  return value;
}

// Compares UTF-16 code units with ranges whose two ends are included. A character above U+FFFF
// arrives as two surrogates, which none of the ranges used below contain.
bool HasCodeUnitIn(std::string_view text, std::initializer_list<std::pair<char16_t, char16_t>> ranges) {
  for (const char16_t c : Utf8ToUtf16(text))
    for (const auto& [low, high] : ranges)
      if (c >= low && c <= high) return true;
  return false;
}

// from must not be empty, or the search would never advance. It resumes behind each match in the
// source, so inserted text is not searched again.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  size_t start = 0;
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    result.append(text.substr(start, at - start)).append(to);
    start = at + from.size();
  }
  return result.append(text.substr(start));
}

// What the properties panel can write for each key (its controls' ranges, widened where the
// panel lets more through: typed border widths up to 99 and font sizes up to 999, shown sizes
// from the mouse and from the text, positions anywhere on a page, which a new layer replaces
// by its anchor anyway).
struct TKeyRange {
  std::string_view Key;
  int32_t Min, Max;
};
constexpr int32_t kAny = std::numeric_limits<int32_t>::max();
constexpr int32_t kColourMax = 0xFFFFFF;
// FName and Txt are absent because ValueUsable settles them before it looks here. Any other key
// added to kTextKeys needs an entry, or every TxtInit setting would be refused.
constexpr TKeyRange kKeyRanges[] = {
    {"X", -kAny, kAny},          {"Y", -kAny, kAny},         {"W", 0, kMaxLayerSide},     {"H", 0, kMaxLayerSide},
    {"Transp", 0, 255},          {"FSize", 0, 999},          {"FColor", 0, kColourMax},   {"FBold", 0, 1},
    {"FItalic", 0, 1},           {"FUnderline", 0, 1},       {"FStrikeout", 0, 1},        {"BorderColor", 0, kColourMax},
    {"BorderW", 0, 99},          {"AutoSize", 0, 1},         {"Fill", 0, 4},              {"GradColor1", 0, kColourMax},
    {"GradColor2", 0, kColourMax}, {"Angle", 0, 360},        {"Antialiasing", 0, 1},      {"Visible", 0, 1},
    {"Spacing", -10, 200}};

bool ValueUsable(std::string_view key, std::string_view value) {
  if (key == "Txt") return true;
  if (key == "FName") return !value.empty();
  for (const TKeyRange& range : kKeyRanges) {
    if (range.Key != key) continue;
    const std::optional<int32_t> number = Integer(value);
    // The length test matches the cut in ReadPropInt: "000000255" is 255 and inside the range of
    // Transp, but its first 8 characters would later be read as 25.
    return value.size() <= kIntValueLength && number && *number >= range.Min && *number <= range.Max;
  }
  return false;
}

}  // namespace

int32_t ReadPropInt(std::string_view descriptor, std::string_view key) {
  const std::string field = std::string(key) + "=";
  const size_t at = descriptor.find(field);
  if (at == std::string_view::npos) return 0;
  std::string_view value = descriptor.substr(at + field.size(), kIntValueLength);
  // Without a comma find gives npos, and substr then keeps the whole value, as for a last field.
  value = value.substr(0, value.find(','));
  return Integer(value).value_or(0);
}

std::string ReadPropStr(std::string_view descriptor, std::string_view key) {
  if (key.empty()) return std::string(descriptor.substr(0, descriptor.find(',')));
  const std::string field = std::string(key) + "=";
  const size_t at = descriptor.find(field);
  if (at == std::string_view::npos) return {};
  const std::string_view rest = descriptor.substr(at + field.size());
  // Txt takes everything to the end, so a field written after it would be read as part of the
  // text.
  return std::string(key == "Txt" ? rest : rest.substr(0, rest.find(',')));
}

std::string SetPropValue(std::string_view descriptor, std::string_view keyWithEquals, std::string_view value) {
  const size_t at = descriptor.find(keyWithEquals);
  if (at == std::string_view::npos) return std::string(descriptor);
  std::string result(descriptor.substr(0, at));
  result.append(keyWithEquals).append(value);
  // The old value is taken to end at the first comma, for Txt too, so a stored text must have its
  // commas escaped: setting "Txt=a,b" to "c" would leave "Txt=c,b". The new value is inserted as
  // given and needs the same care.
  const size_t comma = descriptor.find(',', at);
  if (comma != std::string_view::npos) result.append(descriptor.substr(comma));
  return result;
}

bool IsRightToLeftText(std::string_view text) {
  return HasCodeUnitIn(text, {{u'\u0590', u'\u05FF'}, {u'\u0800', u'\u083F'}, {u'\uFB1D', u'\uFB40'}});
}

bool IsArabicRangeText(std::string_view text) { return HasCodeUnitIn(text, {{u'\u0600', u'\u07FF'}}); }

std::string EscapeCommas(std::string_view text) { return ReplaceAll(text, ",", kCommaEscape); }

std::string UnescapeCommas(std::string_view text) { return ReplaceAll(text, kCommaEscape, ","); }

// Every member is assigned, so a missing key gives 0 or an empty text and not the default of the
// struct: an empty descriptor yields W = 0, not 100.
TTextLayerProps ReadTextProps(std::string_view d) {
  TTextLayerProps p;
  p.X = ReadPropInt(d, "X");
  p.Y = ReadPropInt(d, "Y");
  p.W = ReadPropInt(d, "W");
  p.H = ReadPropInt(d, "H");
  p.Transp = ReadPropInt(d, "Transp");
  p.FName = ReadPropStr(d, "FName");
  p.FSize = ReadPropInt(d, "FSize");
  p.FColor = static_cast<TColor>(ReadPropInt(d, "FColor"));
  p.FBold = ReadPropInt(d, "FBold");
  p.FItalic = ReadPropInt(d, "FItalic");
  p.FUnderline = ReadPropInt(d, "FUnderline");
  p.FStrikeout = ReadPropInt(d, "FStrikeout");
  p.BorderColor = static_cast<TColor>(ReadPropInt(d, "BorderColor"));
  p.BorderW = ReadPropInt(d, "BorderW");
  p.AutoSize = ReadPropInt(d, "AutoSize");
  p.Fill = ReadPropInt(d, "Fill");
  p.GradColor1 = static_cast<TColor>(ReadPropInt(d, "GradColor1"));
  p.GradColor2 = static_cast<TColor>(ReadPropInt(d, "GradColor2"));
  p.Angle = ReadPropInt(d, "Angle");
  p.Antialiasing = ReadPropInt(d, "Antialiasing");
  p.Visible = ReadPropInt(d, "Visible");
  p.Spacing = ReadPropInt(d, "Spacing");
  p.Txt = ReadPropStr(d, "Txt");
  return p;
}

// The order must stay that of kTextKeys: IsUsableTxtInit demands it, and ReadPropInt finds W only
// because "W=" comes before "BorderW=". FName and Txt go in as they are, so the caller escapes the
// commas of the text.
std::string WriteTextDescriptor(const TTextLayerProps& p) {
  const auto n = [](int64_t v) { return std::to_string(v); };
  return std::string(kTextKind) + ",X=" + n(p.X) + ",Y=" + n(p.Y) + ",W=" + n(p.W) + ",H=" + n(p.H) +
         ",Transp=" + n(p.Transp) + ",FName=" + p.FName + ",FSize=" + n(p.FSize) + ",FColor=" + n(p.FColor) +
         ",FBold=" + n(p.FBold) + ",FItalic=" + n(p.FItalic) + ",FUnderline=" + n(p.FUnderline) +
         ",FStrikeout=" + n(p.FStrikeout) + ",BorderColor=" + n(p.BorderColor) + ",BorderW=" + n(p.BorderW) +
         ",AutoSize=" + n(p.AutoSize) + ",Fill=" + n(p.Fill) + ",GradColor1=" + n(p.GradColor1) +
         ",GradColor2=" + n(p.GradColor2) + ",Angle=" + n(p.Angle) + ",Antialiasing=" + n(p.Antialiasing) +
         ",Visible=" + n(p.Visible) + ",Spacing=" + n(p.Spacing) + ",Txt=" + p.Txt;
}

// The struct's defaults are all 0, so here a missing key and a default member read alike.
TShapeLayerProps ReadShapeProps(std::string_view d) {
  TShapeLayerProps p;
  p.X = ReadPropInt(d, "X");
  p.Y = ReadPropInt(d, "Y");
  p.W = ReadPropInt(d, "W");
  p.H = ReadPropInt(d, "H");
  p.Transp = ReadPropInt(d, "Transp");
  p.Radius = ReadPropInt(d, "Radius");
  p.FillType = ReadPropInt(d, "FillType");
  p.BackgrColor = static_cast<TColor>(ReadPropInt(d, "BackgrColor"));
  p.BorderW = ReadPropInt(d, "BorderW");
  p.BorderColor = static_cast<TColor>(ReadPropInt(d, "BorderColor"));
  p.GradColor1 = static_cast<TColor>(ReadPropInt(d, "GradColor1"));
  p.GradColor2 = static_cast<TColor>(ReadPropInt(d, "GradColor2"));
  p.Angle = ReadPropInt(d, "Angle");
  p.Visible = ReadPropInt(d, "Visible");
  return p;
}

// As with text layers, W has to precede BorderW for the lookup by first occurrence. All values are
// numbers, so nothing needs escaping.
std::string WriteShapeDescriptor(const TShapeLayerProps& p) {
  const auto n = [](int64_t v) { return std::to_string(v); };
  return std::string(kRoundedRectangleKind) + ",X=" + n(p.X) + ",Y=" + n(p.Y) + ",W=" + n(p.W) + ",H=" + n(p.H) +
         ",Transp=" + n(p.Transp) + ",Radius=" + n(p.Radius) + ",FillType=" + n(p.FillType) +
         ",BackgrColor=" + n(p.BackgrColor) + ",BorderW=" + n(p.BorderW) + ",BorderColor=" + n(p.BorderColor) +
         ",GradColor1=" + n(p.GradColor1) + ",GradColor2=" + n(p.GradColor2) + ",Angle=" + n(p.Angle) +
         ",Visible=" + n(p.Visible);
}

// Walks the keys in step with the descriptor, comma being the position of the comma before the
// field expected next. A missing, swapped or extra field before Txt makes the names disagree and
// ends the walk; a bare "Text" has no comma and fails at the first key.
bool IsUsableTxtInit(std::string_view descriptor) {
  size_t comma = descriptor.find(',');
  if (descriptor.substr(0, comma) != kTextKind) return false;
  for (const std::string_view key : kTextKeys) {
    if (comma == std::string_view::npos) return false;
    std::string_view field = descriptor.substr(comma + 1);
    // The name is compared first: if it matches, the field is at least as long as the key, so the
    // second substr cannot throw. Testing for "=" keeps a longer name with the same beginning from
    // passing.
    if (field.substr(0, key.size()) != key || field.substr(key.size(), 1) != "=") return false;
    field.remove_prefix(key.size() + 1);
    // Txt is the last key and may contain commas, so its value is the whole rest and no next comma
    // is sought.
    comma = key == "Txt" ? std::string_view::npos : descriptor.find(',', comma + 1);
    if (!ValueUsable(key, field.substr(0, key == "Txt" ? field.size() : field.find(',')))) return false;
  }
  return true;
}

std::string NewTextLayerDescriptor(std::string_view below, std::string_view txtInit, int32_t x, int32_t y) {
  std::string descriptor;
  // A text layer below passes on its text and style unchanged, and only the position is replaced
  // further down. Any other descriptor, an empty one included, leads to the template.
  if (below.starts_with(kTextKind)) {
    descriptor = below;
  } else {
    descriptor = IsUsableTxtInit(txtInit) ? txtInit : kTextTemplate;
    // The placeholders of the built-in template are overwritten as ordinary values, so the same
    // calls serve a TxtInit setting. For the anchor (12, 34) the template becomes
    // "Text,X=12,Y=34,W=100," and so on up to "Txt=-Text-".
    descriptor = SetPropValue(descriptor, "Txt=", kNewLayerText);
  }
  descriptor = SetPropValue(descriptor, "X=", std::to_string(x));
  return SetPropValue(descriptor, "Y=", std::to_string(y));
}
