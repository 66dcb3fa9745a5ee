// The rich text that memo objects store: the subset of RTF that rich edit controls write for
// formatted notes, read into a QTextDocument for drawing and written from the document an
// edited memo leaves.
//
// Understood: groups; the font and colour tables; \b \i \ul \ulnone \strike \f \fs \cf \highlight
// and \cb (background), \plain; \pard \par \line \tab, \ql \qr \qc \qj, \li \ri \fi \sb \sa
// (twips); \'hh bytes in Windows-1252; \u with its \uc substitutes; the escaped characters
// \\ \{ \} \~ \_ \-. Destinations the reader does not know (\* groups, \info, \stylesheet,
// \pict ...) are skipped with their content. Nesting deeper than a fixed limit is read as
// plain content of the innermost kept group, so no input can make the reader recurse or grow
// without bound.
#pragma once

#include <string>
#include <string_view>

class QColor;
class QFont;
class QTextDocument;

// True when the text is rich text (holds "{\rtf").
bool IEIsRichText(std::string_view text);

// Replaces the document's content with the rich text; characters without a size or face of
// their own take baseFont, those in the automatic colour baseColor. False, with the document
// emptied, when the text does not start with "{\rtf" (leading blanks allowed).
bool IEReadRtf(std::string_view rtf, QTextDocument& document, const QFont& baseFont,
               const QColor& baseColor);

// The document as rich text of the subset the reader understands: a font and a colour table,
// paragraphs with their alignment, indents and spacing, and runs with their face, size, bold,
// italic, underline, strike-out, colour and background; characters outside ASCII as \'hh
// when Windows-1252 has them, else as \u with a '?' substitute. IEReadRtf gives the same text
// and formats back.
std::string IEWriteRtf(const QTextDocument& document);

// A plain text (UTF-8, lines ended by line feeds) as rich text without fonts, sizes or colours
// of its own, so that it reads back in the base font and colour; characters outside ASCII
// escaped as IEWriteRtf escapes them.
std::string IEPlainTextToRtf(std::string_view text);
