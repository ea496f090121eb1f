/*
 * Builds the sidebar that lists past jobs, with search, filter, hover buttons and a panel for
 * deleting several at once, and keeps its widgets in step with the history model. Most input is
 * written to the model, whose change signals lead back to the follow methods, and these redraw
 * from the model's state. Picking an item goes through setCurrentItem and currentItemChanged,
 * which may first ask about a running download, to maybeSwitchToProject, which opens the job
 * asynchronously. In the other direction, currentJobChanged picks the row of the job the main
 * screen shows. Rows move and reload, so lasting state is kept by job id, not by row number.
 */
#include "Features/History/Views/View.h"

#include "Features/History/Models/ListModel.h"
#include "Features/History/Models/OpenJobs.h"
#include "Features/History/Models/RowActions.h"
#include "Features/TitleGeneration/Services/Service.h"
#include "Models/Document/Document.h"
#include "Models/JobState/JobState.h"
#include "Features/History/Views/ItemDelegate.h"
#include "Models/ShownJob/LeaveAsker.h"
#include "Models/ShownJob/JobScreen.h"
#include "Models/Settings/General.h"
#include "Models/Settings/Settings.h"
#include "Store/Files/LinkableJob.h"
#include "Store/Store/JobStore.h"
#include "Views/Styles/Symbols.h"

#include "Core/Error.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace History {

namespace {

// followFilter appends ".fill" to this name, so it must stay one whose filled form is spelled that
// way.
const QString filterSymbol = QStringLiteral("line.3.horizontal.decrease.circle");

// The symbol's name stays readable on the button as a property, beside the icon drawn from it.
void setSymbol(QToolButton* button, const QString& symbol)
{
    button->setProperty("symbol", symbol);
    button->setIcon(Styles::symbolIcon(symbol, button->style()));
}

// Takes the exception by reference: a copy would cut off the derived part, and the cast to
// Core::Error could then not succeed. Other exceptions give their what() text, read as UTF-8.
QString errorText(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Core::Error*>(&error))
        return own->userMessage();
    return QString::fromUtf8(error.what());
}

} // namespace

