#include "Screens/Transcript/Views/SegmentsList.h"

#include "Screens/Transcript/Views/SpeakerPicker.h"

#include "Models/Settings/Transcript.h"
#include "Screens/Transcript/Models/SegmentEditing.h"
#include "Screens/Transcript/Models/SegmentListModel.h"
#include "Screens/Transcript/Models/SegmentMenus.h"
#include "Screens/Transcript/Models/SegmentsController.h"
#include "Views/Styles/Symbols.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QPlainTextEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace TranscriptView {

using Label = Model::VisibleSegment::Label;

SegmentsList::SegmentsList(SegmentsController& controller, SegmentMenus& menus, QWidget* parent)
    : QListView(parent)
    , m_controller(controller)
    , m_menus(menus)
    , m_delegate(new SegmentDelegate(controller, this))
{
    setObjectName(QStringLiteral("SegmentsList"));
    // Set before the model: with a model, changing the scroll mode lays out
    // every row at once, at a width the list does not have yet.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Reserving the scroll bar's width keeps rows from wrapping twice.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setUniformItemSizes(false);
    setLayoutMode(QListView::Batched);
    setBatchSize(64);
    setModel(controller.model());
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setAccessibleName(QStringLiteral("Segments"));

    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &SegmentsList::syncToController);
    connect(&controller, &SegmentsController::selectionChanged, this, &SegmentsList::syncFromController);
    connect(&controller, &SegmentsController::improvingPunctuationChanged, viewport(),
        QOverload<>::of(&QWidget::update));
    connect(&controller, &SegmentsController::segmentFocusChanged, this, &SegmentsList::followFocus);
    connect(&controller, &SegmentsController::listFocusRequested, this, [this] { setFocus(Qt::OtherFocusReason); });
    connect(&controller, &SegmentsController::scrollRequested, this, [this](const QString& id) {
        if (const std::optional<int> row = m_controller.model()->rowOf(id))
            scrollTo(model()->index(*row, 0), QAbstractItemView::PositionAtCenter);
    });
    connect(controller.model(), &SegmentListModel::rowsNeedLayout, this, [this](int first, int last) {
        for (int row = first; row <= last; ++row)
            Q_EMIT m_delegate->sizeHintChanged(model()->index(row, 0));
    });
    if (const SettingsSections::Transcript* settings = controller.settings().transcript.data()) {
        // Each of these changes the rows' heights.
        for (const auto changed : {&SettingsSections::Transcript::fontSizeChanged,
                 &SettingsSections::Transcript::showSpeakersChanged,
                 &SettingsSections::Transcript::showTimestampsChanged,
                 &SettingsSections::Transcript::showEndTimeChanged}) {
            connect(settings, changed, this, [this] {
                scheduleDelayedItemsLayout();
                viewport()->update();
            });
        }
    }
    connect(m_delegate, &SegmentDelegate::editorClosed, this,
        [this](const QString& id, SegmentDelegate::Part part) {
            // An edit opened through the segment focus hands the focus back
            // when it ends, however it ended.
            if (part == SegmentDelegate::Part::text && m_controller.segmentFocus() == id)
                m_controller.setSegmentFocus(std::nullopt);
        });
    syncFromController();
}

SegmentsList::~SegmentsList() = default;

void SegmentsList::syncToController()
{
    if (m_syncing)
        return;
    QSet<QString> ids;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        ids.insert(index.data(SegmentListModel::IdRole).toString());
    m_syncing = true;
    m_controller.setSelection(ids);
    m_syncing = false;
    viewport()->update();
}

