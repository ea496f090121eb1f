#pragma once

#include "Screens/Transcript/Models/PropertiesMetadata.h"
#include "Views/Components/PropertyRow.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QVBoxLayout;

namespace Model {
class Transcript;
class TranscribeJob;
} // namespace Model

namespace SettingsSections {
class Transcript;
}

namespace TranscriptView {

class SourceRowView;

// Duration, the change and creation dates and, when known, the source row:
// what the sidebar last read from the job record.
class BasicInfoSection : public QWidget {
    Q_OBJECT

public:
    explicit BasicInfoSection(QWidget* parent = nullptr);

    void setMetadata(const PropertiesMetadata& metadata);
    PropertyRow* durationRow() const { return m_duration; }
    PropertyRow* changedRow() const { return m_changed; }
    PropertyRow* createdRow() const { return m_created; }
    SourceRowView* sourceRow() const;

private:
    QVBoxLayout* m_column;
    PropertyRow* m_duration;
    PropertyRow* m_changed;
    PropertyRow* m_created;
    QPointer<SourceRowView> m_source;
};

// A section whose counts run over the whole transcript: counting it once
// per burst of edits is enough, and a closed sidebar counts again only when
// it is shown.
class CountingSection : public QWidget {
    Q_OBJECT

protected:
    using QWidget::QWidget;

    void scheduleRefresh();
    void showEvent(QShowEvent* event) override;
    virtual void refresh() = 0;

private:
    bool m_pending = false;
    bool m_stale = false;
};

// The speech model, its engine, the detected language and the transcript's
// counts, following the job.
class TranscriptionDetailsSection : public CountingSection {
    Q_OBJECT

public:
    explicit TranscriptionDetailsSection(const std::shared_ptr<Model::TranscribeJob>& job, QWidget* parent = nullptr);

    PropertyRow* row(const QString& label) const;

private:
    void refresh() override;

    std::weak_ptr<Model::TranscribeJob> m_job;
    QList<PropertyRow*> m_rows;
};

// One metric per speaker; a click on the header switches the metric for
// every job.
class WordsPerSpeakerSection : public CountingSection {
    Q_OBJECT

public:
    WordsPerSpeakerSection(const std::shared_ptr<Model::Transcript>& transcript,
        SettingsSections::Transcript& transcriptSettings, QWidget* parent = nullptr);

    QWidget* header() const { return m_header; }
    QLabel* headerTitle() const { return m_headerTitle; }
    // "name=value" per listed speaker, top to bottom.
    QStringList shownRows() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh() override;
    void followSegments();

    std::weak_ptr<Model::Transcript> m_transcript;
    QPointer<SettingsSections::Transcript> m_settings;
    QWidget* m_header;
    QLabel* m_headerTitle;
    QLabel* m_headerIcon;
    QWidget* m_list;
    QVBoxLayout* m_rows;
    QList<QMetaObject::Connection> m_itemConnections;
};

} // namespace TranscriptView
