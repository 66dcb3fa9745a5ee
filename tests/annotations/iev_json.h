// Object records as JSON objects, keyed by field name as iev_fixtures.py writes them, and a
// comparison that checks only the fields an expected object names (nested objects alike), so
// that one description of what a reader must find serves records, files and scripts.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <string>
#include <vector>

#include "annotations/ievobject.h"
#include "platform/tgraphics.h"

namespace kestrava::test {

// Turns object records into JSON and compares two JSON values, so that a test gets a readable list
// of differences. RecordJson builds one flat object from a record, with Hex for raw bytes,
// FontJson for the optional font and PointJson for coordinates. CollectMismatches walks an
// expected value beside an actual one and appends a line per difference to a list that Mismatches
// owns. Mismatches starts that walk at an empty path and returns the list, which is empty when the
// two agree.
inline QString Hex(const uint8_t* bytes, size_t size) {
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size)).toHex());
}

// An absent font becomes null, which keeps it apart from a font whose fields are all zero. An
// expected font object then gives a single mismatch against null, because the comparison goes into
// fields only when both sides are objects.
inline QJsonValue FontJson(const std::optional<TLogFontA>& font) {
  if (!font) return QJsonValue::Null;
  return QJsonObject{{"Height", font->lfHeight},         {"Width", font->lfWidth},
                     {"Escapement", font->lfEscapement}, {"Orientation", font->lfOrientation},
                     {"Weight", font->lfWeight},         {"Italic", font->lfItalic},
                     {"Underline", font->lfUnderline},   {"StrikeOut", font->lfStrikeOut},
                     {"CharSet", font->lfCharSet},       {"OutPrecision", font->lfOutPrecision},
                     {"ClipPrecision", font->lfClipPrecision}, {"Quality", font->lfQuality},
                     {"PitchAndFamily", font->lfPitchAndFamily},
                     {"Face", QString::fromStdString(LogFontFaceName(*font))}};
}

inline QJsonArray PointJson(TPoint p) { return QJsonArray{p.X, p.Y}; }

