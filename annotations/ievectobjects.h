// TIEVectObjects: the layer of annotation objects that the annotation view (TVavodIvVect)
// shows over its page. It owns the objects and everything they share: the record store, the
// drawing order (z-order), the selection, the template from which new objects are made, and
// the table of pictures that objects share. Objects are reached through handles (ievobject.h):
// an object's handle is the index of its record and stays valid until the object is removed;
// every accessor checks the handle it is given, and an unknown handle reads as an empty
// object and changes nothing.
//
// The layer needs no window: it draws its objects onto platform bitmaps and burns them into
// page images, so hidden workbenches and worker threads can use it as it is. The view derives
// from it and overrides the hooks below to repaint, convert coordinates and fire its events.
//
// Implemented by topic: ievectobjects.cpp (store, template, selection, shared pictures),
// ievectobjects_access.cpp (the property accessors), ievectobjects_draw.cpp and
// ievectobjects_kinds.cpp (drawing and burning in), ievectobjects_query.cpp (hit testing and
// object queries).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "annotations/ievobject.h"
#include "io/iotypes.h"
#include "platform/tcolor.h"
#include "platform/tgraphics.h"
#include "platform/tpoint.h"

class TBitmap;
class TIEBitmap;
class TIECanvas;
class TStream;
struct TIEVClipboardObject;
struct TIEVLayerData;
struct TIEVReadLimits;

class TIEVectObjects {
 public:
  TIEVectObjects();
  virtual ~TIEVectObjects();
  TIEVectObjects(const TIEVectObjects&) = delete;
  TIEVectObjects& operator=(const TIEVectObjects&) = delete;

  // --- Records, order and lookup ---
  // The record of a handle: the template for -1, the last record for -2, nullptr for a handle
  // that names no object (-3, -4, removed or out of range).
  const TIEVObjectRecord* GetObjRecord(int32_t hobj) const;
  // Appends a copy of record (owned data duplicated, the picture shared or copied, the corners
  // ordered for kinds that keep an ordered rectangle) at the top of the z-order; returns its
  // handle. The caller repaints.
  int32_t AddObjectCopy(const TIEVObjectRecord& record);
  // A copy of the template; repaints.
  int32_t AddObjectFromTemplate();
  // Nothing for an unknown handle. Takes the automatic undo snapshot first.
  void RemoveObject(int32_t hobj);
  // Removes every object and empties the picture table but for the template's picture. Takes
  // the automatic undo snapshot first.
  void ClearObjects();
  // Adds a copy of the object (its picture copied into a new entry of the target's table, its
  // user data with it) at the top of target's z-order; returns its handle there, -4 for an
  // unknown handle. The target repaints.
  int32_t CopyObjectTo(int32_t hobj, TIEVectObjects& target);
  // Copies every object in z-order.
  void CopyAllObjectsTo(TIEVectObjects& target);
  int32_t ObjectCount() const { return static_cast<int32_t>(zorder_.size()); }
  // Changes whenever a handle may come to name another object: all objects replaced (cleared,
  // loaded) or the newest record removed, whose handle the next object gets. A handle taken
  // together with the serial names the same object while the serial is unchanged.
  uint64_t HandleSerial() const { return handleSerial_; }
  int32_t SelectedCount() const { return static_cast<int32_t>(selection_.size()); }
  // The handle at a z-order position (0 drawn first), -1 outside the list.
  int32_t GetObjectHandle(int32_t position) const;
  // The topmost object whose name equals name byte for byte, -1 when none.
  int32_t FindObjectByName(const std::string& name) const;
  // (0, 0, the largest max(Left, Right) + 1, the largest max(Top, Bottom) + 1); all zero
  // without objects.
  TRect GetObjectsExtent() const;

  // Turns every object by angle degrees, counter-clockwise on the screen for positive angles.
  // Mode 1 turns about the image of imageWidth x imageHeight as a page turn of 90, 180 or 270
  // degrees does (any other angle about the image centre); every other mode turns each object
  // about its own centre. Pictures of picture objects turn with them (each shared picture
  // once); texts turn their font.
  void RotateObjects(uint8_t mode, double angle, int32_t imageWidth, int32_t imageHeight);

