// The thumbnail strip (see vavodivmview.h): layout in rows of cells, drawing of the cells in
// view, the thumbnail cache, selection and mouse handling.
#include "views/vavodivmview.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "core/iebitmap.h"
#include "core/iecolors.h"
#include "core/iegeometry.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "processing/ieresample.h"
#include "processing/vavodivproc.h"
#include "views/viewimage.h"
#include "views/viewinput.h"
#include "views/viewproc.h"

namespace {

// One wheel notch as Qt counts it, and how far it scrolls in cell heights.
constexpr int32_t kWheelNotch = 120;




}  // namespace

// The change listener keeps Info in step with the store's pages. It does nothing while the store
// is being destroyed, when Info and the scroll bars must not be touched.
TVavodIvMView::TVavodIvMView(QWidget* parent, bool onDisk) : QAbstractScrollArea(parent), TIEMViewStore(onDisk) {
  ListenerHandle = RegisterChangeListener([this](TIEMViewChange change, int32_t first, int32_t second, bool destroying) {
    if (!destroying) PagesChanged(change, first, second);
  });
  // Without tracking, Qt sends moves only while a button is held, and OnMouseMove would miss plain
  // hovering.
  viewport()->setMouseTracking(true);
  // Qt may skip clearing the viewport before a paint because Render fills the whole picture with
  // Background first.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  UpdateLayout();
}

// The order matters. The component goes first, while the view it works on is whole. ProcClient is
// cleared before ProcImageChanged, so that call gives the lent bitmap back to the store without
// calling a client already told of the end.
TVavodIvMView::~TVavodIvMView() {
  ProcComponent.reset();
  if (ProcClient != nullptr) ProcClient->ProcViewDestroying();
  ProcClient = nullptr;
  ProcImageChanged();
  UnregisterChangeListener(ListenerHandle);
}

// Repeats a change of the store's page list on Info. Drawing and selection index Info by page
// number, so both lists must keep the same length and order. The lent bitmap is dropped at the end
// because its page number may no longer fit.
void TVavodIvMView::PagesChanged(TIEMViewChange change, int32_t first, int32_t second) {
  // The page the user is on and the range's start stay with their pages.
  UserPage = IEMViewIndexAfter(change, first, second, ImageCount(), UserPage);
  ShiftAnchor = IEMViewIndexAfter(change, first, second, ImageCount(), ShiftAnchor);
  switch (change) {
    case TIEMViewChange::Insert: {
      TPageInfo page;
      page.Top.Background = page.Info.Background = ThumbnailsBackground;
      // The clamp turns a position past the end into an append and a negative one into the front.
      Info.insert(Info.begin() + std::clamp<int32_t>(first, 0, static_cast<int32_t>(Info.size())), page);
      break;
    }
    case TIEMViewChange::Delete:
      if (first >= 0 && first < static_cast<int32_t>(Info.size())) {
        // CachedCount counts the non-null thumbnails in Info, so a page that leaves with its
        // thumbnail must be taken off it. Move and Exchange carry thumbnails along and leave the
        // count alone.
        if (!Info[size_t(first)].Thumbnail.isNull()) --CachedCount;
        Info.erase(Info.begin() + first);
      }
      break;
    case TIEMViewChange::Move:
      if (first >= 0 && first < static_cast<int32_t>(Info.size()) && second >= 0) {
        TPageInfo page = std::move(Info[size_t(first)]);
        Info.erase(Info.begin() + first);
        // The target is a position in the list after the removal. Moving page 1 to 3 in A B C D
        // first gives A C D, then A C D B.
        Info.insert(Info.begin() + std::min<int32_t>(second, static_cast<int32_t>(Info.size())), std::move(page));
      }
      break;
    case TIEMViewChange::Exchange:
      if (std::max(first, second) < static_cast<int32_t>(Info.size()) && std::min(first, second) >= 0) {
        std::swap(Info[size_t(first)], Info[size_t(second)]);
      }
      break;
  }
  ProcImageChanged();
  UpdateLayout();
}

void TVavodIvMView::Repainted() {
  UpdateLayout();
  viewport()->update();
}

// Connects the input/output object's events to the view's own on first use. OnProgress serves as
// the mark for both: if a handler is already there, neither it nor OnFinishWork is replaced.
TVavodIvMIO& TVavodIvMView::GetMIO() {
  TVavodIvMIO& mio = TIEMViewStore::GetMIO();
  if (!mio.OnProgress) {
    mio.OnProgress = [this](TVavodIvMIO&, int32_t percent) {
      if (OnProgress) OnProgress(*this, percent);
      if (OnIOProgress) OnIOProgress(*this, percent);
    };
    mio.OnFinishWork = [this](TVavodIvMIO&) {
      if (OnFinishWork) OnFinishWork(*this);
    };
  }
  return mio;
}