// Every field that annotation data can store, whatever the kind.
inline QJsonObject RecordJson(const TIEVObjectRecord& r) {
  // Colours cast to int32_t come out negative when the top bit is set: 0xFF000000 is written as
  // -16777216, and an expected value must use that form. An absent Name or Text becomes an empty
  // string, so this JSON can't tell absent from empty. ShadowEnabled is the number 1 or 0, not a
  // JSON boolean. UserObject tells only whether one is set.
  QJsonObject o{{"Kind", r.Kind},
                {"Left", r.Left},
                {"Top", r.Top},
                {"Right", r.Right},
                {"Bottom", r.Bottom},
                {"KeepAspect", r.KeepAspect},
                {"ShadowEnabled", r.Shadow.Enabled ? 1 : 0},
                {"ShadowRadius", r.Shadow.Radius},
                {"ShadowOffsetX", r.Shadow.OffsetX},
                {"ShadowOffsetY", r.Shadow.OffsetY},
                {"ShadowIntensity", r.Shadow.Intensity},
                {"ShadowColor", QJsonArray{r.Shadow.ShadowColor.b, r.Shadow.ShadowColor.g, r.Shadow.ShadowColor.r}},
                {"Name", QString::fromStdString(r.Name.value_or(std::string()))},
                {"Tag", r.Tag},
                {"PenColor", static_cast<int32_t>(r.PenColor)},
                {"PenStyle", r.PenStyle},
                {"PenWidth", r.PenWidth},
                {"BrushColor", static_cast<int32_t>(r.BrushColor)},
                {"BrushStyle", r.BrushStyle},
                {"Flags", r.Flags},
                {"Transparency", r.Transparency},
                {"Highlight", r.Highlight},
                {"FontQuality", r.FontQuality},
                {"UserData", Hex(r.UserData.data(), r.UserData.size())},
                {"LabelBrushColor", static_cast<int32_t>(r.LabelBrushColor)},
                {"LabelBrushStyle", r.LabelBrushStyle},
                {"LabelPosition", r.LabelPosition},
                {"LabelBorder", r.LabelBorder},
                {"StartShape", r.StartShape},
                {"EndShape", r.EndShape},
                {"ShapeWidth", r.ShapeWidth},
                {"ShapeLength", r.ShapeLength},
                {"StartAngle", r.StartAngle},
                {"EndAngle", r.EndAngle},
                {"BitmapIndex", r.BitmapIndex},
                {"BitmapOption", r.BitmapOption},
                {"Text", QString::fromStdString(r.Text.value_or(std::string()))},
                {"Font", FontJson(r.Font)},
                {"TextAlign", r.TextAlign},
                {"TextAutoSize", r.TextAutoSize},
                {"TextRecordValue", r.TextRecordValue},
                {"StoredTextOption", r.StoredTextOption},
                {"MemoValue", r.MemoValue},
                {"MemoColor", static_cast<int32_t>(r.MemoColor)},
                {"MemoBorderStyle", r.MemoBorderStyle},
                {"MemoValue2", r.MemoValue2},
                {"MemoHasPicture", r.MemoHasPicture},
                {"MemoMarginLeft", r.MemoMarginLeft},
                {"MemoMarginTop", r.MemoMarginTop},
                {"MemoMarginRight", r.MemoMarginRight},
                {"MemoMarginBottom", r.MemoMarginBottom},
                {"MemoBackgroundStyle", r.MemoBackgroundStyle},
                {"TextEditable", r.TextEditable},
                {"RulerUnit", static_cast<int>(r.RulerUnit)},
                {"RulerStyle", r.RulerStyle},
                {"PolylineClosed", r.PolylineClosed},
                {"UserObject", static_cast<bool>(r.UserObject)}};
  // The records are joined in order without separators. Each has 16 bytes and so takes 32 hex
  // digits; no records give an empty string, with the key still present.
  QString records;
  for (const auto& record : r.TextRecords) records += Hex(record.data(), record.size());
  o["TextRecords"] = records;
  QString infos;
  for (const auto& info : r.MemoCharInfos) infos += Hex(info.data(), info.size());
  o["MemoCharInfos"] = infos;
  // Without an index the key is left out, so an expected object that names it gets "missing". An
  // index with no entries is a different case and gives an empty array.
  if (r.MemoCharIndex) {
    QJsonArray index;
    for (const int32_t v : *r.MemoCharIndex) index.append(v);
    o["MemoCharIndex"] = index;
  }
  QJsonArray points;
  for (const TPoint& p : r.Points) points.append(PointJson(p));
  o["Points"] = points;
  // Written for each kind, even those that don't use them; StoredJson later picks the fields that
  // matter for the kind.
  o["PointsOrigin"] = QJsonArray{r.PointsOrigin.Left, r.PointsOrigin.Top, r.PointsOrigin.Right, r.PointsOrigin.Bottom};
  o["AnglePoints"] = QJsonArray{PointJson(r.AnglePoints[0]), PointJson(r.AnglePoints[1]), PointJson(r.AnglePoints[2])};
  return o;
}

// The differences between what expected names and actual ("path: expected != actual").
inline void CollectMismatches(const QJsonValue& expected, const QJsonValue& actual, const std::string& path,
                              std::vector<std::string>& out) {
  // The walk follows the keys of expected, so extra keys in actual are ignored and an empty
  // expected object matches any object. Expecting Font.Height -17 where the record has -12 gives
  // ".Font.Height: [-17] != [-12]"; the leading dot comes from the empty starting path.
  if (expected.isObject() && actual.isObject()) {
    const QJsonObject e = expected.toObject();
    const QJsonObject a = actual.toObject();
    for (auto it = e.begin(); it != e.end(); ++it) {
      const std::string key = path + "." + it.key().toStdString();
      // Tested apart from the value, so that an absent key is reported as missing and not confused
      // with a key that holds null.
      if (!a.contains(it.key())) {
        out.push_back(key + ": missing");
      } else {
        CollectMismatches(it.value(), a.value(it.key()), key, out);
      }
    }
    return;
  }
  // Arrays are compared whole: a different length, order or element is one mismatch for the entire
  // array, and objects inside an array must match in all their keys. Types count too, so true does
  // not equal 1.
  if (expected != actual) {
    const auto text = [](const QJsonValue& v) {
      // QJsonDocument takes only an object or an array at its top level, so a bare number or
      // string is wrapped in an array. That is where the brackets in the messages come from.
      return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).toStdString();
    };
    out.push_back(path + ": " + text(expected) + " != " + text(actual));
  }
}

inline std::vector<std::string> Mismatches(const QJsonValue& expected, const QJsonValue& actual) {
  std::vector<std::string> out;
  CollectMismatches(expected, actual, "", out);
  return out;
}

}  // namespace kestrava::test
