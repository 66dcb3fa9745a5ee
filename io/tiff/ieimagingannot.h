// The imaging annotations of one TIFF page (tag 32932, or 32933 for protected annotations),
// kept in the page's parameter record as a list of marks. Each mark is a 164-byte attribute
// record (kept byte for byte as read) with the named data its kind carries: the points of a
// line or freehand line, the text of a text mark, the picture of an image mark. The tag's data
// is parsed into marks when a page is read and built from them when it is written.
//
// The tag data is a header, then blocks: a mark's attribute block starts a mark, and named
// blocks ("OiAnoDat", "OiDIB", "OiAnText", ...) follow it; named blocks before the first mark
// are the defaults of every mark. All integers are little-endian 32-bit. Parsing is bounded by
// the data everywhere: a block that does not fit ends it, and the marks completed before stay.
//
// Converting marks to and from the vector objects of a page view is the annotation layer's
// business (annotations/imagingannot_objects.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/tcolor.h"
#include "platform/tgraphics.h"
#include "platform/tpoint.h"

class TIEBitmap;
class TIOParamsVals;

// Mark kinds.
inline constexpr int32_t ieiaImageEmbedded = 1;
inline constexpr int32_t ieiaImageReference = 2;
inline constexpr int32_t ieiaStraightLine = 3;
inline constexpr int32_t ieiaFreehandLine = 4;
inline constexpr int32_t ieiaHollowRect = 5;
inline constexpr int32_t ieiaFilledRect = 6;
inline constexpr int32_t ieiaTypedText = 7;
inline constexpr int32_t ieiaTextFromFile = 8;
inline constexpr int32_t ieiaTextStamp = 9;
inline constexpr int32_t ieiaAttachANote = 10;
inline constexpr int32_t ieiaForm = 12;

// The screen resolution that text heights are measured against, for building and parsing
// alike (there may be no screen).
inline constexpr int32_t IEAnnotScreenDpi = 96;

// A number no other annotation mark or object of this run of the program has: what tells an
// object apart from every other while it is moved, resized and edited, and carried between a
// page's marks and the page view's objects. It lives in memory only; files do not hold it.
uint64_t IENewObjectId();

class TIEImagingObject {
 public:
  static constexpr size_t AttributeSize = 164;

  TIEImagingObject();
  ~TIEImagingObject();
  TIEImagingObject(const TIEImagingObject& other);
  TIEImagingObject& operator=(const TIEImagingObject& other);

  // The attribute record as stored.
  std::array<uint8_t, AttributeSize> Attributes{};
  // Points of lines and freehand lines, relative to the top-left corner of the bounds.
  std::vector<TPoint> Points;
  // The text of text marks, Windows-1252 bytes without the terminating NUL.
  std::string Text;
  // The picture of an embedded image mark, or nullptr.
  std::unique_ptr<TIEBitmap> Image;
  // The object's identity (IENewObjectId): a new mark has one of its own, a copy the one of
  // its original.
  uint64_t Id = IENewObjectId();

  // Fields of the attribute record.
  int32_t GetKind() const { return GetInt(0); }
  void SetKind(int32_t kind) { SetInt(0, kind); }
  TRect GetBounds() const { return {GetInt(4), GetInt(8), GetInt(12), GetInt(16)}; }
  void SetBounds(const TRect& r);
  // Colours are stored blue, green, red, 0; these take and give platform colours.
  TColor GetColor1() const { return GetColor(20); }
  void SetColor1(TColor color) { SetColor(20, color); }
  TColor GetColor2() const { return GetColor(24); }
  void SetColor2(TColor color) { SetColor(24, color); }
  bool GetHighlighting() const { return GetInt(28) != 0; }
  void SetHighlighting(bool on) { SetInt(28, on ? -1 : 0); }
  bool GetTransparent() const { return GetInt(32) != 0; }
  void SetTransparent(bool on) { SetInt(32, on ? -1 : 0); }
  int32_t GetLineSize() const { return GetInt(36); }
  void SetLineSize(int32_t size) { SetInt(36, size); }
  TLogFontA GetFont() const;
  void SetFont(const TLogFontA& font);
  bool GetVisible() const { return GetInt(116) != 0; }
  void SetVisible(bool on) { SetInt(116, on ? -1 : 0); }
  int32_t GetInt(size_t offset) const;
  void SetInt(size_t offset, int32_t value);

 private:
  TColor GetColor(size_t offset) const;
  void SetColor(size_t offset, TColor color);
};

class TIEImagingAnnot {
 public:
  // owner: the parameter record that holds the object, or nullptr.
  explicit TIEImagingAnnot(TIOParamsVals* owner = nullptr);
  ~TIEImagingAnnot();
  TIEImagingAnnot(const TIEImagingAnnot&) = delete;
  TIEImagingAnnot& operator=(const TIEImagingAnnot&) = delete;

  TIOParamsVals* Owner() const { return owner_; }

  void Clear() { marks_.clear(); }
  // Deep copies of the other object's marks; the owner stays this object's own.
  void Assign(const TIEImagingAnnot& other);
  bool IsEmpty() const { return marks_.empty(); }
  int32_t CountMarks() const { return static_cast<int32_t>(marks_.size()); }
  // Nothing is checked: index must lie in 0 .. CountMarks() - 1.
  TIEImagingObject& GetMark(int32_t index) { return marks_[static_cast<size_t>(index)]; }
  const TIEImagingObject& GetMark(int32_t index) const {
    return marks_[static_cast<size_t>(index)];
  }
  // Appends a mark as the program makes them: attributes zero but for the reserved word that
  // marks of this program carry and the visible flag.
  TIEImagingObject& AddMark();

  // Appends the marks of an annotation tag's data (the caller clears first when it wants only
  // those). True when the whole data was read; false when it is damaged, in which case the
  // marks completed before the damage are kept. Clears the changed-by-user flag.
  bool ParseTagData(std::span<const uint8_t> data);
  // The data for the page's annotation tag; empty when there are no marks.
  std::vector<uint8_t> BuildTagData() const;
  // The identities of the marks, in their order; given back to marks parsed from the data
  // built of them (the same marks in the same order), which have new ones. SetMarkIds does
  // nothing when the counts differ.
  std::vector<uint64_t> MarkIds() const;
  void SetMarkIds(const std::vector<uint64_t>& ids);

  // The marks follow their page from a grid of oldWidth x oldHeight pixels into one of
  // newWidth x newHeight over the same sheet (the load made its pixels square): every place and
  // size they hold in page pixels is scaled by the columns and rows. The edges of areas (boxes,
  // texts, pictures and marks of other kinds) go where the edges of their pixels go; the points
  // of lines go to the pixel their centre falls in, so that a straight line stays straight.
  // Font heights scale with the rows and font widths with the columns, so that a text keeps
  // its place on the sheet in its box; line sizes scale by the geometric mean of both. Nothing
  // moves when a size is not positive.
  void MoveToGrid(int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight);
  // The same for a new grid that holds the area of the old one whose top left pixel is (left,
  // top), oldWidth x oldHeight pixels (a crop, or a page resized: that area at another size):
  // places move by the area's corner and scale by its size.
  void MoveToGrid(int32_t left, int32_t top, int32_t oldWidth, int32_t oldHeight, int32_t newWidth,
                  int32_t newHeight);

  // Set by the program when the user changed the annotations since they were read.
  bool ChangedByUser = false;

 private:
  TIOParamsVals* owner_;
  std::vector<TIEImagingObject> marks_;
};
