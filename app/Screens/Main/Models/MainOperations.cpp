/*
 * Carries out the actions behind the main window's buttons. The plain functions change the model
 * or the settings at once, then send an analytics signal. RecordButton first waits for a
 * microphone check, and also reduces the recorder's many states to one flag.
 */
#include "Screens/Main/Models/MainOperations.h"

#include "Features/Permissions/Models/Permissions.h"
#include "Features/Recording/Services/Manager.h"
#include "Screens/Main/Models/Main.h"
#include "Models/NewFeatures/LabelManager.h"
#include "Models/Settings/Settings.h"
#include "Utilities/Analytics/Analytics.h"

namespace MainOperations {

namespace {

void track(const char* name)
{
    Analytics::instance().track(QString::fromLatin1(name));
}

} // namespace

void openFile(Model::Main& model, Settings& settings)
{
    model.openFile(settings);
    // Sent once the file panel has closed, whether or not a file was chosen.
    track("App_Main_openFile_clicked");
}

void batchTranscribe(Model::Main& model, LabelManager& labels)
{
    model.setBatchTranscribeShown(true);
    labels.markAsAccessed(QStringLiteral("batchTranscribe"));
    track("App_Main_batchTranscribe_clicked");
}

void mixAndTranscribe(Model::Main& model, LabelManager& labels)
{
    model.setMixAndTranscribeShown(true);
    labels.markAsAccessed(QStringLiteral("mixAndTranscribe"));
    track("App_Main_mixAndTranscribe_clicked");
}

void dictate(Settings& settings)
{
    settings.setSection(SettingsSection::dictation);
    track("App_Main_dictate_clicked");
}

bool isRecordingInProgress(const Recording::State& state)
{
    // Written by exclusion, so any other kind of state, even one added later, counts as in
    // progress.
    return state.kind != Recording::State::idle && state.kind != Recording::State::finished;
}

// An empty check falls back to the system's microphone permission. The recorder is read from the
// model once, so it has to be installed there before this object is made.
RecordButton::RecordButton(Model::Main& model, MicrophoneCheck check, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_check(check ? std::move(check) : [] { return Permissions::isAllowed({Permissions::Kind::microphone}); })
    , m_recorder(model.recordingManager())
{
    // Read at once: a row made during a recording is busy from the start.
    if (m_recorder) {
        m_isRecordingInProgress = MainOperations::isRecordingInProgress(m_recorder->state());
        connect(m_recorder, &Recording::Manager::stateChanged, this, &RecordButton::followRecorder);
    }
}

void RecordButton::followRecorder()
{
    // Moves between two busy states change nothing here and send no signal. A recorder that is
    // gone counts as not recording.
    const bool inProgress = m_recorder && MainOperations::isRecordingInProgress(m_recorder->state());
    if (inProgress == m_isRecordingInProgress)
        return;
    m_isRecordingInProgress = inProgress;
    Q_EMIT isRecordingInProgressChanged(inProgress);
}

void RecordButton::press()
{
    // The answer may come later; passing this as context runs the continuation on this object's
    // thread.
    m_check().then(this, [this](bool allowed) {
        if (allowed) {
            // Toggles, so a second press hides the sheet again.
            m_model.setRecorderShown(!m_model.recorderShown());
            track("App_Main_micRecording_clicked");
        } else {
            setShowAudioRecordingAlert(true);
            track("App_Main_micRecording_denied");
        }
        // Sent after either outcome, which makes it the one sign that a press is fully dealt with.
        Q_EMIT pressHandled();
    });
}

std::optional<QString> RecordButton::openSystemSettings()
{
    std::optional<QString> instead = Permissions::Control(Permissions::Kind::microphone).openSystemSettings();
    // The alert goes down whatever the call returned; the text, if any, is left for the caller to
    // show.
    setShowAudioRecordingAlert(false);
    return instead;
}

void RecordButton::dismissAlert()
{
    setShowAudioRecordingAlert(false);
}

void RecordButton::setShowAudioRecordingAlert(bool shown)
{
    if (shown == m_showAudioRecordingAlert)
        return;
    m_showAudioRecordingAlert = shown;
    Q_EMIT showAudioRecordingAlertChanged(shown);
}

} // namespace MainOperations
