#include "Features/History/Views/ItemDelegate.h"

#include "Features/History/Models/ListModel.h"
#include "Features/History/Models/Model.h"
#include "Features/History/Models/RowActions.h"
#include "Views/Styles/Symbols.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace History {

namespace {

constexpr int markSize = 18;
constexpr int padding = 8;
constexpr int lineGap = 4;
constexpr const char* actionsProperty = "rowActions";

// The base symbols of job symbols we draw with another picture of ours.
struct JobSymbol {
    const char* base;
    const char* own;
};

constexpr JobSymbol jobSymbols[] = {
    {"ov_logo", "doc.text"},
};

// The share of the mark a badge covers, at its lower right.
constexpr qreal badgeShare = 0.6;

const QColor warningColor(0xff, 0x95, 0x00);

QFont titleFont(const QStyleOptionViewItem& option)
{
    QFont font = option.font;
    font.setWeight(QFont::Medium);
    return font;
}

QFont detailFont(const QStyleOptionViewItem& option)
{
    QFont font = option.font;
    font.setPointSizeF(font.pointSizeF() * 0.9);
    return font;
}

// The rename field's outline: red while the typed name is blank.
void showValidity(QLineEdit* field, bool valid)
{
    field->setStyleSheet(valid ? QStringLiteral("QLineEdit { border: 1px solid transparent; border-radius: 4px; }")
                               : QStringLiteral("QLineEdit { border: 1px solid red; border-radius: 4px; }"));
    field->setProperty("invalid", !valid);
}

} // namespace

ItemDelegate::ItemDelegate(const Model& history, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_history(history)
{
}

QPixmap ItemDelegate::jobMark(const QString& symbol, const QColor& color, int size, qreal ratio, Status status)
{
    // "custom.waveform.badge.arrow.down" is the waveform with a download's
    // badge; a meeting service's logo keeps its own colours.
    QString base = symbol.startsWith(u"custom.") ? symbol.mid(7) : symbol;
    QString badge;
    if (const qsizetype at = base.indexOf(QLatin1String(".badge.")); at >= 0) {
        badge = base.mid(at + 7);
        base.truncate(at);
    }
    for (const JobSymbol& mapped : jobSymbols) {
        if (base == QLatin1String(mapped.base))
            base = QString::fromLatin1(mapped.own);
    }
    QPixmap mark = Styles::ownSymbol(base, color, size, ratio);
    if (mark.isNull())
        mark = Styles::ownSymbol(QStringLiteral("doc.text"), color, size, ratio);

    // The status says more than the kind's badge, so it takes its place.
    QString badgeSymbol;
    QColor badgeColor = color;
    switch (status) {
    case Status::interrupted:
        badgeSymbol = QStringLiteral("exclamationmark.triangle.fill");
        badgeColor = warningColor;
        break;
    case Status::notTranscribed:
        // Nothing failed: the job waits for a transcription, so its mark is
        // in the row's own colour, and its date line says so in words.
        badgeSymbol = QStringLiteral("minus.circle.fill");
        break;
    case Status::transcribing: badgeSymbol = QStringLiteral("clock.fill"); break;
    case Status::done:
        if (badge == QLatin1String("exclamationmark")) {
            badgeSymbol = QStringLiteral("exclamationmark.triangle.fill");
            badgeColor = warningColor;
        } else if (badge == QLatin1String("arrow.down")) {
            badgeSymbol = QStringLiteral("arrow.down.circle.fill");
        }
        break;
    }
    if (badgeSymbol.isEmpty() || mark.isNull())
        return mark;
    const int side = qRound(size * badgeShare);
    const QPixmap drawn = Styles::ownSymbol(badgeSymbol, badgeColor, side, ratio);
    QPainter painter(&mark);
    // A gap around the badge keeps it apart from the picture under it.
    const QRectF place(size - side, size - side, side, side);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(place.adjusted(-1, -1, 1, 1));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawPixmap(place.topLeft(), drawn);
    return mark;
}

QString ItemDelegate::titleText(const QString& title, const QFontMetrics& metrics, int width)
{
    // Job names made from a date and time ("Recording 2026-12-19 at
    // 01.19.57 PM") differ at their ends, so the middle gives way.
    return metrics.elidedText(title, Qt::ElideMiddle, width);
}

void ItemDelegate::reserveTrailing(const QString& id, int width)
{
    m_reservedId = id;
    m_reservedWidth = id.isEmpty() ? 0 : std::max(0, width);
}

QRect ItemDelegate::textArea(const QRect& row, const QString& id) const
{
    QRect area = row.adjusted(padding + markSize + padding, padding, -padding - 2, -padding);
    if (!id.isEmpty() && id == m_reservedId)
        area.setRight(std::max(area.left(), row.right() - m_reservedWidth - padding));
    return area;
}

QSize ItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QFontMetrics detail(detailFont(option));
    if (index.data(ListModel::headerRole).toBool())
        return {option.rect.width(), detail.height() + 2 * lineGap + padding};
    const QFontMetrics title(titleFont(option));
    return {option.rect.width(), title.height() + lineGap + detail.height() + 2 * padding};
}

void ItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& given, const QModelIndex& index) const
{
    QStyleOptionViewItem option = given;
    initStyleOption(&option, index);
    if (index.data(ListModel::headerRole).toBool()) {
        paintHeader(painter, option, index);
        return;
    }
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The list's own highlight marks the open job; selection mode shows none.
    if (m_history.isSelecting())
        option.state &= ~QStyle::State_Selected;
    option.text.clear();
    option.icon = QIcon();
    style->drawControl(QStyle::CE_ItemViewItem, &option, painter, widget);

    const QRect area = option.rect.adjusted(padding, padding, -padding - 2, -padding);
    const QRect mark(area.left(), area.top(), markSize, markSize);
    paintMark(painter, mark, option, index);

    const QRect text = textArea(option.rect, index.data(ListModel::idRole).toString());
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    const QColor primary = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    QColor secondary = primary;
    secondary.setAlphaF(0.6);

    painter->save();
    const QFont title = titleFont(option);
    const QFontMetrics titleMetrics(title);
    painter->setFont(title);
    painter->setPen(primary);
    const QRect titleLine(text.left(), text.top(), text.width(), titleMetrics.height());
    painter->drawText(titleLine, Qt::AlignLeft | Qt::AlignVCenter,
        titleText(index.data(ListModel::titleRole).toString(), titleMetrics, titleLine.width()));

    const QFont detail = detailFont(option);
    const QFontMetrics detailMetrics(detail);
    painter->setFont(detail);
    painter->setPen(secondary);
    const QRect dateLine(text.left(), titleLine.bottom() + lineGap, text.width(), detailMetrics.height());
    const QString duration = index.data(ListModel::durationRole).toString();
    const int durationWidth = duration.isEmpty() ? 0 : detailMetrics.horizontalAdvance(duration) + padding;
    painter->drawText(dateLine.adjusted(0, 0, -durationWidth, 0), Qt::AlignLeft | Qt::AlignVCenter,
        detailMetrics.elidedText(
            index.data(ListModel::subtitleRole).toString(), Qt::ElideRight, dateLine.width() - durationWidth));
    if (!duration.isEmpty())
        painter->drawText(dateLine, Qt::AlignRight | Qt::AlignVCenter, duration);
    painter->restore();
}

QWidget* ItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    RowActions* actions = m_actionsOf ? m_actionsOf(index) : nullptr;
    if (!actions)
        return nullptr;
    auto* field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("HistoryRenameField"));
    field->setPlaceholderText(tr("New name"));
    field->setAccessibleName(tr("New name"));
    field->setFont(titleFont(QStyleOptionViewItem()));
    QFont font = field->font();
    font.setWeight(QFont::Medium);
    field->setFont(font);
    field->setText(actions->newName());
    field->setProperty(actionsProperty, QVariant::fromValue<QObject*>(actions));
    showValidity(field, actions->isNameValid());
    connect(field, &QLineEdit::textEdited, actions, &RowActions::setNewName);
    connect(actions, &RowActions::changed, field, [field, actions] {
        showValidity(field, actions->isNameValid());
        field->setReadOnly(actions->isCommitting());
    });
    return field;
}

