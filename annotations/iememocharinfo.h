// The character and paragraph attributes of a rich text editor's selection: what the memo
// editor of the annotation view, the note editor and the text style window read and apply, one
// attribute at a time. A memo editor showing its text at a zoom carries that zoom (see
// IESetMemoEditorZoom); sizes read and set here are the sizes as stored, at 100 %.
#pragma once

#include <QColor>
#include <QString>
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

// The zoom (1.0 = 100 %) at which the editor shows the sizes of its characters; 1.0 unless set.
double IEMemoEditorZoom(const QTextEdit& editor);
void IESetMemoEditorZoom(QTextEdit& editor, double zoom);
