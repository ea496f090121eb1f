#pragma once

#include "Screens/Transcript/Models/PropertiesMetadata.h"

#include <QWidget>

#include <memory>

class QFrame;
class QScrollArea;
class QToolButton;
class Settings;

namespace Model {
class TranscribeJob;
}

namespace TranscriptView {

class BasicInfoSection;
class EditableTitleSection;
class QualityFeedbackSection;
class TranscriptionDetailsSection;
class WordsPerSpeakerSection;

// The facts of the open job beside its transcript: title, basic information
// (read from the job record each time the sidebar comes on screen),
// transcription details, the speakers' metric while the job has speakers,
// and the quality question. Its close button clears the job's flag.
class PropertiesSidebar : public QWidget {
    Q_OBJECT

public:
    PropertiesSidebar(std::shared_ptr<Model::TranscribeJob> job, Settings& settings, QWidget* parent = nullptr);

    QToolButton* closeButton() const { return m_close; }
    EditableTitleSection* titleSection() const { return m_title; }
    BasicInfoSection* basicInfo() const { return m_basicInfo; }
    TranscriptionDetailsSection* details() const { return m_details; }
    WordsPerSpeakerSection* speakers() const { return m_speakers; }
    QualityFeedbackSection* feedback() const { return m_feedback; }
    // The dividers drawn: under the header and between the sections.
    int shownDividers() const;
    // The record's facts have arrived for this showing.
    bool metadataLoaded() const { return m_loaded; }

Q_SIGNALS:
    void metadataChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void appear();
    void apply(const PropertiesMetadata& metadata);
    void followSpeakers();

    std::shared_ptr<Model::TranscribeJob> m_job;
    QToolButton* m_close;
    EditableTitleSection* m_title;
    BasicInfoSection* m_basicInfo;
    TranscriptionDetailsSection* m_details;
    QFrame* m_speakersDivider;
    WordsPerSpeakerSection* m_speakers;
    QualityFeedbackSection* m_feedback;
    QList<QFrame*> m_dividers;
    quint64 m_showing = 0;
    bool m_loaded = false;
};

} // namespace TranscriptView
