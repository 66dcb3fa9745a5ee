// What the random walk through the window expects of the document, kept apart from the window:
// the pages in their order, and for each its size, resolution, name and IPTC title, the
// annotation objects on it (kind, text, where) and its password, and what its pixels are (the
// pixels of a page of the made document or of a picture pasted over the page, turned, mirrored
// and cut by quarter turns, mirrors and crops, with the pictures pasted into it on top, some of
// whose pixels it does not know (a picture stretched, the area a page grew by to hold a
// picture); a white page; or pixels a command drew anew), and whether the map coordinates it was
// loaded with still fit them. Each step of the walk tells the model what the step does
// to which pages, from what the command is for, never from what the window shows after it; the
// walk then holds the window and the saved files against the model.
//
// Undo follows the window's two kinds of it: the object edits of the page view first (an object
// drawn, moved or deleted), else the newest step of the undo log. An undone step takes back what
// it did and nothing else: the pixels and the properties it changed come back, while the
// objects and passwords given to its pages since stay, turned back with the page as the step's
// own objects are. A step that moves a page into another grid of pixels (a resize, a crop, a
// division) takes its objects along (those a crop or a half leaves wholly outside go), and its
// Undo gives the objects it found back as they were; objects made or changed since stay so,
// moved back into the old grid. Objects are known by their serial, whatever happens to them.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrava::test {

// A rectangle of page pixels (Left <= Right, Top <= Bottom) and how far the window may place it
// from there: a drag aims at window pixels, and one of them covers several page pixels on a page
// shown smaller.
struct TWalkRect {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  double Slack = 0;
  // The side that may lie further out than drawn (0 left, 1 top, 2 right, 3 bottom; -1 none): a
  // text box grows downwards to hold a line of its text.
  int32_t Grows = -1;
};

// The kinds of objects whose corners a turn treats apart, as the annotation data stores them.
inline constexpr int32_t kLineKind = 1, kBoxKind = 2, kMemoKind = 10;

// An annotation object: its kind (as the annotation data stores it), the text it shows, and
// where it lies, unless the model does not follow that (a stamp placed by its anchor).
struct TWalkObject {
  int32_t Serial = 0;  // the model's own name of the object
  int32_t Kind = 0;
  std::string Text;
  std::optional<TWalkRect> Where;
  int32_t Step = 0;     // the step of the walk that made it
  bool Filled = false;  // a box with a filling (taken by any point of it, not only its edge)
  // Moves and resizes of the object so far: an Undo of a step tells an object left as the step
  // left it from one changed since by this.
  int32_t Version = 0;
  // A line's ends: the drawn end (the one its second grip holds) lies at the right, and at the
  // bottom, of the rectangle, unless these say otherwise.
  bool EndLeft = false, EndTop = false;
  bool Stamped = false;  // made by a batch stamp
};

// A rectangle moved into another grid: the part of the old page whose top left pixel is (left,
// top), oldWidth x oldHeight pixels, becomes newWidth x newHeight pixels.
inline TWalkRect MovedRect(const TWalkRect& r, double left, double top, double oldWidth,
                           double oldHeight, double newWidth, double newHeight) {
  const double fx = newWidth / oldWidth, fy = newHeight / oldHeight;
  return TWalkRect{(r.Left - left) * fx,
                   (r.Top - top) * fy,
                   (r.Right - left) * fx,
                   (r.Bottom - top) * fy,
                   r.Slack * std::max({fx, fy, 1.0}) + 1,
                   r.Grows};
}

// Whether a rectangle lies wholly outside a page of width x height, within it at least in
// part, or too near its edge for the model to tell.
enum class TWalkSide : uint8_t { Outside, Inside, Unsure };
inline TWalkSide SideOf(const TWalkRect& r, double width, double height) {
  const double s = r.Slack + 1;
  // A text box may reach further out than drawn on the side that grows: that side tells not
  // that it lies outside.
  if ((r.Grows != 2 && r.Right < -s) || (r.Grows != 0 && r.Left >= width + s) ||
      (r.Grows != 3 && r.Bottom < -s) || (r.Grows != 1 && r.Top >= height + s))
    return TWalkSide::Outside;
  if (r.Right >= s && r.Left < width - s && r.Bottom >= s && r.Top < height - s)
    return TWalkSide::Inside;
  return TWalkSide::Unsure;
}

// Where a pixel of a page comes from in the pixels the page was loaded with: an exact map of
// quarter turns and shifts, x0 = Xx * x + Xy * y + X0, y0 = Yx * x + Yy * y + Y0.
struct TWalkPixelMap {
  int32_t Xx = 1, Xy = 0, X0 = 0, Yx = 0, Yy = 1, Y0 = 0;

  std::pair<int32_t, int32_t> Source(int32_t x, int32_t y) const {
    return {Xx * x + Xy * y + X0, Yx * x + Yy * y + Y0};
  }
  // The map after a page of width x height pixels is turned counter-clockwise by quarters
  // quarter turns: a pixel (x', y') of the turned page shows the pixel (x, y) of the page before
  // the turn given by the inverse of the turn.
  TWalkPixelMap Turned(int32_t quarters, int32_t width, int32_t height) const {
    TWalkPixelMap m = *this;
    for (int32_t q = ((quarters % 4) + 4) % 4; q > 0; --q) {
      // One quarter turn to the left: (x', y') shows (width - 1 - y', x').
      const TWalkPixelMap before = m;
      m.Xx = before.Xy;
      m.Xy = -before.Xx;
      m.X0 = before.Xx * (width - 1) + before.X0;
      m.Yx = before.Yy;
      m.Yy = -before.Yx;
      m.Y0 = before.Yx * (width - 1) + before.Y0;
      std::swap(width, height);
    }
    return m;
  }
  // The map of a part of the page whose top left corner lies at (dx, dy).
  TWalkPixelMap Shifted(int32_t dx, int32_t dy) const {
    TWalkPixelMap m = *this;
    m.X0 += Xx * dx + Xy * dy;
    m.Y0 += Yx * dx + Yy * dy;
    return m;
  }
  // The map after a page of width x height pixels is mirrored: direction 0 exchanges left and
  // right ((x', y') shows (width - 1 - x', y')), 1 top and bottom.
  TWalkPixelMap Mirrored(int32_t direction, int32_t width, int32_t height) const {
    TWalkPixelMap m = *this;
    if (direction == 0) {
      m.Xx = -Xx;
      m.X0 = Xx * (width - 1) + X0;
      m.Yx = -Yx;
      m.Y0 = Yx * (width - 1) + Y0;
    } else {
      m.Xy = -Xy;
      m.X0 = Xy * (height - 1) + X0;
      m.Yy = -Yy;
      m.Y0 = Yy * (height - 1) + Y0;
    }
    return m;
  }
};

