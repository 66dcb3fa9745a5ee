// TVavodIvMView: the strip of page thumbnails. The pages live in the strip's page-image list
// (a private temporary file or memory, TIEMViewStore) with one parameter record each in the
// strip's multi-page input/output component; the strip shows them in rows of thumbnails with
// three captions each (a top text, a bottom text and an info text inside the thumbnail), a
// current page and a multi-selection, scrolls, and reports selection, mouse, key and progress
// events.
//
// Only the thumbnails in view are drawn, each made once from its page and kept in a bounded
// cache, so a document of 10,000 pages scrolls as smoothly as one of 10. Pages may be inserted,
// filled and deleted while the strip is shown (the page-loading workers hand pages over through
// queued calls on the strip's thread).
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ietypes.h"
#include "io/iomviewstore.h"
#include "processing/ieprocview.h"
#include "platform/tcolor.h"
#include "views/vavodivview.h"

class TVavodIvProc;

// A caption of a thumbnail.
struct TIEMText {
  std::string Caption;
  TColor FontColor = clBlack;
  TColor Background = clWhite;
};

// How the strip keeps its pages: whole images (the only kind this strip stores) or thumbnails.
enum TIEStoreType : uint8_t { ietNormal = 0, ietThumb = 1, ietFastThumb = 2 };

class TVavodIvMView : public QAbstractScrollArea, public TIEMViewStore, public TIEProcView {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(TVavodIvMView& sender)>;
  using TIndexEvent = std::function<void(TVavodIvMView& sender, int32_t index)>;
  using TProgressEvent = std::function<void(TVavodIvMView& sender, int32_t percent)>;
  using TDrawProgressEvent = std::function<void(TVavodIvMView& sender, int32_t percent, int32_t index)>;
  using TMouseEvent = std::function<void(TVavodIvMView& sender, TMouseButton button, TShiftState shift, int32_t x, int32_t y)>;
  using TMouseMoveEvent = std::function<void(TVavodIvMView& sender, TShiftState shift, int32_t x, int32_t y)>;
  using TMouseWheelEvent = std::function<void(TVavodIvMView& sender, TShiftState shift, int32_t delta, int32_t x, int32_t y, bool& handled)>;
  using TKeyEvent = std::function<void(TVavodIvMView& sender, int32_t& key, TShiftState shift)>;

  // onDisk: the page images go to a private temporary file (else to memory).
  explicit TVavodIvMView(QWidget* parent = nullptr, bool onDisk = true);
  ~TVavodIvMView() override;

  // --- Pages (the strip's page-image list; see TIEMViewStore) ---
  // Selects index as the current page: with MultiSelecting it joins the selection, otherwise it
  // becomes the only selected page; -1 deselects all. A command may pass through pages so on its
  // way: the page the user was on is announced as left (OnImageDeselect) before the first such
  // change, and no other event fires. Where a Shift range starts is left to MakeCurrent.
  void SetSelectedImage(int32_t index) override;
  bool SetImage(int32_t index, TIEBitmap& image) override;
  bool TakeImage(int32_t index, TIEBitmap& image) override;
  bool SetImageEntry(int32_t index, TIEVirtualImageEntry* entry) override;
  bool ReleaseBitmap(TIEBitmap* image, bool changed) override;
  TVavodIvMIO& GetMIO() override;
  // Writes page index with its parameter record to a file whose extension picks the format;
  // false when nothing could be written.
  bool SaveImageToFile(int32_t index, const std::string& fileName);

  // --- Captions and per-page values (nullptr / 0 outside the pages) ---
  TIEMText* ImageTopText(int32_t index);
  TIEMText* ImageBottomText(int32_t index);
  TIEMText* ImageInfoText(int32_t index);
  int32_t GetImageTag(int32_t index) const;
  void SetImageTag(int32_t index, int32_t tag);

  // --- Selection ---
  // While on, selecting a page adds it to the selection.
  bool MultiSelecting = false;
  bool IsSelected(int32_t index);
  int32_t MultiSelectedImagesCount();
  // The k-th selected page in page order; -1 outside.
  int32_t MultiSelectedImages(int32_t k);
  // Nothing selected, no current page.
  void DeselectNone();
  // A plain press on a page of a selection of several pages keeps them all selected, as it may
  // start a drag of them; its release then makes that page the only selected one. A drag that
  // has started cancels that, so that the selection stays as it was.
  void CancelPendingSelect() { PendingSelect = -1; }
  void SelectAll();
  // The page the user is on becomes index, as the owner's ways of going to a page end (its page
  // box, buttons, mouse wheel and commands; a click or key in the strip does the same itself).
  // Index is made the current page as SetSelectedImage makes it, the page left announced first.
  // When it is another page than the one the user was on (pages are followed through inserts,
  // deletes and moves), a Shift+click or Shift+arrow range starts from it from now on: only a
  // Shift range taken to a page leaves the range's start where it was. No OnImageSelect fires.
  void MakeCurrent(int32_t index);

