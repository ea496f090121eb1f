#pragma once

#include "Models/Settings/SettingsSection.h"

#include <QHash>

#include <functional>
#include <memory>

namespace CalendarIntegration {
class CalendarSource;
}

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

    // Makes a connection to the desktop's calendar server.
    using CalendarServer = std::function<std::shared_ptr<CalendarIntegration::CalendarSource>()>;

    // The application's pages: every page built so far is registered here,
    // one line each. Without `calendarServer` the calendar section reads
    // only the calendar files the user added.
    static SettingsPageRegistry standard(CalendarServer calendarServer = {});

private:
    QHash<int, Factory> m_factories;
};
