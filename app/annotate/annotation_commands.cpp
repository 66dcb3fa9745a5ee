// The annotation commands' rules on a layer of objects (see annotation_commands.h).
#include "app/annotate/annotation_commands.h"

#include <string_view>

#include "annotations/ievectobjects.h"

namespace {

// Icon and body of one note differ only in this prefix; the rest of the name links them, so both
// prefixes must change together with whatever names the objects.
constexpr char kIconPrefix[] = "Icon-";
constexpr char kNotePrefix[] = "Note-";
// A note body's memo text begins with its marker "=$Note-" + n + "$=".
constexpr char kNoteMarkerStart[] = "=$Note-";
// A copied note body lies this far right of and below the original, collapsed to this size.
constexpr int32_t kCopiedNoteShift = 10;
// Shared by CopyObjectsForClipboard, which gives a copied body this size, and
// UnselectCollapsedMemos, which recognises such a body by it.
constexpr int32_t kCollapsedNoteSize = 2;

// rfind from position 0 can match only at the start, so the rest of the text is not searched.
bool StartsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

std::string ReplaceFirst(const std::string& text, std::string_view what, std::string_view with) {
  std::string result = text;
  const size_t at = result.find(what);
  // Without a match the text comes back unchanged, which callers cannot tell from a replacement.
  if (at != std::string::npos) result.replace(at, what.size(), with);
  return result;
}

}  // namespace

bool IsNoteIconName(const std::string& name) { return StartsWith(name, kIconPrefix); }

bool BelongsToNote(const std::string& name) { return StartsWith(name, kIconPrefix) || StartsWith(name, kNotePrefix); }

// "Icon-7" becomes "Note-7", the name under which NoteBodyOrSelf looks for the body.
std::string NoteBodyNameOf(const std::string& iconName) { return ReplaceFirst(iconName, kIconPrefix, kNotePrefix); }

std::string NoteNameFromIcon(const std::string& name) {
  // Looser than NoteBodyNameOf: "Icon" may stand anywhere in the name and needs no dash after it,
  // and a name without it gives an empty string instead of itself.
  return name.find("Icon") == std::string::npos ? std::string() : ReplaceFirst(name, "Icon", "Note");
}

bool HoldsPasswordMarker(const std::string& text) {
  return text.find("$pw$") != std::string::npos || text.find("$pw%") != std::string::npos;
}

std::string NoteContent(const std::string& text) {
  // In "=$Note-3$=Hello" the opening "=$" is no match; the first "$=" is the one after the 3, so
  // "Hello" remains. A text without a marker but with "$=" in it is cut there as well.
  const size_t at = text.find("$=");
  return at == std::string::npos ? text : text.substr(at + 2);
}

int32_t NoteBodyOrSelf(const TIEVectObjects& layer, int32_t object) {
  // Refuses a handle without a record before its name is read.
  if (layer.GetObjRecord(object) == nullptr || object < 0) return -1;
  const std::string name = layer.GetObjName(object);
  if (!IsNoteIconName(name)) return object;
  const int32_t body = layer.FindObjectByName(NoteBodyNameOf(name));
  // An icon whose body is not in the layer gives -1, not the icon itself, so both copy functions
  // pass it over.
  return body >= 0 ? body : -1;
}

bool IsNoteObject(const TIEVectObjects& layer, int32_t object) {
  // The name decides first; the marker is looked for only in memos, so another kind of object
  // whose text happens to start that way is no note.
  return BelongsToNote(layer.GetObjName(object)) ||
         (layer.GetObjKind(object) == vokMemo && StartsWith(layer.GetObjText(object), kNoteMarkerStart));
}

std::vector<int32_t> BurnInObjects(const TIEVectObjects& layer, bool all, int32_t current) {
  std::vector<int32_t> objects;
  if (all) {
    for (int32_t k = 0; k < layer.ObjectCount(); ++k) {
      // k counts positions in the layer while the other calls take handles, hence the conversion.
      const int32_t h = layer.GetObjectHandle(k);
      if (!IsNoteObject(layer, h)) objects.push_back(h);
    }
  } else if (current >= 0 && layer.GetObjRecord(current) != nullptr && !IsNoteObject(layer, current)) {
    objects.push_back(current);
  }
  return objects;
}

