#include "Views/Components/TermsListEditor/TermsListRowDelegate.h"

#include "Models/Settings/TermsListModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace Views {

namespace {

constexpr int padding = 6;
constexpr int buttonSize = 16;
constexpr int buttonSpacing = 12;

QIcon themedIcon(const char* name, QStyle::StandardPixmap fallback)
{
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
    return icon.isNull() ? QApplication::style()->standardIcon(fallback) : icon;
}

// The icon in one colour, as the row's buttons show it.
QPixmap tinted(const QIcon& icon, const QColor& colour, qreal ratio)
{
    QPixmap pixmap = icon.pixmap(QSize(buttonSize, buttonSize), ratio);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    return pixmap;
}

QRect textRect(const QRect& row)
{
    QRect rect = row.adjusted(padding, padding, -padding, -padding);
    rect.setRight(TermsListRowDelegate::editButtonRect(row).left() - buttonSpacing);
    return rect;
}

} // namespace

TermsListRowDelegate::TermsListRowDelegate(TermsListModel* model, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
{
}

QRect TermsListRowDelegate::deleteButtonRect(const QRect& row)
{
    return QRect(row.right() - padding - buttonSize + 1, row.center().y() - buttonSize / 2, buttonSize, buttonSize);
}

QRect TermsListRowDelegate::editButtonRect(const QRect& row)
{
    return deleteButtonRect(row).translated(-(buttonSize + buttonSpacing), 0);
}

QSize TermsListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const int line = std::max(option.fontMetrics.height(), buttonSize) + 8;
    return QSize(200, line + 2 * padding);
}

void TermsListRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const QPalette& palette = option.palette;
    if (!index.data(TermsListModel::IsEditingRole).toBool()) {
        const QString text = option.fontMetrics.elidedText(
            index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect(option.rect).width());
        painter->setPen(palette.color(QPalette::Text));
        painter->drawText(textRect(option.rect), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    }
    const qreal ratio = painter->device()->devicePixelRatioF();
    painter->drawPixmap(editButtonRect(option.rect),
        tinted(themedIcon("document-edit", QStyle::SP_FileDialogDetailedView), palette.color(QPalette::PlaceholderText),
            ratio));
    painter->drawPixmap(
        deleteButtonRect(option.rect), tinted(themedIcon("edit-delete", QStyle::SP_TrashIcon), Qt::red, ratio));
    if (index.data(TermsListModel::HasDividerRole).toBool()) {
        painter->setPen(palette.color(QPalette::Mid));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    }
    painter->restore();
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

void TermsListRowDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const
{
    // The text goes to the page only when the edit is committed.
}

void TermsListRowDelegate::updateEditorGeometry(
    QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    QRect rect = option.rect.adjusted(padding, padding / 2, 0, -padding / 2);
    rect.setRight(editButtonRect(option.rect).left() - buttonSpacing);
    editor->setGeometry(rect);
}

bool TermsListRowDelegate::editorEvent(
    QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QUuid id = index.data(TermsListModel::IdRole).toUuid();
    if (editButtonRect(option.rect).contains(mouse->position().toPoint())) {
        m_model->beginEdit(id);
        return true;
    }
    if (deleteButtonRect(option.rect).contains(mouse->position().toPoint())) {
        m_model->removeItem(id);
        return true;
    }
    return false;
}

bool TermsListRowDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip) {
        if (editButtonRect(option.rect).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), tr("Edit"), view);
            return true;
        }
        if (deleteButtonRect(option.rect).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), tr("Remove"), view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

bool TermsListRowDelegate::eventFilter(QObject* watched, QEvent* event)
{
    return QObject::eventFilter(watched, event);
}

} // namespace Views
