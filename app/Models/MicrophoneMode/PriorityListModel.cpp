#include "Models/MicrophoneMode/PriorityListModel.h"

#include "Models/Settings/General.h"

PriorityListModel::PriorityListModel(SettingsSections::General& settings, const Devices& devices, QObject* parent)
    : QAbstractListModel(parent)
    , m_settings(settings)
    , m_devices(devices)
{
    using General = SettingsSections::General;
    for (auto changed :
        {&General::prioritizedMicrophonesDataChanged, &General::microphoneModeChanged, &General::fixedMicrophoneIdChanged})
        connect(&m_settings, changed, this, &PriorityListModel::rebuild);
    rebuild();
}

void PriorityListModel::setConnected(const PriorityList::DeviceList& devices)
{
    m_connected = devices;
    rebuild();
}

QString PriorityListModel::currentMicrophoneId() const
{
    return PriorityList::currentMicrophoneId(m_settings.microphoneMode(), m_settings.fixedMicrophoneId(),
        m_settings.prioritizedMicrophones(), m_connected, m_devices.defaultDevice());
}

void PriorityListModel::rebuild()
{
    const PriorityList::Entries entries = PriorityList::sorted(m_settings.prioritizedMicrophones());
    const auto devices = PriorityList::matchRows(entries, m_connected);
    const QString current = currentMicrophoneId();
    QList<Row> rows;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        Row row{entries.at(i), devices.at(i)};
        row.active = row.device && (current == row.entry.id || current == row.device->uniqueId);
        row.transport = m_devices.transportType(row.device ? row.device->uniqueId : row.entry.id);
        rows.append(row);
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    Q_EMIT rowsRebuilt();
}

int PriorityListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PriorityListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.entry.name;
    case Qt::AccessibleDescriptionRole:
        return row.device ? QString() : tr("Unavailable");
    case IdRole:
        return row.entry.id;
    case AvailableRole:
        return row.device.has_value();
    case ActiveRole:
        return row.active;
    case TransportRole:
        return int(row.transport);
    default:
        return {};
    }
}

Qt::ItemFlags PriorityListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QHash<int, QByteArray> PriorityListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(AvailableRole, "available");
    names.insert(ActiveRole, "active");
    names.insert(TransportRole, "transport");
    return names;
}

bool PriorityListModel::isAvailable(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows.at(row).device.has_value();
}

bool PriorityListModel::move(int from, int to)
{
    const auto list = PriorityList::moved(m_settings.prioritizedMicrophones(), from, to);
    if (!list)
        return false;
    m_settings.setPrioritizedMicrophones(*list);
    return true;
}

bool PriorityListModel::remove(int row)
{
    const auto list = PriorityList::removed(m_settings.prioritizedMicrophones(), row);
    if (!list)
        return false;
    m_settings.setPrioritizedMicrophones(*list);
    return true;
}