// A rectangle of a page of width x height mirrored with the page (direction as Mirrored's).
inline TWalkRect MirroredRect(const TWalkRect& r, int32_t direction, int32_t width,
                              int32_t height) {
  TWalkRect m = r;
  if (direction == 0) {
    m.Left = width - 1 - r.Right;
    m.Right = width - 1 - r.Left;
    if (r.Grows == 0 || r.Grows == 2) m.Grows = 2 - r.Grows;
  } else {
    m.Top = height - 1 - r.Bottom;
    m.Bottom = height - 1 - r.Top;
    if (r.Grows == 1 || r.Grows == 3) m.Grows = 4 - r.Grows;
  }
  m.Slack = r.Slack + 1;
  return m;
}

// Where a rectangle lies once a picture of width x height takes the page's place: as it lies
// where it fits, else moved just inside along the axis it crosses (to the top left when it is
// longer than the picture); nullopt when it lies too near an edge for the model to tell. The
// side of a text box that grows must lie well inside: how far it grew is the window's matter.
inline std::optional<TWalkRect> MovedInside(const TWalkRect& r, double width, double height) {
  constexpr double kGrowth = 40;
  const double s = r.Slack + 1;
  TWalkRect m = r;
  bool moved = false;
  // One axis: the sides first and last (the side that grows, if any: grows) on a page of size.
  const auto axis = [&](double first, double last, double size, int32_t firstSide,
                        double& newFirst, double& newLast) {
    const double low = s + (r.Grows == firstSide ? kGrowth : 0),
                 high = s + (r.Grows == firstSide + 2 ? kGrowth : 0);
    if (first >= low && last <= size - 1 - high) return true;
    const double length = last - first;
    if (r.Grows == firstSide || r.Grows == firstSide + 2 || std::abs(length - (size - 1)) <= 2 * s)
      return false;
    if (length > size - 1 || first < -s) {
      newFirst = 0;
    } else if (last > size - 1 + s) {
      newFirst = size - 1 - length;
    } else {
      return false;
    }
    newLast = newFirst + length;
    moved = true;
    return true;
  };
  if (!axis(r.Left, r.Right, width, 0, m.Left, m.Right) ||
      !axis(r.Top, r.Bottom, height, 1, m.Top, m.Bottom))
    return std::nullopt;
  // A side moved to the edge lies there, the other as far from it as the two were: give or
  // take both their slacks.
  if (moved) m.Slack = 2 * r.Slack + 1;
  return m;
}

// A rectangle of a page of width x height turned with the page by quarters quarter turns
// counter-clockwise.
inline TWalkRect TurnedRect(TWalkRect r, int32_t quarters, int32_t width, int32_t height) {
  for (int32_t q = ((quarters % 4) + 4) % 4; q > 0; --q) {
    // (x, y) goes to (y, width - 1 - x): the bottom side becomes the right one, the right the top.
    r = TWalkRect{r.Top,       width - 1 - r.Right,
                  r.Bottom,    width - 1 - r.Left,
                  r.Slack + 1, r.Grows < 0 ? -1 : (r.Grows + 3) % 4};
    std::swap(width, height);
  }
  return r;
}

// How a page's words stand: askew (the made page turned by a few degrees, and what a turn, a
// mirror, a division or a crop leaves of it), straight, or too small a part of the askew page
// for the model to tell whether Deskew finds its skew (that is the detection's own judgement).
enum class TWalkSkew : uint8_t { Straight, Askew, Unsure };
// The least width and height of a part of the askew made page in which Deskew is known to find
// the skew: it found it in every area a crop of the walk marks on the page, 60 x 76 pixels and
// up, wherever it lay among the words.
inline constexpr int32_t kSkewAreaLeast = 60;

// What a page's pixels are.
enum class TWalkPixels : uint8_t {
  Loaded,  // the pixels the page was loaded with, or a picture pasted over it, through Map
  White,   // a page the walk inserted: white all over
  Drawn,   // drawn anew by a command (a resize, a straightening, a stamp): the model knows only
           // their size
};

// A picture pasted into a page (the walk's picture Picture, Width x Height): the page's pixel
// (x, y) shows the picture's pixel Map.Source(x, y) where that lies inside the picture. A
// rectangle of pixels the model does not know lies over the page as such a picture, of the
// number kUnknownPixels: a picture stretched as it was put in (how a stretch resamples it is
// the program's own matter), or the area a page grew by to hold a picture.
inline constexpr int32_t kUnknownPixels = -1;
struct TWalkOverlay {
  int32_t Picture = 0;
  int32_t Width = 0, Height = 0;
  TWalkPixelMap Map;
};