// The screen, the settings and the history are used by reference for the view's whole life. The
// widgets are all built before the follow methods run at the end, since those dereference them
// without checks.
View::View(::Model::JobScreen& main, Settings& settings, Model& history, std::shared_ptr<::Model::LeaveAsker> asker,
    QWidget* parent)
    : QWidget(parent)
    , m_main(main)
    , m_settings(settings)
    , m_history(history)
    , m_asker(std::move(asker))
    , m_model(new ListModel(history, this))
    , m_delegate(new ItemDelegate(history, this))
    , m_list(new QListView)
{
    setObjectName(QStringLiteral("HistoryView"));
    // A set of jobs in use that was installed earlier is kept; deleteSelectedItems releases open
    // jobs through it.
    if (!m_history.jobsInUse())
        m_history.setJobsInUse(std::make_shared<OpenJobs>(main));
    QPointer<Settings> target(&settings);
    // The folder is read at each call, so a later change in the settings is seen. The callback is
    // kept by the history, hence the guarded pointer: once the settings are gone it gives an empty
    // list.
    m_history.setRecordingsFolders([target]() -> QStringList {
        if (!target || !target->general())
            return {};
        return {target->general()->recordingsFolder()};
    });

    m_list->setObjectName(QStringLiteral("HistoryList"));
    m_list->setAccessibleName(tr("History"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // No click or key opens an editor by itself; followRenaming opens the rename field as a
    // persistent editor.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameShape(QFrame::NoFrame);
    // The pointer's row shows its hover buttons.
    m_list->setMouseTracking(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // Both need the filter: key presses arrive at the list itself, while mouse and leave events
    // arrive at its viewport.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    // The rename field thus works on the same RowActions object as the row's menu and hover
    // buttons.
    m_delegate->setActionsOf([this](const QModelIndex& index) { return rowActions(index.row()); });
    makeHoverActions();

    auto* placeholder = new QWidget;
    auto* glass = new QLabel;
    glass->setPixmap(Styles::symbolIcon(QStringLiteral("magnifyingglass"), style()).pixmap(36, 36));
    glass->setAlignment(Qt::AlignCenter);
    m_placeholderText = new QLabel;
    m_placeholderText->setObjectName(QStringLiteral("HistoryPlaceholder"));
    // The text repeats what was typed in the search field, which must not be read as markup.
    m_placeholderText->setTextFormat(Qt::PlainText);
    m_placeholderText->setAlignment(Qt::AlignCenter);
    m_placeholderText->setWordWrap(true);
    m_placeholderText->setForegroundRole(QPalette::PlaceholderText);
    auto* placeholderColumn = new QVBoxLayout(placeholder);
    placeholderColumn->setSpacing(10);
    placeholderColumn->addStretch(1);
    placeholderColumn->addWidget(glass);
    placeholderColumn->addWidget(m_placeholderText);
    placeholderColumn->addStretch(1);

    // The order of adding matters: page 0 is the list and page 1 the placeholder, and followRows
    // and showsPlaceholder use these numbers.
    m_stack = new QStackedWidget;
    m_stack->addWidget(m_list);
    m_stack->addWidget(placeholder);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    header->addWidget(makeSearchBar(), 1);
    m_selectButton = new QToolButton;
    m_selectButton->setObjectName(QStringLiteral("HistorySelectionButton"));
    m_selectButton->setAutoRaise(true);
    m_selectButton->setCheckable(true);
    setSymbol(m_selectButton, QStringLiteral("checklist.unchecked"));
    m_selectButton->setText(tr("Select items"));
    m_selectButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Toggled, not clicked: assistive technologies toggle it without a click.
    connect(m_selectButton, &QToolButton::toggled, this, [this](bool on) {
        // followSelection sets the button from the model, which emits this signal again; the
        // states then agree and the round ends here.
        if (on == m_history.isSelecting())
            return;
        if (on)
            m_history.setIsSelecting(true);
        else
            m_history.clearSelection();
        // Reads the state back, so that the button shows what the model holds rather than what was
        // pressed.
        followSelection();
    });
    header->addWidget(m_selectButton);
    header->addSpacing(10);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 0);
    column->addLayout(header);
    column->addWidget(m_stack, 1);
    column->addWidget(makeSelectionPanel());

    connect(m_list, &QListView::clicked, this, &View::rowClicked);
    connect(m_list, &QAbstractItemView::entered, this, [this](const QModelIndex& index) {
        showHoverActions(index.row());
    });
    // The buttons lie over the list and do not scroll with it, so they would end up beside another
    // row.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &View::hideHoverActions);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        const QModelIndex index = m_list->indexAt(position);
        // A click below the last row hits no item and gets no menu.
        if (!index.isValid())
            return;
        QMenu* menu = makeContextMenu(index.row(), this);
        if (!menu)
            return;
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // A choice made without the pointer (assistive technologies trigger
        // the entry itself) closes the menu too.
        connect(menu, &QMenu::triggered, menu, &QMenu::close);
        menu->popup(m_list->viewport()->mapToGlobal(position));
    });
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this](const QItemSelection& selected) {
            // The keyboard moves the list's selection: that is a pick too.
            // The cursor the list puts on its first row when it takes the
            // focus selects nothing, and so opens nothing.
            const QModelIndex current = selected.indexes().value(0);
            // Three cases are no pick: a change made by selectCurrentRow, any change in selection
            // mode, and a change that only deselects, which leaves `selected` empty and the index
            // invalid.
            if (m_following || m_history.isSelecting() || !current.isValid())
                return;
            if (const auto item = m_model->item(current.row()); item && !(m_currentItem && *m_currentItem == *item))
                setCurrentItem(item);
        });
    // Each change of the rows can shift their numbers, so whatever is tied to a row is placed
    // again.
    connect(m_model, &QAbstractItemModel::modelReset, this, &View::followRows);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &View::followRows);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &View::followRows);
    // Changed data leaves the rows where they are: refreshing the panel and repainting is enough,
    // and the hover buttons stay.
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this] { followSelection(); });
    connect(&m_history, &Model::searchTextChanged, this, &View::followSearch);
    connect(&m_history, &Model::filterModeChanged, this, &View::followFilter);
    connect(&m_history, &Model::sortModeChanged, this, &View::followFilter);
    connect(&m_history, &Model::isSelectingChanged, this, &View::followSelection);
    connect(&m_history, &Model::selectedItemsChanged, this, &View::followSelection);
    connect(&m_main, &::Model::JobScreen::currentJobChanged, this, &View::currentJobChanged);

    // The signals report only later changes, so the state the model already has is shown by hand
    // once.
    followSearch();
    followFilter();
    followSelection();
    followRows();
}

View::~View() = default;