  // --- Selection ---
  void SelectObject(int32_t hobj);
  // Every object lying inside (0, 0)-(1000000, 1000000).
  void SelectAllObjects();
  void UnselectObject(int32_t hobj);
  void UnselectAllObjects();
  // The handle at that position of the selection, -4 outside it.
  int32_t GetSelectedObject(int32_t position) const;
  bool IsSelected(int32_t hobj) const;
  // Adds the objects (hobj, or every object for -3) lying inside the bitmap rectangle, edges
  // included.
  void SelectObjectsInRect(int32_t hobj, int32_t left, int32_t top, int32_t right, int32_t bottom);

  // --- Rectangle and kind --- (setters repaint unless hobj is -1)
  TRect GetObjRect(int32_t hobj) const;
  void SetObjRect(int32_t hobj, const TRect& rect);
  int32_t GetObjLeft(int32_t hobj) const;
  void SetObjLeft(int32_t hobj, int32_t value);  // moves the object horizontally
  int32_t GetObjTop(int32_t hobj) const;
  void SetObjTop(int32_t hobj, int32_t value);    // moves the object vertically
  int32_t GetObjWidth(int32_t hobj) const;        // |Right - Left| + 1
  void SetObjWidth(int32_t hobj, int32_t value);  // Right = Left + value - 1
  int32_t GetObjHeight(int32_t hobj) const;
  void SetObjHeight(int32_t hobj, int32_t value);
  TIEVObjectKind GetObjKind(int32_t hobj) const;
  // Text kinds (6, 11, 12) get a font (the template's, when it has one) and a text when they
  // lack them; rulers, angles and memos get a font.
  void SetObjKind(int32_t hobj, TIEVObjectKind kind);

  // --- Look ---
  TColor GetObjPenColor(int32_t hobj) const;
  void SetObjPenColor(int32_t hobj, TColor color);
  void SetObjPenStyle(int32_t hobj, TPenStyle style);
  int32_t GetObjPenWidth(int32_t hobj) const;
  void SetObjPenWidth(int32_t hobj, int32_t width);
  TColor GetObjBrushColor(int32_t hobj) const;
  void SetObjBrushColor(int32_t hobj, TColor color);
  TBrushStyle GetObjBrushStyle(int32_t hobj) const;
  void SetObjBrushStyle(int32_t hobj, TBrushStyle style);
  bool GetObjHighlight(int32_t hobj) const;
  void SetObjHighlight(int32_t hobj, bool highlight);
  int32_t GetObjTransparency(int32_t hobj) const;
  void SetObjTransparency(int32_t hobj, int32_t alpha);
  void SetObjLineStartShape(int32_t hobj, uint8_t shape);
  void SetObjLineEndShape(int32_t hobj, uint8_t shape);
  void SetObjTextAlign(int32_t hobj, uint8_t align);
  void SetObjStoredTextOption(int32_t hobj, uint8_t option);
  void SetObjMemoBorderStyle(int32_t hobj, uint8_t style);
  void SetObjMemoBackgroundStyle(int32_t hobj, TBrushStyle style);
  void SetObjMemoMarginLeft(int32_t hobj, double margin);
  void SetObjMemoMarginTop(int32_t hobj, double margin);
  void SetObjMemoMarginRight(int32_t hobj, double margin);
  // The application's data block, stored with the object.
  void SetObjUserData(int32_t hobj, std::span<const uint8_t> data);

  // --- Text and name ---
  // Carriage returns are dropped (line feeds stay); the memo character lists are freed.
  void SetObjText(int32_t hobj, const std::string& text);
  std::string GetObjText(int32_t hobj) const;
  void SetObjName(int32_t hobj, const std::string& name);
  std::string GetObjName(int32_t hobj) const;
  // The object's identity (TIEVObjectRecord::Id); 0 for no object.
  void SetObjId(int32_t hobj, uint64_t id);
  uint64_t GetObjId(int32_t hobj) const;
  // The identities of the objects in their drawing order (as ObjectCount and GetObjectHandle
  // go); given back to the objects loaded from a stream they were saved to, which have new
  // ones. SetObjectIds does nothing when the counts differ.
  std::vector<uint64_t> ObjectIds() const;
  void SetObjectIds(const std::vector<uint64_t>& ids);

