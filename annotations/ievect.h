// TVavodIvVect: the annotation view. The page view (TVavodIvView) with a layer of vector
// objects (TIEVectObjects) drawn over its image: object and measure settings, the object mouse
// mode and how it coexists with the page view's own mouse interaction, measure units, grips
// over the selected objects, fast drawing while a mouse button is down with one full-quality
// redraw after it is released, object queries in window coordinates, and the events the main
// window handles.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "annotations/iememocharinfo.h"
#include "annotations/ievectobjects.h"
#include "platform/tstream.h"
#include "views/vavodivview.h"

class QLineEdit;
class QMenu;
class QTextEdit;
class QTimer;
enum class TIEUndoSource : uint8_t;

// The object mouse mode: a set of these bits.
using TIEVObjectMouseMode = int32_t;
inline constexpr TIEVObjectMouseMode vmmMeasureArea = 0x1;    // area of the page view's selection
inline constexpr TIEVObjectMouseMode vmmMeasureLength = 0x2;  // length of its polygon selection
inline constexpr TIEVObjectMouseMode vmmLine = 0x4;
inline constexpr TIEVObjectMouseMode vmmBox = 0x8;
inline constexpr TIEVObjectMouseMode vmmEllipse = 0x10;
inline constexpr TIEVObjectMouseMode vmmBitmap = 0x20;
inline constexpr TIEVObjectMouseMode vmmText = 0x40;
inline constexpr TIEVObjectMouseMode vmmSelect = 0x80;
inline constexpr TIEVObjectMouseMode vmmDragLength = 0x100;
inline constexpr TIEVObjectMouseMode vmmRuler = 0x200;
inline constexpr TIEVObjectMouseMode vmmPolyline = 0x400;
inline constexpr TIEVObjectMouseMode vmmAngle = 0x800;
inline constexpr TIEVObjectMouseMode vmmMemo = 0x1000;
inline constexpr TIEVObjectMouseMode vmmLineLabel = 0x2000;
inline constexpr TIEVObjectMouseMode vmmEditPolyline = 0x4000;
inline constexpr TIEVObjectMouseMode vmmDragOnly = 0x8000;  // kept beside the tool bit
inline constexpr TIEVObjectMouseMode vmmUserObject = 0x10000;

// Where object undo snapshots go.
enum class TIEVUndoMode : uint8_t { ieumSeparated = 0, ieumShared = 1 };

class TVavodIvVect : public TVavodIvView, public TIEVectObjects {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(TVavodIvVect& sender)>;
  using TObjectEvent = std::function<void(TVavodIvVect& sender, int32_t hobj)>;
  using TMoveResizeEvent = std::function<void(TVavodIvVect& sender, int32_t hobj, int32_t grip,
                                              int32_t& offsetX, int32_t& offsetY)>;
  using TMeasureHintEvent = std::function<void(TVavodIvVect& sender, std::string& text, double value)>;
  using TDragLenEndEvent = std::function<void(TVavodIvVect& sender, double value)>;
  using TDrawObjectEvent = std::function<void(TVavodIvVect& sender, int32_t hobj, TBitmap& destination,
                                              const TRect& destRect, bool& handled)>;

  explicit TVavodIvVect(QWidget* parent = nullptr);
  ~TVavodIvVect() override;

  // --- Object mouse mode ---
  TIEVObjectMouseMode GetObjectMouseMode() const { return objectMouseMode_; }
  // Ends any gesture; keeps only the tool bit newly set (with the drag-only bit), or the value
  // as given when no bit was newly set. A tool bit empties the page view's interaction.
  void SetObjectMouseMode(TIEVObjectMouseMode mode);
  // A non-empty interaction clears the object tool bits (all but the measures and drag-only).
  void SetMouseInteract(TIEMouseInteract value) override;
  // Ends any mouse gesture and in-place editing.
  using TIEVectObjects::EndEditing;

  // --- Measuring ---
  bool MeasureToMouse = true;
  // The measure hint: shown for the measure modes, at its last position.
  bool GetMeasureHintVisible() const { return measureHintVisible_; }
  TPoint GetMeasureHintPosition() const { return measureHintPos_; }
  // Square units of the page view's selection: its polygons when it has more than two points,
  // else the set pixels of a 1-bit mask, else 0.
  double MeasuredArea();

