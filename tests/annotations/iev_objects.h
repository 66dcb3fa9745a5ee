// Objects of every kind with a distinct value in every field annotation data stores, for the
// tests of files, undo snapshots and the clipboard; and the fields each kind stores.
#pragma once

#include <QJsonObject>
#include <QStringList>

#include <vector>

#include "annotations/ievectobjects.h"
#include "core/iebitmap.h"
#include "tests/annotations/iev_json.h"

namespace kestrava::test {

// Builds sample records and layers, and cuts a record's JSON down to the fields its kind stores.
// TestRecord derives a record from a kind and a seed, with TestFont for its font. AddEveryKind
// puts such records into the caller's layer, gives one of them the picture from FillTestPicture,
// and only then copies that picture's index to the others that share it. StoredJson filters
// RecordJson by the names in StoredFields, so that records can be compared by what their kind
// keeps.
inline TLogFontA TestFont(const std::string& face, int32_t height, int32_t weight) {
  TLogFontA font;
  font.lfHeight = height;
  font.lfWeight = weight;
  font.lfItalic = 1;
  font.lfEscapement = 300;
  font.lfCharSet = 204;
  SetLogFontFaceName(font, face);
  return font;
}

// A small picture: a gradient, with an alpha channel when asked.
inline void FillTestPicture(TIEBitmap& picture, int32_t width, int32_t height, bool alpha) {
  picture.Allocate(width, height, ie24RGB);
  for (int32_t y = 0; y < height; ++y) {
    // Pixel (2, 3) becomes 0x0E0F40. The parts stay in their own bytes while x is at most 36 and y
    // at most 51; a larger y carries into the part made from x.
    for (int32_t x = 0; x < width; ++x) picture.SetPixelRGB(x, y, uint32_t(x * 7) << 16 | uint32_t(y * 5) << 8 | 0x40);
  }
  if (alpha) {
    for (int32_t y = 0; y < height; ++y) {
      // Alpha rises from 0 in the first column to 255 in the last: at width 24, column 1 gets 11
      // and column 23 gets 255. The max keeps a width of 1 from dividing by zero.
      for (int32_t x = 0; x < width; ++x) picture.GetAlphaChannel()->GetScanline(y)[x] = static_cast<uint8_t>(x * 255 / std::max(width - 1, 1));
    }
  }
}

// A record of the kind whose every stored field differs from the template's.
inline TIEVObjectRecord TestRecord(TIEVObjectKind kind, int32_t seed) {
  TIEVObjectRecord r;
  r.Kind = kind;
  // The seed moves and stretches the rectangle: seed 5 gives 15, 25, 120, 85, which is 105 wide
  // and 60 high.
  r.Left = 10 + seed;
  r.Top = 20 + seed;
  r.Right = 110 + 2 * seed;
  r.Bottom = 70 + 3 * seed;
  r.KeepAspect = 1;
  r.Shadow = {true, 5.5, 3, -4, 60, {1, 2, 3}};
  // The non-ASCII letter makes a lossy text encoding show up as a difference.
  r.Name = "Obj-" + std::to_string(seed) + " é";
  r.Tag = -seed;
  r.PenColor = 0x102030 + seed;
  r.PenStyle = psDashDot;
  r.PenWidth = 2 + seed % 3;
  r.BrushColor = 0x405060;
  r.BrushStyle = bsSolid;
  r.Flags = ievfSelectable | ievfVisible | ievfMovable;
  r.Transparency = 180;
  r.Highlight = 1;
  r.FontQuality = 4;
  r.UserData = {1, 2, 3, static_cast<uint8_t>(seed)};
  r.LabelBrushColor = 0x778899;
  r.LabelBrushStyle = bsSolid;
  r.LabelPosition = 0;
  r.LabelBorder = 3;
  r.StartShape = 2;
  r.EndShape = 1;
  r.ShapeWidth = 14;
  r.ShapeLength = 28;
  r.StartAngle = 0.75;
  r.EndAngle = 4.5;
  r.BitmapOption = 1;
  r.Text = "Text " + std::to_string(seed) + ": Grüße";
  r.Font = TestFont("Georgia", -17, 700);
  r.TextAlign = 2;
  r.TextAutoSize = 1;
  r.StoredTextOption = 4;
  r.TextRecords = {std::array<uint8_t, 16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
  r.TextRecordValue = 77;
  r.TextEditable = 0;
  r.MemoValue = 11;
  r.MemoColor = 0x0A0B0C;
  r.MemoBorderStyle = 5;
  r.MemoValue2 = -12;
  r.MemoMarginLeft = 4;
  // Fractions such as 3.5 and 0.25 are exact in binary, so they compare equal even after passing
  // through a narrower floating type.
  r.MemoMarginTop = 3.5;
  r.MemoMarginRight = 1;
  r.MemoMarginBottom = 0.25;
  r.MemoBackgroundStyle = bsClear;
  r.RulerUnit = TIEUnits::ieuCENTIMETERS;
  r.RulerStyle = 1;
  r.PolylineClosed = 1;
  // Taken from the rectangle, so this must follow the lines that set it.
  r.AnglePoints = {TPoint{r.Left, r.Bottom}, TPoint{r.Left + 30, r.Top}, TPoint{r.Right, r.Bottom}};
  if (kind == vokMemo) {
    r.Text = "{\\rtf1\\ansi Memo \\u1046?x}";
    // One entry for each byte of the RTF text, so the memo text has to be assigned first.
    r.MemoCharIndex = std::vector<int32_t>(r.Text->size(), 3);
    r.MemoCharInfos = {std::array<uint8_t, 280>{9, 8, 7}};
  }
  if (kind == vokPolyline) {
    r.Points = {{0, 0}, {40, 10}, {100, 50}, {60, 80}};
    // The box around the points above: x runs from 0 to 100 and y from 0 to 80. Change both
    // together.
    r.PointsOrigin = {0, 0, 100, 80};
  }
  return r;
}

// One object of every kind from line to line with label (and a second picture object that
// shares the first one's picture), pictures on kinds 5 and 10; returns their handles.
inline std::vector<int32_t> AddEveryKind(TIEVectObjects& layer) {
  std::vector<int32_t> handles;
  TIEBitmap picture;
  FillTestPicture(picture, 24, 12, true);
  for (int kind = vokLine; kind <= vokLineLabel; ++kind) {
    // The kind doubles as the seed, which gives each object its own rectangle, name and tag.
    // Handles are added in kind order, and the code below and the tests look a kind up at kind -
    // 1.
    const int32_t h = layer.AddObjectCopy(TestRecord(static_cast<TIEVObjectKind>(kind), kind));
    layer.SetObjUserData(h, TestRecord(static_cast<TIEVObjectKind>(kind), kind).UserData);
    handles.push_back(h);
  }
  // Must come before the reads of BitmapIndex below, which pass this object's picture on to the
  // memo and the second picture object.
  layer.SetObjBitmap(handles[vokBitmap - 1], &picture);
  const int32_t memo = handles[vokMemo - 1];
  // Copied by value, because the memo is removed before the changed record is added again.
  TIEVObjectRecord withPicture = *layer.GetObjRecord(memo);
  withPicture.MemoHasPicture = 1;
  withPicture.BitmapIndex = layer.GetObjRecord(handles[vokBitmap - 1])->BitmapIndex;
  layer.RemoveObject(memo);
  // The new handle takes the old one's place, so that looking up by kind still works although the
  // memo was added later than the rest.
  handles[vokMemo - 1] = layer.AddObjectCopy(withPicture);
  layer.SetObjUserData(handles[vokMemo - 1], TestRecord(vokMemo, vokMemo).UserData);
  TIEVObjectRecord second = TestRecord(vokBitmap, 40);
  second.BitmapIndex = layer.GetObjRecord(handles[vokBitmap - 1])->BitmapIndex;
  // This extra handle comes last, after those found by kind.
  handles.push_back(layer.AddObjectCopy(second));
  return handles;
}

// The fields annotation data stores for an object of the kind.
inline QStringList StoredFields(TIEVObjectKind kind) {
  QStringList keys{"Kind",        "Left",        "Top",           "Right",          "Bottom",
                   "KeepAspect",  "ShadowEnabled", "ShadowRadius", "ShadowOffsetX", "ShadowOffsetY",
                   "ShadowIntensity", "ShadowColor", "Name",      "Tag",            "PenColor",
                   "PenStyle",    "PenWidth",    "BrushColor",    "BrushStyle",     "Flags",
                   "Transparency", "Highlight",  "FontQuality",   "UserData",       "TextEditable"};
  const auto add = [&](std::initializer_list<const char*> more) {
    for (const char* key : more) keys << key;
  };
  switch (kind) {
    // A line label also stores the line's end shapes, hence the fall through, and gets its text
    // fields after the switch.
    case vokLineLabel:
      add({"LabelBrushColor", "LabelBrushStyle", "LabelPosition", "LabelBorder"});
      [[fallthrough]];
    case vokLine:
      add({"StartShape", "EndShape", "ShapeWidth", "ShapeLength"});
      break;
    case vokArc:
      add({"StartAngle", "EndAngle"});
      break;
    // BitmapIndex is in none of these lists, so equal stored JSON says nothing about pictures; a
    // test has to compare those itself.
    case vokBitmap:
      add({"BitmapOption", "Text"});
      break;
    case vokMemo:
      add({"Text", "Font", "MemoCharIndex", "MemoCharInfos", "StoredTextOption", "TextAutoSize", "MemoValue",
           "MemoColor", "MemoBorderStyle", "TextAlign", "MemoValue2", "MemoHasPicture", "BitmapOption",
           "MemoMarginLeft", "MemoMarginTop", "MemoMarginRight", "MemoMarginBottom", "MemoBackgroundStyle"});
      break;
    case vokRuler:
      add({"RulerUnit", "RulerStyle", "Font"});
      break;
    case vokPolyline:
      add({"Points", "PointsOrigin", "PolylineClosed"});
      break;
    case vokAngle:
      add({"AnglePoints", "Font"});
      break;
    // Kinds such as vokBox keep just the common fields; vokText and vokUserObject get theirs
    // below.
    default:
      break;
  }
  if (kind == vokText || kind == vokLineLabel || kind == vokUserObject)
    add({"TextAlign", "TextAutoSize", "Text", "Font", "TextRecords", "TextRecordValue"});
  return keys;
}

// The stored fields of a record as JSON.
inline QJsonObject StoredJson(const TIEVObjectRecord& r) {
  const QJsonObject all = RecordJson(r);
  QJsonObject stored;
  // Names are matched by exact spelling, so a key renamed in RecordJson must be renamed in
  // StoredFields as well.
  for (const QString& key : StoredFields(r.Kind)) stored[key] = all[key];
  return stored;
}

}  // namespace kestrava::test
