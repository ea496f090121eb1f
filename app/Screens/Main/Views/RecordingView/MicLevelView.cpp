#include "Screens/Main/Views/RecordingView/MicLevelView.h"

#include "Features/Recording/LevelsListener.h"
#include "Features/Recording/SheetIndicators.h"
#include "Views/Styles/PlatformColors.h"
#include "Views/Styles/Symbols.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int iconWidth = 40;
constexpr int spacing = 10;
constexpr int segmentWidth = 10;
constexpr int segmentHeight = 20;
constexpr int segmentGap = 6;

} // namespace

MicLevelView::MicLevelView(AudioMeterType type, Recording::LevelsListener& listener, QWidget* parent)
    : QWidget(parent)
    , m_type(std::move(type))
    , m_listener(&listener)
{
    setAccessibleName(m_type.kind == AudioMeterType::microphone ? tr("Microphone level") : tr("System audio level"));
    connect(&listener, &Recording::LevelsListener::currentLevelChanged, this, [this] {
        m_level = m_listener ? m_listener->currentLevel() : 0;
        update();
    });
}

void MicLevelView::setState(Recording::State::Kind state)
{
    m_state = state;
    update();
}

QList<bool> MicLevelView::litSegments() const
{
    return Recording::SheetIndicators::litSegments(m_level, m_state);
}

QString MicLevelView::symbolName() const
{
    if (m_type.kind == AudioMeterType::systemAudio)
        return m_type.appIconName.isEmpty() ? QStringLiteral("macwindow") : m_type.appIconName;
    return m_type.enabled ? QStringLiteral("mic.fill") : QStringLiteral("microphone.badge.xmark.fill");
}

void MicLevelView::setScale(double scale)
{
    m_scale = scale;
    update();
}

QSize MicLevelView::sizeHint() const
{
    const int segments = Recording::SheetIndicators::meterSegments * (segmentWidth + segmentGap);
    return {iconWidth + spacing + segments, 28};
}

void MicLevelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.scale(m_scale, m_scale);
    painter.translate(-centre);
    const Styles::Appearance appearance = Styles::appearanceOf(palette());
    const QColor primary = Styles::paint(Styles::PlatformColor::label).resolve(appearance, palette());

    // An application's own icon when the theme has it, else a symbol.
    QRect iconArea(0, 0, iconWidth, std::min(height(), 28));
    iconArea.moveTop((height() - iconArea.height()) / 2);
    QIcon icon = m_type.kind == AudioMeterType::systemAudio && !m_type.appIconName.isEmpty()
        ? QIcon::fromTheme(m_type.appIconName)
        : QIcon();
    if (!icon.isNull()) {
        icon.paint(&painter, iconArea);
    } else {
        const QString symbol = m_type.kind == AudioMeterType::systemAudio ? QStringLiteral("macwindow") : symbolName();
        const QPixmap picture = Styles::tintedSymbol(symbol, primary, 24, devicePixelRatioF(), style());
        if (!picture.isNull()) {
            QRect target(0, 0, 24, 24);
            target.moveCenter(iconArea.center());
            painter.drawPixmap(target, picture);
        }
    }

    const QList<bool> lit = litSegments();
    QColor unlit = Styles::paint(Styles::PlatformColor::systemGray).resolve(appearance, palette());
    unlit.setAlphaF(0.1);
    const QColor green(52, 199, 89);
    int x = iconWidth + spacing;
    const int y = (height() - segmentHeight) / 2;
    for (const bool on : lit) {
        QPainterPath segment;
        segment.addRoundedRect(QRectF(x, y, segmentWidth, segmentHeight), 3, 3);
        painter.fillPath(segment, on ? green : unlit);
        x += segmentWidth + segmentGap;
    }
}
