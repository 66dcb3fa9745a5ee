// Sticky notes without a window. A note is two annotation objects: a collapsed memo, the body,
// named "Note-" + n, whose text starts with the marker "=$Note-" + n + "$=" followed by the
// note's content; and a picture, the icon, named "Icon-" + n, which the user sees, clicks and
// drags. Only the body is stored with the page; the icon is made again when the body is drawn.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QString;
class QUrl;

// The marker of note number n.
std::string NoteMarker(int32_t n);
// The marker of the lowest number (1 to 10000) that no memo text contains; empty when every
// one is taken.
std::string FreeNoteMarker(const std::vector<std::string>& memoTexts);

// A body's text split after the first "$=": the marker (up to and including it) and the
// content; no marker leaves everything in the content.
struct TNoteText {
  std::string Marker;
  std::string Content;
};
TNoteText SplitNoteText(std::string_view text);
// The text holds a note marker ("=$Note-").
bool HasNoteMarker(std::string_view text);
// "Note-" + n and "Icon-" + n from a marker "=$Note-" + n + "$=".
std::string NoteBodyName(std::string_view marker);
std::string NoteIconName(std::string_view marker);

// The content as the editor shows it: rich text (holding "{\rtf") without its last character;
// plain text with its written "\r\n" pairs (backslash r backslash n) as line breaks.
bool IsRichNoteContent(std::string_view content);
std::string RichNoteContent(std::string_view content);
QString PlainNoteContent(std::string_view content);
// The rich text the editor saves, as a body stores it: every line ended by CR LF.
std::string NoteContentFromRtf(std::string_view rtf);

// Sizes in image pixels that keep a note's screen size at any zoom (percent): the body 2 x 2,
// the icon 24 x 24, 10 screen pixels up and left of the body.
struct TNoteSizes {
  int32_t BodyWidth, BodyHeight;
  int32_t IconWidth, IconHeight;
  int32_t IconOffsetX, IconOffsetY;
};
TNoteSizes NoteSizes(double zoomX, double zoomY);
// A memo this small (at most 2 x 2 screen pixels, or 2 x 2 image pixels) is a collapsed note.
bool IsCollapsedMemo(int32_t width, int32_t height, double zoomX, double zoomY);

// A note's link may be opened: http, https and mailto only.
bool NoteLinkAllowed(const QUrl& url);
