#pragma once

#include "Screens/Transcript/Models/ReadingFace.h"

#include "Models/TrascribeJob/TranscribeStatus.h"
#include "Models/TrascribeJob/Transcript/Transcript.h"

#include <QPointer>
#include <QWidget>

class MacTextView;
class QLabel;
class QScrollArea;
class QStackedLayout;

namespace SettingsSections {
class Transcript;
}

namespace TranscriptView {

// The reading presentation: the transcript as running text, the other face
// of the segment list. The loading placeholder while there is nothing to
// read yet, then the justified paragraphs in the reading text view, which
// marks and steps through the search's matches, or, when the job does not
// justify, the plain text as one selectable block. It reports the width of
// its text column for the player bar. Main thread.
class TextView : public QWidget {
    Q_OBJECT

public:
    using Stage = Model::TranscribeStatus::Stage;

    TextView(Model::TranscriptPtr transcript, Model::TranscribeStatus* status,
        QPointer<SettingsSections::Transcript> settings, QWidget* parent = nullptr);
    ~TextView() override;

    // The job's justify flag; on when a job is made.
    void setShouldJustify(bool justify);
    bool shouldJustify() const { return m_shouldJustify; }
    // Next and previous move the marked match of the justified face only.
    void handleSearchAction(Model::Transcript::SearchAction action);

    ReadingFace face() const { return m_face; }
    QWidget* placeholder() const { return m_placeholder; }
    MacTextView* textView() const { return m_text; }
    QScrollArea* plainArea() const { return m_plainArea; }
    QLabel* plainText() const { return m_plain; }
    // The text column's width less the room of the player bar's margins;
    // infinite until known.
    double contentWidth() const { return m_contentWidth.value(); }

Q_SIGNALS:
    void contentWidthChanged(double width);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void choose();
    void showCells();
    void showPlain();
    void report(double width);

    Model::TranscriptPtr m_transcript;
    QPointer<Model::TranscribeStatus> m_status;
    QPointer<SettingsSections::Transcript> m_settings;
    bool m_shouldJustify = true;
    ReadingFace m_face = ReadingFace::placeholder;
    ContentWidth m_contentWidth;
    QStackedLayout* m_stack;
    QWidget* m_placeholder;
    MacTextView* m_text;
    QScrollArea* m_plainArea;
    QLabel* m_plain;
};

} // namespace TranscriptView