  // --- Grips ---
  // Half size of a grip in window pixels.
  int32_t GripSize = 5;
  // 0 square, 1 circle.
  int32_t GripShape = 1;
  TColor GripPenColor = clBlack;
  TColor GripBrushColor = 0xBAFFFF;
  // A grip picture (drawn centred on each grip point in place of the shape); setting one makes
  // GripSize half its larger side.
  const QImage& GetObjGripImage() const { return gripImage_; }
  void SetObjGripImage(const QImage& image);
  bool CenterGrip = false;

  // --- Settings ---
  bool CreateCentered = false;
  bool PointsOutsideImage = false;
  int32_t PolylineEndMode = 0;
  bool MoveOutsideImage = true;
  bool RubberBandSelection = true;
  bool EditTextAfterCreate = true;
  bool SelectOnMouseDown = true;
  // The view's own keep-proportions setting: pictures are made, and objects resized by a grip,
  // in their proportions as when Alt is held.
  bool KeepProportions = false;
  // While 1, a mouse up does nothing of the object handling (no object is made, nothing is
  // selected); the host sets it around gestures it handles itself.
  int32_t Tag = 0;
  int32_t ObjUndoLimit = 1;
  bool ObjAutoUndo = false;
  TIEVUndoMode ObjUndoMode = TIEVUndoMode::ieumSeparated;
  // Objects are drawn fast (no smoothing or blending) while a mouse button is down.
  bool AllowFastDrawing = true;
  // No object is drawn over the page (the page view draws the page alone).
  bool SuppressObjectDrawing = false;
  // Supersampled drawing; repaints.
  void SetDrawAntialiased(bool value);
  bool GetDrawAntialiased() const { return drawAntialiased_; }
  // Objects were drawn in the last paint.
  int32_t GetDrawnObjectCount() const { return drawnObjects_; }

  // RotateObjects of the layer about the view's image.
  void RotateObjects(uint8_t mode, double angle);

  // --- Object undo (ievect_undo.cpp) ---
  // Where the automatic snapshot before a mouse edit, a removal, a clear or a paste goes, when
  // ObjAutoUndo is on: the view's own list (ieumSeparated) or the undo list of the view's
  // processing component, as an object entry (ieumShared).
  void SaveAutoUndo() override;
  // Whether the last automatic snapshot request found ObjAutoUndo on.
  bool GetLastAutoUndo() const { return lastAutoUndo_; }
  // Pushes a snapshot of every object onto the view's list (the oldest goes beyond
  // ObjUndoLimit; nothing at all with a limit of 0) and fires OnSaveUndo.
  void SaveObjUndo();
  // Restores the newest snapshot (or the one at position, 0 the newest); it stays in the list.
  void UndoObjects() { UndoObjectsAt(0); }
  void UndoObjectsAt(int32_t position);
  void DiscardLastObjUndo();
  void ClearObjUndo();
  int32_t GetObjUndoCount() const { return static_cast<int32_t>(objUndo_.size()); }
  using TSaveUndoEvent = std::function<void(TVavodIvVect& sender, TIEUndoSource source)>;
  TSaveUndoEvent OnSaveUndo;

  // --- Layers and objects together (ievbundle.h) ---
  void SaveImageAndObjectsToStream(TStream& stream, int32_t storage);
  // False, with layers and objects as they were, for a damaged bundle.
  bool LoadImageAndObjectsFromStream(TStream& stream);
  bool LoadImageAndObjectsFromFile(const std::string& fileName);

  // --- The object clipboard (ievect_clipboard.cpp) ---
  // Puts the selected objects on the clipboard (an empty selection puts a block of none);
  // nothing when the clipboard cannot be used.
  void CopyObjectsToClipboard();
  // Whether the clipboard holds annotation objects.
  bool IsObjectsClipboardAvailable() const;
  // Pastes the clipboard's objects moved by (dx, dy) bitmap pixels (PasteObjectsBlock). False,
  // with nothing changed, when it holds none or damaged ones (the reason in GetLoadError()).
  bool PasteObjectsFromClipboard(int32_t dx, int32_t dy);

  // The page view's image and background, then, from another annotation view, copies of its
  // objects and its measure scale (nullptr: no objects).
  void Assign(TVavodIvView* source) override;

  // What the processing component keeps for undo of objects, and of layers with objects.
  bool SaveObjectsForUndo(TStream& stream) override;
  void LoadObjectsForUndo(TStream& stream) override;
  bool SaveObjectsAndLayersForUndo(TStream& stream) override;
  void LoadObjectsAndLayersForUndo(TStream& stream) override;

