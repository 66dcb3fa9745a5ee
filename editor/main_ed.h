// TfrmMainEd: the bitmap page editor, a window of its own in which one page of the open
// document is edited pixel by pixel. The main window opens it modally for the selected page
// (EditPage, edit_page.h), reaching it only through TEditorHost; the page arrives as a 24-bit
// image in the page view IE1; the user paints on it with the tools of the tool window, runs the
// image commands and small dialogs, may switch to another page of the document, and finally
// applies the result to the page (Tag 1) or leaves it unchanged (Tag 0).
//
// Implemented by topic: main_ed.cpp (construction: menus, tool bars, tool window, status bar),
// main_ed_window.cpp (showing, closing, apply, reload, page switch, undo, menu state, busy
// states), main_ed_zoom.cpp (zoom, scrolling and the zoom filter), main_ed_tools.cpp (tools,
// painting, widths, swatches, the Selection menu), main_ed_image.cpp (the Image and Edit menus'
// commands and their dialogs), main_ed_paste.cpp (the floating pasted image), main_ed_layers.cpp
// (text layers).
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/model/page_grid.h"
#include "platform/tcolor.h"
#include "views/vavodivview.h"

class QCheckBox;
class QComboBox;
class QDockWidget;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolBar;
class TEditorHost;
class TEditorPreviews;
class TfrmAboutEd;
class TfrmExif;
class TfrmHistogram;
class TfrmRotate;
class TfrmText;
class TUpDown;

class TfrmMainEd : public QMainWindow {
  Q_OBJECT

 public:
  // Shows a message box with the caption "Bitmap Editor"; replaceable (tests answer it).
  using TMessageBox =
      std::function<QMessageBox::StandardButton(QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons)>;
  // Asks for a colour starting from the given one; nothing when cancelled. Replaceable.
  using TColourChooser = std::function<std::optional<TColor>(TColor initial)>;

  // The window's designed client size, also its minimum size.
  static constexpr int32_t kDesignWidth = 787;
  static constexpr int32_t kDesignHeight = 613;
  // The undo list's length.
  static constexpr int32_t kUndoLimit = 6;
  // The zoom from which the pixel grid is drawn; while text layers exist no grid is drawn.
  static constexpr double kGridThreshold = 500;
  static constexpr double kNoGridThreshold = 500000;

  explicit TfrmMainEd(TEditorHost& host, QWidget* parent = nullptr);
  ~TfrmMainEd() override;

  // --- Controls ---
  TVavodIvView* IE1 = nullptr;  // the page
  TVavodIvView* IE2 = nullptr;  // hidden scratch view of the text layers
  TVavodIvView* IE5 = nullptr;  // the floating pasted image
  QToolBar* TBToolbar1 = nullptr;
  QDockWidget* TBTools = nullptr;
  QLabel* RzStatus1 = nullptr;  // busy state
  QProgressBar* RzProgressBar = nullptr;
  QLabel* RzStatus2 = nullptr;
  QLabel* RzStatus3 = nullptr;  // hints
  QLabel* RzStatus6 = nullptr;
  QLabel* RzStatus5 = nullptr;  // the zoom filter, clickable
  QLabel* RzStatus4 = nullptr;  // the zoom
  QComboBox* CB_Zoom = nullptr;
  QLineEdit* PgEditNr = nullptr;
  QMenu* PopMenu = nullptr;
  QAction* popInser = nullptr;
  QAction* popDelete = nullptr;
  // The tool window: width box, swatches, foreground and background colours.
  QWidget* P1 = nullptr;
  QComboBox* WBox = nullptr;
  QWidget* P2 = nullptr;
  QFrame* ColorPanel = nullptr;
  QFrame* ColorPanelBack = nullptr;
  std::vector<QFrame*> FSwatches;

  // The action of that object name (menu items, tool-bar buttons, tools); nullptr when none.
  QAction* Action(const std::string& name) const;
  // The submenu "Rotate".
  QMenu* mnuRotate = nullptr;