// Besides returning the bar, this sets m_search, m_clear and m_filter, which followSearch and
// followFilter rely on.
QWidget* View::makeSearchBar()
{
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("HistorySearchBar"));
    bar->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(0);
    auto* glass = new QLabel;
    glass->setPixmap(Styles::symbolIcon(QStringLiteral("magnifyingglass"), style()).pixmap(16, 16));
    row->addSpacing(2);
    row->addWidget(glass);
    row->addSpacing(6);

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("HistorySearchField"));
    m_search->setPlaceholderText(tr("Search by name or date"));
    m_search->setAccessibleName(tr("Search by name or date"));
    m_search->setFrame(false);
    // The field keeps room for what it asks for; the sidebar grows to fit.
    m_search->setMinimumWidth(
        m_search->fontMetrics().horizontalAdvance(m_search->placeholderText()) + 2 * m_search->fontMetrics().averageCharWidth());
    // The model's signal comes back to followSearch, which finds the same text in the field and
    // leaves it alone.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) { m_history.setSearchText(text); });
    row->addWidget(m_search, 1);

    m_clear = new QToolButton;
    m_clear->setObjectName(QStringLiteral("HistoryClearSearch"));
    m_clear->setAutoRaise(true);
    m_clear->setToolTip(tr("Clear"));
    m_clear->setAccessibleName(tr("Clear"));
    setSymbol(m_clear, QStringLiteral("xmark.circle.fill"));
    // Clears the model's text, not the field's; followSearch then empties the field and hides this
    // button.
    connect(m_clear, &QToolButton::clicked, this, [this] { m_history.setSearchText(QString()); });
    row->addWidget(m_clear);
    row->addSpacing(6);

    m_filter = new QToolButton;
    m_filter->setObjectName(QStringLiteral("HistoryFilterButton"));
    m_filter->setAutoRaise(true);
    m_filter->setPopupMode(QToolButton::InstantPopup);
    m_filter->setToolTip(tr("Filter and sort history items"));
    m_filter->setAccessibleName(tr("Filter and sort history items"));
    // Hides the small arrow that a button with a menu would draw next to its symbol.
    m_filter->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    makeFilterMenu();
    m_filter->setMenu(m_filterMenu);
    row->addWidget(m_filter);

    auto* wrapper = new QWidget;
    auto* margins = new QHBoxLayout(wrapper);
    margins->setContentsMargins(10, 0, 10, 0);
    margins->addWidget(bar);
    return wrapper;
}

// Fills two exclusive groups, so that one type and one order are ticked independently of each
// other. Each action carries its mode as an int, which followFilter compares with the model's mode
// to find the one to tick.
void View::makeFilterMenu()
{
    m_filterMenu = new QMenu(this);
    m_filterMenu->setObjectName(QStringLiteral("HistoryFilterMenu"));
    m_filterMenu->addSection(tr("Type"));
    m_types = new QActionGroup(m_filterMenu);
    m_types->setExclusive(true);
    const std::pair<QString, FilterMode> types[] = {{tr("All"), FilterMode::all}, {tr("Meetings"), FilterMode::meeting},
        {tr("Recordings"), FilterMode::recording}, {tr("Downloads"), FilterMode::download}};
    for (const auto& [text, mode] : types) {
        QAction* action = m_filterMenu->addAction(text);
        action->setCheckable(true);
        action->setData(int(mode));
        m_types->addAction(action);
        // `triggered` is emitted by a choice but not by setChecked, so the ticks set in
        // followFilter do not write back to the model. The mode is copied by name because a lambda
        // could not capture a structured binding directly before C++20.
        connect(action, &QAction::triggered, this, [this, mode = mode] { m_history.setFilterMode(mode); });
    }
    m_filterMenu->addSection(tr("Sort by"));
    m_sorts = new QActionGroup(m_filterMenu);
    m_sorts->setExclusive(true);
    const std::pair<QString, SortMode> sorts[]
        = {{tr("Date Created"), SortMode::created}, {tr("Date Modified"), SortMode::modified}};
    for (const auto& [text, mode] : sorts) {
        QAction* action = m_filterMenu->addAction(text);
        action->setCheckable(true);
        action->setData(int(mode));
        m_sorts->addAction(action);
        connect(action, &QAction::triggered, this, [this, mode = mode] { m_history.setSortMode(mode); });
    }
}

// Sets m_panel, m_toggleAll and m_deleteSelected, which followSelection uses; that method also
// shows the panel in selection mode and hides it otherwise.
QWidget* View::makeSelectionPanel()
{
    m_panel = new QFrame;
    m_panel->setObjectName(QStringLiteral("HistorySelectionPanel"));
    auto* frame = static_cast<QFrame*>(m_panel);
    frame->setFrameShape(QFrame::NoFrame);
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* separator = new QFrame;
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    column->addWidget(separator);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 12, 12, 12);
    m_toggleAll = new QPushButton;
    m_toggleAll->setObjectName(QStringLiteral("HistoryToggleAll"));
    m_toggleAll->setFlat(true);
    connect(m_toggleAll, &QPushButton::clicked, this, [this] {
        // The same test gives the button its text, so text and effect agree: with 5 visible items,
        // 5 selected ones are cleared, while 3 selected lead to selectAll.
        if (allItemsSelected())
            m_history.setSelectedItems({});
        else
            m_history.selectAll();
    });
    m_deleteSelected = new QToolButton;
    m_deleteSelected->setObjectName(QStringLiteral("HistoryDeleteSelected"));
    m_deleteSelected->setAutoRaise(true);
    m_deleteSelected->setAccessibleName(tr("Delete"));
    setSymbol(m_deleteSelected, QStringLiteral("trash.fill"));
    connect(m_deleteSelected, &QToolButton::clicked, this, &View::askToDeleteSelected);
    row->addWidget(m_toggleAll);
    row->addStretch(1);
    row->addWidget(m_deleteSelected);
    column->addLayout(row);
    return m_panel;
}

