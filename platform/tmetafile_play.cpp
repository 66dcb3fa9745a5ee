// TMetafile: the record interpreter. Records are played onto a QPainter as a device context
// plays them: a table of pens, brushes and fonts that records create, select and delete; a
// state of colours, modes, current position and coordinate mapping that SaveDC/RestoreDC
// stack; drawing records drawn with the selected pen and brush without smoothing.
//
// Windows metafile records played: SETBKCOLOR, SETBKMODE, SETPOLYFILLMODE, SETTEXTCOLOR,
// SETTEXTALIGN, SETWINDOWORG, SETWINDOWEXT, SAVEDC, RESTOREDC, SELECTOBJECT, DELETEOBJECT,
// CREATEPENINDIRECT, CREATEBRUSHINDIRECT, CREATEFONTINDIRECT, DIBCREATEPATTERNBRUSH
// (CREATEPALETTE, CREATEPATTERNBRUSH and CREATEREGION take their table slot only), MOVETO,
// LINETO, RECTANGLE, ROUNDRECT, ELLIPSE, ARC, PIE, CHORD, POLYGON, POLYLINE, POLYPOLYGON,
// PATBLT, TEXTOUT, EXTTEXTOUT, INTERSECTCLIPRECT, STRETCHDIB, DIBSTRETCHBLT, DIBBITBLT, EOF.
//
// Enhanced metafile records played: HEADER, EOF, SETWINDOWEXTEX, SETWINDOWORGEX,
// SETVIEWPORTEXTEX, SETVIEWPORTORGEX, SETMAPMODE, SETBKMODE, SETPOLYFILLMODE, SETTEXTALIGN,
// SETTEXTCOLOR, SETBKCOLOR, SETARCDIRECTION, MOVETOEX, LINETO, SAVEDC, RESTOREDC,
// SETWORLDTRANSFORM, MODIFYWORLDTRANSFORM, SELECTOBJECT, DELETEOBJECT, CREATEPEN, EXTCREATEPEN,
// CREATEBRUSHINDIRECT, CREATEDIBPATTERNBRUSHPT, EXTCREATEFONTINDIRECTW (CREATEPALETTE takes
// its slot only), RECTANGLE, ROUNDRECT, ELLIPSE, ARC, CHORD, PIE, POLYGON, POLYLINE,
// POLYBEZIER, POLYBEZIERTO, POLYLINETO, POLYPOLYLINE, POLYPOLYGON and their 16-bit forms,
// BEGINPATH, ENDPATH, CLOSEFIGURE, ABORTPATH, FILLPATH, STROKEPATH, STROKEANDFILLPATH,
// INTERSECTCLIPRECT, EXTSELECTCLIPRGN (reset only), BITBLT, STRETCHBLT, STRETCHDIBITS,
// EXTTEXTOUTA, EXTTEXTOUTW.
//
// Every other record (the mix mode, stretch mode, palettes, regions, comments, colour
// management ...) is skipped. Text is drawn in the font's face by Qt's metrics, without the
// records' per-character advances.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "platform/ansicodepage.h"
#include "platform/tbitmap.h"
#include "platform/tcanvas.h"
#include "platform/tmetafile.h"
#include "platform/tmetafile_records.h"

using namespace metafile_records;

