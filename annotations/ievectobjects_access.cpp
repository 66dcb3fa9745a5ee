// The property accessors of objects: every one checks its handle first; getters of an unknown
// handle give the empty value and setters of one do nothing.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "annotations/ievectobjects.h"

namespace {

// The two weights that the bold style maps to: 700 with fsBold set, 400 without. SetObjFont and
// SetObjFontStyles write no other weight.
constexpr int32_t kNormalWeight = 400;
constexpr int32_t kBoldWeight = 700;
// The character set byte of a font made from a canvas font.
constexpr uint8_t kDefaultCharSet = 1;

// Rounds halves to the even neighbour.
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

}  // namespace

// T is deduced from both the member pointer and the fallback, so the two must have exactly the
// same type. That is why callers write int32_t{0} or TColor{clBlack} instead of a bare constant.
// The template is defined in this source file, so it can be instantiated implicitly only here.
template <class T>
T TIEVectObjects::GetField(int32_t hobj, T TIEVObjectRecord::*field, T missing) const {
  const TIEVObjectRecord* r = Record(hobj);
  return r != nullptr ? r->*field : missing;
}

// Plain stores go through here so that each one is followed by Changed. A setter that must adjust
// a second field, such as SetObjLeft, does its own lookup and calls Changed once, after both
// fields agree.
template <class T>
void TIEVectObjects::SetField(int32_t hobj, T TIEVObjectRecord::*field, T value) {
  if (TIEVObjectRecord* r = Record(hobj)) {
    r->*field = value;
    Changed(hobj);
  }
}

// Gives the corners as stored, without sorting them: Right may be less than Left for an object
// that runs from right to left. An unknown handle gives a value-initialised rectangle.
TRect TIEVectObjects::GetObjRect(int32_t hobj) const {
  const TIEVObjectRecord* r = Record(hobj);
  return r != nullptr ? TRect{r->Left, r->Top, r->Right, r->Bottom} : TRect{};
}

void TIEVectObjects::SetObjRect(int32_t hobj, const TRect& rect) {
  TIEVObjectRecord* r = Record(hobj);
  if (r == nullptr) return;
  r->Left = rect.Left;
  r->Top = rect.Top;
  r->Right = rect.Right;
  r->Bottom = rect.Bottom;
  Changed(hobj);
}

int32_t TIEVectObjects::GetObjLeft(int32_t hobj) const {
  return GetField(hobj, &TIEVObjectRecord::Left, int32_t{0});
}

// Moves the object sideways and keeps its width. With Left 10 and Right 30, setting 25 adds 15 to
// Right, giving 25 to 45.
void TIEVectObjects::SetObjLeft(int32_t hobj, int32_t value) {
  TIEVObjectRecord* r = Record(hobj);
  if (r == nullptr) return;
  // Must come before Left is overwritten, because the shift is measured from the old Left.
  r->Right += value - r->Left;
  r->Left = value;
  Changed(hobj);
}

int32_t TIEVectObjects::GetObjTop(int32_t hobj) const {
  return GetField(hobj, &TIEVObjectRecord::Top, int32_t{0});
}

// The vertical counterpart of SetObjLeft: Bottom moves by the same amount as Top, so the height
// stays, and it has to be updated while the old Top is still there.
void TIEVectObjects::SetObjTop(int32_t hobj, int32_t value) {
  TIEVObjectRecord* r = Record(hobj);
  if (r == nullptr) return;
  r->Bottom += value - r->Top;
  r->Top = value;
  Changed(hobj);
}

// Both edges belong to the object, hence the added 1: Left 10 and Right 19 give 10. The absolute
// value makes an object with swapped edges report the same width as its mirror image.
int32_t TIEVectObjects::GetObjWidth(int32_t hobj) const {
  const TIEVObjectRecord* r = Record(hobj);
  return r != nullptr ? std::abs(r->Right - r->Left) + 1 : 0;
}

