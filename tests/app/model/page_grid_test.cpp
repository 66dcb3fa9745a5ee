// A page's marks carried into a new grid with its pixels (turns, mirrors, crops, resizes, turns by
// any angle, and those one after another), measured against Pillow: every mark is painted into a
// picture of the page in a colour of its own, Pillow moves the picture as the step moves the
// pixels, and each mark must lie where its colour went. A new picture keeps the marks that fit
// and moves the others inside; every move taken back gives the marks back where they were.
#include "app/model/page_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/annotate/annotation_password.h"
#include "io/tiff/ieimagingannot.h"
#include "tests/support/image_oracles.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::HavePythonModules;
using kestrava::test::kDebianPython;
using kestrava::test::RunTool;

constexpr int32_t kWidth = 64, kHeight = 40;

// Paints each area (left, top, right, bottom, inclusive) in colour (k + 1, 0, 0) on white, moves
// the picture by the steps, and prints its size and each colour's bounding box ("-" when gone).
constexpr char kMoveScript[] = R"(
import sys
import numpy as np
from PIL import Image, ImageDraw
width, height = int(sys.argv[1]), int(sys.argv[2])
areas = [tuple(map(int, a.split(','))) for a in sys.argv[3].split(';')]
picture = Image.new('RGB', (width, height), (255, 255, 255))
draw = ImageDraw.Draw(picture)
for k, area in enumerate(areas):
    draw.rectangle(area, fill=(k + 1, 0, 0))
turns = {'90': Image.ROTATE_90, '180': Image.ROTATE_180, '270': Image.ROTATE_270}
for step in filter(None, sys.argv[4].split(';')):
    what, *a = step.split(',')
    if what == 'turn':
        picture = picture.transpose(turns[a[0]])
    elif what == 'mirror':
        picture = picture.transpose(Image.FLIP_LEFT_RIGHT if a[0] == '0' else Image.FLIP_TOP_BOTTOM)
    elif what == 'crop':
        left, top, w, h = map(int, a)
        picture = picture.crop((left, top, left + w, top + h))
    elif what == 'resize':
        picture = picture.resize((int(a[0]), int(a[1])), Image.NEAREST)
    elif what == 'rotate':
        picture = picture.rotate(float(a[0]), expand=True, fillcolor=(255, 255, 255))
pixels = np.array(picture).astype(int)
print(picture.size[0], picture.size[1])
for k in range(len(areas)):
    ys, xs = np.where((abs(pixels[:, :, 0] - (k + 1)) <= 0) & (pixels[:, :, 1] == 0) & (pixels[:, :, 2] == 0))
    print('-' if len(xs) == 0 else '%d %d %d %d' % (xs.min(), ys.min(), xs.max(), ys.max()))
)";

struct TArea {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Gone = false;
};

struct TMoved {
  int32_t Width = 0, Height = 0;
  std::vector<TArea> Areas;
};

TMoved PillowMoves(const std::vector<TArea>& areas, const std::string& steps) {
  std::string list;
  for (const TArea& a : areas) {
    list += (list.empty() ? "" : ";") + std::to_string(a.Left) + "," + std::to_string(a.Top) + "," +
            std::to_string(a.Right) + "," + std::to_string(a.Bottom);
  }
  std::string out;
  EXPECT_EQ(RunTool({kDebianPython, "-c", kMoveScript, std::to_string(kWidth),
                     std::to_string(kHeight), list, steps},
                    &out),
            0);
  std::istringstream in(out);
  TMoved moved;
  in >> moved.Width >> moved.Height;
  for (size_t k = 0; k < areas.size(); ++k) {
    std::string first;
    in >> first;
    TArea a;
    if (first == "-") {
      a.Gone = true;
    } else {
      a.Left = std::stoi(first);
      in >> a.Top >> a.Right >> a.Bottom;
    }
    moved.Areas.push_back(a);
  }
  return moved;
}

TIEImagingObject Box(const TArea& a) {
  TIEImagingObject mark;
  mark.SetKind(ieiaFilledRect);
  mark.SetBounds({a.Left, a.Top, a.Right, a.Bottom});
  mark.SetColor1(clRed);
  mark.SetVisible(true);
  return mark;
}

// A straight line from (x1, y1) to (x2, y2): its points lie relative to its bounds' corner.
TIEImagingObject Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  TIEImagingObject mark;
  mark.SetKind(ieiaStraightLine);
  const TRect bounds{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  mark.SetBounds(bounds);
  mark.Points = {{x1 - bounds.Left, y1 - bounds.Top}, {x2 - bounds.Left, y2 - bounds.Top}};
  mark.SetColor1(clBlue);
  mark.SetLineSize(1);
  mark.SetVisible(true);
  return mark;
}

TPoint LinePoint(const TIEImagingObject& mark, size_t k) {
  const TRect b = mark.GetBounds();
  return {b.Left + mark.Points[k].X, b.Top + mark.Points[k].Y};
}