// What the model knows of a page's pixels, which an Undo of a step that changed them gives back.
struct TWalkPixelState {
  TWalkPixels Pixels = TWalkPixels::Loaded;
  TWalkPixelMap Map;
  // Loaded pixels: those of the page's made page (-1), or of the walk's picture of this number
  // pasted over the page.
  int32_t Picture = -1;
  // Pictures pasted into the page since, the newest last: the model knows their pixels, also
  // on pixels drawn anew.
  std::vector<TWalkOverlay> Overlays;
  bool SizeKnown = true;
  int32_t Width = 0, Height = 0;
  // The pixels are the page's loaded pixels as they stood (no step changed them, or the steps
  // that did were undone): its stored image data holds them.
  bool AsLoaded = true;
  // How the page's words stand: Deskew straightens them where they stand askew.
  TWalkSkew Skew = TWalkSkew::Straight;
  // The pixels lie in the grid the page was loaded in (no step moved them into another one, or
  // the steps that did were undone): the map coordinates it was loaded with still fit them.
  bool GridAsLoaded = true;

  // The pixels, and the pictures pasted into them, turned counter-clockwise by quarters quarter
  // turns, mirrored (direction 0 left and right, 1 top and bottom), or cut to the part whose
  // top left corner lies at (dx, dy); the size is the caller's.
  void Turn(int32_t quarters) {
    Map = Map.Turned(quarters, Width, Height);
    for (TWalkOverlay& o : Overlays) o.Map = o.Map.Turned(quarters, Width, Height);
    GridAsLoaded = false;
  }
  void Mirror(int32_t direction) {
    Map = Map.Mirrored(direction, Width, Height);
    for (TWalkOverlay& o : Overlays) o.Map = o.Map.Mirrored(direction, Width, Height);
    GridAsLoaded = false;
  }
  void Shift(int32_t dx, int32_t dy) {
    Map = Map.Shifted(dx, dy);
    for (TWalkOverlay& o : Overlays) o.Map = o.Map.Shifted(dx, dy);
    GridAsLoaded = false;
  }
  // The page cut to a part of itself (the size set): words cut out of askew words stand as
  // askew, though in a small part the model cannot tell whether Deskew finds it.
  void CutSkew() {
    if (Skew == TWalkSkew::Askew && std::min(Width, Height) < kSkewAreaLeast)
      Skew = TWalkSkew::Unsure;
  }
  // Pixels drawn anew all over: the model knows none of them.
  void Draw() {
    Pixels = TWalkPixels::Drawn;
    Overlays.clear();
  }
};

struct TWalkPage {
  int32_t Serial = 0;   // the model's own name of the page
  int32_t Origin = -1;  // the page of the made document it is, -1 for one the walk made
  // The window made the pixels of the page square as it loaded it (a page of unequal
  // resolutions): they are not the stored ones, though no step changed them.
  bool AdjustedAtLoad = false;
  int32_t LoadedHeight = 0;  // the height it was loaded at (its stored rows stretched to it)
  TWalkPixelState State;
  int32_t DpiX = 0, DpiY = 0;
  int32_t LoadedDpiX = 0, LoadedDpiY = 0;  // the resolutions it was loaded with
  // The page of the made document whose descriptive tags, EXIF and GPS blocks the page carries
  // (-1: none, a page the walk inserted).
  int32_t TagsOf = -1;
  std::string Name, Title;
  std::vector<TWalkObject> Objects;
  bool Password = false;
  // A step other than a move reached the page: until one does, its file keeps its directory.
  bool Touched = false;

  // The file keeps the page's stored image data: its pixels are its file's own.
  bool StoredImageData() const { return Origin >= 0 && State.AsLoaded && !AdjustedAtLoad; }
};

class TWalkModel {
 public:
  std::vector<TWalkPage> Pages;
  bool Modified = false;

  int32_t Count() const { return static_cast<int32_t>(Pages.size()); }
  TWalkPage& Page(int32_t index) { return Pages[static_cast<size_t>(index)]; }
  const TWalkPage& Page(int32_t index) const { return Pages[static_cast<size_t>(index)]; }
  int32_t IndexOf(int32_t serial) const {
    for (int32_t i = 0; i < Count(); ++i) {
      if (Page(i).Serial == serial) return i;
    }
    return -1;
  }
  // Lines of the window's undo log the model expects, and object edits its Undo takes first.
  int32_t UndoLines() const { return static_cast<int32_t>(Steps.size()); }
  int32_t ObjectEdits() const { return static_cast<int32_t>(Edits.size()); }

  // A page of the made document as the window loaded it.
  void AddLoadedPage(int32_t origin, int32_t width, int32_t height, int32_t dpiX, int32_t dpiY,
                     bool askew, bool adjustedAtLoad) {
    TWalkPage page;
    page.Serial = NextSerial++;
    page.Origin = origin;
    page.AdjustedAtLoad = adjustedAtLoad;
    page.LoadedHeight = height;
    page.State.Width = width;
    page.State.Height = height;
    page.State.Skew = askew ? TWalkSkew::Askew : TWalkSkew::Straight;
    // Pixels made square at the load lie in another grid than the file's.
    page.State.GridAsLoaded = !adjustedAtLoad;
    page.DpiX = page.LoadedDpiX = dpiX;
    page.DpiY = page.LoadedDpiY = dpiY;
    page.TagsOf = origin;
    Pages.push_back(page);
  }

  // --- Page commands, each on the pages (indices) it changed, as one line of the undo log ---

  // A turn counter-clockwise by quarters quarter turns: pixels, size and objects turn.
  void Turn(const std::vector<int32_t>& pages, int32_t quarters) {
    std::vector<std::pair<int32_t, TWalkPixelState>> before;
    for (const int32_t i : pages) {
      TWalkPage& page = Page(i);
      before.emplace_back(page.Serial, page.State);
      TurnPage(page, quarters);
      page.State.AsLoaded = false;
    }
    Log([before, quarters](TWalkModel& m) {
      for (const auto& [serial, state] : before) {
        TWalkPage& page = m.Page(m.IndexOf(serial));
        TurnPage(page, -quarters);
        page.State = state;
      }
    });
  }