// Keeps Left and moves Right, the inverse of GetObjWidth for positive values: Left 10 and width 10
// give Right 19. Right ends up on or after Left even if the edges were swapped before.
void TIEVectObjects::SetObjWidth(int32_t hobj, int32_t value) {
  TIEVObjectRecord* r = Record(hobj);
  if (r == nullptr) return;
  r->Right = r->Left + value - 1;
  Changed(hobj);
}

int32_t TIEVectObjects::GetObjHeight(int32_t hobj) const {
  const TIEVObjectRecord* r = Record(hobj);
  return r != nullptr ? std::abs(r->Bottom - r->Top) + 1 : 0;
}

void TIEVectObjects::SetObjHeight(int32_t hobj, int32_t value) {
  TIEVObjectRecord* r = Record(hobj);
  if (r == nullptr) return;
  r->Bottom = r->Top + value - 1;
  Changed(hobj);
}

TIEVObjectKind TIEVectObjects::GetObjKind(int32_t hobj) const {
  return GetField(hobj, &TIEVObjectRecord::Kind, TIEVObjectKind{vokNone});
}

// Besides storing the kind, fills in fields that the new kind works with. Only missing values are
// supplied, so an object that already has a font or text keeps it when its kind changes.
void TIEVectObjects::SetObjKind(int32_t hobj, TIEVObjectKind kind) {
  TIEVObjectRecord* r = Record(hobj);
  if (r == nullptr) return;
  r->Kind = kind;
  switch (kind) {
    case vokText:
    case vokLineLabel:
    case vokUserObject:
      // Here the font stays unset when the template has none, whereas rulers, angles and memos
      // below fall back to a default TLogFontA and therefore end up with a font in every case.
      if (!r->Font && template_.Font) r->Font = template_.Font;
      if (!r->Text) r->Text = std::string();
      break;
    case vokRuler:
    case vokAngle:
    case vokMemo:
      if (!r->Font) r->Font = template_.Font.value_or(TLogFontA{});
      break;
    default:
      break;
  }
  Changed(hobj);
}

// ---------------------------------------------------------------------------------------------
// Look

TColor TIEVectObjects::GetObjPenColor(int32_t hobj) const {
  return GetField(hobj, &TIEVObjectRecord::PenColor, TColor{clBlack});
}

void TIEVectObjects::SetObjPenColor(int32_t hobj, TColor color) {
  SetField(hobj, &TIEVObjectRecord::PenColor, color);
}

void TIEVectObjects::SetObjPenStyle(int32_t hobj, TPenStyle style) {
  SetField(hobj, &TIEVObjectRecord::PenStyle, style);
}

int32_t TIEVectObjects::GetObjPenWidth(int32_t hobj) const {
  return GetField(hobj, &TIEVObjectRecord::PenWidth, int32_t{0});
}

// Stored even for a highlighting object, although PaintObject draws those with a one-pixel pen;
// the value takes effect again once the highlight is switched off.
void TIEVectObjects::SetObjPenWidth(int32_t hobj, int32_t width) {
  SetField(hobj, &TIEVObjectRecord::PenWidth, width);
}

TColor TIEVectObjects::GetObjBrushColor(int32_t hobj) const {
  return GetField(hobj, &TIEVObjectRecord::BrushColor, TColor{clBlack});
}

void TIEVectObjects::SetObjBrushColor(int32_t hobj, TColor color) {
  SetField(hobj, &TIEVObjectRecord::BrushColor, color);
}

TBrushStyle TIEVectObjects::GetObjBrushStyle(int32_t hobj) const {
  return GetField(hobj, &TIEVObjectRecord::BrushStyle, TBrushStyle{bsClear});
}

void TIEVectObjects::SetObjBrushStyle(int32_t hobj, TBrushStyle style) {
  SetField(hobj, &TIEVObjectRecord::BrushStyle, style);
}

// The record holds a number, not a bool: nonzero means on, and the setter writes 1 or 0.
bool TIEVectObjects::GetObjHighlight(int32_t hobj) const {
  const TIEVObjectRecord* r = Record(hobj);
  return r != nullptr && r->Highlight != 0;
}

