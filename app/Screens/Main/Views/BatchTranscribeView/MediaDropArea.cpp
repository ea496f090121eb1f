/*
 * Accepts drags that carry addresses or text and passes the dropped data on through a signal. The
 * four drag events meet in `setDragTargeted`, which alone switches the highlight and starts the
 * blur animation. Only the body carries the blur effect; the overlays are its siblings.
 */
#include "Screens/Main/Views/BatchTranscribeView/MediaDropArea.h"

#include "Screens/Main/Views/DnDViews/AlertOverlay.h"
#include "Screens/Main/Views/DnDViews/DropZoneOverlay.h"

#include <QDragEnterEvent>
#include <QGraphicsBlurEffect>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace {

// Files arrive as addresses; dropped text is read by the loader, which
// refuses what names no file.
bool offersItems(const QMimeData* data)
{
    // Tests for null first, so callers can pass an event's data unchecked.
    return data && (data->hasUrls() || data->hasText());
}

} // namespace

MediaDropArea::MediaDropArea(QWidget* body, Model::Alert& alert, QWidget* parent)
    : QWidget(parent)
    , m_body(body)
    , m_blur(new QGraphicsBlurEffect(this))
    , m_blurAnimation(new QPropertyAnimation(m_blur, "blurRadius", this))
{
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_body);
    m_blur->setBlurRadius(0);
    m_blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
    m_body->setGraphicsEffect(m_blur);
    m_blurAnimation->setDuration(100);
    m_blurAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    // Overlays lie over the body, outside its blur.
    m_dropZone = new DropZoneOverlay(this);
    m_alertOverlay = new AlertOverlay(alert, this);
}

double MediaDropArea::currentBlurRadius() const
{
    return m_blur->blurRadius();
}

// The animation starts from the present radius, not from an end value, so a quick change of
// direction does not jump: a drag that leaves when the blur has reached 4 animates from 4 to 0.
void MediaDropArea::setDragTargeted(bool targeted)
{
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    m_dropZone->setShown(targeted);
    m_dropZone->raise();
    m_blurAnimation->stop();
    m_blurAnimation->setStartValue(m_blur->blurRadius());
    m_blurAnimation->setEndValue(targeted ? blurRadius : 0.0);
    m_blurAnimation->start();
}

void MediaDropArea::dragEnterEvent(QDragEnterEvent* event)
{
    if (!offersItems(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDragTargeted(true);
}

void MediaDropArea::dragMoveEvent(QDragMoveEvent* event)
{
    if (offersItems(event->mimeData()))
        event->acceptProposedAction();
}

void MediaDropArea::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDragTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void MediaDropArea::dropEvent(QDropEvent* event)
{
    // No leave event follows a drop, so the highlight ends here, also when the drop is refused.
    setDragTargeted(false);
    if (!offersItems(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The data lives only as long as the drop event: receivers must read it during this call, not
    // through a queued connection.
    Q_EMIT dropped(event->mimeData());
}