  // The size a page takes from a resize to width with its proportions kept (the dialog's
  // default): the height from its own ratio, rounded; nullopt when the model does not know the
  // page's size.
  std::optional<std::pair<int32_t, int32_t>> ResizedSize(int32_t index, int32_t width) const {
    const TWalkPixelState& s = Page(index).State;
    if (!s.SizeKnown) return std::nullopt;
    return std::pair{width,
                     static_cast<int32_t>(std::nearbyint(double(width) * s.Height / s.Width))};
  }
  // Pages resized, each to the typed width and the height of its own proportions; their
  // objects are scaled with the pixels.
  void Resize(const std::vector<int32_t>& pages, int32_t width) {
    std::vector<TGridUndo> undo;
    for (const int32_t i : pages) {
      TWalkPage& page = Page(i);
      const std::optional<std::pair<int32_t, int32_t>> size = ResizedSize(i, width);
      const double oldWidth = page.State.Width, oldHeight = page.State.Height;
      undo.push_back(GridStart(page));
      page.State.Draw();
      page.State.AsLoaded = false;
      page.State.GridAsLoaded = false;
      page.Touched = true;
      if (!size) {
        // A size the model does not know: nor does it know where the objects go.
        page.State.Width = width;
        for (TWalkObject& object : page.Objects) object.Where.reset();
        undo.back().Back = [](const TWalkRect&) { return std::optional<TWalkRect>(); };
      } else {
        page.State.Width = size->first;
        page.State.Height = size->second;
        const double newWidth = size->first, newHeight = size->second;
        for (TWalkObject& object : page.Objects) {
          if (object.Where)
            object.Where = MovedRect(*object.Where, 0, 0, oldWidth, oldHeight, newWidth, newHeight);
        }
        undo.back().Back = [=](const TWalkRect& r) {
          return std::optional(MovedRect(r, 0, 0, newWidth, newHeight, oldWidth, oldHeight));
        };
      }
      GridLeft(page, undo.back());
    }
    LogGrid(std::move(undo));
  }

  // Whether a crop of the page to the area, or a division of it, leaves each object clearly on
  // one side of the area's edges: else the model cannot tell which objects go.
  // extraSlack: how far the area's edges may lie from where the model has them.
  bool ClearOfEdges(int32_t index, const TWalkRect& area, double extraSlack = 0) const {
    for (const TWalkObject& object : Page(index).Objects) {
      if (!object.Where) return false;
      TWalkRect moved = *object.Where;
      moved.Slack += extraSlack;
      moved.Left -= area.Left;
      moved.Right -= area.Left;
      moved.Top -= area.Top;
      moved.Bottom -= area.Top;
      if (SideOf(moved, area.Right - area.Left + 1, area.Bottom - area.Top + 1) ==
          TWalkSide::Unsure)
        return false;
    }
    return true;
  }
  bool DivideClear(int32_t index) const {
    const TWalkPixelState& s = Page(index).State;
    if (!s.SizeKnown) return Page(index).Objects.empty();
    const int32_t half = s.Width / 2;
    return ClearOfEdges(index, TWalkRect{0, 0, half - 1.0, s.Height - 1.0}) &&
           ClearOfEdges(index, TWalkRect{double(half), 0, 2.0 * half - 1, s.Height - 1.0});
  }

  // The page cropped to the area (page pixels, both corners inside): its pixels those of the
  // area, its objects moved by the area's corner; those wholly outside go.
  void Crop(int32_t index, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    TWalkPage& page = Page(index);
    std::vector<TGridUndo> undo;
    undo.push_back(GridStart(page));
    CropPage(page, left, top, right - left + 1, bottom - top + 1);
    undo.back().Back = CropBack(left, top);
    GridLeft(page, undo.back());
    LogGrid(std::move(undo));
  }

  // The page editor's changes of a page's grid, applied one after the other as one step: its
  // turns, mirrors and crops move the pixels the model knows, a resize draws them anew; the
  // objects and resolutions follow as they follow the Page menu's commands.
  struct TGridOp {
    enum class TKind : uint8_t { Turn, Mirror, Crop, Resize } Kind = TKind::Turn;
    int32_t Quarters = 0;   // Turn: counter-clockwise
    int32_t Direction = 0;  // Mirror: 0 left and right, 1 top and bottom
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;  // Crop: the area; Resize: the new size
  };
  void EditGrid(int32_t index, const std::vector<TGridOp>& ops) {
    TWalkPage& page = Page(index);
    std::vector<TGridUndo> undo;
    undo.push_back(GridStart(page));
    std::vector<std::function<std::optional<TWalkRect>(const TWalkRect&)>> backs;
    bool swapped = false;
    for (const TGridOp& op : ops) {
      const int32_t width = page.State.Width, height = page.State.Height;
      switch (op.Kind) {
        case TGridOp::TKind::Turn:
          TurnPage(page, op.Quarters);
          swapped ^= ((op.Quarters % 2) + 2) % 2 == 1;
          backs.push_back([quarters = op.Quarters, width, height](const TWalkRect& r) {
            const bool odd = ((quarters % 2) + 2) % 2 == 1;
            return std::optional(TurnedRect(r, -quarters, odd ? height : width, odd ? width : height));
          });
          break;
        case TGridOp::TKind::Mirror:
          MirrorPage(page, op.Direction);
          backs.push_back([direction = op.Direction, width, height](const TWalkRect& r) {
            return std::optional(MirroredRect(r, direction, width, height));
          });
          break;
        case TGridOp::TKind::Crop:
          CropPage(page, op.Left, op.Top, op.Width, op.Height);
          backs.push_back(CropBack(op.Left, op.Top));
          break;
        case TGridOp::TKind::Resize:
          page.State.Draw();
          page.State.GridAsLoaded = false;
          page.State.Width = op.Width;
          page.State.Height = op.Height;
          for (TWalkObject& object : page.Objects) {
            if (object.Where)
              object.Where = MovedRect(*object.Where, 0, 0, width, height, op.Width, op.Height);
          }
          backs.push_back([=](const TWalkRect& r) {
            return std::optional(MovedRect(r, 0, 0, op.Width, op.Height, width, height));
          });
          break;
      }
    }
    page.State.AsLoaded = false;
    page.Touched = true;
    // The last change is taken back first.
    undo.back().Back = [backs](const TWalkRect& r) {
      std::optional<TWalkRect> back = r;
      for (auto b = backs.rbegin(); b != backs.rend() && back; ++b) back = (*b)(*back);
      return back;
    };
    undo.back().SwapDpi = swapped;
    GridLeft(page, undo.back());
    LogGrid(std::move(undo));
  }

