// One annotation object in memory: its kind, the record of every property an object of any
// kind can have, its soft shadow, and the interface of user-defined object classes. The object
// layer (ievectobjects.h) keeps these records and hands out handles to them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "core/ietypes.h"
#include "platform/tcolor.h"
#include "platform/tgraphics.h"
#include "platform/tpoint.h"

class TBitmap;
class TStream;

enum TIEVObjectKind : uint8_t {
  vokNone = 0,  // only a group marker in old annotation files; never created
  vokLine = 1,  // (Left, Top) to (Right, Bottom), optional end shapes
  vokBox = 2,
  vokEllipse = 3,  // inscribed in the rectangle
  vokArc = 4,      // from StartAngle to EndAngle
  vokBitmap = 5,   // a picture of the shared table stretched to the rectangle
  vokText = 6,
  vokRuler = 7,        // a measured line with ticks or a length label
  vokPolyline = 8,     // polyline or freehand line, open or closed
  vokAngle = 9,        // three points and the angle between them
  vokMemo = 10,        // multi-line text box, plain or rich text
  vokLineLabel = 11,   // line with a text box at one end
  vokUserObject = 12,  // an object of a registered user class
};

// Measure units of rulers and of the measure hint.
enum class TIEUnits : uint8_t {
  ieuPIXELS = 0,
  ieuINCHES = 1,
  ieuKM = 2,
  ieuMETERS = 3,
  ieuCENTIMETERS = 4,
  ieuMILLIMETERS = 5,
  ieuMICRONS = 6,
  ieuNANOMETERS = 7,
};

// Special object handles; every other handle is the index of an object's record.
inline constexpr int32_t IEV_TEMPLATE = -1;     // the template of new objects
inline constexpr int32_t IEV_LAST_OBJECT = -2;  // the object created last (the last record)
inline constexpr int32_t IEV_ALL_OBJECTS = -3;  // every object; also "none found" of searches
inline constexpr int32_t IEV_NO_OBJECT = -4;    // no object (grip search, record lookup)

// Bits of TIEVObjectRecord::Flags.
inline constexpr uint8_t ievfSelectable = 1;
inline constexpr uint8_t ievfMovable = 2;
inline constexpr uint8_t ievfResizable = 4;
inline constexpr uint8_t ievfVisible = 8;

// An angle point whose x is this value has not been placed yet.
inline constexpr int32_t IEV_POINT_NOT_SET = -1000000;

struct TIEVSoftShadow {
  bool Enabled = false;
  double Radius = 3.0;
  int32_t OffsetX = 0;
  int32_t OffsetY = 0;
  int32_t Intensity = 100;  // 0..100
  TIERGBTriple ShadowColor{};
};

// An object of a class the host program registers (kind 12; ievuserobjects.h). No class is
// registered by the program itself; the layer clones, paints, stores and forwards keys and
// mouse events to instances through this.
class TIEVUserObject {
 public:
  virtual ~TIEVUserObject() = default;
  virtual std::unique_ptr<TIEVUserObject> Clone() const = 0;
  // Tells the instance the handle of the object that holds it.
  virtual void SetHandle(int32_t hobj) = 0;
  // Paints onto destination into the window rectangle (x1, y1)-(x2, y2) at zoom (zx, zy).
  virtual void Paint(TBitmap& destination, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     double zx, double zy) = 0;
  virtual void KeyDown(uint16_t key, uint32_t shift) = 0;
  // The instance's own data in annotation data: written after its class name, and read back
  // by a new instance, which must read exactly what it wrote (read errors throw EReadError).
  virtual void SaveToStream(TStream&) const {}
  virtual void LoadFromStream(TStream&) {}
  // The mouse over the object (window coordinates): pressed, moved, released on it, and
  // entering or leaving it.
  virtual void MouseDown(int32_t /*x*/, int32_t /*y*/, uint32_t /*shift*/) {}
  virtual void MouseMove(int32_t /*x*/, int32_t /*y*/, uint32_t /*shift*/) {}
  virtual void MouseUp(int32_t /*x*/, int32_t /*y*/, uint32_t /*shift*/) {}
  virtual void MouseEnter() {}
  virtual void MouseLeave() {}
};

// A user object held by a record: copying the record clones the instance.
class TIEVUserObjectPtr {
 public:
  TIEVUserObjectPtr() = default;
  explicit TIEVUserObjectPtr(std::unique_ptr<TIEVUserObject> object) : object_(std::move(object)) {}
  TIEVUserObjectPtr(const TIEVUserObjectPtr& other)
      : object_(other.object_ ? other.object_->Clone() : nullptr) {}
  TIEVUserObjectPtr& operator=(const TIEVUserObjectPtr& other) {
    if (this != &other) object_ = other.object_ ? other.object_->Clone() : nullptr;
    return *this;
  }
  TIEVUserObjectPtr(TIEVUserObjectPtr&&) = default;
  TIEVUserObjectPtr& operator=(TIEVUserObjectPtr&&) = default;
  TIEVUserObject* get() const { return object_.get(); }
  TIEVUserObject* operator->() const { return object_.get(); }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() { object_.reset(); }

