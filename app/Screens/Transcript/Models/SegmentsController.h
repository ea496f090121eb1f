#pragma once

#include "Screens/Transcript/Models/EditorSettings.h"
#include "Screens/Transcript/Models/PlayerControl.h"

#include "Models/TrascribeJob/Transcript/Transcript.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace TranscriptView {

class SegmentListModel;

// The shared state of the segment list and what its keys and commands do:
// the selection, the segment focus (the row whose text editor is asked to
// open), the playing marks, pausing around an edit, Delete and Copy, the
// search selection, merging and splitting. No widget: the views feed it key
// presses and clicks. Main thread.
//
// The selection holds shown rows only: an id leaves it with its row
// (deleted, filtered out), so no key or menu acts on a segment the user
// cannot see.
class SegmentsController : public QObject {
    Q_OBJECT

public:
    // A key press as the list's key filter sees it.
    struct KeyPress {
        int key = 0; // Qt::Key
        Qt::KeyboardModifiers modifiers;
        // A text field or editor of the list's window has the keyboard focus.
        bool textEditorFocused = false;
    };
    enum class KeyOutcome { passed, consumed };

    SegmentsController(SegmentListModel* model, PlayerControl* player, EditorSettings settings,
        QObject* parent = nullptr);
    ~SegmentsController() override;

    SegmentListModel* model() const { return m_model; }
    const Model::TranscriptPtr& transcript() const;
    PlayerControl* player() const { return m_player; }
    const EditorSettings& settings() const { return m_settings; }

    const QSet<QString>& selection() const { return m_selection; }
    // Ids of rows not shown are left out.
    void setSelection(const QSet<QString>& ids);
    // The selected ids in row order.
    QStringList selectionInOrder() const;

    const std::optional<QString>& segmentFocus() const { return m_segmentFocus; }
    void setSegmentFocus(const std::optional<QString>& id);

    // The segment whose punctuation a language model is improving.
    const std::optional<QString>& improvingPunctuation() const { return m_improvingPunctuation; }
    void setImprovingPunctuation(const std::optional<QString>& id);

    // The row whose text editor is open (one at a time), told by the view.
    const std::optional<QString>& openEditor() const { return m_openEditor; }
    void setOpenEditor(const std::optional<QString>& id);

    KeyOutcome handleKey(const KeyPress& press);
    // The speaker with that number (counted from 1, "Unknown" left out) for
    // the selected segments.
    void assignSpeakerNumber(int number);
    // Delete: the selected segments go and the nearest shown segment after
    // the last of them (else before the first) is selected.
    void deleteSelection();
    // Copy: the text of the first selected segment, through the clipboard.
    bool copySelection() const;
    // The double click: plays from the segment's start.
    void playFrom(const QString& id);
    void handleSearchAction(Model::Transcript::SearchAction action);
    // The split sheet's answer: the text before the split becomes the
    // first piece. A failure writes one line to standard output.
    void split(const Model::VisibleSegmentPtr& segment, double atSeconds, const QString& textAfter,
        const QString& textBefore);

Q_SIGNALS:
    void selectionChanged();
    void segmentFocusChanged();
    void improvingPunctuationChanged();
    // The list should take the keyboard focus back (an edit opened through
    // the segment focus ended).
    void listFocusRequested();
    // The list should centre the row of that segment.
    void scrollRequested(const QString& id);

private:
    void pruneSelection();
    void markPlaying();
    void followSearch();
    std::optional<QString> firstSelected() const;

    SegmentListModel* const m_model;
    QPointer<PlayerControl> m_player;
    const EditorSettings m_settings;
    QSet<QString> m_selection;
    std::optional<QString> m_segmentFocus;
    std::optional<QString> m_improvingPunctuation;
    std::optional<QString> m_openEditor;
    bool m_wasPlayingBeforeEdit = false;
};

} // namespace TranscriptView
