#pragma once

#include "Models/TrascribeJob/TranscribeStatus.h"

#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace TranscriptView {

class SegmentMenus;
class SegmentsController;
class SegmentsList;

// The segment presentation: the loading placeholder until the first segment
// of a running job arrives, then the list. While it shows, an application
// event filter takes the list's keys in its own window ahead of the menus'
// shortcuts; a menu or popup opening clears the segment focus.
class SegmentsView : public QWidget {
    Q_OBJECT

public:
    using Stage = Model::TranscribeStatus::Stage;

    SegmentsView(SegmentsController& controller, SegmentMenus& menus, QWidget* parent = nullptr);
    ~SegmentsView() override;

    // Whether the placeholder shows instead of the list.
    static bool showsPlaceholder(Stage stage, bool hasSegments);

    void setStage(Stage stage);
    bool showsList() const;
    SegmentsList* list() const { return m_list; }
    // The loading placeholder.
    QWidget* placeholder() const { return m_placeholder; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose();

    SegmentsController& m_controller;
    QStackedLayout* m_stack;
    QWidget* m_placeholder;
    SegmentsList* m_list;
    Stage m_stage = Stage::none;
    bool m_filtering = false;
    // The key press whose shortcut override was taken: its press is
    // swallowed too.
    int m_takenKey = 0;
};

} // namespace TranscriptView
