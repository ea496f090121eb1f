#include "Utilities/Fatals/Fatals.h"

#include "Utilities/Fatals/ModalAlert.h"

#include <QCoreApplication>
#include <QMessageLogger>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Raised while the alert is up; the waiting thread sleeps on it in short
// turns so its own queued events keep flowing in between.
struct AlertState {
    std::mutex mutex;
    std::condition_variable dismissed;
    bool up = true;
};

void presentAndWait(const ModalAlert& alert)
{
    const auto presenter = ModalAlertPresenter::shared();
    QCoreApplication* application = QCoreApplication::instance();

    // On the main thread (or before there is an application, or with a
    // presenter that shows nothing) the presenter runs right here; a modal
    // loop keeps the main thread's events going.
    if (!application || !presenter->needsMainThread() || QThread::currentThread() == application->thread()) {
        presenter->runModal(alert);
        return;
    }

    auto state = std::make_shared<AlertState>();
    QMetaObject::invokeMethod(
        application,
        [state, presenter, alert] {
            presenter->runModal(alert);
            {
                std::lock_guard lock(state->mutex);
                state->up = false;
            }
            state->dismissed.notify_all();
        },
        Qt::QueuedConnection);

    using namespace std::chrono_literals;
    std::unique_lock lock(state->mutex);
    while (state->up) {
        lock.unlock();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        lock.lock();
        state->dismissed.wait_for(lock, 10ms, [&] { return !state->up; });
    }
}

} // namespace

void die(const QString& because, std::source_location where)
{
    presentAndWait(ModalAlert{ModalAlert::Style::Critical, because, {}, QStringLiteral("Ok")});
    QMessageLogger(where.file_name(), static_cast<int>(where.line()), where.function_name(), "orvanta.Fatals")
        .fatal("Fatal error: %s", qUtf8Printable(because));
}