// The null test keeps CachedCount right when a page without a thumbnail is dropped, or the same
// page twice.
void TVavodIvMView::DropThumbnail(int32_t index) {
  if (index >= 0 && index < PageCount() && !Info[size_t(index)].Thumbnail.isNull()) {
    Info[size_t(index)].Thumbnail = QImage();
    --CachedCount;
  }
}

void TVavodIvMView::RedrawThumbnail(int32_t index) {
  DropThumbnail(index);
  viewport()->update();
}

// Common end of the calls that replace a page's image. The store's call has already run as the
// argument, so the thumbnail is dropped after the change, and its result is passed through. If the
// page is the one lent for processing, that bitmap is out of date and is given back too.
bool TVavodIvMView::PageReplaced(int32_t index, bool stored) {
  DropThumbnail(index);
  if (index == ProcPage) ProcImageChanged();
  // Only a page in view shows the change.
  if (IsVisible(index)) viewport()->update();
  return stored;
}

bool TVavodIvMView::SetImage(int32_t index, TIEBitmap& image) {
  return PageReplaced(index, TIEMViewStore::SetImage(index, image));
}

bool TVavodIvMView::TakeImage(int32_t index, TIEBitmap& image) {
  return PageReplaced(index, TIEMViewStore::TakeImage(index, image));
}

bool TVavodIvMView::SetImageEntry(int32_t index, TIEVirtualImageEntry* entry) {
  return PageReplaced(index, TIEMViewStore::SetImageEntry(index, entry));
}

bool TVavodIvMView::ReleaseBitmap(TIEBitmap* image, bool changed) {
  // The page of a lent image is not known here: every thumbnail is made again.
  if (changed) DropThumbnails();
  return TIEMViewStore::ReleaseBitmap(image, changed);
}

// Saves one page through a temporary input/output object that works on a copy of the image and of
// the page's parameters. Returns false without writing if either is unavailable; otherwise the
// result depends on whether the save was aborted.
bool TVavodIvMView::SaveImageToFile(int32_t index, const std::string& fileName) {
  TIOParamsVals* params = GetMIO().GetParams(index);
  TIEBitmap image;
  if (params == nullptr || !CopyToIEBitmap(index, image)) return false;
  TVavodIvIO io(image);
  io.Params().Assign(*params);
  io.SaveToFile(fileName);
  return !io.Aborting;
}

// --- Captions and per-page values --------------------------------------------------------

TIEMText* TVavodIvMView::ImageTopText(int32_t index) {
  return index >= 0 && index < static_cast<int32_t>(Info.size()) ? &Info[size_t(index)].Top : nullptr;
}

TIEMText* TVavodIvMView::ImageBottomText(int32_t index) {
  return index >= 0 && index < static_cast<int32_t>(Info.size()) ? &Info[size_t(index)].Bottom : nullptr;
}

TIEMText* TVavodIvMView::ImageInfoText(int32_t index) {
  return index >= 0 && index < static_cast<int32_t>(Info.size()) ? &Info[size_t(index)].Info : nullptr;
}

int32_t TVavodIvMView::GetImageTag(int32_t index) const {
  return index >= 0 && index < static_cast<int32_t>(Info.size()) ? Info[size_t(index)].Tag : 0;
}

void TVavodIvMView::SetImageTag(int32_t index, int32_t tag) {
  if (index >= 0 && index < static_cast<int32_t>(Info.size())) Info[size_t(index)].Tag = tag;
}

// --- Selection ----------------------------------------------------------------------------

void TVavodIvMView::SetSelectedImage(int32_t index) {
  // Must come before the store changes its current page, so that OnImageDeselect still finds the
  // old selection.
  if (index != SelectedImage()) LeavePage();
  if (!MultiSelecting || index < 0) {
    for (TPageInfo& page : Info) page.Selected = false;
  }
  if (index >= 0 && index < static_cast<int32_t>(Info.size())) Info[size_t(index)].Selected = true;
  const int32_t before = SelectedImage();
  TIEMViewStore::SetSelectedImage(index);
  if (SelectedImage() != before) ProcImageChanged();
}

// The current page counts as selected even when its flag is not set, so counting and drawing
// should ask here and not read the flag.
bool TVavodIvMView::IsSelected(int32_t index) {
  return index >= 0 && index < PageCount() && (Info[size_t(index)].Selected || index == SelectedImage());
}

int32_t TVavodIvMView::MultiSelectedImagesCount() {
  int32_t n = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(Info.size()); ++i) n += IsSelected(i) ? 1 : 0;
  return n;
}

