#pragma once

#include "Utilities/LaunchAtLogin/LoginItemService.h"

#include <QString>

// Launch at login through an XDG autostart entry: a desktop file in the
// autostart folder that starts this executable. Registered means the file is
// there, starts this executable and is not disabled (Hidden, or switched off
// in the desktop's settings).
class AutostartLoginItem final : public LoginItemService {
public:
    // `autostartFolder` holds the entry; `executable` is what it starts.
    AutostartLoginItem(QString autostartFolder, QString executable);

    // The autostart folder of the user's configuration ($XDG_CONFIG_HOME/
    // autostart), relocated under ORVANTA_HOME when that is set, and this
    // process's executable.
    static AutostartLoginItem forThisApplication();

    bool isRegistered() const override;
    void registerItem() override;
    void unregisterItem() override;

    // The desktop file that registering writes.
    QString entryPath() const;
    // The Exec value that starts `executable` with no arguments, quoted and
    // escaped for a desktop file.
    static QString execValue(const QString& executable);

private:
    QString m_folder;
    QString m_executable;
};
