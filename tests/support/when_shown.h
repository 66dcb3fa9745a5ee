// Runs a check on a modal dialog of the program once it shows, from inside the dialog's own
// event loop, so that a test can answer a dialog a command opens as the user would.
#pragma once

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <functional>

namespace kestrava::test {

// Runs check on the modal dialog of the type once the command has shown it and its own event
// loop runs (the command, and the dialog while it shows, may let events through before; a
// dialog closed then would leave its loop waiting forever).
template <class Dialog>
void WhenShown(std::function<void(Dialog&)> check) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  const int outerLoops = QThread::currentThread()->loopLevel();
  QObject::connect(timer, &QTimer::timeout, [timer, check, outerLoops] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible() ||
        QThread::currentThread()->loopLevel() <= outerLoops)
      return;
    timer->stop();
    timer->deleteLater();
    check(*dialog);
  });
  timer->start();
}

}  // namespace kestrava::test
