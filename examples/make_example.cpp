// Draws the example document and writes it as a multi-page TIFF through the program's own
// multi-page component: a bilevel letter page (Group 4), a grey page (LZW) and a colour page
// (Deflate). Everything is drawn here, shape by shape, so the example needs no fonts or
// pictures from elsewhere and comes out the same on every build.
//
// Usage: make_example <output.tif>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/iounit.h"
#include "io/vavodivmio.h"

namespace {

// The letter page: 8.5 x 11 inches at 200 dots per inch.
constexpr int32_t kLetterWidth = 1700;
constexpr int32_t kLetterHeight = 2200;
constexpr int32_t kLetterDpi = 200;
// The grey and colour pages: 8 x 6 inches at 150 dots per inch.
constexpr int32_t kPictureWidth = 1200;
constexpr int32_t kPictureHeight = 900;
constexpr int32_t kPictureDpi = 150;
// Page margin of the letter, and the height of one text line and of its lower-case letters.
constexpr int32_t kMargin = 170;
constexpr int32_t kLineHeight = 44;
constexpr int32_t kXHeight = 16;

constexpr double kPi = 3.14159265358979323846;

// A small fixed random sequence, so that the "text" is the same on every build.
class Sequence {
 public:
  explicit Sequence(uint32_t seed) : state_(seed) {}
  // 0 .. n - 1.
  int32_t Next(int32_t n) {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<int32_t>((state_ >> 8) % static_cast<uint32_t>(n));
  }

 private:
  uint32_t state_;
};

// --- The bilevel letter -----------------------------------------------------------------------

void Black(TIEBitmap& page, int32_t x1, int32_t y1, int32_t x2, int32_t y2) { page.FillRect(x1, y1, x2, y2, 0); }

// One letter-like glyph of width w standing on the baseline; returns its advance. The strokes
// imitate stems, ascenders, descenders, bowls and crossbars of a serif-less face of stroke s.
int32_t DrawGlyph(TIEBitmap& page, int32_t x, int32_t baseline, int32_t xHeight, Sequence& seq) {
  const int32_t s = std::max(2, xHeight / 7);
  const int32_t w = xHeight * (5 + seq.Next(4)) / 8;
  const int32_t top = baseline - xHeight;
  switch (seq.Next(7)) {
    case 0:  // a bowl: "o"
      Black(page, x, top, x + w, top + s - 1);
      Black(page, x, baseline - s + 1, x + w, baseline);
      Black(page, x, top, x + s - 1, baseline);
      Black(page, x + w - s + 1, top, x + w, baseline);
      break;
    case 1:  // a stem with an ascender and a bowl: "b"
      Black(page, x, top - xHeight * 2 / 3, x + s - 1, baseline);
      Black(page, x, top, x + w, top + s - 1);
      Black(page, x, baseline - s + 1, x + w, baseline);
      Black(page, x + w - s + 1, top, x + w, baseline);
      break;
    case 2:  // an arch: "n"
      Black(page, x, top, x + s - 1, baseline);
      Black(page, x, top, x + w, top + s - 1);
      Black(page, x + w - s + 1, top, x + w, baseline);
      break;
    case 3:  // a descender: "p"
      Black(page, x, top, x + s - 1, baseline + xHeight / 2);
      Black(page, x, top, x + w, top + s - 1);
      Black(page, x, baseline - s + 1, x + w, baseline);
      Black(page, x + w - s + 1, top, x + w, baseline);
      break;
    case 4:  // a crossbar on a tall stem: "t"
      Black(page, x + w / 2 - s / 2, top - xHeight / 2, x + w / 2 + s / 2, baseline);
      Black(page, x, top, x + w, top + s - 1);
      break;
    case 5:  // a slim letter with a dot: "i"
      Black(page, x, top, x + s - 1, baseline);
      Black(page, x, top - s * 3, x + s - 1, top - s * 2);
      return s + s * 2;
    default:  // an open bowl: "c"
      Black(page, x, top, x + w, top + s - 1);
      Black(page, x, baseline - s + 1, x + w, baseline);
      Black(page, x, top, x + s - 1, baseline);
      break;
  }
  return w + s * 2;
}

// A line of words from left to at most right; returns where the last word ended.
int32_t DrawTextLine(TIEBitmap& page, int32_t left, int32_t right, int32_t baseline, int32_t xHeight,
                     Sequence& seq) {
  int32_t x = left;
  while (true) {
    const int32_t letters = 2 + seq.Next(8);
    // A word that would cross the right edge ends the line.
    if (x + letters * xHeight > right) return x;
    for (int32_t i = 0; i < letters; ++i) x += DrawGlyph(page, x, baseline, xHeight, seq);
    x += xHeight * 2 / 3;
  }
}

void DrawParagraph(TIEBitmap& page, int32_t& baseline, int32_t lines, Sequence& seq) {
  for (int32_t line = 0; line < lines; ++line) {
    const int32_t indent = line == 0 ? kXHeight * 3 : 0;
    // The last line of a paragraph is short.
    const int32_t right = line + 1 == lines ? kMargin + (kLetterWidth - 2 * kMargin) * (3 + seq.Next(5)) / 10
                                            : kLetterWidth - kMargin;
    DrawTextLine(page, kMargin + indent, right, baseline, kXHeight, seq);
    baseline += kLineHeight;
  }
  baseline += kLineHeight / 2;
}

// A ruled table of rows x columns with a short word in every cell.
void DrawTable(TIEBitmap& page, int32_t top, int32_t rows, int32_t columns, Sequence& seq) {
  const int32_t width = kLetterWidth - 2 * kMargin;
  const int32_t rowHeight = kLineHeight + 12;
  const int32_t bottom = top + rows * rowHeight;
  for (int32_t r = 0; r <= rows; ++r) {
    const int32_t y = top + r * rowHeight;
    Black(page, kMargin, y, kMargin + width, y + (r == 1 ? 3 : 1));
  }
  for (int32_t c = 0; c <= columns; ++c) {
    const int32_t x = kMargin + c * width / columns;
    Black(page, x, top, x + 1, bottom);
  }
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const int32_t left = kMargin + c * width / columns + 12;
      DrawTextLine(page, left, left + width / columns - 30, top + r * rowHeight + rowHeight - 16, kXHeight, seq);
    }
  }
}

