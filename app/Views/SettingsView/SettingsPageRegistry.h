#pragma once

#include "Models/Settings/SettingsSection.h"

#include <QHash>

#include <functional>

class AboutTab;
class QWidget;
class Settings;
class UpdateManager;

// What the settings window hands to each page it makes.
struct SettingsPageContext {
    Settings& settings;
    UpdateManager& updateManager;
    // The About page's tab, kept by the window.
    AboutTab& aboutTab;
    // Quits in order and starts the application again.
    std::function<void()> restart;
};

// Which page the settings window shows for each entry of its sidebar: one
// factory per page, called each time the page is selected. A page that is
// not registered shows that it is not available yet.
class SettingsPageRegistry {
public:
    // Makes the page (the window takes it); never null.
    using Factory = std::function<QWidget*(const SettingsPageContext&)>;

    // Registers (or replaces) the page of `section`.
    void add(SettingsSection section, Factory factory);
    bool contains(SettingsSection section) const { return m_factories.contains(int(section)); }

    // The page of `section`; null when none is registered.
    QWidget* make(SettingsSection section, const SettingsPageContext& context) const;

    // The application's pages: every page built so far is registered here,
    // one line each.
    static SettingsPageRegistry standard();

private:
    QHash<int, Factory> m_factories;
};
