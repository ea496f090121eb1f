#pragma once

#include <QWidget>

#include <memory>
#include <optional>

class QToolButton;
class QStackedWidget;

namespace Model {
class TranscribeJob;
}

namespace TranscriptView {

// Asks whether the transcription was accurate; an answer sends one usage
// signal describing the job and is thanked for.
class QualityFeedbackSection : public QWidget {
    Q_OBJECT

public:
    explicit QualityFeedbackSection(const std::shared_ptr<Model::TranscribeJob>& job, QWidget* parent = nullptr);

    void setAudioDuration(std::optional<double> seconds) { m_audioDuration = seconds; }
    bool feedbackGiven() const;
    // Asking again, as a fresh sidebar does.
    void reset();
    QToolButton* accurateButton() const { return m_accurate; }
    QToolButton* notAccurateButton() const { return m_notAccurate; }

private:
    void answer(bool accurate);

    std::weak_ptr<Model::TranscribeJob> m_job;
    std::optional<double> m_audioDuration;
    QStackedWidget* m_faces;
    QToolButton* m_accurate;
    QToolButton* m_notAccurate;
};

} // namespace TranscriptView
