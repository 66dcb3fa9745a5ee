// Tests of object drawing and burning in: exact pixels of aliased axis-parallel shapes,
// anti-aliased shapes against ImageMagick's -draw of the same primitive, the highlighter's
// AND, blending, every kind, labels, and burning into pages of every stored pixel format.
#include "annotations/ievectobjects.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "platform/iecanvas.h"
#include "platform/tbitmap.h"
#include "platform/tcanvas.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::HaveTool;
using kestrava::test::RunTool;

class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override { kestrava::test::EnsureQtApplication<QApplication>(); }
};

// A white 24-bit page.
struct WhitePage : TIEBitmap {
  WhitePage(int32_t w, int32_t h) : TIEBitmap(w, h, ie24RGB) { Fill(double{clWhite}); }
};

// A new object of the given kind over rect, black pen of the given width, clear brush.
int32_t AddObject(TIEVectObjects& layer, TIEVObjectKind kind, TRect rect, int32_t penWidth = 1) {
  const int32_t h = layer.AddObjectFromTemplate();
  layer.SetObjKind(h, kind);
  layer.SetObjRect(h, rect);
  layer.SetObjPenColor(h, clBlack);
  layer.SetObjPenWidth(h, penWidth);
  layer.SetObjBrushStyle(h, bsClear);
  return h;
}