  // Whether a picture of width x height pasted over the page leaves each of its objects clearly
  // where it fits or clearly beyond an edge: else the model cannot tell where they go.
  bool PastableOver(int32_t index, int32_t width, int32_t height) const {
    for (const TWalkObject& object : Page(index).Objects) {
      if (!object.Where || !MovedInside(*object.Where, width, height)) return false;
    }
    return true;
  }
  // The walk's picture of this number, width x height, pasted over the page: it becomes the
  // page's picture, in a grid of its own; the objects stay where they lie, those beyond its
  // edges moved just inside (PastableOver told that the model knows where).
  void PastePicture(int32_t index, int32_t picture, int32_t width, int32_t height) {
    TWalkPage& page = Page(index);
    std::vector<TGridUndo> undo;
    undo.push_back(GridStart(page));
    TWalkPixelState& s = page.State;
    s = TWalkPixelState{};
    s.Picture = picture;
    s.Width = width;
    s.Height = height;
    s.AsLoaded = false;
    s.GridAsLoaded = false;
    page.Touched = true;
    for (TWalkObject& object : page.Objects) {
      if (object.Where) object.Where = MovedInside(*object.Where, width, height);
    }
    // Objects put on the new picture since stay where they lie on the sheet.
    undo.back().Back = [](const TWalkRect& r) { return std::optional(r); };
    GridLeft(page, undo.back());
    LogGrid(std::move(undo));
  }
  // A picture that floated over the page put into it, where the window showed it: its top left
  // corner at (left, top) of the page, shown width x height. The page shows picture there, over
  // what it showed (kUnknownPixels for a picture stretched to that size); a black and white
  // page (bilevel) takes it in black and white, which the model does not follow. Where the picture
  // reaches past the page's edges the page grows to hold it: the old pixels and objects keep
  // their places on the sheet (moved right and down by as much as the picture lies left of or
  // above the page), the pixels of the area it grew by are not known, and its pixels leave the
  // grid the map coordinates fit; its resolutions stay. An Undo gives the page back whole.
  void PutFloating(int32_t index, int32_t picture, int32_t left, int32_t top, int32_t width,
                   int32_t height, bool bilevel) {
    TWalkPage& page = Page(index);
    const int32_t oldWidth = page.State.Width, oldHeight = page.State.Height;
    const int32_t newLeft = std::min(0, left), newTop = std::min(0, top);
    const int32_t newWidth = std::max(oldWidth, left + width) - newLeft,
                  newHeight = std::max(oldHeight, top + height) - newTop;
    const auto put = [=](TWalkPixelState& state) {
      if (bilevel) {
        state.Draw();
        return;
      }
      state.Overlays.push_back(
          {picture, width, height, TWalkPixelMap{}.Shifted(newLeft - left, newTop - top)});
    };
    if (newLeft == 0 && newTop == 0 && newWidth == oldWidth && newHeight == oldHeight) {
      ChangePixels({index}, put);
      return;
    }
    std::vector<TGridUndo> undo;
    undo.push_back(GridStart(page));
    CropPage(page, newLeft, newTop, newWidth, newHeight);
    // The area grown by, above, below, left and right of the old page.
    const int32_t x0 = -newLeft, y0 = -newTop, x1 = x0 + oldWidth, y1 = y0 + oldHeight;
    for (const auto& [l, t, r, b] : {std::array{0, 0, newWidth, y0}, std::array{0, y1, newWidth, newHeight},
                                     std::array{0, y0, x0, y1}, std::array{x1, y0, newWidth, y1}}) {
      if (r > l && b > t)
        page.State.Overlays.push_back({kUnknownPixels, r - l, b - t, TWalkPixelMap{}.Shifted(-l, -t)});
    }
    put(page.State);
    // Whether the detection finds the skew of words with a picture beside them is its own
    // judgement.
    if (page.State.Skew == TWalkSkew::Askew) page.State.Skew = TWalkSkew::Unsure;
    undo.back().Back = CropBack(newLeft, newTop);
    GridLeft(page, undo.back());
    LogGrid(std::move(undo));
  }

  // An area of the page cut out to the clipboard: its pixels there white, the rest as they
  // were, the objects where they are.
  void CutArea(int32_t index) { DrawPixels({index}, std::nullopt); }

  // Pixels drawn anew: at the same size (a stamp into the picture; no size given) or at a new
  // size (a resize). The objects stay where they are.
  void DrawPixels(const std::vector<int32_t>& pages,
                  std::optional<std::pair<int32_t, int32_t>> size) {
    ChangePixels(pages, [&size](TWalkPixelState& state) {
      state.Draw();
      if (size) {
        state.Width = size->first;
        state.Height = size->second;
      }
    });
  }
  // Deskew: of the pages, those standing askew are straightened, to a size the model does not
  // follow; the others stay as they are. The objects stay where they are.
  std::vector<int32_t> Askew(const std::vector<int32_t>& pages) const {
    std::vector<int32_t> askew;
    for (const int32_t i : pages) {
      if (Page(i).State.Skew == TWalkSkew::Askew) askew.push_back(i);
    }
    return askew;
  }
  void Straighten(const std::vector<int32_t>& pages) {
    ChangePixels(pages, [](TWalkPixelState& state) {
      state.Draw();
      state.SizeKnown = false;
      state.Skew = TWalkSkew::Straight;
      state.GridAsLoaded = false;
    });
  }

