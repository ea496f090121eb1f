#include "Views/Components/TermsListEditor/TermsListRowDelegate.h"

#include "Models/Settings/TermsListModel.h"
#include "Views/Styles/Symbols.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace Views {

namespace {

constexpr EditableRowLayout rowLayout{16};

} // namespace

TermsListRowDelegate::TermsListRowDelegate(TermsListModel* model, QObject* parent)
    : EditableRowDelegate(rowLayout, {TermsListModel::IsEditingRole, TermsListModel::HasDividerRole}, parent)
    , m_model(model)
{
}

QRect TermsListRowDelegate::deleteButtonRect(const QRect& row)
{
    return rowLayout.deleteButton(row);
}

QRect TermsListRowDelegate::editButtonRect(const QRect& row)
{
    return rowLayout.editButton(row);
}

QSize TermsListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const int line = std::max(option.fontMetrics.height(), rowLayout.buttonSize) + 8;
    return QSize(200, line + 2 * EditableRowLayout::padding);
}

void TermsListRowDelegate::paintTexts(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    paintLine(painter, option, index, rowLayout.textArea(option.rect));
}

void TermsListRowDelegate::paintEditButton(QPainter* painter, const QRect& button, const QColor& colour) const
{
    painter->drawPixmap(button,
        tinted(Styles::symbolIcon(QStringLiteral("pencil"), QApplication::style()), colour, rowLayout.buttonSize,
            painter->device()->devicePixelRatioF()));
}

QIcon TermsListRowDelegate::deleteIcon() const
{
    return Styles::symbolIcon(QStringLiteral("trash.fill"), QApplication::style());
}

QWidget* TermsListRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(m_model->texts().editPlaceholder);
    connect(field, &QLineEdit::textEdited, m_model, &TermsListModel::setEditingText);
    connect(field, &QLineEdit::returnPressed, m_model, &TermsListModel::commitEdit);
    return field;
}

void TermsListRowDelegate::setEditorData(QWidget* editor, const QModelIndex&) const
{
    auto* field = static_cast<QLineEdit*>(editor);
    if (field->text() != m_model->editingText())
        field->setText(m_model->editingText());
}

bool TermsListRowDelegate::editorEvent(
    QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const std::optional<QPoint> click = leftClick(event);
    if (!click)
        return false;
    const QUuid id = index.data(TermsListModel::IdRole).toUuid();
    if (editButtonRect(option.rect).contains(*click)) {
        m_model->beginEdit(id);
        return true;
    }
    if (deleteButtonRect(option.rect).contains(*click)) {
        m_model->removeItem(id);
        return true;
    }
    return false;
}

bool TermsListRowDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip) {
        const QString tip = buttonTip(option.rect, event->pos());
        if (!tip.isEmpty()) {
            QToolTip::showText(event->globalPos(), tip, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace Views
