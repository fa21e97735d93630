/*
 * Reads a steady Qt timer for intervals and the local wall clock for display.
 */
#include "platform/clock.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QTime>

namespace tolvane {

double SystemClock::Now() const {
  // Starts on the first call and is shared by every instance.
  static const QElapsedTimer started = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return static_cast<double>(started.nsecsElapsed()) / 1e9;
}

std::string SystemClock::TimeOfDay() const {
  return QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat).toStdString();
}

}  // namespace tolvane
