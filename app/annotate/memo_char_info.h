// The face names the format bars of the note editor and the text style window offer; the
// attributes they read from and apply to a rich text editor's selection are those of the
// annotation view's memo editor (annotations/iememocharinfo.h).
#pragma once

#include <QStringList>

#include "annotations/iememocharinfo.h"

// The face names of the screen's fonts, each cut to 32 characters, sorted and without repeats.
QStringList ScreenFontNames();
// The name among ScreenFontNames under which a face shows: its own when the screen has it, else
// that of the face drawn in its place.
QString ScreenFontNameOf(const QString& face);
