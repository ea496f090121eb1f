#pragma once

#include "Features/Recording/LevelsListener.h"
#include "Features/Recording/Models/Configuration.h"
#include "Features/Recording/Models/Session.h"
#include "Features/Recording/Services/Manager.h"

#include <QDateTime>
#include <QLocale>
#include <QMap>
#include <QPromise>

#include <functional>
#include <memory>

class SoundPlayer;

namespace Dictation::Models {
class RecordingFlag;
}

namespace Recording {

// The application's recorder over one reused session: builds each
// recording from the settings, shows the state the views follow, plays the
// recording sounds, sends usage signals, keeps out of dictation's way,
// turns levels into meter bars, and stops a recording whose disk filled,
// with the reason as its last error.
class SessionManager final : public Manager {
    Q_OBJECT

public:
    // The file a caller may collect.
    struct OutputURLProvider {
        QUrl output;
    };

    // The literal microphone choice that records no microphone.
    static QString noMicrophone() { return QStringLiteral("Don't record microphone"); }

    using SignalSender = std::function<void(const char* name, const QMap<QString, QString>& parameters)>;

    // Empty members take the application's own.
    struct Parts {
        std::unique_ptr<Session> session;
        SoundPlayer* sounds = nullptr;
        SignalSender sendSignal;
        std::function<QDateTime()> now;
        const Dictation::Models::RecordingFlag* dictation = nullptr;
        std::optional<QLocale> locale;
        std::optional<QString> displayName;
        // Recordings a crash left unfinished here are cut back to what was
        // written whole.
        QString recoverFolder;
    };

    explicit SessionManager(Parts parts, QObject* parent = nullptr);
    ~SessionManager() override;

    State state() const override { return m_state; }
    void setState(State state) override;
    // A capture device's unique id, `noMicrophone()`, or nothing for the
    // system's default input.
    std::optional<QString> device() const override { return m_device; }
    void setDevice(std::optional<QString> device) override;
    std::optional<Devices::Device> recordingMicrophone() const override { return m_session->microphone(); }
    std::optional<Devices::Device> lostMicrophone() const override { return m_session->lostMicrophone(); }
    bool recordSystemAudio() const override { return m_recordSystemAudio; }
    void setRecordSystemAudio(bool value) override;
    // "00:00", "09:59", "1:00:00".
    QString elapsedTime() const override { return m_elapsedTime; }
    std::optional<CalendarIntegration::Meeting> meetingContext() const override { return m_meetingContext; }
    void setMeetingContext(std::optional<CalendarIntegration::Meeting> meeting) override;
    // Why the last start or stop failed, for the views; empty otherwise.
    QString lastError() const override { return m_lastError; }
    LevelsListener& micLevelsListener() override { return m_micLevels; }
    LevelsListener& systemLevelsListener() override { return m_systemLevels; }
    std::optional<QUrl> output() const override;
    std::optional<OutputURLProvider> recorder() const
    {
        if (const auto url = output())
            return OutputURLProvider{*url};
        return std::nullopt;
    }

    QFuture<void> startRecording(Settings& settings) override;
    void pauseRecording() override;
    void resumeRecording() override;
    QFuture<void> stopRecording() override;
    // Abandons the recording (start over), with or without a usage signal.
    QFuture<void> resetRecording() override;
    QFuture<void> cleanup() override;
    QFuture<void> cancelAutoRecording() override;
    void finalize() override;

    // The configuration of a new recording; throws when its folder cannot
    // be made.
    Configuration buildConfiguration(Settings& settings) const;

    // Whole seconds as the views show them: "09:59", "1:00:00".
    static QString elapsedText(double seconds);

Q_SIGNALS:
    void meetingContextChanged();

private:
    void beginRecording(const Configuration& configuration, std::shared_ptr<QPromise<void>> promise);
    QFuture<void> abandon(const char* signal);
    void setLastError(const QString& text);
    void play(const QString& sound);
    void send(const char* name, const QMap<QString, QString>& parameters = {});

    std::unique_ptr<Session> m_session;
    SoundPlayer& m_sounds;
    SignalSender m_sendSignal;
    std::function<QDateTime()> m_now;
    const Dictation::Models::RecordingFlag& m_dictation;
    QLocale m_locale;
    QString m_displayName;

    State m_state;
    std::optional<QString> m_device;
    bool m_recordSystemAudio = false;
    QString m_elapsedTime = QStringLiteral("00:00");
    std::optional<CalendarIntegration::Meeting> m_meetingContext;
    QString m_lastError;
    LevelsListener m_micLevels;
    LevelsListener m_systemLevels;
    // A stop asked for while the start still waits for capture; it runs as
    // soon as the start is done.
    std::shared_ptr<QPromise<void>> m_pendingStop;
    bool m_startInFlight = false;
    // The last stop failed: its file is no recording a caller may collect.
    bool m_stopFailed = false;
};

} // namespace Recording
