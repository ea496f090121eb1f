#include "Features/History/Models/ListModel.h"

#include "Models/JobState/JobState.h"

namespace History {

ListModel::ListModel(Model& history, QObject* parent)
    : QAbstractListModel(parent)
    , m_history(&history)
{
    connect(&history, &Model::sourceItemsChanged, this, &ListModel::reload);
    reload();
}

void ListModel::reload()
{
    for (const auto& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    beginResetModel();
    m_items = m_history ? m_history->sourceItems() : QList<Item>();
    endResetModel();
    for (int row = 0; row < m_items.size(); ++row) {
        ::Model::JobName* name = m_items[row].state ? m_items[row].state->name() : nullptr;
        if (!name)
            continue;
        const QString id = m_items[row].id;
        const auto changed = [this, id] {
            for (int at = 0; at < m_items.size(); ++at) {
                if (m_items[at].id == id)
                    Q_EMIT dataChanged(index(at), index(at));
            }
        };
        m_connections.append(connect(name, &::Model::JobName::titleChanged, this, changed));
        m_connections.append(connect(name, &::Model::JobName::subtitleChanged, this, changed));
    }
}

int ListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const Item& item = m_items[index.row()];
    ::Model::JobName* name = item.state ? item.state->name() : nullptr;
    switch (role) {
    case Qt::DisplayRole:
        return name ? name->title() : item.id;
    case subtitleRole:
    case Qt::ToolTipRole:
        return name ? name->subtitle() : QString();
    case idRole:
        return item.id;
    default:
        return {};
    }
}

std::optional<Item> ListModel::item(int row) const
{
    if (row < 0 || row >= m_items.size())
        return std::nullopt;
    return m_items[row];
}

} // namespace History
