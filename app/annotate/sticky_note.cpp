// Sticky notes (see sticky_note.h).
#include "app/annotate/sticky_note.h"

#include <QString>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace {

constexpr std::string_view kMarkerStart = "=$Note-";
constexpr std::string_view kMarkerEnd = "$=";
constexpr int32_t kMaxNotes = 10000;
// Screen pixels of the body, the icon and the gap between them.
constexpr double kBodyPixels = 2, kIconPixels = 24, kIconGap = 10;

// The zoom is a percentage and must not be 0. The result shrinks as the zoom grows, so the size on
// screen stays the same: 24 pixels give 12 at 200 and 48 at 50.
int32_t AtZoom(double pixels, double zoom) { return static_cast<int32_t>(std::nearbyint(pixels * 100 / zoom)); }

}  // namespace

std::string NoteMarker(int32_t n) { return std::string(kMarkerStart) + std::to_string(n) + std::string(kMarkerEnd); }

std::string FreeNoteMarker(const std::vector<std::string>& memoTexts) {
  for (int32_t n = 1; n <= kMaxNotes; ++n) {
    const std::string candidate = NoteMarker(n);
    // The whole marker with its end is searched for, so "=$Note-12$=" in a text does not make
    // number 1 count as used.
    const bool used = std::any_of(memoTexts.begin(), memoTexts.end(),
                                  [&](const std::string& text) { return text.find(candidate) != std::string::npos; });
    if (!used) return candidate;
  }
  // All 10000 numbers are taken; the caller must expect an empty marker.
  return {};
}

// Cuts behind the first end mark: "=$Note-3$=Hello" gives "=$Note-3$=" and "Hello". Without an end
// mark the marker is empty and the whole text is content.
TNoteText SplitNoteText(std::string_view text) {
  const size_t end = text.find(kMarkerEnd);
  if (end == std::string_view::npos) return {{}, std::string(text)};
  return {std::string(text.substr(0, end + kMarkerEnd.size())), std::string(text.substr(end + kMarkerEnd.size()))};
}

bool HasNoteMarker(std::string_view text) { return text.find(kMarkerStart) != std::string_view::npos; }

std::string NoteBodyName(std::string_view marker) {
  // "=$Note-3$=" becomes "Note-3"; without an end mark find gives npos and substr keeps
  // everything.
  std::string name(marker.substr(0, marker.find(kMarkerEnd)));
  if (name.rfind("=$", 0) == 0) name.erase(0, 2);
  return name;
}

std::string NoteIconName(std::string_view marker) {
  std::string name = NoteBodyName(marker);
  // "Note-3" becomes "Icon-3", so body and icon of one note share their number.
  if (name.rfind("Note", 0) == 0) name.replace(0, 4, "Icon");
  return name;
}

bool IsRichNoteContent(std::string_view content) { return content.find("{\\rtf") != std::string_view::npos; }

std::string RichNoteContent(std::string_view content) {
  // Drops the last character. Empty content is passed through, as its size minus 1 would wrap
  // around.
  return std::string(content.empty() ? content : content.substr(0, content.size() - 1));
}

QString PlainNoteContent(std::string_view content) {
  QString text = QString::fromUtf8(content.data(), static_cast<qsizetype>(content.size()));
  // The text searched for is the four characters backslash, r, backslash, n, not a real line
  // break.
  text.replace(QStringLiteral("\\r\\n"), QStringLiteral("\n"));
  return text;
}

std::string NoteContentFromRtf(std::string_view rtf) {
  std::string out;
  size_t start = 0;
  while (start < rtf.size()) {
    size_t end = rtf.find('\n', start);
    if (end == std::string_view::npos) end = rtf.size();
    std::string_view line = rtf.substr(start, end - start);
    // The line's own CR goes first, or the CR LF added below would double it. "a\nb" comes out as
    // "a\r\nb\r\n": the last line gets an ending too.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.append(line);
    out += "\r\n";
    start = end + 1;
  }
  return out;
}

TNoteSizes NoteSizes(double zoomX, double zoomY) {
  return {AtZoom(kBodyPixels, zoomX), AtZoom(kBodyPixels, zoomY), AtZoom(kIconPixels, zoomX),
          AtZoom(kIconPixels, zoomY), AtZoom(kIconGap, zoomX),    AtZoom(kIconGap, zoomY)};
}

bool IsCollapsedMemo(int32_t width, int32_t height, double zoomX, double zoomY) {
  const TNoteSizes sizes = NoteSizes(zoomX, zoomY);
  // The floor of 2 matters at high zoom: at 400 the body size rounds from 0.5 to 0, and a memo 2
  // wide and 2 high must still count as collapsed.
  return width <= std::max<int32_t>(2, sizes.BodyWidth) && height <= std::max<int32_t>(2, sizes.BodyHeight);
}

bool NoteLinkAllowed(const QUrl& url) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  // A mailto address has no host, so its path is tested instead; schemes other than these three,
  // such as file, are refused.
  if (scheme == "mailto") return !url.path().isEmpty();
  return (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}
