// The annotation commands' rules that need no window, on a layer of annotation objects: which
// objects a burn-in draws into the page, how objects travel to the clipboard and into an
// annotation file, which pasted objects stay selected, and which dialog edits an object.
//
// Objects with meaning by name: a sticky note is a memo named "Note-<n>" (its text starts with
// the marker "=$Note-<n>$=") and a picture named "Icon-<n>"; a password marker is a text whose
// text holds "$pw$" or "$pw%".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "annotations/ievobject.h"
#include "app/annotate/annotation_tools.h"
#include "platform/tcolor.h"

class TIEVectObjects;

// The name begins with "Icon-".
bool IsNoteIconName(const std::string& name);
// The name begins with "Icon-" or "Note-": the object is part of a sticky note.
bool BelongsToNote(const std::string& name);
// The name with its first "Icon-" made "Note-": the body of an icon's note.
std::string NoteBodyNameOf(const std::string& iconName);
// The name with its first "Icon" made "Note" (empty without "Icon").
std::string NoteNameFromIcon(const std::string& name);
// The text holds a password marker.
bool HoldsPasswordMarker(const std::string& text);
// A note body's text after its marker (everything after the first "$="; all of it without).
std::string NoteContent(const std::string& text);
// The note body of object when it is a note icon whose body exists, else object itself; -1
// when there is no such object.
int32_t NoteBodyOrSelf(const TIEVectObjects& layer, int32_t object);

// The object is part of a sticky note: by its name, or, for a body that has not been drawn and
// named yet (a page read from a file), by the note marker its memo text begins with.
bool IsNoteObject(const TIEVectObjects& layer, int32_t object);
// The objects a burn-in draws into the page: every object that is no part of a note (all), or
// the current object when it is none (else nothing).
std::vector<int32_t> BurnInObjects(const TIEVectObjects& layer, bool all, int32_t current);
// Every object of the layer is part of a note (false without objects).
bool AllObjectsBelongToNotes(const TIEVectObjects& layer);

// Copies the selected objects, in selection order, into scratch as they go to the clipboard: a
// note icon stands for its body, which travels collapsed (2 x 2 pixels, 10 pixels right and
// down) with its content but without its marker, so that a paste makes a new note of it.
void CopyObjectsForClipboard(TIEVectObjects& source, TIEVectObjects& scratch);
// Copies object (a note icon: its body) into scratch as an annotation file holds it: moved to
// (0, 0), a note body without its marker and of size 0. False when there is no such object.
bool CopyObjectForFile(TIEVectObjects& source, int32_t object, TIEVectObjects& scratch);
// Unselects the collapsed memos (2 x 2 pixels: note bodies) among the selected objects;
// returns the last object left selected, -1 when none is.
int32_t UnselectCollapsedMemos(TIEVectObjects& layer);

// The dialog that edits an object's look, by the object: 8 line, 6 freehand, 9 rectangle,
// 7 highlight, 10 solid rectangle, 11 text, 12 text box, 0 none.
int32_t AnnotationDialogKind(TIEVObjectKind kind, TBrushStyle brush, bool highlight);