namespace {

// Nested SaveDC levels kept; deeper saves are counted but not stored.
constexpr size_t kMaxSavedStates = 1024;
// The largest scale a mapping may have: beyond it coordinates overflow the rasteriser's
// fixed-point range, and no real picture needs it.
constexpr double kMaxScale = 1e6;
// The most pixels of a bitmap a record may carry.
constexpr int64_t kMaxDibPixels = int64_t{64} << 20;
// The largest font size in logical units.
constexpr int kMaxFontSize = 1 << 20;

// Raster operations of bitmap and pattern records.
constexpr uint32_t kSrcCopy = 0x00CC0020;
// DrawBitmap turns this code and the next two into Qt's bitwise raster modes; a plain copy and any
// code it does not list go to source-over.
constexpr uint32_t kSrcAnd = 0x008800C6;
constexpr uint32_t kSrcPaint = 0x00EE0086;
constexpr uint32_t kSrcInvert = 0x00660046;
// DrawPatternRect knows this code and the next two and paints nothing for any other.
constexpr uint32_t kPatCopy = 0x00F00021;
constexpr uint32_t kBlackness = 0x00000042;
constexpr uint32_t kWhiteness = 0x00FF0062;

// Text alignment bits.
constexpr uint32_t kTaUpdateCp = 1;
// A mask, not a flag: centre (6) contains the bit of right (2), so the masked value has to be
// compared whole. Testing bit 2 alone would take centred text for right-aligned text.
constexpr uint32_t kTaHorizontal = 6;
constexpr uint32_t kTaRight = 2;
constexpr uint32_t kTaCenter = 6;
// A mask as well: baseline (24) contains the bit of bottom (8), so compare the masked value and do
// not test single bits.
constexpr uint32_t kTaVertical = 24;
constexpr uint32_t kTaBottom = 8;
constexpr uint32_t kTaBaseline = 24;
// Text output options.
constexpr uint32_t kEtoOpaque = 2;
constexpr uint32_t kEtoClipped = 4;

// Windows metafile functions.
enum : uint16_t {
  kMetaSaveDc = 0x001E,
  kMetaCreatePalette = 0x00F7,
  kMetaSetBkMode = 0x0102,
  kMetaSetPolyFillMode = 0x0106,
  kMetaSetTextAlign = 0x012E,
  kMetaRestoreDc = 0x0127,
  kMetaSelectObject = 0x012D,
  kMetaDibCreatePatternBrush = 0x0142,
  kMetaDeleteObject = 0x01F0,
  kMetaCreatePatternBrush = 0x01F9,
  kMetaSetBkColor = 0x0201,
  kMetaSetTextColor = 0x0209,
  kMetaLineTo = 0x0213,
  kMetaMoveTo = 0x0214,
  kMetaCreatePenIndirect = 0x02FA,
  kMetaCreateFontIndirect = 0x02FB,
  kMetaCreateBrushIndirect = 0x02FC,
  kMetaPolygon = 0x0324,
  kMetaPolyline = 0x0325,
  kMetaIntersectClipRect = 0x0416,
  kMetaEllipse = 0x0418,
  kMetaRectangle = 0x041B,
  kMetaTextOut = 0x0521,
  kMetaPolyPolygon = 0x0538,
  kMetaRoundRect = 0x061C,
  kMetaPatBlt = 0x061D,
  kMetaCreateRegion = 0x06FF,
  kMetaArc = 0x0817,
  kMetaPie = 0x081A,
  kMetaChord = 0x0830,
  kMetaDibBitBlt = 0x0940,
  kMetaExtTextOut = 0x0A32,
  kMetaDibStretchBlt = 0x0B41,
  kMetaStretchDib = 0x0F43,
};

// Enhanced metafile record types.
enum : uint32_t {
  kEmrPolyBezier = 2,
  kEmrPolygon = 3,
  kEmrPolyline = 4,
  kEmrPolyBezierTo = 5,
  kEmrPolylineTo = 6,
  kEmrPolyPolyline = 7,
  kEmrPolyPolygon = 8,
  kEmrSetWindowExtEx = 9,
  kEmrSetWindowOrgEx = 10,
  kEmrSetViewportExtEx = 11,
  kEmrSetViewportOrgEx = 12,
  kEmrSetMapMode = 17,
  kEmrSetBkMode = 18,
  kEmrSetPolyFillMode = 19,
  kEmrSetTextAlign = 22,
  kEmrSetTextColor = 24,
  kEmrSetBkColor = 25,
  kEmrMoveToEx = 27,
  kEmrIntersectClipRect = 30,
  kEmrSaveDc = 33,
  kEmrRestoreDc = 34,
  kEmrSetWorldTransform = 35,
  kEmrModifyWorldTransform = 36,
  kEmrSelectObject = 37,
  kEmrCreatePen = 38,
  kEmrCreateBrushIndirect = 39,
  kEmrDeleteObject = 40,
  kEmrEllipse = 42,
  kEmrRectangle = 43,
  kEmrRoundRect = 44,
  kEmrArc = 45,
  kEmrChord = 46,
  kEmrPie = 47,
  kEmrCreatePalette = 49,
  kEmrLineTo = 54,
  kEmrSetArcDirection = 57,
  kEmrBeginPath = 59,
  kEmrEndPath = 60,
  kEmrCloseFigure = 61,
  kEmrFillPath = 62,
  kEmrStrokeAndFillPath = 63,
  kEmrStrokePath = 64,
  kEmrAbortPath = 68,
  kEmrExtSelectClipRgn = 75,
  kEmrBitBlt = 76,
  kEmrStretchBlt = 77,
  kEmrStretchDibits = 81,
  kEmrExtCreateFontIndirectW = 82,
  kEmrExtTextOutA = 83,
  kEmrExtTextOutW = 84,
  // The 16-bit forms 85 to 91 stand in the same order as the 32-bit forms 2 to 8. PlayEmf
  // subtracts the constant difference of 83 to find the 32-bit type, and IsSmall tests the range,
  // so neither run may be reordered.
  kEmrPolyBezier16 = 85,
  kEmrPolygon16 = 86,
  kEmrPolyline16 = 87,
  kEmrPolyBezierTo16 = 88,
  kEmrPolylineTo16 = 89,
  kEmrPolyPolyline16 = 90,
  kEmrPolyPolygon16 = 91,
  kEmrCreateDibPatternBrushPt = 94,
  kEmrExtCreatePen = 95,
};

// None marks a free table slot. Other fills a slot without being drawable, and Select ignores it.
enum class TObjectKind : uint8_t { None, Pen, Brush, Font, Other };

// One flat record for pens, brushes and fonts; Kind says which group of fields counts. Objects are
// held and selected by value, so no pointer into the table outlives the record being played.
struct TGdiObject {
  TObjectKind Kind = TObjectKind::None;
  QColor Color = Qt::black;
  // Pens.
  uint32_t PenStyle = 0;
  // In logical units. A width up to 1 without the geometric bit 0x10000 becomes a one-pixel line
  // at any scale, see MakePen.
  double PenWidth = 0;
  // Brushes.
  uint32_t BrushStyle = 0;
  uint32_t Hatch = 0;
  // Null when the record's bitmap could not be decoded; MakeBrush then fills with Color instead.
  QImage Pattern;
  // Fonts.
  int32_t Height = 0;
  // Tenths of a degree, counter-clockwise: 900 makes the text run upwards.
  int32_t Escapement = 0;
  // 0 means no preference, and DrawText takes it as 400.
  int32_t Weight = 0;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  QString Face;
};

// BrushStyle stays 0, which MakeBrush reads as solid. The callers that need a hatch, a pattern or
// no fill overwrite it afterwards.
TGdiObject SolidBrush(QColor color) {
  TGdiObject brush;
  brush.Kind = TObjectKind::Brush;
  brush.Color = color;
  return brush;
}

// The width stays 0, which gives a one-pixel line until a caller sets PenWidth.
TGdiObject Pen(QColor color, uint32_t style = 0) {
  TGdiObject pen;
  pen.Kind = TObjectKind::Pen;
  pen.Color = color;
  pen.PenStyle = style;
  return pen;
}

TGdiObject DefaultFont() {
  TGdiObject font;
  font.Kind = TObjectKind::Font;
  // DrawText uses only the magnitude, so this is a size of 12 logical units.
  font.Height = -12;
  return font;
}

// The stock objects an enhanced metafile selects by index with the high bit set.
std::optional<TGdiObject> StockObject(uint32_t index) {
  switch (index) {
    case 0: return SolidBrush(Qt::white);
    case 1: return SolidBrush(QColor(0xC0, 0xC0, 0xC0));
    case 2: return SolidBrush(QColor(0x80, 0x80, 0x80));
    case 3: return SolidBrush(QColor(0x40, 0x40, 0x40));
    case 4: return SolidBrush(Qt::black);
    case 5: {
      TGdiObject brush = SolidBrush(Qt::white);
      // MakeBrush has no case for style 1 and returns NoBrush, so shapes drawn with this object
      // are not filled.
      brush.BrushStyle = 1;
      return brush;
    }
    case 6: return Pen(Qt::white);
    case 7: return Pen(Qt::black);
    // Style 5 makes MakePen return NoPen, so shapes drawn with this object have no outline.
    case 8: return Pen(Qt::black, 5);
    case 18: return SolidBrush(Qt::white);
    case 19: return Pen(Qt::black);
    default:
      if (index >= 10 && index <= 17) return DefaultFont();
      // Index 9 and everything from 20 up end here; the caller then leaves the current selection
      // as it is.
      return std::nullopt;
  }
}

// Red sits in the lowest byte and the top byte is ignored: 0x00FF8000 gives red 0x00, green 0x80,
// blue 0xFF.
QColor ColorRef(uint32_t value) { return QColor(value & 0xFF, value >> 8 & 0xFF, value >> 16 & 0xFF); }

// The device context's state that SaveDC keeps.
struct TDcState {
  // The :: is needed because inside the struct the member Pen hides the function of that name. The
  // three objects are copies, so deleting a table slot does not disturb what is selected.
  TGdiObject Pen = ::Pen(Qt::black);
  TGdiObject Brush = SolidBrush(Qt::white);
  TGdiObject Font = DefaultFont();
  QColor TextColor = Qt::black;
  QColor BkColor = Qt::white;
  uint32_t BkMode = 2;  // opaque
  uint32_t FillMode = 1;  // alternate
  uint32_t TextAlign = 0;
  bool Clockwise = false;
  // In logical units. MOVETO, the line and curve records that end at a new point, and text with
  // the update flag change it.
  QPointF Position;
  uint32_t MapMode = 1;
  QPointF WindowOrg;
  // Equal extents of 1 give a scale of 1 and keep the division in Mapping valid until a record
  // sets real ones.
  QPointF WindowExt{1, 1};
  QPointF ViewportOrg;
  QPointF ViewportExt{1, 1};
  // Used by enhanced metafiles only; SetWorld lets nothing but a finite, invertible matrix in.
  QTransform World;
};

bool Sane(const QTransform& t) {
  // The six affine entries are checked one by one first, since a NaN or infinity would spoil the
  // comparisons below.
  const double values[] = {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
  for (const double v : values)
    if (!std::isfinite(v)) return false;
  // A zero determinant would flatten the picture to a line or a point, and DrawPath could not
  // invert the mapping. The two sums bound how far one logical step in x and y together can move a
  // device coordinate.
  const double det = t.determinant();
  return std::isfinite(det) && det != 0 && std::fabs(t.m11()) + std::fabs(t.m21()) <= kMaxScale &&
         std::fabs(t.m12()) + std::fabs(t.m22()) <= kMaxScale;
}

// A BMP file around a packed DIB (header, colour table, bits) so that the image reader decodes
// it; a null image when the header is not one of the 40-byte family, the size is absurd or the
// bits are shorter than the rows need.
QImage DecodeDib(std::span<const uint8_t> info, std::span<const uint8_t> bits) {
  const TRecordReader header(info);
  const uint32_t headerSize = header.U32(0);
  // Both checks come before any other field is read: the header has to be at least 40 bytes long
  // and lie wholly inside info.
  if (headerSize < 40 || !header.Fits(0, headerSize)) return {};
  const int64_t width = header.S32(4);
  // A negative height marks rows stored top first; only the size matters here. Widening to 64 bits
  // before abs keeps the smallest 32-bit value from overflowing.
  const int64_t height = std::abs(int64_t{header.S32(8)});
  const uint32_t bitCount = header.U16(14);
  const uint32_t compression = header.U32(16);
  // Both factors are at most 2^31, so the 64-bit product cannot overflow before it is compared.
  if (width <= 0 || height <= 0 || width * height > kMaxDibPixels) return {};
  if (compression == 0) {
    // Rows are padded to four bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8 words,
    // so 32 bytes a row.
    const int64_t stride = (width * bitCount + 31) / 32 * 4;
    if (bitCount == 0 || static_cast<int64_t>(bits.size()) < stride * height) return {};
  }
  uint32_t colours = header.U32(32);
  // A count of 0 means a full table for palette images: 8 bits give 256 entries. The test on
  // bitCount also keeps the shift within range.
  if (colours == 0 && bitCount <= 8) colours = 1u << bitCount;
  size_t tableBytes = size_t{colours} * 4;
  // With a 40-byte header and compression 3, three 4-byte colour masks follow the header and count
  // as part of the table.
  if (compression == 3 && headerSize == 40) tableBytes += 12;
  if (info.size() < headerSize + tableBytes) return {};
  const size_t infoBytes = headerSize + tableBytes;
  // 14 is the length of the BMP file header put in front; the bits start after it, the DIB header
  // and the table.
  const size_t offset = 14 + infoBytes;
  std::vector<uint8_t> file(offset + bits.size());
  const uint32_t fileSize = static_cast<uint32_t>(std::min<size_t>(file.size(), 0xFFFFFFFF));
  file[0] = 'B';
  file[1] = 'M';
  // Writes two little-endian fields at once, the file size at 2 and the offset of the bits at 10.
  // For a 40-byte header and 256 colours the offset is 14 + 40 + 1024 = 1078, stored as 36 04 00
  // 00. The reserved bytes between them stay zero from the vector's construction.
  for (int k = 0; k < 4; ++k) {
    file[2 + k] = static_cast<uint8_t>(fileSize >> (8 * k));
    file[10 + k] = static_cast<uint8_t>(offset >> (8 * k));
  }
  // Only the header and table are copied, even when info is longer, because the offset written
  // above assumes exactly infoBytes.
  std::copy_n(info.begin(), infoBytes, file.begin() + 14);
  std::copy(bits.begin(), bits.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
  return QImage::fromData(file.data(), static_cast<int>(std::min<size_t>(file.size(), 0x7FFFFFFF)), "BMP");
}

// A packed DIB: the bits follow the header and its colour table.
QImage DecodePackedDib(std::span<const uint8_t> packed) {
  const TRecordReader header(packed);
  const uint32_t headerSize = header.U32(0);
  if (headerSize < 40 || !header.Fits(0, headerSize)) return {};
  const uint32_t bitCount = header.U16(14);
  uint32_t colours = header.U32(32);
  if (colours == 0 && bitCount <= 8) colours = 1u << bitCount;
  // More entries than an 8-bit pixel can address are refused, since the count decides where the
  // bits are taken to begin.
  if (colours > 256 && bitCount <= 8) return {};
  // Must be worked out the same way as in DecodeDib. If the two disagreed, the split below would
  // hand part of the table over as pixels, or pixels as table.
  size_t infoBytes = headerSize + size_t{colours} * 4;
  if (header.U32(16) == 3 && headerSize == 40) infoBytes += 12;
  if (infoBytes > packed.size()) return {};
  return DecodeDib(packed.first(infoBytes), packed.subspan(infoBytes));
}

}  // namespace

// Plays one metafile onto one painter.
class TMetafilePlayer {
 public:
  // Keeps references to the file and the painter, so both have to outlive the player. base_ takes
  // the painter's transform as it is now, before any record changes it.
  TMetafilePlayer(const TMetafile& file, QPainter& painter, const QRectF& rect)
      : file_(file), painter_(painter), rect_(rect), base_(painter.worldTransform()) {
    // The table gets its final size here and never grows, so the pointers Slot returns stay valid
    // while a record is played.
    objects_.resize(static_cast<size_t>(std::max(file.objectCount_, 0)));
    if (file.enhanced_) {
      // QTransform products apply from left to right: move the frame's corner to 0, scale, then
      // move to the target. With a frame from 100, 200 wide, and a target from 0, 50 wide, x = 200
      // becomes 100 and then 25.
      frame_ = QTransform::fromTranslate(-file.frameLeft_, -file.frameTop_) *
               QTransform::fromScale(rect.width() / file.frameWidth_, rect.height() / file.frameHeight_) *
               QTransform::fromTranslate(rect.left(), rect.top());
    } else {
      // The file's box is the starting window, so a picture that sets no window of its own still
      // fills the rectangle.
      state_.WindowOrg = QPointF(file.boxLeft_, file.boxTop_);
      state_.WindowExt = QPointF(file.boxWidth_, file.boxHeight_);
    }
  }

  // Everything the records do to the painter happens between the outer save and restore, so the
  // caller gets its painter back as it was.
  void Play() {
    painter_.save();
    painter_.setRenderHint(QPainter::Antialiasing, false);
    // Set while the caller's transform is still in force, because rect_ is in the caller's
    // coordinates.
    painter_.setClipRect(rect_);
    if (file_.enhanced_) {
      TEmfRecords records(file_.bytes_, file_.recordsAt_);
      TEmfRecord record;
      while (records.Next(record)) PlayEmf(record);
    } else {
      TWmfRecords records(file_.bytes_, file_.recordsAt_);
      TWmfRecord record;
      while (records.Next(record)) PlayWmf(record);
    }
    // Undoes the SaveDC levels the file never restored. Without this the restore below would pop
    // one of those levels and not the save made at the top.
    for (size_t k = 0; k < painterSaves_; ++k) painter_.restore();
    painter_.restore();
  }

 private:
  // ---- Mapping --------------------------------------------------------------------------

  // Logical units to device pixels under the current state; false when the mapping is
  // degenerate (nothing is drawn then).
  bool Mapping(QTransform& out) const {
    const TDcState& s = state_;
    if (!file_.enhanced_) {
      // A zero extent would divide by zero below; the record is simply not drawn.
      if (s.WindowExt.x() == 0 || s.WindowExt.y() == 0) return false;
      // The window's origin lands on the rectangle's corner and its extent spans the rectangle.
      // With origin 0, extent 1000 and a rectangle 200 wide from 10, x = 500 becomes 500 * 0.2 +
      // 10 = 110. A negative extent mirrors the picture. Viewport, map mode and world transform
      // play no part here.
      out = QTransform::fromTranslate(-s.WindowOrg.x(), -s.WindowOrg.y()) *
            QTransform::fromScale(rect_.width() / s.WindowExt.x(), rect_.height() / s.WindowExt.y()) *
            QTransform::fromTranslate(rect_.left(), rect_.top()) * base_;
      return Sane(out);
    }
    double sx = 1;
    double sy = 1;
    const double mmX = file_.pixelsPerMmX_;
    const double mmY = file_.pixelsPerMmY_;
    switch (s.MapMode) {
      // Modes 2 to 6 give a logical unit a fixed physical size, and y is negated because it grows
      // upwards in them. At 4 pixels per millimetre, 100 units of mode 2 are 10 mm, or 40 pixels.
      case 2: sx = 0.1 * mmX, sy = -0.1 * mmY; break;
      case 3: sx = 0.01 * mmX, sy = -0.01 * mmY; break;
      case 4: sx = 0.254 * mmX, sy = -0.254 * mmY; break;
      case 5: sx = 0.0254 * mmX, sy = -0.0254 * mmY; break;
      // 1440 units to the inch of 25.4 mm.
      case 6: sx = 25.4 / 1440 * mmX, sy = -25.4 / 1440 * mmY; break;
      case 7:
      case 8:
        if (s.WindowExt.x() == 0 || s.WindowExt.y() == 0) return false;
        sx = s.ViewportExt.x() / s.WindowExt.x();
        sy = s.ViewportExt.y() / s.WindowExt.y();
        // Mode 7 keeps the proportions: both axes take the smaller magnitude and each keeps its
        // own sign. Scales of 2 and -0.5 become 0.5 and -0.5.
        if (s.MapMode == 7) {
          const double scale = std::min(std::fabs(sx), std::fabs(sy));
          sx = std::copysign(scale, sx);
          sy = std::copysign(scale, sy);
        }
        break;
      // Any other mode, the starting mode 1 among them, keeps one unit to one pixel; the two
      // origins still apply.
      default: break;
    }
    const QTransform page = QTransform::fromTranslate(-s.WindowOrg.x(), -s.WindowOrg.y()) *
                            QTransform::fromScale(sx, sy) *
                            QTransform::fromTranslate(s.ViewportOrg.x(), s.ViewportOrg.y());
    // The order matters: world transform first, then window to viewport, then the picture's frame
    // into the target rectangle, and the caller's transform last.
    out = s.World * page * frame_ * base_;
    return Sane(out);
  }

  // Sets the painter's transform for a drawing record; false when nothing can be drawn.
  bool Prepare() {
    QTransform mapping;
    if (!Mapping(mapping)) return false;
    // Replaces the painter's transform instead of adding to it, as Mapping already ends with the
    // caller's. Combining the two would apply base_ twice.
    painter_.setWorldTransform(mapping);
    painter_.setBackground(state_.BkColor);
    painter_.setBackgroundMode(state_.BkMode == 2 ? Qt::OpaqueMode : Qt::TransparentMode);
    // Pen and brush are built anew for each drawing from the state. Records that select objects or
    // restore a state therefore need not touch the painter's own pen and brush.
    painter_.setPen(MakePen());
    painter_.setBrush(MakeBrush());
    return true;
  }

  QPen MakePen() const {
    const TGdiObject& p = state_.Pen;
    // The low four bits hold the dash style; cap, join and the geometric flag sit in the higher
    // bits read below.
    const uint32_t style = p.PenStyle & 0xF;
    if (style == 5) return Qt::NoPen;
    QPen pen(p.Color);
    // Width 0 or 1 without the geometric bit is a cosmetic pen: Qt gets width 0 and draws one
    // pixel whatever the mapping. Any other width is in logical units and scales with the picture.
    const bool cosmetic = p.PenWidth <= 1 && (p.PenStyle & 0x10000) == 0;
    pen.setWidthF(cosmetic ? 0 : std::min(p.PenWidth, 1e6));
    pen.setCosmetic(cosmetic && p.PenWidth <= 1);
    switch (style) {
      case 1: pen.setStyle(Qt::DashLine); break;
      case 2: pen.setStyle(Qt::DotLine); break;
      case 3: pen.setStyle(Qt::DashDotLine); break;
      case 4: pen.setStyle(Qt::DashDotDotLine); break;
      default: break;
    }
    const uint32_t cap = p.PenStyle & 0xF00;
    // Square caps win first, then flat ones; a cosmetic pen is flat unless square was asked for.
    // What is left is round, the default for wide pens.
    pen.setCapStyle(cap == 0x100 ? Qt::SquareCap : cap == 0x200 || cosmetic ? Qt::FlatCap : Qt::RoundCap);
    const uint32_t join = p.PenStyle & 0xF000;
    pen.setJoinStyle(join == 0x1000 ? Qt::BevelJoin : join == 0x2000 ? Qt::MiterJoin : Qt::RoundJoin);
    return pen;
  }

  QBrush MakeBrush() const {
    const TGdiObject& b = state_.Brush;
    switch (b.BrushStyle) {
      case 0: return QBrush(b.Color);
      case 2: {
        static constexpr Qt::BrushStyle kHatches[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                                      Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        // The hatch number indexes the table directly, so it is checked first; numbers from 6 up
        // fall back to a solid fill.
        return QBrush(b.Color, b.Hatch < 6 ? kHatches[b.Hatch] : Qt::SolidPattern);
      }
      case 3:
      case 5:
      case 6:
        // A pattern that failed to decode leaves a null image, and the brush's plain colour is
        // used in its place.
        if (!b.Pattern.isNull()) return QBrush(b.Pattern);
        return QBrush(b.Color);
      // Style 1, the hollow brush, ends here, as does any style not listed.
      default: return Qt::NoBrush;
    }
  }

  // Only mode 2 means winding; every other value counts as alternate.
  Qt::FillRule FillRule() const { return state_.FillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill; }

  // ---- Objects ---------------------------------------------------------------------------

  TGdiObject* Slot(uint32_t index) {
    // Null for an index outside the table, so each caller has to test the result before using it.
    return index < objects_.size() ? &objects_[index] : nullptr;
  }

  // Windows metafiles put a new object into the lowest free slot.
  void AddObject(TGdiObject object) {
    // The file refers to objects by the order of these slots, so the search has to start at the
    // front each time. When no slot is free the object is dropped.
    for (TGdiObject& slot : objects_) {
      if (slot.Kind == TObjectKind::None) {
        slot = std::move(object);
        return;
      }
    }
  }

  // Enhanced metafiles name the slot; slot 0 is the metafile itself.
  void SetObject(uint32_t index, TGdiObject object) {
    // Otherwise the new object replaces whatever the slot held, and an index beyond the table is
    // ignored.
    if (index == 0) return;
    if (TGdiObject* slot = Slot(index)) *slot = std::move(object);
  }

  // Copies the object into the state, so a later DELETEOBJECT of its slot leaves it selected and
  // usable. Empty and placeholder slots change nothing.
  void Select(const TGdiObject& object) {
    switch (object.Kind) {
      case TObjectKind::Pen: state_.Pen = object; break;
      case TObjectKind::Brush: state_.Brush = object; break;
      case TObjectKind::Font: state_.Font = object; break;
      default: break;
    }
  }

  void SaveDc() {
    // At the limit this returns before touching either stack, so the saved states and the
    // painter's saves keep the same depth.
    if (saved_.size() >= kMaxSavedStates) return;
    saved_.push_back(state_);
    // The clip lives only in the painter, not in TDcState, so the painter has to be saved along
    // with the state.
    painter_.save();
    ++painterSaves_;
  }

  // level < 0: that many levels back; level > 0: back to that absolute level.
  void RestoreDc(int32_t level) {
    const int64_t depth = static_cast<int64_t>(saved_.size());
    // With three levels saved, -1 gives target 2 and pops one level, while 1 gives target 0 and
    // pops all three. Level 0 gives -1 and is ignored by the check below, as is a level that was
    // never saved.
    const int64_t target = level < 0 ? depth + level : int64_t{level} - 1;
    if (target < 0 || target >= depth) return;
    // Levels above the target are popped and overwritten one by one, so the state left is the
    // target's. Each pop is paired with a painter restore to bring back the clip of that level.
    while (static_cast<int64_t>(saved_.size()) > target) {
      state_ = std::move(saved_.back());
      saved_.pop_back();
      painter_.restore();
      --painterSaves_;
    }
  }

  // ---- Shapes ----------------------------------------------------------------------------

  static QRectF Box(double left, double top, double right, double bottom) {
    // Corners may come in any order; normalising gives the shapes below a width and height that
    // are not negative.
    return QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
  }

  void DrawRectangle(const QRectF& box) {
    if (inPath_) {
      QTransform mapping;
      // While a path is open the shape is recorded in device pixels under the mapping of this
      // moment, so later changes to the mapping do not move it.
      if (Mapping(mapping)) path_.addPolygon(mapping.map(QPolygonF(box)));
      return;
    }
    if (Prepare()) painter_.drawRect(box);
  }

  void DrawEllipse(const QRectF& box) {
    if (inPath_) {
      QPainterPath shape;
      shape.addEllipse(box);
      AddToPath(shape);
      return;
    }
    if (Prepare()) painter_.drawEllipse(box);
  }

  // kind 0 arc, 1 chord, 2 pie.
  void DrawArc(const QRectF& box, QPointF start, QPointF end, int kind) {
    // The radii divide below, so a flat box has to be left out here.
    if (box.width() <= 0 || box.height() <= 0) return;
    const QPointF centre = box.center();
    const double rx = box.width() / 2;
    const double ry = box.height() / 2;
    // The angle on the ellipse of the radial line through a point, as Qt measures it.
    const auto angle = [&](QPointF p) {
      // Dividing by the radii turns the ellipse into a circle, and y is negated because Qt counts
      // angles counter-clockwise while y grows downwards. In a box of 100 by 50 from 0, 0 the
      // point (50, 0) gives atan2(1, 0), or 90 degrees.
      return std::atan2(-(p.y() - centre.y()) / ry, (p.x() - centre.x()) / rx) * 180 / std::numbers::pi;
    };
    const double a0 = angle(start);
    double sweep = angle(end) - a0;
    // The sign of the sweep picks the way round. From 90 to 0 degrees the difference is -90:
    // clockwise keeps it, counter-clockwise makes it 270. Equal angles give a whole turn, since a
    // sweep of 0 is adjusted in both branches.
    if (state_.Clockwise) {
      if (sweep >= 0) sweep -= 360;
    } else if (sweep <= 0) {
      sweep += 360;
    }
    QPainterPath shape;
    if (kind == 2) {
      // Starting at the centre makes arcTo add the first radius by itself, and closing the figure
      // adds the second.
      shape.moveTo(centre);
      shape.arcTo(box, a0, sweep);
      shape.closeSubpath();
    } else {
      // Moves to the arc's start first; otherwise arcTo would draw a line to it from the path's
      // origin.
      shape.arcMoveTo(box, a0);
      shape.arcTo(box, a0, sweep);
      if (kind == 1) shape.closeSubpath();
    }
    if (!Prepare()) return;
    if (kind == 0) {
      // An open arc is only stroked. drawPath would fill it with the brush as well.
      painter_.strokePath(shape, painter_.pen());
    } else {
      painter_.drawPath(shape);
    }
  }

  void DrawPolygon(const QPolygonF& points) {
    if (points.size() < 2) return;
    if (inPath_) {
      QPainterPath shape;
      shape.addPolygon(points);
      // addPolygon leaves the figure open unless its last point repeats the first, so it is closed
      // here.
      shape.closeSubpath();
      AddToPath(shape);
      return;
    }
    if (Prepare()) painter_.drawPolygon(points, FillRule());
  }

  // Unlike DrawPolygon it neither closes the figure nor fills it, in a path or outside.
  void DrawPolyline(const QPolygonF& points) {
    if (points.size() < 2) return;
    if (inPath_) {
      QPainterPath shape;
      shape.addPolygon(points);
      AddToPath(shape);
      return;
    }
    if (Prepare()) painter_.drawPolyline(points);
  }

  void DrawPolyPolygon(const std::vector<QPolygonF>& polygons) {
    QPainterPath shape;
    // All the polygons go into one path so that the fill rule works across them. In alternate mode
    // a small square inside a large one then becomes a hole; drawn one by one, both would be
    // filled.
    shape.setFillRule(FillRule());
    for (const QPolygonF& polygon : polygons) {
      shape.addPolygon(polygon);
      shape.closeSubpath();
    }
    if (inPath_) return AddToPath(shape);
    if (Prepare()) painter_.drawPath(shape);
  }

  // Lines from the current position through the points (which it ends at).
  void DrawLinesTo(const QPolygonF& points) {
    if (points.isEmpty()) return;
    QPolygonF line;
    line << state_.Position << points;
    // Moved before any drawing is tried, so the next record starts from the right point even when
    // the mapping is degenerate.
    state_.Position = points.back();
    if (inPath_) {
      QTransform mapping;
      if (!Mapping(mapping)) return;
      // Only an empty path needs a starting point. Otherwise the lines go on from the path's last
      // point, which keeps the figure in one piece for filling and closing.
      if (path_.elementCount() == 0) path_.moveTo(mapping.map(line.front()));
      for (qsizetype k = 1; k < line.size(); ++k) path_.lineTo(mapping.map(line[k]));
      return;
    }
    if (Prepare()) painter_.drawPolyline(line);
  }

  // Bézier pieces: from the first point (or the current position) three points each.
  void DrawBeziers(const QPolygonF& points, bool fromPosition) {
    QPainterPath shape;
    qsizetype k = 0;
    if (fromPosition) {
      shape.moveTo(state_.Position);
    } else {
      if (points.isEmpty()) return;
      shape.moveTo(points[0]);
      k = 1;
    }
    // Points left over after the last full group of three are ignored. Starting from the first
    // point, 7 points make two pieces with k at 1 and 4, and an eighth would not be used.
    for (; k + 2 < points.size(); k += 3) shape.cubicTo(points[k], points[k + 1], points[k + 2]);
    // The position becomes the end of the last whole piece and not the last point given.
    if (fromPosition && !points.isEmpty()) state_.Position = shape.currentPosition();
    if (inPath_) {
      QTransform mapping;
      if (!Mapping(mapping)) return;
      // Appends the curves straight to the open figure. addPath would bring the shape's own
      // starting move along and break the figure in two.
      if (fromPosition && path_.elementCount() > 0) {
        for (k = 0; k + 2 < points.size(); k += 3)
          path_.cubicTo(mapping.map(points[k]), mapping.map(points[k + 1]), mapping.map(points[k + 2]));
      } else {
        path_.addPath(mapping.map(shape));
      }
      return;
    }
    // strokePath leaves the area under the curve unfilled, which drawPath would not.
    if (Prepare()) painter_.strokePath(shape, painter_.pen());
  }

  void AddToPath(const QPainterPath& shape) {
    QTransform mapping;
    // The shape goes in as a figure of its own, and is dropped when the mapping is degenerate.
    if (Mapping(mapping)) path_.addPath(mapping.map(shape));
  }

  // The path (kept in device pixels) filled with the brush and/or stroked with the pen.
  void DrawPath(bool fill, bool stroke) {
    // The path is taken out and cleared before anything can fail, so a path is used up by one
    // drawing record even if nothing is painted.
    inPath_ = false;
    QPainterPath path = std::move(path_);
    path_ = QPainterPath();
    if (!Prepare()) return;
    path.setFillRule(FillRule());
    const QTransform mapping = painter_.worldTransform();
    bool invertible = false;
    // The painter will apply the mapping again, so the device path is first taken back through its
    // inverse; the two cancel and the shape lands where it was recorded. Pen width and pattern
    // still follow the current mapping.
    const QTransform inverse = mapping.inverted(&invertible);
    if (!invertible) return;
    const QPainterPath logical = inverse.map(path);
    // The fill goes first, so that the outline stays on top of it.
    if (fill) painter_.fillPath(logical, painter_.brush());
    if (stroke) painter_.strokePath(logical, painter_.pen());
  }

  void DrawPatternRect(const QRectF& box, uint32_t rop) {
    if (!Prepare()) return;
    if (rop == kPatCopy) {
      // fillRect uses no pen, so pattern records get no outline, unlike DrawRectangle.
      painter_.fillRect(box, painter_.brush());
    } else if (rop == kBlackness) {
      painter_.fillRect(box, Qt::black);
    } else if (rop == kWhiteness) {
      painter_.fillRect(box, Qt::white);
    }
  }

  // A bitmap's source rectangle into a destination rectangle; negative destination sizes
  // mirror it. Source rows of a bottom-up bitmap count from its bottom.
  void DrawBitmap(QImage image, QRectF dest, QRectF source, bool bottomUp, uint32_t rop) {
    if (image.isNull() || dest.width() == 0 || dest.height() == 0) return;
    // The decoded image has its top row first, so the source's distance from the bottom is turned
    // into one from the top. In an image 100 high, top 10 and height 20 become 100 - 10 - 20 = 70.
    if (bottomUp) source.moveTop(image.height() - source.top() - source.height());
    if (dest.width() < 0 || dest.height() < 0) {
      // Mirroring moves the wanted part to the other side of the image, so the source moves with
      // it: in an image 100 wide, left 10 and width 30 become 60. The destination is made positive
      // last, because its signs are still needed until then.
      image = image.mirrored(dest.width() < 0, dest.height() < 0);
      if (dest.width() < 0) source.moveLeft(image.width() - source.left() - source.width());
      if (dest.height() < 0) source.moveTop(image.height() - source.top() - source.height());
      dest = dest.normalized();
    }
    if (!Prepare()) return;
    switch (rop) {
      case kSrcAnd: painter_.setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
      case kSrcPaint: painter_.setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
      case kSrcInvert: painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
      default: break;
    }
    // The RGB32 format carries no alpha, so the copy is opaque and the bitwise modes work on plain
    // colours.
    painter_.drawImage(dest, image.convertToFormat(QImage::Format_RGB32), source);
    // Prepare does not set the composition mode, so leaving it changed would affect the drawing
    // records that follow.
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }

  // Text at a reference point in the selected font, aligned as the state says; opaque
  // backgrounds and clipping rectangles as the options say.
  void DrawText(QPointF at, const QString& text, uint32_t options, std::optional<QRectF> box) {
    const bool updatePosition = (state_.TextAlign & kTaUpdateCp) != 0;
    // With this flag the record's own reference point is ignored and the text goes on from the
    // current position.
    if (updatePosition) at = state_.Position;
    if (!Prepare()) return;
    // The translation, rotation, extra clip and font below are for this text only; the matching
    // restore removes them.
    painter_.save();
    // Done before the origin moves, because the box is in the record's logical coordinates and not
    // relative to the text.
    if (box && (options & kEtoOpaque) != 0) painter_.fillRect(*box, state_.BkColor);
    if (box && (options & kEtoClipped) != 0) painter_.setClipRect(*box, Qt::IntersectClip);
    const TGdiObject& f = state_.Font;
    QFont font(f.Face.isEmpty() ? QStringLiteral("Arial") : f.Face);
    // The size is given in logical units and the painter's transform scales it with the rest of
    // the picture. The lower bound of 1 is there because Qt does not accept a pixel size of 0.
    font.setPixelSize(std::clamp(std::abs(f.Height), 1, kMaxFontSize));
    font.setWeight(static_cast<QFont::Weight>(std::clamp(f.Weight == 0 ? 400 : f.Weight, 1, 1000)));
    font.setItalic(f.Italic);
    font.setUnderline(f.Underline);
    font.setStrikeOut(f.StrikeOut);
    font.setStyleStrategy(QFont::NoAntialias);
    painter_.setFont(font);
    const QFontMetricsF metrics(font, painter_.device());
    const double width = metrics.horizontalAdvance(text);
    // From here on the reference point is the origin, so that the rotation turns the text about it
    // and the alignment offsets run along the text.
    painter_.translate(at);
    // A positive height in y-up logical units draws upright on the device.
    if (painter_.worldTransform().m22() < 0) painter_.scale(1, -1);
    // Qt turns clockwise for positive angles with y down, hence the minus sign: 900 tenths become
    // -90 degrees and the text runs upwards.
    painter_.rotate(-f.Escapement / 10.0);
    double x = 0;
    switch (state_.TextAlign & kTaHorizontal) {
      case kTaRight: x = -width; break;
      case kTaCenter: x = -width / 2; break;
      default: break;
    }
    // drawText places the baseline. By default the reference point is the top of the text, so the
    // baseline lies one ascent below it; bottom puts it one descent above, and baseline right on
    // it.
    double y = metrics.ascent();
    switch (state_.TextAlign & kTaVertical) {
      case kTaBottom: y = -metrics.descent(); break;
      case kTaBaseline: y = 0; break;
      default: break;
    }
    // In opaque mode the text's own cell is painted, unless the opaque box above has already laid
    // the background.
    if (state_.BkMode == 2 && !(box && (options & kEtoOpaque) != 0))
      painter_.fillRect(QRectF(x, y - metrics.ascent(), width, metrics.height()), state_.BkColor);
    painter_.setPen(state_.TextColor);
    // The background has been painted by now, and the mode Prepare set would make Qt paint one
    // again behind the text.
    painter_.setBackgroundMode(Qt::TransparentMode);
    painter_.drawText(QPointF(x, y), text);
    painter_.restore();
    // Only left-aligned text moves the position, by its width: starting at x = 100 with a width of
    // 40, the next text starts at 140.
    if (updatePosition && (state_.TextAlign & kTaHorizontal) == 0) state_.Position = at + QPointF(width, 0);
  }

  void IntersectClip(const QRectF& box) {
    QTransform mapping;
    if (!Mapping(mapping)) return;
    // setClipRect reads the box in the painter's current transform, so the mapping has to be set
    // first. The clip then stays where it is on the device when later records change the
    // transform.
    painter_.setWorldTransform(mapping);
    painter_.setClipRect(box, Qt::IntersectClip);
  }

  // ---- Windows metafiles -----------------------------------------------------------------

  static QPolygonF WmfPoints(const TRecordReader& r, size_t at, size_t count) {
    QPolygonF points;
    // Checked before reserve, so a count larger than the record does not cause an allocation.
    if (!r.Fits(at, count * 4)) return points;
    points.reserve(static_cast<qsizetype>(count));
    // Within point lists x comes before y, the reverse of the order that single parameters have in
    // these records.
    for (size_t k = 0; k < count; ++k) points << QPointF(r.S16(at + 4 * k), r.S16(at + 4 * k + 2));
    return points;
  }

  // The rectangle parameters in reverse order (bottom, right, top, left) from at.
  static QRectF WmfBox(const TRecordReader& r, size_t at) {
    return Box(r.S16(at + 6), r.S16(at + 4), r.S16(at + 2), r.S16(at));
  }

  static QString AnsiText(std::span<const uint8_t> bytes) {
    return QString::fromStdString(AnsiToUtf8(std::string(bytes.begin(), bytes.end())));
  }

  static TGdiObject WmfFont(const TRecordReader& r) {
    TGdiObject font = DefaultFont();
    font.Height = r.S16(0);
    font.Escapement = r.S16(4);
    font.Weight = r.S16(8);
    font.Italic = r.U8(10) != 0;
    font.Underline = r.U8(11) != 0;
    font.StrikeOut = r.U8(12) != 0;
    // The name takes up to 32 bytes and may be cut short by the end of the record. A length of 0
    // avoids an underflow when the record ends before it.
    const std::span<const uint8_t> face = r.Bytes(18, std::min<size_t>(32, r.Size() > 18 ? r.Size() - 18 : 0));
    // Without a terminator find returns the end, and the whole field is the name.
    const auto nul = std::find(face.begin(), face.end(), 0);
    font.Face = AnsiText(face.first(static_cast<size_t>(nul - face.begin())));
    return font;
  }

  void PlayWmf(const TWmfRecord& record) {
    const TRecordReader& r = record.Params;
    switch (record.Function) {
      case kMetaSetBkColor: state_.BkColor = ColorRef(r.U32(0)); break;
      case kMetaSetTextColor: state_.TextColor = ColorRef(r.U32(0)); break;
      case kMetaSetBkMode: state_.BkMode = r.U16(0); break;
      case kMetaSetPolyFillMode: state_.FillMode = r.U16(0); break;
      case kMetaSetTextAlign: state_.TextAlign = r.U16(0); break;
      case kMetaSetWindowOrg:
        // Parameters are stored last first, so y stands at 0 and x at 2. The same holds for the
        // extent, MOVETO and LINETO below.
        if (r.Fits(0, 4)) state_.WindowOrg = QPointF(r.S16(2), r.S16(0));
        break;
      case kMetaSetWindowExt:
        if (r.Fits(0, 4)) state_.WindowExt = QPointF(r.S16(2), r.S16(0));
        break;
      case kMetaSaveDc: SaveDc(); break;
      case kMetaRestoreDc: RestoreDc(r.S16(0)); break;
      case kMetaSelectObject:
        // Selecting a slot that is empty changes nothing, as Select ignores the kind None.
        if (const TGdiObject* object = Slot(r.U16(0))) Select(*object);
        break;
      case kMetaDeleteObject:
        // Resetting the slot makes its kind None, so AddObject can give it to the next object
        // created.
        if (TGdiObject* object = Slot(r.U16(0))) *object = TGdiObject();
        break;
      case kMetaCreatePenIndirect: {
        TGdiObject pen = Pen(ColorRef(r.U32(6)), r.U16(0));
        // The width is a point of which only x is read; its y at 4 is skipped, and the colour
        // follows at 6.
        pen.PenWidth = r.S16(2);
        AddObject(pen);
        break;
      }
      case kMetaCreateBrushIndirect: {
        TGdiObject brush = SolidBrush(ColorRef(r.U32(2)));
        brush.BrushStyle = r.U16(0);
        brush.Hatch = r.U16(6);
        AddObject(brush);
        break;
      }
      case kMetaDibCreatePatternBrush: {
        TGdiObject brush = SolidBrush(Qt::black);
        brush.BrushStyle = 5;
        // Only bitmaps whose colour table holds colours are decoded. With any other usage the
        // pattern stays null and the brush paints black.
        if (r.U16(2) == 0) brush.Pattern = DecodePackedDib(r.Bytes(4, r.Size() > 4 ? r.Size() - 4 : 0));
        AddObject(brush);
        break;
      }
      case kMetaCreateFontIndirect: AddObject(WmfFont(r)); break;
      case kMetaCreatePalette:
      case kMetaCreatePatternBrush:
      case kMetaCreateRegion: {
        // The placeholder keeps the numbering right. Without it the next object would land one
        // slot too low, and later selections would pick the wrong one.
        TGdiObject other;
        other.Kind = TObjectKind::Other;
        AddObject(other);
        break;
      }
      case kMetaMoveTo:
        if (r.Fits(0, 4)) state_.Position = QPointF(r.S16(2), r.S16(0));
        break;
      case kMetaLineTo:
        if (r.Fits(0, 4)) DrawLinesTo(QPolygonF() << QPointF(r.S16(2), r.S16(0)));
        break;
      case kMetaRectangle:
        if (r.Fits(0, 8)) DrawRectangle(WmfBox(r, 0));
        break;
      case kMetaEllipse:
        if (r.Fits(0, 8)) DrawEllipse(WmfBox(r, 0));
        break;
      case kMetaRoundRect:
        // The record gives the full width and height of the corner ellipse, while Qt wants radii,
        // hence the halves.
        if (r.Fits(0, 12) && Prepare())
          painter_.drawRoundedRect(WmfBox(r, 4), std::abs(r.S16(2)) / 2.0, std::abs(r.S16(0)) / 2.0);
        break;
      case kMetaArc:
      case kMetaChord:
      case kMetaPie:
        // In reverse order the end point comes first at 0, the start point at 4, and the box at 8.
        if (r.Fits(0, 16))
          DrawArc(WmfBox(r, 8), QPointF(r.S16(6), r.S16(4)), QPointF(r.S16(2), r.S16(0)),
                  record.Function == kMetaArc ? 0 : record.Function == kMetaChord ? 1 : 2);
        break;
      case kMetaPolygon:
      case kMetaPolyline: {
        const QPolygonF points = WmfPoints(r, 2, r.U16(0));
        if (record.Function == kMetaPolygon) {
          DrawPolygon(points);
        } else {
          DrawPolyline(points);
        }
        break;
      }
      case kMetaPolyPolygon: {
        const size_t count = r.U16(0);
        if (!r.Fits(2, count * 2)) break;
        std::vector<QPolygonF> polygons;
        // The points of all polygons follow the complete list of counts, and at moves on by four
        // bytes a point.
        size_t at = 2 + count * 2;
        for (size_t k = 0; k < count; ++k) {
          const size_t points = r.U16(2 + 2 * k);
          // One polygon that runs past the record drops the whole record, since the places of
          // those after it would be wrong too.
          if (!r.Fits(at, points * 4)) return;
          polygons.push_back(WmfPoints(r, at, points));
          at += points * 4;
        }
        DrawPolyPolygon(polygons);
        break;
      }
      case kMetaPatBlt:
        if (r.Fits(0, 12)) {
          // The raster operation fills the first four bytes, then come height, width, y and x.
          const double h = r.S16(4), w = r.S16(6), y = r.S16(8), x = r.S16(10);
          DrawPatternRect(QRectF(x, y, w, h).normalized(), r.U32(0));
        }
        break;
      case kMetaTextOut: {
        const size_t length = r.U16(0);
        // The string is padded to an even length and the position follows it: 5 characters take 6
        // bytes, so y is read at 8 and x at 10.
        const size_t padded = (length + 1) & ~size_t{1};
        if (!r.Fits(2, padded + 4)) break;
        DrawText(QPointF(r.S16(2 + padded + 2), r.S16(2 + padded)), AnsiText(r.Bytes(2, length)), 0, std::nullopt);
        break;
      }
      case kMetaExtTextOut: {
        if (!r.Fits(0, 8)) break;
        const QPointF at(r.S16(2), r.S16(0));
        const size_t length = r.U16(4);
        const uint32_t options = r.U16(6);
        size_t textAt = 8;
        std::optional<QRectF> box;
        // The rectangle is stored only when one of these options is set, and it moves the string
        // from 8 to 16.
        if ((options & (kEtoOpaque | kEtoClipped)) != 0) {
          if (!r.Fits(8, 8)) break;
          // Unlike the other rectangles of these records, this one is stored in the order left,
          // top, right, bottom.
          box = Box(r.S16(8), r.S16(10), r.S16(12), r.S16(14));
          textAt = 16;
        }
        if (!r.Fits(textAt, length)) break;
        DrawText(at, AnsiText(r.Bytes(textAt, length)), options, box);
        break;
      }
      case kMetaIntersectClipRect:
        if (r.Fits(0, 8)) IntersectClip(WmfBox(r, 0));
        break;
      case kMetaStretchDib:
        // rop, colour use, source h, w, y, x, destination h, w, y, x, then the DIB.
        if (r.Fits(0, 22) && r.U16(4) == 0)
          PlayWmfBitmap(r, 6, 22, true);
        break;
      case kMetaDibStretchBlt:
        // The sizes start at 4, right after the raster operation. STRETCHDIB above has a colour
        // usage word in between and so starts at 6.
        if (r.Fits(0, 20)) PlayWmfBitmap(r, 4, 20, true);
        break;
      case kMetaDibBitBlt:
        if (r.Fits(0, 16)) PlayWmfBitmap(r, 4, 16, false);
        break;
      default: break;
    }
  }

  // The bitmap records: the raster operation first, the sizes and positions from at in
  // reverse order, the packed DIB from dibAt. Without stretching the source and destination
  // share one size.
  void PlayWmfBitmap(const TRecordReader& r, size_t at, size_t dibAt, bool stretch) {
    // The subtraction cannot wrap, because the callers have checked that the record holds at least
    // dibAt bytes.
    const QImage image = DecodePackedDib(r.Bytes(dibAt, r.Size() - dibAt));
    if (image.isNull()) return;
    // Read from the DIB's own height field, because the decoded image no longer shows which way
    // its rows were stored. A positive height means bottom-up.
    const bool bottomUp = TRecordReader(r.Bytes(dibAt, 12)).S32(8) > 0;
    QRectF source;
    QRectF dest;
    if (stretch) {
      source = QRectF(r.S16(at + 6), r.S16(at + 4), r.S16(at + 2), r.S16(at));
      dest = QRectF(r.S16(at + 14), r.S16(at + 12), r.S16(at + 10), r.S16(at + 8));
    } else {
      // The source position comes first at at, the shared height and width at at + 4, and the
      // destination position at at + 8.
      source = QRectF(r.S16(at + 2), r.S16(at), r.S16(at + 6), r.S16(at + 4));
      dest = QRectF(r.S16(at + 10), r.S16(at + 8), r.S16(at + 6), r.S16(at + 4));
    }
    DrawBitmap(image, dest, source, bottomUp, r.U32(0));
  }

  // ---- Enhanced metafiles ----------------------------------------------------------------

  static QRectF EmfBox(const TRecordReader& r, size_t at) {
    return Box(r.S32(at), r.S32(at + 4), r.S32(at + 8), r.S32(at + 12));
  }

  static QPointF EmfPoint(const TRecordReader& r, size_t at) { return QPointF(r.S32(at), r.S32(at + 4)); }

  // count points from at, 32-bit or 16-bit pairs; empty when they do not fit.
  static QPolygonF EmfPoints(const TRecordReader& r, size_t at, uint64_t count, bool small) {
    const size_t size = small ? 4 : 8;
    QPolygonF points;
    // The first test bounds count by the record's size before the multiplication, so the product
    // cannot overflow.
    if (count > r.Size() / size || !r.Fits(at, static_cast<size_t>(count) * size)) return points;
    points.reserve(static_cast<qsizetype>(count));
    for (size_t k = 0; k < count; ++k) {
      const size_t p = at + k * size;
      points << (small ? QPointF(r.S16(p), r.S16(p + 2)) : QPointF(r.S32(p), r.S32(p + 4)));
    }
    return points;
  }

  // Depends on the 16-bit poly records having consecutive numbers.
  static bool IsSmall(uint32_t type) { return type >= kEmrPolyBezier16 && type <= kEmrPolyPolygon16; }

  // base is the 32-bit type that the record stands for; the record's own type only decides how
  // wide the coordinates are.
  void PlayEmfPoly(const TEmfRecord& record, uint32_t base) {
    const TRecordReader& r = record.Whole;
    // Type, size and a bounding rectangle take the first 24 bytes; the rectangle is not needed for
    // drawing.
    const QPolygonF points = EmfPoints(r, 28, r.U32(24), IsSmall(record.Type));
    if (points.isEmpty()) return;
    switch (base) {
      case kEmrPolygon: DrawPolygon(points); break;
      case kEmrPolyline: DrawPolyline(points); break;
      case kEmrPolyBezier: DrawBeziers(points, false); break;
      case kEmrPolyBezierTo: DrawBeziers(points, true); break;
      case kEmrPolylineTo: DrawLinesTo(points); break;
      default: break;
    }
  }

  void PlayEmfPolyPoly(const TEmfRecord& record, bool polygons) {
    const TRecordReader& r = record.Whole;
    const uint64_t count = r.U32(24);
    const uint64_t total = r.U32(28);
    const bool small = IsSmall(record.Type);
    if (count > r.Size() / 4 || !r.Fits(32, static_cast<size_t>(count) * 4)) return;
    const size_t pointsAt = 32 + static_cast<size_t>(count) * 4;
    const QPolygonF all = EmfPoints(r, pointsAt, total, small);
    // EmfPoints gives an empty list when the points do not fit, so a different size means the
    // record is cut short.
    if (all.size() != static_cast<qsizetype>(total)) return;
    std::vector<QPolygonF> parts;
    uint64_t used = 0;
    for (size_t k = 0; k < count; ++k) {
      const uint64_t n = r.U32(32 + 4 * k);
      // used never exceeds total, so the subtraction cannot wrap, and the parts can never claim
      // more points than were read.
      if (n > total - used) return;
      parts.push_back(all.mid(static_cast<qsizetype>(used), static_cast<qsizetype>(n)));
      used += n;
    }
    // Polygons are drawn together so that they can cut holes in one another; polylines are
    // independent and go one by one.
    if (polygons) return DrawPolyPolygon(parts);
    for (const QPolygonF& part : parts) DrawPolyline(part);
  }

  static TGdiObject EmfFont(const TRecordReader& r) {
    TGdiObject font = DefaultFont();
    // The font description starts at 12, after type, size and table index.
    font.Height = r.S32(12);
    font.Escapement = r.S32(20);
    font.Weight = r.S32(28);
    font.Italic = r.U8(32) != 0;
    font.Underline = r.U8(33) != 0;
    font.StrikeOut = r.U8(34) != 0;
    std::u16string face;
    // Ends at the terminator, after 32 units, or where the record stops, whichever comes first.
    for (size_t k = 0; k < 32 && r.Fits(40 + 2 * k, 2); ++k) {
      const char16_t c = static_cast<char16_t>(r.U16(40 + 2 * k));
      if (c == 0) break;
      face.push_back(c);
    }
    font.Face = QString::fromUtf16(face.data(), static_cast<qsizetype>(face.size()));
    return font;
  }

  // A bitmap whose header and bits sit at offsets inside the record; null when they do not fit.
  static QImage EmfDib(const TRecordReader& r, size_t infoAt) {
    // Four words in a row: offset and size of the header, then offset and size of the bits. The
    // offsets count from the start of the record, so r has to be the whole record.
    const uint32_t offInfo = r.U32(infoAt);
    const uint32_t cbInfo = r.U32(infoAt + 4);
    const uint32_t offBits = r.U32(infoAt + 8);
    const uint32_t cbBits = r.U32(infoAt + 12);
    if (cbInfo == 0 || !r.Fits(offInfo, cbInfo) || !r.Fits(offBits, cbBits)) return {};
    return DecodeDib(r.Bytes(offInfo, cbInfo), r.Bytes(offBits, cbBits));
  }

  static bool EmfDibBottomUp(const TRecordReader& r, size_t infoAt) {
    // Looks only at the height in the header; a positive value means the rows run from the bottom
    // up.
    return TRecordReader(r.Bytes(r.U32(infoAt), 12)).S32(8) > 0;
  }

  void PlayEmfBlt(const TRecordReader& r, bool stretch) {
    // The stretching form has eight more bytes at the end, which hold the source size.
    if (!r.Fits(0, stretch ? 108 : 100)) return;
    const QRectF dest(r.S32(24), r.S32(28), r.S32(32), r.S32(36));
    const uint32_t rop = r.U32(40);
    // A header size of 0 means the record carries no bitmap, so only the operations that need no
    // source can be painted.
    if (r.U32(88) == 0) return DrawPatternRect(dest.normalized(), rop);
    if (r.U32(80) != 0) return;
    // Without stretching the source has the destination's size, signs included.
    const QSizeF size = stretch ? QSizeF(r.S32(100), r.S32(104)) : dest.size();
    DrawBitmap(EmfDib(r, 84), dest, QRectF(QPointF(r.S32(44), r.S32(48)), size), EmfDibBottomUp(r, 84), rop);
  }

  void PlayEmfText(const TRecordReader& r, bool wide) {
    // Bounds, graphics mode, scales, then the text record: reference point, characters, string
    // offset, options, rectangle, advances offset.
    if (!r.Fits(0, 76)) return;
    const QPointF at = EmfPoint(r, 36);
    const uint64_t count = r.U32(44);
    const uint32_t offset = r.U32(48);
    const uint32_t options = r.U32(52);
    const QRectF box = EmfBox(r, 56);
    const size_t bytes = wide ? 2 : 1;
    // Bounding count by the record's size first keeps the multiplication for wide characters from
    // overflowing.
    if (count > r.Size() || !r.Fits(offset, static_cast<size_t>(count) * bytes)) return;
    QString text;
    if (wide) {
      std::u16string units;
      for (size_t k = 0; k < count; ++k) units.push_back(static_cast<char16_t>(r.U16(offset + 2 * k)));
      text = QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
    } else {
      text = AnsiText(r.Bytes(offset, static_cast<size_t>(count)));
    }
    // An empty rectangle is passed on as none, so the opaque and clipping options do not act on
    // it.
    const bool hasBox = box.width() > 0 && box.height() > 0;
    DrawText(at, text, options, hasBox ? std::optional<QRectF>(box) : std::nullopt);
  }

  void SetWorld(const QTransform& world) {
    // A matrix that fails the check is ignored and the previous one stays, so one bad record does
    // not blank the rest of the picture.
    if (Sane(world)) state_.World = world;
  }

  static QTransform XForm(const TRecordReader& r, size_t at) {
    // The six floats are stored in the order of QTransform's affine constructor, with the
    // translation last.
    return QTransform(r.F32(at), r.F32(at + 4), r.F32(at + 8), r.F32(at + 12), r.F32(at + 16), r.F32(at + 20));
  }

  void PlayEmf(const TEmfRecord& record) {
    // r covers the whole record, so every offset below counts from its type field and the first
    // parameter stands at 8.
    const TRecordReader& r = record.Whole;
    const uint32_t type = record.Type;
    switch (type) {
      case kEmrSetWindowExtEx: state_.WindowExt = EmfPoint(r, 8); break;
      case kEmrSetWindowOrgEx: state_.WindowOrg = EmfPoint(r, 8); break;
      case kEmrSetViewportExtEx: state_.ViewportExt = EmfPoint(r, 8); break;
      case kEmrSetViewportOrgEx: state_.ViewportOrg = EmfPoint(r, 8); break;
      case kEmrSetMapMode: state_.MapMode = r.U32(8); break;
      case kEmrSetBkMode: state_.BkMode = r.U32(8); break;
      case kEmrSetPolyFillMode: state_.FillMode = r.U32(8); break;
      case kEmrSetTextAlign: state_.TextAlign = r.U32(8); break;
      case kEmrSetTextColor: state_.TextColor = ColorRef(r.U32(8)); break;
      case kEmrSetBkColor: state_.BkColor = ColorRef(r.U32(8)); break;
      case kEmrSetArcDirection: state_.Clockwise = r.U32(8) == 2; break;
      case kEmrMoveToEx:
        state_.Position = EmfPoint(r, 8);
        // In an open path a move also starts a new figure, in device pixels like everything else
        // in the path.
        if (inPath_) {
          QTransform mapping;
          if (Mapping(mapping)) path_.moveTo(mapping.map(state_.Position));
        }
        break;
      case kEmrLineTo: DrawLinesTo(QPolygonF() << EmfPoint(r, 8)); break;
      case kEmrSaveDc: SaveDc(); break;
      case kEmrRestoreDc: RestoreDc(r.S32(8)); break;
      case kEmrSetWorldTransform:
        if (r.Fits(8, 24)) SetWorld(XForm(r, 8));
        break;
      case kEmrModifyWorldTransform:
        if (r.Fits(8, 28)) {
          const QTransform x = XForm(r, 8);
          // The mode follows the matrix, which takes the bytes 8 to 31.
          switch (r.U32(32)) {
            case 1: state_.World = QTransform(); break;
            // Mode 2 applies the new matrix before the present one, mode 3 after it. With a world
            // that moves by 10 and a matrix that doubles, x = 5 becomes 20 in mode 2 and 30 in
            // mode 3.
            case 2: SetWorld(x * state_.World); break;
            case 3: SetWorld(state_.World * x); break;
            case 4: SetWorld(x); break;
            default: break;
          }
        }
        break;
      case kEmrSelectObject: {
        const uint32_t index = r.U32(8);
        // The high bit marks a stock object, numbered by the remaining bits; without it the index
        // names a table slot.
        if ((index & 0x80000000u) != 0) {
          if (const std::optional<TGdiObject> stock = StockObject(index & 0x7FFFFFFFu)) Select(*stock);
        } else if (const TGdiObject* object = Slot(index)) {
          Select(*object);
        }
        break;
      }
      case kEmrDeleteObject:
        // Index 0 stands for the metafile itself and is never cleared.
        if (TGdiObject* object = Slot(r.U32(8)); object != nullptr && r.U32(8) != 0) *object = TGdiObject();
        break;
      case kEmrCreatePen: {
        TGdiObject pen = Pen(ColorRef(r.U32(24)), r.U32(12));
        // Only the x part of the width is used; its y at 20 is skipped.
        pen.PenWidth = r.S32(16);
        SetObject(r.U32(8), pen);
        break;
      }
      case kEmrExtCreatePen: {
        TGdiObject pen = Pen(ColorRef(r.U32(40)), r.U32(28));
        pen.PenWidth = r.U32(32);
        if (r.U32(36) == 1) pen.PenStyle = (pen.PenStyle & ~0xFu) | 5;  // a null brush draws nothing
        SetObject(r.U32(8), pen);
        break;
      }
      case kEmrCreateBrushIndirect: {
        TGdiObject brush = SolidBrush(ColorRef(r.U32(16)));
        brush.BrushStyle = r.U32(12);
        brush.Hatch = r.U32(20);
        SetObject(r.U32(8), brush);
        break;
      }
      case kEmrCreateDibPatternBrushPt: {
        TGdiObject brush = SolidBrush(Qt::black);
        brush.BrushStyle = 5;
        if (r.U32(12) == 0) brush.Pattern = EmfDib(r, 16);
        SetObject(r.U32(8), brush);
        break;
      }
      case kEmrExtCreateFontIndirectW: SetObject(r.U32(8), EmfFont(r)); break;
      case kEmrCreatePalette: {
        // The record names its slot itself, so the placeholder is there to replace what the slot
        // held: a later selection must not bring the old object back.
        TGdiObject other;
        other.Kind = TObjectKind::Other;
        SetObject(r.U32(8), other);
        break;
      }
      case kEmrRectangle:
        if (r.Fits(8, 16)) DrawRectangle(EmfBox(r, 8));
        break;
      case kEmrEllipse:
        if (r.Fits(8, 16)) DrawEllipse(EmfBox(r, 8));
        break;
      case kEmrRoundRect:
        if (r.Fits(8, 24) && Prepare())
          painter_.drawRoundedRect(EmfBox(r, 8), std::abs(r.S32(24)) / 2.0, std::abs(r.S32(28)) / 2.0);
        break;
      case kEmrArc:
      case kEmrChord:
      case kEmrPie:
        // The box takes 8 to 23, followed by the start point at 24 and the end point at 32, the
        // reverse of the Windows metafile order.
        if (r.Fits(8, 32))
          DrawArc(EmfBox(r, 8), EmfPoint(r, 24), EmfPoint(r, 32), type == kEmrArc ? 0 : type == kEmrChord ? 1 : 2);
        break;
      case kEmrPolygon:
      case kEmrPolyline:
      case kEmrPolyBezier:
      case kEmrPolyBezierTo:
      case kEmrPolylineTo: PlayEmfPoly(record, type); break;
      case kEmrPolygon16:
      case kEmrPolyline16:
      case kEmrPolyBezier16:
      case kEmrPolyBezierTo16:
      // Takes the type back to its 32-bit form: 86 - (85 - 2) = 3, the polygon.
      case kEmrPolylineTo16: PlayEmfPoly(record, type - (kEmrPolyBezier16 - kEmrPolyBezier)); break;
      case kEmrPolyPolyline:
      case kEmrPolyPolyline16: PlayEmfPolyPoly(record, false); break;
      case kEmrPolyPolygon:
      case kEmrPolyPolygon16: PlayEmfPolyPoly(record, true); break;
      case kEmrBeginPath:
        inPath_ = true;
        path_ = QPainterPath();
        break;
      // Only the recording stops. path_ is kept for the fill or stroke record that normally
      // follows.
      case kEmrEndPath: inPath_ = false; break;
      case kEmrAbortPath:
        inPath_ = false;
        path_ = QPainterPath();
        break;
      case kEmrCloseFigure:
        if (inPath_) path_.closeSubpath();
        break;
      case kEmrFillPath: DrawPath(true, false); break;
      case kEmrStrokePath: DrawPath(false, true); break;
      case kEmrStrokeAndFillPath: DrawPath(true, true); break;
      case kEmrIntersectClipRect:
        if (r.Fits(8, 16)) IntersectClip(EmfBox(r, 8));
        break;
      case kEmrExtSelectClipRgn:
        // Only the reset (a copy of no region) is played: the picture's rectangle again.
        if (r.U32(8) == 0 && r.U32(12) == 5) {
          // rect_ is in the caller's coordinates, so the caller's transform has to be back before
          // the clip is set. The new clip replaces the old one and does not intersect it.
          painter_.setWorldTransform(base_);
          painter_.setClipRect(rect_);
        }
        break;
      case kEmrBitBlt: PlayEmfBlt(r, false); break;
      case kEmrStretchBlt: PlayEmfBlt(r, true); break;
      case kEmrStretchDibits:
        // Colour usage stands at 64 and the raster operation at 68. The destination's position and
        // size are apart, at 24 and 72, with the source rectangle from 32 between them.
        if (r.Fits(0, 80) && r.U32(64) == 0) {
          const QRectF dest(r.S32(24), r.S32(28), r.S32(72), r.S32(76));
          const QRectF source(r.S32(32), r.S32(36), r.S32(40), r.S32(44));
          DrawBitmap(EmfDib(r, 48), dest, source, EmfDibBottomUp(r, 48), r.U32(68));
        }
        break;
      case kEmrExtTextOutA: PlayEmfText(r, false); break;
      case kEmrExtTextOutW: PlayEmfText(r, true); break;
      default: break;
    }
  }

  const TMetafile& file_;
  QPainter& painter_;
  QRectF rect_;
  // The caller's transform, under the picture's own.
  QTransform base_;
  // From the metafile's device pixels to the target rectangle. It stays the identity for Windows
  // metafiles, whose mapping goes straight from window to rectangle.
  QTransform frame_;
  std::vector<TGdiObject> objects_;
  TDcState state_;
  std::vector<TDcState> saved_;
  // Goes up and down together with saved_, and tells Play how many restores are still owed at the
  // end.
  size_t painterSaves_ = 0;
  // True between BEGINPATH and its end; meanwhile the shape methods that test it record into path_
  // and paint nothing.
  bool inPath_ = false;
  // Outlives ENDPATH and is emptied by a path drawing record, ABORTPATH or the next BEGINPATH.
  QPainterPath path_;
};

// Each call builds a new player, so a metafile can be drawn any number of times and always starts
// from fresh state. An empty target is refused here because the mapping would have a scale of
// zero.
void TMetafile::Draw(QPainter& painter, const QRectF& rect) const {
  if (Empty() || rect.width() <= 0 || rect.height() <= 0) return;
  TMetafilePlayer(*this, painter, rect).Play();
}

// Stretches the picture over the whole bitmap without keeping its proportions. The canvas provides
// the painter, and Draw turns down a bitmap without width or height.
void TMetafile::DrawTo(TBitmap& bitmap) const {
  if (Empty()) return;
  const QRectF rect(0, 0, bitmap.GetWidth(), bitmap.GetHeight());
  TCanvas canvas(&bitmap);
  canvas.Paint([&](QPainter& painter) { Draw(painter, rect); });
}
