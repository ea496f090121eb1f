#pragma once

#include "Models/Settings/WatchFolders/WatchedFolder.h"

#include <QList>
#include <QString>

namespace WatchFolders {

class Settings;

// The watch-folder settings as they were at one moment: what the service
// works with until it next applies the settings.
struct Config {
    bool isEnabled = true;
    QString exportFormat;
    QString exportType;
    bool skipExport = false;
    bool addToHistory = false;
    double debounceDelay = 5.0;
    QList<WatchedFolder> watchedFolders;

    static Config snapshot(const Settings& settings);

    // The folders switched on, in list order; none while the feature is off.
    QList<WatchedFolder> activeFolders() const;
};

} // namespace WatchFolders