// A signature: a sine stroke with a loop, drawn as small squares.
void DrawSignature(TIEBitmap& page, int32_t x, int32_t y) {
  for (int32_t t = 0; t < 900; ++t) {
    const double a = t * kPi / 150;
    const int32_t px = x + t / 3 + static_cast<int32_t>(18 * std::cos(a * 1.5));
    const int32_t py = y + static_cast<int32_t>(22 * std::sin(a) + 8 * std::sin(a * 3.1));
    Black(page, px, py, px + 2, py + 2);
  }
}

std::unique_ptr<TIEBitmap> DrawLetter() {
  auto page = std::make_unique<TIEBitmap>(kLetterWidth, kLetterHeight, ie1g);
  page->Fill(1);
  Sequence seq(2024);
  // Letterhead: a bold name, a thick rule, and the sender's address on the right.
  DrawTextLine(*page, kMargin, kMargin + 600, kMargin + 40, kXHeight * 2, seq);
  Black(*page, kMargin, kMargin + 70, kLetterWidth - kMargin, kMargin + 77);
  int32_t baseline = kMargin + 120;
  for (int32_t line = 0; line < 3; ++line, baseline += kLineHeight - 10) {
    DrawTextLine(*page, kLetterWidth - kMargin - 420, kLetterWidth - kMargin, baseline, kXHeight * 3 / 4, seq);
  }
  // Recipient, date, subject.
  baseline += kLineHeight;
  for (int32_t line = 0; line < 4; ++line, baseline += kLineHeight) {
    DrawTextLine(*page, kMargin, kMargin + 500, baseline, kXHeight, seq);
  }
  baseline += kLineHeight;
  DrawTextLine(*page, kMargin, kMargin + 900, baseline, kXHeight + 4, seq);
  Black(*page, kMargin, baseline + 8, kMargin + 900, baseline + 10);
  baseline += kLineHeight * 2;
  DrawParagraph(*page, baseline, 6, seq);
  DrawParagraph(*page, baseline, 4, seq);
  DrawTable(*page, baseline, 5, 4, seq);
  baseline += 5 * (kLineHeight + 12) + kLineHeight * 2;
  DrawParagraph(*page, baseline, 5, seq);
  DrawTextLine(*page, kMargin, kMargin + 300, baseline, kXHeight, seq);
  DrawSignature(*page, kMargin + 20, baseline + 90);
  // Page number, centred at the foot.
  DrawTextLine(*page, kLetterWidth / 2 - 40, kLetterWidth / 2 + 60, kLetterHeight - kMargin / 2, kXHeight, seq);
  return page;
}

// --- The grey and colour pictures -------------------------------------------------------------

bool InCircle(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t r) {
  const int64_t dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= int64_t{r} * r;
}

