#pragma once

#include "Features/History/Models/Model.h"
#include "Features/History/Models/TimeGroup.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>

#include <optional>

namespace History {

// The rows of the history sidebar: a header per section (the pinned jobs,
// then the time groups) followed by its jobs, each with its title, date
// line, duration, symbol, pin and selection. Changes of the jobs are
// gathered per turn of the event loop: what only changes a row's look is
// one `dataChanged`; what moves rows (a pin, a sort date, the search, the
// filter, the sort, a load) is one reset. Main thread.
class ListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        titleRole = Qt::UserRole + 1,
        subtitleRole,
        durationRole,
        iconRole,
        pinnedRole,
        selectedRole,
        headerRole,
        idRole,
        // A `Status`, as an int.
        statusRole,
    };

    // How a job's last transcription stands, as its row marks it: a
    // finished job needs no mark; one that runs now, one whose run ended
    // with the process that ran it, and one that never finished (it failed,
    // was cancelled or waits) each get their own.
    enum class Status { done, transcribing, interrupted, notTranscribed };
    // The status in words; empty for a finished job.
    static QString statusText(Status status);

    explicit ListModel(Model& history, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Headers take neither clicks nor the keyboard's cursor.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The job of a row; nothing for a header.
    std::optional<Item> item(int row) const;
    bool isHeader(int row) const;
    // The row of the job, or -1.
    int rowOf(const QString& id) const;
    // Applies the gathered changes now instead of at the end of the turn.
    void flush();

    // A media length as the row shows it: "42s", "5m", "2h", "1h 5m".
    static QString formatDuration(double seconds);

private:
    struct Row {
        std::optional<TimeGroup> header;
        Item item;
    };

    QString lookOf(const Item& item) const;
    static Status statusOf(const Item& item);
    QVariant itemData(const Item& item, int role) const;

    QList<Row> buildRows();
    void follow();
    // A job's look changed; `moves` when it may move or hide its row.
    void changed(const QString& id, bool moves);
    void rebuildSoon();
    void schedule();
    void selectionChanged();

    QPointer<Model> m_history;
    QList<Row> m_rows;
    // What each job's row showed when last drawn, so that a change that
    // leaves it as it was draws nothing; kept across rebuilds.
    QHash<QString, QString> m_looks;
    QList<QMetaObject::Connection> m_connections;
    QSet<QString> m_changed;
    bool m_rebuild = false;
    bool m_scheduled = false;
};

} // namespace History
