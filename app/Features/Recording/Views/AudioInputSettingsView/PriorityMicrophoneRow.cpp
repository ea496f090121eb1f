/*
 * Draws a priority-list row and supplies the remove button of unavailable rows. The geometry
 * helpers work inward from the row's edges: the symbol from the left, the handle from the right,
 * and the button to the left of the handle. Painting and editor placement use the same helpers, so
 * the text ends before the real button begins. The delegate keeps no state of its own;
 * availability, activity and transport come from model roles, and the dragged row from the list
 * view.
 */
#include "Features/Recording/Views/AudioInputSettingsView/PriorityMicrophoneRow.h"

#include "Models/MicrophoneMode/PriorityListModel.h"
#include "Features/Recording/Views/AudioInputSettingsView/MicrophoneDeviceType.h"
#include "Features/Recording/Views/AudioInputSettingsView/PriorityListView.h"
#include "Views/Styles/PlatformColors.h"
#include "Views/Styles/Symbols.h"

#include <QPainter>
#include <QToolButton>

namespace {

constexpr int symbolSize = 24;
constexpr int handleSize = 16;
constexpr int buttonSize = 20;
constexpr int spacing = 12;

// QRect's center rounds down for even heights, and the added 1 makes up for it. In a row 36 high
// starting at 0 the center is 17, so the symbol starts at 17 - 12 + 1 = 6 and leaves 6 pixels
// above and below.
QRect symbolRect(const QRect& row)
{
    return QRect(row.left() + PriorityMicrophoneRow::inset, row.center().y() - symbolSize / 2 + 1, symbolSize,
        symbolSize);
}

// right() is the last pixel inside the rectangle, hence the added 1. A row 300 wide starting at 0
// has right() 299, so the handle starts at 278, ends at 293 and leaves the inset of 6 free.
QRect handleRect(const QRect& row)
{
    return QRect(row.right() - PriorityMicrophoneRow::inset - handleSize + 1, row.center().y() - handleSize / 2 + 1,
        handleSize, handleSize);
}

} // namespace

QRect PriorityMicrophoneRow::removeButtonRect(const QRect& row)
{
    const QRect handle = handleRect(row);
    // Continuing that 300-pixel row, the button starts at 278 - 12 - 20 = 246 and ends at 265, 12
    // pixels short of the handle.
    return QRect(handle.left() - spacing - buttonSize, row.center().y() - buttonSize / 2 + 1, buttonSize, buttonSize);
}

QSize PriorityMicrophoneRow::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // 28 plus 4 above and below gives 36 for each row, with or without the "Unavailable" caption,
    // so a row keeps its height when its device comes or goes.
    return QSize(200, rowHeight + 2 * 4);
}

void PriorityMicrophoneRow::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool available = index.data(PriorityListModel::AvailableRole).toBool();
    const bool active = index.data(PriorityListModel::ActiveRole).toBool();
    // Null when the delegate paints for another kind of widget; then no row counts as dragged.
    const auto* list = qobject_cast<const PriorityListView*>(option.widget);
    const Styles::Appearance appearance = Styles::appearanceOf(option.palette);
    const QColor primary = Styles::paint(Styles::PlatformColor::label).resolve(appearance, option.palette);
    const QColor secondary = Styles::paint(Styles::PlatformColor::secondaryLabel).resolve(appearance, option.palette);
    const qreal ratio = painter->device()->devicePixelRatioF();

    // Opacity, font and pen are changed below and the painter is shared with the other rows, so
    // the matching restore() must be reached on every path.
    painter->save();
    // The row being dragged stays in place, half transparent, until the drop.
    if (list && list->draggedRow() == index.row())
        painter->setOpacity(0.5);
    if (option.state & QStyle::State_HasFocus) {
        QColor focus = option.palette.highlight().color();
        focus.setAlphaF(0.15);
        painter->fillRect(option.rect, focus);
    }

    const auto type = MicrophoneDeviceType::fromTransport(
        Devices::TransportType(index.data(PriorityListModel::TransportRole).toInt()));
    const QStyle* style = option.widget ? option.widget->style() : nullptr;
    const QRect symbolArea = symbolRect(option.rect);
    // The symbol is drawn 18 pixels wide in the middle of its 24-pixel area, while the text is
    // aligned to the full area.
    QRect symbolDrawn(0, 0, symbolSize - 6, symbolSize - 6);
    symbolDrawn.moveCenter(symbolArea.center());
    const QPixmap symbol
        = Styles::tintedSymbol(type.symbolName(), available ? primary : secondary, symbolDrawn.width(), ratio, style);
    if (!symbol.isNull())
        painter->drawPixmap(symbolDrawn, symbol);

    const int textLeft = symbolArea.right() + 1 + spacing;
    // In a 300-pixel row the text starts at 42. It ends at 266 for an available row and at 234 for
    // an unavailable one, which leaves room for the button.
    const int textRight = (available ? handleRect(option.rect).left() : removeButtonRect(option.rect).left()) - spacing;
    QFont nameFont = option.font;
    nameFont.setBold(active);
    const QFontMetrics nameMetrics(nameFont);
    QFont captionFont = option.font;
    captionFont.setPointSizeF(option.font.pointSizeF() * 0.85);
    const QFontMetrics captionMetrics(captionFont);
    // The caption and its gap of 2 count only when they are drawn, so a lone name or the two lines
    // together are centered in the row.
    const int textHeight = nameMetrics.height() + (available ? 0 : 2 + captionMetrics.height());
    int y = option.rect.center().y() - textHeight / 2 + 1;
    // In a very narrow row the right limit can fall left of the start; the width then stays at 0
    // instead of going negative.
    const int width = std::max(0, textRight - textLeft);
    painter->setFont(nameFont);
    painter->setPen(available ? primary : secondary);
    painter->drawText(QRect(textLeft, y, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
    if (!available) {
        y += nameMetrics.height() + 2;
        painter->setFont(captionFont);
        painter->setPen(secondary);
        painter->drawText(QRect(textLeft, y, width, captionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            tr("Unavailable"));
    }

    QColor tertiary = secondary;
    // Scales the color's existing alpha, so a secondary color that is already translucent gets
    // fainter still.
    tertiary.setAlphaF(tertiary.alphaF() * 0.6);
    const QPixmap handle = Styles::tintedSymbol(QStringLiteral("line.3.horizontal"), tertiary, handleSize, ratio, style);
    if (!handle.isNull())
        painter->drawPixmap(handleRect(option.rect), handle);
    painter->restore();
}

// Only creates the button, owned by `parent`. The settings page opens it for unavailable rows and
// connects the click, because the delegate has no way to remove a row itself.
QWidget* PriorityMicrophoneRow::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("RemoveFromList"));
    button->setAutoRaise(true);
    button->setToolTip(tr("Remove from list"));
    button->setAccessibleName(tr("Remove from list"));
    button->setIcon(Styles::symbolIcon(QStringLiteral("minus.circle.fill"), parent->style()));
    button->setIconSize(QSize(buttonSize - 4, buttonSize - 4));
    // Reachable with the Tab key, while a mouse click does not move the focus to it.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

void PriorityMicrophoneRow::updateEditorGeometry(
    QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Uses the rectangle that paint() keeps clear of text, so the button follows the row when the
    // list is resized.
    editor->setGeometry(removeButtonRect(option.rect));
}
