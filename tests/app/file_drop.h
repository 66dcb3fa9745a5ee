// Files dropped on a widget of the main window as other programs drop them: their local
// addresses, offered with the actions the program allows.
#pragma once

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <string>
#include <vector>

namespace kestrava::test {

// Files dropped on target at its centre with the actions their program offers.
inline void DropFiles(QWidget* target, const std::vector<std::string>& files,
                      Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction) {
  QMimeData data;
  QList<QUrl> urls;
  for (const std::string& file : files)
    urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file)));
  data.setUrls(urls);
  const QPoint point = target->rect().center();
  QDragEnterEvent enter(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(QPointF(point), actions, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
}

}  // namespace kestrava::test