void TIEVectObjects::SetObjHighlight(int32_t hobj, bool highlight) {
  if (TIEVObjectRecord* r = Record(hobj)) {
    r->Highlight = highlight ? 1 : 0;
    Changed(hobj);
  }
}

int32_t TIEVectObjects::GetObjTransparency(int32_t hobj) const {
  return GetField(hobj, &TIEVObjectRecord::Transparency, int32_t{0});
}

// The value is an alpha: 255 is opaque and 0 invisible. It is stored unclamped, so the getter
// returns what was set; the drawing code clamps it to 0..255.
void TIEVectObjects::SetObjTransparency(int32_t hobj, int32_t alpha) {
  SetField(hobj, &TIEVObjectRecord::Transparency, alpha);
}

void TIEVectObjects::SetObjLineStartShape(int32_t hobj, uint8_t shape) {
  SetField(hobj, &TIEVObjectRecord::StartShape, shape);
}

void TIEVectObjects::SetObjLineEndShape(int32_t hobj, uint8_t shape) {
  SetField(hobj, &TIEVObjectRecord::EndShape, shape);
}

void TIEVectObjects::SetObjTextAlign(int32_t hobj, uint8_t align) {
  SetField(hobj, &TIEVObjectRecord::TextAlign, align);
}

void TIEVectObjects::SetObjStoredTextOption(int32_t hobj, uint8_t option) {
  SetField(hobj, &TIEVObjectRecord::StoredTextOption, option);
}

void TIEVectObjects::SetObjMemoBorderStyle(int32_t hobj, uint8_t style) {
  SetField(hobj, &TIEVObjectRecord::MemoBorderStyle, style);
}

void TIEVectObjects::SetObjMemoBackgroundStyle(int32_t hobj, TBrushStyle style) {
  SetField(hobj, &TIEVObjectRecord::MemoBackgroundStyle, style);
}

void TIEVectObjects::SetObjMemoMarginLeft(int32_t hobj, double margin) {
  SetField(hobj, &TIEVObjectRecord::MemoMarginLeft, margin);
}

void TIEVectObjects::SetObjMemoMarginTop(int32_t hobj, double margin) {
  SetField(hobj, &TIEVObjectRecord::MemoMarginTop, margin);
}

void TIEVectObjects::SetObjMemoMarginRight(int32_t hobj, double margin) {
  SetField(hobj, &TIEVObjectRecord::MemoMarginRight, margin);
}

// Copies the bytes into the record, so the caller's buffer is needed only during the call. An
// empty span clears the data.
void TIEVectObjects::SetObjUserData(int32_t hobj, std::span<const uint8_t> data) {
  if (TIEVObjectRecord* r = Record(hobj)) {
    r->UserData.assign(data.begin(), data.end());
    Changed(hobj);
  }
}

// ---------------------------------------------------------------------------------------------
// Text and name

void TIEVectObjects::SetObjText(int32_t hobj, const std::string& text) {
  TIEVObjectRecord* r = Record(hobj);
  if (r == nullptr) return;
  std::string stored;
  stored.reserve(text.size());
  std::copy_if(text.begin(), text.end(), std::back_inserter(stored),
               [](char c) { return c != '\r'; });
  r->Text = std::move(stored);
  // The per-character memo data belongs to the previous text; kept, it would be applied to
  // characters that are no longer there.
  r->MemoCharIndex.reset();
  r->MemoCharInfos.clear();
  Changed(hobj);
}

// An object whose text was never set and one with empty text look the same to the caller.
std::string TIEVectObjects::GetObjText(int32_t hobj) const {
  const TIEVObjectRecord* r = Record(hobj);
  return r != nullptr ? r->Text.value_or(std::string()) : std::string();
}

void TIEVectObjects::SetObjName(int32_t hobj, const std::string& name) {
  if (TIEVObjectRecord* r = Record(hobj)) {
    r->Name = name;
    Changed(hobj);
  }
}

std::string TIEVectObjects::GetObjName(int32_t hobj) const {
  const TIEVObjectRecord* r = Record(hobj);
  return r != nullptr ? r->Name.value_or(std::string()) : std::string();
}