bool View::showsPlaceholder() const
{
    return m_stack->currentIndex() == 1;
}

void View::followSearch()
{
    // Setting the text moves the cursor to the end, so a field that already has it is not touched;
    // otherwise typing in the middle of a word would throw the cursor off.
    if (m_search->text() != m_history.searchText())
        m_search->setText(m_history.searchText());
    m_clear->setVisible(!m_history.searchText().isEmpty());
    // The placeholder quotes the search text, so it has to be renewed even when the rows
    // themselves stay the same.
    followRows();
}

void View::followFilter()
{
    // The filled symbol tells that a type filter is on; the sort order does not change it.
    setSymbol(m_filter, m_history.filterMode() == FilterMode::all ? filterSymbol : filterSymbol + QStringLiteral(".fill"));
    for (QAction* action : m_types->actions())
        action->setChecked(action->data().toInt() == int(m_history.filterMode()));
    for (QAction* action : m_sorts->actions())
        action->setChecked(action->data().toInt() == int(m_history.sortMode()));
}

// Settles again everything that depends on row numbers: the highlighted row, the hover buttons and
// the rename fields. Actions of vanished jobs are dropped before the fields are reopened, but
// those still renaming survive the pruning, so their fields can come back.
void View::followRows()
{
    const bool empty = m_model->rowCount() == 0;
    // A search for abc without a match shows the message and, on a second line, "abc" in quotation
    // marks; without a search text the plain message is used.
    if (m_history.searchText().isEmpty())
        m_placeholderText->setText(tr("No history items"));
    else
        m_placeholderText->setText(tr("No matching results for") + QStringLiteral("\n \"") + m_history.searchText()
            + QStringLiteral("\""));
    m_stack->setCurrentIndex(empty ? 1 : 0);
    selectCurrentRow();
    followSelection();
    hideHoverActions();
    pruneRowActions();
    reopenRenameFields();
}

// Brings all that shows the selection mode in line with the model. It may be called at any time
// and as often as needed, since it only reads the model's state.
void View::followSelection()
{
    const bool selecting = m_history.isSelecting();
    m_selectButton->setChecked(selecting);
    m_selectButton->setToolTip(selecting ? tr("Cancel selection") : tr("Select items"));
    m_selectButton->setAccessibleName(selecting ? tr("Cancel selection") : tr("Select items"));
    m_panel->setVisible(selecting);
    m_toggleAll->setText(allItemsSelected() ? tr("Deselect All") : tr("Select All"));
    m_deleteSelected->setEnabled(!m_history.selectedItems().isEmpty());
    // In selection mode the ticks are the history's own, so the list's highlight is turned off to
    // keep the two from mixing.
    const auto mode = selecting ? QAbstractItemView::NoSelection : QAbstractItemView::SingleSelection;
    // Only a real change of mode touches the highlight: entering selection mode clears it, and
    // leaving brings back the current item's row.
    if (m_list->selectionMode() != mode) {
        m_list->setSelectionMode(mode);
        selectCurrentRow();
    }
    // The ticks are kept in the history and not in the list's selection, so the list would not
    // know by itself that it has to repaint.
    m_list->viewport()->update();
}

// Makes the list's highlight match m_currentItem without opening anything. m_following stays true
// throughout, because the selection model emits its signal during these calls and the handler
// would take it for a pick.
void View::selectCurrentRow()
{
    m_following = true;
    // The row is negative without a current item, in selection mode, or when the item has no row,
    // as under a search that excludes it. The highlight goes, but m_currentItem stays, so the row
    // is highlighted again once it returns.
    const int row = m_currentItem && !m_history.isSelecting() ? m_model->rowOf(m_currentItem->id) : -1;
    if (row < 0) {
        m_list->selectionModel()->clear();
    } else {
        const QModelIndex index = m_model->index(row);
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        m_list->scrollTo(index);
    }
    // Has to be lowered on both paths, or later picks with the mouse or keyboard would be ignored.
    m_following = false;
}

// Compares counts, not the items themselves, so it counts on the selection holding visible items.
// An empty list is not "all selected": 0 of 0 gives false, and the button keeps offering Select
// All.
bool View::allItemsSelected() const
{
    const qsizetype visible = m_history.filteredAndSortedItems().size();
    return visible > 0 && m_history.selectedItems().size() == visible;
}

// A row without an item is ignored, so the current pick stays.
void View::open(int row)
{
    if (const auto item = m_model->item(row))
        setCurrentItem(item);
}

void View::rowClicked(const QModelIndex& index)
{
    // Outside selection mode a click moves the list's selection, which
    // picks the job; here it only ticks.
    const auto item = m_model->item(index.row());
    if (item && m_history.isSelecting())
        m_history.toggleSelection(*item);
}

