#pragma once

#include "Utilities/Insomnia/SleepInhibitor.h"

#include "Core/SerialExecutor.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Keeps the computer awake while long work runs without user input. An actor:
// its record is touched only on its own executor.
//
// Overlapping callers share one lock, and the lock is held until the last of
// them has finished.
class Insomnia {
public:
    explicit Insomnia(std::unique_ptr<SleepInhibitor> inhibitor);
    ~Insomnia();

    Insomnia(const Insomnia&) = delete;
    Insomnia& operator=(const Insomnia&) = delete;

    // The shared instance over logind, made on first use.
    static Insomnia& shared();

    // Puts `replacement` in place of the shared instance and hands back the
    // previous one. For tests, while no work holds the computer awake.
    static std::unique_ptr<Insomnia> replaceShared(std::unique_ptr<Insomnia> replacement);

    // Runs `operation` on the calling thread while the computer stays awake
    // and returns its result. What it throws passes through, after the
    // release. When the computer cannot be kept awake, the work runs anyway.
    template <typename Operation> decltype(auto) cantSleep(const QString& dueTo, Operation&& operation)
    {
        const Hold hold(*this, dueTo);
        return std::invoke(std::forward<Operation>(operation));
    }

    // Adds a holder; takes the lock unless an attempt is already recorded.
    // Returns whether the lock is held. Pair every call with `enableSleep()`.
    bool disableSleep(const QString& because);

    // Removes a holder; the last one out releases the lock and clears the
    // record, so the next holder tries again.
    void enableSleep();

private:
    class Hold {
    public:
        Hold(Insomnia& insomnia, const QString& reason);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        Insomnia& m_insomnia;
    };

    // The record, touched only on `m_actor`.
    std::unique_ptr<SleepInhibitor> m_inhibitor;
    std::unique_ptr<SleepInhibitor::Lock> m_lock;
    std::optional<bool> m_success;
    int m_holders = 0;

    // Declared last so that it finishes its work before the record goes.
    Core::SerialExecutor m_actor{QStringLiteral("insomnia")};
};
