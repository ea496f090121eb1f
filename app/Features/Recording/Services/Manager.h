#pragma once

#include "Features/CalendarIntegration/Models/Meeting.h"
#include "Features/Recording/LevelsListener.h"
#include "Features/Recording/Models/State.h"
#include "Utilities/CoreAudio/Devices.h"

#include <QFuture>
#include <QObject>
#include <QUrl>

#include <optional>

class Settings;

namespace Recording {

// The application's single recorder, as the application shell drives it.
// The recording feature implements it; until then the shell has none and
// leaves out what needs it. Main thread only.
class Manager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString elapsedTime READ elapsedTime NOTIFY elapsedTimeChanged)
    Q_PROPERTY(bool recordSystemAudio READ recordSystemAudio WRITE setRecordSystemAudio NOTIFY
            recordSystemAudioChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)

public:
    using QObject::QObject;

    virtual State state() const = 0;
    virtual void setState(State state) = 0;
    virtual bool recordSystemAudio() const = 0;
    virtual void setRecordSystemAudio(bool value) = 0;
    // A capture device's unique id, "Don't record microphone", or nothing
    // for the system's default input.
    virtual std::optional<QString> device() const = 0;
    virtual void setDevice(std::optional<QString> device) = 0;
    // The microphone the recording in progress records, which is the
    // default input when the chosen one is not connected; none while no
    // recording runs or it records no microphone. Changes with the state,
    // and when it goes away mid-recording.
    virtual std::optional<Devices::Device> recordingMicrophone() const = 0;
    // The microphone that went away while the recording in progress
    // recorded it; `recordingMicrophone` is then the one standing in, if
    // any. None while no recording runs.
    virtual std::optional<Devices::Device> lostMicrophone() const = 0;
    // "00:00", "09:59", "1:00:00".
    virtual QString elapsedTime() const = 0;
    // Why the last start or stop failed, for the views; empty otherwise.
    virtual QString lastError() const = 0;
    virtual LevelsListener& micLevelsListener() = 0;
    virtual LevelsListener& systemLevelsListener() = 0;
    virtual std::optional<CalendarIntegration::Meeting> meetingContext() const = 0;
    // The meeting the next recording is of; none for a plain recording.
    virtual void setMeetingContext(std::optional<CalendarIntegration::Meeting> meeting) = 0;
    // The file of the current session, when it has one.
    virtual std::optional<QUrl> output() const = 0;

    virtual QFuture<void> startRecording(Settings& settings) = 0;
    // Ends in `finished`, also when stopping failed.
    virtual QFuture<void> stopRecording() = 0;
    virtual void pauseRecording() = 0;
    virtual void resumeRecording() = 0;
    // Abandons the recording (start over); back to `idle`.
    virtual QFuture<void> resetRecording() = 0;
    // Abandons a recording in progress without a usage signal, keeps a
    // finished file, and forgets it; back to `idle`.
    virtual QFuture<void> cleanup() = 0;
    virtual QFuture<void> cancelAutoRecording() = 0;
    // Stops a session and waits until its file is complete; the shell calls
    // it when the application quits.
    virtual void finalize() = 0;

Q_SIGNALS:
    void stateChanged();
    void deviceChanged();
    // `recordingMicrophone` or `lostMicrophone` changed mid-recording.
    void recordingMicrophoneChanged();
    void recordSystemAudioChanged();
    void elapsedTimeChanged();
    void lastErrorChanged();
};

} // namespace Recording