std::unique_ptr<TIEBitmap> DrawGrey() {
  auto page = std::make_unique<TIEBitmap>(kPictureWidth, kPictureHeight, ie8g);
  constexpr int32_t kWedgeTop = kPictureHeight - 120;
  constexpr int32_t kSteps = 16;
  for (int32_t y = 0; y < kPictureHeight; ++y) {
    uint8_t* row = page->GetScanline(y);
    for (int32_t x = 0; x < kPictureWidth; ++x) {
      int32_t v = (x * 200 / kPictureWidth + y * 55 / kWedgeTop);
      if (y >= kWedgeTop) v = (x * kSteps / kPictureWidth) * 255 / (kSteps - 1);  // step wedge
      if (InCircle(x, y, 300, 330, 200)) v = 235;
      if (InCircle(x, y, 300, 330, 120)) v = 40;
      // Rings: a target of alternating bands.
      const double r = std::hypot(x - 850.0, y - 330.0);
      if (r < 230) v = (static_cast<int32_t>(r) / 23) % 2 ? 20 : 220;
      if (x >= 560 && x < 640 && y >= 100 && y < 650) v = 128;
      row[x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
  }
  return page;
}

// A colour of hue h (0 .. 360), full saturation, value v (0 .. 1), as a 24-bit pixel value
// (blue in the low byte).
uint32_t HueColour(double h, double v) {
  const double c = v;
  const double x = c * (1 - std::fabs(std::fmod(h / 60, 2) - 1));
  double r = 0, g = 0, b = 0;
  if (h < 60) r = c, g = x;
  else if (h < 120) r = x, g = c;
  else if (h < 180) g = c, b = x;
  else if (h < 240) g = x, b = c;
  else if (h < 300) r = x, b = c;
  else r = c, b = x;
  auto byte = [](double f) { return static_cast<uint32_t>(std::lround(f * 255)); };
  return byte(b) | byte(g) << 8 | byte(r) << 16;
}

std::unique_ptr<TIEBitmap> DrawColour() {
  auto page = std::make_unique<TIEBitmap>(kPictureWidth, kPictureHeight, ie24RGB);
  // Colour bars: white, yellow, cyan, green, magenta, red, blue, black.
  constexpr uint32_t kBars[] = {0xFFFFFF, 0x00FFFF, 0xFFFF00, 0x00FF00, 0xFF00FF, 0x0000FF, 0xFF0000, 0x000000};
  constexpr int32_t kBarsTop = kPictureHeight - 150;
  for (int32_t y = 0; y < kPictureHeight; ++y) {
    for (int32_t x = 0; x < kPictureWidth; ++x) {
      uint32_t c = HueColour(360.0 * x / kPictureWidth, 1.0 - 0.7 * y / kBarsTop);
      if (y >= kBarsTop) c = kBars[x * 8 / kPictureWidth];
      // Three overlapping discs mix their primaries.
      uint32_t mix = 0;
      if (InCircle(x, y, 520, 300, 170)) mix |= 0xFF0000;
      if (InCircle(x, y, 680, 300, 170)) mix |= 0x00FF00;
      if (InCircle(x, y, 600, 440, 170)) mix |= 0x0000FF;
      if (mix != 0) c = mix;
      // A framed grey panel.
      if (x >= 60 && x < 320 && y >= 60 && y < 320) c = (x < 70 || x >= 310 || y < 70 || y >= 310) ? 0x202020 : 0xC0C0C0;
      page->SetPixel24(x, y, c);
    }
  }
  return page;
}

// --- The document ------------------------------------------------------------------------------

struct TPageSetting {
  TIOTIFFCompression compression;
  int32_t bitsPerSample, samplesPerPixel;
  TIOTIFFPhotometInterpret photometric;
  int32_t dpi;
  const char* name;
};

bool AddPage(TIEMViewStore& strip, TIEBitmap& image, const TPageSetting& s) {
  const int32_t at = strip.ImageCount();
  if (!strip.InsertImage(at) || !strip.SetImage(at, image)) return false;
  TIOParamsVals& p = *strip.GetMIO().GetParams(at);
  p.TIFF_Compression = s.compression;
  p.BitsPerSample = s.bitsPerSample;
  p.SamplesPerPixel = s.samplesPerPixel;
  p.TIFF_PhotometInterpret = s.photometric;
  p.SetDpiX(s.dpi);
  p.SetDpiY(s.dpi);
  p.TIFF_DocumentName = "Kestrava example";
  p.TIFF_PageName = s.name;
  p.TIFF_ImageDescription = std::string("Example page drawn by make_example: ") + s.name;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.tif>\n", argv[0]);
    return 2;
  }
  IEInitVavodIvIOUnit();
  bool ok = false;
  {
    TIEMViewStore strip(false);
    ok = AddPage(strip, *DrawLetter(), {ioTIFF_G4FAX, 1, 1, ioTIFF_WHITEISZERO, kLetterDpi, "Letter"}) &&
         AddPage(strip, *DrawGrey(), {ioTIFF_LZW, 8, 1, ioTIFF_BLACKISZERO, kPictureDpi, "Grey"}) &&
         AddPage(strip, *DrawColour(), {ioTIFF_DEFLATE, 8, 3, ioTIFF_RGB, kPictureDpi, "Colour"});
    if (ok) {
      strip.GetMIO().SaveToFileTIFF(argv[1]);
      ok = !strip.GetMIO().Aborting;
    }
  }
  IEFinalizeVavodIvIOUnit();
  if (!ok) std::fprintf(stderr, "%s: could not write %s\n", argv[0], argv[1]);
  return ok ? 0 : 1;
}
