#include "Screens/Settings/Views/FindAndReplaceRowDelegate.h"

#include "Screens/Settings/Models/FindAndReplacePage.h"
#include "Views/Styles/Symbols.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolTip>

namespace Views {

namespace {

constexpr EditableRowLayout rowLayout{14};
constexpr int arrowSize = 12;
constexpr int gap = 6;

QIcon symbol(const char* name)
{
    return Styles::symbolIcon(QString::fromLatin1(name), QApplication::style());
}

// The arrow between a find text and its replacement, drawn rather than
// taken from the icon theme: a tinted stand-in from the style would lose
// its shape.
void drawArrow(QPainter* painter, const QRectF& box, const QColor& colour)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    const double y = box.center().y();
    const double head = box.width() * 0.35;
    painter->drawLine(QPointF(box.left() + 1, y), QPointF(box.right() - 1, y));
    painter->drawPolyline(QList<QPointF>{QPointF(box.right() - 1 - head, y - head), QPointF(box.right() - 1, y),
        QPointF(box.right() - 1 - head, y + head)});
    painter->restore();
}

// The Edit button's pencil, drawn for the same reason.
void drawPencil(QPainter* painter, const QRectF& box, const QColor& colour)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 1.6);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    const QRectF b = box.adjusted(1.5, 1.5, -1.5, -1.5);
    const double w = b.width();
    // A slanted body from the top right to a point at the bottom left.
    painter->drawPolygon(QPolygonF{QPointF(b.left() + w * 0.72, b.top()), QPointF(b.right(), b.top() + w * 0.28),
        QPointF(b.left() + w * 0.28, b.bottom()), QPointF(b.left(), b.bottom()), QPointF(b.left(), b.bottom() - w * 0.28)});
    painter->drawLine(QPointF(b.left() + w * 0.56, b.top() + w * 0.16), QPointF(b.right() - w * 0.16, b.top() + w * 0.44));
    painter->restore();
}

// The find text takes at most half of the text area, the arrow follows it,
// and the replacement takes what is left.
struct Parts {
    QRect original;
    QRect arrow;
    QRect replacement;
};

Parts partsOf(const QRect& row, const QFontMetrics& metrics, const QString& original)
{
    const QRect area = rowLayout.textArea(row);
    const int originalWidth = std::min(metrics.horizontalAdvance(original) + 1, std::max(0, area.width() / 2));
    Parts parts;
    parts.original = QRect(area.left(), area.top(), originalWidth, area.height());
    parts.arrow
        = QRect(parts.original.right() + 1 + gap, area.center().y() - arrowSize / 2 + 1, arrowSize, arrowSize);
    parts.replacement = QRect(parts.arrow.right() + 1 + gap, area.top(),
        std::max(0, area.right() - parts.arrow.right() - gap), area.height());
    return parts;
}

} // namespace

ReplacementFields::ReplacementFields(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(gap);
    m_original = new QLineEdit(this);
    m_original->setPlaceholderText(tr("Find"));
    m_original->setAccessibleName(tr("Find"));
    m_original->setObjectName(QStringLiteral("findField"));
    m_replacement = new QLineEdit(this);
    m_replacement->setPlaceholderText(tr("Replace"));
    m_replacement->setAccessibleName(tr("Replace"));
    m_replacement->setObjectName(QStringLiteral("replaceField"));
    auto* arrow = new QLabel(this);
    QPixmap picture(QSize(arrowSize, arrowSize) * devicePixelRatioF());
    picture.setDevicePixelRatio(devicePixelRatioF());
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        drawArrow(&painter, QRectF(0, 0, arrowSize, arrowSize), palette().color(QPalette::Text));
    }
    arrow->setPixmap(picture);
    arrow->setAccessibleName(tr("replaced by"));
    layout->addWidget(m_original, 1);
    layout->addWidget(arrow);
    layout->addWidget(m_replacement, 1);
    setFocusProxy(m_original);
}

FindAndReplaceRowDelegate::FindAndReplaceRowDelegate(FindAndReplacePage* page, QObject* parent)
    : EditableRowDelegate(rowLayout, {FindAndReplacePage::IsEditingRole, FindAndReplacePage::HasDividerRole}, parent)
    , m_page(page)
{
}