// The page's marks: two boxes and a line; the line's ends are painted as one-pixel areas.
void PageMarks(TIEImagingAnnot& marks) {
  marks.Clear();
  marks.AddMark() = Box({4, 6, 15, 11});
  marks.AddMark() = Box({40, 25, 47, 36});
  marks.AddMark() = Line(20, 30, 33, 8);
}
const std::vector<TArea> kPainted = {
    {4, 6, 15, 11}, {40, 25, 47, 36}, {20, 30, 20, 30}, {33, 8, 33, 8}};

// Where each painted area of the marks lies now: the boxes' bounds, the line's two ends.
std::vector<TArea> MarkAreas(const TIEImagingAnnot& marks) {
  std::vector<TArea> areas;
  for (int32_t k = 0; k < marks.CountMarks(); ++k) {
    const TIEImagingObject& mark = marks.GetMark(k);
    if (mark.GetKind() == ieiaStraightLine) {
      for (size_t end = 0; end < 2; ++end) {
        const TPoint p = LinePoint(mark, end);
        areas.push_back({p.X, p.Y, p.X, p.Y});
      }
    } else {
      const TRect b = mark.GetBounds();
      areas.push_back({std::min(b.Left, b.Right), std::min(b.Top, b.Bottom),
                       std::max(b.Left, b.Right), std::max(b.Top, b.Bottom)});
    }
  }
  return areas;
}