  // --- Font --- (setters leave an object without font alone but still repaint)
  // Creates the font when missing, takes face, height, escapement and styles, and the font's
  // colour as the pen colour.
  void SetObjFont(int32_t hobj, const TFont& font);
  int32_t GetObjFontHeight(int32_t hobj) const;  // 0 without font
  void SetObjFontHeight(int32_t hobj, int32_t height);
  std::string GetObjFontName(int32_t hobj) const;
  void SetObjFontName(int32_t hobj, const std::string& name);  // 31 bytes kept
  // How far apart in bitmap pixels the top and bottom of a memo must lie for one line of its
  // font to show inside its insets when drawn at the vertical zoom (percent); 0 for no memo.
  int32_t GetMemoLineHeight(int32_t hobj, double zoomY) const;
  TFontStyles GetObjFontStyles(int32_t hobj) const;
  void SetObjFontStyles(int32_t hobj, TFontStyles styles);

  // --- Polyline points ---
  int32_t GetObjPolylinePointCount(int32_t hobj) const;
  // The stored point mapped into the current rectangle; false for an index outside the list.
  bool GetObjPolylinePoint(int32_t hobj, int32_t index, TPoint& point) const;
  // Replaces the points; the rectangle becomes their bounding box. Always repaints.
  void SetObjPolylinePoints(int32_t hobj, std::span<const TPoint> points);
  // Appends a point unless it equals the last one; the rectangle grows to hold it.
  void AddPolylinePoint(int32_t hobj, int32_t x, int32_t y);

  // --- Pictures ---
  // The object's picture in the shared table (not to be freed), nullptr without one.
  TIEBitmap* GetObjBitmap(int32_t hobj) const;
  // AssignObjBitmap, then repaint.
  void SetObjBitmap(int32_t hobj, TIEBitmap* bitmap);
  // Releases the object's entry; nullptr leaves it without picture; otherwise an equal entry
  // is shared (with ShareBitmaps) or a copy is stored in a new entry.
  void AssignObjBitmap(int32_t hobj, TIEBitmap* bitmap);
  // Loads the picture from a file or a stream of the given format; false, with the picture
  // unchanged, when it cannot be loaded. No repaint.
  bool SetObjBitmapFromFile(int32_t hobj, const std::string& fileName);
  bool SetObjBitmapFromStream(int32_t hobj, TStream& stream, TIOFileType format);
  // A 24-bit picture of the given size showing a system icon (32513: the error icon; an icon
  // the program does not draw leaves the picture white).
  void SetObjBitmapFromIcon(int32_t hobj, int32_t iconId, int32_t width, int32_t height);
  // The object uses table entry index (shared with ShareBitmaps, else copied); a negative
  // index only drops its picture.
  void ShareObjBitmapIndex(int32_t hobj, int32_t index);
  TIEBitmap* GetSharedBitmap(int32_t index) const;
  int32_t FindSharedBitmap(TIEBitmap* bitmap) const;
  // Drops empty entries, keeping the order, and renumbers the template and every object.
  void PackSharedBitmaps();
  int32_t SharedBitmapCount() const { return static_cast<int32_t>(pictures_.size()); }
  // References of an entry (0 for an empty entry or an index outside the table).
  int32_t SharedBitmapReferences(int32_t index) const;

  // --- Settings ---
  bool GetShareBitmaps() const { return shareBitmaps_; }
  void SetShareBitmaps(bool share) { shareBitmaps_ = share; }
  TIEUnits GetMUnit() const { return unit_; }
  // Also the template's ruler unit; recomputes the unit factors.
  void SetMUnit(TIEUnits unit);
  int32_t GetFloatDigits() const { return floatDigits_; }
  void SetFloatDigits(int32_t digits);
  int32_t GetFloatPrecision() const { return floatPrecision_; }
  void SetFloatPrecision(int32_t precision);
  double GetMeasureScale() const { return measureScale_; }
  void SetMeasureScale(double scale);
  // Units per bitmap pixel of a unit, horizontally and vertically, at the layer's resolution,
  // times the measure scale.
  void ComputeUnitFactors(double& fx, double& fy, TIEUnits unit) const;
  double GetUnitFactorX() const { return unitFactorX_; }
  double GetUnitFactorY() const { return unitFactorY_; }
  bool GetZoomObjectsWidth() const { return zoomObjectsWidth_; }
  void SetZoomObjectsWidth(bool zoom);
  TResampleFilter GetBitmapResampleFilter() const { return resampleFilter_; }
  void SetBitmapResampleFilter(TResampleFilter filter);
  bool GetObjAntialias() const { return objAntialias_; }
  void SetObjAntialias(bool antialias);
  bool GetObjectsHidden() const { return objectsHidden_; }
  // Repaints when the value changes.
  void SetObjectsHidden(bool hidden);
  // Turned text of rulers whose line points left, and the reflex angle of angle objects.
  bool RulerTextUpright = true;
  bool AngleReflex = false;

