/*
 * Presents the batch's URLs as list rows without keeping a copy: row count and data are read from
 * BatchTranscribe at the moment a view asks. A change of the list resets the whole model, while a
 * new job or a move in a job's status refreshes three roles of one row. Rows are found by URL when
 * a signal arrives, since positions can shift between connecting and firing. Once the batch is
 * destroyed the guarded pointer is null and the model reads as empty.
 */
#include "Screens/Main/Models/BatchFilesModel.h"

#include "Screens/Main/Models/BatchTranscribe.h"
#include "Models/Formatting/TrackFormatting.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Utilities/URL/URL.h"

namespace Model {

namespace {

using Stage = TranscribeStatus::Stage;

BatchFilesModel::Status statusOf(const std::shared_ptr<TranscribeJob>& job)
{
    // A missing job and a job at stage none are kept apart: the first answers removable, the
    // second idle.
    if (!job)
        return BatchFilesModel::Status::removable;
    switch (job->status()->stage()) {
    case Stage::transcripting:
    case Stage::transcoding:
    case Stage::detectingSpeakers:
        return BatchFilesModel::Status::running;
    case Stage::cancelled:
    case Stage::failed:
        return BatchFilesModel::Status::stopped;
    case Stage::done:
        return BatchFilesModel::Status::saveable;
    case Stage::none:
        break;
    }
    return BatchFilesModel::Status::idle;
}

} // namespace

BatchFilesModel::BatchFilesModel(BatchTranscribe& batch, QObject* parent)
    : QAbstractListModel(parent)
    , m_batch(&batch)
{
    // The list has already changed when this arrives, so the reset serves to make views discard
    // their rows and read again.
    connect(&batch, &BatchTranscribe::urlsChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(&batch, &BatchTranscribe::jobChanged, this, [this](const QUrl& url) {
        followJob(url);
        rowChanged(url);
    });
    // Jobs that exist before the model is built sent their jobChanged earlier, so they are picked
    // up here.
    for (const QUrl& url : batch.urls())
        followJob(url);
}

void BatchFilesModel::followJob(const QUrl& url)
{
    const auto job = m_batch ? m_batch->job(url) : nullptr;
    if (!job)
        return;
    TranscribeStatus* status = job->status();
    // A replaced job's status may still speak; only the listed job counts.
    const auto changed = [this, url, status] {
        // Compared by status object, so a late signal from a replaced job does not repaint the row
        // of its successor.
        if (m_batch && m_batch->job(url) && m_batch->job(url)->status() == status)
            rowChanged(url);
    };
    connect(status, &TranscribeStatus::stageChanged, this, changed);
    connect(status, &TranscribeStatus::progressChanged, this, changed);
}

void BatchFilesModel::rowChanged(const QUrl& url)
{
    if (!m_batch)
        return;
    const qsizetype row = m_batch->urls().indexOf(url);
    // The file may have left the list while its job still reports.
    if (row < 0)
        return;
    const QModelIndex at = index(int(row));
    // Name, icon, duration and size do not depend on the job, so they are left out of the refresh.
    Q_EMIT dataChanged(at, at, {StatusRole, ProgressRole, EtaTextRole});
}

int BatchFilesModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_batch)
        return 0;
    return int(m_batch->urls().size());
}

QVariant BatchFilesModel::data(const QModelIndex& index, int role) const
{
    if (!m_batch || !index.isValid() || index.row() >= m_batch->urls().size())
        return {};
    const QUrl url = m_batch->urls().at(index.row());
    const auto job = m_batch->job(url);
    switch (role) {
    case Qt::DisplayRole:
        return url.fileName();
    case UrlRole:
        return url;
    case IconRole:
        return URL::mediaTypeIcon(url);
    case DurationTextRole:
        // value() answers a default instead of failing when the durations list is shorter than the
        // list of files.
        return TrackFormatting::formattedDuration(m_batch->durations().value(index.row()));
    case SizeTextRole:
        return TrackFormatting::formattedSize(url.toLocalFile());
    case StatusRole:
        return QVariant::fromValue(statusOf(job));
    case ProgressRole:
        return job ? job->status()->progress() : 0.0;
    case EtaTextRole: {
        // Both a missing job and an unknown remaining time end as an empty string.
        const auto left = job ? job->status()->estimatedTimeRemaining() : std::nullopt;
        return left ? QStringLiteral("ETA: ") + TrackFormatting::formatTimeRemaining(*left) : QString();
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> BatchFilesModel::roleNames() const
{
    return {{Qt::DisplayRole, "name"}, {UrlRole, "url"}, {IconRole, "icon"}, {DurationTextRole, "durationText"},
        {SizeTextRole, "sizeText"}, {StatusRole, "status"}, {ProgressRole, "progress"}, {EtaTextRole, "etaText"}};
}

} // namespace Model
