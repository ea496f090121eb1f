#include "Screens/Settings/Models/SettingsSuggestionsModel.h"

SettingsSuggestionsModel::SettingsSuggestionsModel(const SettingsSearchRegistry& registry, QObject* parent)
    : QAbstractListModel(parent)
    , m_registry(registry)
{
}

void SettingsSuggestionsModel::setSearchText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    beginResetModel();
    m_items = m_registry.search(text);
    endResetModel();
}

int SettingsSuggestionsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant SettingsSuggestionsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const SearchableSettingItem& item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::AccessibleTextRole:
        return item.title;
    case CaptionRole:
        return item.section.rawValue();
    case SectionRole:
        return QVariant::fromValue(item.section);
    default:
        return {};
    }
}
