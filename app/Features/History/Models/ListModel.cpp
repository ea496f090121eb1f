#include "Features/History/Models/ListModel.h"

#include "Models/JobState/JobState.h"
#include "Models/TrascribeJob/JobName.h"
#include "Models/Transcriber/WorkingJobs.h"

#include <cmath>
#include <limits>

namespace History {

ListModel::ListModel(Model& history, QObject* parent)
    : QAbstractListModel(parent)
    , m_history(&history)
{
    connect(&history, &Model::sourceItemsChanged, this, [this] {
        follow();
        rebuildSoon();
    });
    connect(&history, &Model::searchTextChanged, this, &ListModel::rebuildSoon);
    connect(&history, &Model::filterModeChanged, this, &ListModel::rebuildSoon);
    connect(&history, &Model::sortModeChanged, this, &ListModel::rebuildSoon);
    connect(&history, &Model::selectedItemsChanged, this, &ListModel::selectionChanged);
    connect(&history, &Model::isSelectingChanged, this, &ListModel::selectionChanged);
    follow();
    m_rows = buildRows();
}

QList<ListModel::Row> ListModel::buildRows()
{
    QList<Row> rows;
    if (!m_history)
        return rows;
    const Model::Sections sections = m_history->sections();
    if (!sections.pinned.isEmpty()) {
        rows.append({TimeGroup::of(TimeGroup::Kind::pinned), {}});
        for (const Item& item : sections.pinned)
            rows.append({std::nullopt, item});
    }
    for (const auto& [group, items] : sections.groups) {
        rows.append({group, {}});
        for (const Item& item : items)
            rows.append({std::nullopt, item});
    }
    // A job shown for the first time is drawn as it is now.
    for (const Row& row : std::as_const(rows)) {
        if (!row.header && !m_looks.contains(row.item.id))
            m_looks.insert(row.item.id, lookOf(row.item));
    }
    return rows;
}

void ListModel::follow()
{
    for (const auto& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    if (!m_history)
        return;
    for (const Item& item : m_history->sourceItems()) {
        JobState* state = item.state.get();
        if (!state)
            continue;
        const QString id = item.id;
        const auto look = [this, id] { changed(id, false); };
        // What a row's place depends on: its pin always, its title and date
        // while a search looks at them, its meeting under the meeting filter,
        // its modification under the modification order.
        const auto place = [this, id] { changed(id, true); };
        const auto titled = [this, id] {
            changed(id, m_history && !m_history->searchText().isEmpty());
        };
        const auto dated = [this, id] {
            changed(id,
                m_history && (m_history->sortMode() == SortMode::modified || !m_history->searchText().isEmpty()));
        };
        const auto meeting = [this, id] { changed(id, m_history && m_history->filterMode() == FilterMode::meeting); };
        m_connections.append(connect(state, &JobState::isPinnedChanged, this, place));
        m_connections.append(connect(state, &JobState::modifiedDateChanged, this, dated));
        m_connections.append(connect(state, &JobState::meetingServiceChanged, this, meeting));
        m_connections.append(connect(state, &JobState::durationChanged, this, look));
        m_connections.append(connect(state, &JobState::iconChanged, this, look));
        m_connections.append(connect(state, &JobState::isTranscribedChanged, this, look));
        m_connections.append(connect(state, &JobState::isInterruptedChanged, this, look));
        if (::Model::JobName* name = state->name()) {
            m_connections.append(connect(name, &::Model::JobName::titleChanged, this, titled));
            m_connections.append(connect(name, &::Model::JobName::subtitleChanged, this, look));
        }
    }
}

void ListModel::changed(const QString& id, bool moves)
{
    m_changed.insert(id);
    m_rebuild = m_rebuild || moves;
    schedule();
}

void ListModel::rebuildSoon()
{
    m_rebuild = true;
    schedule();
}

void ListModel::selectionChanged()
{
    // Every row's mark may change; no row moves.
    for (const Row& row : std::as_const(m_rows)) {
        if (!row.header)
            m_changed.insert(row.item.id);
    }
    schedule();
}

void ListModel::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &ListModel::flush, Qt::QueuedConnection);
}

void ListModel::flush()
{
    m_scheduled = false;
    const QSet<QString> changedIds = std::exchange(m_changed, {});
    bool checkAll = false;
    if (std::exchange(m_rebuild, false)) {
        QList<Row> rows = buildRows();
        const bool samePlaces = std::equal(rows.cbegin(), rows.cend(), m_rows.cbegin(), m_rows.cend(),
            [](const Row& a, const Row& b) { return a.header == b.header && a.item.id == b.item.id; });
        if (!samePlaces) {
            beginResetModel();
            m_rows = std::move(rows);
            // A reset draws every row anew.
            for (const Row& row : std::as_const(m_rows)) {
                if (!row.header && changedIds.contains(row.item.id))
                    m_looks.insert(row.item.id, lookOf(row.item));
            }
            endResetModel();
            return;
        }
        // New item objects of the same jobs (a reload) take the old places;
        // every row is compared with what it showed.
        m_rows = std::move(rows);
        checkAll = true;
    }
    if (changedIds.isEmpty() && !checkAll)
        return;
    int first = -1;
    int last = -1;
    for (int row = 0; row < m_rows.size(); ++row) {
        Row& shown = m_rows[row];
        if (shown.header || (!checkAll && !changedIds.contains(shown.item.id)))
            continue;
        QString look = lookOf(shown.item);
        const auto known = m_looks.find(shown.item.id);
        if (known != m_looks.end() && *known == look)
            continue;
        m_looks.insert(shown.item.id, std::move(look));
        if (first < 0)
            first = row;
        last = row;
    }
    if (first >= 0)
        Q_EMIT dataChanged(index(first), index(last));
}