// Gives the page number of the k-th selected page, counted from 0 in page order. With pages 2, 5
// and 7 selected, k = 1 gives 5. The && lowers k for selected pages only; a k that is negative or
// too large gives -1.
int32_t TVavodIvMView::MultiSelectedImages(int32_t k) {
  for (int32_t i = 0; i < static_cast<int32_t>(Info.size()); ++i) {
    if (IsSelected(i) && k-- == 0) return i;
  }
  return -1;
}

void TVavodIvMView::DeselectNone() { SetSelectedImage(-1); }

void TVavodIvMView::SelectAll() {
  // With no current page, the first one becomes current before the flags are set, because
  // SetSelectedImage may clear them.
  if (SelectedImage() < 0 && !Info.empty()) MakeCurrent(0);
  for (TPageInfo& page : Info) page.Selected = true;
  viewport()->update();
}

void TVavodIvMView::MakeCurrent(int32_t index) {
  if (index < 0 || index >= PageCount()) return;
  if (SelectedImage() != index) SetSelectedImage(index);
  // The start of a Shift range moves only when the user's page really changes; naming the same
  // page again keeps it.
  ArriveAt(index, index != UserPage);
}

void TVavodIvMView::LeavePage() {
  // UserPageLeft lets OnImageDeselect fire once for a page, even if several calls on the way to
  // the next page report leaving it. ArriveAt sets it back.
  if (UserPage < 0 || UserPageLeft) return;
  UserPageLeft = true;
  if (OnImageDeselect) OnImageDeselect(*this, UserPage);
}

void TVavodIvMView::ArriveAt(int32_t index, bool rangeStart) {
  if (rangeStart) ShiftAnchor = index;
  UserPage = index;
  UserPageLeft = false;
}

// Handles a selection made by mouse or key: sets the flags by Shift, Ctrl or neither, moves the
// current page, scrolls to it and then reports it. The index must be a valid page, as Info is used
// without a check; the callers test it.
void TVavodIvMView::UserSelect(int32_t index, TShiftState shift) {
  const int32_t old = SelectedImage();
  if (index != old) LeavePage();
  // A range starts at its anchor; without one that is still a page (none set yet, or its page
  // went), at the current page.
  const int32_t count = static_cast<int32_t>(Info.size());
  const int32_t anchor = ShiftAnchor >= 0 && ShiftAnchor < count ? ShiftAnchor : old;
  const bool extend = (shift & ssShift) != 0 && anchor >= 0;
  if (extend) {
    // The range replaces the earlier flags and the anchor stays put. With the anchor at 2,
    // Shift+click on 5 selects 2 to 5, and a further Shift+click on 0 selects 0 to 2.
    for (TPageInfo& page : Info) page.Selected = false;
    const int32_t a = std::min(anchor, index), b = std::max(anchor, index);
    for (int32_t i = a; i <= b && i < count; ++i) Info[size_t(i)].Selected = true;
    ShiftAnchor = anchor;
  } else if ((shift & ssCtrl) != 0) {
      // Ctrl+click toggles a page other than the current one; the current page stays selected.
    Info[size_t(index)].Selected = !(Info[size_t(index)].Selected && index != old);
  } else {
    for (TPageInfo& page : Info) page.Selected = false;
    Info[size_t(index)].Selected = true;
  }
  // The store's own setter is called because this class's version clears the flags just set when
  // MultiSelecting is off.
  TIEMViewStore::SetSelectedImage(index);
  // A page clicked or keyed to without Shift starts the next range, the current page too.
  ArriveAt(index, !extend);
  EnsureVisible(index);
  if (index != old && OnImageSelect) OnImageSelect(*this, index);
}

// --- Layout -------------------------------------------------------------------------------

void TVavodIvMView::SetThumbWidth(int32_t width) {
  if (width < 1 || width == ThumbWidth) return;
  ThumbWidth = width;
  // Thumbnails are kept at their drawn size, so a new cell size makes them all stale. Gaps and
  // borders only move cells, and their setters keep the cache.
  DropThumbnails();
  Repainted();
}

void TVavodIvMView::SetThumbHeight(int32_t height) {
  if (height < 1 || height == ThumbHeight) return;
  ThumbHeight = height;
  DropThumbnails();
  Repainted();
}

void TVavodIvMView::SetGaps(int32_t horizontal, int32_t vertical) {
  HorizontalGap = std::max(0, horizontal);
  VerticalGap = std::max(0, vertical);
  Repainted();
}

void TVavodIvMView::SetBorders(int32_t horizontal, int32_t vertical) {
  HorizontalBorder = std::max(0, horizontal);
  VerticalBorder = std::max(0, vertical);
  Repainted();
}

