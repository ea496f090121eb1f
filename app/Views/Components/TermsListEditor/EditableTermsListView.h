#pragma once

#include <QIcon>
#include <QPersistentModelIndex>
#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QToolButton;
class TermsListModel;

namespace Views {

// The one editor for a list of short texts kept in the settings: entries
// newest first, a field to add one, editing in place, delete one or all, and
// duplicate from a row's context menu. Everything it does goes through its
// model, which hands changes to the page.
class EditableTermsListView : public QWidget {
    Q_OBJECT
public:
    // `model` must outlive the view; `emptyStateIcon` is shown while the list
    // is empty.
    EditableTermsListView(TermsListModel* model, const QIcon& emptyStateIcon, QWidget* parent = nullptr);

    QListView* listView() const { return m_list; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void syncEditor();
    void showContextMenu(const QPoint& position);

    TermsListModel* m_model;
    QToolButton* m_headerAdd;
    QGroupBox* m_box;
    QLineEdit* m_addField;
    QWidget* m_addDivider;
    QWidget* m_emptyState;
    QListView* m_list;
    QLabel* m_footer;
    QPushButton* m_deleteAll;
    QPersistentModelIndex m_editorIndex;
};

} // namespace Views