// The template takes no id, and unlike the other setters this one does not call Changed.
void TIEVectObjects::SetObjId(int32_t hobj, uint64_t id) {
  if (TIEVObjectRecord* r = Record(hobj); r != nullptr && hobj != IEV_TEMPLATE) r->Id = id;
}

// Returns 0 for the template as well as for an unknown handle.
uint64_t TIEVectObjects::GetObjId(int32_t hobj) const {
  const TIEVObjectRecord* r = hobj != IEV_TEMPLATE ? Record(hobj) : nullptr;
  return r != nullptr ? r->Id : 0;
}

// The ids come in the order of GetObjectHandle(0), GetObjectHandle(1) and so on, the same order in
// which SetObjectIds hands them back.
std::vector<uint64_t> TIEVectObjects::ObjectIds() const {
  std::vector<uint64_t> ids;
  for (int32_t k = 0; k < ObjectCount(); ++k) ids.push_back(GetObjId(GetObjectHandle(k)));
  return ids;
}

// Ids are matched to objects purely by position, so the objects must be in the order they had when
// ObjectIds was called. If the counts differ, no id is changed at all.
void TIEVectObjects::SetObjectIds(const std::vector<uint64_t>& ids) {
  if (static_cast<int32_t>(ids.size()) != ObjectCount()) return;
  for (int32_t k = 0; k < ObjectCount(); ++k)
    SetObjId(GetObjectHandle(k), ids[static_cast<size_t>(k)]);
}

// ---------------------------------------------------------------------------------------------
// Font

void TIEVectObjects::SetObjFont(int32_t hobj, const TFont& font) {
  TIEVObjectRecord* r = Record(hobj);
  if (r == nullptr) return;
  // Starts from a fresh structure, so nothing of an earlier font survives in the fields not
  // assigned below.
  TLogFontA& lf = r->Font.emplace();
  lf.lfHeight = font.Height;
  lf.lfEscapement = font.Escapement;
  // Both angles get the same value, so the characters turn together with their baseline.
  lf.lfOrientation = font.Escapement;
  lf.lfWeight = (font.Style & fsBold) != 0 ? kBoldWeight : kNormalWeight;
  lf.lfItalic = (font.Style & fsItalic) != 0 ? 1 : 0;
  lf.lfUnderline = (font.Style & fsUnderline) != 0 ? 1 : 0;
  lf.lfStrikeOut = (font.Style & fsStrikeOut) != 0 ? 1 : 0;
  lf.lfCharSet = kDefaultCharSet;
  lf.lfQuality = font.Quality;
  SetLogFontFaceName(lf, font.Name);
  // The font structure has no colour, so it goes into PenColor. Setting a font therefore replaces
  // the object's pen colour, and a later SetObjPenColor replaces the font's.
  r->PenColor = font.Color;
  Changed(hobj);
}

int32_t TIEVectObjects::GetObjFontHeight(int32_t hobj) const {
  const TIEVObjectRecord* r = Record(hobj);
  return r != nullptr && r->Font ? r->Font->lfHeight : 0;
}

// Without a font the height is dropped and no font is created, yet Changed is still called.
// SetObjFontName and SetObjFontStyles behave the same way.
void TIEVectObjects::SetObjFontHeight(int32_t hobj, int32_t height) {
  TIEVObjectRecord* r = Record(hobj);
  if (r == nullptr) return;
  if (r->Font) r->Font->lfHeight = height;
  Changed(hobj);
}

std::string TIEVectObjects::GetObjFontName(int32_t hobj) const {
  const TIEVObjectRecord* r = Record(hobj);
  return r != nullptr && r->Font ? LogFontFaceName(*r->Font) : std::string();
}

void TIEVectObjects::SetObjFontName(int32_t hobj, const std::string& name) {
  TIEVObjectRecord* r = Record(hobj);
  if (r == nullptr) return;
  if (r->Font) SetLogFontFaceName(*r->Font, name);
  Changed(hobj);
}

TFontStyles TIEVectObjects::GetObjFontStyles(int32_t hobj) const {
  const TIEVObjectRecord* r = Record(hobj);
  return r != nullptr && r->Font ? IELogFontToFontStyles(&*r->Font) : 0;
}