void TVavodIvMView::SetBackground(TColor colour) {
  Background = colour;
  viewport()->update();
}

void TVavodIvMView::SetThumbnailsBackground(TColor colour) {
  ThumbnailsBackground = colour;
  // The background is painted into the thumbnails under the image, so a repaint alone would still
  // show the old colour.
  DropThumbnails();
  viewport()->update();
}

void TVavodIvMView::SetSelectionColor(TColor colour) {
  SelectionColor = colour;
  viewport()->update();
}

void TVavodIvMView::SetVisibleSelection(bool value) {
  VisibleSelection = value;
  viewport()->update();
}

void TVavodIvMView::SetEnableAlphaChannel(bool value) {
  EnableAlphaChannel = value;
  DropThumbnails();
  viewport()->update();
}

void TVavodIvMView::SetImageCacheSize(int32_t count) {
  ImageCacheSize = std::max(0, count);
  TrimCache();
}

// Hidden bars keep their range and value, which hold the scroll position, so the wheel and keys
// still scroll.
void TVavodIvMView::SetScrollBarsVisible(bool visible) {
  const Qt::ScrollBarPolicy policy = visible ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  setHorizontalScrollBarPolicy(policy);
  setVerticalScrollBarPolicy(policy);
}

int32_t TVavodIvMView::TextHeight() const { return QFontMetrics(font()).height() + 2; }

// A text row above and one below the thumbnail belong to the cell. The Info caption adds no
// height, as it lies over the thumbnail's lower edge.
int32_t TVavodIvMView::GetCellHeight() const { return ThumbHeight + 2 * TextHeight(); }

int32_t TVavodIvMView::GetColumns() const {
  // One gap is added because the last column needs none after it. With thumbnails of 100, a gap of
  // 5 and borders of 10, a viewport of 330 gives 315 / 105 = 3 columns; without the added gap it
  // would be 2.
  const int32_t room = viewport()->width() - 2 * HorizontalBorder + HorizontalGap;
  return std::max(1, room / (ThumbWidth + HorizontalGap));
}

// ImageX and ImageY are positions in the whole content; subtract ViewX and ViewY to get viewport
// positions.
int32_t TVavodIvMView::ImageX(int32_t index) const {
  return HorizontalBorder + (index % GetColumns()) * (ThumbWidth + HorizontalGap);
}

int32_t TVavodIvMView::ImageY(int32_t index) const {
  // This is the top of the thumbnail, one text row below the top of its cell. Code that needs the
  // cell itself takes TextHeight off again.
  return VerticalBorder + (index / GetColumns()) * (GetCellHeight() + VerticalGap) + TextHeight();
}

// Sets the scroll ranges from the page count and cell size. It has to run after a change of pages,
// cell size, gaps, borders or viewport size.
void TVavodIvMView::UpdateLayout() {
  const int32_t columns = GetColumns();
  // Rounds up, so a part-filled last row counts: 10 pages in 4 columns give 13 / 4 = 3 rows.
  const int32_t rows = (ImageCount() + columns - 1) / columns;
  const int32_t contentHeight = 2 * VerticalBorder + rows * (GetCellHeight() + VerticalGap);
  const int32_t contentWidth = 2 * HorizontalBorder + columns * (ThumbWidth + HorizontalGap);
  // A smaller range can move a bar's value, and Qt then calls scrollContentsBy. The flag makes
  // that call return at once, and the offsets are read below when both ranges are set.
  SettingScroll = true;
  verticalScrollBar()->setRange(0, std::max(0, contentHeight - viewport()->height()));
  verticalScrollBar()->setPageStep(std::max(1, viewport()->height()));
  verticalScrollBar()->setSingleStep(std::max(1, GetCellHeight() / 4));
  horizontalScrollBar()->setRange(0, std::max(0, contentWidth - viewport()->width()));
  horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
  ViewX = horizontalScrollBar()->value();
  ViewY = verticalScrollBar()->value();
  SettingScroll = false;
}

void TVavodIvMView::SetViewXY(int32_t x, int32_t y) {
  horizontalScrollBar()->setValue(x);
  verticalScrollBar()->setValue(y);
  // The bars clamp what they are given, so the offsets are read back from them. Callers may
  // therefore pass positions beyond either end.
  ViewX = horizontalScrollBar()->value();
  ViewY = verticalScrollBar()->value();
  viewport()->update();
}

void TVavodIvMView::scrollContentsBy(int, int) {
  if (SettingScroll) return;
  ViewX = horizontalScrollBar()->value();
  ViewY = verticalScrollBar()->value();
  viewport()->update();
}

void TVavodIvMView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateLayout();
}

