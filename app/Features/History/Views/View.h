#pragma once

#include "Features/History/Models/Model.h"

#include <QFuture>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;
class Settings;

namespace Model {
class JobScreen;
class LeaveAsker;
} // namespace Model

namespace History {

class ItemDelegate;
class ListModel;
class RowActions;

// The history sidebar: a search field with the filter and sort menu and the
// selection button above the list of past jobs (pinned ones first, the
// others by time), a placeholder when nothing shows, and in selection mode a
// panel to select all and delete. Picking a job opens it; whichever job the
// main window opens is picked here. Questions go through `asker`.
class View : public QWidget {
    Q_OBJECT

public:
    View(::Model::JobScreen& main, Settings& settings, Model& history, std::shared_ptr<::Model::LeaveAsker> asker,
        QWidget* parent = nullptr);
    ~View() override;

    // The list's current entry: the job picked, outside selection mode the
    // list's selection. Setting another one opens its job (asking first
    // while a download runs).
    const std::optional<Item>& currentItem() const { return m_currentItem; }
    void setCurrentItem(const std::optional<Item>& item);
    // Picks the job of `row` as a click does.
    void open(int row);
    // Whether every visible job is selected.
    bool allItemsSelected() const;
    // Deletes the selected jobs, closing the open one first when among them.
    QFuture<void> deleteSelectedItems();
    // What the user can do with the job of `row`; null for a header.
    RowActions* rowActions(int row);
    // The context menu of `row`, made from its actions' entries (owned by
    // the caller); null for a header.
    QMenu* makeContextMenu(int row, QWidget* parent = nullptr);
    // Shows the hover buttons (Delete, Pin or Unpin) at the row's trailing
    // edge, as the pointer does.
    void showHoverActions(int row);

    // ---- parts, for tests ----
    QListView* list() const { return m_list; }
    ListModel* listModel() const { return m_model; }
    QLineEdit* searchField() const { return m_search; }
    QToolButton* clearButton() const { return m_clear; }
    QToolButton* filterButton() const { return m_filter; }
    QMenu* filterMenu() const { return m_filterMenu; }
    QToolButton* selectionButton() const { return m_selectButton; }
    QWidget* selectionPanel() const { return m_panel; }
    QPushButton* toggleAllButton() const { return m_toggleAll; }
    QToolButton* deleteSelectedButton() const { return m_deleteSelected; }
    QLabel* placeholderText() const { return m_placeholderText; }
    QWidget* hoverActions() const { return m_hover; }
    QToolButton* hoverDeleteButton() const { return m_hoverDelete; }
    QToolButton* hoverPinButton() const { return m_hoverPin; }
    // Whether the placeholder stands in place of the list.
    bool showsPlaceholder() const;
    // The job made for an open, counted (tests).
    int openings() const { return m_openings; }

Q_SIGNALS:
    // An open finished: the job is current, or its failure was shown.
    void opened();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeSearchBar();
    QWidget* makeHoverActions();
    void hideHoverActions();
    void followRenaming(RowActions* actions);
    void reopenRenameFields();
    void pruneRowActions();
    void makeFilterMenu();
    QWidget* makeSelectionPanel();
    void followSearch();
    void followFilter();
    void followSelection();
    void followRows();
    void selectCurrentRow();
    void rowClicked(const QModelIndex& index);
    void currentItemChanged();
    void maybeSwitchToProject();
    void currentJobChanged();
    void askToDeleteSelected();

    ::Model::JobScreen& m_main;
    Settings& m_settings;
    Model& m_history;
    std::shared_ptr<::Model::LeaveAsker> m_asker;
    ListModel* m_model;
    ItemDelegate* m_delegate;
    QListView* m_list;
    QLineEdit* m_search = nullptr;
    QToolButton* m_clear = nullptr;
    QToolButton* m_filter = nullptr;
    QMenu* m_filterMenu = nullptr;
    QActionGroup* m_types = nullptr;
    QActionGroup* m_sorts = nullptr;
    QToolButton* m_selectButton = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_placeholderText = nullptr;
    QWidget* m_panel = nullptr;
    QPushButton* m_toggleAll = nullptr;
    QToolButton* m_deleteSelected = nullptr;
    QWidget* m_hover = nullptr;
    QToolButton* m_hoverDelete = nullptr;
    QToolButton* m_hoverPin = nullptr;
    QString m_hoverId;
    QHash<QString, QPointer<RowActions>> m_rowActions;
    std::optional<Item> m_currentItem;
    // Set while the list's selection is moved to follow the current entry,
    // so that the move is not taken for a pick.
    bool m_following = false;
    int m_openings = 0;
};

} // namespace History