  // --- Layout and look ---
  int32_t GetThumbWidth() const { return ThumbWidth; }
  int32_t GetThumbHeight() const { return ThumbHeight; }
  void SetThumbWidth(int32_t width);
  void SetThumbHeight(int32_t height);
  // Space between thumbnails and around them, in pixels.
  int32_t GetHorizontalGap() const { return HorizontalGap; }
  int32_t GetVerticalGap() const { return VerticalGap; }
  void SetGaps(int32_t horizontal, int32_t vertical);
  int32_t GetHorizontalBorder() const { return HorizontalBorder; }
  int32_t GetVerticalBorder() const { return VerticalBorder; }
  void SetBorders(int32_t horizontal, int32_t vertical);
  TColor GetBackground() override { return Background; }
  void SetBackground(TColor colour) override;
  TColor GetThumbnailsBackground() const { return ThumbnailsBackground; }
  void SetThumbnailsBackground(TColor colour);
  TColor GetSelectionColor() const { return SelectionColor; }
  void SetSelectionColor(TColor colour);
  bool GetVisibleSelection() const { return VisibleSelection; }
  void SetVisibleSelection(bool value);
  int32_t SelectionWidth = 2;
  // Filter of the thumbnail reduction.
  TResampleFilter ThumbnailResampleFilter = rfFastLinear;
  // Alpha channels shown as transparency over the thumbnail background.
  bool GetEnableAlphaChannel() const { return EnableAlphaChannel; }
  void SetEnableAlphaChannel(bool value);
  TIEStoreType StoreType = ietNormal;
  // How many thumbnails are kept ready; 0 keeps only those in view.
  int32_t GetImageCacheSize() const { return ImageCacheSize; }
  void SetImageCacheSize(int32_t count);
  void SetScrollBarsVisible(bool visible);

  // --- Positions (content coordinates: the strip scrolled to its top) ---
  int32_t GetColumns() const;
  int32_t GetCellHeight() const;
  // Top left of page index's thumbnail box.
  int32_t ImageX(int32_t index) const;
  int32_t ImageY(int32_t index) const;
  int32_t GetViewX() const { return ViewX; }
  int32_t GetViewY() const { return ViewY; }
  void SetViewXY(int32_t x, int32_t y);
  // The page whose cell holds the window point; -1 when none.
  int32_t ImageAtPos(int32_t x, int32_t y) const;
  // Where a page dropped at the window point goes in: the index of the page it goes in front
  // of (column plus row times columns, at most the page count). A point in a cell, or in the
  // gap above it or to its left, is the place in front of that cell's page; a point right of
  // the last column counts as the last column; past the last page, the page count.
  int32_t InsertingPoint(int32_t x, int32_t y) const;
  // The thumbnail of index is wholly (fully) or partly in view.
  bool IsVisible(int32_t index, bool fully = false) const;
  // Scrolls so that index is in view.
  void EnsureVisible(int32_t index);
  // The thumbnails in view: first and last page index (last < first when none).
  void VisibleRange(int32_t& first, int32_t& last) const;

  // --- Events ---
  TIndexEvent OnImageSelect;    // the user made a page current in the strip
  // The page the user is on is about to be left, still current: by the user, or by a command.
  TIndexEvent OnImageDeselect;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;  // before the page the press selects is made current
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TNotifyEvent OnMouseLeave;
  TMouseWheelEvent OnMouseWheel;
  TKeyEvent OnKeyDown;
  // Progress of the strip's multi-page component (loads and saves), and of thumbnail drawing.
  TProgressEvent OnProgress;
  TProgressEvent OnIOProgress;
  TNotifyEvent OnFinishWork;
  TDrawProgressEvent OnDrawProgress;
  // Given a copy of page index before its thumbnail is made from it: the owner may put the
  // picture the page is to show in its place (the page itself is not changed).
  std::function<void(TVavodIvMView& sender, int32_t index, TIEBitmap& image)> OnThumbnailImage;
  // Tells that OnThumbnailImage leaves the picture of page index as it is, so that the page's
  // thumbnail may be made without a copy of the page being handed to it.
  std::function<bool(int32_t index)> ThumbnailImageKept;
  // The thumbnail of index is made again from its page when it is next drawn.
  void RedrawThumbnail(int32_t index);