// Finds the page whose cell holds a viewport point. The caption rows count as part of the cell;
// borders, gaps and the empty places after the last page give -1.
int32_t TVavodIvMView::ImageAtPos(int32_t x, int32_t y) const {
  const int32_t cx = x + ViewX - HorizontalBorder, cy = y + ViewY - VerticalBorder;
  // Negative values must go before the division, which rounds towards zero and would put a point
  // in the border into the first row or column.
  if (cx < 0 || cy < 0) return -1;
  const int32_t column = cx / (ThumbWidth + HorizontalGap), row = cy / (GetCellHeight() + VerticalGap);
  // The remainder tells thumbnail from gap: with a width of 100 and a gap of 5, content position
  // 103 leaves 103, which is past the thumbnail.
  if (column >= GetColumns() || cx % (ThumbWidth + HorizontalGap) >= ThumbWidth ||
      cy % (GetCellHeight() + VerticalGap) >= GetCellHeight()) {
    return -1;
  }
  const int64_t index = int64_t{row} * GetColumns() + column;
  return index < PageCount() ? static_cast<int32_t>(index) : -1;
}

// Returns the page in front of which a drop at this point would go, from 0 to PageCount(), the
// last meaning the end. With a width of 100 and a gap of 5, position 99 gives 104 / 105 = 0 and
// position 100 gives 1.
int32_t TVavodIvMView::InsertingPoint(int32_t x, int32_t y) const {
  // The gap above a cell (below the captions of the row before) and the gap to the left of a
  // thumbnail are the place in front of that page: the slots start one gap early.
  const int32_t cx = std::max(0, x + ViewX - HorizontalBorder + HorizontalGap);
  const int32_t cy = std::max(0, y + ViewY - VerticalBorder + VerticalGap);
  const int32_t column = std::min(GetColumns() - 1, cx / (ThumbWidth + HorizontalGap));
  const int64_t index = int64_t{cy / (GetCellHeight() + VerticalGap)} * GetColumns() + column;
  return static_cast<int32_t>(std::min<int64_t>(index, PageCount()));
}

// Tests the whole cell with its captions, not just the thumbnail. Without fully, one pixel in view
// is enough.
bool TVavodIvMView::IsVisible(int32_t index, bool fully) const {
  if (index < 0 || index >= PageCount()) return false;
  const int32_t top = ImageY(index) - TextHeight() - ViewY;
  const int32_t bottom = top + GetCellHeight();
  const int32_t left = ImageX(index) - ViewX, right = left + ThumbWidth;
  if (fully) return top >= 0 && bottom <= viewport()->height() && left >= 0 && right <= viewport()->width();
  return bottom > 0 && top < viewport()->height() && right > 0 && left < viewport()->width();
}

void TVavodIvMView::EnsureVisible(int32_t index) {
  if (index < 0 || index >= ImageCount() || IsVisible(index, true)) return;
  const int32_t top = ImageY(index) - TextHeight();
  int32_t y = ViewY;
  if (top < ViewY) {
    y = top - VerticalBorder;
  } else {
    // Puts the cell's bottom and the border at the lower edge of the viewport. For a cell at 500
    // of height 140, a border of 10 and a viewport of 300, y becomes 350.
    y = top + GetCellHeight() + VerticalBorder - viewport()->height();
  }
  SetViewXY(ViewX, std::max(0, y));
}

// Gives the pages of the rows that touch the viewport, both ends included. Without pages, first is
// 0 and last is -1, so a loop from first to last does not run.
void TVavodIvMView::VisibleRange(int32_t& first, int32_t& last) const {
  const int32_t rowHeight = GetCellHeight() + VerticalGap;
  const int32_t firstRow = std::max(0, (ViewY - VerticalBorder) / rowHeight);
  const int32_t lastRow = std::max(0, (ViewY + viewport()->height() - VerticalBorder) / rowHeight);
  first = std::min(firstRow * GetColumns(), PageCount());
  last = std::min((lastRow + 1) * GetColumns(), PageCount()) - 1;
}

// --- Drawing ------------------------------------------------------------------------------

const QImage& TVavodIvMView::ThumbnailOf(int32_t index) {
  TPageInfo& page = Info[size_t(index)];
  // Marks the thumbnail as used in this paint, which keeps TrimCache from dropping it.
  page.LastUse = PaintCounter;
  if (!page.Thumbnail.isNull() || ThumbnailFromPackedRows(index)) return page.Thumbnail;
  TIEBitmap image;
  if (CopyToIEBitmap(index, image) && !image.IsEmpty()) MakeThumbnail(index, image);
  return page.Thumbnail;
}

