#pragma once

#include "Store/Model/JobCategory.h"

#include <QAbstractListModel>
#include <QFuture>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class Settings;

namespace Model {

class JobScreen;

// The files that wait for the job on screen, oldest first: each becomes the
// job on screen in turn, once that job no longer works and no file before it
// is still on its way there, so that no job is left half-done for the next.
// Kept in a small JSON file, rewritten atomically at every change, so that
// neither a quit nor a crash loses one: a quit opens nothing more, and the
// next start opens what still waits. One row per file, its name shown.
// Main thread.
class WaitingFiles : public QAbstractListModel {
    Q_OBJECT

public:
    struct Entry {
        QUrl file;
        // A recording kept after a crash becomes a recording job.
        Store::JobCategory category = Store::JobCategory::standard;

        bool operator==(const Entry&) const = default;
    };

    // What became of a file opened.
    struct Opening {
        // It is the job on screen now.
        bool made = false;
        // Why not, when it is not.
        QString reason;
    };

    // Kept in the file at `path`, read now; in memory only when empty.
    WaitingFiles(JobScreen& screen, Settings& settings, QString path, QObject* parent = nullptr);
    ~WaitingFiles() override;

    // The file in the application's data folder.
    static QString defaultPath();

    // Whether a file given now has to wait: a job works on screen, a file
    // is on its way there, or others wait.
    bool mustWait() const;
    // Waits after the others.
    void add(const Entry& entry);
    // Opens `entry` now as the job on screen; what became of it. A standard
    // file that fails says why in the screen's alert; a recording leaves
    // that to the caller.
    QFuture<Opening> open(const Entry& entry);
    // Opens the oldest that waits, when nothing works on screen: what the
    // last run left waiting, at the start.
    void openNext();
    // The application quits: nothing opens from now on, and what waits is
    // kept for the next start.
    void stop();

    QList<Entry> entries() const { return m_entries; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void read();
    void write() const;

    JobScreen& m_screen;
    Settings& m_settings;
    QString m_path;
    QList<Entry> m_entries;
    // Taken from the list and on its way to the screen.
    std::optional<Entry> m_inFlight;
    bool m_opening = false;
    bool m_stopped = false;
};

} // namespace Model
