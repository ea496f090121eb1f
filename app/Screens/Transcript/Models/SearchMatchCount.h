#pragma once

#include "Models/TrascribeJob/Transcript/Transcript.h"

#include <QObject>
#include <QString>

namespace TranscriptView {

// How often the transcript's search text occurs in its whole plain text
// (filters aside), by the transcript's matcher and options. Counted again
// when the text, the search or an option changes, never on a redraw. Main
// thread.
class SearchMatchCount : public QObject {
    Q_OBJECT

public:
    explicit SearchMatchCount(Model::TranscriptPtr transcript, QObject* parent = nullptr);

    qsizetype count() const { return m_count; }
    // "<n> matches", plural also for one.
    static QString text(qsizetype count);
    QString text() const { return text(m_count); }

Q_SIGNALS:
    void countChanged();

private:
    void recount();

    Model::TranscriptPtr m_transcript;
    qsizetype m_count = 0;
};

} // namespace TranscriptView