void SegmentsList::syncFromController()
{
    if (m_syncing)
        return;
    QList<int> rows;
    for (const QString& id : m_controller.selection()) {
        if (const std::optional<int> row = m_controller.model()->rowOf(id))
            rows.append(*row);
    }
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype end = i;
        while (end + 1 < rows.size() && rows.at(end + 1) == rows.at(end) + 1)
            ++end;
        selection.select(model()->index(rows.at(i), 0), model()->index(rows.at(end), 0));
        i = end + 1;
    }
    m_syncing = true;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (rows.size() == 1)
        selectionModel()->setCurrentIndex(model()->index(rows.first(), 0), QItemSelectionModel::NoUpdate);
    m_syncing = false;
    viewport()->update();
}

void SegmentsList::followFocus()
{
    const std::optional<QString>& focus = m_controller.segmentFocus();
    if (!focus || (m_controller.openEditor() == focus && m_delegate->openPart() == SegmentDelegate::Part::text))
        return;
    if (const std::optional<int> row = m_controller.model()->rowOf(*focus))
        openEditor(*row, SegmentDelegate::Part::text);
}

void SegmentsList::openEditor(int row, SegmentDelegate::Part part)
{
    const QModelIndex index = model()->index(row, 0);
    if (!index.isValid())
        return;
    if (QWidget* open = indexWidget(currentIndex()); open && currentIndex() != index)
        Q_EMIT m_delegate->closeEditor(open);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    scrollTo(index);
    m_delegate->setRequestedPart(part);
    edit(index);
    if (QWidget* editor = indexWidget(index))
        editor->setFocus(Qt::OtherFocusReason);
}

bool SegmentsList::copy()
{
    return m_controller.copySelection();
}

bool SegmentsList::cut()
{
    if (!m_controller.copySelection())
        return false;
    m_controller.deleteSelection();
    return true;
}

bool SegmentsList::paste()
{
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty() || m_controller.selection().size() != 1)
        return false;
    const std::optional<int> row = m_controller.model()->rowOf(*m_controller.selection().cbegin());
    if (!row)
        return false;
    openEditor(*row, SegmentDelegate::Part::text);
    auto* editor = qobject_cast<QPlainTextEdit*>(indexWidget(model()->index(*row, 0)));
    if (!editor)
        return false;
    editor->moveCursor(QTextCursor::End);
    editor->insertPlainText(text);
    return true;
}

bool SegmentsList::undo()
{
    return m_controller.transcript()->undo();
}

bool SegmentsList::redo()
{
    return m_controller.transcript()->redo();
}

void SegmentsList::fillLabelMenu(QMenu& menu, int row)
{
    const Model::VisibleSegmentPtr segment = m_controller.model()->segmentAt(row);
    if (!segment)
        return;
    const QList<QList<Label>> groups = SegmentEditing::labelGroups();
    for (qsizetype g = 0; g < groups.size(); ++g) {
        if (g > 0)
            menu.addSeparator();
        for (const Label label : groups.at(g)) {
            QAction* action = menu.addAction(Model::VisibleSegment::rawValue(label));
            connect(action, &QAction::triggered, this, [this, segment, label] {
                m_controller.transcript()->recordEdit({segment->id()}, [&] { segment->setLabel(label); });
            });
        }
    }
    if (segment->label()) {
        menu.addSeparator();
        QAction* remove = menu.addAction(Styles::symbolIcon(QStringLiteral("trash"), style()),
            QStringLiteral("Remove Label"));
        connect(remove, &QAction::triggered, this, [this, segment] {
            m_controller.transcript()->recordEdit({segment->id()}, [&] { segment->setLabel(std::nullopt); });
        });
    }
}

void SegmentsList::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const SegmentDelegate::Part part = index.isValid() && event->button() == Qt::LeftButton
            && !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))
        ? m_delegate->partAt(index, event->position().toPoint())
        : SegmentDelegate::Part::none;
    if (part == SegmentDelegate::Part::none) {
        QListView::mousePressEvent(event);
        return;
    }
    const QString id = index.data(SegmentListModel::IdRole).toString();
    m_controller.setSelection({id});
    if (part == SegmentDelegate::Part::label) {
        QMenu menu(this);
        menu.setToolTipsVisible(true);
        fillLabelMenu(menu, index.row());
        menu.exec(viewport()->mapToGlobal(m_delegate->partRect(index, part).bottomLeft()));
        return;
    }
    openEditor(index.row(), part);
}

