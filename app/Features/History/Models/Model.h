#pragma once

#include "Features/History/Models/Calendar.h"
#include "Features/History/Models/FilterMode.h"
#include "Features/History/Models/TimeGroup.h"

#include "Store/Model/JobCategory.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class JobState;
class QFileSystemWatcher;
class QTimer;
class SettingsStore;

namespace Store {
class JobStore;
}

namespace History {

// One entry of the history: a stored job, its store and its observable
// mirror. Entries are the same when their job is.
struct Item {
    QString id;
    std::shared_ptr<Store::JobStore> store;
    std::shared_ptr<JobState> state;
    bool isBeingDeleted = false;

    friend bool operator==(const Item& a, const Item& b) { return a.id == b.id; }
};

// Where the jobs the history deletes may be in use: the job on screen, and
// work that runs elsewhere (a batch, a watched folder). The application
// installs the one over its interface model; tests hand in fakes.
class JobsInUse {
public:
    virtual ~JobsInUse() = default;
    // Whether the job's work runs somewhere the history cannot stop it.
    virtual bool worksElsewhere(const QString& id) const = 0;
    // Closes the job when it is the one open: its tasks are cancelled and
    // awaited first. Completes on the main thread.
    virtual QFuture<void> release(const QString& id) = 0;
};

// A time group with its entries, newest first.
using TimeGroupItems = std::pair<TimeGroup, QList<Item>>;

// The list of past jobs read from the jobs folder, newest first, with what
// the sidebar shows of it: a search by name or date, a filter by kind of
// job, a sort by creation or modification date, time groups, and a
// selection for deleting several jobs at once. Once loaded it follows the
// folder: a job made, copied in or deleted there is added or dropped as it
// happens. Main thread; the job folders are read and deleted on workers.
class Model : public QObject {
    Q_OBJECT

public:
    // Reads the sort mode from the application's settings store and dates in
    // the system's clock, zone and locale.
    explicit Model(QObject* parent = nullptr);
    // `settings` keeps the sort mode (it must outlive the model).
    Model(Calendar calendar, SettingsStore& settings, QObject* parent = nullptr);
    ~Model() override;

    const QList<Item>& sourceItems() const { return m_sourceItems; }
    void setSourceItems(QList<Item> items);

    // ---- what the sidebar shows ----

    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    FilterMode filterMode() const { return m_filterMode; }
    void setFilterMode(FilterMode mode);
    // Kept in the settings; every write prunes the selection.
    SortMode sortMode() const;
    void setSortMode(SortMode mode);

    // The entries the search and the filter leave, newest first by the sort
    // mode's date; entries with equal dates keep their order here.
    QList<Item> filteredAndSortedItems() const;
    // The unpinned visible entries by time group, in visible order.
    QList<TimeGroupItems> groupedRegularItems() const;
    // The same two from one pass: the pinned visible entries and the groups
    // of the others.
    struct Sections {
        QList<Item> pinned;
        QList<TimeGroupItems> groups;
    };
    Sections sections() const;
    bool isFilteredEmpty() const;
    // Whether the (lower-case) term names `date`.
    bool matchesDateSearch(const QDateTime& date, const QString& term) const;
    const Calendar& calendar() const { return m_calendar; }

    // ---- selection ----

    bool isSelecting() const { return m_isSelecting; }
    void setIsSelecting(bool on);
    const QSet<QString>& selectedItems() const { return m_selectedItems; }
    void setSelectedItems(QSet<QString> ids);
    // Adds or removes the entry; selection mode stays as it is.
    void toggleSelection(const Item& item);
    // Selects every visible entry, replacing the selection.
    void selectAll();
    // Empties the selection and leaves selection mode.
    void clearSelection();
    // In selection mode, drops every selected id the list does not show, and
    // leaves the mode when none is left.
    void pruneSelectionToVisibleItems();

    // ---- loading ----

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
    // or by creation date as the sort mode says; equal dates by id, so a
    // load's order does not depend on which folder was read first.
    void sort(QList<Item>& items) const;

    // ---- changes ----