  // Each page divided into a left half, which stays, and a right half, a new page after it;
  // each half takes the objects that lie on it (one across the fold on both), where they lie on
  // it, and the right half the page's password. Undo takes the right halves out and gives the
  // pages back as the step found them (objects made or changed since on the left half stay).
  void Divide(const std::vector<int32_t>& pages) {
    std::vector<TGridUndo> undo;
    std::vector<int32_t> halves;
    for (auto i = pages.rbegin(); i != pages.rend(); ++i) {
      TWalkPage& page = Page(*i);
      undo.push_back(GridStart(page));
      page.Touched = true;
      TWalkPage right;
      right.Serial = NextSerial++;
      right.Touched = true;
      right.DpiX = page.DpiX;
      right.DpiY = page.DpiY;
      right.LoadedDpiX = page.LoadedDpiX;
      right.LoadedDpiY = page.LoadedDpiY;
      right.State = page.State;
      right.State.AsLoaded = false;
      page.State.GridAsLoaded = right.State.GridAsLoaded = false;
      right.Origin = page.Origin;
      right.AdjustedAtLoad = page.AdjustedAtLoad;
      right.LoadedHeight = page.LoadedHeight;
      right.Password = page.Password;
      // The rest of the same sheet: it carries the tags that describe the page.
      right.TagsOf = page.TagsOf;
      page.State.AsLoaded = false;
      if (page.State.SizeKnown) {
        const int32_t half = page.State.Width / 2, height = page.State.Height;
        right.Objects = page.Objects;
        for (TWalkObject& object : right.Objects) object.Serial = NextSerial++;
        KeepArea(right, half, 0, half, height);
        KeepArea(page, 0, 0, half, height);
        page.State.Width = right.State.Width = half;
        right.State.Shift(half, 0);
        page.State.CutSkew();
        right.State.CutSkew();
      } else {
        page.State.Draw();
        right.State.Draw();
      }
      undo.back().Back = [](const TWalkRect& r) { return std::optional(r); };
      GridLeft(page, undo.back());
      halves.push_back(right.Serial);
      Pages.insert(Pages.begin() + *i + 1, right);
    }
    std::vector<TGridUndo> pagesUndo = std::move(undo);
    Log([pagesUndo, halves](TWalkModel& m) {
      for (const int32_t serial : halves) m.Pages.erase(m.Pages.begin() + m.IndexOf(serial));
      for (const TGridUndo& page : pagesUndo) m.TakeBack(page);
    });
  }

  // Pages deleted; an Undo puts them back at their places as they were.
  void Delete(const std::vector<int32_t>& pages) {
    std::vector<std::pair<int32_t, TWalkPage>> gone;
    for (auto i = pages.rbegin(); i != pages.rend(); ++i) {
      gone.emplace_back(*i, Page(*i));
      Pages.erase(Pages.begin() + *i);
    }
    Log([gone](TWalkModel& m) {
      for (auto g = gone.rbegin(); g != gone.rend(); ++g)
        m.Pages.insert(m.Pages.begin() + g->first, g->second);
    });
  }

  // A white page of the first page's size at index, with the resolution of the page it was
  // inserted beside.
  void Insert(int32_t index, int32_t neighbour) {
    TWalkPage page;
    page.Serial = NextSerial++;
    page.Touched = true;
    page.State.Pixels = TWalkPixels::White;
    page.State.AsLoaded = false;
    page.State.SizeKnown = Page(0).State.SizeKnown;
    page.State.Width = Page(0).State.Width;
    page.State.Height = Page(0).State.Height;
    page.DpiX = Page(neighbour).DpiX;
    page.DpiY = Page(neighbour).DpiY;
    Pages.insert(Pages.begin() + index, page);
    const int32_t serial = page.Serial;
    Log([serial](TWalkModel& m) { m.Pages.erase(m.Pages.begin() + m.IndexOf(serial)); });
  }

  void Move(int32_t from, int32_t to) {
    TWalkPage page = Page(from);
    Pages.erase(Pages.begin() + from);
    Pages.insert(Pages.begin() + to, page);
    Log([from, to](TWalkModel& m) {
      TWalkPage back = m.Page(to);
      m.Pages.erase(m.Pages.begin() + to);
      m.Pages.insert(m.Pages.begin() + from, back);
    });
  }

  // Objects stamped onto pages (one line for all of them); an Undo takes them away again.
  std::vector<int32_t> Stamp(const std::vector<int32_t>& pages,
                             const std::vector<TWalkObject>& objects) {
    std::vector<int32_t> serials;
    for (const int32_t i : pages) {
      TWalkPage& page = Page(i);
      page.Touched = true;
      for (TWalkObject object : objects) {
        object.Serial = NextSerial++;
        serials.push_back(object.Serial);
        page.Objects.push_back(object);
      }
    }
    Log([serials](TWalkModel& m) {
      for (TWalkPage& page : m.Pages) {
        std::erase_if(page.Objects, [&](const TWalkObject& o) {
          return std::find(serials.begin(), serials.end(), o.Serial) != serials.end();
        });
      }
    });
    return serials;
  }

  // File Info: both resolutions of the pages, one line.
  void SetResolution(const std::vector<int32_t>& pages, int32_t dpi) {
    std::vector<std::pair<int32_t, std::pair<int32_t, int32_t>>> before;
    for (const int32_t i : pages) {
      TWalkPage& page = Page(i);
      before.push_back({page.Serial, {page.DpiX, page.DpiY}});
      page.DpiX = page.DpiY = dpi;
      page.Touched = true;
    }
    Log([before](TWalkModel& m) {
      for (const auto& [serial, dpi] : before) {
        TWalkPage& page = m.Page(m.IndexOf(serial));
        page.DpiX = dpi.first;
        page.DpiY = dpi.second;
      }
    });
  }