// The one place where the pick changes. The highlight is renewed each time, but the job is opened
// only if the item differs from the one before, so picking an equal item again, as
// currentJobChanged may do, starts nothing. The comparison must come before the assignment, which
// overwrites the old item.
void View::setCurrentItem(const std::optional<Item>& item)
{
    const bool same = m_currentItem.has_value() == item.has_value() && (!item || *m_currentItem == *item);
    m_currentItem = item;
    selectCurrentRow();
    if (!same)
        currentItemChanged();
}

// Runs after m_currentItem has changed and decides whether the change may lead to another job.
// Dropping the pick opens nothing and leaves the screen's job as it is.
void View::currentItemChanged()
{
    if (!m_currentItem)
        return;
    ::Model::Download& download = m_main.currentDownload();
    if (!download.isRunning()) {
        maybeSwitchToProject();
        return;
    }
    ::Model::LeaveAsker::Answer answer;
    if (m_asker) {
        answer = m_asker->ask({tr("Download in progress"), tr("If you leave now it will be cancelled."), tr("Leave"),
            tr("Wait"), true, std::nullopt});
    }
    if (!answer.confirmed) {
        // Choosing to wait takes the pick back. This calls currentItemChanged again, which returns
        // at once because there is no item, and the download goes on.
        setCurrentItem(std::nullopt);
        return;
    }
    // Reached only once leaving is confirmed; the download is given up before another job is
    // opened in its place.
    download.cancelTask();
    download.reset();
    maybeSwitchToProject();
}

// Opens the picked job in steps that finish later: the job is made, shown on the main screen, and
// then its record is read to set the alignment. Each step checks again that the objects it needs
// still exist.
void View::maybeSwitchToProject()
{
    const ::Model::ShownJobPtr& open = m_main.currentJob();
    // A job already open is not opened again. This ends the round when currentJobChanged picks the
    // row of the job just shown.
    if (!m_currentItem || !m_currentItem->store || (open && open->id() == m_currentItem->id))
        return;
    // A copy, since m_currentItem may be another item by the time the later steps run.
    const Item item = *m_currentItem;
    QPointer<View> self(this);
    QPointer<::Model::JobScreen> main(&m_main);
    // `opened` is emitted after the alert too, so a listener learns that the attempt has ended
    // even though it failed.
    const auto failed = [self, main](const QString& reason) {
        if (main) {
            main->alert().show(
                QStringLiteral("Unable to open project"), QStringLiteral("Error while openning the project: ") + reason);
        }
        if (self)
            Q_EMIT self->opened();
    };
    QFuture<::Model::ShownJobPtr> made;
    ++m_openings;
    // The call can throw before there is a future to carry the error, so this case is reported
    // here; later errors go to the handlers on the future.
    try {
        made = m_main.jobs().open(item.store, m_settings);
    } catch (const std::exception& error) {
        failed(errorText(error));
        return;
    }
    // With the view as context, the steps run in its thread and are dropped if it is destroyed.
    // The handlers at the end take a failed opening, first as std::exception and then as anything
    // else. Reading the record is a chain of its own that this one does not wait for, so it needs
    // its own handler.
    made.then(this,
            [self, main, item](::Model::ShownJobPtr job) {
                if (!self || !main || !job)
                    return;
                main->setCurrentJob(job);
                // A recording never processed is transcribed by the job view
                // as it shows it; any other job plays its tracks aligned as
                // its originals were.
                item.store->job()
                    .then(self,
                        [self, main](const Store::LinkableJob& record) {
                            const bool unprocessed = record.category() == Store::JobCategory::recording
                                && !record.stored().isTranscoded && !record.isTranscribed();
                            if (main && !unprocessed) {
                                // One original without an offset is enough to turn this false:
                                // offsets on two of three tracks give no alignment. A record with
                                // no originals stays true.
                                bool aligned = true;
                                for (const auto& original : record.originals())
                                    aligned = aligned && original.offset().has_value();
                                main->setTrailingAlignment(aligned);
                            }
                            if (self)
                                Q_EMIT self->opened();
                        })
                    .onFailed(self, [self] {
                        // The job is already on the screen by now, so an unreadable record only
                        // leaves the alignment unset; no alert is shown.
                        if (self)
                            Q_EMIT self->opened();
                    });
            })
        .onFailed(this, [failed](const std::exception& error) { failed(errorText(error)); })
        .onFailed(this, [failed] { failed(QStringLiteral("unknown error")); });
}