  // --- State ---
  // The result: 1 hands the image to the page, 0 leaves the page as it was.
  int32_t Tag = 0;
  // 0 colour page, 1 black-and-white page, 2 grey page: what the results are kept in.
  int32_t PageColorClass = 0;
  // How the image's grid stands against its page as taken, by the turns, flips, crops, resizes
  // and straightenings that Undo has not taken back, one after another: the page's objects,
  // resolutions and orientation follow it when the image goes into the page.
  TPageGridChange EditorGrid() const;
  // The turns and mirrors of that, composed (a quarter turn left and one right, two half turns,
  // a flip and a mirror with a half turn cancel out).
  TPageTurn EditorTurn() const { return EditorGrid().Turn(); }
  // The image differs from the page.
  bool Modified() const { return FModified; }
  // The page's image and the current colours.
  TIEBitmap& Image() { return *IE1->GetIEBitmap(); }
  TColor ForegroundColour() const { return Foreground; }
  TColor BackgroundColour() const { return BackgroundPaint; }
  void SetForegroundColour(TColor colour);
  void SetBackgroundColour(TColor colour);
  // The tool last chosen (its button's name).
  std::string ActiveTool() const;
  // A pasted image floats over the page.
  bool PasteFloating() const { return FPasteState == kPasteFloating; }
  TMessageBox ShowMessage;
  TColourChooser ChooseColour;
  // The spray's random numbers (seeded once when the window is made).
  std::mt19937 SprayGenerator;

  // --- What the caller does before showing the window (EditPage) ---
  // Navigation, caption, result 0, the view emptied with the page's image in 24 bits, the zoom
  // filter, the page kind with its swatches and the resize item's caption.
  void PrepareForPage();
  // Makes the swatch panels; DisplayPalette colours and shows those of the palette type (0
  // black and white, 1 grey levels, 2 fixed colours).
  void CreatePaletteColors();
  void DisplayPalette(int32_t paletteType);
  // Shows the window modally; returns Tag. When it has closed, the window that owns it (the
  // window that opened it) is the active window again, as after a modal dialog: its shortcuts
  // work at once.
  int32_t ShowModal();

  // --- Window (main_ed_window.cpp) ---
  void Wait(const std::string& text = {});
  void Finished();
  void HardWait(const std::string& text = {});
  void HardFinished();
  void ResetMMenu();
  void CheckClipbrd();
  // Switches to another page (0-based).
  void EditSelectedUpDown(int32_t page);
  void IE1ImageChange();
  void UpdateSelection();
  void mnuApplyClick();
  void mnuExitClick();
  void mnuReloadClick();
  void mnuUndoClick();
  // A menu of the Edit, Image or Selection menus opens.
  void mnuMEditClick();
  void PgEditNrAcceptText(const QString& text);
  void btnPrevPgClick();
  void btnNextPgClick();

  // --- Zoom (main_ed_zoom.cpp) ---
  void SetStatus(bool on);
  void CheckQ(bool announce);
  void CheckZoom();
  void btnZoom100Click(QAction* sender);
  void btnZoomInClick(QAction* sender);
  void CB_ZoomSelect();
  // The zoom box's typed text was entered.
  void CB_ZoomEnter();
  void RzStatus5Click();
  void IE1MouseEnterScroll();
  void IE1MouseLeaveScroll();

  // --- Tools (main_ed_tools.cpp) ---
  void btnRectClick(QAction* sender);
  void PaintIE(int32_t x, int32_t y, TColor colour, int32_t mode, int32_t width);
  void SetWBoxItems(int32_t list);
  void WBoxChange(int32_t item);
  void ColorPanelClick(QFrame* panel);
  void Panel1MouseDown(int32_t swatch);
  void mnuSelectAllClick(QAction* sender);
  // The width box's chosen item of each list (line widths, eraser sizes, spray sizes).
  int32_t WidthIndex(int32_t list) const { return FWidthIndex[static_cast<size_t>(list)]; }

  // --- Image commands (main_ed_image.cpp) ---
  void mnuFlipClick(QAction* sender);
  void mnu90clockClick(QAction* sender);
  void mnuAnyAngleClick();
  void mnuResizeClick();
  void mnuEdgeClick();
  void mnuBalanceClick();
  void mnuRedEyeClick();
  void mnuAdjustClick(QAction* sender);
  void mnuCutClick();
  void mnuCopyClick();
  void mnuCropClick();
  void mnuHistogramClick();
  void mnuInformationClick();
  void mnuAboutClick();
  // The six lines of the information dialog.
  std::vector<std::string> GetImageInfo();
  // Puts the previews dialog's adjusted image into the page while the dialog runs (its "Apply
  // to original image"); one undo step per run.
  void ApplyPreviews();
  // Makes the adjustment previews dialog; without it the Adjust, Filters and Reduce Colors
  // commands are off.
  std::function<std::unique_ptr<TEditorPreviews>(TfrmMainEd&)> MakePreviews;
  // The dialogs, made when first needed and freed with the window.
  TEditorPreviews* frmPreviews();
  TfrmRotate& frmRotate();
  TfrmHistogram& frmHistogram();
  TfrmExif& frmExif();
  TfrmAboutEd& frmAboutEd();

