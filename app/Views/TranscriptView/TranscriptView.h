#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;
class Settings;

namespace Model {
class Main;
class TranscribeJob;
} // namespace Model

namespace TranscriptView {

class MediaPlayerControl;
class TrascriptContentView;

// The job on screen: its stage and progress above its transcript. Showing
// it starts the job's transcription when the job is not done and loads the
// job's media into the window's player at their stored offsets; removing it
// cancels the job's work (speakers, then transcript) and stops and empties
// the player. It opens the export wizard when asked for its own job.
class TranscriptView : public QWidget {
    Q_OBJECT

public:
    TranscriptView(
        std::shared_ptr<Model::TranscribeJob> job, Model::Main& model, Settings& settings, QWidget* parent = nullptr);
    ~TranscriptView() override;

    const std::shared_ptr<Model::TranscribeJob>& job() const { return m_job; }
    TrascriptContentView* content() const { return m_content; }
    QLabel* stageLabel() const { return m_stage; }
    QProgressBar* progressBar() const { return m_progress; }

private:
    void followStatus();

    std::shared_ptr<Model::TranscribeJob> m_job;
    QPointer<Model::Main> m_model;
    QPointer<Settings> m_settings;
    QLabel* m_stage;
    QProgressBar* m_progress;
    MediaPlayerControl* m_player;
    TrascriptContentView* m_content;
};

} // namespace TranscriptView