// Makes the pick follow the main screen's job. An entry the history knows, with a store and
// segments in its record, is picked directly; in the other cases the item is loaded anew and
// inserted first.
void View::currentJobChanged()
{
    const ::Model::ShownJobPtr& job = m_main.currentJob();
    if (!job) {
        setCurrentItem(std::nullopt);
        return;
    }
    const QString id = job->id();
    QPointer<View> self(this);
    // The open job may have changed while its record was read: only the
    // one still open is picked, so a job closed meanwhile is not reopened.
    const auto stillOpen = [self, id] {
        return self && self->m_main.currentJob() && self->m_main.currentJob()->id() == id;
    };
    // Loads the job's item, inserts it and then picks the entry that the history finds under its
    // id, not the loaded copy. The check is repeated after loading, because the job may have been
    // closed in between. A failed load is ignored and leaves the pick as it was.
    const auto addNew = [self, id, stillOpen] {
        if (!stillOpen())
            return;
        self->m_history.load(id)
            .then(self,
                [self, stillOpen](const std::optional<Item>& made) {
                    if (!made || !stillOpen())
                        return;
                    self->m_history.insert(*made);
                    self->setCurrentItem(self->m_history.find(made->id));
                })
            .onFailed(self, [] {});
    };
    const auto found = m_history.find(id);
    if (!found || !found->store) {
        addNew();
        return;
    }
    // Reading the record takes time, so the open job is checked again before anything is picked. A
    // record that cannot be read is treated like one without segments.
    found->store->job()
        .then(this,
            [self, found, addNew, stillOpen](const Store::LinkableJob& record) {
                if (!stillOpen())
                    return;
                if (!record.segments().isEmpty())
                    self->setCurrentItem(found);
                else
                    addNew();
            })
        .onFailed(this, [addNew] { addNew(); });
}

// Asks only if the settings want a confirmation and there is an asker; otherwise the selected
// items are deleted at once.
void View::askToDeleteSelected()
{
    SettingsSections::General* general = m_settings.general();
    if (general && general->showDeleteConfirmation() && m_asker) {
        const qsizetype count = m_history.selectedItems().size();
        // One item gives "Delete 1 item?", three give "Delete 3 items?": the first arg fills %1
        // and the second fills %2 with nothing or an s.
        const QString title = tr("Delete %1 item%2?").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
        const auto answer = m_asker->ask({title, QString(), tr("Delete"), tr("Cancel"), true, tr("Do not ask again")});
        // Stored before the answer itself is looked at, so the choice not to be asked again holds
        // even when this deletion is cancelled.
        if (answer.suppress)
            general->setShowDeleteConfirmation(false);
        if (!answer.confirmed)
            return;
    }
    deleteSelectedItems();
}

// The callback holds its own share of the jobs in use and does not touch the view, so it can still
// release a job after the view is gone.
QFuture<void> View::deleteSelectedItems()
{
    // The open job among them is closed before its files go, its work
    // ended first.
    const std::shared_ptr<JobsInUse> jobs = m_history.jobsInUse();
    return m_history.removeSelected([jobs](const Item& item) {
        if (jobs)
            jobs->release(item.id);
    });
}

// Builds one pair of buttons that serves all rows; showHoverActions moves it to the row under the
// pointer and notes the job in m_hoverId.
QWidget* View::makeHoverActions()
{
    // Over the list rather than inside it, so that assistive technologies,
    // which see only rows inside a list, reach the buttons too.
    m_hover = new QWidget(this);
    // Leaving the buttons for somewhere outside the list has to hide them too, and the viewport
    // gets no event for that.
    m_hover->installEventFilter(this);
    m_hover->setObjectName(QStringLiteral("HistoryHoverActions"));
    auto* row = new QHBoxLayout(m_hover);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_hoverDelete = new QToolButton;
    m_hoverDelete->setObjectName(QStringLiteral("HistoryHoverDelete"));
    m_hoverDelete->setAutoRaise(true);
    m_hoverDelete->setText(tr("Delete"));
    m_hoverDelete->setToolTip(tr("Delete"));
    m_hoverDelete->setAccessibleName(tr("Delete"));
    setSymbol(m_hoverDelete, QStringLiteral("trash"));
    m_hoverPin = new QToolButton;
    m_hoverPin->setObjectName(QStringLiteral("HistoryHoverPin"));
    m_hoverPin->setAutoRaise(true);
    row->addWidget(m_hoverDelete);
    row->addWidget(m_hoverPin);
    connect(m_hoverDelete, &QToolButton::clicked, this, [this] {
        // The row is looked up by id at the click, since it may have moved since the buttons
        // appeared. If the job is gone there are no actions and the click does nothing.
        if (RowActions* actions = rowActions(m_model->rowOf(m_hoverId)))
            actions->requestDelete(QStringLiteral("swipe"));
    });
    connect(m_hoverPin, &QToolButton::clicked, this, [this] {
        if (RowActions* actions = rowActions(m_model->rowOf(m_hoverId)))
            actions->togglePin(QStringLiteral("swipe"));
    });
    m_hover->hide();
    return m_hover;
}

