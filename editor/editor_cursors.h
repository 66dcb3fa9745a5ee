// The mouse cursors of the editor's painting tools, drawn once by the program: "PIPE",
// "PENCIL", "ERASER", "FILL", "SPRAY" and "BRUSH".
#pragma once

#include <QCursor>

enum class TEditorCursor { Pipe, Pencil, Eraser, Fill, Spray, Brush };

QCursor EditorCursor(TEditorCursor which);
