// Drop targets of the page strip and the page view (see page_drop_target.h).
#include "app/transfer/page_drop_target.h"

#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include "app/transfer/page_clipboard.h"

TPageDropTarget::TPageDropTarget(QWidget* target, TDropEvent onDrop) : QObject(target), OnDrop(std::move(onDrop)) {
  target->setAcceptDrops(true);
  target->installEventFilter(this);
}

bool TPageDropTarget::Takes(const QMimeData& data) {
  return data.hasUrls() || data.hasFormat(kPageListMimeType) || data.hasText();
}

bool TPageDropTarget::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QMimeData* data = drop->mimeData();
      if (data == nullptr || !Takes(*data)) {
        drop->ignore();
        return true;
      }
      // Files are only ever copied: a drop taken as a move would let the program they came from
      // remove them. Pages of the program move.
      if (data->hasUrls()) {
        if ((drop->possibleActions() & Qt::CopyAction) == 0) {
          drop->ignore();
          return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
      } else if ((drop->possibleActions() & Qt::MoveAction) != 0) {
        drop->setDropAction(Qt::MoveAction);
        drop->accept();
      } else {
        drop->acceptProposedAction();
      }
      if (event->type() == QEvent::Drop) OnDrop(*data, drop->position().toPoint());
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}