// Expects the row under the pointer. In selection mode, or for a row without an item, it hides the
// buttons instead.
void View::showHoverActions(int row)
{
    const auto item = m_model->item(row);
    if (!item || m_history.isSelecting()) {
        hideHoverActions();
        return;
    }
    m_hoverId = item->id;
    // An item without a state counts as not pinned.
    const bool pinned = item->state && item->state->isPinned();
    m_hoverPin->setText(pinned ? tr("Unpin") : tr("Pin"));
    m_hoverPin->setToolTip(m_hoverPin->text());
    m_hoverPin->setAccessibleName(m_hoverPin->text());
    setSymbol(m_hoverPin, pinned ? QStringLiteral("pin.slash") : QStringLiteral("pin"));
    const QRect rect = m_list->visualRect(m_model->index(row));
    // Asked for only after the pin's text and symbol are set, so the size fits what is shown.
    const QSize size = m_hover->sizeHint();
    // The row's rectangle is in viewport coordinates, but the buttons are a child of the view,
    // hence the mapping. A row with right edge 299 and centre 50 puts buttons of 60 by 24 at x 299
    // - 60 - 6 = 233 and y 50 - 12 = 38, before mapping.
    const QPoint at = m_list->viewport()->mapTo(
        this, QPoint(rect.right() - size.width() - 6, rect.center().y() - size.height() / 2));
    m_hover->setGeometry(QRect(at, size));
    // The row's texts make room for the buttons, so that no click meant for
    // the title lands on Delete.
    m_delegate->reserveTrailing(m_hoverId, size.width() + 6);
    m_list->viewport()->update(rect);
    m_hover->show();
    m_hover->raise();
}

// May be called when nothing is shown. m_hoverId is cleared last, as it is still needed to find
// the row to repaint.
void View::hideHoverActions()
{
    if (!m_hoverId.isEmpty() && m_list && m_model) {
        // The reserved room is given back before the repaint, so that the row's texts are drawn at
        // full width again.
        m_delegate->reserveTrailing(QString(), 0);
        m_list->viewport()->update(m_list->visualRect(m_model->index(m_model->rowOf(m_hoverId))));
    }
    m_hoverId.clear();
    if (m_hover)
        m_hover->hide();
}

