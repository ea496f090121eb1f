#pragma once

#include "Models/SettingsSearchRegistry/SettingsSearchRegistry.h"

#include <QAbstractListModel>

// The suggestions of the settings search: the registry's items for the text
// typed, each with its title and, as a caption, the title of its page.
class SettingsSuggestionsModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        CaptionRole = Qt::UserRole + 1, // the page's title
        SectionRole, // the page, as a SettingsSection
    };

    explicit SettingsSuggestionsModel(
        const SettingsSearchRegistry& registry = SettingsSearchRegistry::shared(), QObject* parent = nullptr);

    // Replaces the suggestions with those for `text` (none for no text).
    void setSearchText(const QString& text);
    const QString& searchText() const { return m_text; }

    const SearchableSettingItem& item(int row) const { return m_items.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    const SettingsSearchRegistry& m_registry;
    QString m_text;
    QList<SearchableSettingItem> m_items;
};
