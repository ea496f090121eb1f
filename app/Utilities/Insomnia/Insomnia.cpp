/*
 * Counts overlapping holders and keeps one sleep lock for all of them. Both disableSleep() and
 * enableSleep() run on the actor and wait for it, so the count, the lock and the recorded outcome
 * change together. Hold pairs the two calls, also when the work throws.
 */
#include "Utilities/Insomnia/Insomnia.h"

#include "Utilities/Insomnia/LogindSleepInhibitor.h"

#include <QLoggingCategory>

#include <mutex>

Q_LOGGING_CATEGORY(lcInsomnia, "orvanta.insomnia")

namespace {

std::mutex insomniaMutex;
Insomnia* insomniaInstance = nullptr;

} // namespace

Insomnia::Insomnia(std::unique_ptr<SleepInhibitor> inhibitor)
    : m_inhibitor(std::move(inhibitor))
{
}

Insomnia::~Insomnia()
{
    // Drop the lock on the actor, where it was taken.
    m_actor.sync([this] { m_lock.reset(); });
}

Insomnia& Insomnia::shared()
{
    std::lock_guard lock(insomniaMutex);
    // Lives until the process ends; a lock still held then is dropped with
    // the process.
    if (!insomniaInstance)
        insomniaInstance = new Insomnia(std::make_unique<LogindSleepInhibitor>());
    return *insomniaInstance;
}

std::unique_ptr<Insomnia> Insomnia::replaceShared(std::unique_ptr<Insomnia> replacement)
{
    std::lock_guard lock(insomniaMutex);
    // Null if shared() has not been called yet. A null replacement makes the next shared() build a
    // new instance.
    std::unique_ptr<Insomnia> previous(insomniaInstance);
    insomniaInstance = replacement.release();
    return previous;
}

bool Insomnia::disableSleep(const QString& because)
{
    return m_actor.sync([&] {
        ++m_holders;
        // Tests whether an outcome is recorded, not whether it was a success. If the first holder
        // fails, a second one gets false without a new attempt; once both have left, the next
        // holder tries again.
        if (!m_success) {
            m_lock = m_inhibitor->inhibit(because);
            m_success = m_lock != nullptr;
        }
        return *m_success;
    });
}

void Insomnia::enableSleep()
{
    m_actor.sync([this] {
        if (m_holders == 0) {
            qCCritical(lcInsomnia) << "'enableSleep' reported that it hasn't been able to re-enabled sleep. Most "
                                      "probably it wasn't disabled in the first place";
            return;
        }
        if (--m_holders > 0)
            return;
        m_lock.reset();
        m_success.reset();
    });
}

Insomnia::Hold::Hold(Insomnia& insomnia, const QString& reason)
    : m_insomnia(insomnia)
{
    if (!m_insomnia.disableSleep(reason))
        qCCritical(lcInsomnia) << "Wasn't able to setup computer to avoid sleeping but proceeding anyway.";
}

Insomnia::Hold::~Hold()
{
    m_insomnia.enableSleep();
}