  // --- Mouse gestures (ievect_mouse.cpp) ---
  // The first selected object with a grip under the window point: its position in the
  // selection (-4 none) and the grip code: 1 (Left, Top), 2 (Right, Bottom), 3 the object
  // itself, 4 (Right, Top), 5 (Left, Bottom), 6 to 9 the middles of the left, right, top and
  // bottom edges, 10 to 12 the points of an angle; 0 none.
  int32_t FindGripAt(int32_t x, int32_t y, int32_t& grip);
  // Selects or deselects the selectable object nearest to the window point as a click does
  // (Shift adds and removes); at mouse down a press on a selected object is left for the
  // mouse up.
  void SelectByClick(TShiftState shift, int32_t x, int32_t y, bool atMouseDown);
  // Moves the edges that grip 1, 2 or 4 to 9 names by (dx, dy) bitmap pixels; keeping
  // proportions, the edge across follows the proportions of the object's DragStartRect.
  void ResizeObjectByGrip(int32_t hobj, int32_t grip, bool keepProportions, int32_t dx, int32_t dy);
  // Moves the object (an angle's points too) by (dx, dy) bitmap pixels.
  void MoveObjectBy(int32_t hobj, int32_t dx, int32_t dy);
  // The rectangle an angle takes: centred on its vertex, reaching the larger coordinates of
  // its two other points.
  static TRect AngleBoundingRect(const TIEVObjectRecord& record);
  // The length the last distance measure gave, in the measure unit.
  double GetMeasuredLength() const { return measuredLength_; }
  // Shows the measure hint at the window point: the area of the page view's selection, or the
  // length of the distance being measured, in the measure unit (a value of 0 shows the last
  // one). OnMeasureHint may change the text.
  void DrawMeasureHint(int32_t x, int32_t y);
  const std::string& GetMeasureHintText() const { return measureHintText_; }
  // The length of the page view's polygon selection in the measure unit: a polygon followed by
  // another is closed; the last one is closed once it is finished (with more than 2 points),
  // and while it is being drawn the segment to the window point (mouseX, mouseY) counts too
  // when MeasureToMouse is on.
  double PolylineLength(int32_t mouseX, int32_t mouseY);

  // --- In-place text editing (ievect_textedit.cpp) ---
  // Starts editing the object made the edited one (a double click, F2, a new text object): a
  // line editor over a text object, a rich text editor over a memo, placed over the object and
  // styled like it. Nothing but forgetting it for an object that is not text-editable.
  void ActivateTextEdit();
  // Puts the editor's text into the edited object (a memo as rich text), sizing the object to
  // its text when it sizes itself, and hides the editor.
  void DeactivateTextEdit();
  bool IsTextEditing() const { return edited_ >= 0; }
  // Makes the object the edited one and starts editing it.
  void EditObjectText(int32_t hobj);
  // Places and styles the editor over the edited object at the view's zoom and scroll.
  virtual void UpdateTextEditorBounds();
  // The editors, while they are in use (for the host and tests).
  QLineEdit* GetTextEditor() const { return textEditor_; }
  QTextEdit* GetMemoEditor() const { return memoEditor_; }
  using TTextKeyEvent = std::function<void(TVavodIvVect& sender, int32_t& key, TShiftState shift)>;
  // A key pressed in an editor, before the editor handles it; a handler that sets key to 0
  // keeps it from the editor.
  TTextKeyEvent OnTextKeyDown;
  TNotifyEvent OnActivateTextEdit;
  TNotifyEvent OnDeactivateTextEdit;
  // The caret or the selection moved in an edited memo.
  TNotifyEvent OnTextEditCursorMoved;
  // The character attributes of the edited memo's selection, sizes in points as stored (not at
  // the view's zoom); a default set when no memo is edited.
  TIEMemoEditCharInfo GetMemoSelectionCharInfo();
  // Applies one attribute (TMemoAttribute) of info to the edited memo's selection and gives
  // the memo editor the focus; nothing when no memo is edited.
  void SetMemoSelectionCharInfo(const TIEMemoEditCharInfo& info, int32_t attribute);
  // The edited memo's context menu (Undo, Cut, Copy, Paste, Delete, Select All), its items
  // enabled by what the editor and the clipboard allow; nullptr when no memo is edited. The
  // editor shows it at a right click; the caller owns it.
  QMenu* CreateMemoContextMenu();

