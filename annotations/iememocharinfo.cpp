// Character attributes of a rich text editor's selection (see iememocharinfo.h).
#include "annotations/iememocharinfo.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVariant>
#include <cmath>

namespace {

// Reads the attributes at an editor's selection into one record and applies them back one at a
// time. The zoom is kept as a property on the editor itself: reading divides the displayed size by
// it and writing multiplies by it, so a size survives the round trip only while both use the same
// zoom. Reading can also change the editor, because a size that comes out as 0 is replaced there
// as well.
constexpr int32_t kDefaultSize = 8;
constexpr double kPointsPerInch = 72.0;
// The editor property holding the zoom its character sizes are shown at.
constexpr const char* kZoomProperty = "kestravaMemoZoom";

uint8_t AlignCode(Qt::Alignment alignment) {
  if (alignment & Qt::AlignRight) return 1;
  if (alignment & Qt::AlignHCenter) return 2;
  if (alignment & Qt::AlignJustify) return 3;
  return 0;
}

Qt::Alignment AlignmentOf(uint8_t code) {
  switch (code) {
    case 1:
      return Qt::AlignRight;
    case 2:
      return Qt::AlignHCenter;
    case 3:
      return Qt::AlignJustify;
    default:
      return Qt::AlignLeft;
  }
}

}  // namespace

double IEMemoEditorZoom(const QTextEdit& editor) {
  bool ok = false;
  // An unset property yields an invalid QVariant, whose conversion leaves ok false, so the zoom
  // falls back to 1.0.
  const double zoom = editor.property(kZoomProperty).toDouble(&ok);
  return ok && zoom > 0 ? zoom : 1.0;
}

void IESetMemoEditorZoom(QTextEdit& editor, double zoom) { editor.setProperty(kZoomProperty, zoom > 0 ? zoom : 1.0); }

std::optional<TIEMemoEditCharInfo> GetMemoSelectionCharInfo(QTextEdit* editor) {
  if (editor == nullptr) return std::nullopt;
  const double zoom = IEMemoEditorZoom(*editor);
  QTextCursor cursor = editor->textCursor();
  const QTextCharFormat format = cursor.charFormat();
  // Attributes the characters do not set themselves come from the document.
  const QFont font = format.font().resolve(editor->document()->defaultFont());
  TIEMemoEditCharInfo info;
  info.FontName = font.family();
  if (font.pointSizeF() > 0) {
    // A 12 point font at zoom 1.5 stands in the editor as 18 points and is reported as 18 / 1.5 =
    // 12.
    info.Size = static_cast<int32_t>(std::lround(font.pointSizeF() / zoom));
  } else if (font.pixelSize() > 0) {
    // A font sized in pixels has no point size. At 96 dpi, 16 pixels are 16 * 72 / 96 = 12 points
    // before the zoom is taken out.
    info.Size = static_cast<int32_t>(std::lround(font.pixelSize() * kPointsPerInch / editor->logicalDpiY() / zoom));
  }
  if (info.Size == 0) {
    info.Size = kDefaultSize;
    QTextCharFormat size;
    // Scaled by the zoom, so that the next read divides it back to 8.
    size.setFontPointSize(kDefaultSize * zoom);
    cursor.mergeCharFormat(size);
    editor->mergeCurrentCharFormat(size);
  }
  info.Style = static_cast<TFontStyles>((font.bold() ? fsBold : 0) | (font.italic() ? fsItalic : 0) |
                                        (font.underline() ? fsUnderline : 0) | (font.strikeOut() ? fsStrikeOut : 0));
  info.Color = format.foreground().style() == Qt::NoBrush ? editor->palette().text().color() : format.foreground().color();
  info.Align = AlignCode(cursor.blockFormat().alignment());
  return info;
}

void SetMemoSelectionCharInfo(QTextEdit& editor, const TIEMemoEditCharInfo& info, int32_t attribute) {
  QTextCursor cursor = editor.textCursor();
  if (attribute == maAlign) {
    // Only the alignment is set, so the merge leaves the paragraphs' indents and spacing alone.
    QTextBlockFormat block;
    block.setAlignment(AlignmentOf(info.Align));
    cursor.mergeBlockFormat(block);
    editor.setTextCursor(cursor);
    return;
  }
  QTextCharFormat format;
  switch (attribute) {
    case maFontName:
      format.setFontFamilies({info.FontName});
      break;
    case maSize:
      if (info.Size <= 0) return;
      format.setFontPointSize(info.Size * IEMemoEditorZoom(editor));
      break;
    case maStyle:
      // All four properties are written, so a flag missing from info.Style switches that style
      // off.
      format.setFontWeight((info.Style & fsBold) != 0 ? QFont::Bold : QFont::Normal);
      format.setFontItalic((info.Style & fsItalic) != 0);
      format.setFontUnderline((info.Style & fsUnderline) != 0);
      format.setFontStrikeOut((info.Style & fsStrikeOut) != 0);
      break;
    case maColor:
      format.setForeground(info.Color);
      break;
    default:
      return;
  }
  // Without a selection the format is what is typed next.
  cursor.mergeCharFormat(format);
  editor.mergeCurrentCharFormat(format);
}