 private:
  std::unique_ptr<TIEVUserObject> object_;
};

// One object. Coordinates are bitmap pixels with inclusive corners. Lines, rulers, polylines
// and lines with label keep their rectangle as two points (Left may exceed Right, Top may
// exceed Bottom); every other kind is kept ordered. The initial values are those of the
// template of a new view (PenColor and Font are set by the layer).
struct TIEVObjectRecord {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 63;
  int32_t Bottom = 63;
  TIEVObjectKind Kind = vokNone;
  int32_t Transparency = 255;     // alpha 0..255, 255 opaque
  std::vector<uint8_t> UserData;  // the application's data block, stored with the object
  uint8_t KeepAspect = 0;
  uint8_t StartShape = 0;  // line ends: 0 none, 1 triangle based at the end,
  uint8_t EndShape = 0;    //   2 arrow head pointing out of the end
  int32_t ShapeWidth = 10;
  int32_t ShapeLength = 20;
  TColor LabelBrushColor = clWhite;
  TBrushStyle LabelBrushStyle = bsSolid;
  uint8_t LabelPosition = 1;  // 1 the end point carries the label, else the start point
  uint8_t LabelBorder = 1;    // 0 filled box, 1 framed box, 2 rounded box, 3 ellipse
  TRect LabelBox{};           // label box as last drawn, bitmap coordinates
  TColor PenColor = clBlack;
  TPenStyle PenStyle = psSolid;
  int32_t PenWidth = 1;
  TColor BrushColor = clWhite;
  TBrushStyle BrushStyle = bsClear;
  uint8_t Highlight = 0;
  double StartAngle = 0.0;  // radians
  double EndAngle = 2 * std::numbers::pi;
  int32_t BitmapIndex = -1;         // entry of the shared picture table, -1 none
  uint8_t BitmapOption = 0;         // frame the picture with the pen
  std::optional<std::string> Text;  // UTF-8 (rich text of memos is 7-bit)
  std::optional<TLogFontA> Font;
  uint8_t FontQuality = 0;  // index into the table 4, 5, 6, 0, 1, 3, 2 of font qualities
  uint8_t TextAlign = 0;
  uint8_t TextAutoSize = 0;
  uint8_t StoredTextOption = 1;
  std::vector<std::array<uint8_t, 16>> TextRecords;  // kept and stored, never interpreted
  int32_t TextRecordValue = -10;
  uint8_t TextEditable = 1;
  std::optional<std::vector<int32_t>> MemoCharIndex;    // kept and stored, never interpreted
  std::vector<std::array<uint8_t, 280>> MemoCharInfos;  // kept and stored, never interpreted
  int32_t MemoValue = 0;
  TColor MemoColor = clWhite;
  uint8_t MemoBorderStyle = 0;
  int32_t MemoValue2 = 0;
  uint8_t MemoHasPicture = 0;  // the memo draws BitmapIndex behind its text
  double MemoMarginLeft = 0.0;
  double MemoMarginTop = 0.0;
  double MemoMarginRight = 0.0;
  double MemoMarginBottom = 0.0;
  TBrushStyle MemoBackgroundStyle = bsSolid;
  std::optional<std::string> Name;
  int32_t Tag = 0;
  uint8_t Flags = ievfSelectable | ievfMovable | ievfResizable | ievfVisible;
  TIEUnits RulerUnit = TIEUnits::ieuPIXELS;
  uint8_t RulerStyle = 2;      // 0 ticks, 1 label at the start, 2 centred, 3 at the end
  std::vector<TPoint> Points;  // polyline points as stored
  TRect PointsOrigin{};        // rectangle when the points were stored: the scaling base
  uint8_t PolylineClosed = 0;
  std::vector<TPoint> ViewPoints;  // window points of the last drawing of a polyline
  std::array<TPoint, 3> AnglePoints{TPoint{0, 0}, TPoint{50, 0}, TPoint{50, 50}};
  TRect DragStartRect{};
  TRect DrawnBounds{};      // window rectangle painted by the last drawing
  int32_t DrawnMargin = 0;  // pen width used by the last drawing
  TIEVSoftShadow Shadow;
  TIEVUserObjectPtr UserObject;
  // The object's identity while the program runs (IENewObjectId): a new object, a copy of
  // another included, gets one of its own; the object a page's mark makes takes the mark's.
  // Files do not hold it.
  uint64_t Id = 0;
};
