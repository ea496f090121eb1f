#include "Screens/Main/Views/MultitrackView/MixRowDelegate.h"

#include "Screens/Main/Views/BatchTranscribeView/TrackRowPainting.h"
#include "Views/Styles/PlatformColors.h"

#include "Screens/Main/Models/MixFilesModel.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace {

using Role = Model::MixFilesModel::Role;

QPainterPath rounded(const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, 4, 4);
    return path;
}

} // namespace

QRect MixRowDelegate::timelineRect(const QRect& row)
{
    const QRect button = TrackRowPainting::trailingButtonRect(row);
    return QRect(
        button.left() - 12 - timelineWidth, row.center().y() - timelineHeight / 2, timelineWidth, timelineHeight);
}

QSize MixRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), TrackRowPainting::rowHeight(option)};
}

void MixRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect bar = timelineRect(option.rect);
    const QRect area = option.rect.adjusted(TrackRowPainting::horizontalInset, 0, 0, 0)
                           .adjusted(0, 0, bar.left() - option.rect.right() - 12, 0);
    TrackRowPainting::paintFileInfo(
        painter, option, index, area, QColor(0, 122, 255), Role::IconRole, Role::DurationTextRole, Role::SizeTextRole);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPainterPath frame = rounded(bar);
    painter->fillPath(frame, QColor(128, 128, 128, 51));
    painter->setClipPath(frame);
    const double delay = index.data(Role::DelayFractionRole).toDouble();
    const double length = index.data(Role::LengthFractionRole).toDouble();
    double x = bar.left();
    if (delay > 0) {
        const QRectF wait(x, bar.top(), delay * bar.width(), bar.height());
        painter->fillPath(rounded(wait), QColor(255, 149, 0, 128));
        x = wait.right();
    }
    painter->fillPath(rounded(QRectF(x, bar.top(), length * bar.width(), bar.height())), QColor(0, 122, 255));
    painter->restore();

    TrackRowPainting::paintTrailingButton(
        painter, option, QStringLiteral("minus.circle.fill"), option.palette.color(QPalette::PlaceholderText));
    TrackRowPainting::paintDivider(painter, option, index);
}

bool MixRowDelegate::editorEvent(
    QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (!TrackRowPainting::isTrailingButtonClick(event, option))
        return false;
    Q_EMIT removeRequested(index.data(Role::UrlRole).toUrl());
    return true;
}

bool MixRowDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip && timelineRect(option.rect).adjusted(0, -6, 0, 6).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), index.data(Qt::ToolTipRole).toString(), view);
        return true;
    }
    QToolTip::hideText();
    return true;
}
