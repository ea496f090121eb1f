#pragma once

#include "Models/Settings/Integrations/Domain.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

namespace Integrations {

class Service;
class Settings;

// The Make form's key field as the record holds it: an emptied field is no
// key at all, anything else (blanks too) is kept as typed.
MakeConfig withTypedKey(MakeConfig record, const QString& typed);

// The configuration sheet of one provider without widgets: the working copy
// the form edits, whether it is complete, Done, and the connection test.
// Only Done writes; the test sends the working copy itself, so Test then
// Cancel leaves the stored record as it was. Main thread.
class ConfigurationController : public QObject {
    Q_OBJECT
public:
    enum class TestState { idle, running, succeeded, failed };

    // Runs `action` once `delay` has passed; tests put their own clock in.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> action)>;

    static constexpr std::chrono::milliseconds successShown{3000};
    // How long Test waits for the receiver before it gives up and says so,
    // so a receiver that hangs does not keep the button busy for minutes.
    static constexpr std::chrono::milliseconds testAnswerLimit{15000};

    // The shared service when `service` is null; a single-shot timer when
    // `scheduler` is empty.
    ConfigurationController(Provider provider, Settings& settings, Service* service = nullptr,
        Scheduler scheduler = {}, QObject* parent = nullptr);

    Provider provider() const { return m_provider; }
    Settings& settings() const { return m_settings; }
    // The sheet's title: the provider's name.
    QString title() const { return displayName(m_provider); }

    // The stored record, or the provider's new record when none reads.
    void load();
    const AnyConfig& workingCopy() const { return m_copy; }
    // What the form typed; the copy keeps the provider it was made for.
    void setWorkingCopy(const AnyConfig& copy);

    // Complete enough to be tested and saved: the Part's non-blank rule, a
    // reachable address (https, or http on this machine or the user's own
    // network) and, for a key
    // sent as a header, a header name.
    bool isValid() const;
    // Why the address is refused, or the warning that a plain http address on
    // the user's network travels unencrypted; empty while it is blank or a
    // usable https address or one on this machine.
    QString addressHint() const;
    // For a custom key sent in the query: it shows in the address.
    QString queryHint() const;
    bool canTest() const { return isValid() && m_testState != TestState::running; }

    // Sends the test transcript with the working copy; gives up after
    // `testAnswerLimit` and stops the send.
    void test();
    TestState testState() const { return m_testState; }
    // "Success: Test sent successfully!", "Failed: …", or empty.
    QString resultLine() const;

    // Stores the working copy and dismisses; a refused key-store write
    // keeps the sheet open with `saveError`.
    void done();
    void cancel();
    const QString& saveError() const { return m_saveError; }

Q_SIGNALS:
    void changed();
    void dismissed();

private:
    QString address() const;

    Provider m_provider;
    Settings& m_settings;
    Service* m_service;
    Scheduler m_scheduler;
    AnyConfig m_copy;
    TestState m_testState = TestState::idle;
    QString m_testMessage;
    quint64 m_testRun = 0;
    QString m_saveError;
};

} // namespace Integrations
