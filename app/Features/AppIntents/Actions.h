#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace AppIntents {

// The three things other programs and the desktop may ask of the running
// application.
enum class Action { startRecording, stopRecording, transcribeFile };

namespace Actions {

// "Start Orvanta Recording", "Stop Orvanta Recording", "Transcribe File with
// Orvanta": what launchers and the help list.
QString title(Action action);

// What a caller is told when its request was carried out. `fileName`
// names the file to transcribe.
QString dialog(Action action, const QString& fileName = {});

// Why a recording request is refused where no recorder is installed.
inline const QString recordingUnavailable = QStringLiteral("Recording is not available yet");

// How the file of a transcribe request is asked for.
inline const QString fileParameterTitle = QStringLiteral("File to Transcribe");
inline const QString fileParameterDescription = QStringLiteral("Select an audio or video file to transcribe");

} // namespace Actions

// What became of one request, as its caller is told: carried out, refused
// (and why, in `kind`) or failed on the way.
struct Outcome {
    enum class Kind {
        done,
        // Nothing here can carry it out (no recorder).
        notAvailable,
        // The request itself cannot be followed (no such file, a folder).
        invalidArgument,
        // It does not fit what runs now (no recording to stop).
        invalidState,
        // It was taken but did not succeed.
        failed,
    };
    Kind kind = Kind::done;
    QString text;

    bool refused() const { return kind != Kind::done; }
};

// Where accepted requests go: the service carries them out, the shell
// raises its main window. One per application, owned by the shell. Main
// thread.
class Hub : public QObject {
    Q_OBJECT

public:
    // Carries out one request; its answer completes with what became of it.
    using Performer = std::function<QFuture<Outcome>(Action action, const QUrl& file)>;

    using QObject::QObject;

    // The service installs itself; none until then.
    void setPerformer(Performer performer);

    // Tells the window (the signal of the action), then hands the request
    // to the performer. Without one the request is refused as not
    // available.
    QFuture<Outcome> post(Action action, const QUrl& file = {});

Q_SIGNALS:
    void startRecording();
    void stopRecording();
    // An empty or invalid address stands for a request without a file.
    void transcribeFile(const QUrl& file);

private:
    Performer m_performer;
};

} // namespace AppIntents