void SegmentsList::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && m_delegate->partAt(index, event->position().toPoint()) == SegmentDelegate::Part::none) {
        m_controller.playFrom(index.data(SegmentListModel::IdRole).toString());
        return;
    }
    QListView::mouseDoubleClickEvent(event);
}

void SegmentsList::mouseMoveEvent(QMouseEvent* event)
{
    QListView::mouseMoveEvent(event);
    const SettingsSections::Transcript* settings = m_controller.settings().transcript.data();
    if (!settings || !settings->showSegmentOnPlayerTimeline())
        return;
    const QString id = indexAt(event->position().toPoint()).data(SegmentListModel::IdRole).toString();
    if (id != m_hovered) {
        m_hovered = id;
        Q_EMIT hoveredSegmentChanged(id);
    }
}

void SegmentsList::leaveEvent(QEvent* event)
{
    QListView::leaveEvent(event);
    if (!m_hovered.isEmpty()) {
        m_hovered.clear();
        Q_EMIT hoveredSegmentChanged(QString());
    }
}

void SegmentsList::contextMenuEvent(QContextMenuEvent* event)
{
    // The Menu key opens the menu of the segment that has the focus, beside
    // it, wherever the pointer is.
    const bool byKeyboard = event->reason() == QContextMenuEvent::Keyboard;
    const QModelIndex index = byKeyboard ? currentIndex() : indexAt(event->pos());
    if (!index.isValid())
        return;
    const QString id = index.data(SegmentListModel::IdRole).toString();
    const QSet<QString> ids = m_controller.selection().contains(id) ? m_controller.selection() : QSet<QString>{id};
    const QList<MenuEntry> entries = m_menus.menuFor(ids);
    if (entries.isEmpty())
        return;
    QMenu menu(this);
    menu.setObjectName(ids.size() == 1 ? QStringLiteral("SegmentMenu") : QStringLiteral("SelectionMenu"));
    fillMenu(menu, entries);
    menu.exec(byKeyboard ? viewport()->mapToGlobal(visualRect(index).center()) : event->globalPos());
}

void SegmentsList::doItemsLayout()
{
    // A layout in batches starts again from the first row and shortens the
    // scroll range until it ends, which would throw a scrolled list back to
    // its top. It only serves the list at its top with rows not yet measured
    // at this width (the first screen shows at once, the rest follows) and
    // holding no editor; otherwise every row is placed at once, mostly from
    // cached heights.
    const bool batched = verticalScrollBar()->value() == 0 && !m_controller.openEditor()
        && !m_delegate->knowsHeights(viewport()->width(), model() ? model()->rowCount() : 0);
    setLayoutMode(batched ? QListView::Batched : QListView::SinglePass);
    QListView::doItemsLayout();
}

void SegmentsList::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // Rows wrap their text at the list's width.
    if (event->size().width() != event->oldSize().width())
        scheduleDelayedItemsLayout();
}

void SegmentsList::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // The list view would lay every row out again for any change; a row's
    // height changes only where the model asks for a new layout
    // (rowsNeedLayout), so a playing mark, a label or a time repaints alone.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void SegmentsList::updateGeometries()
{
    QListView::updateGeometries();
    if (model() && model()->rowCount() > 0) {
        QScrollBar* bar = verticalScrollBar();
        bar->setRange(0, bar->maximum() + m_bottomRoom);
    }
}

void SegmentsList::setBottomRoom(int pixels)
{
    pixels = std::max(int(spacer), pixels);
    if (pixels == m_bottomRoom)
        return;
    m_bottomRoom = pixels;
    updateGeometries();
}

} // namespace TranscriptView