  // --- Drawing (ievectobjects_draw.cpp) ---
  // Draws one object onto destination; with useViewZoom through the view's coordinate
  // conversion, otherwise in bitmap pixels; with clipToView objects outside the displayed
  // image are skipped. True when the object was drawn.
  bool DrawObject(TIEVObjectRecord& record, int32_t hobj, TBitmap& destination, bool clipToView,
                  bool useViewZoom);
  // Every object in z-order (hobj -3) or one object, blending the transparent, shadowed and
  // highlighting ones.
  void DrawObjectsOnBitmap(TBitmap& destination, int32_t hobj, bool clipToView, bool useViewZoom);
  // --- Hit testing and queries (ievectobjects_query.cpp) ---
  // The distance in bitmap pixels from (x, y) to the object: to its outline or, for filled
  // shapes, texts and pictures, 0 inside it.
  double ObjectDistance(const TIEVObjectRecord& record, int32_t x, int32_t y) const;
  // The visible object nearest to the bitmap point among those overlapping the shown part of
  // the image (only selectable ones when asked), the upper one on ties; -3 when there is none
  // or it lies farther than MaxHitDistance window pixels.
  int32_t FindNearestObject(int32_t x, int32_t y, bool selectableOnly, double& distance) const;
  // The same for a window point, over every visible object.
  int32_t FindObjectAt(int32_t x, int32_t y, double& distance) const;
  // How many of an angle's points are placed (leading points whose x is not IEV_POINT_NOT_SET).
  static int32_t AnglePointsSet(const TIEVObjectRecord& record);
  // The bounding box of a polyline's stored points and the factors that map them into its
  // rectangle (1 where the stored extent is zero).
  static void PolylineScale(const TIEVObjectRecord& record, TRect& extent, double& sx, double& sy);
  // A box with a clear brush is hit inside too, not only on its outline.
  bool HitBoxInterior = false;
  // Transparent pixels of pictures are not hits.
  bool AlphaHitTest = true;
  // The farthest a hit may lie, in window pixels; -1 no limit.
  int32_t MaxHitDistance = -1;

  // --- Annotation data (ievectobjects_file.cpp; the block is described in ievfile.h) ---
  // Writes every object with the pictures it uses as an IEV block at the stream's position,
  // which ends at the block's end. Empty entries of the picture table are dropped first.
  void SaveObjectsToStream(TStream& stream);
  // Replaces every object, the picture table and the measure scale by those of the IEV block
  // at the stream's position; the position ends after the block. False, with nothing changed
  // and the reason in GetLoadError(), when the stream holds no block of a known version or a
  // damaged one.
  bool LoadObjectsFromStream(TStream& stream);
  // Why the last load failed; empty after a load that succeeded.
  const std::string& GetLoadError() const { return loadError_; }
  // The two halves of LoadObjectsFromStream, for loads that must check other data before
  // anything changes: reading the block into data (false, with the reason in GetLoadError(),
  // when it is damaged; the position ends after the block otherwise), and putting what was
  // read in place of every object, picture and the measure scale.
  bool ReadObjectsBlock(TStream& stream, TIEVLayerData& data);
  bool ReadObjectsBlock(TStream& stream, TIEVLayerData& data, const TIEVReadLimits& limits);
  void CommitObjects(TIEVLayerData&& data);
  // An annotation file: written whole to a new file that then replaces fileName (false, with
  // fileName untouched, when it cannot be written), and read (false, with the reason in
  // GetLoadError(), for an empty name, a file that cannot be opened or damaged data).
  bool SaveObjectsToFile(const std::string& fileName);
  bool LoadObjectsFromFile(const std::string& fileName);
  // The same within limits of the caller's (a stamp file's, say).
  bool LoadObjectsFromFile(const std::string& fileName, const TIEVReadLimits& limits);
  // Writes the object's record (every object in z-order for -3) in the current version.
  void WriteObjectRecord(TStream& stream, int32_t hobj);
  // Reads one record of the version at the stream's position and adds its object (a group
  // adds its members) at the top of the z-order; returns the new handle, -4 for a group.
  // Without keepPictureIndex the object gets no picture. Throws EIEVDamaged (nothing added,
  // the position unchanged) for damaged data.
  int32_t ReadObjectRecord(TStream& stream, uint8_t version, bool keepPictureIndex);
  // Pastes an object clipboard block (annotations/ievclipboard.h): takes the automatic undo
  // snapshot, removes the selected objects and adds the block's objects moved by (dx, dy)
  // bitmap pixels, each with its own copy of its picture, selected in the block's order. On a
  // layer that lies on an image (ImageBounds) the pasted objects, moved together, end inside
  // it: where the box around them would leave the image they go to the nearest place within
  // it, and a box wider or higher than the image starts at its left or top edge; their size is
  // kept. False, with nothing changed (the selection kept) and the reason in GetLoadError(),
  // for a damaged block.
  bool PasteObjectsBlock(std::span<const uint8_t> block, int32_t dx, int32_t dy);

