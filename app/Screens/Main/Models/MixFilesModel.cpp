/*
 * Presents the mix sheet's list as rows without keeping a copy: row count and data are read from
 * the sheet's model on request, and its signals tell the views when to ask again. Texts and
 * fractions are worked out per call from the file's duration, the longest duration and the
 * alignment.
 */
#include "Screens/Main/Models/MixFilesModel.h"

#include "Screens/Main/Models/MixAndTranscribe.h"
#include "Models/Formatting/TrackFormatting.h"
#include "Utilities/URL/URL.h"

namespace Model {

MixFilesModel::MixFilesModel(MixAndTranscribe& mix, QObject* parent)
    : QAbstractListModel(parent)
    , m_mix(&mix)
{
    // The signal doesn't say which rows changed, and a new longest file rescales every bar, so the
    // views reload all rows.
    connect(&mix, &MixAndTranscribe::urlsChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(&mix, &MixAndTranscribe::trailingAlignmentChanged, this, [this] {
        // Only the delay and the tooltip depend on the alignment; lengths do not. An empty list
        // has no first or last index to report.
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0), index(rowCount() - 1), {DelayFractionRole, Qt::ToolTipRole});
    });
}

int MixFilesModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, as the list is flat. The pointer turns null when the sheet's model is
    // destroyed, and the list then reads as empty.
    if (parent.isValid() || !m_mix)
        return 0;
    return int(m_mix->urls().size());
}

QVariant MixFilesModel::data(const QModelIndex& index, int role) const
{
    if (!m_mix || !index.isValid() || index.row() >= m_mix->urls().size())
        return {};
    const QUrl url = m_mix->urls().at(index.row());
    const double duration = m_mix->durations().value(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return url.fileName();
    case Qt::ToolTipRole:
        return MixAndTranscribe::tooltip(duration, m_mix->maxDuration(), m_mix->trailingAlignment());
    case UrlRole:
        return url;
    case IconRole:
        return URL::mediaTypeIcon(url);
    case DurationTextRole:
        return TrackFormatting::formattedDuration(duration);
    case SizeTextRole:
        return TrackFormatting::formattedSize(url.toLocalFile());
    case DelayFractionRole:
        return MixAndTranscribe::delayFraction(duration, m_mix->maxDuration(), m_mix->trailingAlignment());
    case LengthFractionRole:
        return MixAndTranscribe::lengthFraction(duration, m_mix->maxDuration());
    default:
        return {};
    }
}

QHash<int, QByteArray> MixFilesModel::roleNames() const
{
    return {{Qt::DisplayRole, "name"}, {Qt::ToolTipRole, "tooltip"}, {UrlRole, "url"}, {IconRole, "icon"},
        {DurationTextRole, "durationText"}, {SizeTextRole, "sizeText"}, {DelayFractionRole, "delayFraction"},
        {LengthFractionRole, "lengthFraction"}};
}

} // namespace Model
