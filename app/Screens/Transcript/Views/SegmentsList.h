#pragma once

#include "Screens/Transcript/Views/SegmentsRow/SegmentDelegate.h"

#include <QListView>

namespace TranscriptView {

class SegmentMenus;
class SegmentsController;

// The scrolling list of the shown segments: one delegate paints every row,
// a click on a part of a row opens that part's editor (text, a time, the
// speaker's name) or the label menu, a double click elsewhere plays, and
// the context menu is the segment's or the selection's. Selection and the
// segment focus live in the controller.
class SegmentsList : public QListView {
    Q_OBJECT

public:
    SegmentsList(SegmentsController& controller, SegmentMenus& menus, QWidget* parent = nullptr);
    ~SegmentsList() override;

    SegmentDelegate* segmentDelegate() const { return m_delegate; }
    // Opens the editor of that part of a row.
    void openEditor(int row, SegmentDelegate::Part part);
    // The label menu of a row, as the label button shows it.
    void fillLabelMenu(QMenu& menu, int row);

    // Room below the last row, at least; more where the player bar floats
    // over the list's foot, so the last row scrolls clear of it.
    static constexpr int spacer = 70;
    void setBottomRoom(int pixels);
    int bottomRoom() const { return m_bottomRoom; }

    void doItemsLayout() override;

public Q_SLOTS:
    // The Edit menu's commands while the list has the keyboard focus, as
    // the menu hands them to the focused control; each answers whether it
    // did something.
    // The first selected segment's text onto the clipboard.
    bool copy();
    // Copy, then the selected segments deleted.
    bool cut();
    // The clipboard's text at the end of the one selected segment's text,
    // in its opened editor, kept as typed text is (Return, or leaving it).
    bool paste();
    // The last committed edit of a segment undone, or made again.
    bool undo();
    bool redo();

Q_SIGNALS:
    // The segment under the pointer, or an empty text; sent only while the
    // timeline shows the hovered segment.
    void hoveredSegmentChanged(const QString& id);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void updateGeometries() override;
    void resizeEvent(QResizeEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles = {}) override;

private:
    void syncToController();
    void syncFromController();
    void followFocus();

    SegmentsController& m_controller;
    SegmentMenus& m_menus;
    SegmentDelegate* m_delegate;
    bool m_syncing = false;
    int m_bottomRoom = spacer;
    QString m_hovered;
};

} // namespace TranscriptView
