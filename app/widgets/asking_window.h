// Where messages, questions and dialogs open: on top of the window that asks them, and owned by
// it. The window that asks is the modal dialog that runs (a question asked from a dialog), else
// the program's active window (a tool window such as File Info when the user works in it), else
// the window the dialog was made for. A window of the program kept on top (File Info, the IPTC
// dialog, the text style bar) stays above every window that is not, so a dialog opened while one
// is shown is kept on top too: a modal dialog under it would block it and could not be reached.
// Every modal dialog and message box of the program runs through ExecAsked.
#pragma once

#include <QColor>
#include <QFont>
#include <QMessageBox>
#include <QString>
#include <optional>

class QDialog;
class QWidget;

// Runs dialog modally (QDialog::exec) as a window of the asking window, its own parent taken as
// the fallback; its owner and window flags are put back when it closes, so that a dialog made
// once and asked from several windows stays the window's it was made for. exec's result.
int ExecAsked(QDialog& dialog);

// A message box with the caption, text and buttons, made for parent, run through ExecAsked; the
// button chosen.
QMessageBox::StandardButton MessageAsked(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                         const QString& text, QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// A dialog made for window (or for one of its dialogs) is shown, modal or not (File Info and
// IPTC / DICOM are not), or a window of the program holds the user modally (a message, a dialog
// of another window, the page editor).
bool DialogShownOver(const QWidget& window);

// The colour and font dialogs run through ExecAsked; nullopt when cancelled.
std::optional<QColor> AskColor(const QColor& initial, QWidget* parent);
std::optional<QFont> AskFont(const QFont& initial, QWidget* parent);