QString ListModel::lookOf(const Item& item) const
{
    QString look;
    for (const int role :
        {int(titleRole), int(subtitleRole), int(durationRole), int(iconRole), int(Qt::ToolTipRole), int(statusRole)})
        look += itemData(item, role).toString() + u'\n';
    look += itemData(item, pinnedRole).toBool() ? u'p' : u'-';
    look += itemData(item, selectedRole).toBool() ? u's' : u'-';
    return look;
}

int ListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || m_rows[index.row()].header)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant ListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    if (row.header) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
        case titleRole:
            return row.header->title(m_history ? m_history->calendar().locale() : QLocale());
        case headerRole:
            return true;
        case iconRole:
            return row.header->kind() == TimeGroup::Kind::pinned ? QStringLiteral("pin.fill") : QString();
        default:
            return {};
        }
    }
    return itemData(row.item, role);
}

QVariant ListModel::itemData(const Item& item, int role) const
{
    const JobState* state = item.state.get();
    const ::Model::JobName* name = state ? state->name() : nullptr;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case titleRole:
        return name ? name->title() : item.id;
    case subtitleRole: {
        // A job never transcribed says so beside its date, in words: its
        // mark alone would read as a failure or as nothing.
        const QString subtitle = name ? name->subtitle() : QString();
        if (statusOf(item) != Status::notTranscribed)
            return subtitle;
        const QString status = statusText(Status::notTranscribed);
        return subtitle.isEmpty() ? status : subtitle + QStringLiteral(" \u00B7 ") + status;
    }
    case Qt::AccessibleDescriptionRole:
    case Qt::ToolTipRole: {
        // The status in words too, for whoever cannot tell the marks apart;
        // an interruption the date line names already is not said twice.
        QString text = name ? (role == Qt::ToolTipRole ? name->full() : name->subtitle()) : QString();
        const QString status = statusText(statusOf(item));
        if (!status.isEmpty() && !text.contains(status))
            text += (text.isEmpty() ? QString() : QStringLiteral(" \u00B7 ")) + status;
        return text;
    }
    case statusRole:
        return int(statusOf(item));
    case durationRole:
        return state && state->duration() ? formatDuration(*state->duration()) : QString();
    case iconRole:
        return state ? state->icon() : QString();
    case pinnedRole:
        return state && state->isPinned();
    case selectedRole:
        return m_history && m_history->selectedItems().contains(item.id);
    case headerRole:
        return false;
    case idRole:
        return item.id;
    default:
        return {};
    }
}

ListModel::Status ListModel::statusOf(const Item& item)
{
    if (WorkingJobs::isWorking(item.id))
        return Status::transcribing;
    const JobState* state = item.state.get();
    if (!state || state->isTranscribed())
        return Status::done;
    return state->isInterrupted() ? Status::interrupted : Status::notTranscribed;
}

QString ListModel::statusText(Status status)
{
    switch (status) {
    case Status::done: return {};
    case Status::transcribing: return tr("Transcribing…");
    case Status::interrupted: return ::Model::JobName::interruptedText();
    case Status::notTranscribed: return tr("Not transcribed");
    }
    return {};
}

QHash<int, QByteArray> ListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert({{titleRole, "title"}, {subtitleRole, "subtitle"}, {durationRole, "duration"}, {iconRole, "icon"},
        {pinnedRole, "pinned"}, {selectedRole, "selected"}, {headerRole, "header"}, {idRole, "id"}, {statusRole, "status"}});
    return names;
}

std::optional<Item> ListModel::item(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows[row].header)
        return std::nullopt;
    return m_rows[row].item;
}

bool ListModel::isHeader(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows[row].header.has_value();
}

int ListModel::rowOf(const QString& id) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (!m_rows[row].header && m_rows[row].item.id == id)
            return row;
    }
    return -1;
}

QString ListModel::formatDuration(double seconds)
{
    // Lengths that are no number, negative or beyond whole 64-bit seconds
    // show nothing.
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 0x1p63)
        return {};
    const qint64 s = qint64(seconds);
    if (s < 60)
        return QString::number(s) + u's';
    if (s < 3600)
        return QString::number(s / 60) + u'm';
    const qint64 hours = s / 3600;
    const qint64 rest = s % 3600;
    if (rest < 60)
        return QString::number(hours) + u'h';
    return QString::number(hours) + QStringLiteral("h ") + QString::number(rest / 60) + u'm';
}

} // namespace History