// Scales the page while its rows are read, without a full bitmap of it. This needs the fast linear
// filter, and either no OnThumbnailImage handler or ThumbnailImageKept confirming the page, as the
// handler expects a whole image. On false the caller takes the long way.
bool TVavodIvMView::ThumbnailFromPackedRows(int32_t index) {
  if (ThumbnailResampleFilter != rfFastLinear || (OnThumbnailImage && !(ThumbnailImageKept && ThumbnailImageKept(index))))
    return false;
  const int32_t width = ImageOriginalWidth(index), height = ImageOriginalHeight(index);
  int32_t w = 0, h = 0;
  // The box is 2 smaller than the cell, so DrawCell's centring leaves a margin: a thumbnail 98
  // wide in a cell of 100 starts at 1.
  IEFitSizeInBox(width, height, std::max(1, ThumbWidth - 2), std::max(1, ThumbHeight - 2), w, h);
  TIEBitmap thumb(w, h, ie24RGB);
  const auto rows = [&](const std::function<void(const uint8_t*)>& take) {
    return ReadPackedRows(index, [&take](int32_t, const uint8_t* row) { take(row); });
  };
  if (thumb.IsEmpty() || !IEResampleFastLinearRows24(width, height, rows, thumb)) return false;
  // The rows came as red, green, blue.
  for (int32_t y = 0; y < h; ++y) IESwapRBInPlace(thumb.GetScanline(y), w);
  KeepThumbnail(index, thumb);
  return true;
}

void TVavodIvMView::MakeThumbnail(int32_t index, TIEBitmap& image) {
  // The handler may change the image, even its size, so it runs before the size is read below.
  if (OnThumbnailImage) OnThumbnailImage(*this, index, image);
  int32_t w = 0, h = 0;
  IEFitSizeInBox(image.GetWidth(), image.GetHeight(), std::max(1, ThumbWidth - 2), std::max(1, ThumbHeight - 2), w, h);
  TIEBitmap thumb(w, h, ie24RGB);
  if (thumb.IsEmpty()) return;
  thumb.Fill(ThumbnailsBackground);
  image.DrawToTIEBitmap(thumb, nullptr, nullptr, 0, 0, w, h, 0, 0, image.GetWidth(), image.GetHeight(),
                        EnableAlphaChannel, false, 255, ThumbnailResampleFilter);
  KeepThumbnail(index, thumb);
}

// Call this only for a page without a thumbnail, as ThumbnailOf does; replacing one here would
// count it twice in CachedCount.
void TVavodIvMView::KeepThumbnail(int32_t index, TIEBitmap& thumb) {
  Info[size_t(index)].Thumbnail = IEBitmapToQImage(thumb);
  ++CachedCount;
  ++ThumbnailsMade;
}

void TVavodIvMView::DropThumbnails() {
  for (TPageInfo& page : Info) page.Thumbnail = QImage();
  CachedCount = 0;
}

void TVavodIvMView::TrimCache() {
  if (CachedCount <= ImageCacheSize) return;
  // Drops the least recently drawn thumbnails down to three quarters of the cache, so that the
  // scan runs once per many new thumbnails; those drawn in the current paint stay.
  std::vector<int64_t> uses;
  for (const TPageInfo& page : Info) {
    if (!page.Thumbnail.isNull() && page.LastUse < PaintCounter) uses.push_back(page.LastUse);
  }
  // With a cache of 40 and 50 thumbnails held, 50 - 30 = 20 are to go, or fewer if the current
  // paint uses the rest.
  const size_t drop = std::min(uses.size(), static_cast<size_t>(CachedCount - ImageCacheSize * 3 / 4));
  if (drop == 0) return;
  // Finds the drop-th oldest use without a full sort. Thumbnails drawn in the same paint share one
  // number and go together, so more than drop may be removed.
  std::nth_element(uses.begin(), uses.begin() + static_cast<ptrdiff_t>(drop - 1), uses.end());
  const int64_t limit = uses[drop - 1];
  for (TPageInfo& page : Info) {
    if (!page.Thumbnail.isNull() && page.LastUse <= limit && page.LastUse < PaintCounter) {
      page.Thumbnail = QImage();
      --CachedCount;
    }
  }
}

