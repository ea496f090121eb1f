#pragma once

#include <QAbstractListModel>
#include <QPointer>

namespace Model {

class BatchTranscribe;

// The batch window's file list as rows: each listed file with its kind,
// name, duration and size, and where its job stands. Follows the list and
// every job's status. Main thread.
class BatchFilesModel : public QAbstractListModel {
    Q_OBJECT

public:
    // What the trailing part of a row shows.
    enum class Status {
        removable, // no job yet: the remove button
        running, // the progress ring, with the remaining time once known
        stopped, // failed or cancelled: the red mark
        saveable, // done: the save button
        idle, // a job that has not started
    };
    Q_ENUM(Status)

    enum Role {
        UrlRole = Qt::UserRole + 1,
        IconRole, // the symbol name of the file's kind
        DurationTextRole,
        SizeTextRole,
        StatusRole,
        ProgressRole,
        EtaTextRole, // "ETA: 01:05", or empty before the status knows
    };

    explicit BatchFilesModel(BatchTranscribe& batch, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void followJob(const QUrl& url);
    void rowChanged(const QUrl& url);

    QPointer<BatchTranscribe> m_batch;
};

} // namespace Model
