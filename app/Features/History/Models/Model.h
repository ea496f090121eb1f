#pragma once

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class JobState;
class QFileSystemWatcher;
class QTimer;

namespace Store {
class JobStore;
}

namespace History {

// One entry of the history: a stored job, its store and its observable
// mirror.
struct Item {
    QString id;
    std::shared_ptr<Store::JobStore> store;
    std::shared_ptr<JobState> state;
};

// The list of past jobs read from the jobs folder, newest first. Once
// loaded it follows the folder: a job made, copied in or deleted there is
// added or dropped as it happens. Main thread; the job folders are read on
// workers.
class Model : public QObject {
    Q_OBJECT

public:
    enum class SortMode { creation, modification };

    explicit Model(QObject* parent = nullptr);
    ~Model() override;

    const QList<Item>& sourceItems() const { return m_sourceItems; }
    void setSourceItems(QList<Item> items);

    SortMode sortMode() const { return m_sortMode; }
    void setSortMode(SortMode mode);

    bool selectionMode() const { return m_selectionMode; }
    void setSelectionMode(bool on);
    const QSet<QString>& selection() const { return m_selection; }
    void setSelection(QSet<QString> ids);

    // The job of one folder; nothing (logged) for anything that is no
    // directory or whose job cannot be opened. Completes on the main thread.
    QFuture<std::optional<Item>> load(const QUrl& folder);
    // The job whose folder in the jobs folder `id` names. Fails when `id` is
    // no job identifier as the store writes it (an upper-case UUID) or its
    // folder leads out of the jobs folder; nothing when there is no such job.
    QFuture<std::optional<Item>> load(const QString& id);
    // Reads every job folder at once, sorts once, replaces the items and
    // prunes the selection; from then on follows the jobs folder. Virtual
    // for tests of its callers.
    virtual QFuture<void> load();
    // Brings the items in line with the jobs folder: reads the job folders
    // that are new there and drops the items whose folder is gone, keeping
    // the rest as they are. One runs at a time; asked again meanwhile, it
    // runs once more afterwards.
    QFuture<void> refresh();

    // Sorts `items` in the history's order: newest first, by modification
    // or by creation date as the sort mode says.
    void sort(QList<Item>& items) const;
    // In selection mode, drops every selected id the list does not show.
    void pruneSelectionToVisibleItems();

    // The folder `id` names inside the jobs folder, when `id` round-trips as
    // an upper-case UUID and the folder's real path lies in the jobs folder
    // (a link may not lead out). Nothing otherwise.
    static std::optional<QString> jobFolder(const QString& id);

Q_SIGNALS:
    void sourceItemsChanged();
    void sortModeChanged();
    void selectionChanged();

private:
    void watchJobsFolder();
    // Puts loaded items in: replaces all (a full load) or adds those not
    // listed yet, then sorts and prunes the selection.
    void takeLoaded(const QHash<QString, std::optional<Item>>& loaded, bool replacesAll);
    void refreshDone();

    QList<Item> m_sourceItems;
    // The id each job folder read gave (empty for a folder that holds no
    // job), by folder name.
    QHash<QString, QString> m_folders;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_refreshSoon = nullptr;
    bool m_refreshing = false;
    bool m_refreshAgain = false;
    SortMode m_sortMode = SortMode::creation;
    bool m_selectionMode = false;
    QSet<QString> m_selection;
};

} // namespace History