  // --- The image-processing component, made on first use: it works on the selected page ---
  TVavodIvProc& Proc();
  // TIEProcView. The image is the selected page's, lent by the page list while the page stays
  // selected (nullptr without one); ImageChangeNotify stores it back into its page. The
  // resolution is the selected page's.
  TIEBitmap* GetIEBitmap() override;
  int32_t GetDpiX() override;
  int32_t GetDpiY() override;
  void Update() override { TIEMViewStore::Update(); }
  void ImageChangeNotify() override;
  void AddProcClient(TIEProcViewClient* client) override { ProcClient = client; }
  void RemoveProcClient(TIEProcViewClient* client) override;

  // How many thumbnails have been made from their pages so far (each page is reduced once
  // while it stays in the cache).
  int64_t GetThumbnailsMade() const { return ThumbnailsMade; }
  // Renders the strip as it shows now.
  QImage Render();

 protected:
  void Repainted() override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The thumbnails Page Up and Page Down move the selection by: the rows in view, at least one.
  int32_t PageStep() const;
  struct TPageInfo {
    TIEMText Top;
    TIEMText Bottom;
    TIEMText Info;
    int32_t Tag = 0;
    bool Selected = false;
    QImage Thumbnail;     // null until made or after it was dropped from the cache
    int64_t LastUse = 0;  // paint counter value when last drawn
  };

  void PagesChanged(TIEMViewChange change, int32_t first, int32_t second);
  void UpdateLayout();
  void DrawCell(QPainter& painter, int32_t index, int32_t x, int32_t y);
  const QImage& ThumbnailOf(int32_t index);
  // The thumbnail of index made from image, a copy of its page the owner's OnThumbnailImage may
  // change.
  void MakeThumbnail(int32_t index, TIEBitmap& image);
  // The thumbnail of a page the store reads from a file of packed rows, made as MakeThumbnail
  // makes it but reduced as the rows are read, without a copy of the page in memory, when the
  // filter is the fast linear one and the owner keeps the page's picture (ThumbnailImageKept).
  // False when it is not made so.
  bool ThumbnailFromPackedRows(int32_t index);
  void KeepThumbnail(int32_t index, TIEBitmap& thumb);
  // After the image of index was replaced (stored says whether it was): its thumbnail goes and
  // the processing component takes the page again.
  bool PageReplaced(int32_t index, bool stored);
  void TrimCache();
  void DropThumbnail(int32_t index);
  void DropThumbnails();
  // Makes index current as a click does, firing the deselect and select events.
  void UserSelect(int32_t index, TShiftState shift);
  // Before the current page changes: the page the user is on is announced as left, once.
  void LeavePage();
  // The user is on index now; rangeStart: a Shift range starts from it from now on.
  void ArriveAt(int32_t index, bool rangeStart);
  int32_t TextHeight() const;
  int32_t PageCount() const { return static_cast<int32_t>(Info.size()); }
  // The selected page (or the pages) changed: the lent image goes back and the processing
  // component is told to take the image again.
  void ProcImageChanged();

  std::unique_ptr<TVavodIvProc> ProcComponent;
  TIEProcViewClient* ProcClient = nullptr;
  std::shared_ptr<TIEBitmap> ProcImage;
  int32_t ProcPage = -1;

  std::vector<TPageInfo> Info;
  int32_t ListenerHandle = -1;
  int32_t ThumbWidth = 120;
  int32_t ThumbHeight = 120;
  int32_t HorizontalGap = 8;
  int32_t VerticalGap = 8;
  int32_t HorizontalBorder = 4;
  int32_t VerticalBorder = 4;
  TColor Background = clWhite;
  TColor ThumbnailsBackground = clWhite;
  TColor SelectionColor = clRed;
  bool VisibleSelection = true;
  bool EnableAlphaChannel = false;
  int32_t ImageCacheSize = 500;
  int32_t ViewX = 0;
  int32_t ViewY = 0;
  bool SettingScroll = false;
  int64_t PaintCounter = 0;
  int64_t ThumbnailsMade = 0;
  int32_t CachedCount = 0;
  // The page the user is on (-1 none, or gone), whether it has been announced as left since the
  // user came to it, and where a Shift range starts (-1 none, or gone).
  int32_t UserPage = -1;
  bool UserPageLeft = false;
  int32_t ShiftAnchor = -1;
  int32_t PendingSelect = -1;  // the page a release makes the only selected one, -1 none
};