// Replaces the whole set of styles: one that is absent from the argument is switched off. Any
// earlier weight ends up as 400 or 700.
void TIEVectObjects::SetObjFontStyles(int32_t hobj, TFontStyles styles) {
  TIEVObjectRecord* r = Record(hobj);
  if (r == nullptr) return;
  if (r->Font) {
    r->Font->lfWeight = (styles & fsBold) != 0 ? kBoldWeight : kNormalWeight;
    r->Font->lfItalic = (styles & fsItalic) != 0 ? 1 : 0;
    r->Font->lfUnderline = (styles & fsUnderline) != 0 ? 1 : 0;
    r->Font->lfStrikeOut = (styles & fsStrikeOut) != 0 ? 1 : 0;
  }
  Changed(hobj);
}

// ---------------------------------------------------------------------------------------------
// Polyline points

int32_t TIEVectObjects::GetObjPolylinePointCount(int32_t hobj) const {
  const TIEVObjectRecord* r = Record(hobj);
  return r != nullptr ? static_cast<int32_t>(r->Points.size()) : 0;
}

// The stored points keep the coordinates they were added with; moving or resizing the object
// changes only its rectangle. The point is mapped here from PointsOrigin to the current rectangle.
// With an origin of 0 to 100 and a rectangle of 50 to 250, the scale is 2 and a stored X of 30
// gives 110. On a false return the output is untouched.
bool TIEVectObjects::GetObjPolylinePoint(int32_t hobj, int32_t index, TPoint& point) const {
  const TIEVObjectRecord* r = Record(hobj);
  if (r == nullptr || index < 0 || index >= static_cast<int32_t>(r->Points.size())) return false;
  const TRect& o = r->PointsOrigin;
  // An origin without width, such as that of a vertical line, would divide by zero, so its scale
  // is 1.
  const double sx = o.Right != o.Left ? double(r->Right - r->Left) / (o.Right - o.Left) : 1.0;
  const double sy = o.Bottom != o.Top ? double(r->Bottom - r->Top) / (o.Bottom - o.Top) : 1.0;
  const TPoint& p = r->Points[static_cast<size_t>(index)];
  point.X = RoundEven((p.X - o.Left) * sx) + r->Left;
  point.Y = RoundEven((p.Y - o.Top) * sy) + r->Top;
  return true;
}

void TIEVectObjects::SetObjPolylinePoints(int32_t hobj, std::span<const TPoint> points) {
  TIEVObjectRecord* r = Record(hobj);
  if (r == nullptr) return;
  r->Points.clear();
  r->PointsOrigin = {};
  // An inverted rectangle for AddPolylinePoint to grow from: the first point replaces all four
  // edges, for instance 7 is below 1000000 and above -1000000. With no points it stays inverted.
  r->Left = 1000000;
  r->Top = 1000000;
  r->Right = -1000000;
  r->Bottom = -1000000;
  for (const TPoint& p : points) AddPolylinePoint(hobj, p.X, p.Y);
  UpdateView();
}

// Appends a point and widens the rectangle to hold it. It refreshes no view itself, so that
// SetObjPolylinePoints can add many points and update once.
void TIEVectObjects::AddPolylinePoint(int32_t hobj, int32_t x, int32_t y) {
  TIEVObjectRecord* r = Record(hobj);
  if (r == nullptr) return;
  // Only a repeat of the point just before is skipped. A path that returns to an earlier point
  // keeps it, and the point count can be lower than the number of points passed in.
  if (!r->Points.empty() && r->Points.back() == TPoint{x, y}) return;
  r->Points.push_back({x, y});
  r->Left = std::min(r->Left, x);
  r->Top = std::min(r->Top, y);
  r->Right = std::max(r->Right, x);
  r->Bottom = std::max(r->Bottom, y);
  // Origin and rectangle are equal after each added point, so GetObjPolylinePoint returns points
  // unscaled until the object is moved or resized.
  r->PointsOrigin = {r->Left, r->Top, r->Right, r->Bottom};
}