    // Puts the entry first unless its job is listed already.
    void insert(const Item& item);
    std::optional<Item> find(const QString& id) const;
    // Takes the entry out and deletes its job: the job is released where it
    // is open (its work ended first), then its folder is deleted, with the
    // recording files of a recording job that lie in the recordings folder.
    // Only the folder the store has open is deleted, and only as a real
    // folder directly in the jobs folder holding this job's record; a job
    // whose work runs elsewhere is not deleted. On any failure the entry
    // returns to its place (logged, never shown). Completes on the main
    // thread.
    QFuture<void> remove(const Item& item);
    // Removes the selected entries one after another in list order, calling
    // `onRemove` with each just before; then clears the selection.
    QFuture<void> removeSelected(std::function<void(const Item&)> onRemove = {});
    // Asks the job's store to flip its pin; the entry follows the store.
    QFuture<void> togglePinState(const Item& item);

    // What deleting a job takes along, as its confirmation says it.
    struct Deletion {
        // The job's folder and the recording files that go with it.
        qint64 bytes = 0;
        bool hasMedia = false;
        bool hasRecordingFiles = false;
        bool hasSummary = false;
    };
    // Reads the job's folder, its record and its recording files: quick for
    // one job, but on the main thread only before a question. A job whose
    // folder cannot be found frees nothing.
    Deletion deletion(const Item& item) const;

    void setJobsInUse(std::shared_ptr<JobsInUse> jobs) { m_jobsInUse = std::move(jobs); }
    const std::shared_ptr<JobsInUse>& jobsInUse() const { return m_jobsInUse; }
    // The folders whose recording files a deleted recording job takes along;
    // the default recordings folder when none is given.
    void setRecordingsFolders(std::function<QStringList()> folders) { m_recordingsFolders = std::move(folders); }

    // The folder `id` names inside the jobs folder, when `id` round-trips as
    // an upper-case UUID and the folder's real path lies in the jobs folder
    // (a link may not lead out). Nothing otherwise.
    static std::optional<QString> jobFolder(const QString& id);

    // Deletes a job's files where it is safe to: `dir` must be a real folder
    // directly in `jobsFolder` whose record names `id`; the recording files
    // among `origins` go only when they lie in one of `recordingsFolders`.
    // Links are removed, never followed. The folder is moved to a hidden
    // name in the jobs folder before it is removed, and back when removing
    // fails. A job deleted takes its cached summary with it (dropped on the
    // main thread's next turn). Answers the failure's log line, or nothing
    // on success. Blocks on file work.
    static std::optional<QString> deleteJobFiles(const QString& id, const QString& dir, Store::JobCategory category,
        const QList<QUrl>& origins, const QString& jobsFolder, const QStringList& recordingsFolders);

Q_SIGNALS:
    void sourceItemsChanged();
    void searchTextChanged();
    void filterModeChanged();
    void sortModeChanged();
    void isSelectingChanged();
    void selectedItemsChanged();

private:
    void watchJobsFolder();
    // Puts loaded items in: replaces all (a full load) or adds those not
    // listed yet, then sorts and prunes the selection.
    void takeLoaded(const QHash<QString, std::optional<Item>>& loaded, bool replacesAll);
    void refreshDone();
    // Puts a removed entry back where it was, or last when the list got
    // shorter meanwhile.
    void restore(const Item& item, qsizetype index);
    QFuture<void> deleteFiles(const Item& item, qsizetype index);
    QFuture<void> removeEach(QList<Item> items, std::function<void(const Item&)> onRemove);
    QStringList recordingsFolders() const;
    // The recording files among `origins` that lie in one of
    // `recordingsFolders` (by the folder each lies in: a link there goes,
    // its target stays), as absolute paths.
    static QStringList recordingFiles(const QList<QUrl>& origins, const QStringList& recordingsFolders);

    Calendar m_calendar;
    SettingsStore* m_settings;
    QList<Item> m_sourceItems;
    // The id each job folder read gave (empty for a folder that holds no
    // job), by folder name.
    QHash<QString, QString> m_folders;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_refreshSoon = nullptr;
    bool m_refreshing = false;
    bool m_refreshAgain = false;
    QString m_searchText;
    FilterMode m_filterMode = FilterMode::all;
    bool m_isSelecting = false;
    QSet<QString> m_selectedItems;
    std::shared_ptr<JobsInUse> m_jobsInUse;
    std::function<QStringList()> m_recordingsFolders;
};

} // namespace History
