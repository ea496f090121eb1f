#pragma once

#include "Models/Settings/SettingsSection.h"

#include <QList>
#include <QString>
#include <QUuid>

// A setting or feature the settings window's search can find, and the page
// that holds it. Ids are made anew at every launch and only tell suggestions
// apart.
struct SearchableSettingItem {
    QUuid id;
    QString title;
    SettingsSection section;
};

// The fixed list of searchable settings, and the search over it.
class SettingsSearchRegistry {
public:
    // The one registry, built on first use.
    static const SettingsSearchRegistry& shared();

    SettingsSearchRegistry();

    const QList<SearchableSettingItem>& items() const { return m_items; }

    // The items whose title contains `text` without regard to case, in
    // registry order; nothing for an empty text. The text is not trimmed:
    // spaces take part in the match.
    QList<SearchableSettingItem> search(const QString& text) const;

private:
    QList<SearchableSettingItem> m_items;
};
