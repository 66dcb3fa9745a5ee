// Messages, questions and dialogs on top of the window that asks them (see asking_window.h).
#include "app/widgets/asking_window.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QFontDialog>
#include <QPointer>
#include <QWidget>

namespace {

// A window that can own a dialog: shown, and not a menu, a tool tip or the dialog itself.
bool CanOwn(const QWidget* window, const QDialog& dialog) {
  if (window == nullptr || window == &dialog || !window->isVisible()) return false;
  const Qt::WindowType type = window->windowType();
  return type != Qt::Popup && type != Qt::ToolTip;
}

bool KeptOnTopWindowShown(const QDialog& dialog) {
  for (const QWidget* window : QApplication::topLevelWidgets()) {
    if (CanOwn(window, dialog) && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return true;
  }
  return false;
}

// The window that asks now: see asking_window.h.
QWidget* AskingWindow(const QDialog& dialog) {
  for (QWidget* window : {QApplication::activeModalWidget(), QApplication::activeWindow()}) {
    if (CanOwn(window, dialog)) return window;
  }
  QWidget* own = dialog.parentWidget();
  return own != nullptr ? own->window() : nullptr;
}

}  // namespace

int ExecAsked(QDialog& dialog) {
  QWidget* const own = dialog.parentWidget();
  const Qt::WindowFlags ownFlags = dialog.windowFlags();
  QWidget* const asking = AskingWindow(dialog);
  Qt::WindowFlags flags = ownFlags;
  if (KeptOnTopWindowShown(dialog)) flags |= Qt::WindowStaysOnTopHint;
  const bool moved = asking != own || flags != ownFlags;
  if (moved) dialog.setParent(asking, flags);
  // The dialog, or the window it was made for, may go while it runs.
  const QPointer<QDialog> alive(&dialog);
  const QPointer<QWidget> ownAlive(own);
  const int result = dialog.exec();
  if (moved && alive) dialog.setParent(ownAlive, ownFlags);
  return result;
}

bool DialogShownOver(const QWidget& window) {
  if (QApplication::activeModalWidget() != nullptr) return true;
  for (QWidget* shown : QApplication::topLevelWidgets()) {
    const auto* dialog = qobject_cast<const QDialog*>(shown);
    if (dialog == nullptr || !dialog->isVisible()) continue;
    for (const QWidget* owner = dialog->parentWidget(); owner != nullptr; owner = owner->parentWidget()) {
      if (owner == &window) return true;
    }
  }
  return false;
}

QMessageBox::StandardButton MessageAsked(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                         const QString& text, QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, caption, text, buttons, parent);
  return static_cast<QMessageBox::StandardButton>(ExecAsked(box));
}

std::optional<QColor> AskColor(const QColor& initial, QWidget* parent) {
  QColorDialog dialog(initial, parent);
  if (ExecAsked(dialog) != QDialog::Accepted) return std::nullopt;
  return dialog.selectedColor();
}

std::optional<QFont> AskFont(const QFont& initial, QWidget* parent) {
  QFontDialog dialog(initial, parent);
  if (ExecAsked(dialog) != QDialog::Accepted) return std::nullopt;
  return dialog.selectedFont();
}