  // --- Floating paste (main_ed_paste.cpp) ---
  void mnuPasteClick();
  void Insert();
  void popInserClick() { Insert(); }
  void popDeleteClick();

  // --- Text layers (main_ed_layers.cpp) ---
  bool HasTextLayers() const;
  void ComposeTextLayers();
  // Adds a text layer on top at the view's visible top left: a copy of the text layer below,
  // else in the style of "TxtInit" or the built-in one; it becomes the current layer.
  void btnLayerClick();
  // Renders the layer from its descriptor (nothing for another kind or an oversized one).
  void RepaintLayer(int32_t layer);
  // The page view's layer notifications: a moved or resized text layer stays on the page.
  void IE1LayerNotify(int32_t layer, TIELayerEvent event);
  // A change of the layer's size in the panel renders it again; cleared for good once a layer
  // was moved or resized with the mouse.
  bool FRepaintOnResize = true;
  // The layer panel, made when first needed.
  TfrmText& frmText();
  bool HasTextPanel() const { return Text != nullptr; }
  // Shows the current layer's properties in the panel: a text layer's, or a rounded
  // rectangle's in the shape group; nothing for other layers.
  void ShowProperties();
  // Writes the panel's changed control into the descriptor of the panel's layer and renders
  // the layer again; a text layer's descriptor becomes the "TxtInit" setting.
  void PropertiesChanged(QObject* sender);
  // Shows the group in the panel with the three buttons below it.
  void AdjustFormSize(QGroupBox* group);

 signals:
  // The window has closed (after the close query let it).
  void Closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static constexpr int32_t kPasteFloating = 3;

  // Construction (main_ed.cpp).
  QAction* MakeAction(const char* name, const QString& caption, QWidget* owner);
  void CreateMenus();
  void CreateToolbar();
  void CreateTools();
  // Makes the tool panel wide enough for its title to show whole in the style's title bar (a
  // translated title may be longer than the tools are wide); the tools stay centred in it.
  void FitToolsToTitle();
  void CreateStatusBar();
  void CreateViews();
  void ConnectHandlers();
  // The window's part of showing (FormShow).
  void FormShow();
  // Page box, navigation buttons and caption for the selected page.
  void ShowPageNavigation();
  // The selected page's image into the view (converted to 24 bits when asked), with the view
  // emptied and its undo list cleared first; no change is recorded.
  void LoadPage(bool to24Bit);
  // Apply off, no "*", the Exit item's caption given.
  void ShowUnmodified(const std::string& exitCaption);
  // A "*" at the caption's end when apply is on, else none.
  void MarkCaption(bool modified);
  void SetHint(QAction* action, const std::string& hint);
  void Enable(std::initializer_list<const char*> names, bool enabled);
  bool ImageEmpty();
  // The mouse handlers of the page view (main_ed_tools.cpp).
  void IE1MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  void IE1MouseMove(TShiftState shift, int32_t x, int32_t y);
  void IE1MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  // The painting tool's stroke continues to the image point.
  void StrokeTo(const std::string& tool, int32_t x, int32_t y);
  // The tool cursor is back on the page view.
  void RestoreToolCursor();
  void SetToolCursor(const QCursor& cursor);
  // Zoom (main_ed_zoom.cpp).
  void BeforeZoomChange();
  void SetEditorZoom(double zoom);
  void IE1Paint();
  void AfterPaint();
  void IE1KeyDown(int32_t& key);
  void IE1MouseWheel(int32_t delta, bool& handled);
  bool FilterOn() const;
  TResampleFilter SettingFilter() const;
  // Image commands (main_ed_image.cpp): the frame of the one-handler commands.
  void RunFlipCommand(const std::function<void()>& operation);
  // Straightens a skewed page; false when it found no skew worth straightening.
  bool Deskew();
  // Turns the picture (see TVavodIvProc::Rotate) in the editor's busy state. False when it
  // cannot be turned: the picture, its undo steps and the editor's mark stay as they were, and
  // the user is told why (the memory, and the temporary disk when that refused too).
  bool Turn(double angle, bool antialias, int32_t antialiasMode, TColor background);
  // The previews dialog's adjusted image into the page: into the selection when there is one.
  void TakeAdjusted(TEditorPreviews& dialog, bool dropSelection);
  // The commands that change the image's grid (turns, flips, crops, resizes, straightening):
  // a text edit under way ends first (its layers go into the page, as when another tool is
  // picked), so that operation changes the page itself and not the layer being edited (nor a
  // dialog previews the layer). operation is given the grid as it stands and gives it back
  // with what it did (nothing when cancelled or when it did nothing); the grids are kept in
  // Grids, the undo list's tag naming the current one: the command's own undo step holds the
  // tag before it, so an undone command takes its grid back with the image.
  void ChangeGrid(
      const std::function<std::optional<TPageGridChange>(const TPageGridChange&)>& operation);
  // The grids the image has stood on since the page was taken, the first its page's own.
  std::vector<TPageGridChange> Grids;
  // The layer panel (main_ed_layers.cpp): the group shown with its title, button texts and
  // the current layer's place and size in its up-downs (left, top, width, height), the colours of its buttons and what an invisible layer leaves enabled, the two groups'
  // filling, and what a changed control does to the layer.
  void ShowPanelGroup(QGroupBox* group, const char* title, const char* add, const char* remove,
                      const std::array<TUpDown*, 4>& placeAndSize);
  void ShowGroupVisibility(QGroupBox* group, QCheckBox* visibleBox,
                          std::span<const std::pair<QPushButton*, TColor>> colours, bool visible);
  void ShowTextProperties(TIELayer& layer);
  void ShowShapeProperties(TIELayer& layer);
  // What a change does once written: nothing (not a control of the layer's kind), a new
  // position, a new size (rendered while FRepaintOnResize holds), a new rendering, and the
  // panel filled again after it.
  enum class TPropertyChange { None, Move, Size, Render, RenderAndShow };
  TPropertyChange TextPropertyChanged(TIELayer& layer, QObject* sender);
  TPropertyChange ShapePropertyChanged(TIELayer& layer, QObject* sender);
  // The greyed size boxes of a text layer that follows its text show the size it was
  // rendered at.
  void ShowFollowedSize(const TIELayer& layer);
  // Floating paste (main_ed_paste.cpp).
  void IE5MouseDown(TMouseButton button, int32_t x, int32_t y);
  void IE5MouseMove(int32_t x, int32_t y);
  void IE5KeyDown(int32_t& key);
  void HidePaste();

