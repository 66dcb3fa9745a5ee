// Logical fonts and their Qt counterparts.
#include "platform/tgraphics.h"

#include <QFont>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ansicodepage.h"

namespace {

// The pixel size at which a font's proportions are measured for cell heights.
constexpr int kReferencePixelSize = 100;
// The character height of a font whose height is 0 (the window system's default size).
constexpr int kDefaultPixelSize = 13;

}  // namespace

std::string LogFontFaceName(const TLogFontA& font) {
  const auto* end =
      static_cast<const char*>(std::memchr(font.lfFaceName, 0, sizeof(font.lfFaceName)));
  return AnsiToUtf8(std::string_view(
      font.lfFaceName, end != nullptr ? end : font.lfFaceName + sizeof(font.lfFaceName)));
}

void SetLogFontFaceName(TLogFontA& font, const std::string& name) {
  const std::string ansi = Utf8ToAnsi(name);
  std::memset(font.lfFaceName, 0, sizeof(font.lfFaceName));
  std::memcpy(font.lfFaceName, ansi.data(), std::min(ansi.size(), sizeof(font.lfFaceName) - 1));
}

TFontStyles IELogFontToFontStyles(const TLogFontA* font) {
  if (font == nullptr) return 0;
  TFontStyles styles = 0;
  if (font->lfWeight >= 700) styles |= fsBold;
  if (font->lfItalic != 0) styles |= fsItalic;
  if (font->lfUnderline != 0) styles |= fsUnderline;
  if (font->lfStrikeOut != 0) styles |= fsStrikeOut;
  return styles;
}

TFont FontFromLogFont(const TLogFontA& font, TColor color) {
  TFont result;
  result.Name = LogFontFaceName(font);
  result.Height = font.lfHeight;
  result.Style = IELogFontToFontStyles(&font);
  result.Color = color;
  result.Escapement = font.lfEscapement;
  result.Quality = font.lfQuality;
  return result;
}

QFont ToQFont(const TFont& font) {
  QFont q(QString::fromUtf8(font.Name.data(), static_cast<qsizetype>(font.Name.size())));
  q.setBold((font.Style & fsBold) != 0);
  q.setItalic((font.Style & fsItalic) != 0);
  q.setUnderline((font.Style & fsUnderline) != 0);
  q.setStrikeOut((font.Style & fsStrikeOut) != 0);
  if (font.Quality == NONANTIALIASED_QUALITY) q.setStyleStrategy(QFont::NoAntialias);
  // A negative height is the character height itself; a positive one is the cell height,
  // which holds the character height in the face's own proportion.
  int pixels = font.Height == 0 ? kDefaultPixelSize : std::abs(font.Height);
  if (font.Height > 0) {
    q.setPixelSize(kReferencePixelSize);
    const QFontMetricsF metrics(q);
    const double cell = metrics.ascent() + metrics.descent();
    if (cell > 0) pixels = static_cast<int>(std::lround(font.Height * kReferencePixelSize / cell));
  }
  q.setPixelSize(std::max(pixels, 1));
  return q;
}
