/*
 * Draws the rows of the batch list and handles the control at their right end. The status read
 * from the model decides what is drawn there, whether a click asks for removal or saving, and
 * whether a tooltip appears. Nothing is remembered between calls: each one reads the status again,
 * so drawing and clicks follow the model. Geometry and hit testing are shared through
 * `TrackRowPainting`.
 */
#include "Screens/Main/Views/BatchTranscribeView/BatchFileRowDelegate.h"

#include "Screens/Main/Views/BatchTranscribeView/TrackRowPainting.h"
#include "Views/Styles/PlatformColors.h"

#include "Screens/Main/Models/BatchFilesModel.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace {

using Status = Model::BatchFilesModel::Status;
using Role = Model::BatchFilesModel::Role;

constexpr int statusMinimumWidth = 40;
constexpr int ringSize = 12;
constexpr double ringLine = 3;

Status statusOf(const QModelIndex& index)
{
    return index.data(Role::StatusRole).value<Status>();
}

void paintRing(QPainter* painter, const QRect& rect, double progress, const QPalette& palette)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const Styles::Appearance appearance = Styles::appearanceOf(palette);
    // A pen is centred on its path, so the circle is inset by half the line: a box of 12 with a
    // line of 3 leaves a circle 9 wide whose stroke just reaches the box.
    const QRectF circle = QRectF(rect).adjusted(ringLine / 2, ringLine / 2, -ringLine / 2, -ringLine / 2);
    painter->setPen(QPen(Styles::paint(Styles::PlatformColor::systemGray, 0.5).resolve(appearance, palette), ringLine));
    painter->drawEllipse(circle);
    const double shown = std::clamp(progress, 0.0, 1.0);
    // Nothing is drawn at 0, because the round caps could show even an empty arc as a dot.
    if (shown > 0) {
        painter->setPen(QPen(Styles::paint(Styles::PlatformColor::accent).resolve(appearance, palette), ringLine,
            Qt::SolidLine, Qt::RoundCap));
        // Qt counts angles in sixteenths of a degree, counterclockwise from three o'clock. The arc
        // thus starts at the top, and the negative span runs clockwise: a progress of 0.25 gives
        // -1440, a quarter turn.
        painter->drawArc(circle, 90 * 16, -static_cast<int>(std::lround(shown * 360 * 16)));
    }
    painter->restore();
}

} // namespace

QSize BatchFileRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), TrackRowPainting::rowHeight(option)};
}

void BatchFileRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Styles::Appearance appearance = Styles::appearanceOf(option.palette);
    const QColor tint = Styles::paint(Styles::PlatformColor::accent).resolve(appearance, option.palette);
    // The file's texts give up the inset, the status width and a gap of 8 on the right, the same
    // for every status, so they don't shift when the status changes.
    const QRect area = option.rect.adjusted(
        TrackRowPainting::horizontalInset, 0, -(TrackRowPainting::horizontalInset + statusMinimumWidth + 8), 0);
    TrackRowPainting::paintFileInfo(
        painter, option, index, area, tint, Role::IconRole, Role::DurationTextRole, Role::SizeTextRole);

    const QColor secondary = option.palette.color(QPalette::PlaceholderText);
    switch (statusOf(index)) {
    case Status::removable:
        TrackRowPainting::paintTrailingButton(painter, option, QStringLiteral("minus.circle.fill"), secondary);
        break;
    case Status::running: {
        // `right()` is the last pixel inside the rectangle, hence the + 1: the ring's own last
        // pixel then lies exactly one inset from the row's edge.
        const QRect ring(option.rect.right() - TrackRowPainting::horizontalInset - ringSize + 1,
            option.rect.center().y() - ringSize / 2, ringSize, ringSize);
        paintRing(painter, ring, index.data(Role::ProgressRole).toDouble(), option.palette);
        const QString eta = index.data(Role::EtaTextRole).toString();
        if (!eta.isEmpty()) {
            painter->save();
            QFont caption = option.font;
            // Two points smaller than the row's font but at least 7: 13 gives 11, 8 gives 7. A
            // font sized in pixels reports -1 and also ends up at 7.
            caption.setPointSizeF(std::max(7.0, caption.pointSizeF() - 2));
            caption.setStyleHint(QFont::Monospace);
            painter->setFont(caption);
            painter->setPen(secondary);
            // Measured with the caption font, so the text fits its box and ends 6 pixels before
            // the ring.
            const int width = QFontMetrics(caption).horizontalAdvance(eta);
            painter->drawText(QRect(ring.left() - 6 - width, option.rect.top(), width, option.rect.height()),
                Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine, eta);
            painter->restore();
        }
        break;
    }
    case Status::stopped:
        TrackRowPainting::paintTrailingButton(painter, option, QStringLiteral("xmark.circle.fill"),
            Styles::paint(Styles::PlatformColor::systemRed).resolve(appearance, option.palette));
        break;
    case Status::saveable:
        TrackRowPainting::paintTrailingButton(painter, option, QStringLiteral("arrow.down.document"), tint);
        break;
    case Status::idle:
        break;
    }
    TrackRowPainting::paintDivider(painter, option, index);
}

bool BatchFileRowDelegate::editorEvent(
    QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (!TrackRowPainting::isTrailingButtonClick(event, option))
        return false;
    // Taken before a signal goes out, since a listener may change the list and leave the index
    // stale.
    const QUrl url = index.data(Role::UrlRole).toUrl();
    switch (statusOf(index)) {
    case Status::removable:
        Q_EMIT removeRequested(url);
        return true;
    case Status::saveable:
        Q_EMIT saveRequested(url);
        return true;
    // Only the two statuses above act on a click. For the others false tells the view that the
    // event was not used here.
    default:
        return false;
    }
}

bool BatchFileRowDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // The hint belongs to the save button alone; the rest of the row and the other statuses get
    // the standard tooltip handling.
    if (event->type() == QEvent::ToolTip && statusOf(index) == Status::saveable
        && TrackRowPainting::trailingButtonRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), tr("Save transcript"), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