  TEditorHost& Host;
  std::map<std::string, QAction*> Actions;
  std::vector<QAction*> ToolButtons;
  // The active tool's button.
  QAction* CurrentTool = nullptr;
  bool FModified = false;
  // The image is being replaced by a page: its change is no edit.
  bool LoadingPage = false;
  int32_t FPasteState = 0;
  bool FPasteDragging = false;
  int32_t FPasteDragX = 0;
  int32_t FPasteDragY = 0;
  int32_t FShapeStartX = 0;
  int32_t FShapeStartY = 0;
  // A rectangle or line was started by a left press on the page.
  bool ShapeStarted = false;
  // Where the next pen stroke continues from (image pixels).
  int32_t PenX = 0;
  int32_t PenY = 0;
  std::array<int32_t, 3> FWidthIndex{2, 2, 3};
  int32_t FReturnTool = 0;
  int32_t PaletteType = 2;
  TColor Foreground = clBlack;
  TColor BackgroundPaint = clWhite;
  // The page view's cursor of the active tool (the view's Tag).
  QCursor ToolCursor;
  // Busy states.
  bool ScreenBusy = false;
  bool HardBusy = false;
  // Zoom.
  int32_t FScrollStep = 40;
  std::vector<std::string> FZoomSteps;
  bool FFilterSuspended = false;
  bool FFilterRestorePending = false;
  bool AfterPaintQueued = false;
  // The dialogs.
  std::unique_ptr<TEditorPreviews> Previews;
  TfrmRotate* Rotate = nullptr;
  TfrmHistogram* Histogram = nullptr;
  TfrmExif* Exif = nullptr;
  TfrmAboutEd* AboutEd = nullptr;
  TfrmText* Text = nullptr;
  // The layer panel is being filled: changes of its controls are not written.
  bool FFillingPanel = false;
  // Merges every layer into a new 24-bit image of the page's size (the page's own pixels under
  // them), which becomes the page; the other layers go.
  void MergeLayersIntoPage();
  // The text tool as the active tool without adding a layer (an undo brought text layers back).
  void ActivateTextTool();
};
