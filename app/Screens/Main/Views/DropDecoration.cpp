/*
 * Wraps one content widget, blurs it while a drag hovers and passes dropped items to a handler.
 * Two flags, a drag being over the widget and overlays being allowed, decide together whether the
 * drop zone, the alert or neither may show. The drag events change the first flag through its
 * setter, which animates the blur, updates the overlays and announces the change. The blur belongs
 * to the content, so new content gets a new one that starts from the current flag.
 */
#include "Screens/Main/Views/DropDecoration.h"

#include "Screens/Main/Views/DnDViews/AlertOverlay.h"
#include "Screens/Main/Views/DnDViews/DropZoneOverlay.h"

#include <QDragEnterEvent>
#include <QGraphicsBlurEffect>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace Views {

DropDecoration::DropDecoration(Model::Alert& alert, DropHandler onDrop, QWidget* parent)
    : QWidget(parent)
    , m_onDrop(std::move(onDrop))
    , m_dropZone(new DropZoneOverlay(this))
    , m_alert(new AlertOverlay(alert, this))
{
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void DropDecoration::setContent(QWidget* content)
{
    // At once: a job view ends its job's work before the next one starts.
    delete m_content;
    m_content = content;
    // The effect is a child of the content and the animation a child of the effect, so both went
    // with the deleted content.
    m_blur = nullptr;
    m_blurAnimation = nullptr;
    if (!content)
        return;
    content->setParent(this);
    layout()->addWidget(content);
    m_blur = new QGraphicsBlurEffect(content);
    m_blur->setBlurHints(QGraphicsBlurEffect::PerformanceHint);
    m_blur->setBlurRadius(m_targeted ? blurRadius : 0);
    // No blur costs nothing: the effect is off while there is none.
    m_blur->setEnabled(m_targeted);
    content->setGraphicsEffect(m_blur);
    m_blurAnimation = new QPropertyAnimation(m_blur, "blurRadius", m_blur);
    m_blurAnimation->setDuration(100);
    m_blurAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    // Runs after fading in as well; the radius is then 10 and the effect stays on.
    connect(m_blurAnimation, &QPropertyAnimation::finished, m_blur, [this] {
        if (m_blur && m_blur->blurRadius() == 0)
            m_blur->setEnabled(false);
    });
    // The new content was stacked on top when it became a child, so the overlays are lifted above
    // it again.
    m_dropZone->raise();
    m_alert->raise();
}

qreal DropDecoration::contentBlur() const
{
    if (!m_blur || !m_blur->isEnabled())
        return 0;
    // While the blur is moving this gives its target: 10 as soon as a drag enters, though the
    // radius still starts near 0.
    if (m_blurAnimation && m_blurAnimation->state() == QAbstractAnimation::Running)
        return m_blurAnimation->endValue().toReal();
    return m_blur->blurRadius();
}

void DropDecoration::setDragTargeted(bool targeted)
{
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    if (m_blur) {
        m_blur->setEnabled(true);
        m_blurAnimation->stop();
        // Starts from the radius reached so far, so a drag that leaves halfway fades back from
        // there without a jump.
        m_blurAnimation->setStartValue(m_blur->blurRadius());
        m_blurAnimation->setEndValue(targeted ? blurRadius : 0.0);
        m_blurAnimation->start();
    }
    followOverlay();
    Q_EMIT dragTargetedChanged(targeted);
}

void DropDecoration::setOverlayShown(bool shown)
{
    if (m_overlayShown == shown)
        return;
    m_overlayShown = shown;
    followOverlay();
}

void DropDecoration::followOverlay()
{
    m_dropZone->setShown(m_overlayShown && m_targeted);
    // The drop zone takes the alert's place while it shows; the alert itself
    // goes on.
    m_alert->setCovered(!m_overlayShown || m_targeted);
}

void DropDecoration::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag with nothing usable is not accepted, so it neither blurs the content nor goes on to a
    // drop here.
    if (!Handlers::providers(*event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        setDragTargeted(true);
    }
}

void DropDecoration::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void DropDecoration::dragLeaveEvent(QDragLeaveEvent* event)
{
    QWidget::dragLeaveEvent(event);
    setDragTargeted(false);
}

void DropDecoration::dropEvent(QDropEvent* event)
{
    // A drop brings no leave event, so the hover ends here. It comes before the handler, so
    // content the handler may put in starts without blur.
    setDragTargeted(false);
    const auto items = Handlers::providers(*event->mimeData());
    if (m_onDrop && m_onDrop(items))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace Views