// The position is that of the thumbnail, with the top caption drawn above it. Captions follow the
// image so that the Info text stays readable over it, and the selection frame comes last.
void TVavodIvMView::DrawCell(QPainter& painter, int32_t index, int32_t x, int32_t y) {
  const TPageInfo& page = Info[size_t(index)];
  const int32_t th = TextHeight();
  const QRect box(x, y, ThumbWidth, ThumbHeight);
  auto caption = [&](const TIEMText& text, const QRect& rect) {
    if (text.Caption.empty()) return;
    painter.fillRect(rect, IEQColorOf(text.Background));
    painter.setPen(IEQColorOf(text.FontColor));
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(text.Caption));
  };
  painter.fillRect(box, IEQColorOf(ThumbnailsBackground));
  const QImage& thumb = ThumbnailOf(index);
  if (!thumb.isNull()) {
    painter.drawImage(x + (ThumbWidth - thumb.width()) / 2, y + (ThumbHeight - thumb.height()) / 2, thumb);
  }
  caption(page.Top, QRect(x, y - th, ThumbWidth, th));
  caption(page.Bottom, QRect(x, y + ThumbHeight, ThumbWidth, th));
  caption(page.Info, QRect(x, y + ThumbHeight - th, ThumbWidth, th));
  if (VisibleSelection && IsSelected(index)) {
    const int32_t w = std::max(1, SelectionWidth);
    painter.setPen(QPen(IEQColorOf(SelectionColor), w));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the line, so the rectangle shrinks by half its width to keep the frame
    // inside the cell. A width of 3 moves the left and top in by 1 and the right and bottom by 2.
    painter.drawRect(box.adjusted(w / 2, w / 2, -(w + 1) / 2, -(w + 1) / 2));
  }
}

QImage TVavodIvMView::Render() {
  QImage image(viewport()->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  image.fill(IEQColorOf(Background));
  QPainter painter(&image);
  // The count must rise before the cells are drawn and TrimCache must run after them, so that the
  // pages of this paint are told from older ones.
  ++PaintCounter;
  int32_t first = 0, last = -1;
  VisibleRange(first, last);
  const int32_t count = last - first + 1;
  for (int32_t i = first; i <= last; ++i) {
    DrawCell(painter, i, ImageX(i) - ViewX, ImageY(i) - ViewY);
    if (OnDrawProgress) OnDrawProgress(*this, (i - first + 1) * 100 / count, i);
  }
  TrimCache();
  return image;
}

void TVavodIvMView::paintEvent(QPaintEvent*) {
  const QImage picture = Render();
  QPainter painter(viewport());
  painter.drawImage(0, 0, picture);
}

// --- Mouse and keys -----------------------------------------------------------------------

void TVavodIvMView::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  const TShiftState shift = IEShiftStateOf(event->modifiers(), event->buttons());
  // The press is reported before the page it selects is shown: what showing the page does (a
  // window that takes the mouse, and with it the release) comes after it.
  if (OnMouseDown) OnMouseDown(*this, IEMouseButtonOf(event->button()), shift, p.x(), p.y());
  if (event->button() == Qt::LeftButton) {
    const int32_t index = ImageAtPos(p.x(), p.y());
    PendingSelect = -1;
    if (index >= 0 && (shift & (ssShift | ssCtrl)) == 0 && IsSelected(index) && MultiSelectedImagesCount() > 1) {
      // A plain press on one of several selected pages keeps the group until the button is
      // released. With 2, 3 and 4 selected, pressing 3 changes nothing yet; the release then
      // leaves 3 alone selected.
      PendingSelect = index;
    } else if (index >= 0) {
      UserSelect(index, shift);
    }
  } else if (event->button() == Qt::RightButton) {
    // The pop-up menu that follows acts on the selected pages: a right click on a page outside
    // the selection makes that page the selected one first, so that the menu acts on the page
    // pointed at; inside the selection (one page or several) the selection stays, and a click
    // between the thumbnails changes nothing.
    const int32_t index = ImageAtPos(p.x(), p.y());
    if (index >= 0 && !IsSelected(index)) UserSelect(index, 0);
  }
}

void TVavodIvMView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (OnMouseMove) OnMouseMove(*this, IEShiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
}

void TVavodIvMView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (event->button() == Qt::LeftButton && PendingSelect >= 0) {
    const int32_t index = PendingSelect;
    PendingSelect = -1;
    // Pages may have been deleted since the press, so the remembered number is checked again.
    if (index < PageCount()) UserSelect(index, 0);
  }
  if (OnMouseUp) OnMouseUp(*this, IEMouseButtonOf(event->button()), IEShiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
}

void TVavodIvMView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (OnDblClick) OnDblClick(*this);
  QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void TVavodIvMView::leaveEvent(QEvent* event) {
  if (OnMouseLeave) OnMouseLeave(*this);
  QAbstractScrollArea::leaveEvent(event);
}