  // File Info's page name, or the IPTC title, of one page: one line.
  void SetText(int32_t index, std::string TWalkPage::*field, const std::string& text) {
    TWalkPage& page = Page(index);
    const std::string before = page.*field;
    page.*field = text;
    page.Touched = true;
    const int32_t serial = page.Serial;
    Log([serial, field, before](TWalkModel& m) { m.Page(m.IndexOf(serial)).*field = before; });
  }

  // --- Object edits of the page view: no line of the undo log, but an edit Undo takes first ---

  int32_t AddObject(int32_t index, TWalkObject object) {
    TWalkPage& page = Page(index);
    EditObjects(page);
    object.Serial = NextSerial++;
    page.Objects.push_back(object);
    return object.Serial;
  }
  // An object moved by dx, dy page pixels (a drag: the window keeps the mouse on the page, so
  // that a drag ends at the page's edge at most).
  void MoveObject(int32_t index, int32_t serial, double dx, double dy, double slack) {
    TWalkPage& page = Page(index);
    EditObjects(page);
    for (TWalkObject& object : page.Objects) {
      if (object.Serial != serial || !object.Where) continue;
      TWalkRect& r = *object.Where;
      r.Left += dx;
      r.Right += dx;
      r.Top += dy;
      r.Bottom += dy;
      r.Slack += slack;
      ++object.Version;
    }
  }
  // An object's drawn end (a line) or bottom right corner (a box) dragged outwards by dx, dy
  // page pixels: the sides it holds follow.
  void ResizeObject(int32_t index, int32_t serial, double dx, double dy, double slack) {
    TWalkPage& page = Page(index);
    EditObjects(page);
    for (TWalkObject& object : page.Objects) {
      if (object.Serial != serial || !object.Where) continue;
      TWalkRect& r = *object.Where;
      (object.EndLeft ? r.Left : r.Right) += object.EndLeft ? -dx : dx;
      (object.EndTop ? r.Top : r.Bottom) += object.EndTop ? -dy : dy;
      r.Slack += slack;
      ++object.Version;
    }
  }
  // Where an object placed by the window itself (a stamp, by its anchor) lies, as the page
  // shows it once placed.
  void PlaceObject(int32_t index, int32_t serial, const TWalkRect& where, bool endLeft,
                   bool endTop) {
    for (TWalkObject& object : Page(index).Objects) {
      if (object.Serial != serial) continue;
      object.Where = where;
      object.EndLeft = endLeft;
      object.EndTop = endTop;
    }
  }
  void DeleteObject(int32_t index, int32_t serial) {
    TWalkPage& page = Page(index);
    EditObjects(page);
    std::erase_if(page.Objects, [serial](const TWalkObject& o) { return o.Serial == serial; });
    // A password guards objects: with the last one gone, the page's password goes too, as an
    // object edit of its own.
    if (page.Password && page.Objects.empty()) {
      EditObjects(page);
      page.Password = false;
    }
  }
  // The object edits Undo would take first are forgotten.
  void EndObjectEdits() { Edits.clear(); }

  // A password on a page: its marker joins its objects. Not an edit Undo takes back.
  void SetPassword(int32_t index) {
    TWalkPage& page = Page(index);
    page.Password = true;
    page.Touched = true;
    Modified = true;
  }

  // --- Undo and Save ---

  // The newest object edit, else the newest step, taken back; false when there is none.
  bool Undo() {
    if (!Edits.empty()) {
      const TObjectEdit edit = Edits.back();
      Edits.pop_back();
      if (const int32_t i = IndexOf(edit.Page); i >= 0) {
        Page(i).Objects = edit.Before;
        Page(i).Password = edit.Password;
      }
      Modified = true;
      return true;
    }
    if (Steps.empty()) return false;
    const std::function<void(TWalkModel&)> undo = std::move(Steps.back());
    Steps.pop_back();
    undo(*this);
    Modified = true;
    return true;
  }

  void Saved() { Modified = false; }

