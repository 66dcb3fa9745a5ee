// Runs a check on a modal dialog of the program once it shows, from inside the dialog's own
// event loop, so that a test can answer a dialog a command opens as the user would.
#pragma once

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <functional>

namespace kestrava::test {

// The modal dialog of the type, once a command has shown it and its own event loop runs (the
// command, and the dialog while it shows, may let events through before; a dialog closed then
// would leave its loop waiting forever); null before. outerLoops: the event loops that ran
// before the command.
template <class Dialog>
Dialog* ShownInItsLoop(int outerLoops) {
  auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
  if (dialog == nullptr || !dialog->isVisible() ||
      QThread::currentThread()->loopLevel() <= outerLoops)
    return nullptr;
  return dialog;
}

// Runs check on the modal dialog of the type once the command has shown it and its own event
// loop runs.
template <class Dialog>
void WhenShown(std::function<void(Dialog&)> check) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  const int outerLoops = QThread::currentThread()->loopLevel();
  QObject::connect(timer, &QTimer::timeout, [timer, check, outerLoops] {
    Dialog* dialog = ShownInItsLoop<Dialog>(outerLoops);
    if (dialog == nullptr) return;
    timer->stop();
    timer->deleteLater();
    check(*dialog);
  });
  timer->start();
}

// As WhenShown, for as long as it lives: a command that shows no such dialog leaves nothing
// waiting for the next one. Shown tells whether check ran.
template <class Dialog>
class TWhenShown {
 public:
  explicit TWhenShown(std::function<void(Dialog&)> check)
      : OuterLoops(QThread::currentThread()->loopLevel()) {
    QObject::connect(&Timer, &QTimer::timeout, [this, check = std::move(check)] {
      Dialog* dialog = ShownInItsLoop<Dialog>(OuterLoops);
      if (dialog == nullptr) return;
      Timer.stop();
      Shown = true;
      check(*dialog);
    });
    Timer.start(10);
  }
  TWhenShown(const TWhenShown&) = delete;
  TWhenShown& operator=(const TWhenShown&) = delete;

  bool Shown = false;

 private:
  const int OuterLoops;
  QTimer Timer;
};

}  // namespace kestrava::test