void TVavodIvMView::wheelEvent(QWheelEvent* event) {
  const QPoint p = event->position().toPoint();
  bool handled = false;
  const int32_t delta = event->angleDelta().y();
  if (OnMouseWheel) OnMouseWheel(*this, IEShiftStateOf(event->modifiers(), event->buttons()), delta, p.x(), p.y(), handled);
  // A notch of 120 moves half a cell: with cells 140 high, 120 * 140 / 240 = 70 pixels. A positive
  // delta scrolls towards the top, and SetViewXY keeps the result in range.
  if (!handled) SetViewXY(ViewX, ViewY - delta * GetCellHeight() / (2 * kWheelNotch));
  event->accept();
}

int32_t TVavodIvMView::PageStep() const {
  const int32_t rows = std::max(viewport()->height() / std::max(GetCellHeight(), 1), 1);
  return rows * std::max(GetColumns(), 1);
}

void TVavodIvMView::keyPressEvent(QKeyEvent* event) {
  int32_t key = event->key();
  const TShiftState shift = IEShiftStateOf(event->modifiers(), Qt::NoButton);
  if (OnKeyDown) OnKeyDown(*this, key, shift);
  // Read after OnKeyDown, since the handler may have changed the selection.
  const int32_t current = SelectedImage();
  int32_t target = -1;
  switch (key) {
    case 0: event->accept(); return;
    case Qt::Key_Left: target = current - 1; break;
    case Qt::Key_Right: target = current + 1; break;
    case Qt::Key_Up: target = current - GetColumns(); break;
    case Qt::Key_Down: target = current + GetColumns(); break;
    case Qt::Key_Home: target = 0; break;
    case Qt::Key_End: target = ImageCount() - 1; break;
    // A page of the strip: as many thumbnails as the rows in view hold, clamped to the ends.
    case Qt::Key_PageUp: target = std::max(current - PageStep(), 0); break;
    case Qt::Key_PageDown: target = std::min(current + PageStep(), ImageCount() - 1); break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
  }
  // Arrow targets outside the list are ignored, not clamped, and an empty view gives no valid
  // target. Ctrl is removed so that a key moves the selection and does not toggle a page; Shift
  // still extends the range.
  if (target >= 0 && target < ImageCount() && target != current) UserSelect(target, shift & ~ssCtrl);
  event->accept();
}

// --- The image-processing component --------------------------------------------------------

TVavodIvProc& TVavodIvMView::Proc() {
  if (ProcComponent == nullptr) ProcComponent = IEMakeViewProc(*this);
  return *ProcComponent;
}

void TVavodIvMView::RemoveProcClient(TIEProcViewClient* client) {
  // The comparison keeps a client that has already been replaced from detaching its successor.
  if (ProcClient == client) ProcClient = nullptr;
}

// Lends the current page's bitmap for processing and keeps it until another page is asked for or
// ProcImageChanged runs. The pointer is good only that long, and is null when no page is selected.
TIEBitmap* TVavodIvMView::GetIEBitmap() {
  const int32_t page = SelectedImage();
  if (ProcImage != nullptr && ProcPage == page) return ProcImage.get();
  if (ProcImage != nullptr) TIEMViewStore::ReleaseBitmap(ProcImage.get(), false);
  ProcImage = page >= 0 ? GetTIEBitmap(page) : nullptr;
  ProcPage = ProcImage != nullptr ? page : -1;
  return ProcImage.get();
}

int32_t TVavodIvMView::GetDpiX() {
  const TIOParamsVals* params = GetMIO().GetParams(SelectedImage());
  // A page without parameters falls back to the default resolution.
  return params != nullptr ? params->DpiX : IEDefaultDpiX;
}

int32_t TVavodIvMView::GetDpiY() {
  const TIOParamsVals* params = GetMIO().GetParams(SelectedImage());
  return params != nullptr ? params->DpiY : IEDefaultDpiY;
}

void TVavodIvMView::ImageChangeNotify() {
  if (ProcImage == nullptr) return;
  // Lent once more and given back with write-back: the page is stored and stays lent.
  const std::shared_ptr<TIEBitmap> again = GetTIEBitmap(ProcPage);
  if (again == nullptr) return;
  DropThumbnail(ProcPage);
  // The store's version is called because this class's would drop all thumbnails, and just this
  // page changed. Write-back is asked for only if the store lent the same bitmap again.
  TIEMViewStore::ReleaseBitmap(again.get(), again == ProcImage);
}

// Gives the bitmap back without write-back, so edits to be kept must go through ImageChangeNotify
// first. The client is told last, when a call to GetIEBitmap already fetches a new bitmap.
void TVavodIvMView::ProcImageChanged() {
  if (ProcImage != nullptr) TIEMViewStore::ReleaseBitmap(ProcImage.get(), false);
  ProcImage = nullptr;
  ProcPage = -1;
  if (ProcClient != nullptr) ProcClient->ProcViewChanged();
}
