#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace AppIntents {

// The three things other programs and the desktop may ask of the running
// application.
enum class Action { startRecording, stopRecording, transcribeFile };

namespace Actions {

// "Start Orvanta Recording", "Stop Orvanta Recording", "Transcribe File with
// Orvanta": what launchers and the help list.
QString title(Action action);

// The answer a caller gets at once, before the work: it confirms the
// request, never its outcome. `fileName` names the file to transcribe.
QString dialog(Action action, const QString& fileName = {});

// How the file of a transcribe request is asked for.
inline const QString fileParameterTitle = QStringLiteral("File to Transcribe");
inline const QString fileParameterDescription = QStringLiteral("Select an audio or video file to transcribe");

} // namespace Actions

// Where accepted requests go: the service carries them out, the shell
// raises its main window. One per application, owned by the shell. Main
// thread.
class Hub : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    void post(Action action, const QUrl& file = {});

Q_SIGNALS:
    void startRecording();
    void stopRecording();
    // An empty or invalid address stands for a request without a file.
    void transcribeFile(const QUrl& file);
};

} // namespace AppIntents
