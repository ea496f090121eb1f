#include "Features/Prompts/Views/PromptRowDelegate.h"

#include "Features/Prompts/Models/ScopedListPresenter.h"
#include "Features/Prompts/Views/PromptIconView.h"
#include "Views/Styles/Symbols.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace Prompts {

namespace {

constexpr Views::EditableRowLayout rowLayout{16};
constexpr int tileSize = 26;
constexpr double symbolSize = 16;
constexpr int iconSpacing = 10;

QRect titleRect(const QRect& row)
{
    QRect area = rowLayout.textArea(row);
    area.setLeft(PromptRowDelegate::iconRect(row).right() + 1 + iconSpacing);
    return area;
}

} // namespace

PromptRowDelegate::PromptRowDelegate(QObject* parent)
    : EditableRowDelegate(rowLayout, {-1, ScopedListPresenter::HasDividerRole}, parent)
{
}

QRect PromptRowDelegate::iconRect(const QRect& row)
{
    const QRect area = rowLayout.textArea(row);
    return QRect(area.left(), row.center().y() - tileSize / 2 + 1, tileSize, tileSize);
}

PromptRowDelegate::Part PromptRowDelegate::partAt(const QRect& row, const QPoint& position)
{
    if (iconRect(row).contains(position))
        return Part::icon;
    if (rowLayout.editButton(row).contains(position))
        return Part::edit;
    if (rowLayout.deleteButton(row).contains(position))
        return Part::remove;
    if (titleRect(row).contains(position))
        return Part::title;
    return Part::none;
}

QSize PromptRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(200, std::max(tileSize, option.fontMetrics.height()) + 2 * Views::EditableRowLayout::padding + 2);
}

void PromptRowDelegate::paintTexts(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    PromptIconView::paint(painter, QRectF(iconRect(option.rect)), index.data(ScopedListPresenter::IconRole).toString(),
        index.data(ScopedListPresenter::IconColorRole).value<QColor>(), symbolSize,
        option.widget ? option.widget->style() : QApplication::style());
    paintLine(painter, option, index, titleRect(option.rect));
}

void PromptRowDelegate::paintEditButton(QPainter* painter, const QRect& button, const QColor& colour) const
{
    painter->drawPixmap(button,
        Styles::tintedSymbol(QStringLiteral("pencil"), colour, rowLayout.buttonSize,
            painter->device()->devicePixelRatioF(), QApplication::style()));
}

QIcon PromptRowDelegate::deleteIcon() const
{
    return Styles::symbolIcon(QStringLiteral("trash.fill"), QApplication::style());
}

bool PromptRowDelegate::editorEvent(
    QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const std::optional<QPoint> click = leftClick(event);
    if (!click)
        return false;
    const Part part = partAt(option.rect, *click);
    if (part == Part::none)
        return false;
    Q_EMIT partClicked(index, part);
    return true;
}

bool PromptRowDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip) {
        QString tip;
        switch (partAt(option.rect, event->pos())) {
        case Part::edit:
            tip = tr("Edit Prompt");
            break;
        case Part::remove:
            tip = tr("Delete Prompt");
            break;
        default:
            break;
        }
        if (!tip.isEmpty()) {
            QToolTip::showText(event->globalPos(), tip, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace Prompts
