#include "Screens/Transcript/Views/SegmentsView.h"

#include "Screens/Transcript/Views/TranscriptSkeletonView.h"
#include "Screens/Transcript/Views/SegmentsList.h"

#include "Screens/Transcript/Models/SegmentListModel.h"
#include "Screens/Transcript/Models/SegmentsController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QTextEdit>

namespace TranscriptView {

SegmentsView::SegmentsView(SegmentsController& controller, SegmentMenus& menus, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_stack(new QStackedLayout(this))
    , m_placeholder(new TranscriptSkeletonView(this))
    , m_list(new SegmentsList(controller, menus, this))
{
    setObjectName(QStringLiteral("SegmentsView"));
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_list);
    SegmentListModel* model = controller.model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &SegmentsView::choose);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &SegmentsView::choose);
    connect(controller.transcript().get(), &Model::Transcript::visibleSegmentsChanged, this, &SegmentsView::choose);
    choose();
}

SegmentsView::~SegmentsView()
{
    if (m_filtering)
        qApp->removeEventFilter(this);
}

bool SegmentsView::showsPlaceholder(Stage stage, bool hasSegments)
{
    return stage == Stage::none || stage == Stage::transcoding || (stage == Stage::transcripting && !hasSegments);
}

void SegmentsView::setStage(Stage stage)
{
    m_stage = stage;
    choose();
}

bool SegmentsView::showsList() const
{
    return m_stack->currentWidget() == m_list;
}

void SegmentsView::choose()
{
    const bool hasSegments = !m_controller.transcript()->visibleSegments().isEmpty();
    m_stack->setCurrentWidget(showsPlaceholder(m_stage, hasSegments) ? m_placeholder : m_list);
}

void SegmentsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_filtering) {
        qApp->installEventFilter(this);
        m_filtering = true;
    }
}

void SegmentsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
}

bool SegmentsView::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Show && watched->isWidgetType()) {
        const auto* widget = static_cast<QWidget*>(watched);
        if (widget->windowType() == Qt::Popup || qobject_cast<const QMenu*>(widget))
            m_controller.setSegmentFocus(std::nullopt);
        return false;
    }
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return false;
    auto* target = qobject_cast<QWidget*>(watched);
    // Keys of other windows, and the copies a press makes while it
    // propagates to parents, are not ours.
    if (!target || target->window() != window() || !isVisible())
        return false;
    // Keys go to the window's focus widget, also while the desktop has not
    // made the window the active one (focus given to it from outside).
    QWidget* focus = window()->focusWidget();
    if (focus ? target != focus : target != window())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::KeyPress) {
        if (m_takenKey != 0 && key->key() == m_takenKey) {
            m_takenKey = 0;
            return true;
        }
        return false;
    }
    const bool textEditor
        = qobject_cast<QLineEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QTextEdit*>(focus);
    const SegmentsController::KeyOutcome outcome
        = m_controller.handleKey(SegmentsController::KeyPress{key->key(), key->modifiers(), textEditor});
    if (outcome == SegmentsController::KeyOutcome::passed)
        return false;
    m_takenKey = key->key();
    event->accept();
    return true;
}

} // namespace TranscriptView