QRect FindAndReplaceRowDelegate::deleteButtonRect(const QRect& row)
{
    return rowLayout.deleteButton(row);
}

QRect FindAndReplaceRowDelegate::editButtonRect(const QRect& row)
{
    return rowLayout.editButton(row);
}

QRect FindAndReplaceRowDelegate::noReplacementRect(
    const QRect& row, const QFontMetrics& metrics, const QString& original)
{
    const QRect area = partsOf(row, metrics, original).replacement;
    return QRect(area.left(), area.center().y() - arrowSize / 2 + 1, arrowSize, arrowSize);
}

QSize FindAndReplaceRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Tall enough for the fields of the edit row.
    const int line = std::max(option.fontMetrics.height(), rowLayout.buttonSize) + 10;
    return QSize(240, line + 2 * EditableRowLayout::padding);
}

void FindAndReplaceRowDelegate::paintTexts(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QPalette& palette = option.palette;
    const QString original = index.data(FindAndReplacePage::OriginalRole).toString();
    const QString replacement = index.data(FindAndReplacePage::ReplacementRole).toString();
    const Parts parts = partsOf(option.rect, option.fontMetrics, original);
    const int flags = Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine;
    painter->setPen(palette.color(QPalette::Text));
    painter->drawText(
        parts.original, flags, option.fontMetrics.elidedText(original, Qt::ElideRight, parts.original.width()));
    drawArrow(painter, parts.arrow, palette.color(QPalette::Text));
    if (replacement.isEmpty()) {
        painter->drawPixmap(noReplacementRect(option.rect, option.fontMetrics, original),
            tinted(symbol("xmark.circle.fill"), Qt::gray, arrowSize, painter->device()->devicePixelRatioF()));
    } else {
        painter->drawText(parts.replacement, flags,
            option.fontMetrics.elidedText(replacement, Qt::ElideRight, parts.replacement.width()));
    }
}

void FindAndReplaceRowDelegate::paintEditButton(QPainter* painter, const QRect& button, const QColor& colour) const
{
    drawPencil(painter, button, colour);
}

QIcon FindAndReplaceRowDelegate::deleteIcon() const
{
    return symbol("trash.fill");
}

QWidget* FindAndReplaceRowDelegate::createEditor(
    QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* fields = new ReplacementFields(parent);
    fields->setObjectName(QStringLiteral("editRow"));
    FindAndReplacePage* page = m_page;
    connect(fields->original(), &QLineEdit::textEdited, page, &FindAndReplacePage::setEditingOriginal);
    connect(fields->replacement(), &QLineEdit::textEdited, page, &FindAndReplacePage::setEditingReplacement);
    connect(fields->original(), &QLineEdit::returnPressed, page, &FindAndReplacePage::returnInEditOriginal);
    connect(fields->replacement(), &QLineEdit::returnPressed, page, &FindAndReplacePage::returnInEditReplacement);
    return fields;
}

void FindAndReplaceRowDelegate::setEditorData(QWidget* editor, const QModelIndex&) const
{
    auto* fields = static_cast<ReplacementFields*>(editor);
    if (fields->original()->text() != m_page->editingOriginal())
        fields->original()->setText(m_page->editingOriginal());
    if (fields->replacement()->text() != m_page->editingReplacement())
        fields->replacement()->setText(m_page->editingReplacement());
}

bool FindAndReplaceRowDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip) {
        QString tip = buttonTip(option.rect, event->pos());
        if (tip.isEmpty() && !index.data(FindAndReplacePage::IsEditingRole).toBool()
            && index.data(FindAndReplacePage::ReplacementRole).toString().isEmpty()
            && noReplacementRect(
                option.rect, option.fontMetrics, index.data(FindAndReplacePage::OriginalRole).toString())
                   .contains(event->pos()))
            tip = tr("No replacement");
        if (!tip.isEmpty()) {
            QToolTip::showText(event->globalPos(), tip, view);
            return true;
        }
        QToolTip::hideText();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace Views