bool AllObjectsBelongToNotes(const TIEVectObjects& layer) {
  // Without this the loop would find no counterexample in an empty layer and return true.
  if (layer.ObjectCount() == 0) return false;
  for (int32_t k = 0; k < layer.ObjectCount(); ++k) {
    if (!IsNoteObject(layer, layer.GetObjectHandle(k))) return false;
  }
  return true;
}

void CopyObjectsForClipboard(TIEVectObjects& source, TIEVectObjects& scratch) {
  for (int32_t k = 0; k < source.SelectedCount(); ++k) {
    const int32_t selected = source.GetSelectedObject(k);
    const int32_t object = NoteBodyOrSelf(source, selected);
    if (object < 0) continue;
    const int32_t copy = source.CopyObjectTo(object, scratch);
    // object differs from selected only when an icon was replaced by its body. Everything else has
    // been copied as it is and needs no more changes.
    if (copy < 0 || object == selected) continue;
    // The content is read from the source's body; only the copy in scratch loses its marker and
    // changes place and size, so the page's own note stays as it was.
    scratch.SetObjText(copy, NoteContent(source.GetObjText(object)));
    scratch.SetObjLeft(copy, scratch.GetObjLeft(copy) + kCopiedNoteShift);
    scratch.SetObjTop(copy, scratch.GetObjTop(copy) + kCopiedNoteShift);
    scratch.SetObjWidth(copy, kCollapsedNoteSize);
    scratch.SetObjHeight(copy, kCollapsedNoteSize);
  }
}

bool CopyObjectForFile(TIEVectObjects& source, int32_t object, TIEVectObjects& scratch) {
  const int32_t chosen = NoteBodyOrSelf(source, object);
  if (chosen < 0) return false;
  const int32_t copy = source.CopyObjectTo(chosen, scratch);
  if (copy < 0) return false;
  scratch.SetObjLeft(copy, 0);
  scratch.SetObjTop(copy, 0);
  // Covers a body chosen directly by its name as well as one reached through its icon. Other
  // objects keep their text and size and are only moved to the origin.
  if (BelongsToNote(source.GetObjName(chosen)) || chosen != object) {
    scratch.SetObjText(copy, NoteContent(source.GetObjText(chosen)));
    scratch.SetObjWidth(copy, 0);
    scratch.SetObjHeight(copy, 0);
  }
  return true;
}

int32_t UnselectCollapsedMemos(TIEVectObjects& layer) {
  // The handles are gathered first because unselecting shortens the very list the loop walks by
  // index, and entries would be skipped.
  std::vector<int32_t> collapsed;
  for (int32_t k = 0; k < layer.SelectedCount(); ++k) {
    const int32_t h = layer.GetSelectedObject(k);
    if (layer.GetObjKind(h) == vokMemo && layer.GetObjWidth(h) == kCollapsedNoteSize &&
        layer.GetObjHeight(h) == kCollapsedNoteSize)
      collapsed.push_back(h);
  }
  for (int32_t h : collapsed) layer.UnselectObject(h);
  // Read after the unselecting, so the returned object is one that is still selected.
  return layer.SelectedCount() > 0 ? layer.GetSelectedObject(layer.SelectedCount() - 1) : -1;
}

int32_t AnnotationDialogKind(TIEVObjectKind kind, TBrushStyle brush, bool highlight) {
  switch (kind) {
    case vokLine:
      return 8;
    case vokPolyline:
      return 6;
    case vokBox:
      // The brush is tested before highlight: a box with a clear brush gets 9 even when highlight
      // is set, and highlight only tells 7 from 10 among filled boxes.
      if (brush == bsClear) return 9;
      return highlight ? 7 : 10;
    case vokMemo:
      return brush == bsClear ? 11 : 12;
    default:
      return 0;
  }
}