TEST(PageGrid, MarksGoWhereTheirPixelsGo) {
  if (!HavePythonModules("numpy, PIL"))
    GTEST_SKIP() << "needs Debian's python3 with numpy and Pillow";
  const TPageGridChange page(kWidth, kHeight);
  struct Case {
    const char* name;
    const char* steps;  // for Pillow
    std::function<TPageGridChange(const TMoved&)> grid;
    // How far a side may lie from Pillow's (resampling rounds edges); for a turn by another
    // angle the centres are compared.
    int32_t slack = 0;
    bool centres = false;
  };
  const Case cases[] = {
      {"a quarter turn left", "turn,90",
       [&](const TMoved& m) { return page.Turned(90, m.Width, m.Height); }},
      {"a half turn", "turn,180",
       [&](const TMoved& m) { return page.Turned(180, m.Width, m.Height); }},
      {"a quarter turn right", "turn,270",
       [&](const TMoved& m) { return page.Turned(270, m.Width, m.Height); }},
      {"a quarter turn right given as minus ninety", "turn,270",
       [&](const TMoved& m) { return page.Turned(-90, m.Width, m.Height); }},
      {"left and right mirrored", "mirror,0", [&](const TMoved&) { return page.Mirrored(0); }},
      {"top and bottom mirrored", "mirror,1", [&](const TMoved&) { return page.Mirrored(1); }},
      {"a crop", "crop,2,4,50,34",
       [&](const TMoved&) {
         return page.Moved(TPageGridMove::Crop(kWidth, kHeight, 2, 4, 50, 34));
       }},
      {"a resize to twice the size", "resize,128,80",
       [&](const TMoved&) { return page.Moved(TPageGridMove::Resize(kWidth, kHeight, 128, 80)); },
       1},
      {"a turn, a crop and a mirror one after another", "turn,90;crop,3,1,36,60;mirror,0",
       [&](const TMoved&) {
         return page.Turned(90, kHeight, kWidth)
             .Moved(TPageGridMove::Crop(kHeight, kWidth, 3, 1, 36, 60))
             .Mirrored(0);
       }},
      {"a turn by thirty degrees", "rotate,30",
       [&](const TMoved& m) { return page.Turned(30, m.Width, m.Height); }, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TMoved pillow = PillowMoves(kPainted, c.steps);
    const TPageGridChange grid = c.grid(pillow);
    EXPECT_EQ(grid.NewWidth(), pillow.Width);
    EXPECT_EQ(grid.NewHeight(), pillow.Height);
    TIEImagingAnnot marks;
    PageMarks(marks);
    grid.Forward(marks);
    const std::vector<TArea> ours = MarkAreas(marks);
    ASSERT_EQ(ours.size(), pillow.Areas.size());
    for (size_t k = 0; k < ours.size(); ++k) {
      SCOPED_TRACE("area " + std::to_string(k));
      const TArea& want = pillow.Areas[k];
      ASSERT_FALSE(want.Gone);
      if (c.centres) {
        EXPECT_NEAR((ours[k].Left + ours[k].Right) / 2.0, (want.Left + want.Right) / 2.0,
                    c.slack + 0.5);
        EXPECT_NEAR((ours[k].Top + ours[k].Bottom) / 2.0, (want.Top + want.Bottom) / 2.0,
                    c.slack + 0.5);
        continue;
      }
      EXPECT_NEAR(ours[k].Left, want.Left, c.slack);
      EXPECT_NEAR(ours[k].Top, want.Top, c.slack);
      EXPECT_NEAR(ours[k].Right, want.Right, c.slack);
      EXPECT_NEAR(ours[k].Bottom, want.Bottom, c.slack);
    }
    // Taken back, the marks lie where they were drawn.
    grid.Backward(marks);
    const std::vector<TArea> back = MarkAreas(marks);
    TIEImagingAnnot original;
    PageMarks(original);
    const std::vector<TArea> drawn = MarkAreas(original);
    for (size_t k = 0; k < back.size(); ++k) {
      const int32_t slack = c.centres ? 1 : c.slack;
      EXPECT_NEAR(back[k].Left, drawn[k].Left, slack);
      EXPECT_NEAR(back[k].Top, drawn[k].Top, slack);
      EXPECT_NEAR(back[k].Right, drawn[k].Right, slack);
      EXPECT_NEAR(back[k].Bottom, drawn[k].Bottom, slack);
    }
  }
}

TEST(PageGrid, TheTurnOfAChangeComposesItsTurnsAndMirrors) {
  const TPageGridChange page(kWidth, kHeight);
  EXPECT_TRUE(page.Turn().AsRead());
  EXPECT_FALSE(page.Changed());
  EXPECT_TRUE(page.Turned(90, kHeight, kWidth).Turn().AxesSwapped());
  EXPECT_TRUE(page.Turned(90, kHeight, kWidth).Turned(-90, kWidth, kHeight).Turn().AsRead());
  EXPECT_TRUE(page.Mirrored(0).Mirrored(1).Turned(180, kWidth, kHeight).Turn().AsRead());
  // A crop or resize leaves the pixels standing as they stood; a turn by another angle or a new
  // picture never stands as read again.
  EXPECT_TRUE(page.Moved(TPageGridMove::Crop(kWidth, kHeight, 1, 1, 10, 10)).Turn().AsRead());
  EXPECT_FALSE(page.Turned(30, 80, 70).Turned(-30, kWidth, kHeight).Turn().AsRead());
  EXPECT_FALSE(page.NewPicture(kWidth, kHeight).Turn().AsRead());
  EXPECT_TRUE(page.Straightened(kWidth - 2, kHeight - 2).Turn().AsRead());
}

TEST(PageGrid, TurnsFitOnlyTheSidesTheirTurnsMake) {
  const TPageGridChange page(kWidth, kHeight);
  struct TCase {
    const char* Name;
    TPageGridChange Grid;
    bool Fits;
  };
  const TCase cases[] = {
      {"nothing done", page, true},
      {"a quarter turn exchanges the sides", page.Turned(90, kHeight, kWidth), true},
      {"a quarter turn told with the sides as they were", page.Turned(-90, kWidth, kHeight), false},
      {"three quarters", page.Turned(270, kHeight, kWidth), true},
      {"a half turn keeps them", page.Turned(180, kWidth, kHeight), true},
      {"a half turn told with them exchanged", page.Turned(-180, kHeight, kWidth), false},
      {"a second quarter turn told unmade",
       page.Turned(90, kHeight, kWidth).Turned(90, kHeight, kWidth), false},
      {"a mirror after a quarter turn", page.Turned(90, kHeight, kWidth).Mirrored(1), true},
      {"a turn by another angle grows the page", page.Turned(30, 76, 67), true},
      {"a crop, then a quarter turn of the crop",
       page.Moved(TPageGridMove::Crop(kWidth, kHeight, 2, 3, 20, 10)).Turned(90, 10, 20), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Grid.TurnsFit(), c.Fits);
  }
}

TEST(PageGrid, ANewPictureKeepsTheMarksThatFitAndMovesTheOthersInside) {
  TIEImagingAnnot marks;
  marks.AddMark() = Box({5, 4, 14, 9});     // fits the smaller picture
  marks.AddMark() = Box({40, 30, 49, 35});  // lies beyond its corner
  marks.AddMark() = Box({0, 0, 50, 5});     // wider than the picture
  marks.AddMark() = Line(25, 5, 45, 15);    // its points go with it
  TIEImagingObject& marker = marks.AddMark();
  marker.SetKind(ieiaTypedText);
  marker.Text = MakePasswordMarker("secret");
  marker.SetBounds({-1000, -1000, -990, -990});
  const std::vector<uint8_t> markerBytes = [&] {
    TIEImagingAnnot one;
    one.AddMark() = marker;
    return one.BuildTagData();
  }();
  const TPageGridChange grid = TPageGridChange(kWidth, kHeight).NewPicture(30, 20);
  grid.Forward(marks);
  const std::vector<TArea> areas = MarkAreas(marks);
  const std::vector<TArea> expected = {
      {5, 4, 14, 9}, {20, 14, 29, 19}, {0, 0, 50, 5}, {9, 5, 9, 5}, {29, 15, 29, 15}};
  for (size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE("mark " + std::to_string(k));
    EXPECT_EQ(areas[k].Left, expected[k].Left);
    EXPECT_EQ(areas[k].Top, expected[k].Top);
    EXPECT_EQ(areas[k].Right, expected[k].Right);
    EXPECT_EQ(areas[k].Bottom, expected[k].Bottom);
  }
  // The password marker lies off the page on purpose and stays so.
  TIEImagingAnnot last;
  last.AddMark() = marks.GetMark(marks.CountMarks() - 1);
  EXPECT_EQ(last.BuildTagData(), markerBytes);
  // Taken back, the marks stay where the new picture left them: they were drawn there.
  grid.Backward(marks);
  EXPECT_EQ(MarkAreas(marks)[1].Left, 20);
}

}  // namespace
