#include "Views/Components/SettingsBanner.h"

#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr double kCornerRadius = 12.0;

} // namespace

SettingsBanner::SettingsBanner(const QString& resource, QWidget* parent)
    : QWidget(parent)
    , m_resource(resource)
{
    m_aspect = QImageReader(resource).size();
    if (m_aspect.isEmpty())
        m_aspect = QSizeF(3, 1);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(tr("Record meetings"));
}

int SettingsBanner::heightForWidth(int width) const
{
    return qRound(width * m_aspect.height() / m_aspect.width());
}

QSize SettingsBanner::sizeHint() const
{
    return {480, heightForWidth(480)};
}

void SettingsBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Fitted into the width, never stretched, should the layout give a
    // height that does not match.
    QSizeF size = m_aspect;
    size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
    const QRectF target(QPointF(0, 0), size);
    QPainterPath clip;
    clip.addRoundedRect(target, kCornerRadius, kCornerRadius);
    painter.setClipPath(clip);
    const QSize pixels = target.size().toSize();
    painter.drawPixmap(target.topLeft(), QIcon(m_resource).pixmap(pixels, devicePixelRatioF()));
}
