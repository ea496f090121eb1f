#pragma once

#include "Models/TrascribeJob/TranscribeJob.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <stop_token>

class QLabel;

class QProgressBar;
class QStackedLayout;
class Settings;

namespace Styles {
class StyledButton;
}

namespace Diarization {

// The "Auto-Detect" section of a job's speakers sidebar: while speakers are
// detected a busy indicator and "Cancel"; while the speaker models are
// fetched, the share received; otherwise "Run Speaker Detection", which
// makes sure the speaker models are here (fetching what is missing) and,
// after a confirmation, runs the job's whole transcription again with
// speaker detection forced on. Models that cannot be had are reported in a
// message, with the transcript left as it is. Follows the job's stage, its
// status text, its speaker-models download and its speech model.
class SidebarView : public QWidget {
    Q_OBJECT

public:
    // Starts the job's work of one kind; by default the job's own `execute`.
    using Execute = std::function<void(Model::TranscribeJob& job, Model::JobTasks::JobTaskKey task,
        ::Settings& settings, const QList<Transcriber::ConfigOverride>& overrides)>;

    SidebarView(Model::TranscribeJobPtr job, ::Settings* settings, QWidget* parent = nullptr, Execute execute = {});
    ~SidebarView() override;

    // Done, cancelled or failed.
    bool isJobComplete() const;
    // The job is complete and its model can detect speakers here.
    bool canRunDiarization() const;

    Styles::StyledButton* runButton() const { return m_run; }
    Styles::StyledButton* cancelButton() const { return m_cancel; }
    QLabel* caption() const { return m_caption; }
    QProgressBar* spinner() const { return m_spinner; }
    // "Detecting speakers..." or "Downloading speaker models... 42%".
    QLabel* activityText() const { return m_activityText; }
    // Whether the detecting body is the one shown.
    bool showsDetecting() const;
    // The confirmation while it is open.
    QMessageBox* retranscribeAlert() const { return m_alert; }
    // The message that the speaker models cannot be had, while it is open.
    QMessageBox* unavailableAlert() const { return m_unavailable; }
    // Whether the speaker models are being made ready for a re-run.
    bool isPreparingModels() const { return m_preparing != nullptr; }

Q_SIGNALS:
    // "Re-run" started the transcription again.
    void retranscribeRequested();
    // "Cancel" asked the running transcription to stop.
    void cancelRequested();

private:
    void refresh();
    // "Run Speaker Detection": the confirmation once the models are here.
    void runDetection();
    void prepareModels();
    void reportUnavailable(const QString& reason);
    void askToRetranscribe();
    void retranscribe();
    void cancelDetection();

    const Model::TranscribeJobPtr m_job;
    const QPointer<::Settings> m_settings;
    const Execute m_execute;
    QStackedLayout* m_body = nullptr;
    QWidget* m_detecting = nullptr;
    QWidget* m_idle = nullptr;
    QProgressBar* m_spinner = nullptr;
    QLabel* m_activityText = nullptr;
    Styles::StyledButton* m_cancel = nullptr;
    Styles::StyledButton* m_run = nullptr;
    QLabel* m_caption = nullptr;
    QPointer<QMessageBox> m_alert;
    QPointer<QMessageBox> m_unavailable;
    // Raised to stop the models' preparation; set while it runs.
    std::shared_ptr<std::stop_source> m_preparing;
    // Why the models could not be had at the last try.
    QString m_problem;
};

} // namespace Diarization
