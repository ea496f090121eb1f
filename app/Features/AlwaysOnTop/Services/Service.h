#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <memory>

class Settings;

namespace AlwaysOnTop {

// Puts the application's windows above those of other applications, or back
// to the normal level. The views layer implements it over its windows.
class WindowLevels {
public:
    virtual ~WindowLevels() = default;
    // Every top-level window but popups, now and from now on as they appear.
    virtual void apply(bool alwaysOnTop) = 0;
};

// Keeps every window's level in line with the setting "general.always.on.top":
// applied at setup and after every assignment of the setting (or of the whole
// general section), windows shown later included. Main thread.
class Service : public QObject {
    Q_OBJECT

public:
    static Service& shared();

    void setup(Settings& settings, std::shared_ptr<WindowLevels> levels);
    // Stops following the setting (the application quits).
    void stop();

private:
    void pass();
    void observeGeneral();

    QPointer<Settings> m_settings;
    std::shared_ptr<WindowLevels> m_levels;
    QMetaObject::Connection m_sectionConnection;
    QMetaObject::Connection m_valueConnection;
};

} // namespace AlwaysOnTop
