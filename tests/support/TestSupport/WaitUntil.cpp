#include "TestSupport/WaitUntil.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace TestSupport {

namespace {

// How long a wait sleeps at most before it looks at its condition again
// without any event: conditions also watch what no event announces (files,
// other processes, the X server).
constexpr std::chrono::milliseconds longestNap(20);

} // namespace

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    // The wait sleeps while nothing happens rather than spinning: on a
    // two-core machine a spinning test takes a whole core from the program
    // it waits for. The nap starts short, so what is already on its way is
    // seen at once, grows while nothing comes, and starts short again after
    // an event.
    std::chrono::milliseconds nap(1);
    QAbstractEventDispatcher* const dispatcher = QThread::currentThread()->eventDispatcher();
    QTimer wakeUp;
    wakeUp.setSingleShot(true);
    wakeUp.setTimerType(Qt::PreciseTimer);
    bool napped = false;
    QObject::connect(&wakeUp, &QTimer::timeout, [&napped] { napped = true; });
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        const auto left = std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0));
        const auto interval = std::min(nap, left);
        if (dispatcher) {
            napped = false;
            wakeUp.start(interval);
            dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            wakeUp.stop();
            // Then all that came with it, and what that posted in turn, so
            // the condition is looked at once the events settle.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        } else {
            napped = true;
            QThread::msleep(static_cast<unsigned long>(interval.count()));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        nap = napped ? std::min(nap * 2, longestNap) : std::chrono::milliseconds(1);
    }
    return true;
}

void processPendingEvents()
{
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace TestSupport
