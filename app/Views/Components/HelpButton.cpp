#include "Views/Components/HelpButton.h"

#include <QPainter>

namespace {

constexpr int diameter = 22;

} // namespace

HelpButton::HelpButton(std::function<void()> action, QWidget* parent)
    : QToolButton(parent)
    , m_action(std::move(action))
{
    setText(QStringLiteral("?"));
    setToolTip(tr("Help"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QToolButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

QSize HelpButton::sizeHint() const
{
    return {diameter, diameter};
}

void HelpButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(palette().color(isDown() ? QPalette::Midlight : QPalette::Button));
    painter.drawEllipse(circle);
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(rect(), Qt::AlignCenter, text());
}