  // --- Burning into the view's own image; the objects stay ---
  void MergeAllObjectsIntoImage(bool antialias);
  void MergeObjectIntoImage(int32_t hobj, bool antialias);

  // --- Coordinates (the page view's) ---
  int32_t XBmp2Scr(int32_t x) const override { return TVavodIvView::XBmp2Scr(x); }
  int32_t YBmp2Scr(int32_t y) const override { return TVavodIvView::YBmp2Scr(y); }
  int32_t XScr2Bmp(int32_t x) const override { return TVavodIvView::XScr2Bmp(x); }
  int32_t YScr2Bmp(int32_t y) const override { return TVavodIvView::YScr2Bmp(y); }
  void SetDpiX(int32_t dpi) override;
  void SetDpiY(int32_t dpi) override;

  // --- Events ---
  TNotifyEvent OnSelectObject;
  TObjectEvent OnUserSelectObject;
  TObjectEvent OnUserDeselectObject;
  TMeasureHintEvent OnMeasureHint;
  TDragLenEndEvent OnDragLenEnd;
  TNotifyEvent OnVectorialChanged;
  TNotifyEvent OnBeforeVectorialChanged;  // for the host; the view never fires it
  TObjectEvent OnNewObject;
  // Fired for every selected object before each step of a drag by a grip (the handler may
  // change the step), and once more when the button is released, with an empty step that
  // nothing follows: the objects then lie where the view draws them.
  TMoveResizeEvent OnObjectMoveResize;
  TObjectEvent OnObjectClick;
  TObjectEvent OnObjectDblClick;
  TObjectEvent OnObjectOver;
  TDrawObjectEvent OnBeforeDrawObject;
  TDrawObjectEvent OnAfterDrawObject;

  // Event slots, each firing its event when it is assigned.
  virtual void DoNewObject(int32_t hobj);
  virtual void DoUserSelectObject(int32_t hobj);
  virtual void DoUserDeselectObject(int32_t hobj);
  virtual void DoObjectClick(int32_t hobj);
  virtual void DoObjectDblClick(int32_t hobj);
  virtual void DoObjectOver(int32_t hobj);
  virtual void DoObjectMoveResize(int32_t hobj, int32_t grip, int32_t& offsetX, int32_t& offsetY);
  // Marks the objects changed and fires OnVectorialChanged.
  void DoVectorialChanged() override;
  // Fires OnVectorialChanged once after each DoVectorialChanged (the first step of a drag).
  virtual void DoVectorialChangedOnce();
  bool GetObjectsModified() const { return modified_; }
  void SetObjectsModified(bool value) { modified_ = value; }

  // Fast drawing is on (a mouse button went down during a paint); the quality redraw follows.
  bool IsFastDrawing() const override { return fastDrawing_ && AllowFastDrawing; }

 protected:
  void Paint() override;
  void DrawImageAndObjects(TIEBitmap& display) override;
  // After the page view's handling, a key goes to the user object when it is the only one
  // selected.
  void KeyDown(int32_t& key, TShiftState shift) override;
  // Mouse gestures: objects of the current tool are made, selected, moved and resized.
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  // A double click reaches MouseDown with ssDouble.
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  // The focus goes on to the editor while an object is edited; gaining and losing the focus
  // repaints.
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  // Ends the gesture and in-place editing; a polyline or angle half made stays as it is.
  void EndEditing() override;
  // Keys of the editors: Enter ends a text's editing, Esc ends it (a text taking back its last
  // change first), Tab stays in the text. A resize of the view itself ends the gesture and
  // in-place editing.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The edited object is not painted: its editor shows it.
  int32_t EditedObject() const override { return edited_; }
  // Draws every object, the selection grips and the points of an edited polyline.
  virtual void DrawObjectsOnView(TIEBitmap& display);
  // Grips of every selected object.
  void DrawSelectionGrips(TBitmap& destination);
  // Whether the primary mouse button is down now.
  virtual bool IsPrimaryMouseButtonDown() const;
  // The timer's tick: once the button is up, full quality again.
  void QualityRedraw();
  // The gesture's window points follow the view when it scrolls.
  void ShiftViewCoords(int32_t dx, int32_t dy) override;
  // The ruler being dragged out: from the press point to the band's end, drawn as a ruler of
  // the template (pen, font, unit and style).
  virtual void DrawNewRulerPreview(TBitmap& destination);
  // The angle being placed: its placed points, and the band's end (the mouse) for the points
  // still missing, drawn as an angle of its own style.
  virtual void DrawNewAnglePreview(TBitmap& destination);

