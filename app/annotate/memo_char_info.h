// The character and paragraph attributes that the format bars of the note editor and the text
// style window read from a rich text editor's selection and apply to it, one attribute at a
// time.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "platform/tgraphics.h"

class QTextEdit;

// Alignment: 0 left, 1 right, 2 centre, 3 justify.
struct TIEMemoEditCharInfo {
  QString FontName;
  int32_t Size = 0;  // points
  TFontStyles Style = 0;
  QColor Color;
  uint8_t Align = 0;
};

// The attribute codes of SetMemoSelectionCharInfo.
enum TMemoAttribute : int32_t { maAlign = 1, maFontName = 2, maSize = 3, maStyle = 4, maColor = 5 };

// The attributes at the editor's selection (nothing without an editor). A size of 0 becomes 8,
// and the selection gets size 8.
std::optional<TIEMemoEditCharInfo> GetMemoSelectionCharInfo(QTextEdit* editor);
// Applies one attribute of info to the editor's selection (the alignment to its paragraphs).
void SetMemoSelectionCharInfo(QTextEdit& editor, const TIEMemoEditCharInfo& info, int32_t attribute);

// The face names of the screen's fonts, each cut to 32 characters, sorted and without repeats.
QStringList ScreenFontNames();