// The page as text: '#' black, '.' white, '?' anything else.
std::vector<std::string> Picture(TIEBitmap& page) {
  std::vector<std::string> rows;
  for (int32_t y = 0; y < page.GetHeight(); ++y) {
    std::string row;
    for (int32_t x = 0; x < page.GetWidth(); ++x) {
      const TIERGBTriple c = page.GetPixelAsRGB(x, y);
      row += c == TIERGBTriple{0, 0, 0} ? '#' : c == TIERGBTriple{255, 255, 255} ? '.' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

int32_t Grey(TIEBitmap& page, int32_t x, int32_t y) {
  const TIERGBTriple c = page.GetPixelAsRGB(x, y);
  return (c.r * 21 + c.g * 71 + c.b * 8) / 100;
}

TEST_F(DrawTest, AliasedAxisParallelShapesAreExact) {
  struct Case {
    const char* name;
    TIEVObjectKind kind;
    TRect rect;
    std::vector<std::string> picture;
  };
  const Case cases[] = {
      {"BoxCoversItsInclusiveCorners",
       vokBox,
       {1, 1, 6, 4},
       {"........", ".######.", ".#....#.", ".#....#.", ".######.", "........"}},
      {"HorizontalLine",
       vokLine,
       {1, 2, 6, 2},
       {"........", "........", ".######.", "........", "........", "........"}},
      {"VerticalLineDrawnUpwards",
       vokLine,
       {3, 4, 3, 1},
       {"........", "...#....", "...#....", "...#....", "...#....", "........"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEVectObjects layer;
    AddObject(layer, c.kind, c.rect);
    WhitePage page(8, 6);
    layer.MergeObjectsIntoBitmap(page, false, IEV_ALL_OBJECTS);
    EXPECT_EQ(Picture(page), c.picture);
  }
}

TEST_F(DrawTest, AFilledBoxFillsInsideItsFrame) {
  TIEVectObjects layer;
  const int32_t h = AddObject(layer, vokBox, {1, 1, 6, 4});
  layer.SetObjBrushStyle(h, bsSolid);
  layer.SetObjBrushColor(h, clBlack);
  layer.SetObjPenColor(h, clWhite);
  WhitePage page(8, 6);
  layer.MergeObjectsIntoBitmap(page, false, IEV_ALL_OBJECTS);
  EXPECT_EQ(Picture(page), (std::vector<std::string>{"........", "........", "..####..", "..####..",
                                                     "........", "........"}));
}

// The grey levels of an ImageMagick drawing of w x h pixels; empty when it fails.
std::vector<uint8_t> MagickDraw(int32_t w, int32_t h, const std::string& strokeWidth,
                                const std::string& fill, const std::string& primitive) {
  std::string out;
  const int rc = RunTool({"convert", "-size", std::to_string(w) + "x" + std::to_string(h),
                          "xc:white", "-fill", fill, "-stroke", "black", "-strokewidth",
                          strokeWidth, "-draw", primitive, "-depth", "8", "gray:-"},
                         &out);
  if (rc != 0 || out.size() != static_cast<size_t>(w) * static_cast<size_t>(h)) return {};
  return std::vector<uint8_t>(out.begin(), out.end());
}

TEST_F(DrawTest, AntialiasedShapesMatchImageMagick) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  struct Case {
    const char* name;
    std::function<void(TIEVectObjects&)> add;
    std::string strokeWidth;
    std::string fill;
    std::string primitive;
  };
  const Case cases[] = {
      {"Ellipse",
       [](TIEVectObjects& l) {
         AddObject(l, vokEllipse, {20, 30, 139, 89}, 3);
       },
       "3", "none", "ellipse 79.5,59.5 59.5,29.5 0,360"},
      {"FilledEllipse",
       [](TIEVectObjects& l) {
         const int32_t h = AddObject(l, vokEllipse, {20, 30, 139, 89}, 1);
         l.SetObjBrushStyle(h, bsSolid);
         l.SetObjBrushColor(h, clBlack);
       },
       "1", "black", "ellipse 79.5,59.5 59.5,29.5 0,360"},
      {"DiagonalLine",
       [](TIEVectObjects& l) {
         AddObject(l, vokLine, {10, 10, 150, 90}, 3);
       },
       "3", "none", "line 10,10 150,90"},
      {"ThickBox",
       [](TIEVectObjects& l) {
         AddObject(l, vokBox, {15, 12, 144, 87}, 4);
       },
       "4", "none", "rectangle 15,12 144,87"},
      {"ClosedPolyline",
       [](TIEVectObjects& l) {
         const int32_t h = AddObject(l, vokPolyline, {0, 0, 0, 0}, 2);
         const std::vector<TPoint> points = {{20, 80}, {80, 10}, {140, 80}, {80, 60}};
         l.SetObjPolylinePoints(h, points);
         TIEVObjectRecord copy = *l.GetObjRecord(h);
         copy.PolylineClosed = 1;
         l.RemoveObject(h);
         l.AddObjectCopy(copy);
       },
       "2", "none", "polygon 20,80 80,10 140,80 80,60"},
  };
  constexpr int32_t kW = 160, kH = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> reference = MagickDraw(kW, kH, c.strokeWidth, c.fill, c.primitive);
    ASSERT_FALSE(reference.empty());
    TIEVectObjects layer;
    c.add(layer);
    WhitePage page(kW, kH);
    layer.MergeObjectsIntoBitmap(page, true, IEV_ALL_OBJECTS);
    int64_t both = 0, either = 0, difference = 0;
    double inkOurs = 0, inkTheirs = 0, xOurs = 0, yOurs = 0, xTheirs = 0, yTheirs = 0;
    bool partial = false;
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        const int32_t ours = Grey(page, x, y);
        const int32_t theirs = reference[static_cast<size_t>(y * kW + x)];
        partial = partial || (ours > 20 && ours < 235);
        both += ours < 128 && theirs < 128;
        either += ours < 128 || theirs < 128;
        difference += std::abs(ours - theirs);
        inkOurs += 255 - ours;
        xOurs += (255 - ours) * x;
        yOurs += (255 - ours) * y;
        inkTheirs += 255 - theirs;
        xTheirs += (255 - theirs) * x;
        yTheirs += (255 - theirs) * y;
      }
    }
    ASSERT_GT(either, 0);
    ASSERT_GT(inkOurs, 0);
    // ImageMagick strokes come out up to one pixel wider than their stated width, so its
    // drawing holds up to a quarter more ink. Within that: the covered pixels of the two
    // drawings overlap by at least 80 %, the mean difference of all pixels stays below 7 grey
    // levels in 255, and the centres of their ink lie within 0.1 pixel of each other (a shift
    // by one pixel fails every one of these).
    EXPECT_GE(double(both) / double(either), 0.80);
    EXPECT_LT(double(difference) / (kW * kH), 7.0);
    EXPECT_NEAR(xOurs / inkOurs, xTheirs / inkTheirs, 0.1);
    EXPECT_NEAR(yOurs / inkOurs, yTheirs / inkTheirs, 0.1);
    EXPECT_GT(inkOurs / inkTheirs, 0.75);
    EXPECT_LT(inkOurs / inkTheirs, 1.05);
    EXPECT_TRUE(partial) << "edges are smoothed";
  }
}

TEST_F(DrawTest, AHighlighterAndsEveryChannel) {
  TIEVectObjects layer;
  const int32_t h = AddObject(layer, vokBox, {2, 2, 7, 7}, 5);
  layer.SetObjHighlight(h, true);
  layer.SetObjBrushColor(h, 0x00FFFF);  // yellow
  layer.SetObjBrushStyle(h, bsSolid);
  WhitePage page(10, 10);
  page.SetPixel24(4, 4, 0x000000);
  page.SetPixel24(5, 5, 0x8040C0);  // stored bytes: blue C0, green 40, red 80
  layer.MergeObjectsIntoBitmap(page, true, IEV_ALL_OBJECTS);
  EXPECT_EQ(page.GetPixel24(3, 3), (TIERGBTriple{0, 255, 255}));    // paper turns yellow
  EXPECT_EQ(page.GetPixel24(4, 4), (TIERGBTriple{0, 0, 0}));        // print stays black
  EXPECT_EQ(page.GetPixel24(5, 5), (TIERGBTriple{0, 0x40, 0x80}));  // blue gone, the rest kept
  EXPECT_EQ(page.GetPixel24(2, 2), (TIERGBTriple{0, 255, 255}));    // no frame, even at pen 5
  EXPECT_EQ(page.GetPixel24(8, 8), (TIERGBTriple{255, 255, 255}));
  EXPECT_EQ(layer.GetObjPenWidth(h), 5);  // drawing changes nothing of the object
}

TEST_F(DrawTest, BurnsIntoEveryStoredPixelFormat) {
  struct Case {
    const char* name;
    TIEPixelFormat format;
  };
  const Case cases[] = {
      {"BlackAndWhite", ie1g}, {"Grey", ie8g}, {"Palette", ie8p}, {"Colour", ie24RGB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap page(40, 30, c.format);
    if (c.format == ie8p) {
      page.SetPaletteColor(0, TIERGBTriple{0, 0, 0});
      page.SetPaletteColor(1, TIERGBTriple{255, 255, 255});
      page.SetPaletteColor(2, TIERGBTriple{0, 0, 255});
      page.Fill(1);
      page.SetPixel_ie8(3, 3, 2);
    } else {
      page.Fill(c.format == ie24RGB ? double{clWhite} : c.format == ie1g ? 1 : 255);
    }
    TIEVectObjects layer;
    AddObject(layer, vokBox, {10, 5, 29, 24}, 2);
    const int32_t highlight = AddObject(layer, vokBox, {0, 0, 39, 29});
    layer.SetObjHighlight(highlight, true);
    layer.SetObjBrushColor(highlight, 0x00FFFF);
    layer.MergeObjectsIntoBitmap(page, true, IEV_ALL_OBJECTS);
    EXPECT_EQ(page.GetPixelFormat(), c.format);
    EXPECT_LT(Grey(page, 10, 15), 64) << "the frame is dark";
    EXPECT_LT(Grey(page, 29, 15), 64);
    EXPECT_LT(Grey(page, 20, 5), 64);
    // Inside the frame only the highlighter's yellow, light enough to stay white on 1 bit.
    EXPECT_GT(Grey(page, 20, 15), 200);
    if (c.format == ie8p) {
      EXPECT_EQ(page.GetPixelAsRGB(3, 3), (TIERGBTriple{0, 0, 255}));
    }
  }
}

TEST_F(DrawTest, EveryKindDrawsInsideItsPlace) {
  for (int kind = vokLine; kind <= vokLineLabel; ++kind) {
    SCOPED_TRACE(kind);
    TIEVectObjects layer;
    const int32_t h = AddObject(layer, static_cast<TIEVObjectKind>(kind), {40, 30, 119, 89}, 2);
    layer.SetObjText(h, "Kestrava");
    if (kind == vokPolyline) {
      layer.SetObjPolylinePoints(h, std::vector<TPoint>{{40, 30}, {119, 60}, {60, 89}});
    }
    if (kind == vokAngle) {
      TIEVObjectRecord r = *layer.GetObjRecord(h);
      r.AnglePoints = {TPoint{40, 30}, TPoint{80, 89}, TPoint{119, 40}};
      layer.RemoveObject(h);
      layer.AddObjectCopy(r);
    }
    if (kind == vokBitmap) layer.SetObjBitmap(h, layer.GetObjBitmap(IEV_TEMPLATE));
    WhitePage page(200, 150);
    layer.MergeObjectsIntoBitmap(page, true, IEV_ALL_OBJECTS);
    int32_t inside = 0, outside = 0;
    for (int32_t y = 0; y < 150; ++y) {
      for (int32_t x = 0; x < 200; ++x) {
        if (page.GetPixel24(x, y) == TIERGBTriple{255, 255, 255}) continue;
        const bool near = x >= 25 && x <= 135 && y >= 15 && y <= 105;
        (near ? inside : outside)++;
      }
    }
    if (kind == vokText) {
      EXPECT_EQ(inside + outside, 0) << "a text shows only while edited";
      continue;
    }
    EXPECT_GT(inside, 20);
    // Labels of rulers and angles may reach beyond the rectangle; nothing else does.
    if (kind != vokRuler && kind != vokAngle && kind != vokLineLabel) {
      EXPECT_EQ(outside, 0);
    }
  }
}

// Rows of the region that hold ink.
std::vector<int32_t> InkRows(TIEBitmap& page, int32_t x1, int32_t x2) {
  std::vector<int32_t> rows;
  for (int32_t y = 0; y < page.GetHeight(); ++y) {
    for (int32_t x = x1; x <= x2; ++x) {
      if (Grey(page, x, y) < 160) {
        rows.push_back(y);
        break;
      }
    }
  }
  return rows;
}

TEST_F(DrawTest, InvisibleObjectsAndNoteBodiesAreNotDrawn) {
  TIEVectObjects layer;
  const int32_t memo = AddObject(layer, vokMemo, {10, 10, 90, 50});
  layer.SetObjText(memo, "=$Note-1$=hello");
  TIEVObjectRecord hidden = *layer.GetObjRecord(memo);
  hidden.Kind = vokBox;
  hidden.Flags &= static_cast<uint8_t>(~ievfVisible);
  layer.AddObjectCopy(hidden);
  WhitePage page(100, 60);
  layer.MergeObjectsIntoBitmap(page, true, IEV_ALL_OBJECTS);
  for (int32_t y = 0; y < 60; ++y) {
    for (int32_t x = 0; x < 100; ++x)
      ASSERT_EQ(page.GetPixel24(x, y), (TIERGBTriple{255, 255, 255}));
  }
  layer.SetObjText(memo, "=$Nxte-1$=hello");
  layer.MergeObjectsIntoBitmap(page, true, IEV_ALL_OBJECTS);
  EXPECT_FALSE(InkRows(page, 0, 99).empty());
}

TEST_F(DrawTest, APlainMemoShowsItsLinesAndStaysPlain) {
  TIEVectObjects layer;
  const int32_t memo = AddObject(layer, vokMemo, {0, 0, 199, 99});
  layer.SetObjText(memo, "first\nsecond");
  layer.SetObjFontHeight(memo, -16);
  WhitePage page(200, 100);
  layer.MergeObjectsIntoBitmap(page, true, IEV_ALL_OBJECTS);
  // Two bands of ink separated by at least one clean row.
  const std::vector<int32_t> rows = InkRows(page, 6, 190);
  ASSERT_FALSE(rows.empty());
  int bands = 1;
  for (size_t i = 1; i < rows.size(); ++i) bands += rows[i] > rows[i - 1] + 1 ? 1 : 0;
  EXPECT_EQ(bands, 2);
  EXPECT_EQ(layer.GetObjText(memo), "first\nsecond");
}

TEST_F(DrawTest, RichTextMemosUseTheirFormats) {
  TIEVectObjects layer;
  const int32_t memo = AddObject(layer, vokMemo, {0, 0, 199, 59});
  layer.SetObjText(memo,
                   "{\\rtf1\\ansi{\\colortbl ;\\red255\\green0\\blue0;}\\cf1\\fs40 Red\\par}");
  WhitePage page(200, 60);
  layer.MergeObjectsIntoBitmap(page, true, IEV_ALL_OBJECTS);
  int32_t red = 0;
  for (int32_t y = 0; y < 60; ++y) {
    for (int32_t x = 0; x < 200; ++x) {
      const TIERGBTriple c = page.GetPixel24(x, y);
      red += c.r > 200 && c.g < 60 && c.b < 60;
    }
  }
  EXPECT_GT(red, 30);
}

TEST_F(DrawTest, TransparentAndShadowedMemosAreBlended) {
  for (const bool shadow : {false, true}) {
    SCOPED_TRACE(shadow);
    TIEVectObjects layer;
    const int32_t memo = AddObject(layer, vokMemo, {20, 20, 79, 59});
    layer.SetObjBrushStyle(memo, bsSolid);
    layer.SetObjBrushColor(memo, clBlack);
    layer.SetObjText(memo, "");
    TIEVObjectRecord r = *layer.GetObjRecord(memo);
    r.Transparency = shadow ? 255 : 128;
    r.Shadow.Enabled = shadow;
    r.Shadow.OffsetX = 5;
    r.Shadow.OffsetY = 5;
    layer.RemoveObject(memo);
    layer.AddObjectCopy(r);
    WhitePage page(110, 90);
    layer.MergeObjectsIntoBitmap(page, true, IEV_ALL_OBJECTS);
    const int32_t centre = Grey(page, 50, 40);
    if (shadow) {
      EXPECT_EQ(centre, 0);
      EXPECT_LT(Grey(page, 82, 62), 250) << "a shadow below and right of the box";
      EXPECT_EQ(Grey(page, 15, 15), 255) << "none above and left of it";
    } else {
      EXPECT_NEAR(centre, 127, 3);
    }
  }
}

TEST_F(DrawTest, AnArrowHeadPointsOutOfTheFirstEnd) {
  TIEVectObjects layer;
  const int32_t line = AddObject(layer, vokLine, {20, 50, 180, 50});
  layer.SetObjLineStartShape(line, 2);
  layer.SetObjBrushStyle(line, bsSolid);
  layer.SetObjBrushColor(line, clBlack);
  WhitePage page(200, 100);
  layer.MergeObjectsIntoBitmap(page, false, IEV_ALL_OBJECTS);
  // The head is ShapeWidth (10) wide at ShapeLength (20) from its tip, and the far end is bare.
  auto column = [&](int32_t x) {
    int32_t n = 0;
    for (int32_t y = 0; y < 100; ++y) n += Grey(page, x, y) < 128;
    return n;
  };
  EXPECT_GE(column(39), 9);
  EXPECT_LE(column(22), 3);
  EXPECT_EQ(column(170), 1);
}

// Renders text with the canvas as a label would be and compares the region right of and below
// (x, y) with the page, skipping the first rows and columns where lines may pass.
bool SameLabel(TIEBitmap& page, const TIEVectObjects& layer, int32_t hobj, int32_t x, int32_t y,
               const std::string& text) {
  TBitmap reference;
  reference.SetPixelFormat(pf24bit);
  reference.SetSize(page.GetWidth(), page.GetHeight());
  reference.Image().fill(Qt::white);
  TCanvas canvas(&reference);
  TIECanvas c(canvas, true, true);
  TFont font = FontFromLogFont(*layer.GetObjRecord(hobj)->Font, clBlack);
  font.Height = -std::abs(font.Height);
  font.Quality = ANTIALIASED_QUALITY;
  c.GetFont() = font;
  c.Brush().SetStyle(bsClear);
  c.TextOut(x, y, text);
  const TPoint extent = c.TextExtent(text);
  for (int32_t j = y + 2; j < y + extent.Y; ++j) {
    for (int32_t i = x + 2; i < x + extent.X; ++i) {
      const QRgb r = reference.Image().pixel(i, j);
      const TIERGBTriple p = page.GetPixel24(i, j);
      if (p.r != qRed(r) || p.g != qGreen(r) || p.b != qBlue(r)) return false;
    }
  }
  return true;
}

TEST_F(DrawTest, AnAngleShowsItsValueAndTheReflexOptionItsComplement) {
  for (const bool reflex : {false, true}) {
    SCOPED_TRACE(reflex);
    TIEVectObjects layer;
    const int32_t h = AddObject(layer, vokAngle, {0, 0, 0, 0});
    TIEVObjectRecord r = *layer.GetObjRecord(h);
    // Counter-clockwise from the ray to the left round to the ray up and right: 225 degrees.
    // Arms of 400 pixels keep the arc (a quarter of the shorter arm from the vertex) clear of
    // the label.
    r.AnglePoints = {TPoint{50, 200}, TPoint{450, 200}, TPoint{733, -83}};
    layer.RemoveObject(h);
    const int32_t angle = layer.AddObjectCopy(r);
    layer.AngleReflex = reflex;
    WhitePage page(800, 400);
    layer.MergeObjectsIntoBitmap(page, true, IEV_ALL_OBJECTS);
    EXPECT_TRUE(SameLabel(page, layer, angle, 450, 200, reflex ? "135.00\u00B0" : "225.00\u00B0"));
    // The arc runs below the vertex for 225 degrees and above it for their complement.
    auto darkest = [&](int32_t y) {
      int32_t least = 255;
      for (int32_t j = y - 2; j <= y + 2; ++j) least = std::min(least, Grey(page, 450, j));
      return least;
    };
    EXPECT_LT(darkest(reflex ? 100 : 300), 128);
    EXPECT_EQ(darkest(reflex ? 300 : 100), 255);
  }
}

TEST_F(DrawTest, ARulerLabelsItsLengthInItsUnit) {
  class Layer254 : public TIEVectObjects {
   protected:
    int32_t GetObjectsDpiX() const override { return 254; }
    int32_t GetObjectsDpiY() const override { return 254; }
  } layer;
  const int32_t ruler = AddObject(layer, vokRuler, {20, 40, 520, 40});
  TIEVObjectRecord r = *layer.GetObjRecord(ruler);
  r.RulerUnit = TIEUnits::ieuMILLIMETERS;
  r.RulerStyle = 1;
  layer.RemoveObject(ruler);
  const int32_t h = layer.AddObjectCopy(r);
  WhitePage page(560, 80);
  layer.MergeObjectsIntoBitmap(page, true, IEV_ALL_OBJECTS);
  // 500 pixels at 254 dots per inch are 50 mm.
  EXPECT_TRUE(SameLabel(page, layer, h, 20, 40, " 50.00 mm"));
}

}  // namespace