  // TIEVectObjects hooks.
  void UpdateView() override { Update(); }
  void DoSelectObject() override;
  void DoBeforeDrawObject(int32_t hobj, TBitmap& destination, const TRect& destRect,
                          bool& handled) override;
  void DoAfterDrawObject(int32_t hobj, TBitmap& destination, const TRect& destRect,
                         bool& handled) override;
  double GetObjectsZoomX() const override { return GetZoomX() / 100; }
  double GetObjectsZoomY() const override { return GetZoomY() / 100; }
  TRect DisplayedImageRect() const override;
  // The page shown; none while the view shows no page.
  std::optional<TRect> ImageBounds() const override;
  int32_t GetObjectsDpiX() const override;
  int32_t GetObjectsDpiY() const override;

 private:
  void DrawGrip(TIECanvas& canvas, int32_t x, int32_t y, bool diamond);

  TIEVObjectMouseMode objectMouseMode_ = 0;
  bool measureHintVisible_ = false;
  TPoint measureHintPos_{0, 0};
  QImage gripImage_;
  bool drawAntialiased_ = false;
  bool fastDrawing_ = false;
  QTimer* qualityTimer_ = nullptr;
  int32_t drawnObjects_ = 0;
  bool modified_ = false;
  bool changedOnce_ = false;
  std::vector<std::unique_ptr<TMemoryStream>> objUndo_;
  bool lastAutoUndo_ = false;

  // Gesture state (ievect_mouse.cpp).
  TPoint ClampToImage(int32_t x, int32_t y) const;
  void DragGrip(TShiftState shift, TPoint point);
  // What a release of the left button ends: an object made, a grip let go, a click.
  void EndGesture(TShiftState shift, int32_t x, int32_t y);
  // The release of a drag that moved or sized objects by a grip: OnObjectMoveResize once more
  // for every selected object, with an empty step, now that they lie where they are drawn.
  void CommitGripDrag();
  void CreateAtMouseUp();
  void FinishPolyline();
  void DropUnusedSnapshot();
  void DrawGestureBand(TIEBitmap& display);
  double DragLength(TPoint end) const;
  bool leftDown_ = false;
  TPoint press_{0, 0};
  TPoint bandEnd_{0, 0};
  TIEVObjectKind creating_ = vokNone;
  int32_t polyline_ = -1;
  TPoint polylineLast_{0, 0};
  int32_t angle_ = -1;
  int32_t grip_ = 0;
  TPoint moved_{0, 0};
  bool doubleClick_ = false;
  bool swallowMove_ = false;
  bool pressOnSelected_ = false;
  bool gestureChanged_ = false;
  bool snapshotTaken_ = false;
  // Undo snapshots taken so far, into either list: a press tells by it whether its host's
  // handler took one.
  uint64_t snapshotsTaken_ = 0;
  double measuredLength_ = 0;
  TIEVObjectRecord* EditablePolyline();
  void DragPolylinePoint(TPoint point);
  void EditPolylineAtMouseUp(TShiftState shift, int32_t x, int32_t y);
  std::string measureHintText_;
  double lastMeasure_ = 0;
  int32_t editPoint_ = -1;
  int32_t editSegment_ = -1;
  // The point or segment of the selected polyline under the window point, as stored (the
  // polyline is not changed); -1 each for none.
  void PolylinePartAt(int32_t x, int32_t y, int32_t& point, int32_t& segment) const;
  void UpdateCursor(TShiftState shift, int32_t x, int32_t y);
  // The user object under the window point (distance 0), -1 none; the one the mouse is over.
  int32_t UserObjectAt(int32_t x, int32_t y) const;
  void TellUserObjects(TShiftState shift, int32_t x, int32_t y);
  int32_t hoveredUser_ = -1;
  void EndTextEditing();
  void AutoSizeWhileTyping();
  TRect EditedScreenRect() const;
  // Sizes of the memo editor's characters are shown at the view's zoom; this is the zoom they
  // are shown at now.
  void ScaleMemoEditor(double zoom);
  int32_t edited_ = -1;
  double memoZoom_ = 100;
  QLineEdit* textEditor_ = nullptr;
  QTextEdit* memoEditor_ = nullptr;
};
