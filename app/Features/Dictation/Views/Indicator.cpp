#include "Features/Dictation/Views/Indicator.h"

#include "Features/AlwaysOnTop/Views/WidgetWindowLevels.h"
#include "Views/Platform/X11Compositing.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScreen>

namespace Dictation::Views {

namespace {

// The meter's five dots: green, green, green, yellow, red when lit.
class MeterDots final : public QWidget {
public:
    explicit MeterDots(const Models::VoiceMeter& meter, QWidget* parent)
        : QWidget(parent)
        , m_meter(meter)
    {
        setFixedSize(Models::VoiceMeter::dots * 12, 12);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int dot = 1; dot <= Models::VoiceMeter::dots; ++dot) {
            QColor colour = dot <= 3 ? QColor(Qt::green) : dot == 4 ? QColor(Qt::yellow) : QColor(Qt::red);
            if (m_meter.level() < dot) {
                colour = QColor(Qt::gray);
                colour.setAlphaF(0.1F);
            }
            painter.setPen(QPen(colour, 1));
            painter.setBrush(colour);
            painter.drawEllipse(QRectF((dot - 1) * 12 + 2, 2, 8, 8));
        }
    }

private:
    const Models::VoiceMeter& m_meter;
};

// The capsule itself: a rounded, translucent box where the desktop blends
// it, a plain one where it does not.
class Capsule final : public QWidget {
public:
    explicit Capsule(bool blended)
        : QWidget(nullptr,
            Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                | Qt::WindowTransparentForInput)
        , m_blended(blended)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TranslucentBackground, blended);
        setAttribute(Qt::WA_DeleteOnClose);
        setFocusPolicy(Qt::NoFocus);
        setWindowTitle(QStringLiteral("Dictation"));
        // Above the application being dictated into, whatever the
        // always-on-top setting says of Orvanta's own windows.
        AlwaysOnTop::WidgetWindowLevels::keepOwnLevel(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Window));
        if (m_blended)
            painter.drawRoundedRect(rect(), 10, 10);
        else
            painter.drawRect(rect());
    }

private:
    bool m_blended;
};

} // namespace

Indicator::Indicator(OneShotTimerFactory timers, bool blended)
    : m_autoDismiss(timers())
    , m_blended(blended)
{
}

bool Indicator::desktopBlends()
{
    // Wayland's compositors blend, but Qt's Wayland plug-in sets no window
    // opacity; X11 blends only with a compositing manager.
    return QGuiApplication::platformName() == QLatin1String("xcb") && ::Views::X11::compositorRuns();
}

Indicator::~Indicator()
{
    delete m_panel.data();
}

void Indicator::show(Core::Channel<float> levels)
{
    dismiss();
    m_meter = {};
    setState({});
    showPanel();
    levels.onReceive(&m_levels, [this](float reading) {
        const int before = m_meter.level();
        if (m_meter.read(reading) != before && m_panel)
            m_panel->update();
    });
}

void Indicator::progress()
{
    setState({Models::IndicatorState::Kind::transcribing, {}});
}

void Indicator::enhance()
{
    setState({Models::IndicatorState::Kind::enhancing, {}});
}

void Indicator::showAccessibilityError()
{
    showLasting({Models::IndicatorState::Kind::accessibilityError, {}});
}

void Indicator::showEnhancementError(const QString& message)
{
    showLasting({Models::IndicatorState::Kind::enhancementError, message});
}

void Indicator::showCaptureError(const QString& message)
{
    showLasting({Models::IndicatorState::Kind::captureError, message});
}

void Indicator::showCopied()
{
    showLasting({Models::IndicatorState::Kind::copied, {}});
}

void Indicator::showUndelivered(const QString& message)
{
    showLasting({Models::IndicatorState::Kind::undelivered, message});
}

void Indicator::showLasting(Models::IndicatorState state)
{
    m_autoDismiss->stop();
    setState(std::move(state));
    if (!m_panel)
        showPanel();
    m_autoDismiss->start(errorDuration, [this] { dismiss(); });
}

void Indicator::dismiss()
{
    m_autoDismiss->stop();
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
        m_panel = nullptr;
    }
    m_state = {};
}

void Indicator::waitUntilOut()
{
    // The capsule is hidden at once, without a slide out.
    dismiss();
}

void Indicator::setState(Models::IndicatorState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    refresh();
}

QRect Indicator::placement(QSize size, bool hidden) const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QRect(QPoint(0, 0), size);
    const QRect available = screen->availableGeometry();
    const int x = available.left() + (available.width() - size.width()) / 2;
    const int y = hidden ? available.bottom() + 1 : available.bottom() + 1 - bottomMargin - size.height();
    return QRect(QPoint(x, y), size);
}

void Indicator::showPanel()
{
    auto* capsule = new Capsule(m_blended);
    m_panel = capsule;
    refresh();
    const QRect end = placement(capsule->size(), false);
    if (!QGuiApplication::primaryScreen()) {
        capsule->show();
        return;
    }
    capsule->setGeometry(placement(capsule->size(), true));
    if (m_blended)
        capsule->setWindowOpacity(0.0);
    capsule->show();
    auto* slide = new QParallelAnimationGroup(capsule);
    auto* move = new QPropertyAnimation(capsule, "pos", slide);
    move->setDuration(static_cast<int>(slideDuration.count()));
    move->setEndValue(end.topLeft());
    move->setEasingCurve(QEasingCurve::OutCubic);
    if (m_blended) {
        auto* fade = new QPropertyAnimation(capsule, "windowOpacity", slide);
        fade->setDuration(static_cast<int>(slideDuration.count()));
        fade->setEndValue(1.0);
    }
    m_slide = move;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void Indicator::refresh()
{
    QWidget* capsule = m_panel;
    if (!capsule)
        return;
    // The content is made anew for each capsule.
    delete capsule->layout();
    qDeleteAll(capsule->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    auto* row = new QHBoxLayout(capsule);
    row->setContentsMargins(10, 8, 10, 8);
    const QString caption = m_state.caption();
    if (m_state.kind == Models::IndicatorState::Kind::recording) {
        auto* microphone = new QLabel(QStringLiteral("\U0001F3A4"), capsule);
        row->addWidget(microphone);
        row->addWidget(new MeterDots(m_meter, capsule));
    } else {
        auto* text = new QLabel(caption, capsule);
        text->setTextFormat(Qt::PlainText);
        if (m_state.acceptsInput())
            text->setStyleSheet(QStringLiteral("color: #d03030;"));
        row->addWidget(text);
    }
    const bool wasTransparent = capsule->windowFlags().testFlag(Qt::WindowTransparentForInput);
    if (wasTransparent == m_state.acceptsInput()) {
        const bool visible = capsule->isVisible();
        capsule->setWindowFlag(Qt::WindowTransparentForInput, !m_state.acceptsInput());
        if (visible)
            capsule->show();
    }
    row->activate();
    capsule->adjustSize();
    // Kept centred as its content changes; a slide still under way ends
    // at the new place.
    const QRect place = placement(capsule->size(), false);
    if (m_slide)
        m_slide->setEndValue(place.topLeft());
    else if (capsule->isVisible())
        capsule->setGeometry(place);
    capsule->raise();
}

} // namespace Dictation::Views
