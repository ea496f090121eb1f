#include "Features/Summarization/Views/PromptCloudView.h"

#include "Features/Prompts/Models/PromptColor.h"
#include "Features/Prompts/Views/PromptIconView.h"
#include "Views/Components/WrapLayout.h"
#include "Views/Styles/PlatformColors.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace Summarization {

namespace {

constexpr int chipSpacing = 12;
constexpr int chipLineSpacing = 10;
constexpr qreal chipRadius = 10;
constexpr double chipIconSize = 14;
constexpr double iconBackground = 22;
constexpr int chipPaddingX = 14;
constexpr int chipPaddingY = 8;
constexpr int iconTitleGap = 8;

QColor chipFill(const QPalette& palette)
{
    return Styles::appearanceOf(palette) == Styles::Appearance::dark ? QColor::fromRgbF(0.72f, 0.69f, 0.64f)
                                                                    : QColor::fromRgbF(1.0f, 0.97f, 0.93f);
}

} // namespace

PromptChip::PromptChip(const Prompts::Prompt& prompt, QWidget* parent)
    : QAbstractButton(parent)
    , m_prompt(prompt)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(prompt.title);
    setToolTip(QString());
}

QSize PromptChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int width = chipPaddingX * 2 + int(iconBackground) + iconTitleGap
        + metrics.horizontalAdvance(m_prompt.title) + 2; // room for the shadow
    const int height = chipPaddingY * 2 + std::max(int(iconBackground), metrics.height()) + 2;
    return {width, height};
}

QPainterPath floatingShape(QPainter& painter, const QRectF& rect, qreal radius)
{
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape.translated(1, 1), QColor(0, 0, 0, int(0.33 * 255)));
    return shape;
}

void PromptChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF chip = QRectF(rect()).adjusted(0.5, 0.5, -1.5, -1.5);
    const QPainterPath shape = floatingShape(painter, chip, chipRadius);
    QColor fill = chipFill(palette());
    if (isDown())
        fill = fill.darker(108);
    painter.fillPath(shape, fill);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawPath(shape);
    }

    const QRectF tile(chip.left() + chipPaddingX, chip.center().y() - iconBackground / 2, iconBackground,
        iconBackground);
    Prompts::PromptIconView::paint(&painter, tile, m_prompt.icon,
        Prompts::PromptColor::displayColor(m_prompt.iconColor), chipIconSize, style());

    // The title is plain text: the painter draws no markup.
    painter.setPen(Qt::black);
    const QRectF text(tile.right() + iconTitleGap, chip.top(), chip.right() - tile.right() - iconTitleGap, chip.height());
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, m_prompt.title);
}

PromptCloudView::PromptCloudView(QWidget* parent)
    : QWidget(parent)
    , m_chipArea(new QWidget(this))
    , m_chips(new ::Views::WrapLayout(chipSpacing, chipLineSpacing, m_chipArea))
{
    auto* heading = new QLabel(tr("Choose a prompt to start the summarization:"), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    heading->setForegroundRole(QPalette::PlaceholderText);
    m_chips->setContentsMargins(24, 12, 24, 12);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(heading);
    column->addWidget(m_chipArea);
}

void PromptCloudView::setPrompts(const QList<Prompts::Prompt>& prompts)
{
    // A chip may be the one whose click led here: it goes on a later turn.
    while (QLayoutItem* item = m_chips->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_chipList.clear();
    for (const Prompts::Prompt& prompt : prompts) {
        auto* chip = new PromptChip(prompt, m_chipArea);
        m_chipList.append(chip);
        connect(chip, &QAbstractButton::clicked, this, [this, chip] { Q_EMIT promptSelected(chip->prompt()); });
        m_chips->addWidget(chip);
    }
    updateGeometry();
}

QList<PromptChip*> PromptCloudView::chips() const
{
    return m_chipList;
}

} // namespace Summarization