  // Burns objects (hobj -3: all) into a page image of any pixel format in bitmap coordinates;
  // nothing while the objects are hidden. Formats other than 24-bit are drawn on a 24-bit copy
  // and converted back. The objects stay.
  void MergeObjectsIntoBitmap(TIEBitmap& target, bool antialias, int32_t hobj);

 protected:
  // Repaints the window showing the objects; nothing for a layer without one.
  virtual void UpdateView() {}
  // The selection changed.
  virtual void DoSelectObject() {}
  // Objects were changed, added or removed.
  virtual void DoVectorialChanged() {}
  // Ends any mouse gesture and in-place text editing before objects go.
  virtual void EndEditing() {}
  // The automatic undo snapshot taken before objects are removed (the view keeps object undo).
  virtual void SaveAutoUndo() {}
  // Fired around the drawing of each visible object; a before-handler that sets handled
  // suppresses the object's own drawing.
  virtual void DoBeforeDrawObject(int32_t hobj, TBitmap& destination, const TRect& destRect,
                                  bool& handled);
  virtual void DoAfterDrawObject(int32_t hobj, TBitmap& destination, const TRect& destRect,
                                 bool& handled);

  // The view's coordinates: bitmap to window, the zoom (1.0 = 100 %) and the window rectangle
  // where the image is shown. The plain layer shows bitmap pixels 1:1 everywhere.
  virtual int32_t XBmp2Scr(int32_t x) const { return x; }
  virtual int32_t YBmp2Scr(int32_t y) const { return y; }
  virtual int32_t XScr2Bmp(int32_t x) const { return x; }
  virtual int32_t YScr2Bmp(int32_t y) const { return y; }
  virtual double GetObjectsZoomX() const { return 1.0; }
  virtual double GetObjectsZoomY() const { return 1.0; }
  virtual TRect DisplayedImageRect() const;
  // The image the objects lie on, in bitmap coordinates (its first to its last pixel); none
  // for the plain layer, which lies on no image.
  virtual std::optional<TRect> ImageBounds() const { return std::nullopt; }
  // The resolution used for measure units.
  virtual int32_t GetObjectsDpiX() const;
  virtual int32_t GetObjectsDpiY() const;
  // The object edited in place (-1 none): it is not painted meanwhile.
  virtual int32_t EditedObject() const { return -1; }
  // Objects are drawn without smoothing or blending while the user drags (fast drawing).
  virtual bool IsFastDrawing() const { return false; }
  // Pictures are stretched without their filter while objects are moved or resized.
  virtual bool IsMovingObjects() const { return false; }

  // The unit factors follow a change of resolution or unit.
  void RecomputeUnitFactors();
  // A measured value formatted with the layer's precision and digits, a space and the label of
  // the unit (an index of TIEUnits: "pixels", "inches", "km", "mt", "cm", "mm", ...).
  std::string FormatMeasureWithUnit(double value, size_t unit) const;
  // An object's record (the template for -1) to change in place; nullptr for an unknown handle.
  TIEVObjectRecord* MutableRecord(int32_t hobj) { return Record(hobj); }
  // Draws a record that is no object (yet) onto destination through the view's coordinate
  // conversion, as an object of its kind is drawn, without the drawing events.
  void DrawPreviewObject(TIEVObjectRecord& record, TBitmap& destination);

