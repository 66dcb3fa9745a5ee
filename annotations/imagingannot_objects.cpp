// Marks to objects and objects to marks.
#include "annotations/imagingannot_objects.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "annotations/iertf.h"
#include "annotations/ievectobjects.h"
#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivio.h"
#include "platform/ansicodepage.h"

namespace {

// Lines and polylines this transparent or more become highlighting marks, and highlighting
// marks become lines of this transparency.
constexpr int32_t kHighlightBelow = 200;
// Must stay below kHighlightBelow, so that a highlighting line read from a mark is saved as
// highlighting again. Values in between are not kept: 150 comes back as 127, and 220 as 255.
constexpr int32_t kHighlightAlpha = 127;
constexpr int32_t kOpaque = 255;
constexpr int32_t kNormalWeight = 400;
constexpr int32_t kBoldWeight = 700;
constexpr double kPointsPerInch = 72.0;
// The memo border style of texts that come from marks (no border).
constexpr uint8_t kNoBorder = 5;

// The layer given, or the one of the view attached to the component owning the record.
TIEVectObjects* LayerFor(const TIEImagingAnnot& annot, TIEVectObjects* layer) {
  // A given layer wins. Otherwise the way leads from the parameter record to its owner and the
  // attached view, and a missing link or a view of another type gives nullptr, on which both
  // conversions return before changing anything.
  if (layer != nullptr) return layer;
  TIOParamsVals* params = annot.Owner();
  auto* io = params != nullptr ? dynamic_cast<TVavodIvIO*>(params->Owner()) : nullptr;
  return io != nullptr ? dynamic_cast<TIEVectObjects*>(io->GetAttachedVavodIv()) : nullptr;
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// An object's font height (negative pixels at the annotation screen resolution) in a mark's
// points, and back.
int32_t MarkFontHeight(int32_t objectHeight) {
  // The sign flips, as marks hold positive points. At a resolution of 96, -16 pixels would give 12
  // points, and -14 would give 10.5, which nearbyint takes to the even 10 in the default rounding
  // mode.
  return -static_cast<int32_t>(std::nearbyint(objectHeight / double(IEAnnotScreenDpi) * kPointsPerInch));
}
// The reverse, rounded again: at 96, 10 points are 13.33 pixels and give -13, so the -14 that went
// in is not restored.
int32_t ObjectFontHeight(int32_t markHeight) {
  return -static_cast<int32_t>(std::nearbyint(markHeight / kPointsPerInch * IEAnnotScreenDpi));
}

// Font and text of a text mark from a text or memo object.
void PutText(TIEImagingObject& mark, const TIEVectObjects& layer, int32_t hobj) {
  TLogFontA font;
  font.lfHeight = MarkFontHeight(layer.GetObjFontHeight(hobj));
  const TFontStyles styles = layer.GetObjFontStyles(hobj);
  font.lfWeight = (styles & fsBold) != 0 ? kBoldWeight : kNormalWeight;
  font.lfItalic = (styles & fsItalic) != 0 ? 1 : 0;
  font.lfUnderline = (styles & fsUnderline) != 0 ? 1 : 0;
  font.lfStrikeOut = (styles & fsStrikeOut) != 0 ? 1 : 0;
  SetLogFontFaceName(font, layer.GetObjFontName(hobj));
  mark.SetFont(font);
  const std::string text = layer.GetObjText(hobj);
  // The code page form is set first because the test below converts it back to UTF-8: only a text
  // that survives the way there and back stays plain.
  mark.Text = Utf8ToAnsi(WithCrLf(text));
  // A text with characters Windows-1252 lacks is stored as rich text, as an edited memo is:
  // its escapes keep every character, where the code page would turn them into '?'.
  if (AnsiToUtf8(mark.Text) != WithCrLf(text) && !IEIsRichText(text)) mark.Text = IEPlainTextToRtf(text);
}

// Font and text of a memo object from a text mark.
void TakeText(TIEVectObjects& layer, int32_t hobj, const TIEImagingObject& mark) {
  const TLogFontA font = mark.GetFont();
  // Set explicitly because the object was made from the layer's template, whose border, font and
  // alignment would otherwise show through.
  layer.SetObjMemoBorderStyle(hobj, kNoBorder);
  layer.SetObjFontHeight(hobj, ObjectFontHeight(font.lfHeight));
  layer.SetObjFontName(hobj, LogFontFaceName(font));
  layer.SetObjFontStyles(hobj, IELogFontToFontStyles(&font));
  layer.SetObjTextAlign(hobj, 0);
  layer.SetObjStoredTextOption(hobj, 1);
  layer.SetObjText(hobj, AnsiToUtf8(mark.Text));
}

// Searching backwards from position 0 can match only at the start, so the rest of the text is
// never scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

void BuildFromVectObjects(TIEImagingAnnot& annot, TIEVectObjects* layer) {
  layer = LayerFor(annot, layer);
  if (layer == nullptr) return;
  // Cleared only once a layer is found; without one the old marks stay as they are.
  annot.Clear();
  for (int32_t position = 0; position < layer->ObjectCount(); ++position) {
    // Positions give the z-order, while the getters below take the handle found at that position.
    const int32_t h = layer->GetObjectHandle(position);
    const TIEVObjectKind kind = layer->GetObjKind(h);
    const bool clearBrush = layer->GetObjBrushStyle(h) == bsClear;
    // Kinds without a mark are passed over before AddMark, so that no empty mark is left behind.
    if (kind != vokLine && kind != vokBox && kind != vokBitmap && kind != vokText &&
        kind != vokMemo && kind != vokPolyline) {
      continue;
    }
    if (kind == vokBitmap && StartsWith(layer->GetObjName(h), "Icon")) continue;
    const TRect r = layer->GetObjRect(h);
    // A line may run right to left or upwards, so the mark's bounds are sorted while r keeps the
    // direction for the points below.
    const TRect bounds{std::min(r.Left, r.Right), std::min(r.Top, r.Bottom),
                       std::max(r.Left, r.Right), std::max(r.Top, r.Bottom)};
    TIEImagingObject& mark = annot.AddMark();
    // The mark stays the object it was made from.
    if (const uint64_t id = layer->GetObjId(h); id != 0) mark.Id = id;
    mark.SetBounds(bounds);
    // Used for lines and polylines only; a box carries its own highlight flag.
    const bool faint = layer->GetObjTransparency(h) < kHighlightBelow;
    switch (kind) {
      case vokLine:
        mark.SetKind(ieiaStraightLine);
        mark.SetColor1(layer->GetObjPenColor(h));
        mark.SetLineSize(layer->GetObjPenWidth(h));
        mark.SetHighlighting(faint);
        // Points are relative to the bounds and keep the direction: a line from (100,50) to
        // (20,80) has bounds 20,50,100,80 and the points (80,0) and (0,30).
        mark.Points = {{r.Left - bounds.Left, r.Top - bounds.Top},
                       {r.Right - bounds.Left, r.Bottom - bounds.Top}};
        break;
      case vokBox:
        // The brush decides the kind: a clear one leaves an outline in the pen's colour and width,
        // any other a filled rectangle in the brush colour, whose pen is not stored.
        mark.SetKind(clearBrush ? ieiaHollowRect : ieiaFilledRect);
        mark.SetColor1(clearBrush ? layer->GetObjPenColor(h) : layer->GetObjBrushColor(h));
        if (clearBrush) mark.SetLineSize(layer->GetObjPenWidth(h));
        mark.SetHighlighting(layer->GetObjHighlight(h));
        break;
      case vokBitmap:
        mark.SetKind(ieiaImageEmbedded);
        if (TIEBitmap* picture = layer->GetObjBitmap(h)) {
          // The mark owns a bitmap of its own; an object without a picture still makes a mark,
          // with no image.
          mark.Image = std::make_unique<TIEBitmap>();
          mark.Image->Assign(picture);
        }
        break;
      case vokPolyline:
        mark.SetKind(ieiaFreehandLine);
        mark.SetColor1(layer->GetObjPenColor(h));
        mark.SetLineSize(layer->GetObjPenWidth(h));
        mark.SetHighlighting(faint);
        for (int32_t i = 0; i < layer->GetObjPolylinePointCount(h); ++i) {
          TPoint p;
          layer->GetObjPolylinePoint(h, i, p);
          // Layer coordinates become offsets from the corner of the bounds, which
          // CreateVectObjects adds back.
          mark.Points.push_back({p.X - bounds.Left, p.Y - bounds.Top});
        }
        break;
      default:  // texts and memos
        // Colour 1 changes its meaning with the kind: the text colour of a typed text, but the
        // paper of a note, whose text colour goes into colour 2.
        mark.SetKind(clearBrush ? ieiaTypedText : ieiaAttachANote);
        if (clearBrush) {
          mark.SetColor1(layer->GetObjPenColor(h));
        } else {
          mark.SetColor1(layer->GetObjBrushColor(h));
          mark.SetColor2(layer->GetObjPenColor(h));
        }
        PutText(mark, *layer, h);
        break;
    }
  }
}

// Only adds to the layer: what it already holds stays, so a second call with the same marks makes
// a second set of objects.
void CreateVectObjects(const TIEImagingAnnot& annot, TIEVectObjects* layer) {
  layer = LayerFor(annot, layer);
  if (layer == nullptr) return;
  for (int32_t i = 0; i < annot.CountMarks(); ++i) {
    const TIEImagingObject& mark = annot.GetMark(i);
    const int32_t kind = mark.GetKind();
    const bool line = kind == ieiaStraightLine || kind == ieiaFreehandLine;
    // The range test relies on the order of the kind constants: both rectangles and the text marks
    // must lie between ieiaHollowRect and ieiaAttachANote, as what passes here without a case of
    // its own is treated as text below.
    if (kind != ieiaImageEmbedded && !line && (kind < ieiaHollowRect || kind > ieiaAttachANote))
      continue;
    // Guards the reads of Points[0] and Points[1], and comes before AddObjectFromTemplate so that
    // a skipped mark leaves no object. A freehand line may have a single point.
    if ((kind == ieiaStraightLine && mark.Points.size() < 2) ||
        (kind == ieiaFreehandLine && mark.Points.empty())) {
      continue;
    }
    const TRect bounds = mark.GetBounds();
    const int32_t h = layer->AddObjectFromTemplate();
    layer->SetObjId(h, mark.Id);
    if (line) {
      layer->SetObjPenColor(h, mark.GetColor1());
      layer->SetObjPenStyle(h, psSolid);
      layer->SetObjPenWidth(h, mark.GetLineSize());
      layer->SetObjTransparency(h, mark.GetHighlighting() ? kHighlightAlpha : kOpaque);
    }
    switch (kind) {
      case ieiaImageEmbedded:
        layer->SetObjKind(h, vokBitmap);
        layer->SetObjRect(h, bounds);
        // The mark keeps ownership of the bitmap; the pointer is null when the mark has no image.
        layer->SetObjBitmap(h, mark.Image.get());
        break;
      case ieiaStraightLine:
        layer->SetObjKind(h, vokLine);
        // Undoes the offsets made on saving: with bounds starting at (20,50), the points (80,0)
        // and (0,30) give the line from (100,50) to (20,80) again, direction included.
        layer->SetObjRect(h, {bounds.Left + mark.Points[0].X, bounds.Top + mark.Points[0].Y,
                              bounds.Left + mark.Points[1].X, bounds.Top + mark.Points[1].Y});
        // No end shapes are read from the mark, so those of the template are overwritten.
        layer->SetObjLineStartShape(h, 0);
        layer->SetObjLineEndShape(h, 0);
        break;
      case ieiaFreehandLine: {
        layer->SetObjKind(h, vokPolyline);
        std::vector<TPoint> points;
        points.reserve(mark.Points.size());
        for (const TPoint& p : mark.Points) points.push_back({bounds.Left + p.X, bounds.Top + p.Y});
        layer->SetObjPolylinePoints(h, points);
        break;
      }
      case ieiaHollowRect:
      case ieiaFilledRect: {
        const bool filled = kind == ieiaFilledRect;
        layer->SetObjKind(h, vokBox);
        layer->SetObjRect(h, bounds);
        if (filled) {
          layer->SetObjBrushColor(h, mark.GetColor1());
        } else {
          layer->SetObjPenColor(h, mark.GetColor1());
          layer->SetObjPenWidth(h, mark.GetLineSize());
        }
        // A filled rectangle gets no outline and a hollow one no filling. The brush style is also
        // what BuildFromVectObjects reads to tell the two apart when saving.
        layer->SetObjPenStyle(h, filled ? psClear : psSolid);
        layer->SetObjBrushStyle(h, filled ? bsSolid : bsClear);
        layer->SetObjMemoBackgroundStyle(h, filled ? bsSolid : bsClear);
        layer->SetObjHighlight(h, mark.GetHighlighting());
        break;
      }
      default: {  // the text marks
        const bool note = kind == ieiaAttachANote;
        // Each text mark becomes a memo, and only the brush style remembers whether it was a note.
        // When saved again, the other text kinds therefore all come out as ieiaTypedText.
        layer->SetObjKind(h, vokMemo);
        layer->SetObjRect(h, bounds);
        layer->SetObjPenColor(h, note ? mark.GetColor2() : mark.GetColor1());
        // The white of a text that is no note stays unseen under the clear brush style set next.
        layer->SetObjBrushColor(h, note ? mark.GetColor1() : clWhite);
        layer->SetObjBrushStyle(h, note ? bsSolid : bsClear);
        layer->SetObjMemoBackgroundStyle(h, note ? bsSolid : bsClear);
        TakeText(*layer, h, mark);
        break;
      }
    }
  }
}

// Runs the very conversions that saving and loading use, so the prediction cannot drift from them.
int32_t IEAnnotKeptFontHeight(int32_t height) { return ObjectFontHeight(MarkFontHeight(height)); }
