#include "Views/Components/TermsListEditor/EditableRowDelegate.h"

#include "Views/Styles/Symbols.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

namespace Views {

QRect EditableRowLayout::deleteButton(const QRect& row) const
{
    return QRect(row.right() - padding - buttonSize + 1, row.center().y() - buttonSize / 2, buttonSize, buttonSize);
}

QRect EditableRowLayout::editButton(const QRect& row) const
{
    return deleteButton(row).translated(-(buttonSize + buttonSpacing), 0);
}

QRect EditableRowLayout::textArea(const QRect& row) const
{
    QRect area = row.adjusted(padding, padding, -padding, -padding);
    area.setRight(editButton(row).left() - buttonSpacing);
    return area;
}

QRect EditableRowLayout::editorArea(const QRect& row) const
{
    QRect area = row.adjusted(padding, padding / 2, 0, -padding / 2);
    area.setRight(editButton(row).left() - buttonSpacing);
    return area;
}

EditableRowDelegate::EditableRowDelegate(EditableRowLayout layout, Roles roles, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_layout(layout)
    , m_roles(roles)
{
}

QPixmap EditableRowDelegate::tinted(const QIcon& icon, const QColor& colour, int size, qreal ratio)
{
    return Styles::tinted(icon, colour, size, ratio);
}

void EditableRowDelegate::paintLine(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, const QRect& area)
{
    const QString text
        = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, area.width());
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
}

std::optional<QPoint> EditableRowDelegate::leftClick(const QEvent* event)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return std::nullopt;
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return std::nullopt;
    return mouse->position().toPoint();
}

void EditableRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const QPalette& palette = option.palette;
    if (!index.data(m_roles.isEditing).toBool())
        paintTexts(painter, option, index);
    paintEditButton(painter, m_layout.editButton(option.rect), palette.color(QPalette::PlaceholderText));
    painter->drawPixmap(m_layout.deleteButton(option.rect),
        tinted(deleteIcon(), Qt::red, m_layout.buttonSize, painter->device()->devicePixelRatioF()));
    if (index.data(m_roles.hasDivider).toBool()) {
        painter->setPen(palette.color(QPalette::Mid));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    }
    painter->restore();
}

void EditableRowDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const
{
}

void EditableRowDelegate::updateEditorGeometry(
    QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    editor->setGeometry(m_layout.editorArea(option.rect));
}

bool EditableRowDelegate::eventFilter(QObject* watched, QEvent* event)
{
    return QObject::eventFilter(watched, event);
}

QString EditableRowDelegate::buttonTip(const QRect& row, const QPoint& position) const
{
    if (m_layout.editButton(row).contains(position))
        return tr("Edit");
    if (m_layout.deleteButton(row).contains(position))
        return tr("Remove");
    return {};
}

} // namespace Views