 private:
  struct SharedPicture {
    std::unique_ptr<TIEBitmap> picture;
    int32_t references = 0;
  };

  TIEVObjectRecord* Record(int32_t hobj);
  const TIEVObjectRecord* Record(int32_t hobj) const;
  // The further shift that puts objects to be pasted with (dx, dy) inside the image the layer
  // lies on (PasteObjectsBlock).
  TPoint ShiftIntoImage(const std::vector<TIEVClipboardObject>& objects, int32_t dx,
                        int32_t dy) const;
  // Repaints unless hobj is the template.
  void Changed(int32_t hobj);
  // A field of an object (missing for an unknown handle), and setting one (then repaint).
  template <class T>
  T GetField(int32_t hobj, T TIEVObjectRecord::*field, T missing) const;
  template <class T>
  void SetField(int32_t hobj, T TIEVObjectRecord::*field, T value);
  void FreeObjectData(TIEVObjectRecord& record);
  void ReleaseSharedBitmap(int32_t index);
  // Adds a picture entry with one reference (the picture copied); returns its index.
  int32_t AddSharedBitmap(TIEBitmap& picture);
  void AddSelection(int32_t hobj);
  // The rectangle with its corners in order for the kinds that keep them as given.
  static TRect OrderedRect(const TIEVObjectRecord& record);
  void InitTemplate();
  // RemoveObject without ending editing or taking a snapshot.
  void DetachObject(int32_t hobj);

  // Drawing helpers (ievectobjects_draw.cpp, ievectobjects_kinds.cpp).
  struct DrawContext;
  // DrawObject; opaque draws at full opacity (into a layer that is blended afterwards);
  // without notify the drawing events are not fired.
  bool PaintObject(TIEVObjectRecord& record, int32_t hobj, TBitmap& destination, bool clipToView,
                   bool useViewZoom, bool opaque, bool notify = true);
  // Draws an object into the blending layer and blends it onto destination with its alpha,
  // its soft shadow first.
  void BlendObject(TIEVObjectRecord& record, int32_t hobj, TBitmap& destination, bool clipToView,
                   bool useViewZoom);
  // Whether an object must go through the blending layer.
  bool NeedsBlending(const TIEVObjectRecord& record) const;
  // Smoothing of the current drawing: the merge's request while burning in, else ObjAntialias
  // outside fast drawing.
  bool Smoothing() const;
  void DrawKind(DrawContext& dc);
  void DrawLineEnd(DrawContext& dc, uint8_t shape, TPoint end, TPoint other);
  void DrawLineLabel(DrawContext& dc);
  void DrawRuler(DrawContext& dc);
  void DrawAngle(DrawContext& dc);
  void DrawMemoText(DrawContext& dc);
  void DrawPicture(DrawContext& dc, int32_t index, TRect box);
  void DrawHighlight(DrawContext& dc);
  // The measured value formatted with the layer's precision and digits.
  std::string FormatMeasure(double value) const;

  std::vector<std::unique_ptr<TIEVObjectRecord>> records_;
  uint64_t handleSerial_ = 0;
  std::vector<int32_t> zorder_;
  std::vector<int32_t> selection_;
  std::vector<SharedPicture> pictures_;
  TIEVObjectRecord template_;
  bool shareBitmaps_ = true;
  TIEUnits unit_ = TIEUnits::ieuPIXELS;
  int32_t floatDigits_ = 2;
  int32_t floatPrecision_ = 15;
  double measureScale_ = 1.0;
  double unitFactorX_ = 1.0;
  double unitFactorY_ = 1.0;
  bool zoomObjectsWidth_ = true;
  TResampleFilter resampleFilter_ = rfNone;
  bool objAntialias_ = true;
  bool objectsHidden_ = false;
  std::string loadError_;
  // Set while burning in: the antialias flag of the merge replaces ObjAntialias.
  int32_t mergeAntialias_ = -1;
  // The blending layer: transparent but while an object is blended; kept between objects and
  // paints while the destination keeps its size.
  std::unique_ptr<TBitmap> layer_;
};
