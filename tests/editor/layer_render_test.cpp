// Rendering of layer descriptors: the supersampling factor, the shown size, transparency,
// colours that once were colour keys, the gradients against numpy, the border's direction for
// Latin and Hebrew text, stretched layers, oversized descriptors, and rounded rectangles.
#include "editor/layer_render.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QApplication>
#include <random>

#include "core/iebitmap.h"
#include "editor/layer_descriptor.h"
#include "tests/support/image_oracles.h"
#include "tests/support/qt_app.h"

namespace {

using kestrava::test::HavePythonModules;
using kestrava::test::PackedPixels;
using kestrava::test::RunPythonOracle;

// The fixture holds one Image that the renders of a test share. GoogleTest builds a new fixture
// for every test, so nothing drawn carries over between tests, but inside a test a later Render
// replaces what an earlier one drew, so pixels have to be checked before the next call.
class LayerRenderTest : public ::testing::Test {
 protected:
  // QFont and QFontMetrics need a running Qt application, so it has to exist before a test body
  // touches a font.
  LayerRenderTest() { kestrava::test::EnsureQtApplication<QApplication>(); }

  // The built-in template with a font every test machine has, and the given values.
  static std::string Descriptor(std::initializer_list<std::pair<const char*, std::string>> values) {
    // The position 12, 34 given here is what the factor test expects back as X and Y. Keys are
    // passed without their equals sign, which the loop appends, and the font is set first so that
    // a test could still replace it.
    std::string d = SetPropValue(NewTextLayerDescriptor("", "", 12, 34), "FName=", "DejaVu Sans");
    for (const auto& [key, value] : values) d = SetPropValue(d, std::string(key) + "=", value);
    return d;
  }
  // Renders into Image.
  TLayerRendering Render(const std::string& descriptor) {
    TLayerRendering r;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return one. After a failed render the test therefore goes on with whatever r holds.
    EXPECT_EQ(RenderLayer(descriptor, Image, r), TLayerRenderStatus::Rendered);
    return r;
  }
  // A TColor keeps red in its low byte and blue in its third, while the triple is written blue,
  // green, red. So 255 gives {0, 0, 255}, which is red, and 16711680 (0xFF0000) gives {255, 0, 0},
  // which is blue.
  static TIERGBTriple Colour(TColor c) {
    return {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
  }

  TIEBitmap Image;
};

TEST_F(LayerRenderTest, TheFactorFollowsAutoSizeAntialiasingAndVisible) {
  struct Case {
    const char* name;
    const char* autoSize;
    const char* antialiasing;
    const char* visible;
    int32_t factor;
    int32_t transparency;
  };
  // With antialiasing the factor is 4 for auto size and 8 for a fixed size. Without antialiasing,
  // or for an invisible layer, nothing is enlarged and it is 1. The invisible layer also reports
  // transparency 0 in place of the 200 it was given.
  const Case cases[] = {{"auto size", "1", "1", "1", 4, 200},
                        {"fixed size", "0", "1", "1", 8, 200},
                        {"no antialiasing", "0", "0", "1", 1, 200},
                        {"invisible", "1", "1", "0", 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // W and H 0 keep the size measured from the text.
    const TLayerRendering r = Render(Descriptor({{"AutoSize", c.autoSize},
                                                 {"Antialiasing", c.antialiasing},
                                                 {"Visible", c.visible},
                                                 {"Transp", "200"},
                                                 {"W", "0"},
                                                 {"Angle", "30"}}));
    EXPECT_EQ(r.Factor, c.factor);
    // The rendering reports the size to show, while the image is larger by the factor on both
    // sides. Whoever shows the layer has to scale it down by that factor.
    EXPECT_EQ(Image.GetWidth(), r.Width * c.factor);
    EXPECT_EQ(Image.GetHeight(), r.Height * c.factor);
    EXPECT_EQ(r.Transparency, c.transparency);
    EXPECT_EQ(r.X, 12);
    EXPECT_EQ(r.Y, 34);
    EXPECT_EQ(r.Angle, 30);
    EXPECT_TRUE(Image.HasAlphaChannel());
  }
}

TEST_F(LayerRenderTest, TheShownSizeIsTheTextWithItsBorderAndSpacingOrTheStretch) {
  QFont font("DejaVu Sans");
  font.setPixelSize(48 * 4);  // 36 points on a 96-dpi screen, 4 times larger
  // The advance depends on kerning and on the font strategy, so both are fixed here for the
  // measured width to agree with RenderLayer to the pixel.
  font.setKerning(false);
  font.setStyleStrategy(QFont::NoAntialias);
  const QFontMetrics metrics(font);
  struct Case {
    const char* name;
    const char* text;
    const char* spacing;
    int32_t characters;
  };
  for (const Case& c : {Case{"text", "Wo,rd", "3", 5}, Case{"an empty text is one blank", "", "1", 1}}) {
    SCOPED_TRACE(c.name);
    // Commas separate the properties of a descriptor, so one inside the text has to be escaped. It
    // still counts as a single character in the expected width.
    const TLayerRendering r = Render(Descriptor({{"Txt", EscapeCommas(c.text)}, {"Spacing", c.spacing}}));
    const QString shown = QString(c.text).isEmpty() ? " " : c.text;
    // The sum is made in enlarged pixels and divided by 4 at the end, dropping the remainder. For
    // "Wo,rd" with spacing 3 it adds 4 * (2 + 5 * 3) = 68 enlarged pixels to the advance, which is
    // 17 shown ones; for the empty text it adds 4 * (2 + 1) = 12, which is 3.
    EXPECT_EQ(r.Width, (metrics.horizontalAdvance(shown + "|") + 4 * (2 + c.characters * std::atoi(c.spacing))) / 4);
    EXPECT_EQ(r.Height, metrics.height() / 4);
  }
  // A stretch needs both sizes.
  const TLayerRendering stretched = Render(Descriptor({{"AutoSize", "0"}, {"W", "300"}, {"H", "20"}}));
  EXPECT_EQ(stretched.Width, 300);
  EXPECT_EQ(stretched.Height, 20);
  // The stretch changes only the reported size: the image is not drawn 300 * 8 = 2400 pixels wide
  // but is left for the caller to stretch.
  EXPECT_NE(Image.GetWidth(), 300 * 8);
  const TLayerRendering halfStretched = Render(Descriptor({{"AutoSize", "0"}, {"W", "300"}, {"H", "0"}}));
  // With H at 0 the given W is ignored, and the shown width is again the image's width divided by
  // the factor 8.
  EXPECT_EQ(halfStretched.Width * 8, Image.GetWidth());
}

TEST_F(LayerRenderTest, ColoursOfTheOldColourKeysStayVisible) {
  // The numbers pack as blue * 65536 + green * 256 + red: 130 * 65536 + 129 * 256 + 129 = 8552833,
  // and with blue 131 it is 8618369.
  for (const TColor colour : {TColor{8552833}, TColor{8618369}}) {  // (129, 129, 130), (129, 129, 131)
    SCOPED_TRACE(colour);
    Render(Descriptor({{"Fill", "0"}, {"FColor", std::to_string(colour)}, {"BorderW", "0"}}));
    TIEBitmap& image = Image;
    int64_t face = 0, transparent = 0;
    for (int32_t y = 0; y < image.GetHeight(); ++y)
      for (int32_t x = 0; x < image.GetWidth(); ++x) {
        if (image.GetAlpha(x, y) == 0) {
          ++transparent;
          continue;
        }
        // Without a border the face covers every opaque pixel.
        EXPECT_EQ(image.GetPixelAsRGB(x, y), Colour(colour));
        ++face;
      }
    // Without these two bounds an image with no opaque pixel would pass, since the colour check
    // above would never run.
    EXPECT_GT(face, 1000);
    EXPECT_GT(transparent, face);
  }
}

// The numpy form of the gradients: the step per line in single precision, each line's channel
// rounded half to even and taken to its low 8 bits; kinds 3 and 4 draw lines i and size - i.
constexpr char kGradientOracle[] = R"(
import sys, numpy as np
kind, w, h, s, e = [int(v) for v in open(sys.argv[1]).read().split()]
size = h if kind in (1, 3) else w
n = size / 2 if kind >= 3 else size
start = np.array([(s >> 16) & 255, (s >> 8) & 255, s & 255], dtype=np.float64)  # blue, green, red
end = np.array([(e >> 16) & 255, (e >> 8) & 255, e & 255], dtype=np.float64)
step = ((end - start) / n).astype(np.float32).astype(np.float64)
lines = np.zeros((size, 3), dtype=np.uint8)
def colour(i):
    return (np.rint(start + step * i).astype(np.int64) & 255).astype(np.uint8)
if kind <= 2:
    for i in range(size):
        lines[i] = colour(i)
else:
    for i in range(size // 2 + 1):
        lines[i] = colour(i)
        if size - i < size:
            lines[size - i] = colour(i)
img = lines[:, None, :].repeat(w, axis=1) if kind in (1, 3) else lines[None, :, :].repeat(h, axis=0)
img.tofile(sys.argv[2])
)";

TEST_F(LayerRenderTest, GradientsEqualNumpysFormula) {
  if (!HavePythonModules("numpy")) GTEST_SKIP() << "numpy";
  // The fixed seed gives the same colours in every run, so a failure can be repeated.
  std::mt19937 random(5);
  for (int32_t kind = 1; kind <= 4; ++kind) {
    // The sizes cover odd and even line counts and the single line of 1x1, where the mirrored
    // kinds have no second line to draw: size - 0 is already past the end.
    for (const auto& [w, h] : {std::pair{37, 91}, std::pair{200, 6}, std::pair{1, 1}, std::pair{255, 254}}) {
      const TColor start = random() & 0xFFFFFF, end = random() & 0xFFFFFF;
      SCOPED_TRACE(std::to_string(kind) + " " + std::to_string(w) + "x" + std::to_string(h));
      TIEBitmap image;
      // DrawGradient takes the end colour before the start colour, while the oracle's arguments
      // below list start first.
      DrawGradient(image, w, kind, end, start, h);
      const std::string args = std::to_string(kind) + " " + std::to_string(w) + " " + std::to_string(h) + " " +
                               std::to_string(start) + " " + std::to_string(end);
      std::vector<uint8_t> expected;
      ASSERT_TRUE(RunPythonOracle(kGradientOracle, {std::vector<uint8_t>(args.begin(), args.end())}, expected));
      EXPECT_TRUE(PackedPixels(image) == expected);
    }
  }
  // A gradient fill takes the line's colour of the image's own size.
  Render(Descriptor({{"Fill", "3"}, {"BorderW", "0"}}));
  // The descriptor sets no gradient colours, so the two given here have to be those of the
  // built-in template. Kind 3 changes down the height, which is why the lines are indexed by y
  // below.
  const std::vector<TIERGBTriple> lines = GradientLines(3, Image.GetWidth(), Image.GetHeight(), 16777215, 255);
  int64_t checked = 0;
  for (int32_t y = 0; y < Image.GetHeight(); ++y)
    for (int32_t x = 0; x < Image.GetWidth(); ++x)
      if (Image.GetAlpha(x, y) != 0) {
        EXPECT_EQ(Image.GetPixelAsRGB(x, y), lines[static_cast<size_t>(y)]);
        ++checked;
      }
  EXPECT_GT(checked, 1000);
}

TEST_F(LayerRenderTest, TheBorderRunsUpAndRightForLatinAndStraightUpForHebrew) {
  struct Case {
    const char* name;
    const char* text;
    // How far the border moves to the right for each pixel it moves up.
    int32_t dx;
  };
  const TColor faceColour = 0x00FF00, borderColour = 0x0000FF;
  for (const Case& c : {Case{"Latin", "Aby", 1}, Case{"Hebrew", "\u05e9\u05dc\u05d5\u05dd", 0}}) {
    SCOPED_TRACE(c.name);
    const int32_t borderW = 3;
    const TLayerRendering r = Render(Descriptor({{"Fill", "0"},
                                                 {"FColor", std::to_string(faceColour)},
                                                 {"BorderColor", std::to_string(borderColour)},
                                                 {"BorderW", std::to_string(borderW)},
                                                 {"Txt", c.text}}));
    TIEBitmap& image = Image;
    // The border is given in shown pixels, so in the image it is deeper by the factor: 3 becomes
    // 12 at a factor of 4.
    const int32_t w = image.GetWidth(), h = image.GetHeight(), depth = borderW * r.Factor;
    // Callers step left and down from a pixel of the image, so y cannot be negative and only the
    // other three sides are checked.
    const auto face = [&](int32_t x, int32_t y) {
      return x >= 0 && y < h && x < w && image.GetAlpha(x, y) != 0 && image.GetPixelAsRGB(x, y) == Colour(faceColour);
    };
    int64_t borderPixels = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        bool reached = false;
        // A pixel is covered if a face pixel lies at most depth steps down, and as many to the
        // left for Latin. A Latin face pixel at (50, 60) thus covers the diagonal up to (62, 48),
        // a Hebrew one the column up to (50, 48). Step 0 is the face itself.
        for (int32_t k = 0; k <= depth && !reached; ++k) reached = face(x - c.dx * k, y + k);
        // This compares both ways: an opaque pixel that no face reaches fails just as a reached
        // one left transparent does. ASSERT ends the test at the first mismatch instead of
        // reporting thousands.
        ASSERT_EQ(image.GetAlpha(x, y) != 0, reached) << x << "," << y;
        if (reached && !face(x, y)) {
          EXPECT_EQ(image.GetPixelAsRGB(x, y), Colour(borderColour));
          ++borderPixels;
        }
      }
    EXPECT_GT(borderPixels, 500);
  }
}

TEST_F(LayerRenderTest, OversizedDescriptorsAreRefused) {
  struct Case {
    const char* name;
    std::string descriptor;
  };
  const Case cases[] = {
      {"a font of 999 points drawn 8 times larger", Descriptor({{"FSize", "999"}, {"AutoSize", "0"}})},
      {"a font size of eight digits", Descriptor({{"FSize", "99999999"}})},
      {"a long text", Descriptor({{"FSize", "150"}, {"Txt", std::string(400, 'W')}})},
      {"a stretch to the largest sides", Descriptor({{"AutoSize", "0"}, {"W", "32767"}, {"H", "32767"}})},
      {"a huge shape", "Rounded Rectangle,X=0,Y=0,W=100000,H=100000,Visible=1"},
  };
  // What was drawn before stays.
  Render(Descriptor({}));
  // The copy is taken once, before the loop, so each refused descriptor is compared with the same
  // drawing and not with what the previous case left.
  const std::vector<uint8_t> before = PackedPixels(Image);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLayerRendering r;
    EXPECT_EQ(RenderLayer(c.descriptor, Image, r), TLayerRenderStatus::TooLarge);
    EXPECT_TRUE(PackedPixels(Image) == before);
  }
  TLayerRendering other;
  // A kind that RenderLayer does not draw has a status of its own, so a caller can tell it from a
  // layer that is too large.
  EXPECT_EQ(RenderLayer("Ellipse,X=1,Y=2", Image, other), TLayerRenderStatus::OtherKind);
}

TEST_F(LayerRenderTest, RoundedRectanglesAreFilledInsideTheirBorder) {
  const std::string shape =
      "Rounded Rectangle,X=5,Y=6,W=40,H=30,Transp=180,Radius=8,FillType=0,BackgrColor=255,BorderW=2,"
      "BorderColor=16711680,GradColor1=0,GradColor2=0,Angle=0,Visible=1";
  const TLayerRendering r = Render(shape);
  // A reference to the fixture's Image, so the later Render calls show through it without a new
  // assignment.
  TIEBitmap& image = Image;
  // This shape is drawn at twice its size, so the 40 x 30 rectangle becomes 80 x 60, and (40, 30)
  // below is its centre.
  EXPECT_EQ(r.Factor, 2);
  EXPECT_EQ(image.GetWidth(), 80);
  // The transparency is handed to the caller and not drawn into the pixels: the alpha inside the
  // shape is still 255.
  EXPECT_EQ(r.Transparency, 180);
  EXPECT_EQ(image.GetPixelAsRGB(40, 30), (TIERGBTriple{0, 0, 255}));  // the fill, red
  EXPECT_EQ(image.GetPixelAsRGB(40, 4), (TIERGBTriple{255, 0, 0}));   // the pen, blue
  EXPECT_EQ(image.GetAlpha(0, 0), 0);                                 // outside a corner
  EXPECT_EQ(image.GetAlpha(40, 30), 255);
  // Transparent fill: only the pen.
  Render(SetPropValue(shape, "FillType=", "5"));
  EXPECT_EQ(image.GetAlpha(40, 30), 0);
  EXPECT_EQ(image.GetAlpha(40, 4), 255);
  // Invisible: nothing drawn.
  Render(SetPropValue(shape, "Visible=", "0"));
  EXPECT_TRUE(image.GetAlphaChannel()->IsAllZero());
}

}  // namespace