// Sees the events of the list, its viewport and the hover buttons before they do. Returning true
// withholds an event from its receiver; the others pass on through the base class.
bool View::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_list->viewport() || watched == m_hover) && event->type() == QEvent::Leave) {
        // Moving from the row onto its buttons, or back, keeps them.
        const QPoint pointer = QCursor::pos();
        const bool overList = m_list->viewport()->rect().contains(m_list->viewport()->mapFromGlobal(pointer));
        const bool overButtons = m_hover->rect().contains(m_hover->mapFromGlobal(pointer));
        if (!overList && !overButtons)
            hideHoverActions();
    } else if (watched == m_list->viewport()
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        // The right button opens the row's menu; it picks no row, which
        // would open its job.
        return true;
    } else if (watched == m_list && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete && !m_history.isSelecting()) {
        // The Delete key asks for the current row as its hover button does.
        if (RowActions* actions = rowActions(m_list->currentIndex().row())) {
            actions->requestDelete(QStringLiteral("swipe"));
            // The key is used up only if the row had actions; without a current row it goes on to
            // the list.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Gives the job's one RowActions object, made on first use and kept by id, so that menu, buttons
// and rename field share its state. The result is null for a row without an item, including
// negative rows, and callers must check for that.
RowActions* View::rowActions(int row)
{
    const auto item = row >= 0 ? m_model->item(row) : std::nullopt;
    if (!item)
        return nullptr;
    // Actions in the middle of a rename or a sending are kept even with an old store, since
    // replacing them would lose that work.
    if (RowActions* known = m_rowActions.value(item->id)) {
        // A reload gives the job a new store: the actions follow it.
        if (known->item().store == item->store || known->isRenaming() || known->sendingTo())
            return known;
        // Deleted later, not at once, because this call may come from one of the object's own
        // signals. The insert below replaces its entry in the map.
        known->deleteLater();
    }
    RowActions::Services services;
    services.asker = m_asker;
    services.reveal = &Document::revealFilesInFileManager;
    // If the settings are gone when a title is wanted, the caller gets a failed future with a
    // message rather than a null dereference.
    services.generateTitle = [settings = QPointer<Settings>(&m_settings)](const Item& entry) {
        if (!settings) {
            return QtFuture::makeExceptionalFuture<QString>(
                std::make_exception_ptr(Core::Error(tr("Cannot generate title: the settings are gone."))));
        }
        return TitleGeneration::Service::generateInBackground(entry.id, entry.store, *settings);
    };
    QPointer<View> self(this);
    // Opening from the menu takes the same way as a click in the list, including the question
    // about a running download.
    services.open = [self](const Item& entry) {
        if (self)
            self->setCurrentItem(entry);
    };
    services.remove = [self](const Item& entry) {
        if (self)
            self->m_history.remove(entry);
    };
    auto* actions = new RowActions(*item, m_history, m_settings, std::move(services), this);
    // The captured pointer is the sender itself, and its connections end with it, so the slot
    // cannot run on a deleted object.
    connect(actions, &RowActions::renamingChanged, this, [this, actions] { followRenaming(actions); });
    m_rowActions.insert(item->id, actions);
    return actions;
}

// Returns null if the row has no actions. The menu belongs to `parent`; whoever shows it decides
// whether it is deleted on closing, as the constructor does with an attribute.
QMenu* View::makeContextMenu(int row, QWidget* parent)
{
    RowActions* actions = rowActions(row);
    if (!actions)
        return nullptr;
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("HistoryItemMenu"));
    // A reload may replace the actions while the menu is open; an entry chosen after that does
    // nothing.
    QPointer<RowActions> target(actions);
    for (const RowActions::MenuEntry& entry : actions->menu()) {
        // Dividers are dealt with first, because the code after this dereferences the entry's
        // action.
        if (entry.isDivider()) {
            menu->addSeparator();
            continue;
        }
        // Becomes a submenu with one action for each provider. The enabled state is set on these
        // and not on the submenu, which can still be opened to see them.
        if (*entry.action == RowActions::Action::sendTo) {
            QMenu* providers = menu->addMenu(entry.text);
            for (const Integrations::Provider provider : entry.providers) {
                QAction* send = providers->addAction(
                    Styles::symbolIcon(RowActions::providerSymbol(provider), style()), RowActions::providerLabel(provider));
                send->setEnabled(entry.enabled);
                connect(send, &QAction::triggered, this, [target, provider] {
                    if (target)
                        target->sendTo(provider);
                });
            }
            continue;
        }
        QAction* action = menu->addAction(Styles::symbolIcon(entry.symbol, style()), entry.text);
        action->setEnabled(entry.enabled);
        connect(action, &QAction::triggered, this, [target, kind = *entry.action] {
            if (!target)
                return;
            switch (kind) {
            case RowActions::Action::open: target->open(); break;
            case RowActions::Action::reveal: target->reveal(); break;
            case RowActions::Action::copyTranscript: target->copyTranscript(); break;
            case RowActions::Action::copyURL: target->copyURL(); break;
            case RowActions::Action::rename: target->startRename(); break;
            case RowActions::Action::generateTitle: target->generateTitle(); break;
            case RowActions::Action::pin: target->togglePin(QStringLiteral("contextMenu")); break;
            case RowActions::Action::remove: target->requestDelete(QStringLiteral("contextMenu")); break;
            // Does not occur here, since sendTo entries were connected through their submenu
            // above.
            case RowActions::Action::sendTo: break;
            }
        });
    }
    return menu;
}

// Opens or closes the row's rename field according to isRenaming. It runs on the actions' signal
// and again from reopenRenameFields after the rows have changed.
void View::followRenaming(RowActions* actions)
{
    const int row = m_model->rowOf(actions->item().id);
    // The job has no row at the moment, perhaps because of a search; reopenRenameFields opens the
    // field when the row is back.
    if (row < 0)
        return;
    const QModelIndex index = m_model->index(row);
    if (!actions->isRenaming()) {
        m_list->closePersistentEditor(index);
        // The field that had the focus is closing, so the focus goes back to the list and the
        // keyboard keeps working there.
        m_list->setFocus();
        return;
    }
    // The buttons lie above the list and would cover the end of the field.
    hideHoverActions();
    m_list->scrollTo(index);
    m_list->openPersistentEditor(index);
    // For a row with an open persistent editor, indexWidget returns that editor. The whole name is
    // selected so that typing replaces it.
    if (QWidget* field = m_list->indexWidget(index)) {
        field->setFocus(Qt::OtherFocusReason);
        if (auto* line = qobject_cast<QLineEdit*>(field))
            line->selectAll();
    }
}

void View::reopenRenameFields()
{
    // A rebuild of the rows closes every field; the ones still renaming
    // come back where their row now is, with what was typed.
    for (const auto& actions : std::as_const(m_rowActions)) {
        if (!actions || !actions->isRenaming())
            continue;
        const int row = m_model->rowOf(actions->item().id);
        // followRows also runs when the fields are still open, as after a search change; opening
        // them again would take the focus and select the text in the middle of typing.
        if (row >= 0 && !m_list->isPersistentEditorOpen(m_model->index(row)))
            followRenaming(actions);
    }
}

// Drops the actions of jobs the history no longer has. The test asks the history and not the list,
// so a job that is merely filtered out keeps its actions. Those busy renaming or sending are
// spared and go at a later call, once they are done.
void View::pruneRowActions()
{
    for (auto it = m_rowActions.begin(); it != m_rowActions.end();) {
        RowActions* actions = *it;
        const bool gone = !actions || !m_history.find(it.key());
        if (gone && (!actions || (!actions->isRenaming() && !actions->sendingTo()))) {
            if (actions)
                actions->deleteLater();
            // erase returns the following entry, so the iterator is advanced only in the other
            // branch; advancing it here as well would skip one.
            it = m_rowActions.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace History
