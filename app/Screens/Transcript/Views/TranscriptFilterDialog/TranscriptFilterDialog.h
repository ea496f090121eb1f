#pragma once

#include "Models/TrascribeJob/TranscribeStatus.h"
#include "Models/TrascribeJob/Transcript/Transcript.h"

#include <QPointer>
#include <QToolButton>

class QMenu;

namespace TranscriptView {

// The filter control beside the search field: an icon that opens a menu of
// the transcript's speakers and labels. Checking an entry narrows the
// segment list through the transcript's filter sets; the menu is rebuilt
// from them each time it opens. It shows for a finished job with segments,
// and at any stage while a filter is set.
class TranscriptFilterDialog : public QToolButton {
    Q_OBJECT

public:
    TranscriptFilterDialog(Model::TranscriptPtr transcript, Model::TranscribeStatus* status, QWidget* parent = nullptr);

    QMenu* filterMenu() const { return m_menu; }
    // Shown by the stage, the segments and the filters.
    bool wantsToShow() const;

    // Fills the menu from the filter sets now.
    void rebuild();

Q_SIGNALS:
    // Whether the control wants to be shown changed; the bar places it.
    void wantsToShowChanged();

private:
    void follow();

    Model::TranscriptPtr m_transcript;
    QPointer<Model::TranscribeStatus> m_status;
    QMenu* m_menu;
    bool m_wantsToShow = false;
};

} // namespace TranscriptView