void ItemDelegate::setEditorData(QWidget*, const QModelIndex&) const
{
    // The field keeps what the user types; the row's look never overwrites it.
}

void ItemDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const
{
    // Names are stored through the job's store, never through the list.
}

void ItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const QRect area = option.rect.adjusted(padding, padding, -padding - 2, -padding);
    const int height = std::max(editor->sizeHint().height(), QFontMetrics(titleFont(option)).height());
    editor->setGeometry(area.left() + markSize + padding - 4, area.top() - 2, area.width() - markSize - padding + 4, height);
}

bool ItemDelegate::eventFilter(QObject* watched, QEvent* event)
{
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (!field)
        return QStyledItemDelegate::eventFilter(watched, event);
    auto* actions = qobject_cast<RowActions*>(field->property(actionsProperty).value<QObject*>());
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (actions)
                actions->commitRename();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            if (actions)
                actions->cancelRename();
            return true;
        }
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            return true;
        return false;
    }
    case QEvent::FocusOut:
    case QEvent::Hide:
        // Leaving the field keeps it open with what was typed.
        return false;
    default:
        return false;
    }
}

void ItemDelegate::paintMark(
    QPainter* painter, const QRect& box, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!m_history.isSelecting()) {
        const bool selected = option.state & QStyle::State_Selected;
        const QColor color = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        const QPixmap mark = jobMark(index.data(ListModel::iconRole).toString(), color, box.width(),
            painter->device() ? painter->device()->devicePixelRatioF() : 1.0,
            Status(index.data(ListModel::statusRole).toInt()));
        painter->drawPixmap(box.topLeft(), mark);
        return;
    }
    // The check mark of selection mode: a green disc with a tick when
    // chosen, an empty ring otherwise.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(box).adjusted(1, 1, -1, -1);
    if (index.data(ListModel::selectedRole).toBool()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0x34, 0xc7, 0x59));
        painter->drawEllipse(ring);
        QPainterPath tick;
        tick.moveTo(ring.left() + ring.width() * 0.28, ring.top() + ring.height() * 0.52);
        tick.lineTo(ring.left() + ring.width() * 0.44, ring.top() + ring.height() * 0.68);
        tick.lineTo(ring.left() + ring.width() * 0.74, ring.top() + ring.height() * 0.34);
        painter->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(tick);
    } else {
        QColor secondary = option.palette.color(QPalette::Text);
        secondary.setAlphaF(0.5);
        painter->setPen(QPen(secondary, 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(ring);
    }
    painter->restore();
}

void ItemDelegate::paintHeader(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    QFont font = detailFont(option);
    font.setWeight(QFont::DemiBold);
    painter->setFont(font);
    // A header takes no clicks, so its option is in the disabled group, whose
    // grey would fade once more: headers are read in the normal one.
    QColor color = option.palette.color(QPalette::Normal, QPalette::Text);
    color.setAlphaF(0.7);
    painter->setPen(color);
    QRect area = option.rect.adjusted(padding, lineGap, -padding, 0);
    const QString symbol = index.data(ListModel::iconRole).toString();
    if (!symbol.isEmpty()) {
        const int side = QFontMetrics(font).height();
        const QPixmap pin = Styles::ownSymbol(
            symbol, color, side, painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
        if (!pin.isNull()) {
            painter->drawPixmap(QPoint(area.left(), area.center().y() - side / 2), pin);
            area.setLeft(area.left() + side + lineGap);
        }
    }
    painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, index.data(ListModel::titleRole).toString());
    painter->restore();
}

} // namespace History
