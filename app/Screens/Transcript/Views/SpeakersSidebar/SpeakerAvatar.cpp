#include "Screens/Transcript/Views/SpeakersSidebar/SpeakerAvatar.h"

#include "Screens/Transcript/Models/SpeakerInitials.h"
#include "Utilities/Extensions/Color.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace TranscriptView {

namespace {

constexpr int dotSize = 20;
constexpr double ringWidth = 2.5;

// A palette dot: a filled circle, ringed in white when it is the current
// colour.
QIcon dotIcon(const QColor& color, bool ringed, qreal scale)
{
    QPixmap pixmap(QSize(dotSize, dotSize) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, dotSize, dotSize));
    if (ringed) {
        const double inset = ringWidth / 2;
        painter.setPen(QPen(Qt::white, ringWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(inset, inset, dotSize - ringWidth, dotSize - ringWidth));
    }
    return QIcon(pixmap);
}

} // namespace

SpeakerAvatar::SpeakerAvatar(const QString& content, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
    , m_color(color)
{
    setObjectName(QStringLiteral("SpeakerAvatar"));
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
}

void SpeakerAvatar::setContent(const QString& content)
{
    if (content == m_content)
        return;
    m_content = content;
    update();
}

void SpeakerAvatar::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

QString SpeakerAvatar::centre() const
{
    return SpeakerInitials::of(m_content);
}

bool SpeakerAvatar::fullDisc() const
{
    return SpeakerInitials::showsQuestionMark(m_content);
}

void SpeakerAvatar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(0.75, 0.75, size - 1.5, size - 1.5);
    QColor fill = m_color;
    if (!fullDisc())
        fill.setAlphaF(0.2f * m_color.alphaF());
    painter.setPen(QPen(m_color, 1.5));
    painter.setBrush(fill);
    painter.drawEllipse(disc);

    QFont font = this->font();
    font.setPixelSize(fullDisc() ? 12 : 11);
    font.setWeight(fullDisc() ? QFont::Medium : QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(fullDisc() ? QColor(Qt::white) : m_color);
    painter.drawText(rect(), Qt::AlignCenter, centre());
}

void SpeakerAvatar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QWidget::mouseReleaseEvent(event);
}

SpeakerColorPickerView::SpeakerColorPickerView(const QColor& selectedColor, QWidget* parent)
    : QWidget(parent)
    , m_ringed(SpeakerInitials::paletteIndex(selectedColor))
{
    setObjectName(QStringLiteral("SpeakerColorPickerView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    const QList<Color::SystemColor> palette = Color::standard();
    for (int i = 0; i < int(palette.size()); ++i) {
        const QColor color = dotColor(i);
        auto* dot = new QToolButton(this);
        dot->setObjectName(QStringLiteral("ColorDot"));
        dot->setAutoRaise(true);
        dot->setFixedSize(dotSize, dotSize);
        dot->setIconSize(QSize(dotSize, dotSize));
        dot->setIcon(dotIcon(color, m_ringed == i, devicePixelRatioF()));
        dot->setToolTip(palette.at(i).name);
        dot->setAccessibleName(palette.at(i).name);
        connect(dot, &QToolButton::clicked, this, [this, color] { Q_EMIT colorSelected(color); });
        row->addWidget(dot);
        m_dots.append(dot);
    }
}

QColor SpeakerColorPickerView::dotColor(int index)
{
    return QColor::fromRgb(QRgb(Color::standard().at(index).rgb));
}

} // namespace TranscriptView
