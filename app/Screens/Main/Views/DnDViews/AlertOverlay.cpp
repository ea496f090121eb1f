/*
 * Ties a banner to an alert with a one-shot timer: a visible alert shows the overlay, and coming
 * on screen starts the timer. The timeout, a hide or the destructor then ends the alert through
 * `endAlert`. A running timer marks an alert that has still to be ended, which is why the hide and
 * the destructor test it first.
 */
#include "Screens/Main/Views/DnDViews/AlertOverlay.h"

#include "Models/ShownJob/Alert.h"
#include "Views/Styles/PlatformColors.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The red rounded banner behind the glyph and the message.
class Banner : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape,
            Styles::paint(Styles::PlatformColor::systemRed, 0.8).resolve(Styles::appearanceOf(palette()), palette()));
    }
};

QIcon warningIcon(const QStyle* style)
{
    const QIcon themed = QIcon::fromTheme(QStringLiteral("dialog-warning"));
    return themed.isNull() ? style->standardIcon(QStyle::SP_MessageBoxWarning) : themed;
}

} // namespace

AlertOverlay::AlertOverlay(Model::Alert& alert, QWidget* host, OneShotTimerFactory timers)
    : HostOverlay(host)
    , m_alert(&alert)
    , m_banner(new Banner(this))
    , m_glyph(new QLabel(m_banner))
    , m_message(new QLabel(m_banner))
    , m_timer(timers())
{
    // Only the banner is drawn; the window stays usable around it.
    setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 30, 0, 0);
    column->addWidget(m_banner, 0, Qt::AlignHCenter);
    column->addStretch(1);

    auto* row = new QHBoxLayout(m_banner);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(4);
    const int glyphSize = m_message->fontMetrics().height();
    m_glyph->setPixmap(warningIcon(style()).pixmap(glyphSize, glyphSize));
    row->addWidget(m_glyph);
    m_message->setTextFormat(Qt::PlainText);
    QPalette white = m_message->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    m_message->setPalette(white);
    row->addWidget(m_message);

    connect(&alert, &Model::Alert::messageChanged, this, [this] { m_message->setText(m_alert->message()); });
    connect(&alert, &Model::Alert::isVisibleChanged, this, &AlertOverlay::followAlert);
    m_message->setText(alert.message());
    // In a host not yet on screen this only prepares the showing. The timer starts with the show
    // event, so the 4 seconds are not spent unseen.
    setVisible(alert.isVisible());
}

// Once this destructor is done, a hide can no longer reach this class's `hideEvent`, so the alert
// is ended here.
AlertOverlay::~AlertOverlay()
{
    // Going away counts as leaving the screen.
    if (m_timer->isActive())
        endAlert();
}

void AlertOverlay::setCovered(bool covered)
{
    m_covered = covered;
    // Hides the banner but not the overlay, because hiding the overlay would send a hide event and
    // end the alert.
    m_banner->setVisible(!covered);
}

bool AlertOverlay::isBannerShown() const
{
    return isVisible() && !m_covered;
}

void AlertOverlay::followAlert()
{
    setVisible(m_alert && m_alert->isVisible());
}

void AlertOverlay::showEvent(QShowEvent* event)
{
    HostOverlay::showEvent(event);
    if (!m_timer->isActive())
        m_timer->start(lifetime, [this] { endAlert(); });
}

void AlertOverlay::hideEvent(QHideEvent* event)
{
    HostOverlay::hideEvent(event);
    if (m_timer->isActive())
        endAlert();
}

void AlertOverlay::endAlert()
{
    // The timer must stop first. Lowering the alert hides this overlay through `followAlert`, and
    // `hideEvent` would otherwise find the timer running and come back here.
    m_timer->stop();
    if (m_alert)
        m_alert->setVisible(false);
}
