#pragma once

#include "Features/CalendarIntegration/Models/Meeting.h"
#include "Features/Recording/Models/State.h"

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

public:
    using QObject::QObject;

    virtual State state() const = 0;
    virtual void setState(State state) = 0;
    virtual bool recordSystemAudio() const = 0;
    virtual void setRecordSystemAudio(bool value) = 0;
    virtual std::optional<CalendarIntegration::Meeting> meetingContext() const = 0;
    // The file of the current session, when it has one.
    virtual std::optional<QUrl> output() const = 0;

    virtual QFuture<void> startRecording(Settings& settings) = 0;
    // Ends in `finished`, also when stopping failed.
    virtual QFuture<void> stopRecording() = 0;
    virtual void resumeRecording() = 0;
    virtual QFuture<void> cancelAutoRecording() = 0;
    // Stops a session and waits until its file is complete; the shell calls
    // it when the application quits.
    virtual void finalize() = 0;

Q_SIGNALS:
    void stateChanged();
};

} // namespace Recording
