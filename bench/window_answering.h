// What the benchmarks of the main window use to type a key, to type ESC a while into a command,
// and to see how long the window did not answer while the command worked.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>

inline void TypeKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                    const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QCoreApplication::sendEvent(target, &press);
  QCoreApplication::sendEvent(target, &release);
}

// The longest gap between the ticks of a 10 ms timer of the window's thread: input waits that
// long.
class TAnswering {
 public:
  TAnswering() {
    clock_.start();
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start(10);
  }
  double Longest() {
    Tick();
    timer_.stop();
    return static_cast<double>(longest_) / 1000;
  }

 private:
  void Tick() {
    const qint64 now = clock_.elapsed();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
  }
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0, longest_ = 0;
};

// ESC typed into a window ms after Start, and the seconds from it to a later moment: the clock
// starts with Start.
class TEscapeLater {
 public:
  explicit TEscapeLater(QWidget* window) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this, window] {
      typedAt_ = clock_.elapsed();
      TypeKey(window, Qt::Key_Escape);
    });
  }
  // Starts the clock, and with ms > 0 the wait for ESC.
  void Start(int ms) {
    clock_.start();
    if (ms > 0) timer_.start(ms);
  }
  // Seconds since Start.
  double Elapsed() const { return static_cast<double>(clock_.elapsed()) / 1000; }
  // Seconds from ESC to now; -1 when ESC was not typed.
  double SinceEscape() const {
    return typedAt_ < 0 ? -1 : static_cast<double>(clock_.elapsed() - typedAt_) / 1000;
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 typedAt_ = -1;
};