 private:
  // A page moved into another grid by a step: how it stood before, the objects the step left
  // on it (serial and version), and how a rectangle of the new grid goes back into the old.
  struct TGridUndo {
    int32_t Serial = 0;
    TWalkPixelState State;
    std::vector<TWalkObject> Before;
    std::map<int32_t, int32_t> Left;
    std::function<std::optional<TWalkRect>(const TWalkRect&)> Back;
    // The step turned the page by an odd number of quarters: its Undo swaps the resolutions
    // back, whatever they were set to since.
    bool SwapDpi = false;
  };
  static TGridUndo GridStart(const TWalkPage& page) {
    TGridUndo undo;
    undo.Serial = page.Serial;
    undo.State = page.State;
    undo.Before = page.Objects;
    return undo;
  }
  static void GridLeft(const TWalkPage& page, TGridUndo& undo) {
    for (const TWalkObject& object : page.Objects) undo.Left[object.Serial] = object.Version;
  }
  void LogGrid(std::vector<TGridUndo> pages) {
    Log([pages](TWalkModel& m) {
      for (const TGridUndo& page : pages) m.TakeBack(page);
    });
  }
  // The step taken back from the page: its pixels as they were, the objects it found as they
  // were where it left them so, objects made or changed since moved back into the old grid,
  // and those it took away back.
  void TakeBack(const TGridUndo& undo) {
    TWalkPage& page = Page(IndexOf(undo.Serial));
    page.State = undo.State;
    if (undo.SwapDpi) std::swap(page.DpiX, page.DpiY);
    std::vector<TWalkObject> objects;
    for (TWalkObject object : page.Objects) {
      const auto left = undo.Left.find(object.Serial);
      const auto before =
          std::find_if(undo.Before.begin(), undo.Before.end(),
                       [&](const TWalkObject& o) { return o.Serial == object.Serial; });
      if (left != undo.Left.end() && before == undo.Before.end()) continue;
      if (left != undo.Left.end() && left->second == object.Version) {
        objects.push_back(*before);
        continue;
      }
      if (object.Where) object.Where = undo.Back(*object.Where);
      objects.push_back(object);
    }
    for (const TWalkObject& object : undo.Before) {
      if (!undo.Left.contains(object.Serial)) objects.push_back(object);
    }
    page.Objects = std::move(objects);
  }
  // The page cut to the area whose top left pixel is (left, top), width x height pixels: its
  // pixels those of the area, its objects moved by the area's corner; those wholly outside go.
  static void CropPage(TWalkPage& page, int32_t left, int32_t top, int32_t width,
                       int32_t height) {
    page.State.Shift(left, top);
    page.State.Width = width;
    page.State.Height = height;
    page.State.AsLoaded = false;
    page.State.CutSkew();
    page.Touched = true;
    KeepArea(page, left, top, width, height);
  }
  static std::function<std::optional<TWalkRect>(const TWalkRect&)> CropBack(int32_t left,
                                                                            int32_t top) {
    return [left, top](const TWalkRect& r) {
      return std::optional(MovedRect(r, -left, -top, 1, 1, 1, 1));
    };
  }
  // The page mirrored (direction 0 left and right, 1 top and bottom): pixels and objects; a
  // line's drawn end goes to the other side, a box's corners are put back in order.
  static void MirrorPage(TWalkPage& page, int32_t direction) {
    TWalkPixelState& s = page.State;
    for (TWalkObject& object : page.Objects) {
      if (!object.Where) continue;
      object.Where = s.SizeKnown ? std::optional(MirroredRect(*object.Where, direction, s.Width,
                                                              s.Height))
                                 : std::nullopt;
      if (object.Kind == kLineKind) {
        (direction == 0 ? object.EndLeft : object.EndTop) ^= true;
      } else if (object.Kind == kBoxKind || object.Kind == kMemoKind) {
        object.EndLeft = object.EndTop = false;
      }
    }
    s.Mirror(direction);
    page.Touched = true;
  }

  // The objects of the area of the page whose top left pixel is (left, top), width x height
  // pixels, moved to where they lie on it; those wholly outside it go. Which go is told with
  // the slack the objects had, as ClearOfEdges told that the model knows it: the slack a move
  // adds is for where they lie afterwards.
  static void KeepArea(TWalkPage& page, double left, double top, double width, double height) {
    std::vector<TWalkObject> kept;
    for (TWalkObject object : page.Objects) {
      if (object.Where) {
        const TWalkRect moved = MovedRect(*object.Where, left, top, 1, 1, 1, 1);
        TWalkRect judged = moved;
        judged.Slack = object.Where->Slack;
        if (SideOf(judged, width, height) == TWalkSide::Outside) continue;
        object.Where = moved;
      }
      kept.push_back(object);
    }
    page.Objects = std::move(kept);
  }

  // How the objects of a page stood before an object edit.
  struct TObjectEdit {
    int32_t Page = 0;
    std::vector<TWalkObject> Before;
    bool Password = false;  // and its password
  };
  // The window keeps the newest object edits only.
  static constexpr size_t kObjectEditsKept = 20;

  void Log(std::function<void(TWalkModel&)> undo) {
    Steps.push_back(std::move(undo));
    Modified = true;
  }
  void EditObjects(TWalkPage& page) {
    if (Edits.size() == kObjectEditsKept) Edits.erase(Edits.begin());
    Edits.push_back({page.Serial, page.Objects, page.Password});
    page.Touched = true;
    Modified = true;
  }

  // Pixels changed by change; an Undo gives the pixels back, and the objects stay.
  void ChangePixels(const std::vector<int32_t>& pages,
                    const std::function<void(TWalkPixelState&)>& change) {
    std::vector<std::pair<int32_t, TWalkPixelState>> before;
    for (const int32_t i : pages) {
      TWalkPage& page = Page(i);
      before.emplace_back(page.Serial, page.State);
      change(page.State);
      page.State.AsLoaded = false;
      page.Touched = true;
    }
    Log([before](TWalkModel& m) {
      for (const auto& [serial, state] : before) m.Page(m.IndexOf(serial)).State = state;
    });
  }

  static void TurnPage(TWalkPage& page, int32_t quarters) {
    TWalkPixelState& s = page.State;
    const int32_t width = s.Width, height = s.Height;
    s.Turn(quarters);
    // Objects turn about the page: where it is of a size the model does not know, so is where
    // they go.
    for (TWalkObject& object : page.Objects) {
      if (!object.Where) continue;
      object.Where = s.SizeKnown ? std::optional(TurnedRect(*object.Where, quarters, width, height))
                                 : std::nullopt;
      // A line's drawn end turns with it: (x, y) goes to (y, width - 1 - x) each quarter. A
      // box's or a text box's corners are put back in order.
      if (object.Kind == kLineKind) {
        for (int32_t q = ((quarters % 4) + 4) % 4; q > 0; --q) {
          const bool left = object.EndLeft;
          object.EndLeft = object.EndTop;
          object.EndTop = !left;
        }
      } else if (object.Kind == kBoxKind || object.Kind == kMemoKind) {
        object.EndLeft = object.EndTop = false;
      }
    }
    // A quarter turn swaps the axes, and with them the resolutions.
    if (((quarters % 2) + 2) % 2 == 1) {
      std::swap(s.Width, s.Height);
      std::swap(page.DpiX, page.DpiY);
    }
    page.Touched = true;
  }

  std::vector<std::function<void(TWalkModel&)>> Steps;
  std::vector<TObjectEdit> Edits;
  int32_t NextSerial = 1;
};

}  // namespace kestrava::test
