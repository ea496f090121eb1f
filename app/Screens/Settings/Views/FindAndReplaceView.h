#pragma once

#include <QPersistentModelIndex>
#include <QWidget>

class FindAndReplacePage;
class QGroupBox;
class QListView;
class QMouseEvent;
class QPushButton;
class QToolButton;

namespace SettingsRows {
class Switch;
}

namespace SettingsSections {
class FindAndReplace;
}

namespace Views {
class ReplacementFields;
}

// The Find & Replace page: the case switch, the rules newest first with the
// add row above them and one row at a time in edit mode, duplicate from a
// row's context menu, and Delete All. Its state is a FindAndReplacePage,
// made afresh with each page; every change goes to the section at once.
class FindAndReplaceView : public QWidget {
    Q_OBJECT

public:
    explicit FindAndReplaceView(SettingsSections::FindAndReplace& section, QWidget* parent = nullptr);

    FindAndReplacePage& page() const { return *m_page; }
    SettingsRows::Switch* caseSwitch() const { return m_caseSwitch; }
    QToolButton* headerAddButton() const { return m_headerAdd; }
    QWidget* emptyState() const { return m_emptyState; }
    QPushButton* emptyStateAddButton() const { return m_emptyAdd; }
    Views::ReplacementFields* addRow() const { return m_addRow; }
    QWidget* addRowDivider() const { return m_addDivider; }
    QListView* listView() const { return m_list; }
    QPushButton* deleteAllButton() const { return m_deleteAll; }
    // The fields of the row in edit mode; null when no row is.
    Views::ReplacementFields* editRow() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void syncEditor();
    void fitList();
    void showContextMenu(const QPoint& position);
    // A press on a row's Edit or Delete button; false for anything else.
    bool pressRowButton(const QMouseEvent* press);

    FindAndReplacePage* m_page;
    SettingsRows::Switch* m_caseSwitch;
    QToolButton* m_headerAdd;
    QGroupBox* m_box;
    Views::ReplacementFields* m_addRow;
    QWidget* m_addDivider;
    QWidget* m_emptyState;
    QPushButton* m_emptyAdd;
    QListView* m_list;
    QPushButton* m_deleteAll;
    QPersistentModelIndex m_editorIndex;
};
