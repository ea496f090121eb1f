#include "Screens/Transcript/Views/VolumeSliderView/VolumeSliderView.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace Views {

namespace {

constexpr double kMaximum = 1.5;
constexpr double kBarHeight = 6.0;
// The 100 % tick marks sit a little short of 1 / 1.5 of the width.
constexpr double kTickAt = 0.66;

QToolButton* volumeButton(const QString& symbol, const QString& themeIcon, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setProperty("symbol", symbol);
    button->setIcon(QIcon::fromTheme(themeIcon));
    button->setAutoRaise(true);
    button->setToolTip(help);
    button->setFixedWidth(20);
    button->setIconSize(QSize(12, 12));
    return button;
}

} // namespace

// The bar: ticks at 100 %, the track, and the filled part; a press or drag
// anywhere on it sets the volume.
class VolumeBar : public QWidget {
public:
    explicit VolumeBar(VolumeSliderView& owner)
        : QWidget(&owner)
        , m_owner(owner)
    {
        setFixedSize(100, 14);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                VolumeSliderView::helpText(m_owner.m_volume.get()), this);
            return true;
        }
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double w = width();
        const QColor tick = palette().color(QPalette::PlaceholderText);
        const QRectF track(0, (height() - kBarHeight) / 2, w, kBarHeight);
        painter.fillRect(QRectF(kTickAt * w - 0.5, track.top() - 4, 1, 3), tick);
        painter.fillRect(QRectF(kTickAt * w - 0.5, track.bottom() + 1, 1, 3), tick);
        QPainterPath clip;
        clip.addRoundedRect(track, 3, 3);
        painter.setClipPath(clip);
        QColor groove = palette().color(QPalette::WindowText);
        groove.setAlphaF(0.1);
        painter.fillRect(track, groove);
        const double fraction = std::clamp(m_owner.m_volume.get() / kMaximum, 0.0, 1.0);
        painter.fillRect(QRectF(track.left(), track.top(), w * fraction, kBarHeight), palette().color(QPalette::Highlight));
    }

    void mousePressEvent(QMouseEvent* event) override { m_owner.dragTo(event->position().x(), width()); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (event->buttons() & Qt::LeftButton)
            m_owner.dragTo(event->position().x(), width());
    }

private:
    VolumeSliderView& m_owner;
};

VolumeSliderView::VolumeSliderView(Binding volume, QWidget* parent)
    : QWidget(parent)
    , m_volume(std::move(volume))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_mute = volumeButton(QStringLiteral("speaker.fill"), QStringLiteral("audio-volume-muted"), QStringLiteral("Mute"), this);
    m_bar = new VolumeBar(*this);
    m_maximum = volumeButton(QStringLiteral("speaker.wave.3.fill"), QStringLiteral("audio-volume-high"),
        QStringLiteral("Max volume"), this);
    row->addWidget(m_mute);
    row->addSpacing(2);
    row->addWidget(m_bar);
    row->addSpacing(4);
    row->addWidget(m_maximum);
    connect(m_mute, &QAbstractButton::clicked, this, &VolumeSliderView::toggleMute);
    connect(m_maximum, &QAbstractButton::clicked, this, &VolumeSliderView::toggleMaximum);
}

double VolumeSliderView::volumeAt(double x, double width)
{
    double v = width > 0 ? std::clamp(x / width * kMaximum, 0.0, kMaximum) : 0.0;
    if (std::abs(v - 1.0) < 0.05)
        v = 1.0;
    else if (v < 0.05)
        v = 0.0;
    else if (v > 1.45)
        v = kMaximum;
    return v;
}

QString VolumeSliderView::helpText(double volume)
{
    if (volume > 0)
        return QStringLiteral("Volume: %1%").arg(static_cast<int>(volume * 100));
    return QStringLiteral("Muted");
}

void VolumeSliderView::refresh()
{
    m_bar->update();
}

void VolumeSliderView::toggleMute()
{
    const double volume = m_volume.get();
    if (volume > 0) {
        m_previousVolume = volume;
        m_volume.set(0.0);
    } else {
        m_volume.set(m_previousVolume);
    }
    refresh();
}

void VolumeSliderView::toggleMaximum()
{
    const double volume = m_volume.get();
    if (volume < kMaximum) {
        m_previousVolume = volume;
        m_volume.set(kMaximum);
    } else {
        m_volume.set(m_previousVolume);
    }
    refresh();
}

void VolumeSliderView::dragTo(double x, double width)
{
    // Entering 100 % would give a haptic tick; desktops here have none.
    m_volume.set(volumeAt(x, width));
    refresh();
}

} // namespace Views
